# Sourced by a test of scripts/run.sh: a copy of the checkout in a new temporary folder ($work)
# holding only scripts/run.sh, whose set-up and build steps do nothing, so that the script runs
# the programs of the build under test as they are. Sets $work and $checkout.
#   stub_checkout SOURCE-DIR
stub_checkout() {
  work=$(mktemp -d)
  checkout=$work/checkout
  mkdir -p "$checkout/scripts"
  cp "$1/scripts/run.sh" "$checkout/scripts/"
  printf '#!/bin/sh\nexit 0\n' >"$checkout/scripts/deps.sh"
  cp "$checkout/scripts/deps.sh" "$checkout/scripts/build.sh"
  chmod +x "$checkout/scripts/"*.sh
}

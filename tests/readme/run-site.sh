#!/usr/bin/env bash
# scripts/run.sh site, as the README shows it: three substitute switchers and lumarixd in the
# foreground as their hub, with the HTTP side on 127.0.0.1:8080 and no broker, a demo user made
# through `lumarixd user add` from standard input, and the address and a login printed that opens
# the HTTP side, which serves the three. It runs in a copy of the checkout whose set-up and build
# steps do nothing and whose build/ holds the programs under test, inside a network namespace of
# its own (127.0.0.1:8080 and port 5000 are fixed).
#   run-site.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
source_dir=$(realpath "$1")
build=$(realpath "$2")

source "$(dirname "$0")/own-namespace.sh"

work=$(mktemp -d)
checkout=$work/checkout
mkdir -p "$checkout/scripts"
cp "$source_dir/scripts/run.sh" "$checkout/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$checkout/scripts/deps.sh"
cp "$checkout/scripts/deps.sh" "$checkout/scripts/build.sh"
chmod +x "$checkout/scripts/"*.sh
# The programs of the build under test; the demo's own folder (build/site) stays the test's.
mkdir -p "$checkout/build"
ln -s "$build/sim" "$build/daemon" "$checkout/build/"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

group=""
trap '[ -z "$group" ] || kill -- -$group 2>/dev/null || true' EXIT
fail() { echo "FAILED: $*"; cat "$work/out"; exit 1; }

setsid "$checkout/scripts/run.sh" site >"$work/out" 2>&1 &
group=$!
for _ in $(seq 100); do
  grep -q '^== The site hub' "$work/out" && break
  kill -0 $group 2>/dev/null || break
  sleep 0.1
done
shown=$(grep '^== The site hub' "$work/out") || fail "run.sh site showed no address"
[[ "$shown" == *"http://127.0.0.1:8080/"* ]] || fail "no address: $shown"
password=$(sed -E 's/.*password ([^ ,]+),.*/\1/' <<<"$shown")
[ -n "$password" ] && [ "$password" != "$shown" ] || fail "no password: $shown"
for device in hall stage rack; do
  for _ in $(seq 100); do grep -q "$device: online" "$work/out" && break; sleep 0.1; done
  grep -q "$device: online" "$work/out" || fail "$device did not come online"
done
config=$(sed -nE 's/^   Configuration ([^ ]+), state in .*/\1/p' "$work/out")
[ -f "$config" ] || fail "no configuration named"
! grep -q '^\[broker\]' "$config" || fail "the demo needs no broker"
grep -qE '^link = udp:127\.0\.0\.[0-9]+$' "$config" || fail "no switcher on UDP"
grep -qE '^link = COM[0-9]+$' "$config" || fail "no switcher on a COM number"
# The login that it printed opens the HTTP side, which serves the three.
login=$(printf '{"user": "demo", "password": "%s"}' "$password")
answer=$(curl -sS -c "$work/cookies" -H 'Content-Type: application/json' -d "$login" \
  http://127.0.0.1:8080/api/login) || fail "no answer to the login"
grep -qE '"role": ?"operator"' <<<"$answer" || fail "the login was refused: $answer"
devices=$(curl -sS -b "$work/cookies" http://127.0.0.1:8080/api/devices) || fail "no devices"
for device in hall stage rack; do
  grep -qE "\"id\": ?\"$device\"" <<<"$devices" || fail "$device not served: $devices"
done
users=$("$build/daemon/lumarixd" --config "$config" user list) || fail "user list: $users"
grep -qE '^demo +operator' <<<"$users" || fail "no demo operator: $users"
! grep -qF "$password" "$config" || fail "the password stands in the configuration"

kill -TERM -- -$group
wait $group || true
group=""
echo "run.sh site started three switchers and their hub and printed the address and the login"

#!/usr/bin/env bash
# The README's first command, scripts/run.sh, on a machine where COM1 is the user's own (a link
# to a device that is there) and something else has UDP port 5000 of 127.0.0.1: it must take
# another COM number and 127.0.0.2, say so, leave the user's link alone, and refuse --com 1 with
# the switcher's word. It runs in a copy of the checkout whose set-up and build steps do nothing
# and whose build/ is the build under test; Lumarix runs offscreen until the test ends it.
#   run-script.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
source_dir=$(realpath "$1")
build=$(realpath "$2")

source "$(dirname "$0")/own-namespace.sh"

source "$(dirname "$0")/stub-checkout.sh"
stub_checkout "$source_dir"
ln -s "$build" "$checkout/build"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME/lumarix/ports" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
ln -s /dev/null "$XDG_CONFIG_HOME/lumarix/ports/com1"

"$build/sim/switcher-sim" --udp 127.0.0.1 >"$work/blocker" 2>&1 & # holds 127.0.0.1:5000
blocker=$!
group=""
trap 'kill $blocker 2>/dev/null || true; [ -z "$group" ] || kill -- -$group 2>/dev/null || true' EXIT
fail() { echo "FAILED: $*"; cat "$work/out"; exit 1; }
# The port is held only once the blocker says so; a slow start (a sanitizer build) must not let
# run.sh find it free.
for _ in $(seq 100); do
  grep -q '^ready' "$work/blocker" && break
  sleep 0.1
done
grep -q '^ready' "$work/blocker" || { cat "$work/blocker"; fail "the blocking sim did not start"; }

# The script and what it starts in a process group of their own (this shell has no job control,
# so setsid makes it one without a fork), ended together.
setsid "$checkout/scripts/run.sh" >"$work/out" 2>&1 &
group=$!
for _ in $(seq 100); do
  grep -q '^== The substitute switcher' "$work/out" && break
  kill -0 $group 2>/dev/null || break
  sleep 0.1
done
shown=$(grep '^== The substitute switcher' "$work/out") || fail "run.sh showed no COM number"
number=$(sed -E 's/.* is COM([0-9]+) .*/\1/' <<<"$shown")
[ "$number" != 1 ] || fail "took the user's COM1"
[[ "$shown" == *"and UDP 127.0.0.2:5000"* ]] || fail "did not move to 127.0.0.2: $shown"
grep -qF "choose COM$number and press Connect" "$work/out" || fail "does not say which to choose"
kill -TERM -- -$group
wait $group || true
group=""
for _ in $(seq 50); do [ -e "$XDG_CONFIG_HOME/lumarix/ports/com$number" ] || break; sleep 0.1; done
[ ! -e "$XDG_CONFIG_HOME/lumarix/ports/com$number" ] || fail "COM$number stays after the end"
[ "$(readlink "$XDG_CONFIG_HOME/lumarix/ports/com1")" = /dev/null ] || fail "the user's COM1 changed"

status=0
"$checkout/scripts/run.sh" --com 1 >"$work/out" 2>&1 || status=$?
[ $status -ne 0 ] || fail "--com 1 was not refused"
grep -qF "COM1 is taken" "$work/out" || fail "--com 1 was refused without the reason"
[ "$(readlink "$XDG_CONFIG_HOME/lumarix/ports/com1")" = /dev/null ] || fail "the user's COM1 changed"
echo "run.sh took COM$number and 127.0.0.2, and left the user's COM1 alone"

#!/usr/bin/env bash
# Runs the command blocks of the README in the order they stand, as a reader would after the two
# commands, against the substitute switcher: in one shell (an export holds for the blocks after
# it), in a folder that stands for the checkout (its build/ is the build under test), with HOME,
# the XDG folders and /tmp of its own, and inside a network namespace of its own, so that the
# README's fixed addresses and ports (127.0.0.1:5000, the broker's 1883) meet nothing else.
# A block that cannot run here is listed below with the reason.
#   readme-commands.sh README BUILD-DIR
# A comment of the form  prints "TEXT"  on a command line is checked: TEXT must show in that
# block's output.
set -euo pipefail
readme=$(realpath "$1")
build=$(realpath "$2")

source "$(dirname "$0")/own-namespace.sh"

# Blocks that do not run here, by the start of their first line.
skip_reason() {
  case "$1" in
    "scripts/run.sh"*) echo "the first command: opens a window" ;;
    "scripts/test.sh"*) echo "the second command: it runs this test" ;;
    "scripts/build.sh"*) echo "builds (scripts/test.sh did); scripts/check-package.sh installs and packages" ;;
    "sudo "*) echo "changes the machine (groups, system files, services)" ;;
    "Lumarix "*) echo "opens a window" ;;
    "build/tools/slgtool compare build/demo/"*)
      echo "needs the transfer that Bootfeed makes in its window; tests/e2e/BootfeedTransferTest makes it and runs this line" ;;
    "lumarixctl --port COM3"*) echo "examples for the reader's own switchers (COM3, 10.0.0.5, 192.168.1.5); tests/ctl runs each command against switcher-sim" ;;
    "lumarixctl --via "*) echo "examples for the reader's own service; tests/ctl runs the commands through lumarixd" ;;
    "lumarixctl flash firmware.slg"*) echo "flashes the reader's rack; tests/ctl/RackFlashTest runs these options against eight switcher-sim units" ;;
    "curl -H \"Authorization: Bearer \$TOKEN\" --data-binary @firmware.slg"*)
      echo "updates the reader's devices through their service; tests/daemon/http/FirmwareServiceTest does it against two switcher-sims" ;;
    "exec 3<>/dev/tcp/"*) echo "talks to the reader's own router port; tests/daemon/videohub runs the same exchange against lumarixd" ;;
    "["*) echo "the contents of a file, not commands" ;;
    "server {"*) echo "a reverse proxy's configuration, not commands" ;;
    *) return 1 ;;
  esac
}

# Blocks of programs that run until they are ended: each line must start, keep running and end
# cleanly (exit status 0) on SIGTERM.
runs_until_ended() {
  case "$1" in
    "build/sim/switcher-sim --com 1 --udp 127.0.0.1"*) return 0 ;;
    *) return 1 ;;
  esac
}

# The indented blocks (a blank line before, four spaces in, blank lines inside them kept), each
# as one line of output with its own lines, made flush left, joined by \001.
blocks() {
  awk '
    function flush() { if (n) print block; n = 0; pending = 0 }
    /^[ \t]*$/ { if (n) pending++; lastblank = 1; next }
    /^    / && (n || lastblank) {
      if (!n) { match($0, /^ +/); indent = RLENGTH; block = "" }
      line = substr($0, indent + 1)
      for (; pending > 0; pending--) block = block "\001"
      block = n ? block "\001" line : line
      n++; lastblank = 0; next
    }
    { flush(); lastblank = 0 }
    END { flush() }
  ' lastblank=1 "$readme"
}

home=$(mktemp -d)
checkout=$home/checkout
mkdir -p "$checkout"
ln -s "$build" "$checkout/build"
export HOME=$home/home XDG_CONFIG_HOME=$home/home/.config XDG_STATE_HOME=$home/home/.local/state
export XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$checkout"

number=0
log=/dev/null
# Everything a block started in the background ends with the test.
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true' EXIT
# The first command that fails ends the test: the blocks after it may build on it.
exec 3>&1 # the test's own output, also while a block's goes to its log
trap 'echo "FAILED in block $number: $BASH_COMMAND" >&3; cat "$log" >&3' ERR
set -E

while IFS= read -r record; do
  number=$((number + 1))
  text=$(tr '\001' '\n' <<<"$record")
  first=$(head -n 1 <<<"$text")
  if reason=$(skip_reason "$first"); then
    echo "-- block $number skipped ($reason): $first"
    continue
  fi
  log=$home/block-$number.log
  echo "-- block $number: $first"
  if runs_until_ended "$first"; then
    while IFS= read -r line; do
      [ -n "$line" ] || continue
      eval "exec $line" >"$log" 2>&1 </dev/null &
      pid=$!
      sleep 1
      kill -0 $pid # still running
      kill -TERM $pid
      wait $pid # ends cleanly
    done <<<"$text"
    continue
  fi
  # In this shell, as typed at a prompt: an export or a cd holds for the blocks after it.
  eval "$text" >"$log" 2>&1 </dev/null
  expectations=$(grep -oE 'prints "[^"]*"' <<<"$text" | sed -E 's/^prints "(.*)"$/\1/' || true)
  while IFS= read -r expected; do
    [ -n "$expected" ] || continue
    for _ in $(seq 100); do grep -qF -- "$expected" "$log" && break; sleep 0.1; done
    grep -qF -- "$expected" "$log" # what a comment says the block prints
  done <<<"$expectations"
done < <(blocks)

# A README out of reach, or one whose blocks could not be read, is a failure, not an empty pass.
[ "$number" -gt 0 ] || { echo "FAILED: no command block found in $readme" >&3; exit 1; }
echo "$number blocks ran or were skipped as listed; every command that ran did what it says"

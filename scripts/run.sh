#!/usr/bin/env bash
# Installs what is missing, builds, starts the substitute switcher as COM1 and on UDP at
# 127.0.0.1, and opens Lumarix. Pass "bootfeed" to open the firmware loader instead, with the
# substitute switcher in loader mode.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

# Only the programs this script starts: the first window comes up without building the tests.
program=Lumarix
targets="Lumarix switcher-sim"
sim_args=(--com 1 --udp 127.0.0.1)
if [ "${1:-}" = "bootfeed" ]; then
  program=Bootfeed
  targets="Bootfeed switcher-sim slgtool"
  # The first model, asking for the filler lines by number as the device does.
  sim_args=(--com 1 --loader --model 1 --filler-requests --received build/demo/received.slg)
fi
TARGETS=$targets scripts/build.sh plain
if [ "$program" = Bootfeed ]; then
  scripts/demo-firmware.sh build/demo
  echo "Firmware to load: $PWD/build/demo/demo.slg (or demo.hex); what the switcher receives goes to build/demo/received.slg (slgtool compare build/demo/demo.slg build/demo/received.slg)"
fi

build/sim/switcher-sim "${sim_args[@]}" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# The program scans the ports once at start: wait until this switcher stands behind COM1 (a
# link left from before, or another switcher's, does not count; that one refuses and ends).
link="${XDG_CONFIG_HOME:-$HOME/.config}/lumarix/ports/com1"
for _ in $(seq 50); do
  kill -0 $sim 2>/dev/null || { echo "switcher-sim did not start" >&2; exit 1; }
  target=$(readlink "$link" 2>/dev/null || true)
  [ -n "$target" ] && readlink /proc/$sim/fd/* 2>/dev/null | grep -qxF "$target" && break
  sleep 0.1
done
if [ "$program" = Lumarix ]; then build/control/app/Lumarix; else build/loader/app/Bootfeed; fi

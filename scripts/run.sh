#!/usr/bin/env bash
# Installs what is missing, builds, starts the substitute switcher as COM1 and on UDP at
# 127.0.0.1, and opens Lumarix. Pass "bootfeed" to open the firmware loader instead, with the
# substitute switcher in loader mode.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build

program=Lumarix
sim_args=(--com 1 --udp 127.0.0.1)
if [ "${1:-}" = "bootfeed" ]; then
  program=Bootfeed
  sim_args=(--com 1 --loader)
fi

build/sim/switcher-sim "${sim_args[@]}" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
if [ "$program" = Lumarix ]; then build/control/app/Lumarix; else build/loader/app/Bootfeed; fi

#!/usr/bin/env bash
# Saves a picture of every Lumarix tab, connected to the substitute switcher, to
# docs/screenshots/. Runs under a private X server (Xvfb) with a private port map.
# Usage: scripts/screenshots.sh [BUILD-DIR]   (default build/, built when needed)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
scripts/deps.sh
[ -d "$dir" ] || scripts/build.sh "$dir"
cmake --build "$dir" --target switcher-sim lumarix-screenshots >/dev/null

work=$(mktemp -d)
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$dir/sim/switcher-sim" --com 1 --name "Lobby" --quiet </dev/null &
sim=$!
for _ in $(seq 100); do [ -L "$XDG_CONFIG_HOME/lumarix/ports/com1" ] && break; sleep 0.1; done

mkdir -p docs/screenshots
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
  "$dir/tests/e2e/lumarix-screenshots" 1 docs/screenshots

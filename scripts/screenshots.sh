#!/usr/bin/env bash
# Saves a picture of every Lumarix tab and of the About box to docs/screenshots/: the program
# connected over UDP to the substitute switcher on 127.0.0.1, its pages filled from the device,
# two routes set. Runs in private network and host-name namespaces (only its own loopback, so
# nothing reaches another machine and the fixed device port 5000 cannot clash; a neutral PC name
# in the pictures) under a private X server (Xvfb), with a private port map.
# Usage: scripts/screenshots.sh [BUILD-DIR]   (default build/, built when needed; run as root)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}

if [ "${1:-}" = --in-namespace ]; then
  dir=$2
  ip link set lo up
  hostname studio-pc
  work=$(mktemp -d)
  sim=
  cleanup() {
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
    rm -rf "$work"
  }
  trap cleanup EXIT
  export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

  "$dir/sim/switcher-sim" --udp 127.0.0.1 --name "Lobby" --quiet </dev/null &
  sim=$!
  for _ in $(seq 100); do
    ss -Hlun 'sport = :5000' | grep -q . && break
    kill -0 "$sim" 2>/dev/null || { echo "switcher-sim did not start" >&2; exit 1; }
    sleep 0.1
  done

  mkdir -p docs/screenshots
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
    "$dir/scripts/screenshots/lumarix-screenshots" docs/screenshots
fi

scripts/deps.sh
[ -d "$dir" ] || scripts/build.sh "$dir"
cmake --build "$dir" --target switcher-sim lumarix-screenshots >/dev/null
exec unshare --net --uts "$0" --in-namespace "$dir"

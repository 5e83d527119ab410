#!/usr/bin/env bash
# Saves a picture of Bootfeed during a running transfer to the substitute switcher to
# docs/screenshots/bootfeed-transfer.png. Runs under a private X server (Xvfb) with a private
# port map.
# Usage: scripts/screenshots-bootfeed.sh [BUILD-DIR]   (default build/, built when needed)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
scripts/deps.sh
[ -d "$dir" ] || scripts/build.sh "$dir"
cmake --build "$dir" --target bootfeed-screenshot >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

mkdir -p docs/screenshots
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
  "$dir/scripts/screenshots/bootfeed-screenshot" docs/screenshots/bootfeed-transfer.png
echo "saved docs/screenshots/bootfeed-transfer.png"

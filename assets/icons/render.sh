#!/usr/bin/env bash
# Renders the scalable icons of both programs into the bitmap sizes desktops ask for (needs
# librsvg2-bin), in the icon theme's layout that installation copies.
set -euo pipefail
cd "$(dirname "$0")/hicolor"
for name in org.lumarix.Lumarix org.lumarix.Bootfeed; do
  for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "scalable/apps/$name.svg" -o "${size}x${size}/apps/$name.png"
  done
done

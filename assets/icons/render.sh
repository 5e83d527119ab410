#!/usr/bin/env bash
# Renders the scalable icon into the bitmap sizes desktops ask for (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" lumarix.svg -o "lumarix-$size.png"
done

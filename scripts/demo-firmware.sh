#!/usr/bin/env bash
# Makes the demonstration's firmware in DIR (default build/demo): demo.hex, a test firmware file
# of 2866 Intel HEX lines, and its slg form demo.slg. The slg form drops the source's address and
# end records and adds a header, three fillers and two end records, so it has 2870 lines: the
# most the switcher's first model (QAV10) takes. Both files are checked against that model.
# SLGTOOL names the tool (default: build/tools/slgtool of this checkout).
set -euo pipefail
dir=${1:-build/demo}
slgtool=${SLGTOOL:-$(dirname "$0")/../build/tools/slgtool}
mkdir -p "$dir"
"$slgtool" make --lines 2866 "$dir/demo.hex"
"$slgtool" derive "$dir/demo.hex" "$dir/demo.slg" >/dev/null
for file in "$dir/demo.hex" "$dir/demo.slg"; do
  printf '%s: ' "$file"
  "$slgtool" check "$file" --model 1
done

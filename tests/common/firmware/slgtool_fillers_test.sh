#!/usr/bin/env bash
# slgtool keeps the slg form's fillers where the loader re-types lines: derive refuses a source
# whose end records would land there or whose lines would move, check refuses an slg file whose
# lines 100, 200 or 500 are no fillers, and compare lets exactly those lines arrive re-typed.
set -euo pipefail
slgtool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

expect_refusal() {  # EXPECTED-TEXT COMMAND...
  local expected=$1 out status=0
  shift
  out=$("$@" 2>&1) || status=$?
  if [ "$status" -ne 1 ] || [[ "$out" != *"$expected"* ]]; then
    echo "FAIL: $* gave status $status and: $out (wanted status 1 and: $expected)" >&2
    exit 1
  fi
}

"$slgtool" make --lines 100 hundred.hex
expect_refusal "line 100 of the slg form would be :00000001FF" \
  "$slgtool" derive hundred.hex hundred.slg
[ ! -e hundred.slg ] || { echo "FAIL: a refused derive wrote its output" >&2; exit 1; }

"$slgtool" make --lines 700 fw.hex
# A zero byte ends a line as the loader reads it: the lines after it, fillers included, would
# move.
{ head -n 2 fw.hex; printf ':00000001FF\0\n'; tail -n +3 fw.hex; } >zero.hex
expect_refusal "zero.hex:3: holds a zero byte" "$slgtool" derive zero.hex zero.slg
"$slgtool" derive fw.hex fw.slg --seed 7 >/dev/null
"$slgtool" check fw.slg >/dev/null
sed '201s/.*/:020000040801F1/' fw.slg >moved.slg  # sed counts from 1, the slg form from 0
expect_refusal "line 200 is not a filler record" "$slgtool" check moved.slg

expect_refusal "line 200 differs" "$slgtool" compare fw.slg moved.slg
# Re-typed as the loader does: type 00 becomes 02, so the checksum drops by 2.
awk 'function digit(c) { return index("0123456789ABCDEF", c) - 1 }
     function hex(t) { return 16 * digit(substr(t, 1, 1)) + digit(substr(t, 2, 1)) }
     NR == 101 || NR == 201 || NR == 501 {
       printf ":%s02%s%02X\n", substr($0, 2, 6), substr($0, 10, 32), (hex(substr($0, 42, 2)) + 254) % 256
       next
     } { print }' fw.slg >retyped.slg
out=$("$slgtool" compare fw.slg retyped.slg)
[[ "$out" == "same: 704 lines, 3 filler lines received re-typed as the loader sends them" ]] ||
  { echo "FAIL: compare of the re-typed fillers said: $out" >&2; exit 1; }
echo "slgtool keeps the fillers where the loader re-types them"

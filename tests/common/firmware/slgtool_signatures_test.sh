#!/usr/bin/env bash
# The firmware signatures come from firmware.ini in the settings folder: a file made with other
# signatures is no firmware to the built-in ones, and firmware once the setting names them; a
# setting that cannot be used is an error.
set -euo pipefail
slgtool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME=$dir/config
mkdir -p "$XDG_CONFIG_HOME/lumarix"
ini=$XDG_CONFIG_HOME/lumarix/firmware.ini
cd "$dir"

expect() {  # STATUS EXPECTED-TEXT COMMAND...
  local want=$1 expected=$2 out status=0
  shift 2
  out=$("$@" 2>&1) || status=$?
  if [ "$status" -ne "$want" ] || [[ "$out" != *"$expected"* ]]; then
    echo "FAIL: $* gave status $status and: $out (wanted status $want and: $expected)" >&2
    exit 1
  fi
}

"$slgtool" make --lines 50 builtin.hex
expect 0 "accepted" "$slgtool" check builtin.hex

printf '[firmware]\nsignatures=0123456789AB, FEDCBA987654, 13572468\n' >"$ini"
expect 1 "File is not FW Stype!" "$slgtool" check builtin.hex
"$slgtool" make --lines 50 other.hex
grep -q 0123456789ABFEDCBA98765413572468 other.hex
expect 0 "accepted" "$slgtool" check other.hex

printf '[firmware]\nsignatures=0123456789ab, FEDCBA987654, 13572468\n' >"$ini"
expect 1 "not upper-case hexadecimal digits" "$slgtool" check other.hex
printf '[firmware]\nsignatures=0123456789AB, FEDCBA987654\n' >"$ini"
expect 1 "needs three signatures" "$slgtool" make --lines 50 never.hex
[ ! -e never.hex ] || { echo "FAIL: make wrote a file under a refused setting" >&2; exit 1; }
echo "signature setting ok"

#!/usr/bin/env bash
# Firmware through lumarixd: one unit, then UNITS at once (default 8), each a switcher-sim on a
# pseudo-terminal of the port map paced as a 115200-baud line both ways, the file of 16382 lines
# sent through POST /api/firmware. Prints each campaign's wall time, their ratio, and the
# service's processor time per unit (read from /proc while it runs: a whole-process figure).
#   bench/daemon/firmware_service_bench.sh [BUILD_DIR] [UNITS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
units=${2:-8}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config

"$build/tools/slgtool" make --lines 16381 "$work/fw.hex" >/dev/null
"$build/tools/slgtool" derive "$work/fw.hex" "$work/fw.slg" >/dev/null

# Each sim reads its console from a FIFO that this script holds open, to send it "loader".
declare -a consoles
for n in $(seq 1 "$units"); do
  mkfifo "$work/console$n"
  "$build/sim/switcher-sim" --com "$n" --model 3 --pace-baud 115200 --pace-received \
    --restart-after-update -q <"$work/console$n" >"$work/sim$n.log" 2>&1 &
  pids+=($!)
  exec {fd}>"$work/console$n"
  consoles[n]=$fd
done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
{
  printf '[http]\nlisten = 127.0.0.1:%s\n\n[site]\nstate_folder = %s/state\n' "$port" "$work"
  for n in $(seq 1 "$units"); do printf '\n[device.u%s]\nlink = COM%s\n' "$n" "$n"; done
} >"$work/d.conf"
for n in $(seq 1 "$units"); do
  for _ in $(seq 1 100); do grep -q ready "$work/sim$n.log" && break; sleep 0.1; done
done
token=$("$build/daemon/lumarixd" --config "$work/d.conf" token add bench installer | tail -n 1)
"$build/daemon/lumarixd" --foreground --config "$work/d.conf" >"$work/lumarixd.log" 2>&1 &
daemon=$!
pids+=("$daemon")
for _ in $(seq 1 200); do
  [ "$(grep -c ': online' "$work/lumarixd.log" || true)" -ge "$units" ] && break
  sleep 0.1
done

online=$units  # the "online" lines the service's log holds so far
cpu_ticks() { awk '{print $14 + $15}' "/proc/$daemon/stat"; }

# Runs one campaign over units 1..$1; prints "SECONDS CPU_SECONDS".
campaign() {
  local count=$1 devices
  devices=$(seq -s, 1 "$count" | sed 's/\([0-9]\+\)/u\1/g')
  local ticks0 t0 answer id state
  ticks0=$(cpu_ticks)
  t0=$(date +%s.%N)
  answer=$(curl -s -H "Authorization: Bearer $token" --data-binary @"$work/fw.slg" \
    "http://127.0.0.1:$port/api/firmware?devices=$devices")
  id=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["id"])' "$answer")
  for n in $(seq 1 "$count"); do echo loader >&"${consoles[n]}"; done
  while :; do
    sleep 0.5
    state=$(curl -s -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/firmware/$id")
    python3 -c 'import json,sys; sys.exit(0 if json.loads(sys.argv[1])["state"] == "ended" else 1)' \
      "$state" && break
  done
  local t1 ticks1
  t1=$(date +%s.%N)
  ticks1=$(cpu_ticks)
  python3 -c 'import json,sys; r=json.loads(sys.argv[1]); bad=[u for u in r.get("units",[]) if u.get("result")!="ok"]; sys.exit(1 if bad else 0)' \
    "$state" || echo "campaign $id: not every unit ended ok: $state" >&2
  python3 -c "print(f'{$t1 - $t0:.1f} {($ticks1 - $ticks0) / $(getconf CLK_TCK):.2f}')"
}

# The units come back as control devices; the hub reads them again.
back_online() {
  online=$((online + $1))
  for _ in $(seq 1 300); do
    [ "$(grep -c ': online' "$work/lumarixd.log" || true)" -ge "$online" ] && break
    sleep 0.1
  done
}

read -r one one_cpu < <(campaign 1)
back_online 1
read -r all all_cpu < <(campaign "$units")
echo "firmware through lumarixd, 16382 lines per unit, paced at 115200 baud both ways (wire 83.9 s):"
echo "  one unit:     ${one} s, the service's processor time ${one_cpu} s"
echo "  ${units} units at once: ${all} s, the service's processor time ${all_cpu} s ($(python3 -c "print(f'{$all_cpu / $units:.2f}')") s per unit)"
echo "  ratio ${units} units / one unit: $(python3 -c "print(f'{$all / $one:.2f}')") (goal under 1.1)"

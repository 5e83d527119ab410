#!/usr/bin/env bash
# Installs what is missing, builds, starts the substitute switcher and opens Lumarix against it.
# The switcher takes the first free COM number (one that no entry of your own in the port map
# and no serial device of this machine has) and UDP port 5000, the port Lumarix sends to, on the
# first loopback address where that port is free; both are shown before the window opens.
#   scripts/run.sh [bootfeed] [--com N]
# "bootfeed" opens the firmware loader instead, with the switcher in loader mode, paced as a
# 115200-baud line is; --com N takes COM N instead (refused when N is an entry of your own).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "Usage: scripts/run.sh [bootfeed] [--com N]"; }
program=Lumarix
com=free
while [ $# -gt 0 ]; do
  case "$1" in
    bootfeed) program=Bootfeed ;;
    --com) [ $# -ge 2 ] || { usage >&2; exit 2; }; com=$2; shift ;;
    --com=*) com=${1#--com=} ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unexpected argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
scripts/deps.sh

# UDP port 5000 on the first loopback address where no socket has it; none when a socket holds
# it on every address.
free_udp_address() {
  local taken
  taken=$(ss -Hlun | awk '{print $4}')
  if grep -qxE '(0\.0\.0\.0|\*|\[::\]):5000' <<<"$taken"; then return 1; fi
  for a in $(seq 1 254); do
    if ! grep -qxF "127.0.0.$a:5000" <<<"$taken"; then echo "127.0.0.$a"; return 0; fi
  done
  return 1
}

# Only the programs this script starts: the first window comes up without building the tests.
udp=""
if [ "$program" = Lumarix ]; then
  targets="Lumarix switcher-sim"
  sim_args=(--com "$com")
  if udp=$(free_udp_address); then
    sim_args+=(--udp "$udp")
  else
    echo "UDP port 5000 is taken on every loopback address: the switcher answers on COM only" >&2
  fi
else
  targets="Bootfeed switcher-sim slgtool"
  # The first model, asking for the filler lines by number as the device does.
  sim_args=(--com "$com" --loader --model 1 --filler-requests --received build/demo/received.slg)
  # Requests leave and lines arrive at a real line's pace, so that the transfer takes as long
  # as on the device and the window shows its rate and the time left.
  sim_args+=(--pace-baud 115200 --pace-received)
fi
TARGETS=$targets scripts/build.sh plain
if [ "$program" = Bootfeed ]; then
  scripts/demo-firmware.sh build/demo
  rm -f build/demo/received.slg
fi

build/sim/switcher-sim "${sim_args[@]}" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# The program scans the ports once at start: wait until this switcher stands behind its COM
# number. Each switcher records beside its link, in .comN.switcher-sim, its process and device.
ports="${XDG_CONFIG_HOME:-$HOME/.config}/lumarix/ports"
number=""
for _ in $(seq 50); do
  kill -0 $sim 2>/dev/null || { wait $sim || true; echo "switcher-sim did not start" >&2; exit 1; }
  for record in "$ports"/.com*.switcher-sim; do
    { read -r pid && read -r target; } <"$record" 2>/dev/null || continue
    n=${record##*/.com}
    n=${n%.switcher-sim}
    if [ "$pid" = "$sim" ] && [ "$(readlink "$ports/com$n")" = "$target" ]; then
      number=$n
      break 2
    fi
  done
  sleep 0.1
done
[ -n "$number" ] || { echo "switcher-sim did not register a COM number" >&2; exit 1; }

echo
echo "== The substitute switcher is COM$number ($target)${udp:+ and UDP $udp:5000}"
if [ "$program" = Lumarix ]; then
  echo "   Lumarix: choose COM$number and press Connect${udp:+; or on Net Config: local address 127.0.0.1, Connect, device address $udp, Connect}"
  build/control/app/Lumarix
else
  echo "   Bootfeed: choose COM$number, Connect, Load FW File $PWD/build/demo/demo.slg (or demo.hex), Update"
  echo "   Afterwards: build/tools/slgtool compare build/demo/demo.slg build/demo/received.slg"
  build/loader/app/Bootfeed
fi

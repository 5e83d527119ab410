#!/usr/bin/env bash
# Installs what is missing, builds, starts the substitute switcher and opens Lumarix against it.
# The switcher takes the first free COM number (one that no entry of your own in the port map
# and no serial device of this machine has) and UDP port 5000, the port Lumarix sends to, on the
# first loopback address where that port is free; both are shown before the window opens.
#   scripts/run.sh [bootfeed | site] [--com N]
# "bootfeed" opens the firmware loader instead, with the switcher in loader mode, paced as a
# 115200-baud line is; --com N takes COM N instead (refused when N is an entry of your own).
# "site" starts three switchers (two on UDP where loopback addresses are free, one on a COM
# number) and lumarixd in the foreground as their hub, with its HTTP side on 127.0.0.1:8080, no
# broker, its state in build/site/ and a demo user; it prints the address and the login.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "Usage: scripts/run.sh [bootfeed | site] [--com N]"; }
program=Lumarix
com=free
while [ $# -gt 0 ]; do
  case "$1" in
    bootfeed) program=Bootfeed ;;
    site) program=lumarixd ;;
    --com) [ $# -ge 2 ] || { usage >&2; exit 2; }; com=$2; shift ;;
    --com=*) com=${1#--com=} ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unexpected argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
scripts/deps.sh

# UDP port 5000 on the first COUNT loopback addresses where no socket has it, one a line; none
# (and failure) when a socket holds it on every address.
free_udp_addresses() {
  local count=$1 taken
  taken=$(ss -Hlun | awk '{print $4}')
  if grep -qxE '(0\.0\.0\.0|\*|\[::\]):5000' <<<"$taken"; then return 1; fi
  for a in $(seq 1 254); do
    [ "$count" -gt 0 ] || return 0
    if ! grep -qxF "127.0.0.$a:5000" <<<"$taken"; then echo "127.0.0.$a"; count=$((count - 1)); fi
  done
  [ "$count" -lt "$1" ]
}

# Only the programs this script starts: the first window comes up without building the tests.
udp=""
if [ "$program" = Lumarix ]; then
  targets="Lumarix switcher-sim"
  sim_args=(--com "$com")
  if udp=$(free_udp_addresses 1); then
    sim_args+=(--udp "$udp")
  else
    echo "UDP port 5000 is taken on every loopback address: the switcher answers on COM only" >&2
  fi
elif [ "$program" = lumarixd ]; then
  targets="lumarixd switcher-sim"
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

sims=()
trap 'kill "${sims[@]}" 2>/dev/null || true' EXIT
# The program scans the ports once at start: wait until switcher PID stands behind its COM
# number, and print that number. Each switcher records beside its link, in .comN.switcher-sim,
# its process and device.
ports="${XDG_CONFIG_HOME:-$HOME/.config}/lumarix/ports"
com_of() {
  local sim=$1 record pid target n
  for _ in $(seq 50); do
    kill -0 "$sim" 2>/dev/null || { wait "$sim" || true; echo "switcher-sim did not start" >&2; return 1; }
    for record in "$ports"/.com*.switcher-sim; do
      { read -r pid && read -r target; } 2>/dev/null <"$record" || continue
      n=${record##*/.com}
      n=${n%.switcher-sim}
      if [ "$pid" = "$sim" ] && [ "$(readlink "$ports/com$n")" = "$target" ]; then
        echo "$n"
        return 0
      fi
    done
    sleep 0.1
  done
  echo "switcher-sim did not register a COM number" >&2
  return 1
}

if [ "$program" = lumarixd ]; then
  site=$PWD/build/site
  mkdir -p "$site"
  if ss -Hltn | awk '{print $4}' | grep -qxE '(127\.0\.0\.1|0\.0\.0\.0|\*|\[::\]):8080'; then
    echo "TCP port 8080 of 127.0.0.1 is taken: end what listens there (ss -ltnp) and try again" >&2
    exit 1
  fi
  # Two switchers on UDP where loopback addresses are free, the others on COM numbers (--com N
  # for the first of them, else free ones).
  mapfile -t udps < <(free_udp_addresses 2 || true)
  links=()
  names=(hall stage rack)
  for k in 0 1 2; do
    if [ "$k" -lt 2 ] && [ -n "${udps[$k]:-}" ]; then
      build/sim/switcher-sim --udp "${udps[$k]}" --name "${names[$k]^}" >"$site/${names[$k]}.log" 2>&1 &
      sims+=($!)
      links+=("udp:${udps[$k]}")
    else
      build/sim/switcher-sim --com "$com" --name "${names[$k]^}" >"$site/${names[$k]}.log" 2>&1 &
      sims+=($!)
      links+=("COM$(com_of $!)")
      com=free
    fi
  done
  config=$site/lumarixd.conf
  {
    echo "# Written by scripts/run.sh site: three substitute switchers, the HTTP side on loopback."
    printf '[http]\nlisten = 127.0.0.1:8080\n\n[site]\nstate_folder = %s\n' "$site/state"
    for k in 0 1 2; do
      printf '\n[device.%s]\nlink = %s\nroom = Demo\n' "${names[$k]}" "${links[$k]}"
    done
  } >"$config"
  # A new password for every run, read from standard input as a script gives it.
  password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  build/daemon/lumarixd --config "$config" user remove demo >/dev/null 2>&1 || true
  printf '%s\n' "$password" | build/daemon/lumarixd --config "$config" user add demo operator >/dev/null
  echo
  echo "== The site hub: http://127.0.0.1:8080/ (user demo, password $password, role operator)"
  for k in 0 1 2; do
    echo "   ${names[$k]}: ${links[$k]} (its trace in $site/${names[$k]}.log)"
  done
  echo "   Configuration $config, state in $site/state; Ctrl+C ends it all."
  build/daemon/lumarixd --foreground --config "$config"
  exit
fi

build/sim/switcher-sim "${sim_args[@]}" &
sims+=($!)
number=$(com_of "${sims[0]}")
target=$(readlink "$ports/com$number")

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

#!/usr/bin/env bash
# `lumarixctl route` over a lossy UDP link: two network namespaces of the script's own joined by
# a veth pair, switcher-sim in one, lumarixctl in the other, and nftables dropping a share of the
# datagrams in both directions. For each drop rate it prints the share of route commands that
# completed and their latency (median, p99), for a baseline build first when one is given.
# Needs root and nft. Nothing leaves the two namespaces.
#   bench/ctl/route_loss_bench.sh build/ctl/lumarixctl build/sim/switcher-sim [OLD_LUMARIXCTL]
# ROUTES (default 200) commands per rate and build, WORKERS (default 10) at a time, RATES
# (default "1 5 20") in percent.
set -euo pipefail
ctl=$(realpath "$1")
sim=$(realpath "$2")
baseline=${3:+$(realpath "$3")}
routes=${ROUTES:-200}
workers=${WORKERS:-10}
rates=${RATES:-1 5 20}

id=$$
pc=lumarix-losspc-$id
dev=lumarix-lossdev-$id
work=$(mktemp -d)
cleanup() {
    [ -n "${simpid:-}" ] && kill "$simpid" 2>/dev/null || true
    ip netns del "$pc" 2>/dev/null || true
    ip netns del "$dev" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$pc"
ip netns add "$dev"
ip link add "lxlp$id" netns "$pc" type veth peer name "lxld$id" netns "$dev"
ip -n "$pc" addr add 10.77.0.1/24 dev "lxlp$id"
ip -n "$dev" addr add 10.77.0.2/24 dev "lxld$id"
for ns in "$pc" "$dev"; do ip -n "$ns" link set lo up; done
ip -n "$pc" link set "lxlp$id" up
ip -n "$dev" link set "lxld$id" up

XDG_CONFIG_HOME=$work ip netns exec "$dev" "$sim" --udp 10.77.0.2 < /dev/null \
    > "$work/sim.log" 2>&1 &
simpid=$!
for _ in $(seq 50); do grep -q ready "$work/sim.log" && break; sleep 0.1; done

drop() {
    ip netns exec "$dev" nft delete table inet loss 2>/dev/null || true
    ip netns exec "$dev" nft -f - <<EOF
table inet loss {
    chain in { type filter hook input priority 0; udp dport 5000 numgen random mod 100 < $1 drop; }
    chain out { type filter hook output priority 0; udp sport 5000 numgen random mod 100 < $1 drop; }
}
EOF
}

# One worker: its share of the commands, one "STATUS MILLISECONDS" line each.
worker() {
    local program=$1 first=$2 out=$3
    for ((i = first; i < routes; i += workers)); do
        local start end status=0
        start=$(date +%s%N)
        XDG_CONFIG_HOME=$work ip netns exec "$pc" "$program" --udp 10.77.0.2 --quiet \
            route $((i % 8 + 1)) $((i / 8 % 8 + 1)) > /dev/null 2>&1 || status=$?
        end=$(date +%s%N)
        echo "$status $(((end - start) / 1000000))" >> "$out"
    done
}

measure() {
    local program=$1 label=$2 rate=$3
    local out="$work/$label-$rate"
    : > "$out"
    local pids=()
    for ((w = 0; w < workers; ++w)); do
        worker "$program" "$w" "$out" &
        pids+=($!)
    done
    wait "${pids[@]}"
    sort -n -k2 "$out" | awk -v label="$label" -v rate="$rate" '
        { ms[NR] = $2; if ($1 == 0) ok++ }
        END {
            p50 = ms[int((NR + 1) / 2)]; i99 = int(NR * 0.99 + 0.999); if (i99 > NR) i99 = NR
            printf "%-9s drop %2d %%: %3d of %d completed (%5.1f %%), latency median %5d ms, p99 %5d ms\n",
                label, rate, ok, NR, 100 * ok / NR, p50, ms[i99]
        }'
}

for rate in $rates; do
    drop "$rate"
    [ -n "$baseline" ] && measure "$baseline" baseline "$rate"
    measure "$ctl" this "$rate"
done

#!/usr/bin/env bash
# lumarixd's growth with the device count: site_bench once for each count (10, 100, 300 and
# 1000 switcher-sim devices unless named), and one line per count with its figures beside the
# baselines of the same run: CPU at rest (whole process, of one core) and RSS per further device
# (whole process) beside mqtt_udp_baseline's, the route's median to its confirmed answer beside
# the same route sent straight to a device over UDP.
#   bench/daemon/site_growth.sh [BUILD_DIR] [COUNT...]
# SITE_BENCH_ARGS replaces the shorter run that each count gets (rest, routes, event clients).
set -euo pipefail
build=${1:-build}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10 100 300 1000)
args=${SITE_BENCH_ARGS:---rest 15 --routes 200 --clients 10 --rounds 5}
bench="$build/bench/daemon/site_bench"

# The service's and the baseline's figure of a site_bench row: its first 42 characters name it.
figures() { grep -F "$1" <<<"$2" | head -1 | cut -c44- | awk '{print $1, $3}'; }

printf '%8s %21s %23s %23s %21s\n' devices "CPU at rest %" "RSS per device kB" \
    "RSS whole process MB" "route median ms"
printf '%8s %21s %23s %23s %21s\n' "" "lumarixd / base" "lumarixd / base" "lumarixd / base" \
    "lumarixd / direct"
for n in "${counts[@]}"; do
    # shellcheck disable=SC2086  # the arguments are words
    out=$("$bench" --devices "$n" $args)
    read -r cpu cpuBase <<<"$(figures "CPU at rest" "$out")"
    read -r rss rssBase <<<"$(figures "memory per device, RSS" "$out")"
    read -r all allBase <<<"$(figures "memory with every device, RSS" "$out")"
    read -r route direct <<<"$(figures "median" "$out")"
    printf '%8d %10s / %-8s %11s / %-9s %11s / %-9s %10s / %-8s\n' "$n" "$cpu" "$cpuBase" \
        "$rss" "$rssBase" "$all" "$allBase" "$route" "$direct"
done

#!/bin/bash
# The headless board's speed: an emulated hour on the 88-rule model with the
# FrSky X protocol (bench/model88.ini, written by model88), without and with
# the radio trace, and the start-up (`wait 1`) on the shipped model and on
# the 88-rule one. Prints CPU time (user + system), wall time, times real
# time, and the channels after the hour (the same for every build that
# emulates the same). Asserts nothing. Each binary runs pinned to one core
# (BENCH_CPU, default 0) when taskset is there.
#
#   bench/headless.sh EMULATOR [EMULATOR...]
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${BENCH_RUNS:-3}
START_RUNS=${BENCH_START_RUNS:-20}
PIN=()
command -v taskset >/dev/null && PIN=(taskset -c "${BENCH_CPU:-0}")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/shipped/filesystem" "$WORK/m88/filesystem"
cp -r "$SRC/filesystem/vedi7d" "$WORK/shipped/filesystem/vedi7d"
cp -r "$SRC/filesystem/vedi7d" "$WORK/m88/filesystem/vedi7d"
cp "$SRC/bench/model88.ini" "$WORK/m88/filesystem/vedi7d/models/model1.ini"
sed -i 's/^current_model=.*/current_model=1/' "$WORK/m88/filesystem/vedi7d/tx.ini"
printf 'wait 3600000\nchannels\n' > "$WORK/hour.txt"
printf 'wait 1\n' > "$WORK/start.txt"

# One run: "user+sys wall" in seconds on fd 3's line; the board's output to
# $WORK/out.
run() {
    local dir=$1
    shift
    local TIMEFORMAT='%3U %3S %3R'
    { time (cd "$dir" && "${PIN[@]}" "$@" > "$WORK/out" 2>&1); } 2> "$WORK/time"
    awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$WORK/time"
}

# The best of n runs (least CPU), as "cpu wall".
best() {
    local n=$1
    shift
    for _ in $(seq "$n"); do run "$@"; done | sort -n | head -1
}

for emu in "$@"; do
    emu=$(realpath "$emu")
    echo "== $emu"
    for trace in "" "--radio-log $WORK/radio.txt"; do
        read -r cpu wall < <(best "$RUNS" "$WORK/m88" "$emu" --headless --script "$WORK/hour.txt" $trace)
        awk -v c="$cpu" -v w="$wall" -v t="${trace:+with the trace}" 'BEGIN {
            printf "emulated hour, 88 rules, FrSky X%s: %.2f s CPU, %.2f s wall, %.0f times real time\n",
                t ? " " t : "", c, w, 3600 / c }'
        grep '^channels:' "$WORK/out" | sed 's/^/  /'
    done
    for model in shipped m88; do
        read -r cpu wall < <(best "$START_RUNS" "$WORK/$model" "$emu" --headless --script "$WORK/start.txt")
        awk -v c="$cpu" -v w="$wall" -v m="$model" 'BEGIN {
            printf "start (wait 1), %s model: %.1f ms wall, %.1f ms CPU\n",
                m == "shipped" ? "shipped (ZURU)" : "88-rule FrSky X", 1000 * w, 1000 * c }'
    done
done

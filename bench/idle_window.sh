#!/bin/bash
# CPU cost of the window board left alone on its main page with the shipped
# model's protocol running: the process's user + system time over a 10 s
# window under Xvfb, as a share of one core. Prints the figure; asserts
# nothing.
#
#   bench/idle_window.sh build/emu_vedi7d [SECONDS]
set -eu
EMU=$(realpath "$1")
SECONDS_MEASURED=${2:-10}
SRC=$(cd "$(dirname "$0")/.." && pwd)
for tool in xvfb-run xdotool; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

if [ -z "${IDLE_BENCH_INNER:-}" ]; then
    export IDLE_BENCH_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$EMU" "$SECONDS_MEASURED"
fi

WORK=$(mktemp -d)
trap 'kill $PID 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/filesystem"
cp -r "$SRC/filesystem/vedi7d" "$WORK/filesystem/vedi7d"
cd "$WORK"
"$EMU" >/dev/null 2>&1 &
PID=$!
timeout 20 xdotool search --sync --onlyvisible --class FLTK >/dev/null
sleep 2 # start-up, splash and first screens done

ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
HZ=$(getconf CLK_TCK)
t0=$(ticks)
s0=$(date +%s.%N)
sleep "$SECONDS_MEASURED"
t1=$(ticks)
s1=$(date +%s.%N)
awk -v t="$((t1 - t0))" -v hz="$HZ" -v a="$s0" -v b="$s1" \
    'BEGIN { printf "window board idle: %.2f %% of one core (%.2f s CPU in %.1f s)\n", 100 * t / hz / (b - a), t / hz, b - a }'

#!/bin/bash
# How late the window board runs the protocol callbacks with the protocol
# timer at the handset's speed (--radio-time real): for DSMX (CYRF6936) and
# V202 (nRF24L01), with the chip models answering (an empty air file), the
# window runs under Xvfb for SECONDS (default 60) and
# prints the median and 99th percentile of the lateness, in microseconds,
# of the callbacks its interrupt thread woke for. Prints figures; asserts
# nothing.
#
#   bench/radio_lateness.sh build/emu_vedi7d [SECONDS]
set -eu
EMU=$(realpath "$1")
SECONDS_MEASURED=${2:-60}
SRC=$(cd "$(dirname "$0")/.." && pwd)
command -v xvfb-run >/dev/null || { echo "missing xvfb-run" >&2; exit 1; }

if [ -z "${LATENESS_BENCH_INNER:-}" ]; then
    export LATENESS_BENCH_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$EMU" "$SECONDS_MEASURED"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
: >"$WORK/air.txt"
for proto in DSMX V202; do
    rm -rf "$WORK/filesystem"
    mkdir -p "$WORK/filesystem"
    cp -r "$SRC/filesystem/vedi7d" "$WORK/filesystem/vedi7d"
    sed -i "s/^protocol=.*/protocol=$proto/" "$WORK/filesystem/vedi7d/models/model1.ini"
    printf '%-5s ' "$proto"
    (cd "$WORK" && EMU_LATENESS="$SECONDS_MEASURED" "$EMU" --radio-time real --air air.txt 2>&1 >/dev/null |
        grep '^protocol callbacks:')
done

#!/bin/bash
# Peak memory of the headless board reading a large script: SIZE MB of
# "wait 1" lines (default 10), run on a copy of the shipped file system.
# Prints the script's size and the process's peak resident set; asserts
# nothing.
#
#   bench/script_memory.sh build/emu_vedi7d [SIZE_MB]
set -eu
EMU=$(realpath "$1")
SIZE_MB=${2:-10}
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/filesystem"
cp -r "$SRC/filesystem/vedi7d" "$WORK/filesystem/vedi7d"
cd "$WORK"
LINES=$((SIZE_MB * 1024 * 1024 / 7)) # "wait 1\n" is 7 bytes
yes 'wait 1' | head -n $LINES > script.txt
/usr/bin/time -f '%M' -o rss.txt "$EMU" --headless --script script.txt >/dev/null 2>&1
echo "script: $SIZE_MB MiB, $LINES lines"
echo "peak resident set: $(( $(cat rss.txt) / 1024 )) MiB"

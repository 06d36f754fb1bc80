#!/bin/bash
# Builds the emulator and starts it in its window on the shipped file
# system. It runs in run/, whose filesystem/vedi7d is a copy of the shipped
# one made on first run, so saving a model never changes a tracked file.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j"$(nproc)" --target emu_vedi7d
mkdir -p "$ROOT/run/filesystem"
[ -d "$ROOT/run/filesystem/vedi7d" ] || cp -r "$ROOT/filesystem/vedi7d" "$ROOT/run/filesystem/vedi7d"
cd "$ROOT/run"
exec "$ROOT/build/emu_vedi7d" "$@"

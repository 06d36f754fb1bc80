#!/bin/bash
# The window board under Xvfb: the 596x240 window appears, stick keys change
# the raw-input box of LEFT_V and moving back restores it, and the power key
# ends the program with status 0.
set -u
EMU=$1
SRC=$(cd "$(dirname "$0")/.." && pwd)
for tool in xvfb-run xdotool xwd convert; do
    command -v $tool >/dev/null || { echo "missing $tool"; exit 1; }
done

if [ -z "${WINDOW_TEST_INNER:-}" ]; then
    export WINDOW_TEST_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$EMU"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/filesystem"
cp -r "$SRC/filesystem/vedi7d" "$WORK/filesystem/vedi7d"
cd "$WORK"
"$EMU" >stdout.txt 2>stderr.txt &
PID=$!

fail() { echo "FAIL: $*"; kill $PID 2>/dev/null; cat stdout.txt; exit 1; }

WIN=$(timeout 20 xdotool search --sync --onlyvisible --class FLTK | head -1)
[ -n "$WIN" ] || fail "no window"
GEOM=$(xdotool getwindowgeometry "$WIN" | sed -n 's/.*Geometry: //p')
[ "$GEOM" = "596x240" ] || fail "window is $GEOM"
xdotool windowfocus --sync "$WIN"

# Inside of the LEFT_V readout (box at 366,25, 60x15).
box() { xwd -id "$WIN" -silent | convert xwd:- -crop 56x11+368+27 rgb:- | md5sum; }
settle() { sleep 0.5; }

settle
before=$(box)
xdotool key q q q; settle
moved=$(box)
xdotool key a a a; settle
back=$(box)
[ "$before" != "$moved" ] || fail "stick keys did not change the readout"
[ "$before" = "$back" ] || fail "readout did not return with the stick"

xdotool key backslash
for _ in $(seq 50); do
    kill -0 $PID 2>/dev/null || break
    sleep 0.1
done
kill -0 $PID 2>/dev/null && fail "power key did not end the program"
wait $PID
status=$?
[ $status -eq 0 ] || fail "exit status $status"
grep -q '^Start$' stdout.txt || fail "no start-up line"
echo "window board: ok"

#!/bin/bash
# The window board at every zoom under Xvfb: the window has its documented
# size and the LCD is 128x64 times the zoom; no readout text is clipped:
# every label and value fits its slot by the toolkit's measure, and on the
# screen each slot has ink inside and none on its first and last columns
# (text cut at a slot's edge, or running over it, leaves ink there).
# `--zoom 7` ends at once with status 2 and a line naming --zoom.
set -u
EMU=$1
. "$(dirname "$0")/window_support.sh"

"$EMU" --zoom 7 >stdout.txt 2>stderr.txt
status=$?
[ $status -eq 2 ] || fail "--zoom 7: exit status $status"
[ "$(head -1 stderr.txt)" = "--zoom: 7 is not in 1..6" ] || fail "--zoom 7: $(head -1 stderr.txt)"
PID=

# Checks the slots NAME-label and NAME-value of every readout in a picture
# of the window (raw RGB, WIDTH pixels a row); prints what is wrong.
check_slots() {
    python3 - "$1" "$2" stdout.txt <<'EOF'
import sys
pix = open(sys.argv[1], 'rb').read()
w = int(sys.argv[2])
def at(x, y):
    i = (y * w + x) * 3
    return pix[i:i + 3]
slots = [l.split() for l in open(sys.argv[3]) if l.startswith('layout ') and l.split()[1].endswith(('-label', '-value'))]
if len(slots) != 52:
    print('%d readout slots in the layout, not 52' % len(slots))
for _, name, x, y, sw, sh in slots:
    x, y, sw, sh = int(x), int(y), int(sw), int(sh)
    bg = at(x, y)
    edges = [(cx, cy) for cx in (x, x + sw - 1) for cy in range(y, y + sh)]
    if any(at(cx, cy) != bg for cx, cy in edges):
        print(name + ': ink on an edge of its slot')
    if all(at(cx, cy) == bg for cx in range(x, x + sw) for cy in range(y, y + sh)):
        print(name + ': no text')
EOF
}

while read -r zoom size; do
    "$EMU" --zoom $zoom --joystick none >stdout.txt 2>stderr.txt &
    PID=$!
    WIN=$(timeout 20 xdotool search --sync --onlyvisible --class FLTK | head -1)
    [ -n "$WIN" ] || fail "zoom $zoom: no window"
    GEOM=$(xdotool getwindowgeometry "$WIN" | sed -n 's/.*Geometry: //p')
    [ "$GEOM" = "$size" ] || fail "zoom $zoom: window is $GEOM, not $size"
    [ "$(sed -n 's/^window //p' stdout.txt)" = "${size/x/ }" ] || fail "zoom $zoom: the layout is not the window"
    [ "$(layout lcd | cut -d' ' -f3,4)" = "$((128 * zoom)) $((64 * zoom))" ] || fail "zoom $zoom: the LCD is $(layout lcd)"
    [ "$(grep -c '^fit ' stdout.txt)" = 52 ] || fail "zoom $zoom: not 52 text slots"
    awk '/^fit / && $3 > $4 { print; bad = 1 } END { exit bad }' stdout.txt || fail "zoom $zoom: text wider than its slot"
    xdotool windowfocus --sync "$WIN"
    sleep 1
    xwd -id "$WIN" -silent | convert xwd:- rgb:window.rgb
    problems=$(check_slots window.rgb ${GEOM%x*}) || fail "zoom $zoom: the picture cannot be checked"
    [ -z "$problems" ] || fail "zoom $zoom: $problems"
    power_off
done <<'EOF'
1 665x391
2 882x491
3 1106x622
4 1323x762
5 1548x915
6 1800x1058
EOF
echo "window board at every zoom: ok"

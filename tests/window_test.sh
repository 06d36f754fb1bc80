#!/bin/bash
# The window board under Xvfb: the 596x240 window appears, stick keys change
# the raw-input box of LEFT_V and moving back restores it, and the power key
# ends the program with status 0. With --joystick none a joystick that is
# there (an SDL virtual one, see window_extras_test.sh) is not used. A
# listen line of the air reaches the chip though the board's clock is the
# wall clock (the trace shows it received).
set -u
EMU=$1
. "$(dirname "$0")/window_support.sh"
echo "attach 4 4 0" >joy.cmds
echo "listen CYRF6936 31 00 00 00" >air.txt
EMU_VIRTUAL_JOYSTICK=$WORK/joy.cmds "$EMU" --joystick none --air air.txt --radio-log radio.log \
    >stdout.txt 2>stderr.txt &
PID=$!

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

power_off
grep -q '^Start$' stdout.txt || fail "no start-up line"
grep -q 'Joystick' stdout.txt && fail "a joystick was used with --joystick none"
grep -q ' CYRF6936 RX 31 00 00 00' radio.log || fail "the listen line reached no chip"
echo "window board: ok"

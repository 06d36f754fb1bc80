#!/bin/bash
# The window board under Xvfb: the 882x491 window appears, stick keys change
# the raw-input readout of LEFT_V and moving back restores it, and the power
# key ends the program with status 0. With --joystick none a joystick that
# is there (an SDL virtual one, see window_extras_test.sh) is not used.
# Without a sound card the program says so in one calm line. A listen line
# of the air reaches the chip though the board's clock is the wall clock
# (the trace shows it received).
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
[ "$GEOM" = "882x491" ] || fail "window is $GEOM"
xdotool windowfocus --sync "$WIN"

# The value of the LEFT_V readout.
box() { xwd -id "$WIN" -silent | convert xwd:- -crop "$(crop_rect raw2-value)" rgb:- | md5sum; }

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
grep -q 'Error' stdout.txt && fail "an error line"
if [ ! -d /dev/snd ]; then
    [ "$(grep -ci 'sound' stdout.txt)" = 1 ] || fail "not one line about sound"
    grep -q '^No audio device: running without sound$' stdout.txt || fail "no calm line about the missing sound"
fi
grep -q ' CYRF6936 RX 31 00 00 00' radio.log || fail "the listen line reached no chip"
echo "window board: ok"

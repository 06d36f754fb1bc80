#!/bin/bash
# The window board under Xvfb with --zoom 3 and an SDL virtual joystick:
# the window is 1106x622; the joystick's
# axis moves the LEFT_V readout and the Ch3 output (stick mode 2: the
# throttle) to exactly what the keys give for the same stick position;
# the screenshot key writes a PNG equal to the window's LCD; joysticks come
# and go while running.
#
# The emulator attaches the virtual joystick itself: EMU_VIRTUAL_JOYSTICK
# names a command file it reads as it grows ("attach AXES BUTTONS HATS",
# "axis N VALUE", "detach", ...), so no device is needed.
set -u
EMU=$1
. "$(dirname "$0")/window_support.sh"
# No protocol: no binding dialog, so the main page stands still.
sed -i 's/^protocol=.*/protocol=None/' "$WORK/filesystem/vedi7d/models/model1.ini"
: >joy.cmds
EMU_VIRTUAL_JOYSTICK=$WORK/joy.cmds "$EMU" --zoom 3 >stdout.txt 2>stderr.txt &
PID=$!


WIN=$(timeout 20 xdotool search --sync --onlyvisible --class FLTK | head -1)
[ -n "$WIN" ] || fail "no window"
GEOM=$(xdotool getwindowgeometry "$WIN" | sed -n 's/.*Geometry: //p')
[ "$GEOM" = "1106x622" ] || fail "window is $GEOM"
xdotool windowfocus --sync "$WIN"
settle

# The LEFT_V and Ch3 readouts, bar and value.
crop() { xwd -id "$WIN" -silent | convert xwd:- -crop "$1" rgb:- | md5sum; }
left_v() { crop "$(crop_rect raw2-row)"; }
ch3() { crop "$(crop_rect ch3-row)"; }
grep -q "Joystick" stdout.txt && fail "a joystick before one was attached"

joy attach 6 12 1
await "^Joystick 0: 'Virtual Joystick', 6 axes, 12 buttons, 1 hats"
joy axis 1 -32768; settle # LEFT_V full up
up_v=$(left_v); up_c=$(ch3)
joy axis 1 0; settle # centred
mid_v=$(left_v); mid_c=$(ch3)
[ "$up_v" != "$mid_v" ] || fail "the axis did not move the LEFT_V readout"
[ "$up_c" != "$mid_c" ] || fail "the axis did not move Ch3"
xdotool key q q q q q; settle # the same stick by keys: 0 % to 100 %
[ "$(left_v)" = "$up_v" ] || fail "LEFT_V by the axis differs from LEFT_V by the keys"
[ "$(ch3)" = "$up_c" ] || fail "Ch3 by the axis differs from Ch3 by the keys"

# The screenshot is the window's LCD (384x192), pixel for pixel.
[ "$(layout lcd | cut -d' ' -f3,4)" = "384 192" ] || fail "the LCD is $(layout lcd)"
lcd() { crop "$(crop_rect lcd)"; }
before=$(lcd)
xdotool key F12
await "^Screenshot: screenshot-001.png$"
[ "$(lcd)" = "$before" ] || fail "the LCD changed during the screenshot"
[ -f screenshot-001.png ] || fail "no screenshot-001.png in the working directory"
shot=$(convert screenshot-001.png rgb:- | md5sum)
[ "$shot" = "$before" ] || fail "the screenshot differs from the window's LCD"
xdotool key F12
await "^Screenshot: screenshot-002.png$"

joy detach
await "^Joystick: 'Virtual Joystick' went away"
joy attach 4 4 0
await "^Joystick 0: 'Virtual Joystick', 4 axes, 4 buttons, 0 hats"

power_off
echo "window board with zoom, joystick and screenshots: ok"

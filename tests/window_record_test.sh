#!/bin/bash
# A session of the window board recorded with --record (keys, a stick pad
# dragged with the mouse, a stick, a switch and a trim button of the SDL
# virtual joystick, a trim key, the keys' switch) replays on the headless board to the same end: the screen
# the recording ends with is the window's last frame (its screenshot) and
# the headless board's final `lcd`, and the saved model file is the same.
# F11 shows the mixer panel, which follows a stick live, and hides it.
set -u
EMU=$1
. "$(dirname "$0")/window_support.sh"
sed -i 's/^protocol=.*/protocol=None/' "$WORK/filesystem/vedi7d/models/model1.ini"
cp -r "$WORK/filesystem" "$WORK/start"
: >joy.cmds
EMU_VIRTUAL_JOYSTICK=$WORK/joy.cmds "$EMU" --record session.txt >stdout.txt 2>stderr.txt &
PID=$!

hold() { xdotool keydown "$1"; sleep 0.2; xdotool keyup "$1"; settle; }

WIN=$(timeout 20 xdotool search --sync --onlyvisible --class FLTK | head -1)
[ -n "$WIN" ] || fail "no window"
xdotool windowfocus --sync "$WIN"
settle
joy attach 6 12 1
await "^Joystick 0:"
joy axis 1 -12345; settle   # LEFT_V at a value the keys cannot give
# The right stick dragged with the mouse on its pad, up and right by half.
set -- $(layout stick-right)
at $(($1 + $3 / 2)) $(($2 + $4 / 2)); xdotool mousedown 1
at $(($1 + $3 * 3 / 4)) $(($2 + $4 / 4)); xdotool mouseup 1; settle
joy button 6 1; settle      # SW A one position on (toggle)
joy button 6 0; settle
sleep 2                     # past the start-up's warnings
hold A                      # trim steps by key and by joystick: the model changes
joy button 0 1; sleep 0.2; joy button 0 0; settle
xdotool key q; settle       # LEFT_V one key step on from the joystick's value
xdotool key c; settle       # SW A on again by its key
hold Return                 # the main menu, and back
hold Escape
# F11: the mixer panel follows the rules of Ch1 (the elevator, RIGHT_V).
xdotool key F11
MIX=$(timeout 10 xdotool search --sync --onlyvisible --name '^Mixer$' | head -1)
[ -n "$MIX" ] || fail "no mixer window"
settle
panel() { xwd -id "$MIX" -silent | convert xwd:- rgb:- | md5sum; }
still=$(panel)
joy axis 3 -20000; settle
[ "$(panel)" != "$still" ] || fail "the mixer panel did not follow the stick"
xdotool windowfocus --sync "$WIN"
xdotool key F11; settle
xdotool search --onlyvisible --name '^Mixer$' >/dev/null && fail "F11 did not hide the mixer window"
xdotool key F12
await "^Screenshot: screenshot-001.png$"
power_off

grep -q '^stick LEFT_V 37\.67$' session.txt || fail "no stick line at the joystick's value: $(cat session.txt)"
grep -q '^stick RIGHT_H 50\.00$' session.txt && grep -q '^stick RIGHT_V 50\.00$' session.txt ||
    fail "no stick lines of the mouse's drag: $(cat session.txt)"
grep -q '^switch A 1$' session.txt || fail "no switch line for the joystick's toggle"
grep -q '^down A$' session.txt || fail "no trim key"
grep -q '^down E$' session.txt || fail "no trim button of the joystick"
tail -n 1 session.txt | grep -q '^key \\$' || fail "the recording does not end with the power key"

# The screen the recording ends with, as the window showed it.
sed -n 's/^# \([#.]\{128\}\)$/\1/p' session.txt >recorded.txt
[ "$(wc -l <recorded.txt)" -eq 64 ] || fail "no screen at the end of the recording"
convert screenshot-001.png -sample 128x64 -depth 8 gray:- |
    python3 -c 'import sys; d = sys.stdin.buffer.read(); print("\n".join("".join("#" if d[y * 128 + x] == 0 else "." for x in range(128)) for y in range(64)))' >shot.txt
cmp -s shot.txt recorded.txt || fail "the recorded screen is not the window's last frame"

cp filesystem/vedi7d/models/model1.ini window_model1.ini
cmp -s window_model1.ini start/vedi7d/models/model1.ini && fail "the session saved no change of the model"
rm -rf filesystem && mv start filesystem
"$EMU" --headless --script session.txt >replay.txt 2>replay_err.txt || fail "the replay failed: $(cat replay_err.txt)"
grep -E '^[#.]{128}$' replay.txt >replayed.txt
cmp -s replayed.txt recorded.txt || fail "the replay ends on another screen: $(diff replayed.txt recorded.txt | head -20)"
cmp -s filesystem/vedi7d/models/model1.ini window_model1.ini ||
    fail "the replay saved another model file: $(diff filesystem/vedi7d/models/model1.ini window_model1.ini)"
echo "window session recorded and replayed: ok"

#!/bin/bash
# The receiver panel under Xvfb, on the shipped model (ZURU): the Receiver
# switch is off at start; clicked on, it puts a receiver on the air and
# opens the panel, which shows it bound (the handset
# binds again for it, long after its start-up binding), with a bar per
# decoded channel; the receiver's Ch2 bar follows the right stick across
# (full right, then back to the very picture it had); a telemetry value
# typed in the panel goes through the receiver to the handset, which
# shows it in the panel's last column; the switch clicked off takes the
# receiver away (state none).
set -u
EMU=$1
. "$(dirname "$0")/window_support.sh"
"$EMU" --joystick none --radio-time real >stdout.txt 2>stderr.txt &
PID=$!

WIN=$(timeout 20 xdotool search --sync --onlyvisible --class FLTK | head -1)
[ -n "$WIN" ] || fail "no window"
xdotool windowfocus --sync "$WIN"
[ -n "$(layout receiver-1)" ] || fail "no receiver switch in the layout"
sleep 1
grep -q '^receiver panel:' stdout.txt && fail "a receiver panel before the switch"
# Waits up to 30 s for a console line.
await_long() {
    for _ in $(seq 300); do
        grep -q "$1" stdout.txt && return 0
        sleep 0.1
    done
    fail "no line '$1'"
}

click_on receiver-1
RXWIN=$(timeout 20 xdotool search --sync --onlyvisible --name '^Receiver$' | head -1)
[ -n "$RXWIN" ] || fail "the switch opened no receiver panel"
# Xvfb has no window manager: the panel opens over the handset. Beside it.
xdotool windowmove --sync "$RXWIN" 0 560
await_long '^receiver panel: bound 12 '

# The receiver's value of output N in the panel's last line.
rx_value() { grep '^receiver panel:' stdout.txt | tail -1 | awk -v n=$(($1 + 4)) '{print $n}'; }
# Waits up to 15 s for output N to be in LO..HI.
await_rx() {
    for _ in $(seq 150); do
        v=$(rx_value $1)
        [ -n "$v" ] && [ "$v" -ge $2 ] && [ "$v" -le $3 ] && return 0
        sleep 0.1
    done
    fail "receiver output $1 is $(rx_value $1), not in $2..$3"
}
rx_crop() { xwd -id "$RXWIN" -silent | convert xwd:- -crop "$(crop_rect rx-ch2-receiver)" rgb:- | md5sum; }
await_rx 2 -200 200
sleep 0.5
centre=$(rx_crop)
set -- $(layout stick-right)
tx=$1 ty=$2 tw=$3 th=$4
at $((tx + tw / 2)) $((ty + th / 2)); xdotool mousedown 1
at $((tx + tw)) $((ty + th / 2)); xdotool mouseup 1
await_field 1 10000 "the right stick across"
await_rx 2 9800 10000
sleep 0.5
[ "$(rx_crop)" != "$centre" ] || fail "the receiver's Ch2 bar did not move with the stick"
at $((tx + tw / 2)) $((ty + th / 2)); xdotool click 1
await_field 1 0 "the right stick back"
await_rx 2 -200 200
sleep 0.5
[ "$(rx_crop)" = "$centre" ] || fail "the receiver's Ch2 bar did not come back with the stick"

# A temperature typed in reaches the handset's record.
field_rect=$(layout rx-sensor-TelemT1)
[ -n "$field_rect" ] || fail "no TelemT1 field in the telemetry panel"
set -- $field_rect
xdotool mousemove --window "$RXWIN" $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
xdotool type 57
xdotool key Return
await_long '^telemetry panel: TelemT1 57 57C$'

click_on receiver-0
await '^receiver panel: none 0$'
xdotool windowfocus --sync "$WIN"
power_off
echo "window receiver panel: ok"

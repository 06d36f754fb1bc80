#!/bin/bash
# The window board with --radio-time real under Xvfb: it starts, DSMX sends
# at the handset's speed (a hundred packets where the slowed clock would
# not have sent its first one yet), the radio trace has times with three
# decimals in order, and the power key ends the program with status 0.
set -u
EMU=$1
. "$(dirname "$0")/window_support.sh"
sed -i 's/^protocol=.*/protocol=DSMX/' filesystem/vedi7d/models/model1.ini
"$EMU" --radio-time real --radio-log radio.txt >stdout.txt 2>stderr.txt &
PID=$!

WIN=$(timeout 20 xdotool search --sync --onlyvisible --class FLTK | head -1)
[ -n "$WIN" ] || fail "no window"
xdotool windowfocus --sync "$WIN"
for _ in $(seq 100); do
    [ "$(grep -c ' CYRF6936 A0 ' radio.txt)" -ge 100 ] && break
    sleep 0.1
done
[ "$(grep -c ' CYRF6936 A0 ' radio.txt)" -ge 100 ] || fail "fewer than 100 DSMX packets sent"
xdotool key Return
sleep 0.5
power_off
bad=$(awk '$1 !~ /^[0-9]+\.[0-9][0-9][0-9]$/ || $1 + 0 < last { print NR ": " $0; exit } { last = $1 + 0 }' radio.txt)
[ -z "$bad" ] || fail "trace line $bad"
echo "PASS"

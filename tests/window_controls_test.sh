#!/bin/bash
# The window board's on-screen controls under Xvfb, each against its key:
# every button held with the mouse sets the same bit of the button word as
# its key, and the firmware answers ENT and EXIT clicked as it answers the
# keys (the same LCD); dragging each stick pad sets its two inputs in 1 %
# steps with the centre detent, the readouts show what the stick keys show
# for the same position, and the keys step on from where the pad left the
# stick; clicking a switch's positions sets them, clicking its name cycles
# it as its key does; the power key clicked ends the program with status 0.
set -u
EMU=$1
. "$(dirname "$0")/window_support.sh"
# No protocol: no binding dialog, so the main page stands still.
sed -i 's/^protocol=.*/protocol=None/' "$WORK/filesystem/vedi7d/models/model1.ini"
"$EMU" --joystick none >stdout.txt 2>stderr.txt &
PID=$!

WIN=$(timeout 20 xdotool search --sync --onlyvisible --class FLTK | head -1)
[ -n "$WIN" ] || fail "no window"
xdotool windowfocus --sync "$WIN"
sleep 1
crop() { xwd -id "$WIN" -silent | convert xwd:- -crop "$(crop_rect "$1")" rgb:- | md5sum; }
settle() { sleep 0.5; }

# Buttons: the mouse held on each, then its key held.
while read -r button key; do
    bit=$((1 << (button - 1)))
    at $(centre_of button$button)
    xdotool mousedown 1
    await_field 15 $bit "button $button held with the mouse"
    xdotool mouseup 1
    await_field 15 0 "button $button released"
    xdotool keydown "$key"
    await_field 15 $bit "button $button by its key $key"
    xdotool keyup "$key"
    await_field 15 0 "button $button by its key released"
done <<'EOF'
1 shift+a
2 shift+q
3 shift+d
4 shift+e
5 shift+s
6 shift+w
7 shift+f
8 shift+r
9 Left
10 Right
11 Down
12 Up
13 Return
14 Escape
EOF

# ENT opens the menu, EXIT leaves it: clicked, then typed.
settle
home=$(crop lcd)
click_on button13; settle
menu=$(crop lcd)
[ "$menu" != "$home" ] || fail "ENT clicked did not open the menu"
click_on button14; settle
[ "$(crop lcd)" = "$home" ] || fail "EXIT clicked did not leave the menu"
xdotool key Return; settle
[ "$(crop lcd)" = "$menu" ] || fail "ENT by key shows another LCD than ENT clicked"
xdotool key Escape; settle

# Sticks: points of the knob's travel (120x120 at zoom 2, from its top
# left) and the inputs they give, across and up; the last one is a drag
# out of the pad.
for pad in "left 4 2 w s q a" "right 1 3 r f e d"; do
    set -- $pad
    name=$1 h=$2 v=$3 hup=$4 hdown=$5 vup=$6 vdown=$7
    set -- $(layout stick-$name)
    [ "$3x$4" = "120x120" ] || fail "the $name pad's travel is $3x$4"
    tx=$1 ty=$2
    while read -r dx dy eh ev; do
        at $((tx + 60)) $((ty + 60))
        xdotool mousedown 1
        at $((tx + dx)) $((ty + dy))
        xdotool mouseup 1
        await_field $h $eh "$name pad across at $dx,$dy"
        await_field $v $ev "$name pad up at $dx,$dy"
    done <<'EOF'
60 60 0 0
61 59 0 0
62 58 300 300
59 61 0 0
63 57 500 500
90 90 5000 -5000
120 0 10000 10000
0 120 -10000 -10000
-40 200 -10000 -10000
EOF
    # The keys step on from the pad's position, 20 % at a time.
    at $((tx + 90)) $((ty + 90)); xdotool click 1
    await_field $h 5000; await_field $v -5000
    xdotool key $hup; await_field $h 6000 "key $hup after the pad"
    xdotool key $vdown; await_field $v -6000 "key $vdown after the pad"
    # Full up and right by the pad, then by the keys from the centre: the
    # same readouts.
    at $((tx + 120)) $ty; xdotool click 1
    await_field $h 10000; await_field $v 10000; settle
    by_pad="$(crop raw$h-row) $(crop raw$v-row)"
    at $((tx + 60)) $((ty + 60)); xdotool click 1
    await_field $h 0; await_field $v 0
    xdotool key $hup $hup $hup $hup $hup $vup $vup $vup $vup $vup
    await_field $h 10000; await_field $v 10000; settle
    [ "$(crop raw$h-row) $(crop raw$v-row)" = "$by_pad" ] || fail "$name stick: readouts by the pad differ from those by the keys"
    xdotool key $hdown $hdown $hdown $hdown $hdown $vdown $vdown $vdown $vdown $vdown
done

# Switches (3x2 in the shipped hardware file): each position clicked puts
# its input on and the others off, and the readouts show what the key
# gives for the same position; the name clicked steps the switch as its
# key does (FMODE's counter included, which reads 1, 1, 0).
on_only() { # FIRST COUNT POS
    for i in $(seq 0 $(($2 - 1))); do
        want=-10000
        [ $i = $3 ] && want=10000
        await_field $(($1 + i)) $want "switch input $(($1 + i)) with position $3"
    done
}
while read -r sw key first count; do
    for p in $(seq $((count - 1)) -1 0); do
        click_on switch-$sw-$p
        on_only $first $count $p
    done
    rows() { for i in $(seq 0 $((count - 1))); do crop raw$((first + i))-row; done; }
    click_on switch-$sw-1
    on_only $first $count 1
    settle
    by_click=$(rows)
    click_on switch-$sw-0
    on_only $first $count 0
    xdotool key $key
    on_only $first $count 1
    settle
    [ "$(rows)" = "$by_click" ] || fail "switch $sw: readouts by the click differ from those by the key"
    # The name clicked, then the key again, from there: the same inputs.
    switch_fields() { for i in $(seq 0 $((count - 1))); do field $((first + i)); done; }
    click_on switch-$sw; settle
    by_name="$(switch_fields) $(rows)"
    click_on switch-$sw-0
    on_only $first $count 0
    xdotool key $key $key; settle
    [ "$(switch_fields) $(rows)" = "$by_name" ] || fail "switch $sw: its name clicked is not its key"
done <<'EOF'
HOLD x 5 2
FMODE z 7 2
A c 9 3
B v 12 3
EOF

click_on power
await_exit
grep -q '^Start$' stdout.txt || fail "no start-up line"
echo "window board controls: ok"

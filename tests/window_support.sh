# The common part of the window tests, sourced by each with the emulator's
# path as $1: re-runs the test under Xvfb, then enters a fresh working
# directory with a copy of the shipped file system. The test starts the
# emulator with its pid in PID and its output in stdout.txt and stderr.txt.
# EMU_WINDOW_DUMP makes the window print its layout ("layout NAME X Y W H")
# and the raw inputs with the button word whenever they change ("inputs:").
SRC=$(cd "$(dirname "$0")/.." && pwd)
for tool in xvfb-run xdotool xwd convert; do
    command -v $tool >/dev/null || { echo "missing $tool"; exit 1; }
done

if [ -z "${WINDOW_TEST_INNER:-}" ]; then
    export WINDOW_TEST_INNER=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/filesystem"
cp -r "$SRC/filesystem/vedi7d" "$WORK/filesystem/vedi7d"
cd "$WORK"

export EMU_WINDOW_DUMP=1

fail() { echo "FAIL: $*"; [ -n "${PID:-}" ] && kill $PID 2>/dev/null; cat stdout.txt stderr.txt; exit 1; }

# The SDL virtual joystick's command file (see window_extras_test.sh).
joy() { echo "$*" >>joy.cmds; }
settle() { sleep 0.5; }
# Waits up to 5 s for a console line.
await() {
    for _ in $(seq 50); do
        grep -q "$1" stdout.txt && return 0
        sleep 0.1
    done
    fail "no line '$1'"
}

# The power key must end the program with status 0 within 5 s.
power_off() {
    xdotool key backslash
    await_exit
}
await_exit() {
    for _ in $(seq 50); do
        kill -0 $PID 2>/dev/null || break
        sleep 0.1
    done
    kill -0 $PID 2>/dev/null && fail "power key did not end the program"
    wait $PID
    local status=$?
    [ $status -eq 0 ] || fail "exit status $status"
}

# The rectangle NAME of the window's layout, "X Y W H", and as a crop.
layout() { sed -n "s/^layout $1 //p" stdout.txt | head -1; }
crop_rect() { set -- $(layout "$1"); echo "${3}x${4}+$1+$2"; }
# Clicks, presses or drags at a point of the window.
at() { xdotool mousemove --window "$WIN" "$1" "$2"; }
centre_of() { set -- $(layout "$1"); echo $(($1 + $3 / 2)) $(($2 + $4 / 2)); }
click_on() { at $(centre_of "$1"); xdotool click 1; }

# Field N of the last "inputs:" line: inputs 1..14, then 15 the buttons.
field() { grep '^inputs:' stdout.txt | tail -1 | sed 's/ buttons://' | awk -v n=$(($1 + 1)) '{print $n}'; }
# Waits up to 5 s for field N to read VALUE.
await_field() {
    for _ in $(seq 50); do
        [ "$(field $1)" = "$2" ] && return 0
        sleep 0.1
    done
    fail "${3:-field $1}: $(field $1), not $2"
}

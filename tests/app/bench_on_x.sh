#!/usr/bin/env bash
# bench_on_x.sh [BUILD_DIR]: the bench on a real X server with a window
# manager, on a laptop's screen of 1366×768. `zel-update --station --port A
# --port B --port C --port D --yes` (the build with the test clock,
# zel-update-fast) updates four simulated loggers at once: one behind a link
# named as udev names a by-id link, one that refuses (its error bit). The
# window is found by its title and must lie within the screen; once the
# history holds a record for each logger it is closed the way a person closes
# it, through the window manager. The program must end with status 0 and
# leave exactly four records: a success on each port but the refusing one,
# and a failure there.
#
# Runs on an X display of 1366×768 (xvfb-run); needs openbox, wmctrl and xdotool.
set -euo pipefail

build=${1:-build}
TITLE="ZEL WiFi-520R2 Firmware Update - Bench"
[ -n "${DISPLAY:-}" ] || { echo "bench_on_x.sh: no X display" >&2; exit 2; }

work=$(mktemp -d)
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb
# Whatever still runs at the end (the window manager, the loggers, a window
# that would not close) is stopped with the folder.
trap 'kill $(jobs -p) 2>/dev/null || true; wait || true; rm -rf "$work"' EXIT

fail() {
    echo "bench_on_x.sh: $*" >&2
    [ -f "$work/window.log" ] && tail -20 "$work/window.log" >&2
    exit 1
}

# wait_for SECONDS COMMAND...: until the command succeeds, a tenth of a second apart.
wait_for() {
    local tenths=$(($1 * 10)) _
    shift
    for _ in $(seq "$tenths"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wait_for 10 wmctrl -m || fail "the window manager did not start"

ports=("$work/logger-a" "$work/usb-FTDI_FT232R_USB_UART_A10K3QZ1-if00-port0" "$work/logger-c")
refusing=$work/logger-refusing
"$build/tools/logger-sim/logger-sim" --link "${ports[0]}" --link "${ports[1]}" --link "${ports[2]}" \
    >"$work/sim.log" 2>&1 &
"$build/tools/logger-sim/logger-sim" --link "$refusing" --error-on 3 >"$work/sim-refusing.log" 2>&1 &
wait_for 10 test -e "${ports[2]}" -a -e "$refusing" || fail "the simulated loggers did not start"

history=$work/history.db
"$build/tests/app/zel-update-fast" --station --port "${ports[0]}" --port "${ports[1]}" --port "${ports[2]}" \
    --port "$refusing" --yes --history-db "$history" >"$work/window.log" 2>&1 &
window=$!

wait_for 30 xdotool search --onlyvisible --name "^$TITLE\$" || fail "no bench window on X"
wmctrl -l | grep -qF "$TITLE" || fail "the window manager does not manage the bench"

# The window with its frame lies within the screen: nothing of it is cut off.
read -r screen_width screen_height < <(xdotool getdisplaygeometry)
id=$(xdotool search --onlyvisible --name "^$TITLE\$" | head -1)
eval "$(xdotool getwindowgeometry --shell "$id")"
((X >= 0 && Y >= 0 && X + WIDTH <= screen_width && Y + HEIGHT <= screen_height)) ||
    fail "the bench (${WIDTH}x${HEIGHT} at $X,$Y) does not fit the screen of ${screen_width}x${screen_height}"

records() { "$build/cli/zel-update-cli" --history --history-db "$history" --json | grep -c . || true; }
all_ended() { [ "$(records)" = 4 ]; }
wait_for 120 all_ended || fail "not every logger's run has ended: $(records) records of 4"

# A run's record is written as it ends, a moment before the bench has drawn
# that end: closing then asks whether to cancel the runs, and is answered No
# by closing the question, as a person would, then tried again.
status=0
for attempt in $(seq 30); do
    wmctrl -c "$TITLE"
    for _ in $(seq 10); do
        kill -0 "$window" 2>/dev/null || break 2
        sleep 0.1
    done
    wmctrl -l | grep -q " Confirm\$" && wmctrl -c Confirm
done
kill -0 "$window" 2>/dev/null && fail "the program did not end when its window was closed ($attempt tries)"
wait "$window" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"

records=$("$build/cli/zel-update-cli" --history --history-db "$history" --json)
[ "$(grep -c . <<<"$records")" = 4 ] || fail "not four records: $records"
for port in "${ports[@]}"; do
    grep -F "\"port\":\"$port\"" <<<"$records" | grep -q '"result_code":0' || fail "no success record for $port"
done
grep -F "\"port\":\"$refusing\"" <<<"$records" | grep -q '"result_code":41' || fail "no failure record for $refusing"
echo "the bench on X fit a 1366x768 screen, updated three loggers and left their success records and the refusal's"

#!/usr/bin/env bash
# bench_on_x.sh [BUILD_DIR]: the bench on a real X server with a window
# manager. `zel-update --station --port A --port B --port C --yes` (the build
# with the test clock, zel-update-fast) updates three simulated loggers at
# once; the window is found by its title, and once the history holds a
# success record for each logger it is closed the way a person closes it,
# through the window manager. The program must end with status 0 and leave
# exactly three records, each a success on its own port.
#
# Runs on an X display (xvfb-run); needs openbox, wmctrl and xdotool.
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

ports=("$work/logger-a" "$work/logger-b" "$work/logger-c")
"$build/tools/logger-sim/logger-sim" --link "${ports[0]}" --link "${ports[1]}" --link "${ports[2]}" \
    >"$work/sim.log" 2>&1 &
wait_for 10 test -e "${ports[2]}" || fail "the simulated loggers did not start"

history=$work/history.db
"$build/tests/app/zel-update-fast" --station --port "${ports[0]}" --port "${ports[1]}" --port "${ports[2]}" \
    --yes --history-db "$history" >"$work/window.log" 2>&1 &
window=$!

wait_for 30 xdotool search --onlyvisible --name "^$TITLE\$" || fail "no bench window on X"
wmctrl -l | grep -qF "$TITLE" || fail "the window manager does not manage the bench"

successes() {
    "$build/cli/zel-update-cli" --history --history-db "$history" --json | grep -c '"result_code":0' || true
}
all_updated() { [ "$(successes)" = 3 ]; }
wait_for 120 all_updated || fail "not every logger was updated: $(successes) of 3"

wmctrl -c "$TITLE"
status=0
for _ in $(seq 100); do
    kill -0 "$window" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$window" 2>/dev/null && fail "the program did not end when its window was closed"
wait "$window" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"

records=$("$build/cli/zel-update-cli" --history --history-db "$history" --json)
[ "$(grep -c . <<<"$records")" = 3 ] || fail "not three records: $records"
for port in "${ports[@]}"; do
    grep -F "\"port\":\"$port\"" <<<"$records" | grep -q '"result_code":0' || fail "no success record for $port"
done
echo "the bench on X updated three loggers and left three success records"

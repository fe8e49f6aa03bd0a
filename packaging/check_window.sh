#!/usr/bin/env bash
# check_window.sh MODE: starts the installed window /usr/bin/zel-update and
# checks that its main window is shown, and still there 3 s later. Runs on an
# X display (xvfb-run); the Wayland modes start a headless Weston beside it.
#
#   x                       X alone: the window on X
#   wayland-session-with-x  a Wayland session with an X server: the window
#                           takes X, where it can place itself
#   wayland                 Wayland without X server: Qt's own choice, Wayland
#   wayland-chosen          QT_QPA_PLATFORM=wayland with an X server: the
#                           user's choice is kept
set -euo pipefail

TITLE="ZEL WiFi-520R2 Firmware Update"
mode=${1:?usage: check_window.sh x|wayland-session-with-x|wayland|wayland-chosen}
[ -n "${DISPLAY:-}" ] || { echo "check_window.sh: no X display" >&2; exit 2; }

work=$(mktemp -d)
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE
pids=()
finish() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "check_window.sh $mode: $*" >&2
    [ -f "$work/window.log" ] && grep -v '^\[' "$work/window.log" | tail -20 >&2
    exit 1
}

start_weston() {
    weston --backend=headless-backend.so --socket=zel-check --idle-time=0 >"$work/weston.log" 2>&1 &
    pids+=($!)
    local _
    for _ in $(seq 100); do
        [ -S "$work/zel-check" ] && break
        sleep 0.1
    done
    [ -S "$work/zel-check" ] || { cat "$work/weston.log" >&2; fail "Weston did not start"; }
    export WAYLAND_DISPLAY=zel-check
}

# Starts the window as $window; its output, with its Wayland requests, goes to the log.
start_window() {
    WAYLAND_DEBUG=client /usr/bin/zel-update >"$work/window.log" 2>&1 &
    window=$!
    pids+=("$window")
}

# Waits up to 30 s for the window, as long as the program runs.
on_x() {
    local _
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "^$TITLE\$" >/dev/null && return 0
        kill -0 "$window" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

on_wayland() {
    local _
    for _ in $(seq 300); do
        grep -qF "set_title(\"$TITLE\")" "$work/window.log" && return 0
        kill -0 "$window" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

still_running() {
    sleep 3
    kill -0 "$window" 2>/dev/null || fail "the window ended"
}

case $mode in
x)
    start_window
    on_x || fail "no window on X"
    ;;
wayland-session-with-x)
    start_weston
    export XDG_SESSION_TYPE=wayland
    start_window
    on_x || fail "no window on X"
    grep -q 'set_title' "$work/window.log" && fail "the window went to Wayland"
    ;;
wayland)
    start_weston
    export XDG_SESSION_TYPE=wayland
    unset DISPLAY
    start_window
    on_wayland || fail "no window on Wayland"
    ;;
wayland-chosen)
    start_weston
    export XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland
    start_window
    on_wayland || fail "no window on Wayland"
    xdotool search --name "^$TITLE\$" >/dev/null && fail "the window went to X"
    ;;
*)
    echo "check_window.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
still_running
echo "window shown ($mode)"

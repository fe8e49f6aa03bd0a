#!/usr/bin/env bash
# Pictures of the windows for the documentation: the main window, the report
# window and the message dialog after a "Read info only" job against the
# simulated logger, and the firmware overview; then the bench updating three
# simulated loggers, one that refuses (its error bit), one paced at the line's
# real rate and one unpaced, during the runs and after them (about two
# minutes, the paced transfer and the module's restart); last the History
# with the records of those runs.
#
#   tools/screenshots.sh [BUILD_DIR [OUT_DIR]]    (default: build docs)
#
# Needs the build's logger-sim and zel-screenshots. The windows run in the
# internal (service) mode, switched on by a configuration folder of their own,
# so the user's own setting is neither needed nor touched; their records and
# bench key go to a data folder of their own. They are shown on a
# virtual X display (xvfb-run) when there is one, else on Qt's offscreen
# platform.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
out=${2:-docs}
work=$(mktemp -d)
sim_pids=()
cleanup() {
    local pid
    for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# The internal mode: the value "intern" of Quintaris/Zel set to 9869.
mkdir -p "$work/config/Quintaris" "$out"
printf '[General]\nintern=9869\n' >"$work/config/Quintaris/Zel.conf"

# start_logger VARIABLE [OPTION...]: a simulated logger behind a link in the
# work folder. VARIABLE is set to its port: the pseudo-terminal itself
# (/dev/pts/N), which looks like the device path a real port has, rather
# than the temporary link.
start_logger() {
    local link=$work/$1.tty
    "$build/tools/logger-sim/logger-sim" --link "$link" "${@:2}" >/dev/null &
    sim_pids+=($!)
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    [ -e "$link" ] || { echo "the simulated logger did not start" >&2; exit 1; }
    printf -v "$1" '%s' "$(readlink -f "$link")"
}

start_logger port
start_logger refusing --error-on 3
start_logger paced --paced
start_logger unpaced
# The paced logger as a real bench names an adapter: by the by-id link udev
# makes, which the bench shows by the adapter's serial number.
by_id=$work/usb-FTDI_FT232R_USB_UART_A10K3QZ1-if00-port0
ln -s "$paced" "$by_id"

shoot=("$build/app/screenshots/zel-screenshots" --port "$port" --out "$out"
    --bench "$refusing" --bench "$by_id" --bench "$unpaced")
# A laptop's screen: the bench must fit 1366x768.
if command -v xvfb-run >/dev/null; then
    XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" "${shoot[@]}"
else
    XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=offscreen "${shoot[@]}"
fi

#!/usr/bin/env bash
# Pictures of the windows for the documentation: the main window, the report
# window and the message dialog after a "Read info only" job against the
# simulated logger, and the firmware overview.
#
#   tools/screenshots.sh [BUILD_DIR [OUT_DIR]]    (default: build docs)
#
# Needs the build's logger-sim and zel-screenshots. The windows run in the
# internal (service) mode, switched on by a configuration folder of their own,
# so the user's own setting is neither needed nor touched. They are shown on a
# virtual X display (xvfb-run) when there is one, else on Qt's offscreen
# platform.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
out=${2:-docs}
work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The internal mode: the value "intern" of Quintaris/Zel set to 9869.
mkdir -p "$work/config/Quintaris" "$out"
printf '[General]\nintern=9869\n' >"$work/config/Quintaris/Zel.conf"

link=$work/logger.tty
"$build/tools/logger-sim/logger-sim" --link "$link" &
sim_pid=$!
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { echo "the simulated logger did not start" >&2; exit 1; }
# The port field shows the pseudo-terminal itself (/dev/pts/N), which looks
# like the device path a real port has, rather than the temporary link.
port=$(readlink -f "$link")

shoot=("$build/app/screenshots/zel-screenshots" --port "$port" --out "$out")
if command -v xvfb-run >/dev/null; then
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "${shoot[@]}"
else
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen "${shoot[@]}"
fi

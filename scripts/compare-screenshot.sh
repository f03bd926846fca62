#!/usr/bin/env bash
# Renders the editor's comparison window with a few differences to a picture:
#   scripts/compare-screenshot.sh [OUT.png]        (docs/compare-window.png by default)
# A simulated device takes the first modem of examples/ModemData_28.mdrv with GPRS settings;
# the editor then opens what was read back, changed in a few places, and compares it with the
# device. Needs a build in build/ (or BUILD=folder).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${1:-docs/compare-window.png}
mdrv="$build/src/cli/mdrv"
editor="$build/src/app/mdrv-editor"
work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

printf '[Scheduler]\r\nAPN=internet.beeline.ru\r\nUID=beeline\r\nPwd=S3cr3t\r\nIP=192.0.2.10\r\nPort=5000\r\n\r\n[Link]\r\nGPRSConnTimeHour=1\r\nGPRSConnTimeMin=30\r\nGPRSPeriod=2\r\nGPRSPeriodData=255\r\n' \
    >"$work/settings.gpdat"

# The simulator prints the path of its pseudo-terminal on its first line.
"$mdrv" simulate --state "$work/device.dmdrv" >"$work/sim.out" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 50); do
    port=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the simulator did not start" >&2; exit 1; }

"$mdrv" device write --port "$port" --quiet examples/ModemData_28.mdrv --modem 1 \
    --gprs "$work/settings.gpdat"
"$mdrv" device read --port "$port" --quiet "$work/editor.dmdrv"
# The editor's side: a parameter, two strings and the access point differ from the device.
sed -i -e 's/^InitDelay=10/InitDelay=12/' -e 's/^String2="ATE0", 2/String2="ATE1", 2/' \
    -e '/^String4="AT&W", 3/d' -e 's/^APN=internet.beeline.ru/APN=internet.mts.ru/' \
    "$work/editor.dmdrv"

QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} XDG_CONFIG_HOME="$work" \
    "$editor" --port "$port" "$work/editor.dmdrv" --compare --screenshot "$out"
echo "$out"

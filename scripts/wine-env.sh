# The Wine side of ./test --windows, sourced: a fresh prefix for the build's Windows programs,
# with Windows' fonts, a running wine server, a port COM4 whose adapter is gone, and serial
# ports COM5 to COM24 that lead to
# slots where the tests' simulated devices put their pseudo-terminals.
#   mdrv_wine_prepare BUILD_DIR    sets WINEPREFIX, MDRV_WINE_COM_DIR and MDRV_WINE_RUN
#   mdrv_sim_broker_start MDRV     serves simulated devices on those ports to the Windows
#                                  tests (tests/wine/sim-broker.py); sets MDRV_SIM_BROKER
#   mdrv_wine_stop                 ends the broker and the wine server of that prefix

MDRV_WINE_FIRST_COM=5
MDRV_WINE_LAST_COM=24

mdrv_wine_prepare() {
    local build
    build=$(cd "$1" && pwd)
    export MDRV_WINE_RUN=$build/wine-run
    export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export MDRV_WINE_COM_DIR=$build/wine-com
    local wineserver=/usr/lib/wine/wineserver
    [ -x "$wineserver" ] || wineserver=$(command -v wineserver)

    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$MDRV_WINE_COM_DIR"
    mkdir -p "$MDRV_WINE_COM_DIR"
    echo "Preparing the Wine prefix $WINEPREFIX ..."
    "$MDRV_WINE_RUN" wineboot --init >/dev/null 2>&1
    # Without Tahoma, Qt under Wine falls back to a serif font.
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    local n
    # COM4 leads to a terminal that never exists: a port whose adapter is gone.
    "$MDRV_WINE_RUN" reg add 'HKLM\Software\Wine\Ports' /v COM4 /t REG_SZ \
        /d "$MDRV_WINE_COM_DIR/gone" /f >/dev/null 2>&1
    for ((n = MDRV_WINE_FIRST_COM; n <= MDRV_WINE_LAST_COM; n++)); do
        "$MDRV_WINE_RUN" reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ \
            /d "$MDRV_WINE_COM_DIR/com$n" /f >/dev/null 2>&1
    done
    # The port table is read when the server starts. Detached from the shell, so that a
    # hang-up of it does not make the server print its objects.
    "$wineserver" -w
    setsid "$wineserver" -p </dev/null >/dev/null 2>&1
    "$MDRV_WINE_RUN" wineboot >/dev/null 2>&1
}

mdrv_sim_broker_start() {
    local port_file=$MDRV_WINE_COM_DIR/broker.port
    rm -f "$port_file"
    python3 tests/wine/sim-broker.py "$1" "$MDRV_WINE_COM_DIR" "$MDRV_WINE_FIRST_COM" \
        "$MDRV_WINE_LAST_COM" "$WINEPREFIX" "$port_file" &
    MDRV_SIM_BROKER_PID=$!
    local waited
    for ((waited = 0; waited < 100; waited++)); do
        if [ -s "$port_file" ]; then
            export MDRV_SIM_BROKER=127.0.0.1:$(cat "$port_file")
            return 0
        fi
        kill -0 "$MDRV_SIM_BROKER_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "The simulator broker did not start." >&2
    return 1
}

mdrv_wine_stop() {
    if [ -n "${MDRV_SIM_BROKER_PID:-}" ]; then
        kill "$MDRV_SIM_BROKER_PID" 2>/dev/null || true
        wait "$MDRV_SIM_BROKER_PID" 2>/dev/null || true
        MDRV_SIM_BROKER_PID=
    fi
    local wineserver=/usr/lib/wine/wineserver
    [ -x "$wineserver" ] || wineserver=$(command -v wineserver)
    [ -n "${WINEPREFIX:-}" ] && "$wineserver" -k 2>/dev/null || true
}

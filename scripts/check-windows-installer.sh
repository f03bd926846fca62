#!/usr/bin/env bash
# Tries a Windows build's installer and portable zip under Wine, the way a user meets them:
#   scripts/check-windows-installer.sh BUILD_DIR
# BUILD_DIR holds ormi28-mdrv-VERSION-setup.exe and ormi28-mdrv-VERSION-windows.zip (target
# windows-installer). Everything runs in a Wine prefix of its own, BUILD_DIR/installer-check,
# on a virtual X display, with none of the build's DLL or plugin folders on any search path:
# what the programs need has to come with them. Prints a line per check and stops at the first
# that fails, with a non-zero status.
set -euo pipefail

usage="usage: $0 BUILD_DIR"
build=$(cd "${1:?$usage}" && pwd)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
version=$(sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt" 2>/dev/null || true)
package=ormi28-mdrv-$version
setup=$build/$package-setup.exe
zip=$build/$package-windows.zip

# What the installer is expected to make; the names a user sees.
folder="ОРМИ-28 Драйверы модемов"
product="ОРМИ-28: драйверы модемов"
install_win="C:\\Program Files\\$folder"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ormi28-mdrv'
settings_key='HKCU\Software\Korvex\ORMI28_Modem\MdmDrvEdit'
file_types=(mdrv cmdrv dmdrv cdmdrv gpdat cgpdat)
# Seconds any one Wine call may take.
wine_timeout=120

check=$build/installer-check
export WINEPREFIX=$check/wine-prefix WINEDEBUG=-all
# No Mono or Gecko dialogs; no Linux menu entries or file types made of the shortcuts.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine's conversions of file names and console text between Linux and Windows.
export LC_ALL=C.UTF-8
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_PLATFORM_PLUGIN_PATH
install_dir=$WINEPREFIX/drive_c/Program\ Files/$folder
menu_dir=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/$folder

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64) || true
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || true

ok() { echo "ok: $*"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
run_wine() { timeout "$wine_timeout" "$wine" "$@"; }

xvfb_pid=
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# The editor's real windowing plugin needs a display: without one Wine makes no windows, and
# a window that never shows never closes, so the program would not end.
start_display() {
    command -v Xvfb >/dev/null || fail "Xvfb not found (Debian package xvfb)"
    local number_file=$check/display
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" \
        >"$check/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local waited
    for ((waited = 0; waited < 100; waited++)); do
        [ -s "$number_file" ] && break
        sleep 0.1
    done
    [ -s "$number_file" ] || fail "Xvfb did not start (see $check/xvfb.log)"
    DISPLAY=:$(head -n 1 "$number_file")
    export DISPLAY
}

prepare_prefix() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$check"
    mkdir -p "$check"
    start_display
    run_wine wineboot --init >/dev/null 2>&1 || fail "wineboot --init"
    # Without Tahoma, Qt under Wine falls back to a serif font.
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    ok "fresh Wine prefix $WINEPREFIX on display $DISPLAY"
}

# Waits until every program of the prefix has ended.
wait_for_programs() { timeout "$wine_timeout" "$wineserver" -w || fail "programs still running after ${wine_timeout} s"; }

# A registry key as `reg export` writes it (UTF-16, whatever the console's code page), in UTF-8.
export_key() {
    local file=$check/export.reg
    rm -f "$file"
    run_wine reg export "$1" "Z:${file//\//\\}" /y >/dev/null 2>&1 || return 1
    iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r'
}

# A string as a .reg file quotes it.
reg_quoted() {
    local text=${1//\\/\\\\}
    printf '"%s"' "${text//\"/\\\"}"
}

# expect_value KEY NAME DATA: NAME ("@" for the default) holds the string DATA.
expect_value() {
    local name=$2 exported
    [ "$name" != "@" ] && name=$(reg_quoted "$name")
    exported=$(export_key "$1") || fail "registry key $1 is missing"
    grep -Fxq "$name=$(reg_quoted "$3")" <<<"$exported" || fail "$1 $2 is not $3"
}

key_exists() { run_wine reg query "$1" >/dev/null 2>&1; }

# The process ids (decimal) of the running programs named $1.
program_pids() {
    local pid
    for pid in $(run_wine winedbg --command "info proc" 2>/dev/null | tr -d '\r' |
        awk -v name="'$1'" '$NF == name { print $1 }'); do
        echo $((16#$pid))
    done
}

check_zip() {
    [ -f "$zip" ] || fail "$zip not found: build the target windows-installer"
    mkdir -p "$check/zip"
    (cd "$check/zip" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
    [ -d "$check/zip/$package" ] || fail "the zip has no top folder $package"
    local printed
    printed=$(run_wine "$check/zip/$package/mdrv.exe" --version | tr -d '\r') ||
        fail "mdrv.exe --version from the zip"
    [ "$printed" = "mdrv $version" ] || fail "mdrv.exe from the zip printed '$printed'"
    ok "portable zip: $package/mdrv.exe --version prints '$printed'"
}

check_install() {
    [ -f "$setup" ] || fail "$setup not found: build the target windows-installer"
    run_wine "$setup" /S || fail "silent install"
    local name
    for name in mdrv-editor.exe mdrv.exe uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
        Qt6Network.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
        plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll qt.conf \
        translations/qtbase_ru.qm README.md guide.md \
        copyright.txt examples/ModemData_28.mdrv; do
        [ -f "$install_dir/$name" ] || fail "not installed: $name"
    done
    # The zip is the same folder: a file missing from either is missing for someone.
    diff -r -x uninstall.exe "$check/zip/$package" "$install_dir" >"$check/diff.txt" ||
        fail "the installed folder and the zip differ (see $check/diff.txt)"
    ok "silent install into $install_win: the programs, DLLs, plugins and documents, as in the zip"
}

check_programs() {
    local printed
    printed=$(run_wine "$install_win\\mdrv.exe" --version | tr -d '\r') || fail "mdrv.exe --version"
    [ "$printed" = "mdrv $version" ] || fail "mdrv.exe --version printed '$printed'"
    ok "installed mdrv.exe --version prints '$printed'"

    run_wine "$install_win\\mdrv.exe" show "$install_win\\examples\\ModemData_28.mdrv" \
        >"$check/show.txt" 2>&1 || fail "mdrv.exe show of the installed example (see $check/show.txt)"
    grep -Eq '^Slot +1: "' "$check/show.txt" || fail "mdrv.exe show listed no modem ($check/show.txt)"
    ok "installed mdrv.exe show examples\\ModemData_28.mdrv lists $(grep -Ec '^Slot ' "$check/show.txt") modem(s)"

    local shot=$check/editor.png
    run_wine "$install_win\\mdrv-editor.exe" --screenshot "Z:${shot//\//\\}" \
        "$install_win\\examples\\ModemData_28.mdrv" || fail "mdrv-editor.exe --screenshot"
    [ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "the editor's screenshot is not a PNG"
    local width height
    width=$(od -An -tu1 -j16 -N4 "$shot" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    height=$(od -An -tu1 -j20 -N4 "$shot" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    local bytes
    bytes=$(stat -c %s "$shot")
    # A window of one colour packs into a few hundred bytes; one with its texts does not.
    if [ "$width" -lt 400 ] || [ "$height" -lt 300 ] || [ "$bytes" -le 8192 ]; then
        fail "the editor's screenshot is ${width}x${height}, $bytes bytes"
    fi
    ok "installed mdrv-editor.exe --screenshot rendered a ${width}x${height} PNG"
}

# Whether a shortcut leads where it should: its target's path, kept in UTF-16, names each
# of the given pieces (a folder or a file name).
expect_shortcut() {
    local link="$menu_dir/$1.lnk" piece
    [ -f "$link" ] || fail "no Start-menu shortcut '$1'"
    for piece in "${@:2}"; do
        python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' \
            "$link" "$piece" || fail "shortcut '$1' does not name $piece"
    done
}

check_shortcuts() {
    expect_shortcut "Параметры драйвера модема ОРМИ-28" "$folder" mdrv-editor.exe
    expect_shortcut "Руководство пользователя" notepad.exe "$folder" guide.md
    expect_shortcut "Удалить" "$folder" uninstall.exe
    ok "Start-menu folder '$folder': the editor, the user's guide, the uninstaller"
}

check_registry() {
    expect_value "$uninstall_key" DisplayName "$product"
    expect_value "$uninstall_key" DisplayVersion "$version"
    expect_value "$uninstall_key" Publisher Korvex
    expect_value "$uninstall_key" InstallLocation "$install_win"
    expect_value "$uninstall_key" UninstallString "\"$install_win\\uninstall.exe\""
    expect_value "$uninstall_key" QuietUninstallString "\"$install_win\\uninstall.exe\" /S"
    expect_value "$uninstall_key" DisplayIcon "\"$install_win\\mdrv-editor.exe\",0"
    local size installed
    size=$(export_key "$uninstall_key" | sed -n 's/^"EstimatedSize"=dword://p')
    [ -n "$size" ] || fail "no EstimatedSize"
    size=$((16#$size))
    installed=$(du -sk "$install_dir" | cut -f1)
    # In KiB, as Windows counts it; the file system's blocks make du a little larger.
    ((size * 10 >= installed * 9 && size * 10 <= installed * 11)) ||
        fail "EstimatedSize is $size KiB, the folder takes $installed KiB"
    ok "\"Programs and Features\" entry: $product $version, Korvex, $size KiB, quiet uninstall"

    local type
    for type in "${file_types[@]}"; do
        expect_value "HKLM\\Software\\Classes\\.$type" @ "ORMI28.$type"
        expect_value "HKLM\\Software\\Classes\\ORMI28.$type\\shell\\open\\command" @ \
            "\"$install_win\\mdrv-editor.exe\" \"%1\""
        expect_value "HKLM\\Software\\Classes\\ORMI28.$type\\DefaultIcon" @ \
            "\"$install_win\\mdrv-editor.exe\",0"
    done
    ok "file types ${file_types[*]} open with mdrv-editor.exe \"%1\""
}

# Opening a driver database as Explorer does must start the editor with that file. The file
# has a name made up for this run, in a folder whose name has a blank and Cyrillic letters;
# the editor's window caption begins with the name of the file it read, and nothing else in
# the prefix could make a window with that caption.
check_open_by_type() {
    local stem
    stem=$(printf 'o%08x' $(((RANDOM << 16 | RANDOM) & 0xffffffff)))
    local documents="$WINEPREFIX/drive_c/users/Public/Мои файлы"
    mkdir -p "$documents"
    cp "$install_dir/examples/ModemData_28.mdrv" "$documents/$stem.mdrv"
    run_wine start "C:\\users\\Public\\Мои файлы\\$stem.mdrv" || fail "wine start $stem.mdrv"
    local waited shown=
    for ((waited = 0; waited < 60; waited++)); do
        # winedbg cuts the caption to 14 characters: the file's name is 14 long.
        if run_wine winedbg --command "info wnd" 2>/dev/null | grep -aq "Qt[0-9]*QWindowIcon .* $stem"; then
            shown=yes
            break
        fi
        sleep 1
    done
    local pids
    pids=$(program_pids mdrv-editor.exe)
    [ -n "$shown" ] || fail "no editor window with $stem.mdrv after 'wine start' (editor running: ${pids:-no})"
    [ -n "$pids" ] || fail "a window for $stem.mdrv, but no mdrv-editor.exe"
    local pid
    for pid in $pids; do
        run_wine taskkill /PID "$pid" /F >/dev/null || fail "cannot end mdrv-editor.exe ($pid)"
    done
    ok "'wine start $stem.mdrv' opened it in mdrv-editor.exe (process $pids, ended)"
}

check_uninstall() {
    # A setting of the user's that has to outlive the program.
    run_wine reg add "$settings_key" /v InstallerCheck /t REG_SZ /d kept /f >/dev/null 2>&1 ||
        fail "cannot write $settings_key"
    wait_for_programs
    # The uninstaller copies itself out of the folder, starts the copy and returns at once.
    run_wine "$install_win\\uninstall.exe" /S || fail "silent uninstall"
    wait_for_programs
    [ ! -e "$install_dir" ] || fail "left after uninstall: $(cd "$install_dir" && find . | head -5)"
    [ ! -e "$menu_dir" ] || fail "the Start-menu folder is left after uninstall"
    if key_exists "$uninstall_key"; then
        fail "the \"Programs and Features\" entry is left"
    fi
    local type
    for type in "${file_types[@]}"; do
        if key_exists "HKLM\\Software\\Classes\\.$type"; then
            fail "file type .$type is left"
        fi
        if key_exists "HKLM\\Software\\Classes\\ORMI28.$type"; then
            fail "class ORMI28.$type is left"
        fi
    done
    expect_value "$settings_key" InstallerCheck kept
    ok "silent uninstall removed the folder, the shortcuts, the file types and the entry; the user's settings stay"
}

[ -n "$version" ] || fail "$build is not a configured build folder with a project version"
[ -x "$wine" ] || fail "wine64 not found (Debian package wine64)"
prepare_prefix
check_zip
check_install
check_programs
check_shortcuts
check_registry
check_open_by_type
check_uninstall
echo "Windows installer and zip of $package: all checks passed"

#!/usr/bin/env bash
# Builds the Debian package of a configured and built folder and checks what it would install:
#   scripts/check-package.sh BUILD_DIR
# The package is made and unpacked in a scratch folder (no root needed); the build folder
# keeps no .deb from this. Prints every check; the exit status is 1 when any failed.
set -uo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
    echo "usage: scripts/check-package.sh BUILD_DIR (a configured and built CMake folder)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

pass() { echo "ok    $*"; }
fail() {
    echo "FAIL  $*"
    failures=$((failures + 1))
}

echo "Package of $build (project version ${version:-unknown})"
if [ -z "$version" ]; then
    fail "no VERSION in the project() line of $source_dir/CMakeLists.txt"
fi

if ! (cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    fail "cpack -G DEB"
    exit 1
fi
mapfile -t debs < <(find "$scratch/out" -maxdepth 1 -name '*.deb')
if [ "${#debs[@]}" -ne 1 ]; then
    fail "cpack made ${#debs[@]} .deb files instead of one"
    exit 1
fi
deb=${debs[0]}
pass "cpack made $(basename "$deb")"

root="$scratch/root"
if ! dpkg-deb -x "$deb" "$root"; then
    fail "dpkg-deb -x"
    exit 1
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
if [ "$(field Package)" = ormi28-mdrv ]; then
    pass "Package: ormi28-mdrv"
else
    fail "Package is '$(field Package)', not ormi28-mdrv"
fi
case "$(field Version)" in
"$version" | "$version"-*) pass "Version: $(field Version)" ;;
*) fail "Version '$(field Version)' is not the project's $version" ;;
esac
depends=$(field Depends)
if [ -z "$depends" ]; then
    fail "Depends is empty"
else
    pass "Depends: $depends"
    # What the binaries cannot start without; the editor's windowing plugin is loaded at run
    # time, and so are Qt's Russian texts: no linker dependency brings them in.
    depends_names=$(tr ',|' '\n' <<<"$depends" | sed 's/^ *//; s/[ (:].*//')
    for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 \
        libqt6serialport6 libqt6svg6 qt6-qpa-plugins qt6-translations-l10n zlib1g libbz2-1.0; do
        if ! grep -Fxq "$needed" <<<"$depends_names"; then
            fail "Depends lacks $needed"
        fi
    done
fi

# The files, and nothing else: a test, benchmark or fuzz binary, or anything else an install
# rule drags in by mistake, shows up here.
expected=(
    usr/bin/mdrv
    usr/bin/mdrv-editor
    usr/share/applications/mdrv-editor.desktop
    usr/share/doc/ormi28-mdrv/README.md
    usr/share/doc/ormi28-mdrv/changelog.Debian.gz
    usr/share/doc/ormi28-mdrv/copyright
    usr/share/doc/ormi28-mdrv/guide.md
    usr/share/doc/ormi28-mdrv/json.md
    usr/share/icons/hicolor/scalable/apps/mdrv-editor.svg
    usr/share/man/man1/mdrv-editor.1.gz
    usr/share/man/man1/mdrv.1.gz
    usr/share/mime/packages/ormi28-mdrv.xml
)
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
missing=$(LC_ALL=C comm -13 <(echo "$actual") <(echo "$wanted"))
extra=$(LC_ALL=C comm -23 <(echo "$actual") <(echo "$wanted"))
if [ -z "$missing" ] && [ -z "$extra" ]; then
    pass "files: ${expected[*]}"
else
    [ -n "$missing" ] && fail "missing from the package: $(tr '\n' ' ' <<<"$missing")"
    [ -n "$extra" ] && fail "not expected in the package: $(tr '\n' ' ' <<<"$extra")"
fi

for program in mdrv mdrv-editor; do
    binary="$root/usr/bin/$program"
    [ -f "$binary" ] || continue
    if [ -x "$binary" ]; then
        pass "/usr/bin/$program is executable"
    else
        fail "/usr/bin/$program is not executable"
    fi
    if command -v objdump >/dev/null 2>&1; then
        if objdump -p "$binary" | grep -Eq '^\s*(RPATH|RUNPATH)\s'; then
            fail "/usr/bin/$program keeps a run path:" \
                "$(objdump -p "$binary" | grep -E '^\s*(RPATH|RUNPATH)\s')"
        else
            pass "/usr/bin/$program has no RPATH/RUNPATH"
        fi
    fi
done

# The desktop entry: valid, starting the installed program, offering exactly the six types
# the MIME file defines.
desktop="$root/usr/share/applications/mdrv-editor.desktop"
mime_xml="$root/usr/share/mime/packages/ormi28-mdrv.xml"
if [ -f "$desktop" ]; then
    if command -v desktop-file-validate >/dev/null 2>&1; then
        if report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ]; then
            pass "desktop-file-validate mdrv-editor.desktop"
        else
            fail "desktop-file-validate: $report"
        fi
    else
        echo "skip  desktop-file-validate is not installed (desktop-file-utils)"
    fi
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    if [ "${exec_line%% *}" = mdrv-editor ] && [ -x "$root/usr/bin/mdrv-editor" ]; then
        pass "Exec=$exec_line"
    else
        fail "Exec=$exec_line does not start the installed editor"
    fi
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    if [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ]; then
        pass "Icon=$icon"
    else
        fail "Icon=$icon is not in the package"
    fi
    if [ -f "$mime_xml" ]; then
        desktop_types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
        xml_types=$(grep -o '<mime-type type="[^"]*"' "$mime_xml" | sed 's/.*type="//;s/"$//' | sort)
        if [ "$desktop_types" = "$xml_types" ] && [ "$(wc -l <<<"$xml_types")" -eq 6 ]; then
            pass "MimeType= lists the six types of the MIME file"
        else
            fail "MimeType= ($(tr '\n' ' ' <<<"$desktop_types")) and the MIME file" \
                "($(tr '\n' ' ' <<<"$xml_types")) differ"
        fi
    fi
fi

# The MIME file through the real database compiler: each extension gives its own type,
# and only in its exact letter case.
if [ -f "$mime_xml" ]; then
    if command -v update-mime-database >/dev/null 2>&1; then
        mkdir -p "$scratch/mime/packages"
        cp "$mime_xml" "$scratch/mime/packages/"
        if ! update-mime-database "$scratch/mime" >"$scratch/mime.log" 2>&1; then
            fail "update-mime-database: $(cat "$scratch/mime.log")"
        else
            while read -r glob type; do
                if grep -Fxq "50:$type:$glob:cs" "$scratch/mime/globs2"; then
                    pass "$glob -> $type (case-sensitive)"
                else
                    fail "$glob does not give $type in the compiled database"
                fi
            done <<'EOF'
*.mdrv application/x-ormi28-mdrv
*.cmdrv application/x-ormi28-cmdrv
*.dmdrv application/x-ormi28-dmdrv
*.cdmdrv application/x-ormi28-cdmdrv
*.gpdat application/x-ormi28-gpdat
*.cgpdat application/x-ormi28-cgpdat
EOF
        fi
    else
        echo "skip  update-mime-database is not installed (shared-mime-info)"
    fi
fi

# Each program has a gzip man page that describes every option its usage text names.
check_man_page() {
    local program=$1 title=$2 page="$root/usr/share/man/man1/$1.1.gz"
    [ -f "$page" ] || return 0
    if ! gzip -t "$page" 2>/dev/null || ! zcat "$page" | grep -q "^\.TH $title 1 "; then
        fail "$program.1.gz is not a readable man page"
        return 0
    fi
    pass "$program.1.gz is a gzip man page of $program(1)"
    [ -x "$root/usr/bin/$program" ] || return 0
    local man_text undocumented="" option
    man_text=$(zcat "$page" | sed 's/\\-/-/g')
    for option in $(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" \
        --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -Fq -- "$option" <<<"$man_text" || undocumented+=" $option"
    done
    if [ -z "$undocumented" ]; then
        pass "$program.1 describes every option of $program --help"
    else
        fail "$program.1 lacks options of $program --help:$undocumented"
    fi
}
check_man_page mdrv MDRV
check_man_page mdrv-editor MDRV-EDITOR

# The installed programs start against the system's libraries alone.
if [ -x "$root/usr/bin/mdrv" ]; then
    if out=$(env -u LD_LIBRARY_PATH "$root/usr/bin/mdrv" --version 2>&1); then
        if [ -n "$version" ] && grep -Fq "$version" <<<"$out"; then
            pass "mdrv --version: $out"
        else
            fail "mdrv --version printed '$out', not the version $version"
        fi
    else
        fail "mdrv --version ended with status $?: $out"
    fi
fi
if [ -x "$root/usr/bin/mdrv-editor" ]; then
    if out=$(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen \
        "$root/usr/bin/mdrv-editor" --help 2>&1) && grep -q '^usage: mdrv-editor' <<<"$out"; then
        pass "mdrv-editor --help (offscreen)"
    else
        fail "mdrv-editor --help: $out"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "Package checks passed: $(basename "$deb")"

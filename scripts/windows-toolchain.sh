#!/usr/bin/env bash
# Prints the folder of Qt 6.4.2 for 64-bit Windows (MinGW-w64) that the Windows build uses,
# making it first when needed:
#   - from the team's tarball ../shared/toolchains/qt-6.4.2-mingw-w64-x86_64.tar.xz beside
#     the clone, unpacked into the cache folder (seconds);
#   - otherwise built there from Debian's own qt6-base and bzip2 source packages by
#     scripts/make-qt-mingw.sh (about half an hour on 2 cores), once: the cache survives.
# The cache is $MDRV_CACHE_DIR, by default ~/.cache/ormi28-mdrv. Progress goes to stderr.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cache=${MDRV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ormi28-mdrv}
name=qt-6.4.2-mingw-w64-x86_64
tarball=$source_dir/../shared/toolchains/$name.tar.xz
folder=$cache/$name
stamp=$folder/.made-from
mkdir -p "$cache"

if [ -f "$tarball" ]; then
    # The tarball's size and time say whether the unpacked copy is still the one it holds.
    wanted="tarball $(stat -c '%s %Y' "$tarball")"
    if [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
        echo "Unpacking $tarball into $cache ..." >&2
        rm -rf "$folder"
        tar -xJf "$tarball" -C "$cache"
        echo "$wanted" >"$stamp"
    fi
elif [ "$(cat "$stamp" 2>/dev/null)" != "built" ]; then
    echo "No toolchain tarball at $tarball: building Qt for Windows from Debian's sources" \
        "into $cache (about 30 minutes on 2 cores, once) ..." >&2
    rm -rf "$folder"
    "$source_dir/scripts/make-qt-mingw.sh" "$cache/qt-build" "$folder" >&2
    echo built >"$stamp"
fi
echo "$folder"

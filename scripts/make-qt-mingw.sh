#!/usr/bin/env bash
# Builds Qt 6.4.2's base modules (Core, Gui, Widgets, Network, Test and the Windows platform
# plugin) and a static libbz2 for 64-bit Windows with Debian's MinGW-w64 (posix threads), from
# Debian's own source packages, into PREFIX.
#   make-qt-mingw.sh WORKDIR PREFIX     (27 minutes on 2 cores; scripts/windows-toolchain.sh
# calls it when the team's tarball is not beside the clone)
# The host tools (moc, rcc, uic) are Debian's Qt 6.4.2 for Linux. Only Debian's package
# mirror is used, the one the machine's apt already names; nothing in /etc/apt is changed.
set -euo pipefail

work=${1:?usage: make-qt-mingw.sh WORKDIR PREFIX}
jobs=${JOBS:-$(nproc)}
prefix=${2:?usage: make-qt-mingw.sh WORKDIR PREFIX}
mkdir -p "$work/apt/lists/partial" "$work/src" "$work/build"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends g++-mingw-w64-x86-64-posix qt6-base-dev \
    qt6-base-dev-tools cmake ninja-build dpkg-dev xz-utils >/dev/null

# A private source list built from the machine's own apt sources: the same mirror, deb-src.
uris=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ {print $2}' | head -n 1)
[ -n "$uris" ] || { echo "no apt source with URIs: found" >&2; exit 1; }
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uris bookworm main" \
    >"$work/apt/sources.list"
apt_src=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$work/apt/lists")
apt-get "${apt_src[@]}" update -qq
cd "$work/src"
for pkg in qt6-base bzip2; do
    ls -d "$pkg"-*/ >/dev/null 2>&1 || apt-get "${apt_src[@]}" source -qq "$pkg"
done
qtsrc=$(ls -d "$work"/src/qt6-base-6.4.2*/ | head -n 1)
bzsrc=$(ls -d "$work"/src/bzip2-1.0.8*/ | head -n 1)

toolchain=$work/mingw-w64.cmake
cat >"$toolchain" <<'TC'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The MinGW sysroot, and the folder this file sits in (the unpacked toolchain), as find roots.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${CMAKE_CURRENT_LIST_DIR}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC

# qtbase: bundled third-party code (zlib, pcre2, harfbuzz, libpng, libjpeg, freetype, md4c,
# double-conversion); the repack lacks 3rdparty/wintab, hence no tablet events.
rm -rf "$work/build/qtbase" && mkdir -p "$work/build/qtbase"
cmake -S "$qtsrc" -B "$work/build/qtbase" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_opengles2=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
    -DFEATURE_brotli=OFF -DFEATURE_zstd=OFF -DFEATURE_libproxy=OFF -DFEATURE_gssapi=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF >"$work/qtbase-configure.log"
cmake --build "$work/build/qtbase" --parallel "$jobs" >"$work/qtbase-build.log"
cmake --install "$work/build/qtbase" >"$work/qtbase-install.log"

# libbz2, static, from Debian's source package.
mkdir -p "$prefix/lib" "$prefix/include" "$work/build/bzip2"
for f in blocksort huffman crctable randtable compress decompress bzlib; do
    x86_64-w64-mingw32-gcc-posix -O2 -c "$bzsrc/$f.c" -o "$work/build/bzip2/$f.o"
done
x86_64-w64-mingw32-ar rcs "$prefix/lib/libbz2.a" "$work"/build/bzip2/*.o
cp "$bzsrc/bzlib.h" "$prefix/include/"

x86_64-w64-mingw32-strip --strip-unneeded "$prefix"/bin/*.dll "$prefix"/plugins/*/*.dll
cp "$toolchain" "$prefix/mingw-w64.cmake"
cat >"$prefix/BUILT-FROM.txt" <<INFO
Qt 6.4.2 base modules for x86_64-w64-mingw32 (posix threads), shared, Release, stripped.
Source: Debian source package $(basename "$qtsrc"), libbz2 from $(basename "$bzsrc").
Compiler: $(x86_64-w64-mingw32-g++-posix --version | head -n 1)
Host tools: Debian's Qt 6.4.2 (QT_HOST_PATH=/usr). Made by make-qt-mingw.sh on $(date -u +%F).
Not included: Qt Serial Port, Qt Svg (no Debian source reachable), OpenGL, SQL, D-Bus, XML.
INFO
echo "$prefix: Qt for Windows is ready"

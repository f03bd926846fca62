#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, only those missing.
# Sourced by ./test and ./run.

MDRV_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev qt6-svg-dev qt6-qpa-plugins qt6-translations-l10n
    zlib1g-dev libbz2-dev nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix
    xvfb xauth fonts-dejavu-core socat bzip2 pbzip2 python3 poppler-utils
    dpkg-dev desktop-file-utils shared-mime-info
)

# What ./test --windows adds: the cross compiler's zlib, GoogleTest's sources, Wine with its
# fonts, NSIS, Qt's Russian texts for the installer and zip for the portable folder.
MDRV_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 fonts-wine nsis
    qt6-translations-l10n zip xz-utils
)

# Prints the packages of the given list that are not installed: mdrv_missing_packages NAME...
mdrv_missing_packages() {
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$pkg"
        fi
    done
}

# Installs what is missing of a list, by default the packages of every build.
mdrv_install_deps() {
    command -v dpkg-query >/dev/null 2>&1 || return 0 # not a Debian system: the user provides them
    local missing
    if [ $# -eq 0 ]; then
        set -- "${MDRV_PACKAGES[@]}"
    fi
    mapfile -t missing < <(mdrv_missing_packages "$@")
    [ "${#missing[@]}" -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "Missing packages: ${missing[*]} (run as root or install them)" >&2
            return 1
        fi
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq >/dev/null
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Configures and builds one build folder: mdrv_build DIR [cmake options...]
mdrv_build() {
    local dir=$1
    shift
    mkdir -p "$dir"
    if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMDRV_WERROR=ON "$@" \
        >"$dir/configure.log" 2>&1; then
        cat "$dir/configure.log" >&2
        return 1
    fi
    echo "Building in $dir ..."
    if ! cmake --build "$dir" --parallel "$(nproc)" >"$dir/build.log" 2>&1; then
        grep -v '^\[' "$dir/build.log" | head -100 >&2
        return 1
    fi
}

#!/usr/bin/env bash
# The Windows branches of src/ (_WIN32, Q_OS_WIN), which the Debian build never compiles,
# compiled for Windows by MinGW-w64, syntax only, warnings as errors. Qt's headers are the
# Debian ones: they take the platform from the compiler's own macros. The Windows build
# proper uses MSVC (README, "Building on Windows"); this catches what any Windows compiler
# would refuse.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=x86_64-w64-mingw32-g++-posix
# As system headers: what the compiler finds to say about Qt's own is not ours to fix.
read -r -a qt <<<"$(pkg-config --cflags Qt6Widgets Qt6SerialPort Qt6Network Qt6Svg |
    sed 's/-I/-isystem /g')"

mapfile -t files < <(grep -rlE '_WIN32|Q_OS_WIN' src --include='*.cpp' | sort)
failed=0
for file in "${files[@]}"; do
    if ! "$cxx" -std=c++20 -fsyntax-only -fPIC -Wall -Wextra -Werror -Isrc \
        "${qt[@]}" "$file"; then
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "The Windows branches above do not compile." >&2
    exit 1
fi
echo "windows: ${#files[@]} files with Windows branches compile"

#!/usr/bin/env bash
# ./test --windows: the Windows build, cross-compiled from Debian with MinGW-w64 against Qt
# for Windows (scripts/windows-toolchain.sh) into build-windows/ with warnings as errors, every
# test run under Wine (the simulated device is the Linux mdrv of build/ on a pseudo-terminal
# behind a Wine COM port), then the installer and the portable zip, checked under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/wine-env.sh
mdrv_install_deps
mdrv_install_deps "${MDRV_WINDOWS_PACKAGES[@]}"

started=$SECONDS
phase() { echo "windows: $1 ($((SECONDS - started)) s)"; }

qt=$(scripts/windows-toolchain.sh)
phase "toolchain $qt"
# The Linux mdrv plays the device for the Windows tests.
mdrv_build build
phase "Linux build"
# -O2 as on Linux: at -O3 GCC 12 finds false overlaps in its own std::string (-Wrestrict).
mdrv_build build-windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$qt/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DMDRV_GTEST_SOURCE=/usr/src/googletest -DMDRV_BENCH=OFF
phase "Windows build"

trap mdrv_wine_stop EXIT
mdrv_wine_prepare build-windows
mdrv_sim_broker_start "$PWD/build/src/cli/mdrv"
phase "Wine prefix"
# Under a loaded Wine a test process now and then stays alive after its tests have passed and
# printed their result (seen once in a run of 595 tests on 2 busy cores). A test that
# times out runs once more; one that times out twice, or fails, fails.
ctest --test-dir build-windows --output-on-failure --parallel "$(nproc)" --repeat after-timeout:2
phase "tests under Wine"
cmake --build build-windows --target windows-installer
scripts/check-windows-installer.sh build-windows
phase "installer"

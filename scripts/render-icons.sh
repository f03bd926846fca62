#!/usr/bin/env bash
# Renders the editor's SVG icons (src/app/icons/*.svg) into the PNG renders the Windows build
# shows (src/app/icons/png/), and packaging/mdrv-editor.svg into the Windows program icon
# (packaging/windows/mdrv-editor.ico). Run it after changing a drawing and commit what it
# writes; the test RenderIcons.CommittedRendersMatchTheDrawings fails until then.
#
#   scripts/render-icons.sh [BUILD_DIR]     (default: build)
#
# The renderer is the editor's own SVG drawing on Debian's Qt Svg (qt6-svg-dev), built as
# mdrv-render-icons in the given Linux build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    source scripts/deps.sh
    mdrv_build "$build"
fi
cmake --build "$build" --target mdrv-render-icons >/dev/null
"$build/src/app/mdrv-render-icons" "$PWD"

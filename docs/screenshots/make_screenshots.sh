#!/usr/bin/env bash
# Makes the screenshots of the windows in this folder: builds gui_screenshots
# and runs it on a virtual X display (Xvfb), so the windows are drawn by the
# real X11 platform with the fonts of this machine.
# Usage: docs/screenshots/make_screenshots.sh [BUILD_DIR]   (default build-gui)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-gui}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCHENGJI_GUI=ON -DCHENGJI_BENCH=OFF
cmake --build "$build" --target gui_screenshots -j2
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$build/tests/gui/gui_screenshots" "$here"
ls -l "$here"/*.png

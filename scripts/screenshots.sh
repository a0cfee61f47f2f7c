#!/usr/bin/env bash
# Redraws the screenshots in docs/: every screen at 320x480, 844x390 and 1280x800, taken by the
# layout test while it checks them (it fails, and saves nothing further, on a screen that is
# cut, spilling or overlapping).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh --with-tests
build=build/ci
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" tst_look
mkdir -p docs
PARVELLAN_DOCS_SCREENSHOTS="$root/docs" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software LANG=C.UTF-8 \
  "$build/tests/app/tst_look" screensHoldTogether

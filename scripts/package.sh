#!/usr/bin/env bash
# Builds the register service's Debian package, without Qt or the tests:
#   bash scripts/package.sh        -> build/package/parvellan-register_VERSION_ARCH.deb
# and prints its path. Install it with `apt install ./build/package/parvellan-register_*.deb`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh --service-only
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARVELLAN_BUILD_APP=OFF -DBUILD_TESTING=OFF >/dev/null
ninja -C "$build" parvellan-register
rm -f "$build"/parvellan-register_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$root/$build"/parvellan-register_*.deb

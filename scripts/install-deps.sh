#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# and only those that are missing, so a warm machine pays nothing.
set -euo pipefail

build=(cmake ninja-build g++ pkgconf
       qt6-base-dev qt6-declarative-dev
       qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
       qml6-module-qtquick-layouts qml6-module-qtqml-workerscript qml6-module-qtquick-window
       libboost1.81-dev libssl-dev libsqlite3-dev libpq-dev sqlite3
       fonts-wqy-microhei)
# Extra tools the test suite and the benchmarks start themselves, and the
# HTTP client and zlib the service tests are written with.
testing=(postgresql wrk nginx-light openssl curl libcpp-httplib-dev zlib1g-dev)

want=("${build[@]}")
if [ "${1:-}" = "--with-tests" ]; then want+=("${testing[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# and only those that are missing, so a warm machine pays nothing.
set -euo pipefail

# The register service alone: building it and making its Debian package
# (dpkg-dev finds the package's dependencies).
service=(cmake ninja-build g++ pkgconf
         libboost1.81-dev libssl-dev libsqlite3-dev libpq-dev libsystemd-dev sqlite3 dpkg-dev)
app=(qt6-base-dev qt6-declarative-dev
     qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
     qml6-module-qtquick-layouts qml6-module-qtqml-workerscript qml6-module-qtquick-window
     fonts-wqy-microhei)
# Extra tools the test suite and the benchmarks start themselves, the HTTP
# client and zlib the service tests are written with, and systemd-analyze
# for the service's unit; qmllint and the type descriptions of QtQml it checks the layout
# against.
testing=(postgresql wrk nginx-light openssl curl libcpp-httplib-dev zlib1g-dev systemd
         qt6-declarative-dev-tools qml6-module-qtqml clang-tidy clang-format)

case "${1:-}" in
  --service-only) want=("${service[@]}") ;;
  --with-tests) want=("${service[@]}" "${app[@]}" "${testing[@]}") ;;
  *) want=("${service[@]}" "${app[@]}") ;;
esac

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

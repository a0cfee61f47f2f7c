#!/usr/bin/env bash
# Installs what the tests need, builds everything twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer), starts a throwaway PostgreSQL cluster and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh --with-tests
jobs=$(nproc)

cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARVELLAN_WERROR=ON >/dev/null
ninja -C build/ci -j "$jobs"
status=0
# Static checks against what the plain build has just written; they fail the run, but the
# tests still run and report.
bash scripts/lint.sh build/ci || status=1
cmake -S . -B build/ci-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARVELLAN_SANITIZE=ON -DPARVELLAN_WERROR=ON >/dev/null
ninja -C build/ci-sanitize -j "$jobs"

# A primary and a streaming hot standby of it, for the tests that search there. The standby is
# synchronous, so searches there need not ask the primary; a test turns it asynchronous for a
# while to cover the rule that does.
pgdir=$(mktemp -d)
chmod 755 "$pgdir"
mkdir "$pgdir/primary" "$pgdir/standby"
cleanup() {
  bash scripts/pg-cluster.sh stop "$pgdir/standby" >/dev/null 2>&1 || true
  bash scripts/pg-cluster.sh stop "$pgdir/primary" >/dev/null 2>&1 || true
  rm -rf "$pgdir"
}
trap cleanup EXIT
PARVELLAN_TEST_POSTGRES=$(bash scripts/pg-cluster.sh start "$pgdir/primary")
PARVELLAN_TEST_POSTGRES_STANDBY=$(bash scripts/pg-cluster.sh standby "$pgdir/primary" "$pgdir/standby" sync)
export PARVELLAN_TEST_POSTGRES PARVELLAN_TEST_POSTGRES_STANDBY

ctest --test-dir build/ci --output-on-failure -j "$jobs" || status=1
# UI tests switch leak checking off themselves: Qt keeps some allocations until exit.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/ci-sanitize --output-on-failure -j "$jobs" || status=1
exit $status

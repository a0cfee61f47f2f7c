#!/usr/bin/env bash
# The static checks of our own code, after a build (default build/ci): the one
# style (.clang-format) over every C++ file, clang-tidy over every translation
# unit of ours, and qmllint over the layout against the module's type
# descriptions that build wrote. Any finding fails the run; the few
# places where a tool is wrong are silenced on their own lines, saying why.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/ci}
status=0

# Data tables keep their rows as written, between clang-format off and on.
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}" || {
  echo "clang-format: run it on the files above (git ls-files '*.cpp' '*.h' | xargs clang-format -i)" >&2
  status=1
}

# Our own code names every header from the root ("service/src/text.h",
# "tests/support/AppHarness.h"): a bare name would resolve only through an
# include folder added for it. Left out: a file's own AUTOMOC output
# ("tst_look.moc"), which Qt names bare, and headers the build writes (found
# in the build folder). Qt's generated type registrations are no file of ours.
mapfile -t unrooted < <(git grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- '*.cpp' '*.h' \
  | while IFS= read -r hit; do
      header=${hit#*\"}; header=${header%%\"*}
      [[ $header == *.moc || -f $header || -f $build/$header ]] || echo "$hit"
    done)
if [ ${#unrooted[@]} -gt 0 ]; then
  printf '%s\n' "${unrooted[@]}"
  echo "includes: name the headers above from the root (\"service/src/text.h\", not \"text.h\")" >&2
  status=1
fi

# Generated sources (moc, QML registrations, resources) live in the build folder
# and are Qt's, not ours.
log="$build/clang-tidy.log"
run-clang-tidy -p "$build" -quiet -j "${LINT_JOBS:-$(nproc)}" \
  "^$root/(app|platform|shell|almanac|register|ads|service|wire|tests|bench)/" 2>&1 \
  | sed 's/\x1b\[[0-9;]*m//g' >"$log" || true
if grep -E '(warning|error): .*\[[a-z.-]+\]$' "$log" | sort -u | grep .; then
  echo "clang-tidy: the findings above need a fix (full output in $log)" >&2
  status=1
fi

/usr/lib/qt6/bin/qmllint -I "$build" qml/*.qml || status=1

exit $status

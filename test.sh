#!/usr/bin/env bash
# Builds and runs every test (window tests need a display: the whole run goes under Xvfb). Arguments go
# to ctest: `./test.sh -LE long` is the quick set (without the soak and the traffic run), `./test.sh -R
# Name` picks tests.
#
#   ./test.sh --windows [ctest arguments]   the Windows build's tests (build-windows/) under Wine, in one
#                                           warm Wine prefix, without the tests that
#                                           tools/windows/excluded-tests.txt lists with their reasons
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = --windows ]; then
  shift
  windows_dir=${SKYLOOM_WINDOWS_BUILD_DIR:-build-windows}
  [ -f "$windows_dir/CMakeCache.txt" ] || SKYLOOM_WINDOWS=1 ./setup.sh
  export WINEPREFIX=$PWD/$windows_dir/wine-prefix
  cmake --build "$windows_dir" -j "$(nproc)"
  # One regular expression of the excluded tests' names (the first word of each line; "build:" lines
  # name executables the Windows build leaves out).
  excluded=$(awk '!/^[[:space:]]*(#|$)/ && !/^build:/ { gsub(/\./, "\\."); printf "%s%s", sep, "^" $1 "$"; sep = "|" }' \
    tools/windows/excluded-tests.txt)
  ctest_args=(--test-dir "$windows_dir" --output-on-failure -j "$(nproc)" --timeout 600)
  [ -z "$excluded" ] || ctest_args+=(-E "$excluded")
  keeper=$windows_dir/tests/support/wine_desktop_keeper.exe
  [ -f "$keeper" ] || { echo "test.sh: $keeper is missing" >&2; exit 1; }
  # One Wine server and one Wine desktop for the whole run, on the run's own virtual display; ended with
  # the run.
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    keeper=$1
    shift
    tools/windows/wine.sh --warm
    # The first program in the prefix starts Wine'"'"'s own background programs, which keep the output
    # pipe of whoever started it open: one start here, so that no test listing waits for them.
    tools/windows/wine.sh cmd /c exit </dev/null >/dev/null 2>&1 || true
    # Wine'"'"'s desktop process would otherwise end after each program that used the desktop and start
    # again with the next one; a test program then and again hung at its exit. The keeper holds the
    # desktop until the server ends; the tests start once it says that it does.
    { tools/windows/wine.sh "$keeper" </dev/null 2>/dev/null & } | timeout 120 head -n 1 | grep -q ready ||
      { echo "test.sh: the Wine desktop keeper did not start" >&2; tools/windows/wine.sh --stop; exit 1; }
    rc=0
    ctest "$@" || rc=$?
    tools/windows/wine.sh --stop
    exit $rc' test-windows "$keeper" "${ctest_args[@]}" "$@"
  exit
fi

build_dir=${SKYLOOM_BUILD_DIR:-build}
[ -f "$build_dir/CMakeCache.txt" ] || ./setup.sh
cmake --build "$build_dir" -j "$(nproc)"
# For a sanitizer build (SKYLOOM_CMAKE_ARGS=-DSKYLOOM_SANITIZE=ON, or -DSKYLOOM_TSAN=ON): the toolkit's
# libraries keep memory for the life of the process, and a failed huge allocation returns null as it does
# without the sanitizer (a test reads a folder as parameters.xml, whose size the C library gives as huge).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizer/lsan.supp}
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-allocator_may_return_null=1}
# Always on a display of the run's own, also when the caller has one: the window tests then see the same
# screen everywhere, and nothing appears on the user's desktop.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" \
  --timeout 600 "$@"

#!/usr/bin/env bash
# The test command: installs and builds everything it needs, then runs every
# test under wine64 in a fresh throwaway prefix with its own Xvfb display, and
# after them the 32-bit release table (scripts/test-release32.sh: the i686
# binaries under emulation). Extra arguments go to ctest and leave the table
# out. CTest's summary is the last thing printed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIX_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh" --tests >/dev/null

TESTS="$BUILD/x86_64"
export TAVRIX_WINEPREFIX="$TESTS/wineprefix"
# A fresh prefix for every run.
WINEPREFIX="$TAVRIX_WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$TAVRIX_WINEPREFIX" "$TAVRIX_WINEPREFIX.lock"
TAVRIX_WINESERVER_PERSIST=forever "$ROOT/tests/harness/prepare-prefix.sh" "$TAVRIX_WINEPREFIX"
# Pages a setup opens go to the recording program, never to a browser.
"$ROOT/tests/harness/url-recorder.sh" install "$TAVRIX_WINEPREFIX" "$TESTS/tests/support/url_recorder.exe" \
  "$TESTS/opened-pages.txt"

# Own X display for the GUI tests.
display=$(( 90 + RANDOM % 400 ))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  WINEPREFIX="$TAVRIX_WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
# Wine starts its desktop process with the first window and that process would
# inherit a test's output pipes, keeping ctest waiting: start it detached first.
WINEPREFIX="$TAVRIX_WINEPREFIX" WINEDEBUG=-all setsid /usr/lib/wine/wine64 explorer.exe /desktop \
  </dev/null >/dev/null 2>&1 &

cd "$TESTS"
status=0
ctest --output-on-failure -j "$(nproc)" "$@" | tee "$TESTS/ctest-output.txt" || status=$?
cleanup
trap - EXIT
# The 32-bit table runs after the suite, not beside it: the machine has two cores.
if [ $# -eq 0 ]; then
  "$ROOT/scripts/test-release32.sh" || status=1
else
  echo "release32: not run (ctest arguments given: $*)"
fi
echo
sed -n '/tests passed\|tests failed/,$p' "$TESTS/ctest-output.txt"
exit "$status"

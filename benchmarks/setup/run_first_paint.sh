#!/usr/bin/env bash
# First-paint benchmark: packs the sample product on the build's setup.exe
# (and on its test-hook build, which leaves the interrupted installs of the
# pending-journal row) and runs setup_first_paint_benchmark (the setup
# against a bare window of the same size) in a Wine prefix and X display of
# its own, so a test run in the build's prefix is neither disturbed nor
# disturbing.
#   run_first_paint.sh <x86_64 build dir>      (RUNS=N: rounds, default 5)
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
RUNS="${RUNS:-5}"
packer="$BUILD/../native/tavrix-pack"
for needed in "$packer" "$BUILD/wine-run.sh"; do
  [ -e "$needed" ] || { echo "missing $needed (build with scripts/build.sh --tests --benchmarks)" >&2; exit 1; }
done
work="$BUILD/first-paint-bench"
mkdir -p "$work"
setup="$work/TavrixSetup.exe"
"$packer" --stub "$BUILD/src/setup.exe" --product "$BUILD/sample-product" --output "$setup" --folder Tavrix \
  --name Tavrix --version 8.1.0 --url https://www.tavrix.example/ --64bit --quiet >/dev/null
crashing="$work/TavrixSetupTestHooks.exe"
"$packer" --stub "$BUILD/src/setup-testhooks.exe" --product "$BUILD/sample-product" --output "$crashing" \
  --folder Tavrix --name Tavrix --version 8.1.0 --url https://www.tavrix.example/ --64bit --quiet >/dev/null

export TAVRIX_WINEPREFIX="$work/wineprefix"
display=$(( 500 + RANDOM % 400 ))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  WINEPREFIX="$TAVRIX_WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
TAVRIX_WINESERVER_PERSIST=forever "$ROOT/tests/harness/prepare-prefix.sh" "$TAVRIX_WINEPREFIX"
# Wine's desktop process comes with the first window: started here, detached,
# so that no run pays for it.
WINEPREFIX="$TAVRIX_WINEPREFIX" WINEDEBUG=-all setsid /usr/lib/wine/wine64 explorer.exe /desktop \
  </dev/null >/dev/null 2>&1 &
sleep 2
winpath() { echo "Z:${1//\//\\}"; }
echo "first paint: $(basename "$setup") (sample product on $BUILD/src/setup.exe) against the bare window, $RUNS rounds"
"$BUILD/wine-run.sh" "$BUILD/benchmarks/setup/setup_first_paint_benchmark.exe" "$(winpath "$setup")" \
  "$(winpath "$BUILD/benchmarks/setup/setup_bare_window.exe")" "$RUNS" "$(winpath "$crashing")"

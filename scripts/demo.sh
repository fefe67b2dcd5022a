#!/usr/bin/env bash
# The main job: builds everything, then runs the setup under wine64 in a
# throwaway prefix and shows what it did.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIX_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh" >/dev/null

export WINEPREFIX="$BUILD/demo-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
echo "== creating a throwaway Wine prefix in $WINEPREFIX"
"$ROOT/tests/harness/prepare-prefix.sh" "$WINEPREFIX"
# The setup's windows need a display: an own Xvfb, and Wine's desktop process detached from our output.
display=$(( 500 + RANDOM % 400 ))
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
setsid /usr/lib/wine/wine64 explorer.exe /desktop </dev/null >/dev/null 2>&1 &
wine() { /usr/lib/wine/wine64 "$@"; }
users="$WINEPREFIX/drive_c/users/$(id -un)"
[ -d "$users" ] || users=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)

echo "== i686 release setup (linked, not runnable here): $(du -h "$BUILD/i686/src/setup.exe" | cut -f1)"
x86_64-w64-mingw32-objdump -p "$BUILD/i686/src/setup.exe" 2>/dev/null | grep 'DLL Name' | sed 's/^\s*/   /' || true

echo "== packing the sample product with the native packaging tool"
packed="$BUILD/demo/TavrixSetup.exe"
mkdir -p "$(dirname "$packed")"
"$BUILD/native/tavrix-pack" --stub "$BUILD/x86_64/src/setup.exe" --product "$BUILD/x86_64/sample-product" \
  --output "$packed" --folder Tavrix --name Tavrix --version 8.1.0 --url https://www.tavrix.example/ --64bit | sed 's/^/   /'

echo "== running the installed copy's road: uninstall.exe with no switch relaunches itself as the uninstaller"
log="$users/Documents/Tavrix/Tavrix/Log/install.log"
wine "$packed" /silent </dev/null
copy="$users/Temp/{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}/uninstall.exe"
# The parent logs one "Cmd Num" line, the relaunched child the second.
for _ in $(seq 100); do
  [ "$(grep -c 'Cmd Num' "$log" 2>/dev/null)" -ge 2 ] && break
  sleep 0.1
done
if cmp -s "$packed" "$copy"; then
  echo "   copy: $copy (byte-identical, $(stat -c %s "$copy") bytes)"
else
  echo "   copy missing or different: $copy" >&2; exit 1
fi
echo "   child parameters: $(grep 'Cmd Line' "$log" | tail -n 1 | sed 's/^.*Cmd Line : //')"
echo "== the log ($log), last lines:"
tail -n 25 "$log" | sed 's/^/   /'

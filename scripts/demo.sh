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
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
wine() { /usr/lib/wine/wine64 "$@"; }
users="$WINEPREFIX/drive_c/users/$(id -un)"
[ -d "$users" ] || users=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)

echo "== i686 release setup (linked, not runnable here): $(du -h "$BUILD/i686/src/setup.exe" | cut -f1)"
x86_64-w64-mingw32-objdump -p "$BUILD/i686/src/setup.exe" 2>/dev/null | grep 'DLL Name' | sed 's/^\s*/   /' || true

echo "== running the installed copy's road: setup.exe with no arguments (relaunch as uninstaller)"
setup="$BUILD/x86_64/src/setup.exe"
wine "$setup" /silent </dev/null
copy="$users/Temp/{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}/uninstall.exe"
for _ in $(seq 100); do
  grep -q "Run mode 1" "$users/Documents/Tavrix/Tavrix/Log/install.log" 2>/dev/null && break
  sleep 0.1
done
if cmp -s "$setup" "$copy"; then
  echo "   copy: $copy (byte-identical, $(stat -c %s "$copy") bytes)"
else
  echo "   copy missing or different: $copy" >&2; exit 1
fi
echo "== the log ($users/Documents/Tavrix/Tavrix/Log/install.log):"
sed 's/^/   /' "$users/Documents/Tavrix/Tavrix/Log/install.log"

#!/usr/bin/env bash
# The main job: builds everything, packs the sample product, installs it
# silently under wine64 in a throwaway prefix while a parent program follows
# the progress, shows what was installed, removes it through the uninstall
# entry's QuietUninstallString and shows that everything is gone.
#   scripts/demo.sh                 silent install and uninstall
#   scripts/demo.sh --interactive   the same through the dialogs, clicked with
#                                   xdotool, screenshots in <build>/demo/screens
# Web services are the local stand-in (tests/server/stand_in.py); nothing
# leaves the machine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIX_BUILD_DIR:-$ROOT/build}"
interactive=0
case "${1:-}" in
  "") ;;
  --interactive) interactive=1 ;;
  *) echo "usage: $0 [--interactive]" >&2; exit 2 ;;
esac
"$ROOT/scripts/build.sh" >/dev/null

export WINEPREFIX="$BUILD/demo-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
echo "== creating a throwaway Wine prefix in $WINEPREFIX"
"$ROOT/tests/harness/prepare-prefix.sh" "$WINEPREFIX"

# The maker's web services: the local stand-in, trusted through its own authority.
eval "$(python3 "$ROOT/tests/server/stand_in.py" start --dir "$BUILD/demo/stand-in")"
export TAVRIX_SITE_URL="${TAVRIX_USER_INFO_URL%/api/user/info}" TAVRIX_BRAND_SITE_URL="${TAVRIX_USER_INFO_URL%/api/user/info}"

# The setup's windows need a display: an own Xvfb, and Wine's desktop process detached from our output.
display=$(( 500 + RANDOM % 400 ))
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  python3 "$ROOT/tests/server/stand_in.py" stop --dir "$BUILD/demo/stand-in" >/dev/null 2>&1 || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
setsid /usr/lib/wine/wine64 explorer.exe /desktop </dev/null >/dev/null 2>&1 &
wine() { /usr/lib/wine/wine64 "$@"; }
users="$WINEPREFIX/drive_c/users/$(id -un)"
[ -d "$users" ] || users=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
log="$users/Documents/Tavrix/Tavrix/Log/install.log"
records="$WINEPREFIX/drive_c/ProgramData/Tavrix Sample/launch.log"
entry='HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Tavrix (x64)'
unix_path() { wine winepath -u "$1" 2>/dev/null; }
wait_for() {  # wait_for <seconds> <command...>
  local limit=$(( $1 * 10 )); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}
log_has() { grep -q "$1" "$log" 2>/dev/null; }

echo "== i686 release setup (linked, not runnable here): $(du -h "$BUILD/i686/src/setup.exe" | cut -f1)"
echo "== packing the sample product with the native packaging tool"
packed="$BUILD/demo/TavrixSetup.exe"
mkdir -p "$(dirname "$packed")"
# The demo's web services are the local stand-in: the test-hook build of the
# setup reads their addresses from the TAVRIX_* variables (the release
# setup.exe takes none from the environment).
"$BUILD/native/tavrix-pack" --stub "$BUILD/x86_64/src/setup-testhooks.exe" --product "$BUILD/x86_64/sample-product" \
  --output "$packed" --folder Tavrix --name Tavrix --version 8.1.0 --url https://www.tavrix.example/ --64bit | sed 's/^/   /'

screens="$BUILD/demo/screens"
shot() { import -window root "$screens/$1.png" && echo "   screenshot $screens/$1.png"; }
click_client() {  # click_client <x> <y> in the setup dialog's client area
  local id; id=$(xdotool search --name "Tavrix Installer" | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}

if [ "$interactive" = 0 ]; then
  echo "== silent install; a parent program reads the progress shared memory"
  wine "$BUILD/x86_64/tools/progress-watch.exe" "$(wine winepath -w "$packed")" /install /silent /option:demo \
    </dev/null | tr -d '\r' | grep '^pos:' | awk '{ seen[NR] = $0 } END { printf "   progress: %s", seen[1];
      for (i = 2; i <= NR; i++) printf " %s", seen[i]; print "" }'
else
  rm -rf "$screens" && mkdir -p "$screens"
  echo "== interactive install, clicked through with xdotool"
  wine "$packed" /install </dev/null &
  setup_pid=$!
  wait_for 60 xdotool search --onlyvisible --name "Tavrix Installer" >/dev/null
  sleep 2; shot 1-install-start
  click_client 311 374                                       # the install button
  wait_for 120 log_has "Finish(AfterInstall)"
  sleep 1; shot 2-install-finished
  # The run-after-install box is ticked: the dialog starts the program and closes.
  wait "$setup_pid"
fi
wait_for 30 log_has "Finish(AfterInstall)" || { echo "the install did not finish" >&2; tail -n 30 "$log" >&2; exit 1; }
folder=$(wine reg query "$entry" /v InstallLocation 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
[ -n "$folder" ] || { echo "no uninstall entry was written" >&2; tail -n 40 "$log" >&2; exit 1; }
echo "== installed into $folder"
(cd "$(unix_path "$folder")" && find . -type f | sort | sed 's/^/   /')
echo "== the uninstall entry ($entry)"
wine reg query "$entry" | tr -d '\r' | sed -n 's/^ *\([A-Za-z]*\) *REG_[A-Z_]* *\(.*\)$/   \1 = \2/p'
echo "== shortcuts"
find "$users/Desktop" "$users/AppData/Roaming/Microsoft/Windows/Start Menu" -name '*.lnk' 2>/dev/null \
  | sed "s|$WINEPREFIX/||; s/^/   /"
echo "== the sample program's record of its starts"
tr -d '\r' <"$records" | sed 's/^/   /'
echo "== key lines of the setup log"
grep -E 'Cmd Line|Install Path :|Install File Result|Create Icons|Run Install Params|Finish\(AfterInstall\)|Run Qelvo' \
  "$log" | sed 's/^/   /'

quiet=$(wine reg query "$entry" /v QuietUninstallString | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
if [ "$interactive" = 0 ]; then
  echo "== uninstalling through QuietUninstallString: $quiet"
  # The entry's command: a quoted program path and its switches.
  program=$(sed 's/^"\([^"]*\)".*/\1/' <<<"$quiet")
  read -r -a switches <<<"$(sed 's/^"[^"]*" *//' <<<"$quiet")"
  wine "$program" "${switches[@]}" </dev/null
else
  echo "== interactive uninstall: uninstall.exe relaunches itself from the temporary folder"
  # The uninstall command waits for the uninstall it started: it runs in the
  # background while the script clicks through the copy's dialog.
  status_file="$BUILD/demo/uninstall.status"
  rm -f "$status_file"
  ( status=0; wine "$folder\\uninstall.exe" </dev/null || status=$?; echo "$status" >"$status_file" ) &
  wait_for 60 xdotool search --onlyvisible --name "Tavrix Installer" >/dev/null
  sleep 2; shot 3-uninstall-start
  click_client 452 372                                       # Uninstall
fi
wait_for 120 log_has "Uninstall work SUCCEE." || { echo "the uninstall did not finish" >&2; tail -n 30 "$log" >&2; exit 1; }
if [ "$interactive" = 1 ]; then
  sleep 1; shot 4-uninstall-finished
  click_client 562 372                                       # Finish
  # The command returns once the copy has published its result (its exit code, cut to 8 bits by Wine).
  wait_for 60 test -s "$status_file" || { echo "the uninstall command did not return" >&2; exit 1; }
  uninstall_status=$(cat "$status_file")
  echo "   the uninstall command returned (status $uninstall_status)"
  [ "$uninstall_status" = 0 ] || { echo "the uninstall command failed" >&2; tail -n 30 "$log" >&2; exit 1; }
fi
# The relaunched copy closes itself after its report ("[u]" keeps pgrep from finding this very command).
wait_for 60 sh -c "! pgrep -f '[u]ninstall.exe' >/dev/null" || echo "   (the uninstaller copy is still running)"
echo "== after the uninstall"
if [ -e "$(unix_path "$folder")" ]; then echo "   program folder still there" >&2; exit 1; fi
echo "   program folder: gone"
if wine reg query "$entry" >/dev/null 2>&1; then echo "   uninstall entry still there" >&2; exit 1; fi
echo "   uninstall entry: gone"
echo "   shortcuts left: $(find "$users/Desktop" -name 'Tavrix*.lnk' | wc -l)"
echo "   last start record: $(tail -n 1 "$records" | tr -d '\r' | cut -f4-)"
grep -E 'Begin Uninstall Work|Uninstall Param|End DeleteUninstallItem|Uninstall work SUCCEE' "$log" | sed 's/^/   /'

#!/usr/bin/env bash
# The 32-bit release smoke run: the real i686 setup under 32-bit Wine, which
# runs here only under user-mode emulation (qemu-i386 through an i386 binfmt
# handler). Packs the i686 sample product on the i686 test-hook build of the
# setup (web services on the local stand-in), then, in a prefix of its own:
#   a silent install into a given folder ("/install_path"), the uninstall entry
#   where Windows' redirection put it (WOW6432Node, read without a view flag),
#   files, shortcuts, the sample program's records and the thank-you page;
#   the entry's QuietUninstallString, which takes the relaunch road (a copy of
#   uninstall.exe under %TEMP% uninstalls); and that everything is gone.
# Fails (non-zero) on any miss; prints its own duration. Installs what it needs
# (qemu-user-static, binfmt-support, wine32:i386) and builds (or reuses) the
# build. Where no i386 handler can be registered it prints a "SKIPPED" line
# and exits 0.
#
# The handler exists only while the run runs: preferably in a binfmt_misc
# instance private to the run's own user namespace (no other process on the
# machine ever sees it, and it dies with the run even when the run is killed);
# else in the machine's binfmt_misc, under a lock and removed by a trap. With
# the handler registered every new 64-bit prefix would run its 32-bit half
# under emulation (minutes instead of seconds): the 64-bit suite must never
# see it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIX_BUILD_DIR:-$ROOT/build}"
WORK="$BUILD/release32"
HANDLER=tavrix-i386
BINFMT=/proc/sys/fs/binfmt_misc
LOCK=/run/lock/tavrix-release32.lock
say() { echo "release32: $*"; }
skip() {
  echo "release32: SKIPPED (the 32-bit release was not run): $*"
  exit 0
}

if [ "${1:-}" != --inside ]; then
  started=$(date +%s)
  [ "$(id -u)" = 0 ] || skip "registering an i386 binfmt handler needs root"
  missing=()
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  for p in qemu-user-static binfmt-support wine32:i386; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >"/tmp/tavrix-release32-apt.log" 2>&1 ||
      { tail -n 30 /tmp/tavrix-release32-apt.log >&2; exit 1; }
  fi
  # The recording program for opened pages comes with the test build.
  "$ROOT/scripts/build.sh" --tests >/dev/null

  # One smoke run at a time; the lock is held (fd 9) until the run ends.
  mkdir -p "$(dirname "$LOCK")"
  exec 9>"$LOCK"
  flock 9
  export TAVRIX_RELEASE32_STARTED="$started"
  if unshare --user --map-root-user --mount sh -c "mount -t binfmt_misc binfmt_misc $BINFMT" 2>/dev/null; then
    exec unshare --user --map-root-user --mount "$0" --inside private
  fi
  exec "$0" --inside shared
fi

# ---- inside: the handler, the prefix and the run ----------------------------------------------
mode="$2"
if [ "$mode" = private ]; then
  mount -t binfmt_misc binfmt_misc "$BINFMT"
elif [ ! -e "$BINFMT/register" ]; then
  mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null || skip "binfmt_misc cannot be mounted here"
fi
# A handler of ours left by a killed run (only possible in the shared instance) goes first.
[ ! -e "$BINFMT/$HANDLER" ] || echo -1 >"$BINFMT/$HANDLER"

export WINEPREFIX="$WORK/wineprefix" WINEDEBUG=-all QEMU_RESERVED_VA=0xffff0000
# No debugger: a crash under emulation would start another slow 32-bit process.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d;winedbg.exe=d"
xvfb_pid=
cleanup() {
  local status=$?
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  python3 "$ROOT/tests/server/stand_in.py" stop --dir "$WORK/stand-in" >/dev/null 2>&1 || true
  [ ! -e "$BINFMT/$HANDLER" ] || echo -1 >"$BINFMT/$HANDLER"
  if [ -e "$BINFMT/$HANDLER" ]; then
    echo "release32: the i386 handler $BINFMT/$HANDLER could not be removed" >&2
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' INT TERM HUP
# i386 ELF files, run by qemu; F: the interpreter is opened now, so it works in every mount namespace.
elf='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf '%s' ":$HANDLER:M::$elf:$mask:/usr/bin/qemu-i386-static:F" >"$BINFMT/register" 2>/dev/null ||
  skip "the i386 handler cannot be registered in $BINFMT"
/usr/lib/wine/wine --version >/dev/null 2>&1 || skip "32-bit Wine does not start under the i386 handler"
say "i386 handler registered ($mode binfmt_misc instance)"

fail() {
  echo "release32: FAILED: $*" >&2
  if [ -f "${log:-}" ]; then
    echo "release32: last lines of the setup log:" >&2
    tail -n 30 "$log" | tr -d '\r' | sed 's/^/   /' >&2
  fi
  exit 1
}
wait_for() {  # wait_for <seconds> <command...>
  local limit=$(($1 * 2)); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.5; done
  return 1
}
wine32() { timeout 900 /usr/lib/wine/wine "$@" </dev/null; }
exit_text() {  # what a 32-bit Wine exit status means here
  case "$1" in
    139) echo "$1 (killed inside the emulation: qemu's SIGSEGV)" ;;
    124) echo "$1 (still running after 900 s)" ;;
    *) echo "$1" ;;
  esac
}
wine64() { /usr/lib/wine/wine64 "$@" </dev/null 2>/dev/null; }
reg_value() {  # reg_value <key> <name>: read by the 64-bit reg.exe, no view flag
  wine64 reg query "$1" /v "$2" | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# A 64-bit prefix whose 32-bit half (syswow64) is filled: the 32-bit program
# then runs as on 64-bit Windows, under WOW64. Making one runs the 32-bit half
# of wineboot under emulation (minutes), so it is made once per Wine version
# and every run starts from a fresh copy.
mkdir -p "$WORK"
/usr/lib/wine/wineserver -k 2>/dev/null || true
template="$WORK/prefix-$(/usr/lib/wine/wine64 --version | tr -c 'A-Za-z0-9.\n-' _)"
if [ ! -f "$template/.tavrix-ready" ] || [ ! -f "$template/drive_c/windows/syswow64/kernel32.dll" ]; then
  step=$(date +%s)
  rm -rf "$WORK"/prefix-*
  WINEPREFIX="$template" "$ROOT/tests/harness/prepare-prefix.sh" "$template"
  WINEPREFIX="$template" /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -f "$template/drive_c/windows/syswow64/kernel32.dll" ] || fail "the new prefix has no 32-bit half (syswow64)"
  say "32-bit capable prefix made in $(($(date +%s) - step)) s (kept for later runs)"
fi
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
cp -a "$template" "$WINEPREFIX"
TAVRIX_WINESERVER_PERSIST=forever "$ROOT/tests/harness/prepare-prefix.sh" "$WINEPREFIX"
users="$WINEPREFIX/drive_c/users/$(id -un)"
log="$users/Documents/Tavrix/Tavrix/Log/install.log"
records="$WINEPREFIX/drive_c/ProgramData/Tavrix Sample/launch.log"
pages="$WORK/opened-pages.txt"
rm -f "$pages"
"$ROOT/tests/harness/url-recorder.sh" install "$WINEPREFIX" "$BUILD/x86_64/tests/support/url_recorder.exe" "$pages"
# Test mode for the product's own step: under emulation it may take longer than the usual wait.
printf '[root]\r\nsetup_test_mode=1\r\nchild_wait_seconds=900\r\n' >"$users/Documents/QelvoDebugConfig.ini"

display=$((500 + RANDOM % 400))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
wait_for 10 test -e "/tmp/.X11-unix/X$display" || fail "Xvfb did not start"
setsid /usr/lib/wine/wine64 explorer.exe /desktop </dev/null >/dev/null 2>&1 &

eval "$(python3 "$ROOT/tests/server/stand_in.py" start --dir "$WORK/stand-in")"
export TAVRIX_SITE_URL="${TAVRIX_USER_INFO_URL%/api/user/info}" TAVRIX_BRAND_SITE_URL="${TAVRIX_USER_INFO_URL%/api/user/info}"

packed="$WORK/TavrixSetup32.exe"
"$BUILD/native/tavrix-pack" --quiet --stub "$BUILD/i686/src/setup-testhooks.exe" --product "$BUILD/i686/sample-product" \
  --output "$packed" --folder Tavrix --name Tavrix --version 8.1.0 --url https://www.tavrix.example/
say "packed $(basename "$packed") ($(stat -c %s "$packed") bytes, i686 stub and product)"

# ---- the silent install -----------------------------------------------------------------------
folder='C:\Smoke32\Tavrix'
unix_folder="$WINEPREFIX/drive_c/Smoke32/Tavrix"
step=$(date +%s)
status=0
wine32 "$packed" /install /silent "/install_path$folder" || status=$?
[ "$status" = 0 ] || fail "the silent install exited with $(exit_text "$status")"
say "silent install: $(($(date +%s) - step)) s"
grep -q "System Mode : x64" "$log" || fail "the 32-bit setup did not see 64-bit Windows (WOW64)"
grep -q "Finish(AfterInstall)" "$log" || fail "the install did not finish"
for file in Tavrix.exe uninstall.exe readme.txt; do
  [ -f "$unix_folder/$file" ] || fail "$file is missing in $folder"
done

entry32='HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Tavrix'
entry64='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrix'
location=$(reg_value "$entry32" InstallLocation)
[ "$location" = "$folder" ] || fail "no uninstall entry under $entry32 (InstallLocation '$location')"
! wine64 reg query "$entry64" >/dev/null || fail "the uninstall entry landed in the 64-bit view ($entry64)"
quiet=$(reg_value "$entry32" QuietUninstallString)
[ "$quiet" = "\"$folder\\uninstall.exe\" /silent" ] || fail "QuietUninstallString is '$quiet'"
say "uninstall entry under WOW6432Node: InstallLocation $location, QuietUninstallString $quiet"

desktop_links() { find "$users/Desktop" -maxdepth 1 -name 'Tavrix*.lnk' 2>/dev/null; }
link=$(desktop_links | head -n 1)
[ -n "$link" ] || fail "no desktop shortcut"
grep -aqF "$folder\\Tavrix.exe" "$link" || fail "the desktop shortcut does not lead to $folder\\Tavrix.exe"
say "shortcuts: $(find "$users" "$WINEPREFIX/drive_c/ProgramData" -name 'Tavrix*.lnk' | sed "s|$WINEPREFIX/||" |
  tr '\n' ' ')"

record() { tr -d '\r' <"$records" | sed -n "$1p" | cut -f3-; }
[ "$(record 1 | cut -f1,2)" = "$folder\\Tavrix.exe	/install" ] ||
  fail "the product's install step was not run as expected: '$(record 1)'"
wait_for 60 test -s "$pages" || fail "no thank-you page was opened"
say "the product's install step: $(record 1 | tr '\t' ' ')"
say "opened page: $("$ROOT/tests/harness/url-recorder.sh" urls "$pages" | head -n 1)"

# ---- the uninstall through QuietUninstallString (the relaunch road) --------------------------
install_lines=$(wc -l <"$log")
step=$(date +%s)
program=$(sed 's/^"\([^"]*\)".*/\1/' <<<"$quiet")
read -r -a switches <<<"$(sed 's/^"[^"]*" *//' <<<"$quiet")"
status=0
wine32 "$program" "${switches[@]}" || status=$?
[ "$status" = 0 ] || fail "the uninstaller exited with $(exit_text "$status")"
uninstall_log() { tail -n "+$((install_lines + 1))" "$log" | tr -d '\r'; }
relaunch_folder="$users/AppData/Local/Temp/{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}"
wait_for 600 sh -c "grep -q 'Uninstall work SUCCEE.' '$log' && ! [ -e '$unix_folder' ] && ! [ -e '$relaunch_folder' ]" ||
  fail "the uninstall did not finish (folder or relaunch copy still there)"
say "uninstall: $(($(date +%s) - step)) s"
uninstall_log | grep -qE "Cmd Line :.*/uninstall.*/file" || fail "the uninstall did not run from the relaunched copy"
! wine64 reg query "$entry32" >/dev/null || fail "the uninstall entry is still there"
[ -z "$(desktop_links)" ] || fail "a desktop shortcut is still there"
[ "$(record 2)" = "$folder\\Tavrix.exe	/uninstall" ] || fail "the product's uninstall step: '$(record 2)'"
say "after the uninstall: program folder, entry, shortcuts and the relaunch copy are gone"
uninstall_log | grep -E 'Cmd Line|Begin Uninstall Work|End DeleteUninstallItem|Uninstall work SUCCEE' | sed 's/^/   /'

say "PASSED in $(($(date +%s) - TAVRIX_RELEASE32_STARTED)) s"

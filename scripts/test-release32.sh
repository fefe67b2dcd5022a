#!/usr/bin/env bash
# The 32-bit release table: the real i686 binaries, which users run, under
# 32-bit Wine. These machines run 32-bit x86 code only under user-mode
# emulation (qemu-i386 10, through an i386 binfmt handler of the run's own).
# Rows, each a real process start (see README, "The 32-bit release table"):
#   release        the release setup.exe, offline: a silent install into a given
#                  folder, the entry's QuietUninstallString (the relaunch road),
#                  everything gone after
#   upgrade killed the release setup.exe, a package with megabytes more: an
#                  install; the same command killed while it unpacks; the next
#                  run recovers it (exit 0, "Interrupted install of"), files as
#                  the first install left them, no journal, no pointer; uninstall
#   64-bit package the test-hook build with the local HTTPS stand-in installs a
#                  64-bit package, as on 64-bit Windows: C:\Program Files, the
#                  entry "Tavrix (x64)" under WOW6432Node, the start and result
#                  reports arrive (HTTPS through Schannel)
#   interactive    the install through the dialog, clicked with xdotool;
#                  screenshots of the first and the finished page
#   damaged        a package with a damaged payload: 1620, no window, nothing left
#   32-bit Windows a prefix made as 32-bit Windows: a 64-bit package ends with
#                  1633 and leaves nothing
# Exit codes are read through a Windows parent (build/<arch>/tools/exit-code.exe):
# a shell sees only their low 8 bits. Prints each row's time and its own.
# Exits 1 on any miss, and when the table cannot run at all; only
# TAVRIX_SKIP_RELEASE32=1 skips it (and says so). Needs root: it installs what it
# needs (qemu-user 10 from bookworm-backports, binfmt-support, wine32:i386) and
# registers the handler.
#
# The handler exists only while the run runs, preferably in a binfmt_misc
# instance private to the run's own user namespace (no other process on the
# machine sees it, and it dies with the run even when the run is killed); else
# in the machine's binfmt_misc, under a lock and removed by a trap. Registered
# for good, every new 64-bit prefix would run its 32-bit half under emulation
# (minutes instead of seconds): the 64-bit suite must never see it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIX_BUILD_DIR:-$ROOT/build}"
WORK="$BUILD/release32"
HANDLER=tavrix-i386
BINFMT=/proc/sys/fs/binfmt_misc
LOCK=/run/lock/tavrix-release32.lock
QEMU=/usr/bin/qemu-i386
say() { echo "release32: $*"; }
cannot_run() {
  echo "release32: FAILED: the 32-bit release table could not run: $*" >&2
  echo "release32: (TAVRIX_SKIP_RELEASE32=1 skips it on purpose)" >&2
  exit 1
}

if [ "${1:-}" != --inside ]; then
  started=$(date +%s)
  if [ "${TAVRIX_SKIP_RELEASE32:-0}" = 1 ]; then
    echo "release32: SKIPPED on request (TAVRIX_SKIP_RELEASE32=1): the 32-bit release was not tested"
    exit 0
  fi
  [ "$(id -u)" = 0 ] || cannot_run "registering an i386 binfmt handler and installing packages need root"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  # qemu 7.2 (Debian 12) shares one %fs segment between threads: any 32-bit Wine
  # program with two threads faults. qemu 10 comes from bookworm-backports.
  backports=/etc/apt/sources.list.d/bookworm-backports.sources
  if [ ! -f "$backports" ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: %s\n' \
      "$uri" /usr/share/keyrings/debian-archive-keyring.gpg >"$backports"
  fi
  installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
  qemu_major=$("$QEMU" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p' || true)
  if ! installed binfmt-support || ! installed wine32:i386 || [ "${qemu_major:-0}" -lt 10 ]; then
    say "installing qemu-user 10, binfmt-support and wine32:i386"
    { apt-get update -qq &&
      apt-get install -y -qq binfmt-support wine32:i386 &&
      apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user qemu-user-static-; } \
      >/tmp/tavrix-release32-apt.log 2>&1 || { tail -n 30 /tmp/tavrix-release32-apt.log >&2; cannot_run "apt-get failed"; }
  fi
  "$QEMU" --version | head -n 1 | grep -q 'version \(1[0-9]\|[2-9][0-9]\)\.' || cannot_run "$QEMU is not qemu 10 or later"
  # The exit-code parents and the recording program for opened pages come with the builds.
  "$ROOT/scripts/build.sh" --tests >/dev/null

  # One run at a time; the lock is held (fd 9) until the run ends.
  mkdir -p "$(dirname "$LOCK")"
  exec 9>"$LOCK"
  flock 9
  export TAVRIX_RELEASE32_STARTED="$started"
  if unshare --user --map-root-user --mount sh -c "mount -t binfmt_misc binfmt_misc $BINFMT" 2>/dev/null; then
    exec unshare --user --map-root-user --mount "$0" --inside private
  fi
  exec "$0" --inside shared
fi

# ---- inside: the handler, the prefixes and the rows ---------------------------------------------
mode="$2"
if [ "$mode" = private ]; then
  mount -t binfmt_misc binfmt_misc "$BINFMT"
elif [ ! -e "$BINFMT/register" ]; then
  mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null || cannot_run "binfmt_misc cannot be mounted here"
fi
# A handler of ours left by a killed run (only possible in the shared instance) goes first.
[ ! -e "$BINFMT/$HANDLER" ] || echo -1 >"$BINFMT/$HANDLER"

export WINEDEBUG=-all QEMU_RESERVED_VA=0xffff0000
# No debugger: a crash under emulation would start another slow 32-bit process.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d;winedbg.exe=d"
xvfb_pid=
prefixes=()
cleanup() {
  local status=$? prefix
  for prefix in "${prefixes[@]}"; do WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; done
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
printf '%s' ":$HANDLER:M::$elf:$mask:$QEMU:F" >"$BINFMT/register" 2>/dev/null ||
  cannot_run "the i386 handler cannot be registered in $BINFMT"
/usr/lib/wine/wine --version >/dev/null 2>&1 || cannot_run "32-bit Wine does not start under the i386 handler"
say "i386 handler registered ($mode binfmt_misc instance, $("$QEMU" --version | head -n 1))"

row=
row_started=0
log=
fail() {
  echo "release32: FAILED${row:+ ($row)}: $*" >&2
  if [ -f "${log:-}" ]; then
    echo "release32: last lines of the setup log:" >&2
    tail -n 30 "$log" | tr -d '\r' | sed 's/^/   /' >&2
  fi
  exit 1
}
begin_row() { row="$1"; row_started=$(date +%s); say "-- $row"; }
end_row() { say "-- $row: passed in $(($(date +%s) - row_started)) s"; row=; }
wait_for() {  # wait_for <seconds> <command...>
  local limit=$(($1 * 2)); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.5; done
  return 1
}
# The prefix's own loader: wine64 in the WOW64 prefix, the 32-bit loader
# (emulated, slow) in the prefix made as 32-bit Windows.
wine_loader=/usr/lib/wine/wine64
wine_run() { "$wine_loader" "$@" </dev/null 2>/dev/null; }
# run_code <parent exit-code.exe> <program> [arguments...]: the program's whole
# exit code, read by a Windows parent (GetExitCodeProcess); "none" when the
# parent could not run it.
run_code() {
  local parent="$1" output; shift
  output=$(timeout 900 "$wine_loader" "$parent" "$@" </dev/null 2>/dev/null | tr -d '\r') || true
  sed -n 's/^exit code: \([0-9]*\) .*/\1/p' <<<"$output" | grep . || echo none
}
reg_value() {  # reg_value <key> <name>: read by the 64-bit reg.exe, no view flag
  wine_run reg query "$1" /v "$2" | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
key_exists() { wine_run reg query "$1" >/dev/null; }
pending_folders() {  # the folders of the pending installs' records, one a line
  wine_run reg query "$pending_key\\PendingInstalls" /s /v Folder 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Folder *REG_SZ *//p'
}
unix_to_windows() { wine_run winepath -w "$1"; }
records_of() {  # the sample program's records: "path<TAB>arguments", its escapes undone
  [ -f "$records" ] || return 0
  tr -d '\r' <"$records" | cut -f3- | sed 's/\\\\/\\/g'
}

# A prefix made once per Wine and qemu version and copied afresh for every run.
# make_prefix <name> <WINEARCH>: sets WINEPREFIX to a fresh copy.
qemu_version=$("$QEMU" --version | head -n 1 | sed 's/^qemu-i386 version \([^ ]*\).*/\1/')
wine_version=$(/usr/lib/wine/wine64 --version)
make_prefix() {
  local name="$1" arch="$2" step template
  wine_loader=/usr/lib/wine/wine64
  [ "$arch" = win64 ] || wine_loader=/usr/lib/wine/wine
  template="$WORK/template-$name-$(echo "$wine_version-qemu$qemu_version" | tr -c 'A-Za-z0-9.\n-' _)"
  mkdir -p "$WORK"
  if [ ! -f "$template/.tavrix-ready" ]; then
    step=$(date +%s)
    rm -rf "$WORK"/template-"$name"-* "$WORK"/prefix-*
    WINEPREFIX="$template" WINEARCH="$arch" "$ROOT/tests/harness/prepare-prefix.sh" "$template"
    WINEPREFIX="$template" /usr/lib/wine/wineserver -k 2>/dev/null || true
    say "$name prefix made in $(($(date +%s) - step)) s (kept for later runs)"
  fi
  export WINEPREFIX="$WORK/$name"
  prefixes+=("$WINEPREFIX")
  rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
  cp -a "$template" "$WINEPREFIX"
  WINEARCH="$arch" TAVRIX_WINESERVER_PERSIST=forever "$ROOT/tests/harness/prepare-prefix.sh" "$WINEPREFIX"
  users="$WINEPREFIX/drive_c/users/$(id -un)"
  log="$users/Documents/Tavrix/Tavrix/Log/install.log"
  records="$WINEPREFIX/drive_c/ProgramData/Tavrix Sample/launch.log"
  setsid "$wine_loader" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
}

display=$((500 + RANDOM % 400))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
wait_for 10 test -e "/tmp/.X11-unix/X$display" || fail "Xvfb did not start"

pack() {  # pack <output> <stub> <product> [packer switches...]
  local output="$1" stub="$2" product="$3"; shift 3
  "$BUILD/native/tavrix-pack" --quiet --stub "$stub" --product "$product" --output "$output" --folder Tavrix \
    --name Tavrix --version 8.1.0 --url https://www.tavrix.example/ "$@" >/dev/null
}
mkdir -p "$WORK/packages"
release32="$WORK/packages/TavrixSetup32.exe"
hooks32="$WORK/packages/TavrixSetup32-testhooks.exe"
hooks64pkg="$WORK/packages/TavrixSetup64-testhooks.exe"
damaged="$WORK/packages/TavrixSetup32-damaged.exe"
pack "$release32" "$BUILD/i686/src/setup.exe" "$BUILD/i686/sample-product"
pack "$hooks32" "$BUILD/i686/src/setup-testhooks.exe" "$BUILD/i686/sample-product"
pack "$hooks64pkg" "$BUILD/i686/src/setup-testhooks.exe" "$BUILD/x86_64/sample-product" --64bit
# A damaged payload: one byte in its middle flipped (the payload lies between
# the stub and the 4096-byte header).
cp "$release32" "$damaged"
stub_size=$(stat -c %s "$BUILD/i686/src/setup.exe")
middle=$(((stub_size + $(stat -c %s "$damaged") - 4096) / 2))
byte=$(od -An -tu1 -j "$middle" -N1 "$damaged" | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 0xff)))" | dd of="$damaged" bs=1 seek="$middle" conv=notrunc status=none
say "packed the i686 release, the i686 test-hook build (32- and 64-bit product) and a damaged package"

parent64="$BUILD/x86_64/tools/exit-code.exe"
parent32="$BUILD/i686/tools/exit-code.exe"
entries='HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall'
native_entries='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
desktop_links() { find "$users/Desktop" -maxdepth 1 -name 'Tavrix*.lnk' 2>/dev/null; }

# ---- release: silent install and the relaunch road, offline ----------------------------------
begin_row "release setup.exe: silent install into a given folder, QuietUninstallString, offline"
make_prefix wow64 win64
# The product's own step may take longer than its usual wait under emulation;
# the release build reads only setup_test_mode and setup_test_language here.
folder='C:\Smoke32\Tavrix'
unix_folder="$WINEPREFIX/drive_c/Smoke32/Tavrix"
code=$(run_code "$parent64" "$(unix_to_windows "$release32")" /install /silent "/install_path$folder")
[ "$code" = 0 ] || fail "the silent install exited with $code"
grep -q "System Mode : x64" "$log" || fail "the 32-bit setup did not see 64-bit Windows (WOW64)"
for file in Tavrix.exe uninstall.exe readme.txt; do
  [ -f "$unix_folder/$file" ] || fail "$file is missing in $folder"
done
[ "$(reg_value "$entries\\Tavrix" InstallLocation)" = "$folder" ] || fail "no uninstall entry under $entries\\Tavrix"
! key_exists "$native_entries\\Tavrix" || fail "the uninstall entry landed in the 64-bit view"
quiet=$(reg_value "$entries\\Tavrix" QuietUninstallString)
[ "$quiet" = "\"$folder\\uninstall.exe\" /silent" ] || fail "QuietUninstallString is '$quiet'"
link=$(desktop_links | head -n 1)
[ -n "$link" ] && grep -aqF "$folder\\Tavrix.exe" "$link" || fail "no desktop shortcut to $folder\\Tavrix.exe"
[ "$(records_of | sed -n 1p | cut -f1,2)" = "$folder\\Tavrix.exe	/install" ] ||
  fail "the product's install step was not run as expected: '$(records_of | sed -n 1p)'"
say "installed: exit 0, entry $entries\\Tavrix, QuietUninstallString $quiet"

install_lines=$(wc -l <"$log")
program=$(sed 's/^"\([^"]*\)".*/\1/' <<<"$quiet")
read -r -a switches <<<"$(sed 's/^"[^"]*" *//' <<<"$quiet")"
code=$(run_code "$parent64" "$program" "${switches[@]}")
[ "$code" = 0 ] || fail "the uninstall command exited with $code"
# The command returns when the uninstall has ended; the copy removes
# uninstall.exe, its .bin and the folder within a second of that.
relaunch_folder="$users/AppData/Local/Temp/{A61C40E9-7B3D-4QRS-9E2F-C804WXYZB17}"
wait_for 60 sh -c "! [ -e '$unix_folder' ]" || fail "the program folder is still there"
uninstall_log() { tail -n "+$((install_lines + 1))" "$log" | tr -d '\r'; }
uninstall_log | grep -qE "Cmd Line :.*/uninstall.*/file" || fail "the uninstall did not run from the relaunched copy"
! key_exists "$entries\\Tavrix" || fail "the uninstall entry is still there"
[ -z "$(desktop_links)" ] || fail "a desktop shortcut is still there"
[ "$(records_of | sed -n 2p)" = "$folder\\Tavrix.exe	/uninstall" ] || fail "the product's uninstall step: '$(records_of | sed -n 2p)'"
wait_for 60 sh -c "! ls '$relaunch_folder'/*.bin >/dev/null 2>&1" || fail "the relaunch copy's header copy is still there"
say "uninstalled: exit 0; folder, entry, shortcuts gone; the relaunched copy did the work"
end_row

# ---- an upgrade killed while it unpacks, recovered by the next run ---------------------------
begin_row "release setup.exe: an upgrade killed while it unpacks, recovered by the next run"
# The sample product with some megabytes of text beside it: the unpack (real
# LZMA work) then lasts seconds under emulation, and the kill lands inside it.
bulky="$WORK/recovery-product"
rm -rf "$bulky" && cp -a "$BUILD/i686/sample-product" "$bulky" && mkdir -p "$bulky/data/bulk"
python3 - "$bulky/data/bulk" <<'PY'
import random, sys
rng = random.Random(7)
words = ["".join(rng.choices("abcdefghijklmnopqrstuvwxyz", k=rng.randint(2, 9))) for _ in range(4000)]
for index in range(8):
    with open(f"{sys.argv[1]}/part{index}.txt", "w") as out:
        out.write(" ".join(rng.choices(words, k=350000)))
PY
recovering="$WORK/packages/TavrixSetup32-recovery.exe"
pack "$recovering" "$BUILD/i686/src/setup.exe" "$bulky" --level 1
folder='C:\Smoke32\Recover'
install_command=("$(unix_to_windows "$recovering")" /install /silent "/install_path$folder")
unix_folder="$WINEPREFIX/drive_c/Smoke32/Recover"
journal="$unix_folder/InstallerJournal"
pending_key='HKLM\Software\WOW6432Node\Tavrix\Tavrix'
# Every file's checksum, by path; the sample program's own launch.log (its start
# records, beside it) is not the install's.
tree_sums() { (cd "$1" && find . -type f ! -path ./launch.log -print0 | sort -z | xargs -0 md5sum); }
log_since() { tail -n "+$(($1 + 1))" "$log" | tr -d '\r'; }
code=$(run_code "$parent64" "${install_command[@]}")
[ "$code" = 0 ] || fail "the first install exited with $code"
clean=$(tree_sums "$unix_folder")
[ "$(grep -v ' \./uninstall\.exe\(\.bin\)\?$' <<<"$clean")" = "$(tree_sums "$bulky")" ] ||
  fail "the first install's files are not the product's: $(diff <(tree_sums "$bulky") <(echo "$clean") | head -n 5)"
say "installed the package with $(du -sm "$bulky" | cut -f1) MB of files into $folder"

# The emulated process of the setup: qemu runs it, its command line names the package.
setup_pids() {
  local proc
  for proc in /proc/[0-9]*; do
    case "$(readlink "$proc/exe" 2>/dev/null)" in *qemu-i386*) ;; *) continue ;; esac
    tr '\0' ' ' <"$proc/cmdline" 2>/dev/null | grep -qF "$(basename "$recovering")" && echo "${proc#/proc/}"
  done
  return 0
}
# kill_upgrade: the same command again, killed (SIGKILL to the process, no
# chance to clean up) as soon as its log says the unpack has begun; the
# journal is in the program folder from just before that line.
kill_upgrade() {
  local before job pids
  before=$(wc -l <"$log")
  run_code "$parent64" "${install_command[@]}" >/dev/null &
  job=$!
  for _ in $(seq 6000); do
    log_since "$before" | grep -qF "Begin unpack file." && break
    kill -0 "$job" 2>/dev/null || fail "the upgrade ended before its unpack began"
    sleep 0.1
  done
  log_since "$before" | grep -qF "Begin unpack file." || fail "the upgrade's unpack did not begin within 10 minutes"
  pids=$(setup_pids)
  if [ -z "$pids" ] && ! kill -0 "$job" 2>/dev/null; then return 1; fi  # it ran to its end first
  [ -n "$pids" ] || fail "no emulated process of the upgrade found to kill; emulated: $(for proc in /proc/[0-9]*; do
    case "$(readlink "$proc/exe" 2>/dev/null)" in *qemu-i386*) tr '\0' ' ' <"$proc/cmdline"; echo ';' ;; esac; done)"
  kill -9 $pids
  wait "$job" || true  # the parent returns once Windows has seen the process end
  say "killed the upgrade (pid $pids) at: $(log_since "$before" | grep -E 'unpack|7z:' | tail -n 1)"
  # Cut short only if it had not committed: the journal and the pointer to it still there.
  [ -d "$journal" ] && [ -n "$(pending_folders)" ]
}
if ! kill_upgrade; then
  say "the kill came after the install had committed; once more"
  kill_upgrade || fail "both kills came after the install had committed: the recovery was not exercised"
fi
[ "$(pending_folders)" = "$folder" ] ||
  fail "the pending install's record names '$(pending_folders)', not $folder"
[ "$(reg_value "$entries\\Tavrix" InstallLocation)" = "$folder" ] || fail "the killed upgrade lost the entry"

before=$(wc -l <"$log")
code=$(run_code "$parent64" "${install_command[@]}")
[ "$code" = 0 ] || fail "the install after the kill exited with $code"
recovered=$(log_since "$before" | grep -F "Interrupted install of $folder" || true)
[ -n "$recovered" ] || fail "the install after the kill did not recover the killed run (no 'Interrupted install of $folder')"
grep -qE "Interrupted install of .* (rolled back|finished)\.$" <<<"$recovered" || fail "the recovery: $recovered"
[ ! -e "$journal" ] || fail "InstallerJournal is still in $folder"
! key_exists "$pending_key" || fail "the product's key ($pending_key) is still there: $(wine_run reg query "$pending_key" /s | tr -d '\r' | tr '\n' ';')"
[ "$(tree_sums "$unix_folder")" = "$clean" ] ||
  fail "the program folder differs from the first install's: $(diff <(echo "$clean") <(tree_sums "$unix_folder") | head -n 5)"
[ "$(wine_run reg query "$entries" | tr -d '\r' | grep -ci '\\Uninstall\\Tavrix')" = 1 ] ||
  fail "not one uninstall entry: $(wine_run reg query "$entries" | tr -d '\r' | grep -i '\\Uninstall\\Tavrix' | tr '\n' ';')"
[ "$(reg_value "$entries\\Tavrix" InstallLocation)" = "$folder" ] || fail "no entry for $folder after the recovery"
say "the next run logged '$(sed 's/^.*\(Interrupted\)/\1/' <<<"$recovered")', exit 0; files as installed, no journal, no pointer, one entry"

quiet=$(reg_value "$entries\\Tavrix" QuietUninstallString)
program=$(sed 's/^"\([^"]*\)".*/\1/' <<<"$quiet")
read -r -a switches <<<"$(sed 's/^"[^"]*" *//' <<<"$quiet")"
code=$(run_code "$parent64" "$program" "${switches[@]}")
[ "$code" = 0 ] || fail "the uninstall after the recovery exited with $code"
wait_for 60 sh -c "! [ -e '$unix_folder' ]" || fail "the program folder is still there after the uninstall"
! key_exists "$entries\\Tavrix" || fail "the uninstall entry is still there after the uninstall"
[ -z "$(desktop_links)" ] || fail "a desktop shortcut is still there after the uninstall"
say "uninstalled: exit 0; folder, entry, shortcuts gone"
end_row

# ---- a 64-bit package through the 32-bit setup; reports over HTTPS --------------------------
begin_row "test-hook build: a 64-bit package on 64-bit Windows, reports through the stand-in"
eval "$(python3 "$ROOT/tests/server/stand_in.py" start --dir "$WORK/stand-in")"
export TAVRIX_SITE_URL="${TAVRIX_USER_INFO_URL%/api/user/info}" TAVRIX_BRAND_SITE_URL="${TAVRIX_USER_INFO_URL%/api/user/info}"
reports="$WORK/stand-in/sessions/default.jsonl"
pages="$WORK/opened-pages.txt"
rm -f "$pages" "$reports"
"$ROOT/tests/harness/url-recorder.sh" install "$WINEPREFIX" "$BUILD/x86_64/tests/support/url_recorder.exe" "$pages"
printf '[root]\r\nsetup_test_mode=1\r\nchild_wait_seconds=900\r\n' >"$users/Documents/QelvoDebugConfig.ini"
rm -f "$records"
code=$(run_code "$parent64" "$(unix_to_windows "$hooks64pkg")" /install /silent)
[ "$code" = 0 ] || fail "the install of the 64-bit package exited with $code"
folder64='C:\Program Files\Tavrix\Tavrix'
[ -f "$WINEPREFIX/drive_c/Program Files/Tavrix/Tavrix/Tavrix64.exe" ] || fail "the 64-bit product is not in $folder64"
[ ! -e "$WINEPREFIX/drive_c/Program Files (x86)/Tavrix" ] || fail "a folder was made under Program Files (x86)"
[ "$(reg_value "$entries\\Tavrix (x64)" InstallLocation)" = "$folder64" ] ||
  fail "no entry 'Tavrix (x64)' under $entries with InstallLocation $folder64"
! key_exists "$native_entries\\Tavrix (x64)" || fail "the entry landed in the 64-bit view"
[ "$(records_of | sed -n 1p | cut -f1,2)" = "$folder64\\Tavrix64.exe	/install" ] ||
  fail "the product's install step: '$(records_of | sed -n 1p)'"
# The result report is sent when the run ends; the process waits for it (at most a few seconds).
status_reported() {  # status_reported <install_status>: a report with it reached the stand-in
  [ -f "$reports" ] && python3 - "$reports" "$1" <<'PY'
import json, sys
statuses = set()
for line in open(sys.argv[1], encoding="utf-8"):
    for part in json.loads(line).get("parts", []):
        if part.get("name") == "json_data":
            statuses.add(json.loads(part["text"]).get("install", {}).get("install_status"))
sys.exit(0 if sys.argv[2] in statuses else 1)
PY
}
status_reported start || fail "no start report reached the stand-in"
status_reported success || fail "no result report (success) reached the stand-in"
wait_for 60 test -s "$pages" || fail "no thank-you page was opened"
say "installed into $folder64, entry $entries\\Tavrix (x64); start and result reports arrived;" \
  "opened $("$ROOT/tests/harness/url-recorder.sh" urls "$pages" | head -n 1)"
end_row

# ---- the interactive install through the dialog ----------------------------------------------
begin_row "test-hook build: the interactive install, clicked through the dialog"
screens="$WORK/screens"
rm -rf "$screens" && mkdir -p "$screens"
shot() { import -window root "$screens/$1.png" && say "screenshot $screens/$1.png"; }
click_client() {  # click_client <x> <y> in the setup dialog's client area
  local id; id=$(xdotool search --onlyvisible --name "Tavrix Installer" | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}
log_has() { [ -f "$log" ] && tr -d '\r' <"$log" | tail -n "+$((before + 1))" | grep -q "$1"; }
before=$(wc -l <"$log")
# The dialog proposes its own folder: for a 32-bit package the "(x86)" one.
folder_ui='C:\Program Files (x86)\Tavrix\Tavrix'
timeout 900 "$wine_loader" "$(unix_to_windows "$hooks32")" /install </dev/null >/dev/null 2>&1 &
setup_pid=$!
wait_for 300 xdotool search --onlyvisible --name "Tavrix Installer" >/dev/null || fail "the dialog did not appear"
sleep 3; shot 1-first-page
starts_before=$(records_of | wc -l)
click_client 311 374                                       # the install button
wait_for 600 log_has "Finish(AfterInstall)" || fail "the install did not finish"
sleep 1; shot 2-finished-page
[ -f "$WINEPREFIX/drive_c/Program Files (x86)/Tavrix/Tavrix/Tavrix.exe" ] || fail "the product is not in $folder_ui"
[ "$(reg_value "$entries\\Tavrix" InstallLocation)" = "$folder_ui" ] || fail "no entry for the dialog's install"
# The run-after-install box is ticked: the finished page starts the program and closes.
product_started() {  # a start record of the program with the run switch, after the install's own
  records_of | tail -n "+$((starts_before + 1))" | grep -F "$folder_ui\\Tavrix.exe	" | grep -q -- --runapp
}
wait_for 300 sh -c "! kill -0 $setup_pid 2>/dev/null" || fail "the dialog did not close after the install"
wait_for 60 product_started || fail "the finished page did not start the product"
say "installed through the dialog into $folder_ui"
end_row

# ---- a damaged package -----------------------------------------------------------------------
begin_row "release setup.exe: a damaged package"
rm -f "$records"
before=$(wc -l <"$log")
folder_bad='C:\Smoke32\Damaged'
windows_seen="$WORK/windows-seen.txt"
: >"$windows_seen"
( set +e; while :; do xdotool search --onlyvisible --name . 2>/dev/null | while read -r id; do
    xdotool getwindowname "$id" 2>/dev/null; done >>"$windows_seen"; sleep 0.5; done ) &
watcher=$!
code=$(run_code "$parent64" "$(unix_to_windows "$damaged")" /install /very_silent "/install_path$folder_bad")
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
[ "$code" = 1620 ] || fail "the damaged package exited with $code, not 1620"
[ ! -e "$WINEPREFIX/drive_c/Smoke32/Damaged" ] || fail "the damaged package left $folder_bad"
[ "$(reg_value "$entries\\Tavrix" InstallLocation)" = "$folder_ui" ] || fail "the damaged package changed the entry"
[ ! -s "$records" ] || fail "the damaged package started the product"
seen=$(grep -v '^Default IME$\|^$' "$windows_seen" | sort -u | tr '\n' ';' || true)
[ -z "$seen" ] || fail "a very silent run showed a window: $seen"
say "exit 1620, no window, nothing left, the earlier entry kept"
end_row

# ---- a prefix made as 32-bit Windows ---------------------------------------------------------
begin_row "a 32-bit Windows: a 64-bit package ends with 1633"
make_prefix win32 win32
code=$(run_code "$parent32" "$(unix_to_windows "$hooks64pkg")" /install /silent)
[ "$code" = 1633 ] || fail "a 64-bit package on 32-bit Windows exited with $code, not 1633"
grep -q "System Mode : x86" "$log" || fail "the setup did not see a 32-bit Windows"
[ ! -e "$WINEPREFIX/drive_c/Program Files/Tavrix" ] || fail "the refused package left a program folder"
# Reading the entry of a product that has none makes its key, empty (as the
# 64-bit row's install does under WOW6432Node): no value may be in it.
[ -z "$(reg_value "$native_entries\\Tavrix (x64)" DisplayName)$(reg_value "$native_entries\\Tavrix (x64)" InstallLocation)" ] ||
  fail "the refused package left an entry"
say "exit 1633 (System Mode : x86), no folder, no entry"
end_row

say "PASSED in $(($(date +%s) - TAVRIX_RELEASE32_STARTED)) s"

#!/usr/bin/env bash
# Points a Wine prefix's http and https "open" handlers at the recording
# program (CMake target tavrix_url_recorder, built as
# <build>/x86_64/tests/support/url_recorder.exe), so that every page a setup
# run opens is appended to a record file instead of reaching a browser or the
# network. In-process tests use support/url_recorder.h instead.
#   url-recorder.sh install <prefix> <url_recorder.exe> <record file>   (Linux paths)
#   url-recorder.sh restore <prefix>                                     (winebrowser again)
#   url-recorder.sh urls <record file>          (the recorded pages, oldest first, one a line)
set -euo pipefail
winpath() { local p="$1"; echo "Z:${p//\//\\}"; }
set_handlers() {  # set_handlers <prefix> <command>
  for scheme in http https; do
    WINEPREFIX="$1" WINEDEBUG=-all /usr/lib/wine/wine64 reg add "HKCR\\$scheme\\shell\\open\\command" \
      /ve /t REG_SZ /d "$2" /f </dev/null >/dev/null
  done
}
case "${1:-}" in
  install)
    [ $# -eq 4 ] || { echo "usage: $0 install <prefix> <url_recorder.exe> <record file>" >&2; exit 2; }
    [ -f "$3" ] || { echo "$0: no recording program at $3" >&2; exit 1; }
    mkdir -p "$(dirname "$4")"
    set_handlers "$2" "\"$(winpath "$(realpath "$3")")\" \"$(winpath "$(realpath -m "$4")")\" \"%1\""
    ;;
  restore)
    [ $# -eq 2 ] || { echo "usage: $0 restore <prefix>" >&2; exit 2; }
    set_handlers "$2" '"C:\windows\system32\winebrowser.exe" "%1"'
    ;;
  urls)
    [ $# -eq 2 ] || { echo "usage: $0 urls <record file>" >&2; exit 2; }
    [ -f "$2" ] || exit 0
    # Each line is '"<recorder>" "<record file>" "<page>"'; pages carry no quotes (they are escaped).
    sed -e 's/^.*"\([^"]*\)"[[:space:]]*$/\1/' "$2"
    ;;
  *)
    echo "usage: $0 install|restore|urls ..." >&2
    exit 2
    ;;
esac

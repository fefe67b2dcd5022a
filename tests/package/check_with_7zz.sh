#!/usr/bin/env bash
# The archives our writer made under Wine (package_fixture_writer) must pass
# `7zz t` and extract byte-identical with the real 7-Zip.
# usage: check_with_7zz.sh <fixtures dir>
set -euo pipefail
dir="$1"
status=0
shopt -s nullglob
archives=("$dir"/ours/*.7z)
[ ${#archives[@]} -gt 0 ] || { echo "no archives in $dir/ours" >&2; exit 1; }
for archive in "${archives[@]}"; do
  name=$(basename "$archive")
  if ! 7zz t -bd "$archive" >/dev/null; then
    echo "FAIL 7zz t $name" >&2; status=1; continue
  fi
  out=$(mktemp -d)
  7zz x -bd -y -o"$out" "$archive" >/dev/null
  if diff -r "$dir/tree" "$out" >/dev/null; then
    echo "ok   $name"
  else
    echo "FAIL $name extracts different from the tree:" >&2
    diff -r "$dir/tree" "$out" >&2 || true
    status=1
  fi
  rm -rf "$out"
done
# Modification times survive (to the second).
out=$(mktemp -d)
7zz x -bd -y -o"$out" "$dir/ours/level5.7z" >/dev/null
(cd "$dir/tree" && find . -type f) | while read -r f; do
  if [ "$(stat -c %Y "$dir/tree/$f")" != "$(stat -c %Y "$out/$f")" ]; then echo "FAIL mtime of $f" >&2; exit 1; fi
done || status=1
rm -rf "$out"
exit $status

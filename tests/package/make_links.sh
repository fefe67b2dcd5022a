#!/usr/bin/env bash
# (Re)creates the link fixtures before each test run: Unix symbolic links,
# which Wine shows to Windows programs as reparse points (links), because
# Wine's own CreateSymbolicLinkW makes nothing.
# usage: make_links.sh <fixtures dir>
set -euo pipefail
dir="$1/links"
rm -rf "$dir"
mkdir -p "$dir/engine/outside" "$dir/engine/out" "$dir/runner/target" "$dir/runner/t"
echo victim >"$dir/engine/outside/victim.txt"
ln -s ../outside "$dir/engine/out/sub"
echo keep >"$dir/runner/target/keep.txt"
ln -s ../target "$dir/runner/t/link"
echo a >"$dir/runner/t/a.txt"

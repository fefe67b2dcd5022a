#!/bin/sh
# Makes the folder tree of the no-follow deletion test: "tree" holds its own
# files and a symbolic link to the sibling folder "target", whose content
# must survive the deletion of "tree".
set -e
root="$1/link-fixture"
rm -rf "$root"
mkdir -p "$root/tree/sub" "$root/target/inner"
echo own >"$root/tree/own.txt"
echo sub >"$root/tree/sub/file.txt"
echo keep >"$root/target/keep.txt"
echo deep >"$root/target/inner/deep.txt"
ln -s ../target "$root/tree/linked"

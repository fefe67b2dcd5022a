#!/usr/bin/env bash
# Builds the setup for both Windows architectures (i686 is the release target,
# x86_64 is what runs here, with its tests) and the native packaging tool.
# Usage: scripts/build.sh [--tests] [--benchmarks]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIX_BUILD_DIR:-$ROOT/build}"
# Without a switch, an existing build keeps its test and benchmark targets.
switches=()
for arg in "$@"; do
  case "$arg" in
    --tests) switches+=(-DTAVRIX_TESTS=ON) ;;
    --benchmarks) switches+=(-DTAVRIX_BENCHMARKS=ON) ;;
    *) echo "usage: $0 [--tests] [--benchmarks]" >&2; exit 2 ;;
  esac
done

eval "$("$ROOT/scripts/bootstrap.sh" | grep -E '^DEPS_(KEY|CACHE)=')"

configure() {  # configure <build dir> <arch> <extra cmake args...>
  local dir="$1" arch="$2"; shift 2
  if [ ! -f "$dir/build.ninja" ] || ! grep -q "DEPS_PREFIX:PATH=$DEPS_CACHE/$arch-$DEPS_KEY\$" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch.cmake" \
    -DDEPS_PREFIX="$DEPS_CACHE/$arch-$DEPS_KEY" -DNATIVE_DEPS_PREFIX="$DEPS_CACHE/native-$DEPS_KEY" "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; exit 1; }
}

mkdir -p "$BUILD"
configure "$BUILD/i686" i686 -DCMAKE_BUILD_TYPE=Release -DTAVRIX_TESTS=OFF
cmake --build "$BUILD/i686" -- -k 0 >&2
configure "$BUILD/x86_64" x86_64 -DCMAKE_BUILD_TYPE=Release "${switches[@]}"
cmake --build "$BUILD/x86_64" -- -k 0 >&2
if [ -f "$ROOT/tools/packer/CMakeLists.txt" ]; then
  # The kit's install (cmake --install build/native) ships the i686 release setup.
  cmake -S "$ROOT/tools/packer" -B "$BUILD/native" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNATIVE_DEPS_PREFIX="$DEPS_CACHE/native-$DEPS_KEY" -DTAVRIX_KIT_STUB="$BUILD/i686/src/setup.exe" \
    -DTAVRIX_DEPS_SOURCES="$DEPS_CACHE/src" >"$BUILD/native.configure.log" 2>&1 ||
    { cat "$BUILD/native.configure.log" >&2; exit 1; }
  cmake --build "$BUILD/native" >&2
fi
echo "BUILD=$BUILD"

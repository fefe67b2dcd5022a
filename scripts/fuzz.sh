#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ natively with clang, libFuzzer and the
# sanitizers (installing clang-14 and its runtime from Debian when missing),
# and with --minutes N runs each chosen target for N minutes on one core.
# Usage: scripts/fuzz.sh [--minutes N] [folder_steps|signature|verify ...]
# Output in build/fuzz (TAVRIX_BUILD_DIR overrides build/): the targets, the
# seed corpora the build makes (corpus/<target>), the corpus each run grows
# (grown/<target>, kept between runs) and any finding (findings/<target>/).
# Exits 1 when a run found a crash, a leak, a timeout or a decoder difference.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIX_BUILD_DIR:-$ROOT/build}/fuzz"
ALL=(folder_steps signature verify)

minutes=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "usage: $0 [--minutes N] [target...]" >&2; exit 2; }
      minutes="$2"; shift 2 ;;
    folder_steps|signature|verify) targets+=("$1"); shift ;;
    *) echo "usage: $0 [--minutes N] [${ALL[*]}]" >&2; exit 2 ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${ALL[@]}")

missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi

# The LZMA SDK's sources come from the dependency cache the bootstrap fills.
eval "$("$ROOT/scripts/bootstrap.sh" | grep -E '^DEPS_(KEY|CACHE)=')"
SDK=$(find "$DEPS_CACHE/src" -maxdepth 1 -mindepth 1 -type d -name '7zip-*' | sort | tail -n 1)
[ -n "$SDK" ] || { echo "fuzz: no 7zip source in $DEPS_CACHE/src" >&2; exit 1; }

mkdir -p "$BUILD"
cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DLZMA_SDK_DIR="$SDK/C" \
  >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log" >&2; exit 1; }
cmake --build "$BUILD" >&2
[ "$minutes" -gt 0 ] || { echo "FUZZ=$BUILD"; exit 0; }

failed=0
for target in "${targets[@]}"; do
  mkdir -p "$BUILD/grown/$target" "$BUILD/findings/$target"
  echo "fuzz: $target for $minutes minute(s)" >&2
  if ! "$BUILD/fuzz_$target" -max_total_time=$((minutes * 60)) -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$BUILD/findings/$target/" \
      "$BUILD/grown/$target" "$BUILD/corpus/$target" >"$BUILD/$target.log" 2>&1; then
    echo "fuzz: $target FOUND a fault: see $BUILD/$target.log and $BUILD/findings/$target/" >&2
    failed=1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov: ' "$BUILD/$target.log" | tail -n 3 >&2 || true
done
echo "FUZZ=$BUILD"
exit "$failed"

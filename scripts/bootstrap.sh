#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, fetches the
# third-party sources with `apt-get source`, and cross-builds them for both
# Windows architectures (and the LZMA SDK natively for the packaging tool) into
# a cache outside the build tree. Idempotent: a warm run only checks stamps.
#
# Prints the dependency prefix root on its last line; everything else goes to
# stderr and only when something is actually done.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="${TAVRIX_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrix-setup-deps}"
JOBS="$(nproc)"
say() { echo "bootstrap: $*" >&2; }

PACKAGES=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  wine64 fonts-wine xvfb xauth xdotool imagemagick 7zip
  libz-mingw-w64-dev fonts-wqy-microhei googletest python3 dpkg-dev
  cmake ninja-build g++ make locales openssl osslsigncode faketime python3-yaml lintian
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq "${missing[@]}" >/tmp/tavrix-apt.log 2>&1 ||
    { cat /tmp/tavrix-apt.log >&2; exit 1; }
}

ensure_deb_src() {
  local f=/etc/apt/sources.list.d/tavrix-deb-src.sources
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  say "adding deb-src entries"
  # deb822 form with the same Signed-By as Debian's own entries, so apt sees no conflict.
  cat >"$f" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq >&2
}

# Fetches one Debian source package into $CACHE/src and prints its folder.
fetch_source() {
  local pkg="$1" dir
  mkdir -p "$CACHE/src"
  dir=$(find "$CACHE/src" -maxdepth 1 -mindepth 1 -type d -name "$2" | sort | tail -n 1)
  if [ -z "$dir" ]; then
    ensure_deb_src
    say "apt-get source $pkg"
    # The security suite sometimes lists a version its pool no longer holds: fall back to the release.
    (cd "$CACHE/src" && { apt-get source -qq "$pkg" || apt-get source -qq "$pkg/bookworm"; } \
      >"$CACHE/src/$pkg.log" 2>&1) || { cat "$CACHE/src/$pkg.log" >&2; exit 1; }
    dir=$(find "$CACHE/src" -maxdepth 1 -mindepth 1 -type d -name "$2" | sort | tail -n 1)
  fi
  [ -n "$dir" ] || { say "source of $pkg not found"; exit 1; }
  echo "$dir"
}

with_lock() {
  mkdir -p "$CACHE"
  exec 9>"$CACHE/.lock"
  flock 9
}

# build_prefix ARCH: builds every library of one architecture into a
# temporary folder, then moves it into place.
build_prefix() {
  local arch="$1" key="$2" dest="$CACHE/$arch-$key"
  [ -f "$dest/.complete" ] && return 0
  local tmp="$CACHE/.tmp-$arch-$$"
  rm -rf "$tmp" && mkdir -p "$tmp/prefix"
  say "building dependencies for $arch (this takes a few minutes once)"

  local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$tmp/prefix")
  if [ "$arch" != native ]; then
    common+=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch.cmake")
  fi

  if [ "$arch" != native ]; then
    # libcurl for HTTPS only: no other protocol and none of the features src/net does not use
    # (cookies, HSTS, alt-svc, DoH, netrc, Digest/NTLM/Negotiate; proxies and Basic stay).
    cmake -S "$CURL_SRC" -B "$tmp/curl" "${common[@]}" \
      -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
      -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_DISABLE_LDAP=ON \
      -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF -DCURL_USE_LIBPSL=OFF \
      -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_MANUAL=OFF \
      -DHTTP_ONLY=ON -DCURL_DISABLE_CRYPTO_AUTH=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_ALTSVC=ON \
      -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_GETOPTIONS=ON \
      -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_PARSEDATE=ON >"$tmp/curl.log" 2>&1 ||
      { cat "$tmp/curl.log" >&2; exit 1; }
    cmake --build "$tmp/curl" -j "$JOBS" >>"$tmp/curl.log" 2>&1 && cmake --install "$tmp/curl" >>"$tmp/curl.log" 2>&1 ||
      { tail -50 "$tmp/curl.log" >&2; exit 1; }

    cmake -S /usr/src/googletest -B "$tmp/gtest" "${common[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
      -Dgtest_force_shared_crt=ON >"$tmp/gtest.log" 2>&1 &&
      cmake --build "$tmp/gtest" -j "$JOBS" >>"$tmp/gtest.log" 2>&1 &&
      cmake --install "$tmp/gtest" >>"$tmp/gtest.log" 2>&1 || { tail -50 "$tmp/gtest.log" >&2; exit 1; }
  fi

  cmake -S "$ROOT/deps" -B "$tmp/small" "${common[@]}" -DLZMA_SDK_DIR="$SDK_SRC/C" \
    -DCJSON_DIR="$CJSON_SRC" -DMINIZIP_DIR="$ZLIB_SRC/contrib/minizip" -DDEPS_ARCH="$arch" \
    >"$tmp/small.log" 2>&1 && cmake --build "$tmp/small" -j "$JOBS" >>"$tmp/small.log" 2>&1 &&
    cmake --install "$tmp/small" >>"$tmp/small.log" 2>&1 || { tail -50 "$tmp/small.log" >&2; exit 1; }

  touch "$tmp/prefix/.complete"
  rm -rf "$dest"
  mv "$tmp/prefix" "$dest"
  rm -rf "$tmp"
}

main() {
  install_packages
  with_lock
  CURL_SRC=$(fetch_source curl 'curl-*')
  CJSON_SRC=$(fetch_source cjson 'cjson-*')
  SDK_SRC=$(fetch_source 7zip '7zip-*')
  ZLIB_SRC=$(fetch_source zlib 'zlib-*')
  # The key covers source versions, the toolchain, this script (but for its package list: a new
  # test tool must not rebuild every dependency) and the small-deps build.
  local key
  key=$( { basename "$CURL_SRC"; basename "$CJSON_SRC"; basename "$SDK_SRC"; basename "$ZLIB_SRC";
           dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix googletest libz-mingw-w64-dev;
           sed '/^PACKAGES=(/,/^)/d' "$0"; cat "$ROOT/deps/CMakeLists.txt" "$ROOT"/cmake/toolchain-*.cmake; } | sha256sum | cut -c1-12)
  for arch in x86_64 i686 native; do
    build_prefix "$arch" "$key"
  done
  # Stale prefixes of older keys are dropped so the cache does not grow.
  find "$CACHE" -maxdepth 1 -mindepth 1 -type d -name '*-*' ! -name "*-$key" ! -name src -exec rm -rf {} + 2>/dev/null || true
  echo "DEPS_KEY=$key"
  echo "DEPS_CACHE=$CACHE"
}

main "$@"

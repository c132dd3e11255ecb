#!/usr/bin/env bash
# Cross-builds kelvane for Windows from this Debian machine.
#
# usage: scripts/build-windows.sh [i686|x86_64] [--tests]
#   no architecture: both. i686 gives dist/kelvane-windows-386.exe, x86_64
#   dist/kelvane-windows-amd64.exe: one static executable each, needing only
#   the system's own DLLs.
#   --tests also builds the unit tests (build-windows-ARCH/), which run
#   under wine64 (scripts/test-windows.sh).
#
# It installs the cross toolchain (Debian's mingw-w64), then cross-builds
# curl (TLS through Schannel, Windows' own, and the system certificate store),
# libzip and yaml-cpp from Debian's source packages into a cache outside the
# work tree: ${XDG_CACHE_HOME:-~/.cache}/kelvane/windows-deps/ARCH-curl-VERSION-libzip-VERSION
# and ARCH-yaml-cpp-VERSION.
# A later run with the same package versions reuses the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

arches=()
with_tests=0
for arg in "$@"; do
  case "$arg" in
    i686 | x86_64) arches+=("$arg") ;;
    --tests) with_tests=1 ;;
    *) echo "usage: $0 [i686|x86_64] [--tests]" >&2; exit 2 ;;
  esac
done
((${#arches[@]} > 0)) || arches=(i686 x86_64)

scripts/setup.sh --windows
jobs="$(nproc)"

# Debian's source packages: the deps are built from the same sources, with
# the same security patches, as the Linux packages.
ensure_source_list() {
  if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx 'Sources'; then
    return
  fi
  local sudo=""
  [[ "$(id -u)" -ne 0 ]] && sudo="sudo"
  echo "build-windows: adding Debian's source package lists" >&2
  $sudo tee /etc/apt/sources.list.d/kelvane-deb-src.sources >/dev/null <<'EOF'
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
  $sudo apt-get update -qq
}

source_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/kelvane/windows-deps"
ensure_source_list
curl_version="$(source_version curl)"
zip_version="$(source_version libzip)"
yaml_version="$(source_version yaml-cpp)"
if [[ -z "$curl_version" || -z "$zip_version" || -z "$yaml_version" ]]; then
  echo "build-windows: Debian's source packages of curl, libzip and yaml-cpp are not reachable" >&2
  exit 1
fi

# Unpacks a source package (with Debian's patches applied) once per version.
fetch_source() {
  local package="$1" version="$2" dir="$cache_root/src/$1-$2"
  if [[ ! -f "$dir/.complete" ]]; then
    rm -rf "$dir" "$dir.download"
    mkdir -p "$dir.download"
    (cd "$dir.download" && apt-get source -qq "$package=$version" >/dev/null 2>&1 ||
      apt-get source "$package=$version")
    local unpacked
    unpacked="$(find "$dir.download" -mindepth 1 -maxdepth 1 -type d | head -1)"
    mv "$unpacked" "$dir"
    rm -rf "$dir.download"
    touch "$dir/.complete"
  fi
  echo "$dir"
}

build_deps() {
  local arch="$1" prefix="$2" toolchain="$root/cmake/toolchains/mingw-$1.cmake"
  local work="$prefix.build"
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix/include" "$work"

  local curl_src zip_src
  curl_src="$(fetch_source curl "$curl_version")"
  zip_src="$(fetch_source libzip "$zip_version")"

  echo "build-windows: building curl $curl_version for $arch" >&2
  # HTTP and HTTPS only, TLS by Schannel, zlib for compressed replies;
  # none of the optional protocol and name libraries.
  cmake -S "$curl_src" -B "$work/curl" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none \
    >"$work/curl.log" 2>&1 || { cat "$work/curl.log" >&2; return 1; }
  cmake --build "$work/curl" -j"$jobs" >>"$work/curl.log" 2>&1 &&
    cmake --install "$work/curl" >>"$work/curl.log" 2>&1 || { tail -50 "$work/curl.log" >&2; return 1; }

  echo "build-windows: building libzip $zip_version for $arch" >&2
  cmake -S "$zip_src" -B "$work/libzip" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF \
    >"$work/libzip.log" 2>&1 || { cat "$work/libzip.log" >&2; return 1; }
  cmake --build "$work/libzip" -j"$jobs" >>"$work/libzip.log" 2>&1 &&
    cmake --install "$work/libzip" >>"$work/libzip.log" 2>&1 || { tail -50 "$work/libzip.log" >&2; return 1; }

  # Header-only libraries from the build machine's packages: they hold no
  # platform code of their own that would differ.
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp /usr/include/httplib.h "$prefix/include/"
  rm -rf "$work"
  touch "$prefix/.complete"
}

# yaml-cpp in a prefix of its own, so that a new version of it does not
# rebuild curl and libzip.
build_yaml() {
  local arch="$1" prefix="$2" toolchain="$root/cmake/toolchains/mingw-$1.cmake"
  local work="$prefix.build" src
  rm -rf "$prefix" "$work"
  mkdir -p "$work"
  src="$(fetch_source yaml-cpp "$yaml_version")"
  echo "build-windows: building yaml-cpp $yaml_version for $arch" >&2
  cmake -S "$src" -B "$work/yaml-cpp" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DYAML_BUILD_SHARED_LIBS=OFF -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
    -DYAML_CPP_BUILD_CONTRIB=OFF \
    >"$work/yaml-cpp.log" 2>&1 || { cat "$work/yaml-cpp.log" >&2; return 1; }
  cmake --build "$work/yaml-cpp" -j"$jobs" >>"$work/yaml-cpp.log" 2>&1 &&
    cmake --install "$work/yaml-cpp" >>"$work/yaml-cpp.log" 2>&1 ||
    { tail -50 "$work/yaml-cpp.log" >&2; return 1; }
  rm -rf "$work"
  touch "$prefix/.complete"
}

mkdir -p dist
for arch in "${arches[@]}"; do
  prefix="$cache_root/$arch-curl-$curl_version-libzip-$zip_version"
  if [[ ! -f "$prefix/.complete" ]]; then
    build_deps "$arch" "$prefix"
  fi
  yaml_prefix="$cache_root/$arch-yaml-cpp-$yaml_version"
  if [[ ! -f "$yaml_prefix/.complete" ]]; then
    build_yaml "$arch" "$yaml_prefix"
  fi

  build="build-windows-$arch"
  tests=OFF
  ((with_tests)) && tests=ON
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKELVANE_WERROR=ON -DKELVANE_WINDOWS_DEPS="$prefix;$yaml_prefix" \
    -DKELVANE_WITH_SIM=OFF -DKELVANE_WITH_DEVHOST=OFF -DKELVANE_TESTS="$tests" >/dev/null
  cmake --build "$build" -j"$jobs"
  case "$arch" in
    i686) name=kelvane-windows-386.exe ;;
    x86_64) name=kelvane-windows-amd64.exe ;;
  esac
  # The shipped copy without its symbol table; the build folder keeps it.
  "$arch-w64-mingw32-strip" -o "dist/$name" "$build/kelvane.exe"
  echo "build-windows: dist/$name" >&2
done

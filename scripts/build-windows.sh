#!/usr/bin/env bash
# Cross-builds kelvane for Windows from this Debian machine.
#
# usage: scripts/build-windows.sh [i686|x86_64] [--tests | --release]
#   no architecture: both. i686 gives dist/kelvane-windows-386.exe, x86_64
#   dist/kelvane-windows-amd64.exe: one static executable each, needing only
#   the system's own DLLs.
#   --tests also builds the unit tests (build-windows-ARCH/), which run
#   under wine64 (scripts/test-windows.sh). --release makes the executable
#   a release's (scripts/release.sh): reproducible, in a fresh configuration
#   of build-release/windows-386 or windows-amd64, without the tests.
#
# It installs the cross toolchain (Debian's mingw-w64), then cross-builds
# curl (TLS through Schannel, Windows' own, and the system certificate store),
# libzip and yaml-cpp from Debian's source packages into a cache outside the
# work tree: ${XDG_CACHE_HOME:-~/.cache}/kelvane/windows-deps/ARCH-TOOLCHAIN-curl-VERSION-libzip-VERSION
# and ARCH-TOOLCHAIN-yaml-cpp-VERSION, TOOLCHAIN naming the content of the
# toolchain files (their settings change the libraries' data layout, such as
# the width of time_t) and of the recipe, scripts/deps.sh. A later run with
# the same toolchain, recipe and package versions reuses the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

arches=()
with_tests=0
release=0
for arg in "$@"; do
  case "$arg" in
    i686 | x86_64) arches+=("$arg") ;;
    --tests) with_tests=1 ;;
    --release) release=1 ;;
    *) echo "usage: $0 [i686|x86_64] [--tests | --release]" >&2; exit 2 ;;
  esac
done
if ((with_tests && release)); then
  echo "usage: $0 [i686|x86_64] [--tests | --release]" >&2
  exit 2
fi
((${#arches[@]} > 0)) || arches=(i686 x86_64)

scripts/setup.sh --windows
jobs="$(nproc)"

# shellcheck source=scripts/deps.sh
source scripts/deps.sh
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/kelvane/windows-deps"
deps_versions

# curl with TLS by Schannel and the system certificate store; libzip.
build_deps() {
  local arch="$1" prefix="$2" toolchain="$root/cmake/toolchains/mingw-$1.cmake"
  build_curl_zip "$prefix" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none -- -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  # Header-only libraries from the build machine's packages: they hold no
  # platform code of their own that would differ.
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp /usr/include/httplib.h "$prefix/include/"
  touch "$prefix/.complete"
}

mkdir -p dist
for arch in "${arches[@]}"; do
  toolchain_id="$(recipe_id cmake/toolchains/mingw-common.cmake "cmake/toolchains/mingw-$arch.cmake")"
  prefix="$cache_root/$arch-$toolchain_id-curl-$curl_version-libzip-$zip_version"
  if [[ ! -f "$prefix/.complete" ]]; then
    build_deps "$arch" "$prefix"
  fi
  yaml_prefix="$cache_root/$arch-$toolchain_id-yaml-cpp-$yaml_version"
  if [[ ! -f "$yaml_prefix/.complete" ]]; then
    build_yaml "$yaml_prefix" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake"
    touch "$yaml_prefix/.complete"
  fi

  case "$arch" in
    i686) name=kelvane-windows-386.exe ;;
    x86_64) name=kelvane-windows-amd64.exe ;;
  esac
  build="build-windows-$arch"
  ((release)) && build="build-release/${name#kelvane-}" && build="${build%.exe}"
  tests=OFF
  ((with_tests)) && tests=ON
  configure_cross "$build" "$toolchain_id" "$release" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKELVANE_WERROR=ON -DKELVANE_WINDOWS_DEPS="$prefix;$yaml_prefix" \
    -DKELVANE_WITH_SIM=OFF -DKELVANE_WITH_DEVHOST=OFF -DKELVANE_TESTS="$tests"
  cmake --build "$build" -j"$jobs"
  # The shipped copy without its symbol table; the build folder keeps it.
  # strip writes the time into the header it writes anew, unless
  # SOURCE_DATE_EPOCH names one: 0 leaves it as the linker left it, empty.
  SOURCE_DATE_EPOCH=0 "$arch-w64-mingw32-strip" -o "dist/$name" "$build/kelvane.exe"
  echo "build-windows: dist/$name" >&2
done

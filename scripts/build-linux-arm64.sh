#!/usr/bin/env bash
# Cross-builds kelvane for Linux on arm64 (aarch64) from this Debian machine.
#
# usage: scripts/build-linux-arm64.sh [--tests | --release]
#   gives dist/kelvane-linux-arm64: one static executable, like the x86-64
#   build's. --tests also builds the unit tests (build-linux-arm64/), which
#   run under user-mode emulation (scripts/test-linux-arm64.sh). --release
#   makes the executable a release's (scripts/release.sh): reproducible, in a
#   fresh configuration of build-release/linux-arm64, without the tests.
#
# It installs the cross compiler, the emulator and the target's OpenSSL and
# zlib (Debian's arm64 packages, through multiarch), then cross-builds curl,
# libzip and yaml-cpp from Debian's source packages into a cache outside the
# work tree: ${XDG_CACHE_HOME:-~/.cache}/kelvane/linux-deps/aarch64-TOOLCHAIN-curl-VERSION-libzip-VERSION
# and aarch64-TOOLCHAIN-yaml-cpp-VERSION, TOOLCHAIN naming the content of the
# toolchain file and of the recipe, scripts/deps.sh. A later run with the
# same toolchain, recipe and package versions reuses the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

with_tests=0
release=0
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=1 ;;
    --release) release=1 ;;
    *) echo "usage: $0 [--tests | --release]" >&2; exit 2 ;;
  esac
done
if ((with_tests && release)); then
  echo "usage: $0 [--tests | --release]" >&2
  exit 2
fi

scripts/setup.sh --arm64
jobs="$(nproc)"

# shellcheck source=scripts/deps.sh
source scripts/deps.sh
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/kelvane/linux-deps"
deps_versions

toolchain="$root/cmake/toolchains/linux-aarch64.cmake"
toolchain_id="$(recipe_id "$toolchain")"
prefix="$cache_root/aarch64-$toolchain_id-curl-$curl_version-libzip-$zip_version"
if [[ ! -f "$prefix/.complete" ]]; then
  build_curl_zip "$prefix" "${linux_curl_tls[@]}" \
    -- -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DZLIB_USE_STATIC_LIBS=ON
  touch "$prefix/.complete"
fi
yaml_prefix="$cache_root/aarch64-$toolchain_id-yaml-cpp-$yaml_version"
if [[ ! -f "$yaml_prefix/.complete" ]]; then
  build_yaml "$yaml_prefix" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  touch "$yaml_prefix/.complete"
fi

build=build-linux-arm64
((release)) && build=build-release/linux-arm64
tests=OFF
((with_tests)) && tests=ON
# The unit tests' loopback servers: cpp-httplib's compiled part, made from
# Debian's source package of the version whose header the build machine has.
httplib=()
if ((with_tests)); then
  httplib=(-DKELVANE_HTTPLIB_SOURCE="$(httplib_source)")
fi
configure_cross "$build" "$toolchain_id" "$release" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DKELVANE_WERROR=ON -DKELVANE_STATIC_DEPS="$prefix" \
  -DKELVANE_YAML_INCLUDE="$yaml_prefix/include" -DKELVANE_YAML_LIB="$yaml_prefix/lib/libyaml-cpp.a" \
  -DKELVANE_WITH_SIM=OFF -DKELVANE_WITH_DEVHOST=OFF -DKELVANE_TESTS="$tests" "${httplib[@]}"
cmake --build "$build" -j"$jobs"
mkdir -p dist
# The shipped copy without its symbol table; the build folder keeps it.
aarch64-linux-gnu-strip -o dist/kelvane-linux-arm64 "$build/kelvane"
echo "build-linux-arm64: dist/kelvane-linux-arm64" >&2

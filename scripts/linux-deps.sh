#!/usr/bin/env bash
# Builds static curl (TLS by the build machine's OpenSSL, certificates where
# Debian keeps them) and libzip for this machine, once per package version,
# into ${XDG_CACHE_HOME:-~/.cache}/kelvane/linux-deps/ARCH-RECIPE-curl-VERSION-libzip-VERSION
# (RECIPE naming the content of scripts/deps.sh),
# and prints that folder. Given to CMake as KELVANE_STATIC_DEPS, it makes
# kelvane one static executable: no dynamic loader at start, and no library
# loaded by name later.
#
# usage: cmake ... -DKELVANE_STATIC_DEPS="$(scripts/linux-deps.sh)"
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --deps-source >&2
jobs="$(nproc)"
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/kelvane/linux-deps"
deps_versions >&2

prefix="$cache_root/$(uname -m)-$(recipe_id)-curl-$curl_version-libzip-$zip_version"
if [[ ! -f "$prefix/.complete" ]]; then
  # Position-independent, so that the test programs (position-independent
  # executables) can link the same archives as kelvane.
  build_curl_zip "$prefix" "${linux_curl_tls[@]}" \
    -- -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DZLIB_USE_STATIC_LIBS=ON >&2
  touch "$prefix/.complete"
fi
echo "$prefix"

#!/usr/bin/env bash
# Installs what kelvane needs to build, test and run from Debian's packages.
# Idempotent: when every package is present it does nothing at all.
# Usage: scripts/setup.sh [--bench] [--windows] [--arm64] [--deps-source] [--fuzz] [--proxy] [--kubectl]
#   --bench adds the benchmark tools; --windows the cross toolchain for the
#   Windows builds, and wine64 and wine32 to run them (adding Debian's i386
#   architecture once for wine32); --arm64 the cross compiler for Linux on
#   arm64, the emulator that runs its programs, and the target's OpenSSL,
#   zlib, brotli and C++ runtime (adding Debian's arm64 architecture once); --deps-source what unpacks
#   Debian's source packages (for the static curl and libzip); --fuzz clang
#   and its fuzzer and sanitizer runtimes; --proxy the Squid proxy that the
#   end-to-end suite sends requests through; --kubectl Debian's Kubernetes
#   CLI, which the end-to-end suite runs against the simulator's cluster
#   masters, unless a kubectl is on PATH already (any recent one will do).
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev
  libcurl4-openssl-dev ca-certificates openssl
  nlohmann-json3-dev zlib1g-dev libzip-dev libyaml-cpp-dev
  libcpp-httplib-dev libssl-dev
)
for arg in "$@"; do
  case "$arg" in
    --bench) packages+=(hyperfine curl unzip time) ;;
    --windows)
      packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
                 libz-mingw-w64-dev dpkg-dev xz-utils python3 locales wine64 wine32:i386) ;;
    --arm64)
      packages+=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static dpkg-dev xz-utils
                 python3 libssl-dev:arm64 zlib1g-dev:arm64 libbrotli-dev:arm64 libstdc++6:arm64) ;;
    --deps-source) packages+=(dpkg-dev xz-utils) ;;
    --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    --proxy) packages+=(squid) ;;
    --kubectl) command -v kubectl >/dev/null || packages+=(kubernetes-client) ;;
    *) echo "usage: $0 [--bench] [--windows] [--arm64] [--deps-source] [--fuzz] [--proxy] [--kubectl]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
((${#missing[@]} == 0)) && exit 0

sudo=""
if [[ "$(id -u)" -ne 0 ]]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}" >&2
for p in "${missing[@]}"; do
  for arch in i386 arm64; do
    if [[ "$p" == *:$arch ]] && ! dpkg --print-foreign-architectures | grep -qx $arch; then
      $sudo dpkg --add-architecture $arch
    fi
  done
done
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

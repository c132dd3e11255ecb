#!/usr/bin/env bash
# The test command: installs dependencies, builds with warnings as errors (one
# static executable, with curl and libzip built from Debian's sources by
# scripts/linux-deps.sh) and runs every test; builds for Windows and runs
# the tests of the Windows build under wine64; then builds and runs every test once more under
# AddressSanitizer and UndefinedBehaviorSanitizer in a second build folder;
# last, every fuzz target runs for 20 seconds under both sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --windows --proxy --kubectl
jobs="$(nproc)"

static_deps="$(scripts/linux-deps.sh)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVANE_WERROR=ON \
  -DKELVANE_STATIC_DEPS="$static_deps" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Windows. The reference platform, 32-bit x86, is compiled and linked (these
# machines cannot run 32-bit programs); the 64-bit build of the same source
# runs the unit tests, and then the end-to-end suite as the plug-in behind
# this build's nb and kelvane-sim, under wine64.
scripts/build-windows.sh i686
scripts/test-windows.sh
KELVANE_E2E_PLUGIN="$PWD/build-windows-x86_64/kelvane.exe" scripts/test-e2e-windows.sh

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVANE_WERROR=ON -DKELVANE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Every decoder of outside input under libFuzzer, 20 s each, two at a time;
# any finding fails the run. bench/fuzz.sh runs them for longer.
scripts/fuzz.sh 20 build-fuzz

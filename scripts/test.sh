#!/usr/bin/env bash
# The test command: installs dependencies, builds with warnings as errors (one
# static executable, with curl and libzip built from Debian's sources by
# scripts/linux-deps.sh) and runs every test; builds for Windows and runs
# the Windows builds' suites under wine (which build runs which is said
# below); then builds and runs every test once more under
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

# Windows. The reference platform is the 32-bit build. Where this machine's
# kernel runs 32-bit programs, that build runs the unit tests and then the
# end-to-end suite, as the plug-in behind this build's nb and kelvane-sim,
# under 32-bit wine; the 64-bit build, the one most Windows users run, runs
# the end-to-end suite. Its unit tests would take another quarter of an hour
# to build and run for little: both builds share every line of source and
# every system call, and the width that tells them apart (pointers and
# size_t; long is 32 bits on both) is the 32-bit build's to test. Where the
# kernel cannot run 32-bit programs, one line says why, the 32-bit build is
# compiled and linked, and the 64-bit build runs both suites in its place.
if wine32_missing="$(scripts/wine32-check.sh)"; then
  scripts/test-windows.sh i686
  KELVANE_E2E_PLUGIN="$PWD/build-windows-i686/kelvane.exe" scripts/test-e2e-windows.sh i686
  scripts/build-windows.sh x86_64
  KELVANE_E2E_PLUGIN="$PWD/build-windows-x86_64/kelvane.exe" scripts/test-e2e-windows.sh x86_64
else
  echo "test: the 32-bit Windows build is only built, not run: $wine32_missing; the 64-bit build runs its suites" >&2
  scripts/build-windows.sh i686
  scripts/test-windows.sh x86_64
  KELVANE_E2E_PLUGIN="$PWD/build-windows-x86_64/kelvane.exe" scripts/test-e2e-windows.sh x86_64
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVANE_WERROR=ON -DKELVANE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Every decoder of outside input under libFuzzer, 20 s each, two at a time;
# any finding fails the run. bench/fuzz.sh runs them for longer.
scripts/fuzz.sh 20 build-fuzz

#!/usr/bin/env bash
# The test command: installs dependencies, builds with warnings as errors (one
# static executable, with curl and libzip built from Debian's sources by
# scripts/linux-deps.sh) and runs every test; builds for Windows and runs
# the Windows builds' suites under wine (which build runs which is said
# below); cross-builds for Linux on arm64 and runs its suites under
# emulation; checks that a release build is reproducible; then builds and
# runs every test once more under AddressSanitizer and
# UndefinedBehaviorSanitizer in a second build folder; last, every fuzz
# target runs for 20 seconds under both sanitizers. Each stage's time is
# printed as it ends, and all of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time, printed as it ends and once more, all together, when
# the run ends (passed or not).
stage_times=()
stage_started=$SECONDS
run_started=$SECONDS
stage() {
  local took=$((SECONDS - stage_started))
  stage_times+=("$(printf '%5d s  %s' "$took" "$1")")
  echo "test: $1: $took s" >&2
  stage_started=$SECONDS
}
report_stages() {
  local status=$?
  echo >&2
  echo "test: stage times" >&2
  local line
  for line in "${stage_times[@]}"; do echo "  $line" >&2; done
  printf '  %5d s  %s\n' $((SECONDS - run_started)) "in all ($([[ $status == 0 ]] && echo passed || echo failed))" >&2
}
trap report_stages EXIT

scripts/setup.sh --windows --arm64 --proxy --kubectl
jobs="$(nproc)"
stage "packages"

static_deps="$(scripts/linux-deps.sh)"
stage "linux x86-64: dependencies"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVANE_WERROR=ON \
  -DKELVANE_STATIC_DEPS="$static_deps" >/dev/null
cmake --build build -j"$jobs"
stage "linux x86-64: build"
ctest --test-dir build --output-on-failure -j"$jobs"
stage "linux x86-64: tests"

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
  stage "windows i686: dependencies, build, unit tests"
  KELVANE_E2E_PLUGIN="$PWD/build-windows-i686/kelvane.exe" scripts/test-e2e-windows.sh i686
  stage "windows i686: end-to-end"
  scripts/build-windows.sh x86_64
  stage "windows x86_64: dependencies, build"
  KELVANE_E2E_PLUGIN="$PWD/build-windows-x86_64/kelvane.exe" scripts/test-e2e-windows.sh x86_64
  stage "windows x86_64: end-to-end"
else
  echo "test: the 32-bit Windows build is only built, not run: $wine32_missing; the 64-bit build runs its suites" >&2
  scripts/build-windows.sh i686
  stage "windows i686: dependencies, build"
  scripts/test-windows.sh x86_64
  stage "windows x86_64: dependencies, build, unit tests"
  KELVANE_E2E_PLUGIN="$PWD/build-windows-x86_64/kelvane.exe" scripts/test-e2e-windows.sh x86_64
  stage "windows x86_64: end-to-end"
fi

# Linux on arm64: the unit tests through ctest and the end-to-end suite with
# its kelvane as the plug-in, under user-mode emulation.
scripts/test-linux-arm64.sh
stage "linux arm64: dependencies, build, unit tests, end-to-end"

# A release build is reproducible: the 32-bit Windows executable, built
# twice in two folders (the second time with its dependencies built anew),
# must come out the same to the byte.
scripts/release.sh --reproduce windows-386
stage "release: windows-386 built twice, compared"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVANE_WERROR=ON -DKELVANE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
stage "sanitizers: build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
stage "sanitizers: tests"

# Every decoder of outside input under libFuzzer, 20 s each, two at a time;
# any finding fails the run. bench/fuzz.sh runs them for longer.
scripts/fuzz.sh 20 build-fuzz
stage "fuzzing: build, run"

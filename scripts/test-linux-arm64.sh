#!/usr/bin/env bash
# Builds the Linux arm64 build with its unit tests (build-linux-arm64/) and
# runs them through ctest under user-mode emulation; then runs the
# end-to-end suite with the executable that build ships,
# dist/kelvane-linux-arm64, as the plug-in, under the same emulator, behind
# this machine's nb and kelvane-sim (the Linux build in build/). Exits
# non-zero when anything fails.
#
# usage: scripts/test-linux-arm64.sh [ctest options...]
#   e.g. scripts/test-linux-arm64.sh -R nbsdk_tests
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
started=$SECONDS

scripts/build-linux-arm64.sh --tests
built=$SECONDS

status=0
ctest --test-dir build-linux-arm64 --output-on-failure -j"$(nproc)" "$@" || status=$?
unit=$SECONDS

e2e=0
KELVANE_E2E_PLUGIN="$root/dist/kelvane-linux-arm64" \
  KELVANE_E2E_EMULATOR="$(command -v qemu-aarch64-static)" \
  scripts/test-e2e.sh || e2e=$?

echo "test-linux-arm64: build $((built - started)) s, unit tests $((unit - built)) s," \
  "end-to-end $((SECONDS - unit)) s" >&2
if ((status != 0 || e2e != 0)); then
  echo "test-linux-arm64: FAILED" >&2
  exit 1
fi
echo "test-linux-arm64: passed" >&2

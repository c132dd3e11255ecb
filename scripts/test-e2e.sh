#!/usr/bin/env bash
# Runs the end-to-end suite of the Linux build in build/ (nb, kelvane-sim
# and the suite) with the plug-in the environment names: KELVANE_E2E_PLUGIN,
# with KELVANE_E2E_PLATFORM for a Windows one (under wine, which the caller
# has prepared: scripts/test-e2e-windows.sh) or KELVANE_E2E_EMULATOR for one
# built for another processor (scripts/test-linux-arm64.sh). Neither set:
# this build's own kelvane.
#
# usage: scripts/test-e2e.sh [--jobs N] [GTEST OPTIONS...]
#   --jobs N (the default: the number of processors) has ctest run the cases
#   N at a time, each in its own process; --jobs 1 runs the suite in one
#   process. --gtest_filter=... chooses the cases either way; other
#   GoogleTest options pass on to the suite with --jobs 1.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
gtest_args=()
while (($# > 0)); do
  case "$1" in
    --jobs) jobs="${2:-}"; shift 2 ;;
    --jobs=*) jobs="${1#--jobs=}"; shift ;;
    *) gtest_args+=("$1"); shift ;;
  esac
done
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [--jobs N] [GTEST OPTIONS...]" >&2
  exit 2
fi

suite="build/tests/e2e_tests"
if [[ ! -x "$suite" || ! -x build/nb || ! -x build/kelvane-sim ]]; then
  [[ -f build/CMakeCache.txt ]] ||
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVANE_WERROR=ON >/dev/null
  cmake --build build -j"$(nproc)" --target e2e_tests
fi

status=0
if ((jobs == 1)); then
  "$suite" "${gtest_args[@]}" || status=$?
else
  # The cases by their full names, as the suite lists them under the
  # caller's filter, and as gtest_discover_tests registered them with ctest.
  names="$("$suite" --gtest_list_tests "${gtest_args[@]}" |
    awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}')"
  escaped="${names//./\\.}"
  regex="^(${escaped//$'\n'/|})\$"
  ctest --test-dir build -R "$regex" -j "$jobs" --output-on-failure --no-tests=error ||
    status=$?
fi
exit "$status"

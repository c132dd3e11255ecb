#!/usr/bin/env bash
# Runs the end-to-end suite with a Windows plug-in, under wine, behind this
# machine's nb and kelvane-sim.
#
# usage: scripts/test-e2e-windows.sh [i686|x86_64] [--jobs N] [GTEST OPTIONS...]
#   the architecture of the plug-in is x86_64 when not named; i686, the
#   32-bit build, needs a kernel that runs 32-bit programs
#   (scripts/wine32-check.sh).
#   --jobs N has ctest run the cases N at a time, each in its own process;
#   the default is the number of processors, at most 8. On 15 processors 8
#   took 16 s, where 2 took 55 s and 4 took 28 s, and 15 took no less than
#   8: the slowest cases, which wait seconds by design, are the rest.
#   --jobs 1 runs the suite in one process.
#   --gtest_filter=... chooses the cases either way; other GoogleTest
#   options pass on to the suite with --jobs 1.
#
# The Linux build in build/ provides nb, kelvane-sim and the suite
# (scripts/test-e2e.sh runs it). The Windows plug-in is built by
# scripts/build-windows.sh ARCH, unless KELVANE_E2E_PLUGIN already names one
# of that architecture.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

arch=x86_64
case "${1:-}" in
  i686 | x86_64) arch="$1"; shift ;;
esac
jobs="$(nproc)"
((jobs <= 8)) || jobs=8
gtest_args=()
while (($# > 0)); do
  case "$1" in
    --jobs)
      jobs="${2:-}"
      shift 2
      ;;
    --jobs=*)
      jobs="${1#--jobs=}"
      shift
      ;;
    *)
      gtest_args+=("$1")
      shift
      ;;
  esac
done
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [i686|x86_64] [--jobs N] [GTEST OPTIONS...]" >&2
  exit 2
fi

started=$SECONDS

if [[ -z "${KELVANE_E2E_PLUGIN:-}" ]]; then
  scripts/build-windows.sh "$arch"
  KELVANE_E2E_PLUGIN="$root/build-windows-$arch/kelvane.exe"
fi
export KELVANE_E2E_PLUGIN KELVANE_E2E_PLATFORM=windows

# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh "$arch"

# wine gives a Windows program the language of the locale its LC_MESSAGES
# (or LANG) names only when the C library can load that locale. The suite
# speaks English and French; locales the system lacks are compiled once
# into a cache that LOCPATH adds in front of the system's.
locales="${XDG_CACHE_HOME:-$HOME/.cache}/kelvane/locales"
mkdir -p "$locales"
for locale in en_US fr_FR; do
  if [[ ! -d "$locales/$locale.UTF-8" ]]; then
    localedef -i "$locale" -f UTF-8 "$locales/$locale.UTF-8.new" &&
      mv "$locales/$locale.UTF-8.new" "$locales/$locale.UTF-8"
  fi
done
export LOCPATH="$locales:/usr/lib/locale"

echo "test-e2e-windows: $KELVANE_E2E_PLUGIN ($arch), $jobs job(s)" >&2
suite_started=$SECONDS
status=0
scripts/test-e2e.sh --jobs "$jobs" "${gtest_args[@]}" || status=$?

echo "test-e2e-windows: the suite took $((SECONDS - suite_started)) s," \
  "everything $((SECONDS - started)) s" >&2
if ((status != 0)); then
  echo "test-e2e-windows: FAILED" >&2
  exit 1
fi
echo "test-e2e-windows: passed" >&2

# Sourced, not run: prepares this shell to run the 64-bit Windows builds under
# wine64, and starts a persistent wineserver so that each program starts in a
# fraction of a second instead of seconds.
#
#   source scripts/wine-env.sh
#   "$KELVANE_WINE" build-windows-x86_64/kelvane.exe SendMetadata
#
# The `wine` command on PATH picks the 32-bit loader, which these machines
# cannot run; the 64-bit loader lives in wine's library folder. KELVANE_WINE
# runs it with the address space wine needs (scripts/wine64.sh).
export WINELOADER=/usr/lib/wine/wine64
KELVANE_WINE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine64.sh"
export KELVANE_WINE
export WINEPREFIX="${KELVANE_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvane/wine64-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No desktop integration, no Mono or Gecko installers in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=d}"

if [[ ! -x "$WINELOADER" ]]; then
  echo "wine-env: $WINELOADER is missing (scripts/setup.sh --windows installs it)" >&2
  return 1
fi
mkdir -p "$(dirname "$WINEPREFIX")"
# The wineserver holds descriptors for the objects of every wine process it
# serves, and inherits this shell's limit: the end-to-end suite's twenty
# plug-ins at once must not meet a soft limit of 1024.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
# Detached and with every output redirected: a wineserver that inherits a
# caller's pipe holds it open, and ctest then waits seconds for each test.
# A wineserver already running for this prefix makes the new one exit at once.
setsid /usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1 &
# The first start creates the prefix (several seconds); later ones reuse it.
setsid "$KELVANE_WINE" cmd /c exit </dev/null >/dev/null 2>&1

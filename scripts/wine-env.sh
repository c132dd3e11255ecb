# Sourced, not run: prepares this shell to run a Windows build under wine,
# and starts a persistent wineserver so that each program starts in a
# fraction of a second instead of seconds.
#
#   source scripts/wine-env.sh [x86_64|i686]     # x86_64 when not named
#   "$KELVANE_WINE" build-windows-x86_64/kelvane.exe SendMetadata
#
# KELVANE_WINE runs the loader of the build's architecture with the address
# space wine needs (scripts/wine64.sh, scripts/wine32.sh). Both share one
# win64 prefix and its wineserver: wine runs 32-bit programs there through
# WoW64. The `wine` command on PATH is the 32-bit loader, which only
# machines whose kernel runs 32-bit programs can start
# (scripts/wine32-check.sh tells).
kelvane_wine_arch="${1:-x86_64}"
case "$kelvane_wine_arch" in
  x86_64) WINELOADER=/usr/lib/wine/wine64 KELVANE_WINE=wine64.sh ;;
  i686) WINELOADER=/usr/lib/wine/wine KELVANE_WINE=wine32.sh ;;
  *) echo "wine-env: no such Windows architecture: $kelvane_wine_arch" >&2; return 2 ;;
esac
export WINELOADER
kelvane_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
KELVANE_WINE="$kelvane_scripts/$KELVANE_WINE"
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
# A prefix made while 32-bit wine was missing or could not run lacks the
# 32-bit system folder, and only the making of a prefix fills it in: such a
# prefix, which holds nothing but what wine put there, is made anew.
if [[ "$kelvane_wine_arch" == i686 && -d "$WINEPREFIX/drive_c/windows" &&
      ! -e "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]]; then
  /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
fi
# The wineserver holds descriptors for the objects of every wine process it
# serves, and inherits this shell's limit: the end-to-end suite's twenty
# plug-ins at once must not meet a soft limit of 1024.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
# Detached and with every output redirected: a wineserver that inherits a
# caller's pipe holds it open, and ctest then waits seconds for each test.
# A wineserver already running for this prefix makes the new one exit at
# once. The 64-bit server, also for 32-bit programs: the 32-bit one refuses
# a win64 prefix.
setsid /usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1 &
# The first start creates the prefix (several seconds); later ones reuse it.
setsid "$kelvane_scripts/wine64.sh" cmd /c exit </dev/null >/dev/null 2>&1
unset kelvane_wine_arch kelvane_scripts

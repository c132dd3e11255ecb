#!/bin/sh
# Runs a 32-bit Windows program under the 32-bit wine loader, in the same
# win64 prefix as the 64-bit builds (wine runs it there through WoW64), with
# the address space laid out as scripts/wine64.sh explains:
#
#   scripts/wine32.sh build-windows-i686/kelvane.exe SendMetadata
KELVANE_WINE_LOADER=/usr/lib/wine/wine exec "$(dirname "$0")/wine64.sh" "$@"

#!/bin/sh
# Runs a Windows program under the 64-bit wine loader, with the address
# space laid out without randomisation:
#
#   scripts/wine64.sh build-windows-x86_64/kelvane.exe SendMetadata
#
# The loader is linked at a fixed address (0x7d000000) and wine maps the
# Windows shared user data at 0x7ffe0000, 48 MB above it. The kernels these
# machines run place the loader's C heap anywhere in the gigabyte past its
# end, so about one start in three to four thousand finds its heap over that
# page: wine then ends at once with exit code 1, and says why ("failed to map
# the shared user data") only on a debug channel that WINEDEBUG=-all hides.
# Without randomisation the heap starts right after the loader. The programs
# a Windows program starts inherit the setting.
#
# scripts/wine32.sh runs the 32-bit loader through this script.
loader="${KELVANE_WINE_LOADER:-/usr/lib/wine/wine64}"
if setarch -R true 2>/dev/null; then
  exec setarch -R "$loader" "$@"
fi
exec "$loader" "$@"

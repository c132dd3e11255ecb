#!/bin/sh
# A plug-in built for another processor as the end-to-end suite starts it,
# for nb and for the cases that run the plug-in directly:
# KELVANE_E2E_PLUGIN under the user-mode emulator KELVANE_E2E_EMULATOR
# (such as qemu-aarch64-static). The environment is the case's own; the
# emulator's process is the plug-in's, so signals and exit codes pass
# through unchanged.
set -eu
: "${KELVANE_E2E_EMULATOR:?KELVANE_E2E_EMULATOR names no emulator}"
: "${KELVANE_E2E_PLUGIN:?KELVANE_E2E_PLUGIN names no plug-in}"
emulator="$KELVANE_E2E_EMULATOR"
plugin="$KELVANE_E2E_PLUGIN"
unset KELVANE_E2E_EMULATOR KELVANE_E2E_PLUGIN
exec "$emulator" "$plugin" "$@"

#!/usr/bin/env bash
# The Windows plug-in as the end-to-end suite starts it, for nb and for the
# cases that run the plug-in directly: KELVANE_E2E_PLUGIN (a .exe) under
# wine through KELVANE_WINE (scripts/wine64.sh or wine32.sh; scripts/wine-env.sh sets
# it, with WINEPREFIX, WINELOADER and WINEDEBUG, which pass through to wine).
#
# The environment is the case's own, with what a Windows program reads in
# its form:
# - path-valued variables name the same place through wine's drive Z:, which
#   is the Linux root: /tmp/x is Z:\tmp\x;
# - the character set wine decodes arguments and variables with is UTF-8,
#   whatever locale the case names for its language.
set -euo pipefail

: "${KELVANE_WINE:?the wine loader is not set: source scripts/wine-env.sh ARCH}"
: "${KELVANE_E2E_PLUGIN:?KELVANE_E2E_PLUGIN names no Windows plug-in}"

windows_path() {
  local path="$1"
  printf 'Z:%s' "${path//\//\\}"
}

# Only absolute paths move to drive Z:; NIMBARA_TRACE may also be "true",
# "false" or empty, which stay as they are.
for variable in NIMBARA_HOME NIMBARA_TRACE SSL_CERT_FILE; do
  value="${!variable-}"
  if [[ "$value" == /* ]]; then
    export "$variable=$(windows_path "$value")"
  fi
done

# The home directory variables of a Windows program are not passed on: wine
# sets USERPROFILE, HOMEDRIVE and HOMEPATH to its own profile folder
# (C:\users\NAME inside WINEPREFIX) at every start, whatever the caller
# gave. The suite always sets NIMBARA_HOME, so the plug-in never falls back
# to them.

# Wine takes the character set from LC_CTYPE (through LC_ALL and LANG). A
# case's LANG may name a locale this machine lacks, and wine would then
# decode non-ASCII arguments and paths as ASCII; the plug-in's language
# comes from LC_MESSAGES and LANG, which stay.
if [[ -z "${LC_ALL-}" ]]; then
  export LC_CTYPE=C.UTF-8
fi

plugin="$KELVANE_E2E_PLUGIN"
loader="$KELVANE_WINE"
unset KELVANE_E2E_PLUGIN KELVANE_WINE
exec "$loader" "$plugin" "$@"

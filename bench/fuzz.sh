#!/usr/bin/env bash
# The fuzz targets for longer than CI gives them (default 600 s each, two at
# a time), printing the executions each one made. The corpus grows in
# build-fuzz/fuzz/runs/<target>/corpus and is reused by later runs.
#
# usage: bench/fuzz.sh [seconds-per-target] [build-dir]   (default: 600 build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/fuzz.sh "${1:-600}" "${2:-build-fuzz}"

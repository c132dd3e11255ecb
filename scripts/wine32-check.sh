#!/usr/bin/env bash
# Tells whether this machine can run the 32-bit Windows build under the
# 32-bit wine loader: exits 0 when it can, otherwise prints the reason on
# one line and exits 1. Some kernels are built or started without 32-bit
# support (a hypervisor may also withhold it); exec then refuses any 32-bit
# program with "Exec format error", wine's loader included.
set -uo pipefail
loader=/usr/lib/wine/wine
if [[ ! -x "$loader" ]]; then
  echo "32-bit wine is not installed ($loader is missing; scripts/setup.sh --windows installs wine32:i386)"
  exit 1
fi
output="$("$loader" --version 2>&1)"
status=$?
if ((status == 126)); then
  echo "this machine's kernel cannot run 32-bit programs (exec of $loader: Exec format error)"
  exit 1
fi
if ((status != 0)); then
  echo "$loader --version failed with exit code $status: $(head -1 <<<"$output")"
  exit 1
fi

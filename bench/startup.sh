#!/usr/bin/env bash
# Start-up cost of kelvane for the calls the host makes most often, against a
# minimal C program that prints the same bytes with one fwrite (libc only, no
# C++ runtime to load), side by side in one run.
# Prints one ratio per case (kelvane time / minimal program time), and the
# memory pages each program touched, which unlike the times do not drift.
# Target: at most 1.5 for each.
#
# A start takes about a millisecond, so a virtual machine's drift from one
# second to the next moves a single reading by a tenth of that. Each case is
# therefore timed in several rounds, the two programs taking turns at going
# first; a round compares the programs' median run times, and the case's
# ratio is the median of its rounds' ratios.
#
# usage: bench/startup.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench

# shellcheck source=bench/startup_env.sh
source bench/startup_env.sh
startup_env "${1:-build}"

printf '%-16s %12s %12s %8s %9s %9s\n' case "kelvane ms" "minimal ms" ratio "kl pages" "min pages"
worst=0
for entry in "${startup_cases[@]}"; do
  name="${entry%%|*}"
  read -r -a args <<<"${entry#*|}"
  "$kelvane" "${args[@]}" >"$work/$name.out" 2>/dev/null || true

  # The minimal program: the same bytes, compiled into a C executable. The
  # array ends in a spare 0 so that it is never empty (C has no empty
  # initialiser); the spare byte is not written.
  {
    echo '#include <stdio.h>'
    echo 'static const unsigned char kBytes[] = {'
    od -An -v -tu1 "$work/$name.out" | tr -s ' ' '\n' | sed '/^$/d; s/$/,/'
    echo '0};'
    echo 'int main(void) {'
    echo '  return fwrite(kBytes, 1, sizeof kBytes - 1, stdout) == sizeof kBytes - 1 ? 0 : 1;'
    echo '}'
  } >"$work/$name.c"
  gcc -O2 -o "$work/$name.min" "$work/$name.c"
  cmp -s <("$work/$name.min") "$work/$name.out" || { echo "minimal program output differs" >&2; exit 1; }

  : >"$work/$name.rounds"
  for round in 1 2 3 4 5; do
    if ((round % 2 == 1)); then
      order=("$kelvane ${args[*]}" "$work/$name.min")
    else
      order=("$work/$name.min" "$kelvane ${args[*]}")
    fi
    hyperfine -N --warmup 20 --runs 150 --export-csv "$work/$name.csv" "${order[@]}" \
      >/dev/null 2>&1
    # CSV: command,mean,stddev,median,user,system,min,max (seconds)
    awk -F, -v k="$kelvane" 'NR > 1 { if (index($1, k) == 1) a = $4; else b = $4 }
      END { print a, b, a / b }' "$work/$name.csv" >>"$work/$name.rounds"
  done
  # The round with the median ratio gives the case's times and ratio.
  read -r ours base ratio < <(sort -g -k3 "$work/$name.rounds" | sed -n 3p)
  ratio=$(awk -v r="$ratio" 'BEGIN{printf "%.2f", r}')
  # Pages touched, which unlike the times do not drift.
  pages=$(/usr/bin/time -f %R "$kelvane" "${args[@]}" 2>&1 >/dev/null | tail -1)
  min_pages=$(/usr/bin/time -f %R "$work/$name.min" 2>&1 >/dev/null | tail -1)
  printf '%-16s %12.3f %12.3f %8s %9s %9s\n' "$name" "$(awk -v a="$ours" 'BEGIN{print a*1000}')" \
    "$(awk -v b="$base" 'BEGIN{print b*1000}')" "$ratio" "$pages" "$min_pages"
  worst=$(awk -v w="$worst" -v r="$ratio" 'BEGIN{print (r>w)?r:w}')
done
echo "worst ratio: $worst (target <= 1.5)"

#!/usr/bin/env bash
# A GET of a 50 MB body into a byte stream through the REST client, against
# `curl -s -o /dev/null` of the same loopback URL in the same run.
# Prints the wall-time ratio (ours / curl; target at most 1.2) and our peak
# memory (target under 32 MiB). Exits 1 when a target is missed.
#
# usage: bench/rest_get_stream.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench

build="${1:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_rest_get_stream >/dev/null

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT


size=$((50 * 1000 * 1000))
"$build/bench/bench_rest_get_stream" serve "$size" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")/big"

got="$("$build/bench/bench_rest_get_stream" get "$url")"
[[ "$got" == "$size" ]] || { echo "received $got bytes, expected $size" >&2; exit 1; }

hyperfine -N --warmup 3 --runs 30 --export-csv "$work/times.csv" \
  "curl -s -o /dev/null $url" "$build/bench/bench_rest_get_stream get $url" >/dev/null 2>&1
# CSV: command,mean,... (seconds); row 2 is curl, row 3 ours.
read -r base ours < <(awk -F, 'NR==2{a=$2} NR==3{b=$2} END{print a, b}' "$work/times.csv")
ratio="$(awk -v a="$ours" -v b="$base" 'BEGIN{printf "%.2f", a/b}')"

peak_kib=0
for _ in 1 2 3; do
  kib="$(/usr/bin/time -f %M "$build/bench/bench_rest_get_stream" get "$url" 2>&1 >/dev/null | tail -1)"
  ((kib > peak_kib)) && peak_kib=$kib
done
peak_mib="$(awk -v k="$peak_kib" 'BEGIN{printf "%.1f", k/1024}')"

printf '%-24s %10s %10s %8s %12s\n' case "ours ms" "curl ms" ratio "peak MiB"
printf '%-24s %10.1f %10.1f %8s %12s\n' "GET 50 MB to a stream" \
  "$(awk -v s="$ours" 'BEGIN{print s*1000}')" "$(awk -v s="$base" 'BEGIN{print s*1000}')" "$ratio" "$peak_mib"

fail=0
awk -v r="$ratio" 'BEGIN{exit !(r > 1.2)}' && { echo "ratio above 1.2" >&2; fail=1; }
((peak_kib >= 32 * 1024)) && { echo "peak memory not under 32 MiB" >&2; fail=1; }
exit "$fail"

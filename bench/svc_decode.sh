#!/usr/bin/env bash
# Decoding worker lists of 10,000 and 100,000 workers (about 3 and 30 MB of
# JSON) through GetClusterWorkers from a loopback server. Prints, for each,
# the decode rate, our time against `curl -s -o /dev/null` of the same reply
# in the same run, and peak memory; then the growth of time per byte from
# the small list to the large one (target: at most 1.5, i.e. linear).
#
# usage: bench/svc_decode.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench

build="${1:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_svc_decode >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

printf '%-16s %8s %10s %10s %8s %10s\n' case MB "ours ms" "MB/s" "vs curl" "peak MiB"
declare -A per_byte
for n in 10000 100000; do
  "$build/bench/bench_svc_decode" serve "$n" >"$work/port-$n" &
  pids+=($!)
  for _ in $(seq 200); do [[ -s "$work/port-$n" ]] && break; sleep 0.05; done
  read -r port bytes <"$work/port-$n"
  url="http://127.0.0.1:$port"

  read -r count _ < <("$build/bench/bench_svc_decode" get "$url")
  [[ "$count" == "$n" ]] || { echo "decoded $count workers, expected $n" >&2; exit 1; }

  hyperfine -N --warmup 2 --runs 10 --export-csv "$work/times-$n.csv" \
    "curl -s -o /dev/null $url/v1/clusters/c1/workers" "$build/bench/bench_svc_decode get $url" >/dev/null 2>&1
  read -r base ours < <(awk -F, 'NR==2{a=$2} NR==3{b=$2} END{print a, b}' "$work/times-$n.csv")
  peak_kib="$(/usr/bin/time -f %M "$build/bench/bench_svc_decode" get "$url" 2>&1 >/dev/null | tail -1)"

  per_byte[$n]="$(awk -v t="$ours" -v b="$bytes" 'BEGIN{printf "%.12f", t/b}')"
  printf '%-16s %8.1f %10.1f %10.1f %8.2f %10.1f\n' "$n workers" \
    "$(awk -v b="$bytes" 'BEGIN{print b/1e6}')" "$(awk -v s="$ours" 'BEGIN{print s*1000}')" \
    "$(awk -v b="$bytes" -v s="$ours" 'BEGIN{print b/1e6/s}')" \
    "$(awk -v a="$ours" -v b="$base" 'BEGIN{print a/b}')" \
    "$(awk -v k="$peak_kib" 'BEGIN{print k/1024}')"
done

growth="$(awk -v a="${per_byte[100000]}" -v b="${per_byte[10000]}" 'BEGIN{printf "%.2f", a/b}')"
echo "time per byte, 100,000 against 10,000 workers: $growth"
awk -v g="$growth" 'BEGIN{exit !(g > 1.5)}' && { echo "decoding is not linear" >&2; exit 1; }
exit 0

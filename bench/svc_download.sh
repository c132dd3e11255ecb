#!/usr/bin/env bash
# The configuration download of a 40 MB bundle through StoreKubeConfig
# (streamed to disk, unpacked, moved into place), against `curl -s -o` plus
# `unzip -q` of the same archive from the same loopback server in the same
# run. Prints the wall-time ratio (ours / curl+unzip; target at most 1.2)
# and our peak memory (target under 32 MiB). Exits 1 when a target is missed.
#
# The bundle unpacks to a third more than its size, which must stay within
# the plug-in's unpacked limit (KELVANE_MAX_UNPACKED_BYTES, 64 MiB unless the
# build sets another): a larger one is refused, as it would be from the
# service.
#
# usage: bench/svc_download.sh [build-dir] [MB]     (default: build 40)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench

build="${1:-build}"
mb="${2:-40}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_svc_download >/dev/null

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/bench_svc_download" make "$work/bundle.zip" "$mb"
size="$(stat -c %s "$work/bundle.zip")"
"$build/bench/bench_svc_download" serve "$work/bundle.zip" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")"

got="$("$build/bench/bench_svc_download" fetch "$url" "$work/ours")"
[[ "$got" == "$work/ours/c1/kube-config-c1.yml" ]] || { echo "unexpected result: $got" >&2; exit 1; }
cmp -s "$work/ours/c1/blob0.pem" <(unzip -p "$work/bundle.zip" kubeConfig-bench/blob0.pem) ||
  { echo "unpacked content differs" >&2; exit 1; }

hyperfine -N --warmup 1 --runs 8 --export-csv "$work/times.csv" \
  --prepare "rm -rf $work/ours $work/base" \
  "sh -c 'mkdir -p $work/base && curl -s -o $work/base/b.zip $url/v1/clusters/c1/config && unzip -q -o $work/base/b.zip -d $work/base && rm $work/base/b.zip'" \
  "$build/bench/bench_svc_download fetch $url $work/ours" >/dev/null 2>&1
# CSV: command,mean,... (seconds); row 2 is curl+unzip, row 3 ours.
read -r base ours < <(awk -F, 'NR==2{a=$2} NR==3{b=$2} END{print a, b}' "$work/times.csv")
ratio="$(awk -v a="$ours" -v b="$base" 'BEGIN{printf "%.2f", a/b}')"

peak_kib=0
for _ in 1 2 3; do
  rm -rf "$work/ours"
  kib="$(/usr/bin/time -f %M "$build/bench/bench_svc_download" fetch "$url" "$work/ours" 2>&1 >/dev/null | tail -1)"
  ((kib > peak_kib)) && peak_kib=$kib
done
peak_mib="$(awk -v k="$peak_kib" 'BEGIN{printf "%.1f", k/1024}')"

printf '%-28s %10s %14s %8s %10s\n' case "ours ms" "curl+unzip ms" ratio "peak MiB"
printf '%-28s %10.1f %14.1f %8s %10s\n' "download $((size / 1000000)) MB bundle" \
  "$(awk -v s="$ours" 'BEGIN{print s*1000}')" "$(awk -v s="$base" 'BEGIN{print s*1000}')" \
  "$ratio" "$peak_mib"

fail=0
awk -v r="$ratio" 'BEGIN{exit !(r > 1.2)}' && { echo "ratio above 1.2" >&2; fail=1; }
((peak_kib >= 32 * 1024)) && { echo "peak memory not under 32 MiB" >&2; fail=1; }
exit "$fail"

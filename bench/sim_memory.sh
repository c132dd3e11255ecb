#!/usr/bin/env bash
# kelvane-sim under load: its resident memory must stay flat over 100,000
# requests, and one listing of 10,000 workers must come back whole.
#
# The requests cycle through every kind the simulator serves: token grants
# and refreshes, listings of clusters and workers with a valid identity,
# worker actions, cluster create and remove, refusals, the configuration
# bundle (see bench/sim_load.cpp). Resident memory (VmRSS) is read at start,
# after 10,000 requests and after 100,000; the first 10,000 fill what is
# bounded by design (refresh tokens, connection threads, allocator arenas),
# so "flat" means the last 90,000 added at most 1 MiB.
# The listing runs against a second simulator seeded with one cluster of
# 10,000 workers; its time is one GET, from sending to the parsed reply.
# Exits 1 when memory grew past the limit or a request got a wrong reply.
#
# usage: bench/sim_memory.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build="${1:-build}"
if [[ ! -x "$build/kelvane-sim" ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target kelvane-sim bench_sim_load >/dev/null

work="$(mktemp -d)"
sim_pid=""
stop_sim() {
  if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  sim_pid=""
}
trap 'stop_sim; rm -rf "$work"' EXIT

# Starts a simulator with the given options; sets sim_pid and url.
start_sim() {
  "$build/kelvane-sim" --port 0 --deploy-delay 0 "$@" >"$work/url" 2>/dev/null &
  sim_pid=$!
  for _ in $(seq 200); do [[ -s "$work/url" ]] && break; sleep 0.05; done
  url="$(head -1 "$work/url")"
  [[ -n "$url" ]] || { echo "kelvane-sim did not start" >&2; exit 1; }
}

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$sim_pid/status"; }
peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$sim_pid/status"; }

start_sim
at_start="$(rss_kib)"
"$build/bench/bench_sim_load" "$url" 10000
after_10k="$(rss_kib)"
start="$(date +%s.%N)"
"$build/bench/bench_sim_load" "$url" 90000
took="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.1f", b-a}')"
after_100k="$(rss_kib)"
peak="$(peak_kib)"
stop_sim
growth=$((after_100k - after_10k))

echo '{"clusters":[{"account":"acc-0001","name":"big","state":"normal","workerCount":10000}]}' \
  >"$work/seed.json"
start_sim --seed "$work/seed.json"
read -r list_ms list_bytes < <("$build/bench/bench_sim_load" "$url" --list big 10000)
stop_sim

printf '%-44s %10s\n' "RSS at start (KiB)" "$at_start"
printf '%-44s %10s\n' "RSS after 10,000 requests (KiB)" "$after_10k"
printf '%-44s %10s\n' "RSS after 100,000 requests (KiB)" "$after_100k"
printf '%-44s %10s\n' "peak RSS (KiB)" "$peak"
printf '%-44s %10s\n' "growth over the last 90,000 (KiB; limit 1024)" "$growth"
printf '%-44s %10s\n' "time for the last 90,000 requests (s)" "$took"
printf '%-44s %10s\n' "one listing of 10,000 workers (ms)" "$list_ms"
printf '%-44s %10s\n' "its reply (bytes)" "$list_bytes"
if ((growth > 1024)); then
  echo "flat: no, memory grew by more than 1 MiB over the last 90,000 requests" >&2
  exit 1
fi
echo "flat: yes"

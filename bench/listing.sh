#!/usr/bin/env bash
# Listing at scale: kelvane listing the workers of a 5,000-worker and of a
# 100,000-worker cluster, and 100,000 clusters, from one loopback server,
# against `curl -s -o /dev/null` fetching the same list, side by side; and
# kelvane's peak memory for each case.
#
# Each case is timed in three hyperfine rounds, the two programs taking turns
# at going first, since a virtual machine drifts from one second to the next;
# a round compares their median times, and the case reports its median round.
#
# Prints a table (case, reply size, kelvane and curl median times, their
# ratio, kelvane's peak memory and its budget, and the memory pages each of
# kelvane and curl touched: on some virtual machines a page touched for the
# first time costs more than ten microseconds, and the page counts, unlike
# the times, do not drift), then one line per target:
#   100,000 workers: ratio at most 2
#   5,000 workers:   ratio at most 1.5
#   every case:      peak memory at most the reply's size + 16 MiB
# A missed target is reported, not failed: the exit status is non-zero only
# when the setup fails or kelvane's output is not the list it was given.
#
# usage: bench/listing.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench

build="${1:-build}"
if [[ ! -x "$build/kelvane" || ! -x "$build/nb" || ! -x "$build/kelvane-sim" ]]; then
  static_deps="$(scripts/linux-deps.sh)"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_WITH_SIM=ON \
    -DKELVANE_WITH_DEVHOST=ON -DKELVANE_STATIC_DEPS="$static_deps" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kelvane nb kelvane-sim >/dev/null
fi
build="$(cd "$build" && pwd)"
kelvane="$build/kelvane"

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" -j"$(nproc)" --target bench_listing_server >/dev/null
listing_server="$build/bench/bench_listing_server"

# Waits until FILE holds at least LINES lines, while the process PID lives.
wait_lines() {
  local file="$1" lines="$2" pid="$3"
  for _ in $(seq 600); do
    [[ -f "$file" && "$(wc -l <"$file")" -ge "$lines" ]] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$file: no start-up line from process $pid" >&2
  return 1
}

# A hermetic home that nothing outside this run reads or writes.
export NIMBARA_HOME="$work/home" HOME="$work/home" LANG=C.UTF-8 NIMBARA_COLOR=false
mkdir -p "$NIMBARA_HOME/.nimbara/plugins/kelvane"

# Log in with the host against the local service. Its tokens outlive the run
# by far, so no run refreshes one and the service can go once logged in: the
# plug-in checks a token's times locally before it asks the list server.
"$build/kelvane-sim" --port 0 --token-lifetime 86400 >"$work/sim.url" 2>"$work/sim.log" &
sim=$!
pids+=("$sim")
wait_lines "$work/sim.url" 1 "$sim"
sim_port="$(head -1 "$work/sim.url")"
sim_port="${sim_port##*:}"
"$build/nb" login -a "http://api.localhost:$sim_port" -u user@example.com -p password \
  </dev/null >"$work/login.out" 2>&1 || { cat "$work/login.out" >&2; echo "login failed" >&2; exit 1; }
kill "$sim"
wait "$sim" 2>/dev/null || true

"$listing_server" >"$work/server.out" 2>"$work/server.log" &
server=$!
pids+=("$server")
wait_lines "$work/server.out" 4 "$server"
url="http://127.0.0.1:$(head -1 "$work/server.out")"
reply_bytes() { awk -v p="$1" '$1 == p { print $2 }' "$work/server.out"; }

# Every address the plug-in could fall back to is the list server's, so a
# stray request stays on this machine; a fresh update cache means the runs
# ask the repository nothing; `api` stores the endpoint after asking the
# server for its configuration, as a user would set it.
export KELVANE_SERVICE_ENDPOINT="$url" KELVANE_STAGE_SERVICE_ENDPOINT="$url"
export KELVANE_PLUGIN_REPO="$url" KELVANE_STAGE_PLUGIN_REPO="$url"
printf '{"latest-version":"0.0.1","latest-version-checked":"%s"}' "$(date +%Y-%m-%dT%H:%M:%S%:z)" \
  >"$NIMBARA_HOME/.nimbara/plugins/kelvane/config.json"
"$kelvane" api "$url" >"$work/api.out" 2>&1 || {
  cat "$work/api.out" >&2
  echo "kelvane api $url failed" >&2
  exit 1
}

# Each case: name, the path of its list, the number of rows, a pattern only
# its rows match, and kelvane's arguments.
cases=(
  "5,000 workers|/v1/clusters/w5k/workers|5000|^kube-w5k-cr|workers w5k"
  "100,000 workers|/v1/clusters/w100k/workers|100000|^kube-w100k-cr|workers w100k"
  "100,000 clusters|/v1/clusters|100000|^bench-[0-9]|clusters"
)

declare -A ratio_of
memory_missed=""
rows=()
for entry in "${cases[@]}"; do
  IFS='|' read -r name path count pattern arguments <<<"$entry"
  read -r -a args <<<"$arguments"
  bytes="$(reply_bytes "$path")"

  # The output first: a run that lists nothing would be fast for nothing.
  before="$(wc -l <"$work/server.log")"
  status=0
  "$kelvane" "${args[@]}" >"$work/list.out" 2>"$work/list.err" || status=$?
  got="$(grep -c -- "$pattern" "$work/list.out" || true)"
  if [[ "$status" -ne 0 || "$got" -ne "$count" ]]; then
    echo "kelvane ${args[*]}: exit code $status, $got rows, expected 0 and $count" >&2
    tail -5 "$work/list.err" >&2
    exit 1
  fi
  # The server logs a request once it has answered it, which may be a moment
  # after kelvane is gone.
  for _ in $(seq 100); do (($(wc -l <"$work/server.log") > before)) && break; sleep 0.05; done
  sleep 0.2
  asked="$(tail -n +"$((before + 1))" "$work/server.log")"
  if [[ "$asked" != "GET $path 200" ]]; then
    printf 'kelvane %s asked more than its list:\n%s\n' "${args[*]}" "$asked" >&2
    exit 1
  fi

  # Small lists take few milliseconds: more runs for the same steadiness.
  if ((count <= 10000)); then runs=(--warmup 10 --runs 60); else runs=(--warmup 3 --runs 20); fi
  : >"$work/rounds"
  for round in 1 2 3; do
    if ((round % 2 == 1)); then
      order=("$kelvane ${args[*]}" "curl -s -o /dev/null $url$path")
    else
      order=("curl -s -o /dev/null $url$path" "$kelvane ${args[*]}")
    fi
    hyperfine -N "${runs[@]}" --export-csv "$work/times.csv" "${order[@]}" >/dev/null 2>&1
    # CSV: command,mean,stddev,median,user,system,min,max (seconds)
    awk -F, -v k="$kelvane" 'NR > 1 { if (index($1, k) == 1) a = $4; else b = $4 }
      END { print a, b, a / b }' "$work/times.csv" >>"$work/rounds"
  done
  read -r ours base _ < <(sort -g -k3 "$work/rounds" | sed -n 2p)
  read -r peak_kib faults < <(/usr/bin/time -f '%M %R' "$kelvane" "${args[@]}" 2>&1 >/dev/null | tail -1)
  read -r curl_faults < <(/usr/bin/time -f '%R' curl -s -o /dev/null "$url$path" 2>&1 | tail -1)

  ratio="$(awk -v a="$ours" -v b="$base" 'BEGIN{printf "%.2f", a/b}')"
  ratio_of[$name]="$ratio"
  reply_mib="$(awk -v b="$bytes" 'BEGIN{printf "%.1f", b/1048576}')"
  peak_mib="$(awk -v k="$peak_kib" 'BEGIN{printf "%.1f", k/1024}')"
  budget_mib="$(awk -v b="$bytes" 'BEGIN{printf "%.1f", b/1048576 + 16}')"
  awk -v p="$peak_kib" -v b="$bytes" 'BEGIN{exit !(p*1024 > b + 16*1048576)}' &&
    memory_missed+="; $name ($peak_mib MiB, budget $budget_mib MiB)"
  rows+=("$(printf '%-18s %9s %11.1f %9.1f %7s %9s %10s %8s %8s' "$name" "$reply_mib" \
    "$(awk -v s="$ours" 'BEGIN{print s*1000}')" "$(awk -v s="$base" 'BEGIN{print s*1000}')" \
    "$ratio" "$peak_mib" "$budget_mib" "$faults" "$curl_faults")")
done

printf '%-18s %9s %11s %9s %7s %9s %10s %8s %8s\n' case "reply MiB" "kelvane ms" "curl ms" ratio \
  "peak MiB" "budget MiB" "kl pages" "curl pgs"
printf '%s\n' "${rows[@]}"

verdict() { awk -v r="$1" -v t="$2" 'BEGIN{print (r <= t) ? "met" : "missed"}'; }
echo "100,000 workers: ratio ${ratio_of[100,000 workers]} (target <= 2): $(verdict "${ratio_of[100,000 workers]}" 2)"
echo "5,000 workers: ratio ${ratio_of[5,000 workers]} (target <= 1.5): $(verdict "${ratio_of[5,000 workers]}" 1.5)"
if [[ -z "$memory_missed" ]]; then
  echo "peak memory: every case within its reply + 16 MiB: met"
else
  echo "peak memory: reply + 16 MiB missed by ${memory_missed#; }"
fi
exit 0

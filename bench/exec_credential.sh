#!/usr/bin/env bash
# kubectl through the credential command that `cluster-config --merge`
# writes, against the same kubectl with the bundle's fixed token, side by
# side in one run against kelvane-sim's master of one cluster.
#
# 1. `kubectl get nodes`, exec kubeconfig against static kubeconfig: the
#    ratio of their median times. Target: at most 1.1 (the credential step
#    costs under a tenth of kubectl's own call).
# 2. `cluster-token demo` with a valid token against `cluster-token --help`,
#    through nb and alone: the credential costs about what the help does.
# 3. Twenty kubectl processes at once, all finding the access token expired:
#    every one succeeds, and the simulator's /sim/stats counts at most one
#    refresh (the runs share the login's refresh lock).
#
# Like the start-up bench, each timing runs in rounds, the two commands
# taking turns at going first, and the median round's ratio is reported.
# It reports a miss; it does not fail on one.
#
# usage: bench/exec_credential.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench --kubectl

build="${1:-build}"
if [[ ! -x "$build/kelvane" || ! -x "$build/nb" || ! -x "$build/kelvane-sim" ]]; then
  static_deps="$(scripts/linux-deps.sh)"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_STATIC_DEPS="$static_deps" \
    >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kelvane kelvane-sim nb >/dev/null
fi
build="$(cd "$build" && pwd)"

work="$(mktemp -d)"
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export PATH="$build:$PATH" LANG=C.UTF-8

# start_sim NAME TOKEN-LIFETIME: a simulator, a home logged in to it, and
# cluster demo merged twice: $work/NAME/exec.yml and $work/NAME/static.yml.
start_sim() {
  local name="$1" lifetime="$2" dir="$work/$1" base
  mkdir -p "$dir/home"
  "$build/kelvane-sim" --port 0 --token-lifetime "$lifetime" --deploy-delay 0 \
    >"$dir/sim.out" 2>"$dir/sim.log" &
  sims+=($!)
  for _ in $(seq 100); do
    base="$(head -1 "$dir/sim.out" 2>/dev/null || true)"
    [[ -n "$base" ]] && break
    sleep 0.05
  done
  [[ -n "$base" ]] || { echo "kelvane-sim did not start" >&2; cat "$dir/sim.log" >&2; exit 1; }
  export NIMBARA_HOME="$dir/home" HOME="$dir/home"
  nb login -a "http://api.localhost:${base##*:}" -u user@example.com -p password >/dev/null
  nb kl api "$base" >/dev/null
  nb kl cluster-create --name demo >/dev/null
  KUBECONFIG="$dir/exec.yml" nb kl cluster-config --merge demo >/dev/null
  KUBECONFIG="$dir/static.yml" nb kl cluster-config --merge --static-credentials demo >/dev/null
  sim_base="$base"
}

# rounds A B: hyperfine over A and B in five rounds, alternating which goes
# first; prints "median-ms-A median-ms-B ratio" of the median round.
rounds() {
  local a="$1" b="$2" csv="$work/round.csv"
  : >"$work/rounds"
  for round in 1 2 3 4 5; do
    if ((round % 2 == 1)); then set -- "$a" "$b"; else set -- "$b" "$a"; fi
    hyperfine -N --warmup 3 --runs 20 --export-csv "$csv" "$1" "$2" >/dev/null 2>&1
    awk -F, -v a="$a" 'NR > 1 { if ($1 == a) x = $4; else y = $4 }
      END { print x * 1000, y * 1000, x / y }' "$csv" >>"$work/rounds"
  done
  sort -g -k3 "$work/rounds" | sed -n 3p
}

start_sim valid 3600
dir="$work/valid"
# kubectl keeps its discovery cache under HOME: warm it for both.
kubectl --kubeconfig "$dir/exec.yml" get nodes >/dev/null
kubectl --kubeconfig "$dir/static.yml" get nodes >/dev/null

printf '%-34s %10s %10s %7s %s\n' case "ms" "base ms" ratio target
read -r ours base ratio < <(rounds "kubectl --kubeconfig $dir/exec.yml get nodes" \
  "kubectl --kubeconfig $dir/static.yml get nodes")
printf '%-34s %10.1f %10.1f %7.3f %s\n' "kubectl get nodes: exec / static" "$ours" "$base" \
  "$ratio" "<= 1.1"
worst="$ratio"
read -r ours base ratio < <(rounds "nb kl cluster-token demo" "nb kl cluster-token --help")
printf '%-34s %10.1f %10.1f %7.3f %s\n' "nb kl cluster-token / its --help" "$ours" "$base" \
  "$ratio" "about 1"
read -r ours base ratio < <(rounds "$build/kelvane cluster-token demo" \
  "$build/kelvane cluster-token --help")
printf '%-34s %10.1f %10.1f %7.3f %s\n' "kelvane cluster-token / its --help" "$ours" "$base" \
  "$ratio" "about 1"

# Twenty at once, on an access token that has just expired.
start_sim expired 3
dir="$work/expired"
sleep 4
for i in $(seq 20); do
  kubectl --kubeconfig "$dir/exec.yml" get nodes >"$dir/get.$i.out" 2>&1 &
  pids[i]=$!
done
failed=0
for i in $(seq 20); do wait "${pids[i]}" || { failed=$((failed + 1)); cat "$dir/get.$i.out" >&2; }; done
stats="$(curl -s "$sim_base/sim/stats")"
refreshes="$(python3 -c 'import json,sys; print(json.load(sys.stdin)["iam"]["refreshes"])' \
  <<<"$stats")"
echo "20 kubectl at once on an expired token: $((20 - failed)) succeeded, $refreshes IAM" \
  "refresh(es) (target: 20, at most 1); /sim/stats: $stats"

if awk -v r="$worst" 'BEGIN{exit !(r > 1.1)}' || ((failed > 0 || refreshes > 1)); then
  echo "MISS: a target above was not met"
fi

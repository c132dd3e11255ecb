#!/usr/bin/env bash
# A short tour of kelvane against the bundled local service, from a fresh
# machine: installs what is missing, builds, starts kelvane-sim on a free
# loopback port, logs in with the development host `nb` and runs real
# commands. Everything lives in a temporary NIMBARA_HOME, so the user's own
# files are never touched; the simulator stops at the end, also on Ctrl-C.
#
# usage: scripts/tour.sh [build-dir]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --kubectl
build="${1:-build}"
static_deps="$(scripts/linux-deps.sh)"
# The build's output is shown only when it fails: the static link's notes
# about the C library's name lookups are expected (see the README's Build).
build_log="$(mktemp "${TMPDIR:-/tmp}/kelvane-tour-build.XXXXXX")"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_STATIC_DEPS="$static_deps" &&
  cmake --build "$build" -j"$(nproc)" --target kelvane kelvane-sim nb; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"
build="$(cd "$build" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/kelvane-tour.XXXXXX")"
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Access tokens live five seconds, so the later steps of the tour run on
# tokens the plug-in has refreshed by itself.
token_lifetime=5
mkfifo "$work/sim.out"
"$build/kelvane-sim" --port 0 --token-lifetime "$token_lifetime" --deploy-delay 3 \
  >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
exec 3<"$work/sim.out"
if ! read -r -t 10 base <&3; then
  echo "kelvane-sim did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi
# Keep draining the simulator's output so it never blocks on a full pipe.
cat <&3 >/dev/null &

export NIMBARA_HOME="$work/home"
# The plug-in's update check asks the simulator's repository listing.
export KELVANE_PLUGIN_REPO="$base" KELVANE_STAGE_PLUGIN_REPO="$base"
mkdir -p "$NIMBARA_HOME"

step() {
  printf '\n\033[1m$ nb %s\033[0m\n' "$*"
  "$build/nb" "$@"
}

# nb finds the token services by swapping the endpoint's first host label
# ("api" becomes "iam"); names under "localhost" stay on loopback.
port="${base##*:}"
echo "kelvane-sim serves $base (access tokens live ${token_lifetime}s)"
step login -a "http://api.localhost:$port" -u user@example.com -p password
step kl api "$base"
step kl api
step kl datacenters
step kl machine-types ams01
step kl cluster-create --name demo
step kl clusters
echo
echo "(waiting for the access token to expire; the next command refreshes it)"
sleep $((token_lifetime + 1))
step kl cluster-get demo
step kl worker-add demo 2
step kl workers demo
step kl cluster-config demo
# The unpacked configuration reaches the simulator's master of the cluster.
# kubectl keeps a cache under HOME, which stays in the tour's folder too.
kubeconfig="$NIMBARA_HOME/.nimbara/plugins/kelvane/clusters/demo/kube-config-ams01-demo.yml"
for args in "get nodes" "version"; do
  printf '\n\033[1m$ KUBECONFIG=%s kubectl %s\033[0m\n' "$kubeconfig" "$args"
  # shellcheck disable=SC2086 # the words of $args are kubectl's arguments
  HOME="$NIMBARA_HOME" KUBECONFIG="$kubeconfig" kubectl $args
done
# Or merged into a kubeconfig, here one of the tour's own: the Kubernetes CLI
# then reaches the cluster with no KUBECONFIG of the cluster's, and asks
# `nb kl cluster-token demo` for a fresh token on every call, so it keeps
# working after the access token it started with has expired.
export KUBECONFIG="$NIMBARA_HOME/kube/config"
export PATH="$build:$PATH"
step kl cluster-config --merge demo
printf '\n\033[1m$ kubectl get nodes\033[0m\n'
HOME="$NIMBARA_HOME" kubectl get nodes
echo
echo "(waiting for the access token to expire; kubectl's next call has nb renew it)"
sleep $((token_lifetime + 1))
printf '\n\033[1m$ kubectl get nodes\033[0m\n'
HOME="$NIMBARA_HOME" kubectl get nodes
step kl cluster-rm -f --wait demo
step kl clusters
# One token request was nb's login; every other one was a refresh by the plug-in.
grants=$(grep -cE 'POST /(oidc|oauth)/token 200' "$work/sim.log" || true)
echo
echo "The plug-in refreshed expired tokens $((grants - 1)) time(s) without asking," \
  "kubectl's credential included."
echo "Tour finished; the simulator stops and the temporary home is removed."

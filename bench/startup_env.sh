# Sourced, not run, by bench/startup.sh and scripts/startup-order.sh: the
# functions the build places for a fast start are the ones the start-up
# bench's cases run, so both take their cases and set-up from here.

# The host's most frequent calls: a name and the arguments kelvane gets.
startup_cases=(
  "SendMetadata|SendMetadata"
  "help|--help"
  "help-cluster-rm|help cluster-rm"
  "usage-failure|clusters -x"
  "api-display|api"
)

# startup_env BUILD-DIR: builds kelvane in BUILD-DIR unless it is there and
# sets `kelvane` to its path; sets `work` to a folder removed at exit, which
# holds a hermetic home whose update cache is fresh: the runs ask the
# repository nothing.
startup_env() {
  local build="$1"
  if [[ ! -x "$build/kelvane" ]]; then
    local static_deps
    static_deps="$(scripts/linux-deps.sh)"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_STATIC_DEPS="$static_deps" \
      >/dev/null
    cmake --build "$build" -j"$(nproc)" --target kelvane >/dev/null
  fi
  kelvane="$(cd "$build" && pwd)/kelvane"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  export NIMBARA_HOME="$work/home" HOME="$work/home" LANG=C.UTF-8
  mkdir -p "$NIMBARA_HOME/.nimbara/plugins/kelvane"
  printf '{"latest-version":"0.0.1","latest-version-checked":"%s"}' \
    "$(date +%Y-%m-%dT%H:%M:%S%:z)" >"$NIMBARA_HOME/.nimbara/plugins/kelvane/config.json"
}

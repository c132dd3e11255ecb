#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a fixed time, two at a time.
# Each target starts from its seeds in fuzz/corpus/<target>; what it adds to
# the corpus, its log and any finding stay in the build folder. Any finding
# (a sanitizer report, a failed check, a crash, a hang, a leak) fails the
# script, after printing the tail of that target's log.
#
# usage: scripts/fuzz.sh [seconds-per-target] [build-dir]   (default: 20 build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --fuzz

seconds="${1:-20}"
build="${2:-build-fuzz}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -O1" \
  "-DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -O1" -DKELVANE_WERROR=ON \
  -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF -DKELVANE_WITH_SIM=OFF -DKELVANE_WITH_DEVHOST=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all

work="$build/fuzz/runs"
mkdir -p "$work"
targets=()
for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done

# The targets that read JSON get its tokens, deep nesting among them.
json_targets=" cf_config claims error_reply host_config json_tree plugin_settings records token_reply update_listing "

run() {
  local t="$1"
  local dict=()
  if [[ "$json_targets" == *" $t "* ]]; then dict=(-dict=fuzz/json.dict); fi
  rm -rf "$work/$t/findings"
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  # The first corpus folder takes what the run finds; the seeds are only read.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$t/findings/" "${dict[@]}" \
    "$work/$t/corpus" "fuzz/corpus/$t" >"$work/$t/log" 2>&1
}

declare -A pid_of
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= 2)); do wait -n || true; done
  run "$t" &
  pid_of[$t]=$!
done

failed=0
printf '%-18s %14s %10s\n' target executions result
for t in "${targets[@]}"; do
  rc=0
  wait "${pid_of[$t]}" || rc=$?
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -1)"
  if ((rc == 0)); then
    printf '%-18s %14s %10s\n' "$t" "${execs:-?}" ok
  else
    printf '%-18s %14s %10s\n' "$t" "${execs:-?}" "FAILED($rc)"
    failed=1
  fi
done
if ((failed)); then
  for t in "${targets[@]}"; do
    if ls "$work/$t/findings/"* >/dev/null 2>&1 || ! grep -q '^stat::number_of_executed_units' "$work/$t/log"; then
      echo "--- $t: $work/$t/log" >&2
      tail -40 "$work/$t/log" >&2
    fi
  done
  exit 1
fi

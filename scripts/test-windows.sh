#!/usr/bin/env bash
# Builds the unit tests of a Windows build (build-windows-ARCH/) and runs them
# under wine through ctest; then lists the tests skipped on Windows with
# their reasons. Exits non-zero when anything fails.
#
# usage: scripts/test-windows.sh [i686|x86_64] [ctest options...]
#   the architecture is x86_64 when not named; i686, the 32-bit build, needs
#   a kernel that runs 32-bit programs (scripts/wine32-check.sh).
#   e.g. scripts/test-windows.sh i686 -R nbsdk_tests
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

arch=x86_64
case "${1:-}" in
  i686 | x86_64) arch="$1"; shift ;;
esac
build="build-windows-$arch"

# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh "$arch"

# The Windows dependency prefix holds Debian's httplib.h, which only
# declares; the tests compile the library's definitions from Debian's source
# package of the same version (tests/CMakeLists.txt splits it with the
# package's own script).
# shellcheck source=scripts/deps.sh
source scripts/deps.sh

if ! command -v python3 >/dev/null; then
  sudo=""
  [[ "$(id -u)" -ne 0 ]] && sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends python3 >/dev/null
fi
KELVANE_HTTPLIB_SOURCE="$(httplib_source)"
export KELVANE_HTTPLIB_SOURCE

scripts/build-windows.sh "$arch" --tests

log="$build/Testing/test-windows.log"
mkdir -p "$(dirname "$log")"
status=0
result="$log"  # the run whose summary and failures are shown
# -V keeps each test's own output, where GoogleTest prints why it skipped.
# Every processor: the one wineserver keeps up with that many programs.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -V "$@" >"$log" 2>&1 || status=$?

failed_ids() {
  sed -n 's/^[[:space:]]*\([0-9][0-9]*\) - .*(\(Failed\|Timeout\|Exception\|SEGFAULT\|Not Run\))$/\1/p' "$1"
}
# Now and then a test program ends under wine before its first case has
# started: it loses its connection to the wineserver ("wine client error:
# ... Connection reset by peer"), or ends at once without a word (one cause
# of which scripts/wine64.sh removes). When only tests (shards, or single
# cases) that never started a case failed, they are run once more, alone; a
# test that fails again fails the run.
if ((status != 0)); then
  failed="$(failed_ids "$log" | tr '\n' ' ')"
  lost=0
  [[ -n "$failed" ]] && lost=1
  for id in $failed; do
    if grep -q "^$id: \[ RUN      \]" "$log"; then lost=0; fi
  done
  if ((lost)); then
    echo "Run again, as they ended under wine before a case of theirs started: $failed"
    status=0
    ctest --test-dir "$build" --output-on-failure -V --rerun-failed \
      >"$log.again" 2>&1 || status=$?
    cat "$log.again" >>"$log"
    result="$log.again"
  fi
fi

# The summary, the failures with their output, and the skipped tests. A run
# that ended before its summary (a test program that could not even list
# its tests) shows how it ended instead.
if grep -q '% tests passed, ' "$result"; then
  sed -n '/% tests passed, /,$p' "$result"
else
  tail -20 "$result"
fi
if ((status != 0)); then
  # Each failed test's failing cases with their output: a shard runs many
  # cases, and those that passed are only noise here. A case that was still
  # running when its program ended (a crash, a timeout) is shown as well;
  # a test that never started a case shows how its program ended. The whole
  # run is in the log.
  for id in $(failed_ids "$result"); do
    echo
    sed -n "s/^[[:space:]]*$id - \(.*\)$/== \1/p" "$result" | head -1
    grep "^$id: " "$result" | grep -v ': Test command:\|: Working Directory:\|: Test timeout computed\|: Environment variables:\|:  GTEST_' |
      sed "s/^$id: //" | awk '
        function show(note,   i) {
          if (note != "") print note
          for (i = 1; i <= n && i <= 60; i++) print block[i]
          if (n > 60) print "... (" n - 60 " more lines in the log)"
          shown = 1
        }
        { all[++lines] = $0 }
        /^\[ RUN      \] / { running = 1; n = 0 }
        running { block[++n] = $0 }
        running && /^\[  FAILED  \] / { show(""); running = 0 }
        running && /^\[       OK \] |^\[  SKIPPED \] / { running = 0 }
        END {
          if (running) show("(the program ended during this case)")
          if (!shown) for (i = 1; i <= lines && i <= 60; i++) print all[i]
          if (lines == 0) print "(the program ended before its first case, without a word)"
        }'
  done
  echo
  echo "(whole log: $log)"
fi
echo
echo "Skipped on Windows ($arch), with the reason each test gave:"
# Lines carry the ctest number of their test ("12: ..."), and a shard runs
# its cases one after another: GoogleTest prints "file:line: Skipped" and
# the reason on the lines after it.
awk '
  match($0, /^[0-9]+: /) {
    id = substr($0, 1, RLENGTH - 2); text = substr($0, RLENGTH + 1)
    if (text ~ /^\[ RUN      \] /) { name[id] = text; sub(/^\[ RUN      \] /, "", name[id]); next }
    if (text ~ /: Skipped$/) { reason[id] = ""; skipping[id] = 1; next }
    if (skipping[id] && text ~ /^\[  SKIPPED \] /) {
      printf "  %s: %s\n", name[id], reason[id]; skipping[id] = 0; next
    }
    if (skipping[id]) reason[id] = reason[id] (reason[id] == "" ? "" : " ") text
  }
' "$log" | sort -u
echo
echo "test-windows $arch: $((SECONDS - started)) s"
exit "$status"

#!/usr/bin/env bash
# Writes cmake/startup-functions.txt: the functions kelvane runs when the
# host starts it for its most frequent calls (the cases of bench/startup.sh:
# the metadata request, help, a usage failure, the endpoint display), which
# the build places side by side at the start of the executable's code.
#
# Why: a start runs some 400 functions spread over 2.5 MB of code, so it
# touches well over a hundred pages of it; on a virtual machine every page
# touched for the first time costs microseconds. Side by side they fill a
# fraction of those pages.
#
# The list is a hint, not a contract: a name that no longer exists is
# skipped by the linker, and a function missing from it is only placed
# further away. Run this again after a change to what the start runs, and
# commit the list it writes.
#
# Needs valgrind and python3. usage: scripts/startup-order.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=bench/startup_env.sh
source bench/startup_env.sh
startup_env "${1:-build}"

nm -n --defined-only "$kelvane" >"$work/symbols"
# The static build's executable is not position-independent: its addresses
# are the ones it runs at.
load=0x108000
[[ "$(readelf -h "$kelvane" | awk '/Type:/ {print $2}')" == EXEC ]] && load=0
# Only functions compiled with a section of their own can be placed: the
# C library's and OpenSSL's archives have none, so the functions of theirs
# that a start runs stay where the linker puts them, and are not listed.
i=0
for entry in "${startup_cases[@]}"; do
  read -r -a args <<<"${entry#*|}"
  # Every instruction's address, in the order run; a position-independent
  # executable is loaded at valgrind's fixed address for it.
  valgrind --tool=lackey --trace-mem=yes --log-file="$work/trace.$i" \
    "$kelvane" "${args[@]}" >/dev/null 2>&1 || true
  i=$((i + 1))
done

python3 - "$work" "$i" "$load" >cmake/startup-functions.txt <<'EOF'
import bisect, re, sys

work, runs, LOAD = sys.argv[1], int(sys.argv[2]), int(sys.argv[3], 16)
# Functions the compiler found identical share one address and one section,
# named after only one of them: every name at an address is listed.
starts, names, aliases = [], [], {}
for line in open(f"{work}/symbols"):
    parts = line.split()
    if len(parts) == 3 and parts[1] in "tTwW":
        at = int(parts[0], 16)
        if starts and starts[-1] == at:
            aliases.setdefault(names[-1], []).append(parts[2])
            continue
        starts.append(at)
        names.append(parts[2])

first = {}   # name -> (run, position) where it first ran
used = {}    # name -> number of runs that ran it
for run in range(runs):
    seen = set()
    for line in open(f"{work}/trace.{run}"):
        if not line.startswith("I"):
            continue
        at = int(line[3:].split(",", 1)[0], 16) - LOAD
        k = bisect.bisect_right(starts, at) - 1
        if k < 0 or at > starts[-1] + 0x100000:
            continue
        name = names[k]
        if name in seen:
            continue
        seen.add(name)
        first.setdefault(name, (run, len(first)))
        used[name] = used.get(name, 0) + 1

# What every call runs comes first, then what fewer of them run; in each
# group, the order of first use.
ordered = sorted(first, key=lambda n: (-used[n], first[n]))
print("# Functions kelvane runs at start, most shared first: written by")
print("# scripts/startup-order.sh, read by the build (kelvane_startup_order).")
print("# Not edited by hand.")
# Each name becomes a linker script pattern, which the build takes only of
# letters, digits, "_" and ".": a name with other bytes is left out here.
plain = re.compile(r"^[A-Za-z0-9_.]+$")
listed = set()
for name in ordered:
    for alias in [name] + aliases.get(name, []):
        if alias not in listed and plain.match(alias):
            listed.add(alias)
            print(alias)
EOF
echo "cmake/startup-functions.txt: $(grep -vc '^#' cmake/startup-functions.txt) functions"

#!/usr/bin/env bash
# Load+save time of a 10,000-row roster next to Python's xml.etree parsing the same file.
# Uses the build folder $LUMORA_BUILD (default: build) and builds the benchmark if needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMORA_BUILD:-$root/build}"
rows=10000

. "$root/bench/bench_lib.sh"
bench_build "$build" datapacket_bench
bench_legend
bench="$build/bench/datapacket_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
roster="$work/roster.xml"
"$bench" --write-roster "$roster" "$rows"

"$bench" --roster "$roster" --benchmark_format=json --benchmark_repetitions=5 \
  >"$work/ours.json" 2>/dev/null

python3 - "$roster" "$work/ours.json" "$rows" <<'PY'
import json, sys, timeit
import xml.etree.ElementTree as ET

roster, results, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
# Best repetition on both sides: the machine is shared, the minimum is the least disturbed.
ours = {}
for b in json.load(open(results))["benchmarks"]:
    if b.get("run_type", "iteration") == "iteration":
        name = b.get("run_name", b["name"])
        ours[name] = min(ours.get(name, float("inf")), b["real_time"])
assert len(ET.parse(roster).getroot().find("ROWDATA")) == rows
runs = 20
etree_ms = min(timeit.repeat(lambda: ET.parse(roster), number=1, repeat=runs)) * 1000.0
size_kb = len(open(roster, "rb").read()) / 1024.0
print("roster: %d rows, %.0f KiB" % (rows, size_kb))
print("lumora load           : %8.2f ms" % ours["BM_Load"])
print("lumora load+save UTF-8: %7.2f ms" % ours["BM_LoadSaveUtf8"])
print("lumora load+save GBK  : %7.2f ms" % ours["BM_LoadSaveLocal"])
print("python xml.etree parse: %7.2f ms (best of %d)" % (etree_ms, runs))
# Speed ratios: the peer's time over ours.
print("ratio lumora load+save (UTF-8) vs xml.etree parse: %.2f" % (etree_ms / ours["BM_LoadSaveUtf8"]))
print("ratio lumora load+save (GBK)   vs xml.etree parse: %.2f" % (etree_ms / ours["BM_LoadSaveLocal"]))
PY

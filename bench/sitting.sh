#!/usr/bin/env bash
# A whole sitting at room scale: lumora-sim plays 250 booths against the headless server on
# this machine (HTTP and FTP, and the server's UDP status poll and "Upload?" on loopback ports
# of the run's own). Prints lumora-sim's per-stage table, the failures (must be 0), the server's
# peak memory and CPU time, and the end of the sitting (packing) against Info-ZIP's zip -6 of
# the same answer packages followed by unzip -t of the result, as a speed ratio (>= 1.0 means
# the end is at least as fast).
# Usage: bench/sitting.sh [BUILD_DIR] [BOOTHS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
booths=${2:-250}
. "$root/bench/bench_lib.sh"
bench_build "$build" lumora-server lumora-sim lumora-pkg
bench_legend
for peer in zip unzip; do
  command -v $peer >/dev/null || { echo "sitting bench: needs Info-ZIP $peer" >&2; exit 1; }
done
exec python3 "$root/bench/sitting_bench.py" "$root" "$build" "$booths"

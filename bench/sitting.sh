#!/usr/bin/env bash
# A whole sitting at room scale: lumora-sim plays 250 booths against the headless server on
# this machine (HTTP and FTP, and the server's UDP status poll and "Upload?" on loopback ports
# of the run's own). Prints lumora-sim's per-stage table, the failures (must be 0), the server's
# peak memory and CPU time, and the end of the sitting (packing) against Info-ZIP's zip -6 of
# the same answer packages as a ratio.
# Usage: bench/sitting.sh [BUILD_DIR] [BOOTHS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
booths=${2:-250}
for program in lumora-server lumora-sim lumora-pkg; do
  [ -x "$build/bin/$program" ] || { echo "sitting bench: build $program first" >&2; exit 1; }
done
command -v zip >/dev/null || { echo "sitting bench: needs Info-ZIP zip" >&2; exit 1; }
exec python3 "$root/bench/sitting_bench.py" "$root" "$build" "$booths"

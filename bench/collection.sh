#!/usr/bin/env bash
# Answer collection at room scale: 40 lumora-sim booths that never upload hold 5 MB packages;
# "collect" fetches them over TCP (code 512) one after another. The same 40 files fetched one
# after another by one long-lived curl over one kept-alive connection to a local HTTP server
# are the peer; the ratio is peer time over ours (>= 0.9 means the collection is at least nine
# tenths as fast).
# Usage: bench/collection.sh [BUILD_DIR] [BOOTHS] [PACKAGE_BYTES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
booths=${2:-40}
size=${3:-5000000}
. "$root/bench/bench_lib.sh"
bench_build "$build" lumora-server lumora-sim lumora-pkg
bench_legend
command -v curl >/dev/null || { echo "collection bench: needs curl" >&2; exit 1; }
exec python3 "$root/bench/collection_bench.py" "$root" "$build" "$booths" "$size"

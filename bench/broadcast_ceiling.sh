#!/usr/bin/env bash
# The server's UDP test broadcast against the protocol's ceiling on this machine: a 64 MiB
# test broadcast over loopback by the real headless lumora-server to 1, 40 and 250 receivers
# that answer every chunk at once, and the same round trips (one 30144-byte chunk, then one
# answer from every receiver) by a bare C++ sender that reads nothing from disk, its receivers
# in another process as they are against the server. Both in turns, BENCH_ROUNDS times (7);
# prints the time per chunk of every round, the medians and their ratio.
#   LUMORA_BUILD=<build folder> (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD:-$root/build}
. "$root/bench/bench_lib.sh"
bench_build "$build" lumora-server lumora-pkg broadcast_ceiling
bench_legend
python3 "$root/bench/broadcast_ceiling.py" "$build/bin/lumora-server" "$build/bin/lumora-pkg" \
  "$build/demo-authority" "$build/bench/broadcast_ceiling"

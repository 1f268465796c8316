#!/usr/bin/env bash
# UDP test broadcast at loopback: a 64 MiB test sent by the real headless lumora-server,
# received once by the booth core (tests/booth_driver: blocks written to its test folder,
# each acknowledged) and once by an acknowledge-only Python socket that writes nothing,
# which is the rate the server sends at when the receiver costs nothing. Both are timed
# on the receiving side from the first block to the last. Prints the two rates, their ratio
# (booth / server send rate) and the booth's overhead per block.
#   LUMORA_BUILD=<build folder> (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD:-$root/build}
. "$root/bench/bench_lib.sh"
bench_build "$build" lumora-server lumora-pkg booth_driver
bench_legend
authority=$build/demo-authority
python3 "$root/bench/booth_broadcast_bench.py" "$build/bin/lumora-server" \
  "$build/tests/booth_driver" "$build/bin/lumora-pkg" "$authority"

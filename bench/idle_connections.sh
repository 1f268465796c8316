#!/usr/bin/env bash
# Booths served while 1,100 idle connections from other addresses hold the console's
# descriptors, under a hard open-files limit of 1024 and a raisable one (idle_connections.py).
#   LUMORA_BUILD=<build folder> (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD:-$root/build}
. "$root/bench/bench_lib.sh"
bench_build "$build" net_test_server
exec python3 "$root/bench/idle_connections.py" "$build/tests/net_test_server"

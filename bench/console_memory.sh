#!/usr/bin/env bash
# The console's memory over a long sitting: lumora-sim plays a room of booths (1,000 by
# default) against the real headless lumora-server; the booths log in, fetch the test and
# poll /Start every 50 ms instead of every 2 s (40 times the polls of a real room, so a
# 2-minute wait is 80 minutes of a real one) while the server polls them by UDP; then the
# exam runs to its end and the answers are packed. The console's resident memory is read
# from /proc every half second. Prints the memory at the start, its peak, at the end, how much
# it grew over the second half of the wait (flat when under 5 MB), and the target: the peak
# under 100 MB, and whether the console quits (it tells every booth to exit, one every
# 100 ms) within a minute of that.
# The run's home (answers of 16 KB a booth, the journal, the access log of every poll) takes
# a few hundred MB of the temporary folder; it refuses to start with under 1 GB free there
# (TMPDIR=/dev/shm puts it in memory).
# Usage: bench/console_memory.sh [BUILD_DIR] [BOOTHS] [WAIT_SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
booths=${2:-1000}
wait_seconds=${3:-120}
. "$root/bench/bench_lib.sh"
bench_build "$build" lumora-server lumora-sim lumora-pkg
ulimit -n "$(ulimit -Hn)"  # the simulated room holds a connection per booth
exec python3 "$root/bench/console_memory_bench.py" "$root" "$build" "$booths" "$wait_seconds"

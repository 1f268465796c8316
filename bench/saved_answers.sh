#!/usr/bin/env bash
# The console's CPU for answers saved as they are made: lumora-sim plays a room of booths (250
# by default) against the headless lumora-server, each saving 10 answers of 32 KB during the
# exam, one every 3 s (POST /SaveAnswer: md5 check, temp file + rename, file and folder forced
# to disk, a journal record forced to disk). The same sitting runs once without saving; the
# difference of the console's CPU time over the saving window is the cost of saving, printed as
# a share of one core (target under 5 %). The peer is nginx storing the same bodies by WebDAV
# PUT (temp file + rename, nothing forced to disk), sent from Python threads with the same
# spread: ratio = nginx CPU / our CPU for the same answers (> 1: we spend less). The CPU is
# printed as the console's own code and the kernel's file work (creating files, forcing them
# to disk), which depends on the disk: TMPDIR=/dev/shm runs the homes in memory. Fails only when
# a save was lost or a booth failed.
# Usage: bench/saved_answers.sh [BUILD_DIR] [BOOTHS] [ANSWERS] [EVERY_MS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
booths=${2:-250}
answers=${3:-10}
every_ms=${4:-3000}
. "$root/bench/bench_lib.sh"
bench_build "$build" lumora-server lumora-sim lumora-pkg
command -v nginx >/dev/null || { echo "saved answers bench: needs nginx" >&2; exit 1; }
bench_legend
ulimit -n "$(ulimit -Hn)"
exec python3 "$root/bench/saved_answers_bench.py" "$root" "$build" "$booths" "$answers" \
  "$every_ms"

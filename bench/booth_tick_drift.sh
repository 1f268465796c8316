#!/usr/bin/env bash
# Drift of the exam display's one-second tick while it plays and records: the real display
# (TfrmDisplay) on a private Xvfb with a private sound server, through an exam of sound rows
# with recordings made while they play, recordings on a countdown, and waits. Every tick's
# start is taken from the monotonic clock. Printed: the drift per minute and over the run (how
# fast the ticks run away from whole seconds), the last tick's offset from the first plus whole
# seconds, and the largest lag of any tick. Target: under 100 ms over a 5-minute exam.
#   booth_tick_drift.sh [--minutes N] [--ticks FILE]
#     --minutes: the exam's length (default 1; 5 for a whole exam)
#     --ticks: keep the tick times (monotonic clock, nanoseconds, one a line) in FILE
#   LUMORA_BUILD=<build folder> (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD:-$root/build}
seconds=60
keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes)
      seconds=$(($2 * 60))
      shift 2
      ;;
    --ticks)
      keep=$2
      shift 2
      ;;
    *)
      echo "usage: $0 [--minutes N] [--ticks FILE]" >&2
      exit 2
      ;;
  esac
done
. "$root/bench/bench_lib.sh"
bench_build "$build" booth_tick_drift
bench_legend
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-bench-tick.XXXXXX")
sound="$root/scripts/test-sound-server.sh"
trap '"$sound" stop "$work/sound" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
pulse=$("$sound" start "$work/sound")
export "${pulse?}"
espeak-ng -v en -s 140 -w "$work/raw.wav" \
  "Listen to the dialogue and answer the question. Where did they meet last weekend?"
sox "$work/raw.wav" -r 16000 -c 1 -b 16 "$work/speech.wav"
python3 - "$build/bench/booth_tick_drift" "$work" "$seconds" "$root/tests/e2e" "$keep" <<'PY'
import os, shutil, subprocess, sys
driver, work, seconds, e2e, keep = sys.argv[1:6]
sys.path.insert(0, e2e)
import private_x

xvfb, display = private_x.start_xvfb("800x600x24")
try:
    ticks_file = os.path.join(work, "ticks.txt")
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8")
    if os.geteuid() == 0:
        # The web view's sandbox cannot run as root (CI): off for this run only.
        env.update(QTWEBENGINE_DISABLE_SANDBOX="1", QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
    run = subprocess.run([driver, os.path.join(work, "exam"), os.path.join(work, "speech.wav"),
                          seconds, ticks_file], env=env, capture_output=True, text=True,
                         timeout=int(seconds) * 2 + 120)
    if run.returncode != 0:
        raise SystemExit("booth_tick_drift failed: %s%s" % (run.stdout, run.stderr))
finally:
    xvfb.terminate()
    xvfb.wait()
if keep:
    shutil.copyfile(ticks_file, keep)
with open(ticks_file) as f:
    ticks = [int(line) / 1e9 for line in f if line.strip()]
if len(ticks) < 2:
    raise SystemExit("too few ticks: %d" % len(ticks))
# The drift is the rate at which the ticks run away from whole seconds: the slope of the
# least-squares line through the tick times against their numbers, less one second. The one-off
# lateness of a single tick (the first one's, while the window settles) is not drift; it shows
# in the end offset and the largest lag.
n = len(ticks)
mean_k, mean_t = (n - 1) / 2, sum(ticks) / n
slope = (sum((k - mean_k) * (t - mean_t) for k, t in enumerate(ticks))
         / sum((k - mean_k) ** 2 for k in range(n)))
offsets = [(t - ticks[0]) - k for k, t in enumerate(ticks)]
span = ticks[-1] - ticks[0]
print("exam display tick, %d ticks over %.1f s (%s)" % (n, span, run.stdout.strip()))
print("drift per minute: %.1f ms   over the run: %.1f ms   last tick against the first + whole "
      "seconds: %+.1f ms   largest lag of a tick: %.1f ms   (target: drift under 100 ms per "
      "5 minutes)" % ((slope - 1) * 60000, (slope - 1) * (n - 1) * 1000, offsets[-1] * 1000,
                      max(offsets) * 1000))
PY

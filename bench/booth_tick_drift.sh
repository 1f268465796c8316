#!/usr/bin/env bash
# Drift of the exam display's one-second tick while it plays and records: the real display
# (TfrmDisplay) on a private Xvfb with a private sound server, through an exam of sound rows
# with recordings made while they play, recordings on a countdown, and waits. Every tick's
# start is taken from the monotonic clock; the drift of tick k is its distance from the first
# tick plus k seconds. Printed: the drift at the end, per minute, and the largest lag of any
# tick. Target: under 100 ms over a 5-minute exam (20 ms per minute).
#   booth_tick_drift.sh [--minutes N]   (default: one minute; --minutes 5 for the exam length)
#   LUMORA_BUILD=<build folder> (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD:-$root/build}
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes)
      seconds=$(($2 * 60))
      shift 2
      ;;
    *)
      echo "usage: $0 [--minutes N]" >&2
      exit 2
      ;;
  esac
done
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target booth_tick_drift -j2 >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-bench-tick.XXXXXX")
sound="$root/scripts/test-sound-server.sh"
trap '"$sound" stop "$work/sound" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
pulse=$("$sound" start "$work/sound")
export "${pulse?}"
espeak-ng -v en -s 140 -w "$work/raw.wav" \
  "Listen to the dialogue and answer the question. Where did they meet last weekend?"
sox "$work/raw.wav" -r 16000 -c 1 -b 16 "$work/speech.wav"
python3 - "$build/bench/booth_tick_drift" "$work" "$seconds" "$root/tests/e2e" <<'PY'
import os, subprocess, sys
driver, work, seconds, e2e = sys.argv[1:5]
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
with open(ticks_file) as f:
    ticks = [int(line) / 1e9 for line in f if line.strip()]
if len(ticks) < 2:
    raise SystemExit("too few ticks: %d" % len(ticks))
drifts = [(t - ticks[0]) - k for k, t in enumerate(ticks)]
span = ticks[-1] - ticks[0]
print("exam display tick, %d ticks over %.1f s (%s)" % (len(ticks), span, run.stdout.strip()))
print("drift at the end: %.1f ms   per minute: %.1f ms   largest lag of a tick: %.1f ms   "
      "(target: under 100 ms per 5 minutes, 20 ms per minute)"
      % (drifts[-1] * 1000, drifts[-1] * 60000 / span, max(drifts) * 1000))
PY

#!/usr/bin/env bash
# Drift of the exam display's one-second tick while it plays and records: the real display
# (TfrmDisplay) on a private Xvfb with a private sound server, through an exam of sound rows
# with recordings made while they play, recordings on a countdown, and waits. Each recording
# that ends is saved on the console as in the booth: converted to ".wov" on the booth core's
# worker thread and sent with POST /SaveAnswer on its transfer thread, to a small HTTP server of
# this script that answers 200 and notes when each answer arrived. Every tick's
# start is taken from the monotonic clock. Printed: the drift per minute and over the run (how
# fast the ticks run away from whole seconds), the last tick's offset from the first plus whole
# seconds, the largest lag of any tick, and how many answers were saved while the ticks ran
# (with the largest lag of a tick in the 2 s before a save arrived, the conversion's time). Target: under 100 ms over a 5-minute exam.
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
import http.server, os, shutil, subprocess, sys, threading, time
driver, work, seconds, e2e, keep = sys.argv[1:6]
sys.path.insert(0, e2e)
import private_x

saves = []  # (monotonic ns, file name, bytes) of each answer that arrived


class SaveAnswerServer(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if not self.path.startswith("/SaveAnswer?"):
            self.send_error(404)
            return
        name = [p[5:] for p in self.path.split("?", 1)[1].split("&") if p.startswith("file=")]
        saves.append((time.monotonic_ns(), name[0] if name else "", len(body)))
        reply = b"OK"
        self.send_response(200)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SaveAnswerServer)
threading.Thread(target=server.serve_forever, daemon=True).start()
xvfb, display = private_x.start_xvfb("800x600x24")
try:
    ticks_file = os.path.join(work, "ticks.txt")
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8")
    if os.geteuid() == 0:
        # The web view's sandbox cannot run as root (CI): off for this run only.
        env.update(QTWEBENGINE_DISABLE_SANDBOX="1", QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
    run = subprocess.run([driver, os.path.join(work, "exam"), os.path.join(work, "speech.wav"),
                          seconds, ticks_file, str(server.server_address[1])], env=env, capture_output=True, text=True,
                         timeout=int(seconds) * 2 + 120)
    if run.returncode != 0:
        raise SystemExit("booth_tick_drift failed: %s%s" % (run.stdout, run.stderr))
finally:
    xvfb.terminate()
    xvfb.wait()
    server.shutdown()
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
counts = run.stdout.split()
print("exam display tick, %d ticks over %.1f s (%s)" % (n, span, run.stdout.splitlines()[0]))
print("drift per minute: %.1f ms   over the run: %.1f ms   last tick against the first + whole "
      "seconds: %+.1f ms   largest lag of a tick: %.1f ms   (target: drift under 100 ms per "
      "5 minutes)" % ((slope - 1) * 60000, (slope - 1) * (n - 1) * 1000, offsets[-1] * 1000,
                      max(offsets) * 1000))
during = [at for at, _, _ in saves if at <= ticks[-1] * 1e9]
near = [off for t, off in zip(ticks, offsets) if any(0 <= at - t * 1e9 <= 2e9 for at in during)]
print("answers saved on the console during the run: %d of %s recordings, %d as .wov (%d more "
      "after the last tick; the saver counted %s)   largest lag of a tick in the 2 s before a save arrived: %s"
      % (len(during), counts[3], sum(1 for _, name, _ in saves if name.endswith(".wov")),
         len(saves) - len(during), counts[6],
         "%.1f ms" % (max(near) * 1000) if near else "none"))
PY

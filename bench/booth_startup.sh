#!/usr/bin/env bash
# Start-up of lumora-booth until its login window ("考生登录") is on the screen, next to the
# smallest Qt Widgets program showing one window, both on a private Xvfb and timed from the
# start of the process until xdotool finds the window visible. Ratio = peer / booth (above
# 1.00 would mean the booth starts faster); best of five.
#   LUMORA_BUILD=<build folder> (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMORA_BUILD:-$root/build}
. "$root/bench/bench_lib.sh"
bench_build "$build" lumora-booth qt_minimal_window
bench_legend
work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-bench-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 - "$build/bin/lumora-booth" "$build/bench/qt_minimal_window" "$work" "$root/tests/e2e" <<'PY'
import os, socket, subprocess, sys, time
booth, minimal, work, e2e = sys.argv[1:5]
sys.path.insert(0, e2e)
import private_x

def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

xvfb, display = private_x.start_xvfb()
env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
           LANG="C.UTF-8")

def ready_after(args, title):
    start = time.monotonic()
    log = open(os.path.join(work, "output.txt"), "w+")
    process = subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        while True:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                                   env=env, capture_output=True)
            if found.returncode == 0 and found.stdout.strip():
                return time.monotonic() - start
            if process.poll() is not None:
                log.seek(0)
                raise RuntimeError("%s ended before its window showed: %s"
                                   % (args[0], log.read()))
            if time.monotonic() - start > 60:
                raise RuntimeError("no window %r" % title)
    finally:
        process.terminate()
        process.wait(timeout=10)
        log.close()

try:
    drive = os.path.join(work, "c")
    os.makedirs(drive)
    booth_args = [booth, "ServerIP=127.0.0.1:%d" % free_port(socket.SOCK_STREAM),
                  "--drive", "c:=" + drive, "--bind", "127.0.0.1",
                  "--udp-port", str(free_port(socket.SOCK_DGRAM)),
                  "--tcp-port", str(free_port(socket.SOCK_STREAM)),
                  "--server-udp-port", str(free_port(socket.SOCK_DGRAM)), "--keep-clock"]
    ours = min(ready_after(booth_args, "考生登录") for _ in range(5))
    peer = min(ready_after([minimal, "minimal-peer"], "minimal-peer") for _ in range(5))
finally:
    xvfb.terminate()
    xvfb.wait()
print("start-up to the login window: lumora-booth %.3f s   minimal Qt Widgets window %.3f s"
      % (ours, peer))
print("ratio minimal window / lumora-booth: %.2f" % (peer / ours))
PY

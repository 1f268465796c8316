"""The body of bench/console_memory.sh: the console's resident memory over a long sitting."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

root, build, booths, wait_seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import sitting_run  # noqa: E402

bin_dir = os.path.join(build, "bin")
server, sim, pkg = (os.path.join(bin_dir, p) for p in ("lumora-server", "lumora-sim", "lumora-pkg"))
authority = os.path.join(build, "demo-authority")
TARGET_MB = 100
FLAT_MB = 5


def rss_kb(pid, field="VmRSS:"):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field))


class Sampler(threading.Thread):
    """(seconds since start, resident kB) of the console every half second, with a label of
    the phase the sitting is in."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.samples, self.phase = pid, [], "open"
        self.high_water = {}  # phase: the console's VmHWM when the phase ended
        self.began = time.monotonic()
        self.stopping = threading.Event()

    def enter(self, phase):
        self.high_water[self.phase] = rss_kb(self.pid, "VmHWM:")
        self.phase = phase

    def run(self):
        while not self.stopping.is_set():
            try:
                self.samples.append((time.monotonic() - self.began, self.phase,
                                     rss_kb(self.pid)))
            except (OSError, StopIteration):
                return
            self.stopping.wait(0.5)


def mb(kb):
    return kb / 1024


# The run keeps the booths' answers, the journal and the access log of every poll.
NEEDED_MB = 1024
free_mb = shutil.disk_usage(tempfile.gettempdir()).free >> 20
if free_mb < NEEDED_MB:
    sys.exit("console memory bench: needs %d MB free in %s, has %d MB"
             % (NEEDED_MB, tempfile.gettempdir(), free_mb))

with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    roster, tests, _, http_port = sitting_run.prepare_home(
        home, pkg, authority, booths, "[Upload]\r\nMode=10\r\nInterval=0\r\n")
    log = []
    room_ports = sitting_run.RoomPorts()
    console = sitting_run.Console(server, home, log, room_ports.server_args())
    sampler = Sampler(console.process.pid)
    sampler.start()
    ready = os.path.join(tmp, "ready")
    room = None
    try:
        sitting_run.open_sitting(console, roster, tests)
        sampler.enter("login")
        room = subprocess.Popen([sim, "--http-port", str(http_port), "--booths", str(booths),
                                 "--roster", roster, "--first-address", "127.0.0.10",
                                 "--upload", "mixed", "--start-poll-ms", "50",
                                 "--package-size", "16384",
                                 "--start-timeout", str(wait_seconds + 600),
                                 "--ready-file", ready] + room_ports.sim_args(),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + 600
        while not os.path.exists(ready):
            if room.poll() is not None or time.monotonic() > deadline:
                sys.exit("console memory bench: the booths did not all log in:\n"
                         + room.stdout.read())
            time.sleep(0.2)
        sampler.enter("wait")
        time.sleep(wait_seconds)
        sampler.enter("exam")
        console.send("start --yes")
        console.expect("exam started")
        out, _ = room.communicate(timeout=1800)
        sampler.enter("end")
        console.send("end --yes")
        console.expect("packed:", timeout=600)
        time.sleep(1)
        sampler.stopping.set()
        sampler.join()
        sampler.enter("quit")
        high_water_kb = sampler.high_water["end"]  # the peak between samples too
    except BaseException:
        if room is not None and room.poll() is None:
            room.kill()
        console.process.kill()
        print("\n".join(log[-40:]))
        raise
    peak_kb = max(high_water_kb, max(kb for _, _, kb in sampler.samples))
    failures = next(int(line.rsplit(":", 1)[1]) for line in out.splitlines()
                    if "failures:" in line)
    samples = sampler.samples
    waits = [(t, kb) for t, phase, kb in samples if phase == "wait"]
    if len(waits) < 4:
        sys.exit("console memory bench: too few samples in the wait (%d)" % len(waits))
    half = waits[len(waits) // 2:]
    growth_kb = half[-1][1] - half[0][1]
    print("console memory over a sitting of %d booths (/Start every 50 ms for %d s, then the "
          "exam and the end):" % (booths, wait_seconds))
    for phase in ("open", "login", "wait", "exam", "end"):
        kbs = [kb for _, p, kb in samples if p == phase]
        if kbs:
            print("  %-5s  first %6.1f MB  peak %6.1f MB  last %6.1f MB   high water at its "
                  "end %6.1f MB" % (phase, mb(kbs[0]), mb(max(kbs)), mb(kbs[-1]),
                                    mb(sampler.high_water[phase])))
    print("RSS start %.1f MB   peak %.1f MB   end %.1f MB" % (mb(samples[0][2]), mb(peak_kb),
                                                            mb(samples[-1][2])))
    print("wait, second half (%.0f s): grew %.1f MB -> %s" % (
        half[-1][0] - half[0][0], mb(growth_kb),
        "flat" if mb(growth_kb) < FLAT_MB else "NOT FLAT"))
    print("peak %.1f MB against the target of %d MB: %s" % (
        mb(peak_kb), TARGET_MB, "met" if mb(peak_kb) < TARGET_MB else "NOT MET"))
    print("booth failures: %d%s" % (failures, "" if failures == 0 else "  <-- must be 0"))
    # Quitting tells every booth to exit, one every 100 ms.
    quit_limit = booths * 0.1 + 60
    began = time.monotonic()
    console.send("quit")
    console.process.stdin.close()
    try:
        console.process.wait(timeout=quit_limit)
        quit_note = "quit in %.1f s (a booth every 100 ms)" % (time.monotonic() - began)
    except subprocess.TimeoutExpired:
        console.process.kill()
        quit_note = "did NOT quit within %.0f s" % quit_limit
    print("console %s" % quit_note)
    sys.exit(0 if failures == 0 and "NOT" not in quit_note else 1)

"""The body of bench/sitting.sh: one whole sitting with many simulated booths."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

root, build, booths = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import sitting_run  # noqa: E402

bin_dir = os.path.join(build, "bin")
server, sim, pkg = (os.path.join(bin_dir, p) for p in ("lumora-server", "lumora-sim", "lumora-pkg"))
authority = os.path.join(build, "demo-authority")


def proc_usage(pid):
    """Peak resident memory (kB) and CPU seconds of a running process."""
    with open("/proc/%d/status" % pid) as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return peak, (int(fields[11]) + int(fields[12])) / ticks


with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    roster, tests, _, http_port = sitting_run.prepare_home(
        home, pkg, authority, booths, "[Upload]\r\nMode=10\r\nInterval=0\r\n")
    log = []
    room_ports = sitting_run.RoomPorts()
    console = sitting_run.Console(server, home, log, room_ports.server_args())
    try:
        sitting_run.open_sitting(console, roster, tests)
        room = subprocess.Popen([sim, "--http-port", str(http_port), "--booths", str(booths),
                                 "--roster", roster, "--first-address", "127.0.0.10",
                                 "--upload", "mixed", "--start-poll-ms", "2000",
                                 "--package-size", "200000"] + room_ports.sim_args(),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        room.stdout.readline()
        room.stdout.readline()
        console.send("start --yes")
        console.expect("exam started")
        out, _ = room.communicate(timeout=1800)
        began = time.monotonic()
        console.send("end --yes")
        console.expect("packed:", timeout=600)
        end_seconds = time.monotonic() - began
        peak_kb, cpu_s = proc_usage(console.process.pid)
        console.quit()
    except BaseException:
        console.process.kill()
        print("\n".join(log[-40:]))
        raise
    print(out.rstrip())
    failures = next(int(l.rsplit(":", 1)[1]) for l in out.splitlines() if "failures:" in l)
    upload = os.path.join(home, "Ftp", "UploadDir")
    packages = sorted(os.path.join(upload, n) for n in os.listdir(upload) if n.endswith(".zip"))
    peer_zip = os.path.join(tmp, "peer.zip")
    began = time.monotonic()
    # The peer does what the end does to the packages: pack them and test the result.
    subprocess.run(["zip", "-q", "-6", "-j", peer_zip] + packages, check=True)
    subprocess.run(["unzip", "-qq", "-t", peer_zip], check=True, stdout=subprocess.DEVNULL)
    peer_seconds = time.monotonic() - began
    print("server: peak memory %.1f MB, CPU time %.2f s" % (peak_kb / 1024, cpu_s))
    print("end of sitting (pack %d packages, sign, test): %.2f s; zip -6 + unzip -t of the "
          "same: %.2f s; speed ratio %.2fx (target >= 1.0)"
          % (len(packages), end_seconds, peer_seconds, peer_seconds / max(end_seconds, 1e-6)))
    print("failures: %d%s" % (failures, "" if failures == 0 else "  <-- must be 0"))
    sys.exit(0 if failures == 0 else 1)

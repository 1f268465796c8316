"""The body of bench/saved_answers.sh: the console's CPU for saved answers, against nginx."""
import http.client
import os
import subprocess
import sys
import tempfile
import threading
import time

root, build = sys.argv[1], sys.argv[2]
booths, answers, every_ms = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
ANSWER_BYTES = 32 * 1024
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import sitting_run  # noqa: E402

bin_dir = os.path.join(build, "bin")
server, sim, pkg = (os.path.join(bin_dir, p) for p in ("lumora-server", "lumora-sim", "lumora-pkg"))
authority = os.path.join(build, "demo-authority")


def cpu_split(pid):
    """(user, system) CPU seconds of a running process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / ticks, int(fields[12]) / ticks


def cpu_seconds(pid):
    return sum(cpu_split(pid))


def sitting(tmp, save):
    """One sitting; returns (console CPU seconds from the start to the last booth's end, wall
    seconds of that window, the sim's output)."""
    home = os.path.join(tmp, "home-%d" % save)
    roster, tests, _, http_port = sitting_run.prepare_home(
        home, pkg, authority, booths, "[Upload]\r\nMode=10\r\nInterval=0\r\n")
    log = []
    ports = sitting_run.RoomPorts()
    console = sitting_run.Console(server, home, log, ports.server_args())
    try:
        sitting_run.open_sitting(console, roster, tests)
        args = [sim, "--http-port", str(http_port), "--booths", str(booths), "--roster", roster,
                "--first-address", "127.0.0.10", "--upload", "http", "--start-poll-ms", "500",
                "--package-size", "20000", *ports.sim_args()]
        # The same exam length either way; the saves are spread over it.
        args += ["--exam-ms", str(answers * every_ms)]
        if save:
            args += ["--save-answers", str(answers), "--answer-size", str(ANSWER_BYTES),
                     "--save-every-ms", str(every_ms)]
        room = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        room.stdout.readline()
        waiting = room.stdout.readline()
        assert waiting.startswith("all booths waiting"), waiting
        cpu_before = cpu_split(console.process.pid)
        began = time.monotonic()
        console.send("start --yes")
        console.expect("exam started")
        out, _ = room.communicate(timeout=1800)
        wall = time.monotonic() - began
        cpu_after = cpu_split(console.process.pid)
        cpu = (cpu_after[0] - cpu_before[0], cpu_after[1] - cpu_before[1])
        saved = 0
        if save:
            folder = os.path.join(home, "Ftp", "UploadDir", "Saved")
            saved = sum(len(os.listdir(os.path.join(folder, n))) for n in os.listdir(folder))
        console.send("end --yes")
        console.expect("packed:", timeout=600)
        console.quit()
    except BaseException:
        console.process.kill()
        print("\n".join(log[-40:]))
        raise
    failures = next(int(l.rsplit(":", 1)[1]) for l in out.splitlines() if "failures:" in l)
    return cpu, wall, out, failures, saved


def nginx_peer(tmp):
    """nginx storing the same answers by WebDAV PUT with the same spread; its CPU seconds."""
    work = os.path.join(tmp, "nginx")
    store = os.path.join(work, "store")
    os.makedirs(store)
    port = sitting_run.free_port()
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write(("user root root;\n" if os.geteuid() == 0 else "") + """worker_processes 4;
daemon off;
pid %(w)s/nginx.pid;
error_log %(w)s/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path %(w)s/body;
  client_max_body_size 64m;
  proxy_temp_path %(w)s; fastcgi_temp_path %(w)s; uwsgi_temp_path %(w)s; scgi_temp_path %(w)s;
  server {
    listen 127.0.0.1:%(p)d backlog=4096;
    root %(s)s;
    location / { dav_methods PUT; create_full_put_path on; }
  }
}
""" % {"w": work, "p": port, "s": store})
    nginx = subprocess.Popen(["nginx", "-c", conf])
    time.sleep(1)
    workers = [int(p) for p in subprocess.run(["pgrep", "-P", str(nginx.pid)],
                                              capture_output=True, text=True).stdout.split()]
    pids = [nginx.pid] + workers
    before = sum(cpu_seconds(p) for p in pids)
    body = os.urandom(ANSWER_BYTES)
    errors = []

    def booth(index):
        address = "127.0.%d.%d" % (1 + index // 200, 10 + index % 200)
        for i in range(1, answers + 1):
            time.sleep(every_ms / 1000)
            try:
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=60,
                                               source_address=(address, 0))
                c.request("PUT", "/%04d/%02d.wov" % (index + 1, i), body=body)
                status = c.getresponse().status
                c.close()
                if status not in (201, 204):
                    errors.append(status)
            except OSError as error:
                errors.append(str(error))

    threads = [threading.Thread(target=booth, args=(i,)) for i in range(booths)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    cpu = sum(cpu_seconds(p) for p in pids) - before
    nginx.terminate()
    nginx.wait(timeout=30)
    return cpu, errors


with tempfile.TemporaryDirectory() as tmp:
    cpu_plain, wall_plain, _, failures_plain, _ = sitting(tmp, save=False)
    cpu_saving, wall_saving, out, failures, saved = sitting(tmp, save=True)
    peer_cpu, peer_errors = nginx_peer(tmp)

print(out.rstrip())
window = answers * every_ms / 1000
# The same exam without saving costs what the room costs anyway (polls, status, uploads).
user_cost = max(cpu_saving[0] - cpu_plain[0], 0.0)
system_cost = max(cpu_saving[1] - cpu_plain[1], 0.0)
cost = user_cost + system_cost
share = 100 * cost / window
print("console CPU over the exam (user + system): %.2f + %.2f s with saving (%.1f s), "
      "%.2f + %.2f s without (%.1f s)"
      % (cpu_saving[0], cpu_saving[1], wall_saving, cpu_plain[0], cpu_plain[1], wall_plain))
print("saving cost: %.2f s in the console's own code, %.2f s in the kernel (files created, "
      "forced to disk)" % (user_cost, system_cost))
print("saved %d answers of %d bytes (%d booths x %d, one every %d ms): saving cost %.2f s of "
      "CPU over %.0f s = %.2f %% of one core (target < 5 %%)"
      % (saved, ANSWER_BYTES, booths, answers, every_ms, cost, window, share))
print("nginx WebDAV PUT of the same answers: %.2f s of CPU; ratio %.2f  (errors ours %d nginx %d)"
      % (peer_cpu, peer_cpu / cost if cost > 0 else 0.0, failures + failures_plain,
         len(peer_errors)))
ok = failures == 0 and failures_plain == 0 and saved == booths * answers
sys.exit(0 if ok else 1)

"""The body of bench/collection.sh: the collection of packages no booth uploaded."""
import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

root, build, booths, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import sitting_run  # noqa: E402

bin_dir = os.path.join(build, "bin")
server, sim, pkg = (os.path.join(bin_dir, p) for p in ("lumora-server", "lumora-sim", "lumora-pkg"))
authority = os.path.join(build, "demo-authority")


def curl_peer(tmp, count, size):
    """Seconds one curl process takes to fetch `count` files of `size` bytes, one after
    another over one kept-alive connection: the cost of the transfers, not of process starts."""
    served = os.path.join(tmp, "served")
    os.makedirs(served)
    for i in range(count):
        with open(os.path.join(served, "%04d.zip" % i), "wb") as f:
            f.write(os.urandom(size))
    class Quiet(http.server.SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"  # keeps the connection open between the files

        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=served)
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    port = httpd.server_address[1]
    target = os.path.join(tmp, "fetched")
    os.makedirs(target)
    arguments = []
    for i in range(count):
        arguments += ["-o", os.path.join(target, "%04d.zip" % i),
                      "http://127.0.0.1:%d/%04d.zip" % (port, i)]
    start = time.monotonic()
    subprocess.run(["curl", "-sf", *arguments], check=True)
    elapsed = time.monotonic() - start
    for i in range(count):
        assert os.path.getsize(os.path.join(target, "%04d.zip" % i)) == size
    httpd.shutdown()
    return elapsed


with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    roster, tests, _, http_port = sitting_run.prepare_home(home, pkg, authority, booths)
    room = sitting_run.RoomPorts()
    stay = os.path.join(tmp, "stay")
    log = []
    with sitting_run.Console(server, home, log, room.server_args()) as console:
        sitting_run.open_sitting(console, roster, tests)
        booth_run = subprocess.Popen(
            [sim, "--http-port", str(http_port), "--booths", str(booths), "--roster", roster,
             "--first-address", "127.0.0.40", "--never-upload", str(booths),
             "--start-poll-ms", "500", "--package-size", str(size), "--stay-until", stay,
             *room.sim_args()],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = [booth_run.stdout.readline() for _ in range(2)]
        assert lines[1].startswith("all booths waiting"), lines
        sitting_run.wait_for_polled_room(console, booths)
        console.send("start --yes")
        console.expect("exam started")
        assert booth_run.stdout.readline().startswith("all booths finished")
        console.send("end --yes")
        console.expect("packed:", timeout=600)
        start = time.monotonic()
        console.send("collect --yes")
        out = console.expect("collected ", timeout=600)
        ours = time.monotonic() - start
        assert out[-1] == "collected %d" % booths, out
        console.quit()
    open(stay, "w").close()
    booth_run.communicate(timeout=120)
    peer = curl_peer(tmp, booths, size)
    print("collection of %d packages of %d bytes: %.2f s, one curl fetching them one after "
          "another %.2f s, ratio %.2f" % (booths, size, ours, peer, peer / ours))

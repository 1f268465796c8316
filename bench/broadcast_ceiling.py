#!/usr/bin/env python3
"""The server's UDP test broadcast against the protocol's ceiling on this machine, for
bench/broadcast_ceiling.sh. For 1, 40 and 250 receivers: the real headless server broadcasts
a 64 MiB test to that many receiving threads of broadcast_ceiling (each answers every chunk at
once and keeps nothing), and broadcast_ceiling's own sender does the same round trips with
nothing read from disk. Both are timed from the first chunk to the last.

Usage: broadcast_ceiling.py LUMORA_SERVER LUMORA_PKG DEMO_AUTHORITY_DIR BROADCAST_CEILING
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "booth", "core"))
import booth_e2e  # noqa: E402
import sitting_run  # noqa: E402

MEDIA_BYTES = 64 << 20
BROADCAST_INI = ("FileServer=HTTP\r\nUDPSendTQ=1\r\n[UDPSendTQ]\r\nQueryInterval=1\r\n"
                 "SendRate=50\r\nSendDelay=0\r\n")
RECEIVERS = (1, 40, 250)


def seconds_of(line, what):
    words = line.split()
    if not words or words[0] != "seconds":
        sys.exit("broadcast_ceiling (%s) printed %r" % (what, line))
    return float(words[1]), words


def server_run(tmp, receivers, server, pkg, authority, ceiling):
    """Seconds and chunks of the server's broadcast to `receivers` receivers."""
    home = os.path.join(tmp, "server%d" % receivers, "home")
    os.makedirs(home)
    roster, archive, _, _ = booth_e2e.prepare(home, pkg, authority, BROADCAST_INI, 0,
                                              media_bytes=MEDIA_BYTES)
    room = sitting_run.RoomPorts()
    log = []
    console = sitting_run.Console(server, home, log, [*room.server_args(), "--yes"])
    receive = subprocess.Popen([ceiling, "receive", str(receivers), str(room.client_udp),
                                str(room.server_udp)], stdout=subprocess.PIPE, text=True)
    try:
        console.send('load-tests "%s"' % archive)
        console.send('import-roster "%s"' % roster)
        console.expect("imported")
        console.send("allow-login --yes --expected %d" % receivers)
        console.expect("login allowed")
        if receive.stdout.readline().strip() != "ready":
            sys.exit("broadcast_ceiling receive did not start")
        console.send("broadcast-now")
        out, _ = receive.communicate(timeout=600)
        if receive.returncode != 0:
            sys.exit("broadcast_ceiling receive failed (exit %d)" % receive.returncode)
        seconds, words = seconds_of(out.strip(), "receive")
        return seconds, int(words[3])
    finally:
        if receive.poll() is None:
            receive.kill()
            receive.wait()
        console.quit()


def peer_run(receivers, chunks, ceiling):
    out = subprocess.run([ceiling, "peer", str(receivers), str(chunks)], capture_output=True,
                         text=True, timeout=600, check=False)
    if out.returncode != 0:
        sys.exit("broadcast_ceiling peer failed: " + out.stderr)
    return seconds_of(out.stdout.strip(), "peer")[0]


def main():
    server, pkg, authority, ceiling = sys.argv[1:5]
    print("UDP test broadcast of 64 MiB (30144-byte chunks, one answer from every receiver "
          "per chunk) vs the same round trips by a bare C++ sender (the protocol's ceiling)")
    for receivers in RECEIVERS:
        with tempfile.TemporaryDirectory() as tmp:  # one run's test at a time on disk
            ours, chunks = server_run(tmp, receivers, server, pkg, authority, ceiling)
        peer = peer_run(receivers, chunks, ceiling)
        print("  %3d receivers: server %.1f us per chunk (%.2f s)   ceiling %.1f us per chunk "
              "(%.2f s)   ratio = %.2f"
              % (receivers, ours / chunks * 1e6, ours, peer / chunks * 1e6, peer, peer / ours))


if __name__ == "__main__":
    main()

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
sys.path.insert(0, HERE)
import booth_broadcast_bench  # noqa: E402  (the console set up with the 64 MiB test)

RECEIVERS = (1, 40, 250)


def seconds_of(line, what):
    words = line.split()
    if not words or words[0] != "seconds":
        sys.exit("broadcast_ceiling (%s) printed %r" % (what, line))
    return float(words[1]), words


def server_run(tmp, receivers, server, pkg, authority, ceiling):
    """Seconds and chunks of the server's broadcast to `receivers` receivers."""
    console, room, _, _ = booth_broadcast_bench.open_sitting(
        tmp, "server%d" % receivers, pkg, authority, server, expected=receivers)
    receive = subprocess.Popen([ceiling, "receive", str(receivers), str(room.client_udp),
                                str(room.server_udp)], stdout=subprocess.PIPE, text=True)
    try:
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

#!/usr/bin/env python3
"""The server's UDP test broadcast against the protocol's ceiling on this machine, for
bench/broadcast_ceiling.sh. For 1, 40 and 250 receivers: the real headless server broadcasts
a 64 MiB test to that many receiving threads of broadcast_ceiling (each answers every chunk at
once and keeps nothing), and broadcast_ceiling's own sender does the same round trips with
nothing read from disk. Both are timed from the first chunk to the last, BENCH_ROUNDS times
(7 unless set) in turns on one console per receiver count, and the medians compared: a
single run with one receiver lasts a tenth of a second, and the machine's other work moves
it by a third.

Usage: broadcast_ceiling.py LUMORA_SERVER LUMORA_PKG DEMO_AUTHORITY_DIR BROADCAST_CEILING
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import booth_broadcast_bench  # noqa: E402  (the console set up with the 64 MiB test)

RECEIVERS = (1, 40, 250)


def seconds_of(line, what):
    words = line.split()
    if not words or words[0] != "seconds":
        sys.exit("broadcast_ceiling (%s) printed %r" % (what, line))
    return float(words[1]), words


def server_broadcast(console, room, receivers, ceiling):
    """Seconds and chunks of one broadcast of the console's test to `receivers` receivers."""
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


def peer_run(receivers, chunks, ceiling):
    out = subprocess.run([ceiling, "peer", str(receivers), str(chunks)], capture_output=True,
                         text=True, timeout=600, check=False)
    if out.returncode != 0:
        sys.exit("broadcast_ceiling peer failed: " + out.stderr)
    return seconds_of(out.stdout.strip(), "peer")[0]


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def main():
    server, pkg, authority, ceiling = sys.argv[1:5]
    rounds = int(os.environ.get("BENCH_ROUNDS", "7"))
    print("UDP test broadcast of 64 MiB (30144-byte chunks, one answer from every receiver "
          "per chunk) vs the same round trips by a bare C++ sender (the protocol's ceiling); "
          "%d rounds of each, taken in turns, medians" % rounds)
    for receivers in RECEIVERS:
        with tempfile.TemporaryDirectory() as tmp:  # one console and its test at a time
            console, room, _, _ = booth_broadcast_bench.open_sitting(
                tmp, "server%d" % receivers, pkg, authority, server, expected=receivers)
            ours, peers = [], []
            try:
                for _ in range(rounds):
                    seconds, chunks = server_broadcast(console, room, receivers, ceiling)
                    ours.append(seconds / chunks)
                    peers.append(peer_run(receivers, chunks, ceiling) / chunks)
                    # The console settles the finished file before it takes the next command.
                    time.sleep(0.5)
            finally:
                console.quit()
        print("  %3d receivers: server %.1f us per chunk (%s)   ceiling %.1f us per chunk (%s)"
              "   ratio = %.2f"
              % (receivers, median(ours) * 1e6, " ".join("%.0f" % (v * 1e6) for v in ours),
                 median(peers) * 1e6, " ".join("%.0f" % (v * 1e6) for v in peers),
                 median(peers) / median(ours)))


if __name__ == "__main__":
    main()

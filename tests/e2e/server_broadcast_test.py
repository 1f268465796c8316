#!/usr/bin/env python3
"""The server's own UDP test broadcast to a room played by lumora-sim: with [Server] UDPSendTQ
on, /login tells the booths to wait for the broadcast, the server's start timer sees the login
rate reached and sends the loaded tests chunk by chunk to the loopback broadcast address, and
every booth takes its test from it (none falls back to FTP or HTTP) and finishes the sitting.

Usage: server_broadcast_test.py LUMORA_SERVER LUMORA_SIM LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sitting_run  # noqa: E402

BOOTHS = 6


def main():
    server, sim, pkg, authority = sys.argv[1:5]
    log = []
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        roster, tests, _, http_port = sitting_run.prepare_home(
            home, pkg, authority, BOOTHS,
            "UDPSendTQ=1\r\n[UDPSendTQ]\r\nQueryInterval=1\r\nSendRate=99\r\nSendDelay=1\r\n")
        # The broadcast starts once every booth has logged in (6 of 6 is above 99 %) and a
        # second later, so that no booth misses the first chunk and falls back to FTP.
        room = sitting_run.RoomPorts()
        with sitting_run.Console(server, home, log, room.server_args()) as console:
            console.send("load-tests " + " ".join('"%s"' % t for t in tests))
            console.send('import-roster "%s"' % roster)
            console.expect("imported")
            console.send("allow-login --yes --expected %d" % BOOTHS)
            console.expect("login allowed")
            booth_run = subprocess.Popen(
                [sim, "--http-port", str(http_port), "--booths", str(BOOTHS), "--roster", roster,
                 "--first-address", "127.0.0.60", "--start-poll-ms", "200",
                 *room.sim_args()],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            booth_run.stdout.readline()
            waiting = booth_run.stdout.readline()
            assert waiting.startswith("all booths waiting"), waiting
            console.send("start --yes")
            console.expect("exam started")
            out, _ = booth_run.communicate(timeout=90)
            assert booth_run.returncode == 0, out
            assert "finished %d of %d booths" % (BOOTHS, BOOTHS) in out, out
            assert "downloads: %d udp, 0 ftp, 0 http" % BOOTHS in out, out
            chunks = re.search(r"udp: \d+ queries, \d+ status replies, (\d+) test chunks", out)
            assert chunks and int(chunks.group(1)) >= 2 * 2, out  # two tests, several chunks
            console.end_and_quit()
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The UDP test broadcast of bench/booth_broadcast.sh: one 64 MiB test, sent by the headless
server once to the booth core and once to an acknowledge-only socket.

Usage: booth_broadcast_bench.py LUMORA_SERVER BOOTH_DRIVER LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import os
import socket
import struct
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "booth", "core"))
import booth_e2e  # noqa: E402
import sitting_run  # noqa: E402

MEDIA_BYTES = 64 << 20
BROADCAST_INI = ("FileServer=HTTP\r\nUDPSendTQ=1\r\n[UDPSendTQ]\r\nQueryInterval=1\r\n"
                 "SendRate=50\r\nSendDelay=0\r\n")
BLOCK_DATA = 30001


def open_sitting(tmp, label, pkg, authority, server, expected=1):
    """A headless console with the 64 MiB test loaded and login allowed for `expected`
    stations; returns it, its ports, its HTTP port and the test package's size."""
    home = os.path.join(tmp, label, "home")
    os.makedirs(home)
    roster, archive, _, http_port = booth_e2e.prepare(home, pkg, authority, BROADCAST_INI, 0,
                                                      media_bytes=MEDIA_BYTES)
    room = sitting_run.RoomPorts()
    log = []
    console = sitting_run.Console(server, home, log, [*room.server_args(), "--yes"])
    console.send('load-tests "%s"' % archive)
    console.send('import-roster "%s"' % roster)
    console.expect("imported")
    console.send("allow-login --yes --expected %d" % expected)
    console.expect("login allowed")
    return console, room, http_port, os.path.getsize(archive)


def booth_run(tmp, server, driver, pkg, authority):
    """Seconds and blocks of the booth core's reception (its watcher's report)."""
    console, room, http_port, size = open_sitting(tmp, "booth", pkg, authority, server)
    drive = os.path.join(tmp, "booth", "booth-c")
    os.makedirs(drive)
    booth = booth_e2e.Driver(driver, http_port, drive, room, tmp, ["--broadcast-report",
                                                                   "--timeout", "300"])
    try:
        while True:
            line = booth.lines.get(timeout=300)
            assert line is not None and not line.startswith("message"), booth.out
            if line.startswith("broadcast "):
                _, blocks, seconds = line.split()
                return size, int(blocks), float(seconds)
    finally:
        booth.process.kill()
        booth.process.wait()
        console.quit()


def sink_run(tmp, server, pkg, authority):
    """Seconds and blocks of an acknowledge-only receiver: it answers every block at once
    and keeps nothing."""
    console, room, _, size = open_sitting(tmp, "sink", pkg, authority, server)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    sock.bind(("", room.client_udp))
    sock.settimeout(30)
    result = {}

    def receive():
        first = None
        blocks = 0
        while True:
            data, sender = sock.recvfrom(65536)
            if len(data) < 30:
                continue
            number, count = struct.unpack_from("<II", data, 132)
            if number == 1:
                first, blocks = time.monotonic(), 0
            blocks += 1
            last = number == count
            sock.sendto((b"SendSuccess" if last else b"SendNext").ljust(21, b"\0"),
                        (sender[0], room.server_udp))
            if last and first is not None:
                result["seconds"] = time.monotonic() - first
                result["blocks"] = blocks
                return

    thread = threading.Thread(target=receive, daemon=True)
    thread.start()
    console.send("broadcast-now")
    thread.join(timeout=300)
    sock.close()
    console.quit()
    return size, result["blocks"], result["seconds"]


def main():
    server, driver, pkg, authority = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as tmp:
        size, booth_blocks, booth_s = booth_run(tmp, server, driver, pkg, authority)
        _, sink_blocks, sink_s = sink_run(tmp, server, pkg, authority)
    expected = -(-size // BLOCK_DATA)
    assert booth_blocks == expected and sink_blocks == expected, \
        (booth_blocks, sink_blocks, expected)
    mb = size / 1e6
    print("UDP broadcast of %.1f MB in %d blocks of %d bytes:" % (mb, expected, BLOCK_DATA))
    print("  booth core received %.1f MB/s (%.2f s)   server send rate to an ack-only "
          "socket %.1f MB/s (%.2f s)" % (mb / booth_s, booth_s, mb / sink_s, sink_s))
    print("  ratio booth / server send rate: %.2f   booth overhead per block: %.0f us "
          "(%.0f us per block in all, %.0f us at the ack-only socket)"
          % (sink_s / booth_s, (booth_s - sink_s) / expected * 1e6, booth_s / expected * 1e6,
             sink_s / expected * 1e6))


if __name__ == "__main__":
    main()

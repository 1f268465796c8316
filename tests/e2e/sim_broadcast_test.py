#!/usr/bin/env python3
"""lumora-sim's booths take their test from the UDP broadcast: Python plays the server's side of
the broadcast (30144-byte chunk records to the room's port, "SendNext"/"SendSuccess" counted
per booth address), the booths finish the sitting against the headless server, and what each
booth stored matched the file (a booth only answers for whole, in-order files).

Usage: sim_broadcast_test.py LUMORA_SERVER LUMORA_SIM LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sitting_run  # noqa: E402

BOOTHS = 6
PAYLOAD = 30001


def chunk_record(name, data, number, count, payload):
    header = name.encode("gbk").ljust(128, b"\0") + struct.pack("<iii", len(data), number, count)
    return (header + payload).ljust(30144, b"\0")


def broadcast(name, data, room_port, udp, expected):
    """Sends the file chunk by chunk; returns the answers per booth address."""
    count = (len(data) + PAYLOAD - 1) // PAYLOAD
    answers = {}
    for number in range(1, count + 1):
        payload = data[(number - 1) * PAYLOAD:number * PAYLOAD]
        udp.sendto(chunk_record(name, data, number, count, payload), ("127.0.0.1", room_port))
        got = 0
        deadline = time.monotonic() + 5
        while got < expected and time.monotonic() < deadline:
            try:
                text, (address, _) = udp.recvfrom(64)
            except socket.timeout:
                continue
            answers.setdefault(address, []).append(text.split(b"\0", 1)[0].decode())
            got += 1
        assert got == expected, (name, number, got, expected)
    return answers


def wait_until_receiving(udp, room_port):
    """Polls the room like the server does until every booth reports state 2 (receiving)."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        udp.sendto(b"Query".ljust(21, b"\0"), ("127.0.0.1", room_port))
        states = {}
        end = time.monotonic() + 0.5
        while time.monotonic() < end:
            try:
                record, (address, _) = udp.recvfrom(1024)
            except socket.timeout:
                continue
            if len(record) == 186:
                states[address] = record[42:63].split(b"\0", 1)[0]
        if len(states) == BOOTHS and set(states.values()) == {b"2"}:
            return
    raise AssertionError("the booths did not all start listening for their test")


def main():
    server, sim, pkg, authority = sys.argv[1:5]
    log = []
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        roster, tests, _, http_port = sitting_run.prepare_home(home, pkg, authority, BOOTHS)
        # The server's own UDP side sits on ports of its own, apart from the room played here.
        ports = sitting_run.RoomPorts()
        with sitting_run.Console(server, home, log, ports.server_args()) as console:
            sitting_run.open_sitting(console, roster, tests)
            room_port, server_port = sitting_run.free_port(), sitting_run.free_port()
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                udp.bind(("127.0.0.1", server_port))
                udp.settimeout(0.2)
                booth_run = subprocess.Popen(
                    [sim, "--http-port", str(http_port), "--booths", str(BOOTHS), "--roster",
                     roster, "--first-address", "127.0.0.40", "--download", "udp",
                     "--client-udp-port", str(room_port), "--server-udp-port", str(server_port),
                     "--no-tcp", "--start-poll-ms", "200"],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                booth_run.stdout.readline()
                wait_until_receiving(udp, room_port)
                # Tests are handed out in turn, so each file goes to half the room.
                answers = {}
                for name in sorted(os.listdir(os.path.join(home, "Ftp"))):
                    path = os.path.join(home, "Ftp", name)
                    if os.path.isfile(path) and name.endswith(".zip"):
                        data = open(path, "rb").read()
                        assert len(data) > PAYLOAD, "the test spans several chunks"
                        answers.update(broadcast(name, data, room_port, udp, BOOTHS // 2))
                assert sorted(answers) == ["127.0.0.%d" % (40 + i) for i in range(BOOTHS)], answers
                for address, texts in answers.items():
                    assert texts[-1] == "SendSuccess" and set(texts[:-1]) == {"SendNext"}, texts
                waiting = booth_run.stdout.readline()
                assert waiting.startswith("all booths waiting"), waiting
                console.send("start --yes")
                console.expect("exam started")
                out, _ = booth_run.communicate(timeout=60)
            assert booth_run.returncode == 0, out
            assert "finished %d of %d booths" % (BOOTHS, BOOTHS) in out, out
            console.end_and_quit()
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""lumora-booth, the real program with its windows (Xvfb and openbox), against a console that
sends the test slowly. The console here is a small HTTP stand-in: it hands out one exam number
through /FreeUser (the system-test login, which confirms itself), answers the login's commands,
and serves /TestFile at 100 KB/s.

While the download runs the window thread must stay free: the status window shows the bytes
and the percentage as they grow (two screenshots taken seconds apart differ where the status
window is), and the booth answers every UDP status poll ("Query") at once, reporting state 2.

A second booth meets a console that stops sending halfway: the booth gives up once nothing has
moved for its no-progress limit (30 s), with the error box and the /TestFile line in its debug
log, while the status polls are still answered during the silence.

With SHOTS=DIR the screenshots are saved there as PNG.

Usage: booth_slow_server_e2e.py LUMORA_BOOTH SOUND_SCRIPT
"""
import http.server
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
import sitting_run  # noqa: E402
from booth_boxes_e2e import Desktop, expect_box, run_ok  # noqa: E402

NUMBER = "0101"
BOOTH_ADDRESS = "127.0.0.7"
RATE = 100 * 1024  # bytes per second
TEST_SIZE = 800 * 1024
STALL_AFTER = 200 * 1024
NO_PROGRESS_LIMIT = 30.0
STATUS_RECORD_SIZE = 186


class SlowConsole:
    """The HTTP stand-in. `stall`: /TestFile stops after STALL_AFTER bytes and holds the
    connection; otherwise it sends TEST_SIZE bytes at RATE. `download_started` and
    `last_byte_sent` are monotonic times."""

    def __init__(self, stall):
        self.stall = stall
        self.download_started = None
        self.last_byte_sent = None
        self.closing = threading.Event()
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def answer(self, headers=(), body=b""):
                self.send_response(200)
                self.send_header("Connection", "close")
                self.send_header("Content-Type", "text/invalid")
                for name, value in headers:
                    self.send_header(name, value.encode("gbk").decode("latin-1"))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True

            def test_file(self):
                self.send_response(200)
                self.send_header("Connection", "close")
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(TEST_SIZE))
                self.end_headers()
                owner.download_started = time.monotonic()
                sent = 0
                step = RATE // 10
                while sent < TEST_SIZE and not owner.closing.is_set():
                    if owner.stall and sent >= STALL_AFTER:
                        owner.closing.wait(120)
                        break
                    try:
                        self.wfile.write(b"\x5a" * step)
                        self.wfile.flush()
                    except OSError:
                        break
                    sent += step
                    owner.last_byte_sent = time.monotonic()
                    time.sleep(0.1)
                self.close_connection = True

            def do_GET(self):
                split = urllib.parse.urlsplit(self.path)
                owner.requests.append(split.path)
                path = split.path.lower()
                if path == "/freeuser":
                    # One candidate: the next automatic login finds nobody.
                    first = owner.requests.count(split.path) == 1
                    return self.answer([("FreeUserID", NUMBER if first else "")])
                if path == "/check":
                    return self.answer([("id", NUMBER), ("name", "张三"), ("WorkDisk", "c:"),
                                        ("Debug", "true"), ("Testing", "true"),
                                        ("ClientVision", "")])
                if path == "/login":
                    return self.answer([("Id", NUMBER), ("Name", "张三"), ("EFile", "t.dat"),
                                        ("QId", "QID"), ("DKey", "00" * 32),
                                        ("FileServer", "HTTP"), ("UDPSendTQ", "false")])
                if path == "/testfile":
                    if owner.requests.count(split.path) == 1:
                        return self.test_file()
                    self.send_error(404)
                    return None
                if path == "/start":
                    return self.answer([("Start", "NO")])
                return self.answer()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.closing.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()
        return False


class StatusPoller:
    """Polls the booth with "Query" every half second from the console's address and keeps
    (time asked, time answered or None, state) for every poll."""

    def __init__(self, room):
        self.room = room
        self.polls = []
        self.stopping = threading.Event()
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", room.server_udp))
        self.udp.settimeout(0.05)
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stopping.is_set():
            asked = time.monotonic()
            self.udp.sendto(b"Query".ljust(21, b"\0"), (BOOTH_ADDRESS, self.room.client_udp))
            answered, state = None, None
            while time.monotonic() < asked + 0.5:
                try:
                    record, _ = self.udp.recvfrom(1024)
                except socket.timeout:
                    continue
                if len(record) == STATUS_RECORD_SIZE and answered is None:
                    answered = time.monotonic()
                    state = record[42:63].split(b"\0", 1)[0].decode()
            self.polls.append((asked, answered, state))

    def between(self, start, end):
        return [p for p in self.polls if start <= p[0] and p[0] + 0.5 <= end]

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join()
        self.udp.close()
        return False


def start_booth(booth, desktop, pulse, console, room, drive, log):
    env = dict(desktop.env(), PULSE_SERVER=pulse, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8",
               QTWEBENGINE_DISABLE_SANDBOX="1", QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
    return subprocess.Popen(
        [booth, "ServerIP=127.0.0.1:%d" % console.port, "--drive", "c:=" + drive, "--bind",
         BOOTH_ADDRESS, "--udp-port", str(room.client_udp), "--tcp-port", str(room.client_tcp),
         "--server-udp-port", str(room.server_udp), "--keep-clock"],
        env=env, stdout=log, stderr=subprocess.STDOUT)


def wait_for(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "no " + what
        time.sleep(0.1)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def answered_at_once(polls, label):
    assert len(polls) >= 4, (label, polls)
    late = [p for p in polls if p[1] is None or p[1] - p[0] > 0.3]
    assert not late, "%s: status polls unanswered or late: %r" % (label, late)
    assert {p[2] for p in polls} == {"2"}, (label, polls)


def slow_download(booth, desktop, pulse, tmp):
    room = sitting_run.RoomPorts()
    drive = os.path.join(tmp, "slow-c")
    os.makedirs(drive)
    with SlowConsole(stall=False) as console, StatusPoller(room) as poller, \
            open(os.path.join(tmp, "slow-booth.log"), "w") as log:
        process = start_booth(booth, desktop, pulse, console, room, drive, log)
        try:
            wait_for("download", lambda: console.download_started is not None, 60)
            start = console.download_started
            time.sleep(2.5)
            first = desktop.grab()
            desktop.shot("slow-1")
            time.sleep(2.5)
            second = desktop.grab()
            desktop.shot("slow-2")
            assert len(first) == len(second) == 1024 * 768 * 3, (len(first), len(second))
            changed = [i for i in range(0, len(first), 3) if first[i:i + 3] != second[i:i + 3]]
            assert changed, "the screen did not change while the download ran"
            # The change is text, where the status window is: a few rows of pixels, not the
            # whole screen.
            rows = {i // 3 // 1024 for i in changed}
            assert len(rows) < 100, "%d rows changed" % len(rows)
            wait_for("the end of the download", lambda: console.last_byte_sent is not None and
                     console.last_byte_sent - start >= TEST_SIZE / RATE - 0.5, 30)
            answered_at_once(poller.between(start, console.last_byte_sent), "download")
        finally:
            stop(process)


def stalled_download(booth, desktop, pulse, tmp):
    room = sitting_run.RoomPorts()
    drive = os.path.join(tmp, "stall-c")
    os.makedirs(drive)
    with SlowConsole(stall=True) as console, StatusPoller(room) as poller, \
            open(os.path.join(tmp, "stall-booth.log"), "w") as log:
        process = start_booth(booth, desktop, pulse, console, room, drive, log)
        try:
            wait_for("download", lambda: console.download_started is not None, 60)
            wait_for("the stall", lambda: console.last_byte_sent is not None and
                     console.last_byte_sent - console.download_started >=
                     STALL_AFTER / RATE - 0.5, 30)
            time.sleep(0.5)
            silent_from = console.last_byte_sent
            expect_box(desktop, "错误信息", "stall-box", timeout=NO_PROGRESS_LIMIT + 20)
            gave_up = time.monotonic() - silent_from
            assert NO_PROGRESS_LIMIT - 1 <= gave_up <= NO_PROGRESS_LIMIT + 10, gave_up
            answered_at_once(poller.between(silent_from, silent_from + NO_PROGRESS_LIMIT - 1),
                             "stall")
            debug = os.path.join(drive, "ZUKLog", "debug.txt")
            with open(debug, "rb") as f:
                lines = f.read().decode("gbk").splitlines()
            assert any(line.endswith("  %s  /TestFile" % NUMBER) for line in lines), lines
        finally:
            stop(process)
    return gave_up


def main():
    booth, sound_script = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix="booth-slow-") as tmp:
        pulse_dir = os.path.join(tmp, "pulse")
        started = run_ok(["bash", sound_script, "start", pulse_dir])
        pulse = started.stdout.strip().splitlines()[-1].split("=", 1)[1]
        desktop = Desktop(os.environ.get("SHOTS"))
        try:
            slow_download(booth, desktop, pulse, tmp)
            gave_up = stalled_download(booth, desktop, pulse, tmp)
        finally:
            desktop.close()
            subprocess.run(["bash", sound_script, "stop", pulse_dir])
    print("booth slow server e2e: progress shown, polls answered, stall ended after %.1f s"
          % gave_up)


if __name__ == "__main__":
    main()

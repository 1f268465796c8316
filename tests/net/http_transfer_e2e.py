#!/usr/bin/env python3
"""The HTTP service's transfers and its guard against held descriptors, checked with peers
nobody here wrote (curl, http.client, raw sockets): file replies arrive byte for byte, large
uploads land whole whatever their framing, one address cannot hold more than its share of
connections, and a console out of descriptors still answers a booth.

Usage: http_transfer_e2e.py PATH/TO/net_test_server
"""
import ftplib
import hashlib
import http.client
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SERVER = sys.argv.pop(1) if len(sys.argv) > 1 else None
PER_ADDRESS = 32  # the default cap of the services


def free_port():
    """A port nobody listens on: the booths' side is not used here."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    """net_test_server in a home of its own, optionally under an open-files limit."""

    def __init__(self, home, nofile=None):
        command = [SERVER, "--home", home, "--bind", "127.0.0.1", "--broadcast",
                   "127.255.255.255", "--server-udp-port", "0", "--client-udp-port",
                   str(free_port()), "--client-tcp-port", str(free_port())]
        if nofile:
            command = ["prlimit", f"--nofile={nofile}:{nofile}", *command]
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, encoding="utf-8")
        ready = self.proc.stdout.readline().split()
        assert ready and ready[0] == "ready", ready
        ports = dict(part.split("=") for part in ready[1:])
        self.http, self.ftp = int(ports["http"]), int(ports["ftp"])

    def cmd(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        out = []
        while True:
            reply = self.proc.stdout.readline().rstrip("\n")
            if reply == "ok":
                return out
            if reply.startswith("error") or not reply:
                raise AssertionError(f"{line}: {reply!r}")
            out.append(reply)

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()


def make_home(root):
    for folder in ("Data", "Web", os.path.join("Ftp", "UploadDir"), "Photos"):
        os.makedirs(os.path.join(root, folder))
    with open(os.path.join(root, "Data", "Parameters.ini"), "wb") as f:
        f.write(b"[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n")


def start_poll(port, source="127.0.0.1", timeout=10):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                      source_address=(source, 0))
    conn.request("GET", "/Start")
    answer = conn.getresponse().getheader("Start")
    conn.close()
    return answer


def idle_from(port, source):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def closed_by_server(sock, timeout=10):
    """Whether the server closed `sock` (an FTP greeting before the close is read past)."""
    sock.settimeout(timeout)
    try:
        while sock.recv(4096):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def closed_among(socks, timeout):
    """Those of `socks` the server closes within `timeout` (any bytes before the close are read
    past); returns as soon as one is found."""
    deadline = time.monotonic() + timeout
    closed = []
    while not closed:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        readable, _, _ = select.select(socks, [], [], left)
        for sock in readable:
            try:
                if not sock.recv(4096):
                    closed.append(sock)
            except ConnectionResetError:
                closed.append(sock)
    return closed


class HttpTransferTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="lumora-http-transfer-e2e-")
        cls.home = cls.tmp.name
        make_home(cls.home)
        # Odd sizes, so that no transfer ends on a round piece.
        cls.files = {
            "test": (os.path.join("Ftp", "big.zip"), os.urandom((9 << 20) + 12345)),
            "photo": (os.path.join("Photos", "class1", "0101.jpg"), os.urandom(300001)),
            "web": (os.path.join("Web", "guide.pdf"), os.urandom((3 << 20) + 7)),
            "empty": (os.path.join("Ftp", "empty.zip"), b""),
        }
        for path, data in cls.files.values():
            os.makedirs(os.path.dirname(os.path.join(cls.home, path)), exist_ok=True)
            with open(os.path.join(cls.home, path), "wb") as f:
                f.write(data)
        cls.server = Server(cls.home)
        cls.server.cmd("setting photo " + os.path.join(cls.home, "Photos"))
        cls.base = f"http://127.0.0.1:{cls.server.http}"

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def curl(self, path):
        return subprocess.run(["curl", "-sf", "--max-time", "60", self.base + path],
                              capture_output=True, check=True).stdout

    def http_get(self, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.http, timeout=60)
        conn.request("GET", path)
        resp = conn.getresponse()
        body = resp.read()
        conn.close()
        return resp, body

    def test_file_replies_arrive_byte_for_byte(self):
        cases = [("/TestFile?file=big.zip&user=0101", "test"), ("/Image?user=0101", "photo"),
                 ("/guide.pdf", "web"), ("/TestFile?file=empty.zip", "empty")]
        for path, key in cases:
            with self.subTest(path=path):
                want = self.files[key][1]
                self.assertEqual(hashlib.sha256(self.curl(path)).hexdigest(),
                                 hashlib.sha256(want).hexdigest())
                resp, body = self.http_get(path)
                self.assertEqual(resp.status, 200)
                self.assertEqual(int(resp.getheader("Content-Length")), len(want))
                self.assertEqual(resp.getheader("Connection"), "close")
                self.assertEqual(body, want)

    def test_web_file_sent_line_counts_every_byte(self):
        self.http_get("/guide.pdf")
        size = len(self.files["web"][1])
        lines = self.server.cmd("log http")
        self.assertTrue(any(f"({size} bytes / {size} bytes sent)" in line for line in lines),
                        lines[-5:])

    def test_downloads_broken_off_by_the_client_leave_the_console_running(self):
        for service in ("http", "ftp"):
            with self.subTest(service=service):
                for _ in range(3):
                    # A little is read, then the connection closes with bytes unread: the
                    # console's next write meets a reset.
                    if service == "http":
                        s = socket.create_connection(("127.0.0.1", self.server.http), timeout=10)
                        s.sendall(b"GET /TestFile?file=big.zip HTTP/1.1\r\nHost: x\r\n\r\n")
                        s.recv(1000)
                        s.close()
                    else:
                        ftp = ftplib.FTP()
                        ftp.connect("127.0.0.1", self.server.ftp, timeout=10)
                        ftp.login("anonymous", "booth@")
                        data = ftp.transfercmd("RETR big.zip")
                        data.recv(1000)
                        data.close()
                        ftp.close()
                self.assertEqual(start_poll(self.server.http), "NO")
                self.assertTrue(self.server.alive())

    def test_large_uploads_land_whole_with_length_or_chunked(self):
        data = os.urandom((21 << 20) + 333)
        source = os.path.join(self.home, "package.bin")
        with open(source, "wb") as f:
            f.write(data)
        cases = [("0201.zip", []), ("0202.zip", ["-H", "Transfer-Encoding: chunked"])]
        for name, extra in cases:
            with self.subTest(name=name):
                subprocess.run(["curl", "-sf", "--max-time", "60", *extra, "--data-binary",
                                "@" + source, f"{self.base}/UploadFile?file={name}"],
                               check=True, capture_output=True)
                with open(os.path.join(self.home, "Ftp", "UploadDir", name), "rb") as f:
                    self.assertEqual(f.read(), data)
        # http.client sends the head and the body in separate writes.
        conn = http.client.HTTPConnection("127.0.0.1", self.server.http, timeout=60)
        conn.request("POST", "/UploadFile?file=0203.zip", body=data[:100000])
        self.assertEqual(conn.getresponse().status, 200)
        conn.close()
        with open(os.path.join(self.home, "Ftp", "UploadDir", "0203.zip"), "rb") as f:
            self.assertEqual(f.read(), data[:100000])

    def connect_lines(self, service):
        return sum(line.endswith(" Connect") or line == "Connect"
                   for line in self.server.cmd(f"log {service}"))

    def wait_for_connect_lines(self, service, count, timeout=10):
        deadline = time.monotonic() + timeout
        while self.connect_lines(service) < count:
            self.assertLess(time.monotonic(), deadline, f"{service}: connections not taken")
            time.sleep(0.02)

    def test_a_burst_waiting_together_is_served_whole(self):
        # The connections of a room wait in the listen queue together while the server is held
        # (stopped here); once it runs, each thread takes a few at a time, and every one of them
        # is answered although no later connection wakes the listener again.
        for service in ("http", "ftp"):
            with self.subTest(service=service):
                port = getattr(self.server, service)
                os.kill(self.server.proc.pid, signal.SIGSTOP)
                room = []
                try:
                    for i in range(60):  # within the FTP listener's backlog
                        # Each from an address of its own: the cap per address stays out of it.
                        s = socket.create_connection(("127.0.0.1", port), timeout=10,
                                                     source_address=(f"127.0.5.{i + 1}", 0))
                        if service == "http":
                            s.sendall(b"GET /Start HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                        room.append(s)
                finally:
                    os.kill(self.server.proc.pid, signal.SIGCONT)
                try:
                    for s in room:
                        first = s.recv(64)
                        self.assertTrue(first.startswith(b"HTTP/1.1 200" if service == "http"
                                                         else b"220"), first)
                finally:
                    for s in room:
                        s.close()

    def test_one_address_holds_at_most_its_share(self):
        for service, source in (("http", "127.0.0.77"), ("ftp", "127.0.0.79")):
            with self.subTest(service=service):
                port = getattr(self.server, service)
                connects = self.connect_lines(service)
                idle = [idle_from(port, source) for _ in range(PER_ADDRESS)]
                try:
                    # Several threads accept, so the order the server took the connections in
                    # is not the order they were made: wait until it holds all of them.
                    self.wait_for_connect_lines(service, connects + PER_ADDRESS)
                    # The oldest idle connection of that machine gives way to its next one...
                    idle.append(idle_from(port, source))
                    shed = closed_among(idle[:-1], timeout=10)
                    shed += closed_among([s for s in idle[:-1] if s not in shed], timeout=0.2)
                    self.assertEqual(len(shed), 1)
                    self.assertFalse(closed_by_server(idle[-1], timeout=0.2))
                    # ...and a booth of that machine, and of another, is still served.
                    self.assertEqual(start_poll(self.server.http, source=source), "NO")
                    self.assertEqual(start_poll(self.server.http, source="127.0.0.78"), "NO")
                    ftp = ftplib.FTP()
                    ftp.connect("127.0.0.1", self.server.ftp, timeout=10,
                                source_address=(source, 0))
                    ftp.login("anonymous", "booth@")
                    ftp.quit()
                finally:
                    for s in idle:
                        s.close()


class OutOfDescriptorsTest(unittest.TestCase):
    # A sanitizer's runtime needs descriptors of its own (UBSan's memory probe opens a pipe):
    # with none left it reports objects it cannot inspect as invalid and stops the server.
    @unittest.skipIf(os.environ.get("LUMORA_SANITIZE"),
                     "a sanitizer runtime cannot run out of descriptors with the server")
    def test_idle_connections_from_many_addresses_give_way_to_a_booth(self):
        with tempfile.TemporaryDirectory(prefix="lumora-http-emfile-e2e-") as home:
            make_home(home)
            server = Server(home, nofile=64)  # hard limit: cannot be raised
            idle = []
            try:
                # More idle connections, each from an address of its own, than descriptors.
                for i in range(100):
                    idle.append(idle_from(server.http, f"127.0.3.{i + 1}"))
                self.assertEqual(start_poll(server.http), "NO")
                self.assertTrue(server.alive())
                # The ones that gave way are among the oldest (several threads accept, so the
                # order the server took them in is close to, not exactly, the order made).
                self.assertTrue(closed_among(idle[:16], timeout=10))
            finally:
                for s in idle:
                    s.close()
                server.stop()


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The server's network services on loopback, checked with peers nobody here wrote:
Python's http.client, ftplib (active and passive) and sockets (as booth listeners), and curl.

Usage: net_services_e2e.py PATH/TO/net_test_server
"""
import ftplib
import http.client
import io
import os
import queue
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVER = sys.argv.pop(1) if len(sys.argv) > 1 else None
LOOPBACK_BROADCAST = "127.255.255.255"


def gbk(text):
    return text.encode("gbk")


def field(text, size):
    raw = gbk(text)
    assert len(raw) < size
    return raw + b"\0" * (size - len(raw))


def status_record(exam, state, progress="", behaviour="", remark=""):
    return (field(exam, 21) + field("127.0.0.1", 21) + field(state, 21) + field(progress, 51) +
            field(behaviour, 21) + field(remark, 51))


def udp_listener(port=0):
    """A booth's UDP 3333 socket: several on one host all receive the broadcasts."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((LOOPBACK_BROADCAST, port))
    s.settimeout(0.2)
    return s


class Server:
    def __init__(self, home, client_udp_port, client_tcp_port):
        self.lines = queue.Queue()
        self.broadcast_lines = queue.Queue()
        self.proc = subprocess.Popen(
            [SERVER, "--home", home, "--bind", "127.0.0.1", "--broadcast", LOOPBACK_BROADCAST,
             "--server-udp-port", "0", "--client-udp-port", str(client_udp_port),
             "--client-tcp-port", str(client_tcp_port)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
        threading.Thread(target=self._read, daemon=True).start()
        ready = self.lines.get(timeout=30)
        assert ready.startswith("ready"), ready
        ports = dict(part.split("=") for part in ready.split()[1:])
        self.http, self.ftp, self.udp = int(ports["http"]), int(ports["ftp"]), int(ports["udp"])

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            (self.broadcast_lines if line.startswith("broadcast ") else self.lines).put(line)

    def cmd(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        out = []
        while True:
            reply = self.lines.get(timeout=30)
            if reply == "ok":
                return out
            if reply.startswith("error"):
                raise AssertionError(f"{line}: {reply}")
            out.append(reply)

    def row(self, exam):
        fields = self.cmd("row " + exam)[0].split("\t")
        return {"sub": fields[1:17], "icon": int(fields[17])}

    def log(self, which):
        return [line[4:] for line in self.cmd("log " + which)]

    def value(self, line):
        return self.cmd(line)[0][len("value "):]

    def wait_broadcast_end(self, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.broadcast_lines.get(timeout=0.2)
            except queue.Empty:
                continue
            if line.startswith("broadcast finished"):
                return int(line.split()[2])
        raise AssertionError("the broadcast did not end")

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()


class NetServicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="lumora-net-e2e-")
        home = cls.home = cls.tmp.name
        os.makedirs(os.path.join(home, "Data"))
        with open(os.path.join(home, "Data", "Parameters.ini"), "wb") as f:
            f.write(b"[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n")
        os.makedirs(os.path.join(home, "Web"))
        with open(os.path.join(home, "Web", "index.html"), "wb") as f:
            f.write(b"<html>exam room</html>")
        os.makedirs(os.path.join(home, "Ftp", "UploadDir"))
        cls.test_bytes = os.urandom(100000)
        with open(os.path.join(home, "Ftp", "test1.zip"), "wb") as f:
            f.write(cls.test_bytes)
        cls.broadcast_bytes = os.urandom(60000)
        with open(os.path.join(home, "Ftp", "bc.zip"), "wb") as f:
            f.write(cls.broadcast_bytes)
        with open(os.path.join(home, "secret.txt"), "wb") as f:
            f.write(b"secret")
        os.symlink(os.path.join(home, "secret.txt"), os.path.join(home, "Ftp", "link.zip"))

        # The booths' ports: UDP listeners on the loopback broadcast address, TCP listeners on
        # their own addresses, all on ports chosen by the system.
        cls.udp_first = udp_listener()
        cls.client_udp_port = cls.udp_first.getsockname()[1]
        probe = socket.socket()
        probe.bind(("127.0.0.17", 0))
        cls.client_tcp_port = probe.getsockname()[1]
        probe.close()
        cls.server = Server(home, cls.client_udp_port, cls.client_tcp_port)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.udp_first.close()
        cls.tmp.cleanup()

    def setUp(self):
        s = self.server
        s.cmd("rows 0101:张三 0102:李四:正在考试 0103:王五 0104:赵六")
        s.cmd("tests a.zip:QA:KA b.zip:QB:KB")
        s.cmd("setting client_xuanti 0")
        s.cmd("login-count 0")
        s.cmd("started 0")

    # ---- HTTP ---------------------------------------------------------------------------

    def request(self, method, path, source="127.0.0.1", body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.http, timeout=10,
                                          source_address=(source, 0))
        conn.request(method, path, body=body)
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        return resp, data

    @staticmethod
    def header(resp, name):
        value = resp.getheader(name)
        return None if value is None else value.encode("latin-1").decode("gbk")

    def test_check_headers_in_order_with_gbk_values(self):
        resp, body = self.request("GET", "/Check?user=0101")
        self.assertEqual(resp.status, 200)
        self.assertEqual(body, b"")
        self.assertEqual(resp.getheader("Content-Type"), "text/invalid")
        self.assertEqual(resp.getheader("Connection"), "close")
        names = [n for n, _ in resp.getheaders()]
        wanted = ["id", "name", "WorkDisk", "ServerTime", "Debug", "Testing", "CheckSize",
                  "CheckZipSize", "MICPosition", "AdminPassword", "CheckMode", "AnswerEncrypt"]
        self.assertEqual([n for n in names if n in wanted], wanted)
        self.assertNotIn("status", names)  # empty values are not sent
        self.assertNotIn("CheckWave", names)
        self.assertEqual(self.header(resp, "name"), "张三")
        resp, _ = self.request("GET", "/check?USER=9999")
        self.assertIsNone(resp.getheader("id"))
        self.server.cmd("started 1")
        resp, _ = self.request("GET", "/Check?user=0101")
        self.assertEqual(resp.getheader("id"), "Star")
        self.assertIsNone(resp.getheader("name"))

    def test_login_parity_and_first_login(self):
        # Two tests: the last number of the client's address picks the test.
        for source, efile, exam in (("127.0.0.17", "b.zip", "0101"),
                                    ("127.0.0.18", "a.zip", "0103")):
            resp, _ = self.request("GET", f"/login?user={exam}&ip={source}", source=source)
            self.assertEqual(resp.getheader("EFile"), efile)
            self.assertEqual(resp.getheader("Id"), exam)
            self.assertIsNone(resp.getheader("Status"))  # it was empty before this login
            row = self.server.row(exam)
            self.assertEqual(row["sub"][5], source)
            self.assertEqual(row["sub"][6], "已经登陆")
            self.assertEqual(row["sub"][4], efile.split(".")[0])
            self.assertEqual(row["sub"][13], "1")
        self.assertEqual(self.server.value("login-count?"), "2")
        # A candidate who already has a status keeps it and does not count.
        resp, _ = self.request("GET", "/login?user=0102", source="127.0.0.17")
        self.assertEqual(self.header(resp, "Status"), "正在考试")
        self.assertEqual(self.server.value("login-count?"), "2")
        self.server.cmd("setting client_xuanti 1")
        resp, _ = self.request("GET", "/login?user=0102")
        self.assertEqual(resp.getheader("EFile"), "a.zip;b.zip")
        self.assertEqual(resp.getheader("DKey"), "KA;KB")
        resp, _ = self.request("GET", "/login?user=7777")
        for name in ("Id", "Name", "EFile", "Status", "DKey"):
            self.assertIsNone(resp.getheader(name), name)

    def test_gbk_parameters_and_stage_reports(self):
        answer = "答案 A".encode("gbk")
        query = "".join("%%%02X" % b if b >= 0x80 else ("+" if b == 32 else chr(b))
                        for b in answer)
        self.request("GET", f"/ListenAnswer?USER=0104&Answer={query}&answer=second")
        self.assertEqual(self.server.row("0104")["sub"][14], "答案 A")
        self.request("GET", "/Wait?user=0104", source="127.0.0.20")
        row = self.server.row("0104")
        self.assertEqual((row["sub"][6], row["sub"][13], row["sub"][5]),
                         ("等待开始", "2", "127.0.0.20"))
        resp, _ = self.request("GET", "/Start")
        self.assertEqual(resp.getheader("Start"), "NO")
        log = self.server.log("http")
        self.assertTrue(any("命令 GET /Wait 来源于 127.0.0.20:" in line and line.endswith(" 0104")
                            for line in log), log[-5:])
        self.assertIn("Connect", log)
        self.assertIn("Disconnect", log)

    def test_web_folder_escapes_and_404(self):
        resp, body = self.request("GET", "/")
        self.assertEqual((resp.status, body), (200, b"<html>exam room</html>"))
        self.assertEqual(resp.getheader("FTPAcount"), "USER")
        for path in ("/../secret.txt", "/%2e%2e/secret.txt", "/..%5Csecret.txt"):
            resp, body = self.request("GET", path)
            self.assertEqual(resp.status, 403, path)
            self.assertIn(b"Access denied", body)
        resp, body = self.request("GET", "/nothing.html")
        self.assertEqual(resp.status, 404)
        self.assertIn(b"Not Found", body)
        self.assertIn("127.0.0.1,", self.server.value("web-ips"))

    def test_failure_answers_name_no_server_path(self):
        # An upload onto a folder fails inside the server (500); refusals answer 403 and 404.
        # None of them shows the client where the server keeps its files.
        os.makedirs(os.path.join(self.home, "Ftp", "UploadDir", "dir.zip", "inner"),
                    exist_ok=True)
        cases = (("POST", "/UploadFile?file=dir.zip", b"y", 500),
                 ("POST", "/UploadFile?file=../escape.zip", b"y", 403),
                 ("GET", "/../secret.txt", None, 403),
                 ("GET", "/nothing.html", None, 404))
        home = os.path.realpath(self.home).encode()
        for method, path, body, status in cases:
            resp, data = self.request(method, path, body=body)
            self.assertEqual(resp.status, status, path)
            answer = data + b"".join(f"{n}: {v}".encode("latin-1") for n, v in resp.getheaders())
            self.assertNotIn(home, answer, path)
            self.assertNotIn(b"UploadDir", answer, path)
            if status == 500:
                self.assertEqual(data, b"Internal Server Error")

    def test_testfile_over_http(self):
        resp, body = self.request("GET", "/TestFile?file=test1.zip&user=0101")
        self.assertEqual(body, self.test_bytes)
        for name in ("../secret.txt", "..%5Csecret.txt", "link.zip", "%2e%2e/secret.txt"):
            resp, body = self.request("GET", f"/TestFile?file={name}")
            self.assertEqual((resp.status, body), (200, b""), name)

    def raw_exchange(self, request):
        """Sends bytes as they are and reads the whole answer up to the server's close."""
        with socket.create_connection(("127.0.0.1", self.server.http), timeout=10) as sock:
            sock.sendall(request)
            chunks = []
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        return b"".join(chunks)

    def test_head_answers_carry_no_body(self):
        for path, status in (("/TestFile?file=test1.zip", b"200"), ("/nothing.html", b"404"),
                             ("/../secret.txt", b"403"), ("/Start", b"200")):
            answer = self.raw_exchange(b"HEAD " + path.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n")
            head, _, body = answer.partition(b"\r\n\r\n")
            self.assertEqual(head.split(b" ")[1], status, path)
            self.assertEqual(body, b"", path)
        # http.client knows that HEAD has no body; the length is what GET would send.
        resp, body = self.request("HEAD", "/TestFile?file=test1.zip")
        self.assertEqual(int(resp.getheader("Content-Length")), len(self.test_bytes))

    def test_expect_100_continue_is_answered(self):
        package = os.path.join(self.home, "big.bin")
        data = os.urandom(1_500_000)  # libcurl asks for the go-ahead above 1 MB
        with open(package, "wb") as f:
            f.write(data)
        url = f"http://127.0.0.1:{self.server.http}/UploadFile?file=0104.zip"
        out = subprocess.run(["curl", "-sv", "-o", "/dev/null", "-w", "%{http_code}",
                              "--expect100-timeout", "30", "--data-binary", "@" + package, url],
                             capture_output=True, text=True, check=True)
        self.assertEqual(out.stdout, "200")
        self.assertIn("Expect: 100-continue", out.stderr)
        self.assertIn("< HTTP/1.1 100 Continue", out.stderr)
        with open(os.path.join(self.home, "Ftp", "UploadDir", "0104.zip"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_file_names_ignore_letter_case(self):
        resp, body = self.request("GET", "/TestFile?file=TEST1.ZIP&user=0101")
        self.assertEqual(body, self.test_bytes)
        resp, body = self.request("GET", "/INDEX.HTML")
        self.assertEqual((resp.status, body), (200, b"<html>exam room</html>"))
        resp, body = self.request("GET", "/TestFile?file=..%5CSECRET.TXT")
        self.assertEqual((resp.status, body), (200, b""))

    def test_curl_upload_and_head(self):
        package = os.path.join(self.home, "pkg.bin")
        data = os.urandom(70000)
        with open(package, "wb") as f:
            f.write(data)
        url = f"http://127.0.0.1:{self.server.http}"
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                              "--data-binary", "@" + package,
                              url + "/UploadFile?file=0101.zip"],
                             capture_output=True, text=True, check=True)
        self.assertEqual(out.stdout, "200")
        with open(os.path.join(self.home, "Ftp", "UploadDir", "0101.zip"), "rb") as f:
            self.assertEqual(f.read(), data)
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                              "--data-binary", "x",
                              url + "/UploadFile?file=..%2F..%2Fescape.zip"],
                             capture_output=True, text=True, check=True)
        self.assertEqual(out.stdout, "403")
        self.assertFalse(os.path.exists(os.path.join(self.home, "escape.zip")))
        head = subprocess.run(["curl", "-s", "-I", url + "/index.html"], capture_output=True,
                              text=True, check=True).stdout
        self.assertIn("200", head.splitlines()[0])
        self.assertIn("Content-Length: 22", head)
        http_log = self.server.log("http")
        self.assertTrue(any("请求上传:" in line and line.endswith("0101.zip ") for line in http_log))

    # ---- FTP ----------------------------------------------------------------------------

    def ftp(self, passive):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.server.ftp, timeout=10)
        f.set_pasv(passive)
        f.login("Anonymous", "booth@example")
        return f

    def test_ftp_download_tagged_and_bare(self):
        for passive in (False, True):
            with self.subTest(passive=passive):
                self.setUp()
                f = self.ftp(passive)
                self.assertEqual(f.sendcmd("SYST"), "215 WIN32")
                buf = io.BytesIO()
                f.retrbinary("RETR test1.zip&0101", buf.write)
                self.assertEqual(buf.getvalue(), self.test_bytes)
                self.assertEqual(self.server.row("0101")["sub"][6], "下载试题")
                buf = io.BytesIO()
                f.retrbinary("RETR test1.zip", buf.write)
                self.assertEqual(buf.getvalue(), self.test_bytes)
                self.assertEqual(self.server.row("0103")["sub"][6], "")
                # A missing file with a tag still marks the row.
                with self.assertRaises(ftplib.error_perm):
                    f.retrbinary("RETR missing.zip&0103", buf.write)
                self.assertEqual(self.server.row("0103")["sub"][6], "下载试题")
                lines = []
                f.retrlines("LIST", lines.append)
                self.assertEqual(lines, [])
                f.quit()
        log = self.server.log("ftp")
        self.assertTrue(any(line.endswith(" 用户 <Anonymous> 登录") for line in log))
        self.assertTrue(any(line.endswith(" 请求下载:test1.zip&0101 ") for line in log))
        self.assertTrue(any(line.endswith(" 下载完毕:test1.zip&0101 ") for line in log))
        self.assertTrue(any(line.endswith(" Connect") for line in log))

    def test_ftp_store_and_append_replace(self):
        for passive in (True, False):
            with self.subTest(passive=passive):
                f = self.ftp(passive)
                f.cwd("UploadDir")
                self.assertEqual(f.pwd(), "/UploadDir")
                first, second = os.urandom(50000), os.urandom(1000)
                f.storbinary("STOR 0102.zip", io.BytesIO(first))
                target = os.path.join(self.home, "Ftp", "UploadDir", "0102.zip")
                with open(target, "rb") as fh:
                    self.assertEqual(fh.read(), first)
                f.storbinary("APPE 0102.zip", io.BytesIO(second))
                with open(target, "rb") as fh:
                    self.assertEqual(fh.read(), second)
                f.quit()

    def test_ftp_uploads_at_once_arrive_whole(self):
        # Uploads running together share the threads' receive buffers, and each is longer
        # than one turn of reading: every file must still hold exactly its own bytes.
        bodies = [os.urandom(9 << 20) for _ in range(4)]
        failures = []

        def upload(index):
            try:
                f = self.ftp(index % 2 == 0)
                f.storbinary("STOR UploadDir/together%d.zip" % index, io.BytesIO(bodies[index]),
                             blocksize=1 << 16)
                f.quit()
            except Exception as error:  # noqa: BLE001  (reported below)
                failures.append((index, repr(error)))

        threads = [threading.Thread(target=upload, args=(i,)) for i in range(len(bodies))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        for index, body in enumerate(bodies):
            with open(os.path.join(self.home, "Ftp", "UploadDir", "together%d.zip" % index),
                      "rb") as fh:
                self.assertTrue(fh.read() == body, "upload %d differs" % index)

    def test_ftp_refusals(self):
        for user, password in (("admin", "x"), ("anonymous", "")):
            f = ftplib.FTP()
            f.connect("127.0.0.1", self.server.ftp, timeout=10)
            f.sendcmd("USER " + user)
            with self.assertRaises(ftplib.error_perm) as caught:
                f.sendcmd("PASS " + password)
            self.assertTrue(str(caught.exception).startswith("530"))
            f.close()
        f = self.ftp(True)
        for command in ("RETR ../secret.txt", "RETR ..\\secret.txt", "RETR /../secret.txt",
                        "RETR link.zip", "STOR ../escape.zip", "STOR UploadDir/../../escape.zip"):
            with self.subTest(command=command):
                with self.assertRaises(ftplib.error_perm) as caught:
                    if command.startswith("RETR"):
                        f.retrbinary(command, lambda b: None)
                    else:
                        f.storbinary(command, io.BytesIO(b"x"))
                self.assertTrue(str(caught.exception).startswith("550"), caught.exception)
        self.assertFalse(os.path.exists(os.path.join(self.home, "escape.zip")))
        with self.assertRaises(ftplib.error_perm) as caught:
            f.cwd("../../..")
        self.assertTrue(str(caught.exception).startswith("550"), caught.exception)
        self.assertEqual(f.pwd(), "/")
        with self.assertRaises(ftplib.error_perm) as caught:
            f.sendcmd("EPSV")
        self.assertEqual(str(caught.exception), "500 Syntax error, command unrecognized.")
        # A data connection to a third machine is refused (no bounce through the server).
        with self.assertRaises(ftplib.error_perm):
            f.sendcmd("PORT 127,0,0,99,4,1")
        f.quit()

    def test_ftp_stop_lets_an_open_upload_finish(self):
        f = self.ftp(True)
        f.cwd("UploadDir")
        f.voidcmd("TYPE I")
        data = os.urandom(300000)
        conn = f.transfercmd("STOR 0104.zip")
        conn.sendall(data[:100000])
        try:
            # The stop answers at once (1: stopped) and takes no new connection; the open
            # transfer goes on within its grace time.
            self.assertEqual(self.server.value("ftp-toggle").split()[0], "1")
            with self.assertRaises(OSError):
                socket.create_connection(("127.0.0.1", self.server.ftp), timeout=2).close()
            conn.sendall(data[100000:])
            conn.close()
            self.assertTrue(f.voidresp().startswith("226"))
            with open(os.path.join(self.home, "Ftp", "UploadDir", "0104.zip"), "rb") as fh:
                self.assertEqual(fh.read(), data)
            f.close()
        finally:
            self.assertEqual(self.server.value("ftp-toggle").split()[0], "0")
            self.server.ftp = int(self.server.value("ftp-port?"))

    # ---- UDP status and commands ---------------------------------------------------------

    def send_udp(self, payload):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.sendto(payload, ("127.0.0.1", self.server.udp))
        s.close()

    def wait_for(self, predicate, timeout=5):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return True
            time.sleep(0.05)
        return False

    def test_status_records_and_icon_aging(self):
        s = self.server
        # The server's own poll (every 3 s) may count a miss between a record and the look at
        # the row, so the record is sent again until a look sees it with no miss counted.
        seen = {}

        def answered():
            self.send_udp(status_record("0101", "4", "第3题", "正常", "备注"))
            time.sleep(0.05)
            seen["row"] = s.row("0101")
            return seen["row"]["sub"][8] == "第3题" and seen["row"]["sub"][11] == "0"

        self.assertTrue(self.wait_for(answered), seen.get("row"))
        row = seen["row"]
        self.assertEqual((row["sub"][9], row["sub"][10], row["sub"][11], row["icon"]),
                         ("正常", "备注", "0", 3))
        # A short record (cut in the progress field) still counts; a long one too.
        self.send_udp(status_record("0103", "1", "short")[:70])
        self.assertTrue(self.wait_for(lambda: s.row("0103")["icon"] == 1))
        self.send_udp(status_record("0104", "6", "long") + b"x" * 100)
        self.assertTrue(self.wait_for(lambda: s.row("0104")["icon"] == 4))
        # A state that is not a number is dropped.
        self.send_udp(status_record("0102", "x4", "dropped"))
        time.sleep(0.3)
        self.assertEqual(s.row("0102")["sub"][8], "")
        # The poll broadcasts Query; a silent client's icon falls back to 0.
        try:
            while True:
                self.udp_first.recv(65536)  # what earlier tests left
        except socket.timeout:
            pass
        for _ in range(5):
            s.cmd("poll")
        self.assertEqual(s.row("0101")["icon"], 0)
        got = []
        try:
            while True:
                got.append(self.udp_first.recv(65536))
        except socket.timeout:
            pass
        self.assertIn(b"Query" + b"\0" * 16, got)

    # ---- TCP control -----------------------------------------------------------------

    def tcp_listener(self, address):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((address, self.client_tcp_port))
        s.listen(5)
        s.settimeout(5)
        records = []

        def serve():
            while True:
                try:
                    conn, _ = s.accept()
                except OSError:
                    return
                data = b""
                conn.settimeout(5)
                while len(data) < 36:
                    chunk = conn.recv(36 - len(data))
                    if not chunk:
                        break
                    data += chunk
                conn.close()
                records.append((struct.unpack("<i", data[:4])[0], data[4:].split(b"\0")[0]))

        threading.Thread(target=serve, daemon=True).start()
        return s, records

    def test_control_records_exit_and_pause(self):
        s = self.server
        a, records_a = self.tcp_listener("127.0.0.17")
        b, records_b = self.tcp_listener("127.0.0.18")
        try:
            for source, exam in (("127.0.0.17", "0101"), ("127.0.0.18", "0103"),
                                 ("127.0.0.19", "0104")):
                self.request("GET", f"/login?user={exam}", source=source)
            self.assertEqual(s.value("pause"), "继续")
            self.assertTrue(self.wait_for(lambda: (769, b"0101") in records_a))
            self.assertIn((769, b"0103"), records_b)
            self.assertEqual(s.value("pause"), "暂停")
            self.assertTrue(self.wait_for(lambda: (770, b"0103") in records_b))
            # 0104's machine does not answer: its stage mark stays.
            out = s.cmd("exit-selected 0101 0104")
            self.assertEqual(out, ["unreachable 0104"])
            self.assertTrue(self.wait_for(lambda: (257, b"") in records_a))
            self.assertEqual(s.row("0101")["sub"][13], "")
            self.assertEqual(s.row("0104")["sub"][13], "1")
            self.assertEqual(s.value("reset 127.0.0.18 0103"), "1")
            self.assertTrue(self.wait_for(lambda: (256, b"0103") in records_b))
            self.assertEqual(s.value("reset 127.0.0.19 0104"), "0")
            s.cmd("exit-all")
            self.assertTrue(self.wait_for(lambda: (257, b"") in records_b))
            for exam in ("0101", "0103", "0104"):
                self.assertEqual(s.row(exam)["sub"][13], "")
        finally:
            a.close()
            b.close()

    # ---- Test broadcast ----------------------------------------------------------------

    def booth(self, answering, results):
        """A booth's broadcast reception: stores the chunks and answers like the client."""
        sock = udp_listener(self.client_udp_port)
        stop = threading.Event()

        def run():
            data = bytearray()
            expected = 1
            while not stop.is_set():
                try:
                    d, _ = sock.recvfrom(65536)
                except socket.timeout:
                    continue
                if len(d) < 30:
                    continue  # a command such as Query
                total, number, count = struct.unpack("<iii", d[128:140])
                if number == 1:
                    data, expected = bytearray(), 1
                if number != expected:
                    continue
                left = total - len(data)
                take = min(left, 30001)
                data += d[140:140 + take]
                expected += 1
                if answering:
                    answer = b"SendSuccess" if left <= 30001 else b"SendNext"
                    self.send_udp(answer)
                if left <= 30001:
                    results.append(bytes(data))
            sock.close()

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return stop, thread

    def test_broadcast_with_a_silent_listener(self):
        s = self.server
        s.cmd("tests bc.zip:QB:KB")
        s.cmd("expected 3")
        results = [[], [], []]
        booths = [self.booth(True, results[0]), self.booth(True, results[1]),
                  self.booth(False, results[2])]
        try:
            started = time.time()
            s.cmd("broadcast")
            self.assertEqual(s.wait_broadcast_end(20), 1)
            # Chunk 1 waited for the silent listener until the 5 s time-out.
            self.assertGreaterEqual(time.time() - started, 4.5)
        finally:
            for stop, thread in booths:
                stop.set()
                thread.join()
        self.assertEqual(results[0], [self.broadcast_bytes])
        self.assertEqual(results[1], [self.broadcast_bytes])
        # The silent one received everything as well; it only never answered.
        self.assertEqual(results[2], [self.broadcast_bytes])

    def test_broadcast_without_listeners_stops(self):
        s = self.server
        s.cmd("tests bc.zip:QB:KB")
        s.cmd("expected 1")
        started = time.time()
        s.cmd("broadcast")
        self.assertEqual(s.wait_broadcast_end(15), 0)
        self.assertGreaterEqual(time.time() - started, 4.5)


if __name__ == "__main__":
    if not SERVER:
        sys.exit(__doc__)
    unittest.main(verbosity=2)

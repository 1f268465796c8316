#!/usr/bin/env python3
"""Answer packages arriving over FTP and HTTP never damage what is stored: the clients are
Python's ftplib, http.client and raw sockets acting as a hostile or unlucky booth.

Usage: hostile_client_e2e.py PATH/TO/net_test_server
"""
import ftplib
import http.client
import io
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import net_services_e2e  # noqa: E402  (takes the server path from sys.argv)

Server = net_services_e2e.Server
TEMPORARY = re.compile(r"^\..+\.[0-9a-f]{12}\.part$")


class UploadSafetyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="lumora-upload-e2e-")
        home = cls.home = cls.tmp.name
        os.makedirs(os.path.join(home, "Data"))
        with open(os.path.join(home, "Data", "Parameters.ini"), "wb") as f:
            f.write(b"[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n")
        os.makedirs(os.path.join(home, "Web"))
        cls.upload_dir = os.path.join(home, "Ftp", "UploadDir")
        os.makedirs(cls.upload_dir)
        cls.test_bytes = os.urandom(30000)
        with open(os.path.join(home, "Ftp", "tqa.zip"), "wb") as f:
            f.write(cls.test_bytes)
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        cls.server = Server(home, port, port)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    # ---- helpers ------------------------------------------------------------------------

    def ftp(self):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.server.ftp, timeout=20)
        f.set_pasv(True)
        f.login("anonymous", "booth@example")
        return f

    def stored(self, name):
        with open(os.path.join(self.upload_dir, name), "rb") as f:
            return f.read()

    def store_good(self, name, size=40000):
        good = os.urandom(size)
        f = self.ftp()
        f.cwd("UploadDir")
        f.storbinary("STOR " + name, io.BytesIO(good))
        f.quit()
        self.assertEqual(self.stored(name), good)
        return good

    def assert_no_temporaries(self, folder=None):
        folder = folder or self.upload_dir
        # A cut connection is noticed within moments; give a sanitizer build of the server time.
        deadline = time.time() + 20
        while True:
            left = [n for n in os.listdir(folder) if TEMPORARY.match(n)]
            if not left or time.time() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(left, [])

    def ftp_cut_upload(self, name, data, reset):
        """Starts STOR, sends part of `data`, then vanishes: control first, then data."""
        f = self.ftp()
        f.cwd("UploadDir")
        f.voidcmd("TYPE I")
        conn = f.transfercmd("STOR " + name)
        conn.sendall(data)
        # ftplib reads replies through a file made from the control socket; the connection
        # closes only when that file is closed too, else the data connection would go first.
        f.file.close()
        for s in (f.sock, conn):
            if reset:  # an abortive close, as a crashed machine's stack may send
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
            s.close()

    # ---- FTP ------------------------------------------------------------------------------

    def test_ftp_root_and_tests_are_read_only(self):
        f = self.ftp()
        for command in ("STOR tqa.zip", "APPE tqa.zip", "STOR new.zip", "STOR /TQA.ZIP",
                        "STOR UploadDir/../tqa.zip"):
            with self.subTest(command=command):
                with self.assertRaises(ftplib.error_perm) as caught:
                    f.storbinary(command, io.BytesIO(b"forged"))
                self.assertTrue(str(caught.exception).startswith("550"), caught.exception)
        f.quit()
        with open(os.path.join(self.home, "Ftp", "tqa.zip"), "rb") as fh:
            self.assertEqual(fh.read(), self.test_bytes)
        self.assertFalse(os.path.exists(os.path.join(self.home, "Ftp", "new.zip")))

    def test_ftp_names_ignore_letter_case_inside_the_root(self):
        f = self.ftp()
        buf = io.BytesIO()
        f.retrbinary("RETR TQA.ZIP", buf.write)
        self.assertEqual(buf.getvalue(), self.test_bytes)
        self.assertTrue(f.cwd("uploaddir").startswith("250"))
        self.assertEqual(f.pwd(), "/UploadDir")
        f.storbinary("STOR 0301.zip", io.BytesIO(b"case"))
        self.assertEqual(self.stored("0301.zip"), b"case")
        # Folder changes that would leave the root are refused, as are names above it.
        for folder in ("../..", "/..", "../../Data", "..\\..", "/UploadDir/../.."):
            with self.subTest(folder=folder):
                with self.assertRaises(ftplib.error_perm) as caught:
                    f.cwd(folder)
                self.assertTrue(str(caught.exception).startswith("550"), caught.exception)
        self.assertEqual(f.pwd(), "/UploadDir")
        f.cwd("/")
        with self.assertRaises(ftplib.error_perm) as caught:
            f.sendcmd("CDUP")
        self.assertTrue(str(caught.exception).startswith("550"))
        with self.assertRaises(ftplib.error_perm):
            f.retrbinary("RETR ../DATA/PARAMETERS.INI", buf.write)
        f.quit()

    def test_ftp_cut_upload_keeps_the_stored_package(self):
        # With a reset the data connection may be gone before the server accepts it (often so
        # under a sanitizer's load); the upload's temporary file must still go at once.
        for reset in (False, True):
            with self.subTest(reset=reset):
                good = self.store_good("0302.zip")
                self.ftp_cut_upload("0302.zip", os.urandom(20000), reset)
                time.sleep(0.5)
                self.assertEqual(self.stored("0302.zip"), good)
                self.assert_no_temporaries()

    def test_ftp_simultaneous_uploads_leave_one_whole_copy(self):
        for _ in range(5):
            copies = [os.urandom(400000), os.urandom(400000)]
            errors = []

            def upload(data):
                try:
                    f = self.ftp()
                    f.cwd("UploadDir")
                    f.storbinary("STOR 0303.zip", io.BytesIO(data), blocksize=4096)
                    f.quit()
                except Exception as e:  # reported below
                    errors.append(e)

            threads = [threading.Thread(target=upload, args=(c,)) for c in copies]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(errors, [])
            self.assertIn(self.stored("0303.zip"), copies)
        self.assert_no_temporaries()

    def reset_connection(self, source, where):
        """Connects from `source` to `where` and resets the connection at once."""
        s = socket.socket()
        s.bind((source, 0))
        s.connect(where)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
        s.close()

    def waiting_stor(self, name):
        """PASV, then STOR of `name` waiting for its data connection: (ftp, passive address)."""
        f = self.ftp()
        f.cwd("UploadDir")
        f.voidcmd("TYPE I")
        where = ftplib.parse227(f.sendcmd("PASV"))
        f.putcmd("STOR " + name)
        self.assertTrue(f.getresp().startswith("150"))
        return f, where

    def test_ftp_passive_reset_ends_the_transfer_only_from_the_clients_machine(self):
        good = self.store_good("0305.zip")
        # The booth's own machine resets its data connection: the waiting STOR fails at once
        # (well before the 30-second data deadline), 425 when the reset came before the server
        # took the connection, 426 when it came after; the session goes on.
        for _ in range(3):
            f, where = self.waiting_stor("0305.zip")
            f.sock.settimeout(15)
            self.reset_connection("127.0.0.1", where)
            with self.assertRaises(ftplib.error_temp) as caught:
                f.getresp()
            self.assertRegex(str(caught.exception), r"^42[56] ")
            self.assertEqual(f.pwd(), "/UploadDir")
            f.quit()
        self.assertEqual(self.stored("0305.zip"), good)
        self.assert_no_temporaries()
        # A stranger on the network connects to the passive port and resets: the port keeps
        # waiting for the booth, whose upload then arrives whole.
        f, where = self.waiting_stor("0305.zip")
        self.reset_connection("127.0.0.2", where)
        time.sleep(0.2)
        newer = os.urandom(30000)
        with socket.create_connection(where, timeout=20) as data:
            data.sendall(newer)
        self.assertTrue(f.voidresp().startswith("226"))
        f.quit()
        self.assertEqual(self.stored("0305.zip"), newer)

    def test_ftp_upload_never_follows_a_planted_link(self):
        outside = os.path.join(self.home, "outside.zip")
        link = os.path.join(self.upload_dir, "0304.zip")
        os.symlink(outside, link)  # dangling: the target does not exist yet
        f = self.ftp()
        f.cwd("UploadDir")
        try:
            f.storbinary("STOR 0304.zip", io.BytesIO(b"answers"))
        except ftplib.error_perm:
            pass  # refusing is as good as replacing the link
        f.quit()
        self.assertFalse(os.path.exists(outside))
        if not os.path.islink(link):
            self.assertEqual(self.stored("0304.zip"), b"answers")
        else:
            os.unlink(link)

    # ---- HTTP -----------------------------------------------------------------------------

    def http_upload(self, name, data):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.http, timeout=60)
        conn.request("POST", "/UploadFile?file=" + name, body=data)
        resp = conn.getresponse()
        body = resp.read()
        conn.close()
        return resp.status, body

    def test_http_large_upload_streams_whole(self):
        data = os.urandom(24 << 20)
        self.assertEqual(self.http_upload("0305.zip", data)[0], 200)
        self.assertEqual(self.stored("0305.zip"), data)

    def test_http_cut_upload_keeps_the_stored_package(self):
        good = os.urandom(10000)
        self.assertEqual(self.http_upload("0306.zip", good)[0], 200)
        s = socket.create_connection(("127.0.0.1", self.server.http))
        s.sendall(b"POST /UploadFile?file=0306.zip HTTP/1.1\r\nHost: x\r\n"
                  b"Content-Length: 100000\r\n\r\n" + os.urandom(50000))
        s.close()
        time.sleep(0.5)
        self.assertEqual(self.stored("0306.zip"), good)
        self.assert_no_temporaries()

    def test_http_slow_but_steady_upload_completes(self):
        # Longer than the time a request's head may take, but bytes keep moving.
        piece, pieces, pause = os.urandom(2000), 68, 0.5
        s = socket.create_connection(("127.0.0.1", self.server.http))
        s.sendall(b"POST /UploadFile?file=0307.zip HTTP/1.1\r\nHost: x\r\n"
                  b"Content-Length: %d\r\n\r\n" % (len(piece) * pieces))
        for _ in range(pieces):
            time.sleep(pause)
            s.sendall(piece)
        s.settimeout(30)
        answer = s.recv(4096)
        s.close()
        self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer[:40])
        self.assertEqual(self.stored("0307.zip"), piece * pieces)

    # ---- Texts from the network ----------------------------------------------------------

    def test_control_characters_never_forge_a_log_line_or_a_field(self):
        s = self.server
        s.cmd("rows 0501:甲")
        conn = http.client.HTTPConnection("127.0.0.1", s.http, timeout=10)
        conn.request("GET", "/Wait?user=0501%0d%0a12:00:00%20forged%09line")
        conn.getresponse().read()
        conn.close()
        conn = http.client.HTTPConnection("127.0.0.1", s.http, timeout=10)
        conn.request("GET", "/ListenAnswer?user=0501&answer=A%0d%0aB%09C")
        conn.getresponse().read()
        conn.close()
        self.assertEqual(s.row("0501")["sub"][14], "A  B C")
        record = net_services_e2e.status_record("0501", "4", "进度\r\n0502\t伪造", "b\tx",
                                                "r\n")
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.sendto(record, ("127.0.0.1", s.udp))
        udp.close()
        deadline = time.time() + 20
        while s.row("0501")["sub"][8] == "" and time.time() < deadline:
            time.sleep(0.05)
        sub = s.row("0501")["sub"]
        self.assertEqual((sub[8], sub[9], sub[10]), ("进度  0502 伪造", "b x", "r "))
        for which in ("http", "monitor"):
            for line in s.log(which):
                self.assertFalse(line.startswith("12:00:00 forged"), line)
                self.assertNotIn("\t", line)
        ftp = self.ftp()
        with self.assertRaises(ftplib.error_perm):
            ftp.retrbinary("RETR x.zip&0501\tforged", lambda b: None)
        ftp.quit()
        self.assertTrue(any(line.endswith("请求下载:x.zip&0501 forged ") for line in s.log("ftp")))

    # ---- A full disk ----------------------------------------------------------------------

    def test_full_disk_keeps_the_stored_packages(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a small tmpfs as the upload folder")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs",
                                  self.upload_dir], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs: " + mounted.stderr.strip())
        try:
            ftp_good = self.store_good("0401.zip", 300000)
            http_good = os.urandom(300000)
            self.assertEqual(self.http_upload("0402.zip", http_good)[0], 200)
            too_big = os.urandom(2 << 20)
            f = self.ftp()
            f.cwd("UploadDir")
            # The server gives up the data connection at once: the client hears 452 or a
            # broken connection, whichever comes first.
            with self.assertRaises((ftplib.Error, OSError)) as caught:
                f.storbinary("STOR 0401.zip", io.BytesIO(too_big))
            if isinstance(caught.exception, ftplib.Error):
                self.assertTrue(str(caught.exception).startswith("452"), caught.exception)
            f.close()
            status, body = self.http_upload("0402.zip", too_big)
            self.assertEqual(status, 500, body)
            self.assertEqual(self.stored("0401.zip"), ftp_good)
            self.assertEqual(self.stored("0402.zip"), http_good)
            self.assert_no_temporaries()
            # The space of the failed uploads is free again: the next booth's upload works.
            self.store_good("0403.zip", 200000)
        finally:
            subprocess.run(["umount", self.upload_dir], check=True)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Answers stranded by stations that died, with the real headless server: lumora-sim plays a
room of four where three booths report /Upload and then never upload. Afterwards

- 0002's station "sent its package and died before /UploadOver": the test uploads, by FTP from
  that booth's address, a package it zipped and signed itself (Python's zipfile, hashlib and
  struct, as the booth signs: MD5 over the archive, the signature head and the test's check
  text). The end packs it although the upload was never confirmed, and the abnormal list says so.
- 0003's station "was killed while it recorded": the proctor initialises the row (init-selected)
  and collects; a socket standing for the restarted station answers 512 first with a package
  holding MoreInf.ini alone, which is not reported collected, then with the finished and the
  interrupted recordings, which is. Both collections reach the station although init-selected
  emptied the row's address.
- 0004 sent nothing: the abnormal list names it as before.

The sitting zip is read back with zipfile.

Usage: stranded_answers_test.py LUMORA_SERVER LUMORA_SIM LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import datetime
import ftplib
import hashlib
import io
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sitting_run  # noqa: E402

BOOTHS = 4
NEVER = 3
FIRST = "127.0.0.60"
STATUS_SUB, TEST_SUB, ADDRESS_SUB, STAGE_SUB = 6, 4, 5, 13
FETCH_CODE = 512


def answer_zip(entries):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in entries:
            z.writestr(name, content)
    return data.getvalue()


def signed(archive, signer, test_id, check_text):
    """The archive followed by its 80-byte answer signature."""
    days = (datetime.datetime.now() - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
    head = (struct.pack("<d", days) + signer.encode("ascii").ljust(20, b"\0") +
            test_id.encode("ascii").ljust(36, b"\0"))
    return archive + head + hashlib.md5(archive + head + check_text.encode("ascii")).digest()


class StationSocket:
    """The TCP command port of a restarted station: answers 512 with `reply`, closes on
    anything else (the reset of init-selected among them), and counts the fetches."""

    def __init__(self, address, port):
        self.reply = b""
        self.fetches = 0
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((address, port))
        self.listener.listen(4)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with conn:
                record = b""
                while len(record) < 36:
                    chunk = conn.recv(36 - len(record))
                    if not chunk:
                        break
                    record += chunk
                if len(record) == 36 and struct.unpack("<i", record[:4])[0] == FETCH_CODE:
                    self.fetches += 1
                    conn.sendall(self.reply)

    def close(self):
        self.listener.close()


def ftp_port_of(home):
    with open(os.path.join(home, "Data", "Parameters.ini"), "rb") as f:
        return int(re.search(rb"FtpPort=(\d+)", f.read()).group(1))


def main():
    server, sim, pkg, authority = sys.argv[1:5]
    log = []
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        roster, tests, keys, http_port = sitting_run.prepare_home(home, pkg, authority, BOOTHS)
        room = sitting_run.RoomPorts()
        with sitting_run.Console(server, home, log, room.server_args()) as console:
            console.send("load-tests " + " ".join('"%s"' % t for t in tests))
            console.send('import-roster "%s"' % roster)
            lines = console.expect("imported")
            test_ids = {l.split()[1].split(".")[0]: l.split()[2]
                        for l in lines if l.startswith("loaded ")}
            console.send("allow-login --yes")
            console.expect("login allowed")
            booth_run = subprocess.Popen(
                [sim, "--http-port", str(http_port), "--booths", str(BOOTHS), "--roster", roster,
                 "--first-address", FIRST, "--never-upload", str(NEVER),
                 "--start-poll-ms", "200", "--package-size", "20000", *room.sim_args()],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            first = booth_run.stdout.readline()
            waiting = booth_run.stdout.readline()
            assert waiting.startswith("all booths waiting"), (first, waiting)
            sitting_run.wait_for_polled_room(console, BOOTHS)
            console.send("start --yes")
            console.expect("exam started")
            sim_out, _ = booth_run.communicate(timeout=90)
            assert "finished 1 of %d booths" % BOOTHS in sim_out, sim_out
            rows = sitting_run.room_rows(console)
            assert [rows[n][1 + STATUS_SUB] for n in ("0002", "0003", "0004")] == \
                ["上传答案"] * 3, rows

            # 0002: its package arrives by FTP from its own address; /UploadOver never comes.
            test_name = rows["0002"][1 + TEST_SUB]
            check_text = keys[test_name + ".zip"][32:]
            package = signed(answer_zip([("MoreInf.ini", "[UserInf]\r\nUserID=0002\r\n"),
                                         ("ksda.xml", "<DATAPACKET/>"),
                                         ("1.wov", os.urandom(3000))]),
                             "0002", test_ids[test_name], check_text)
            ftp = ftplib.FTP(source_address=(rows["0002"][1 + ADDRESS_SUB], 0))
            ftp.connect("127.0.0.1", ftp_port_of(home), timeout=20)
            ftp.login("anonymous", "booth@example")
            ftp.cwd("UploadDir")
            ftp.storbinary("STOR 0002.zip", io.BytesIO(package))
            ftp.quit()

            # 0003: the station restarts; the proctor empties its row, then collects.
            station = StationSocket(rows["0003"][1 + ADDRESS_SUB], room.client_tcp)
            try:
                console.send("init-selected --yes 0003")
                row = sitting_run.room_rows(console)["0003"]
                assert row[1 + ADDRESS_SUB] == "" and row[1 + STAGE_SUB] == "", row

                station.reply = answer_zip([("MoreInf.ini", "[UserInf]\r\nUserID=0003\r\n")])
                console.send("collect --yes 0003")
                out = console.expect("collected ")
                assert out[-1] == "collected 0", out
                assert "未收集: 0003  没有录音; 包内只有: MoreInf.ini; 未签名" in out, out
                assert not any("收集完毕 " in l for l in out), out
                assert any("[提示信息] 没收集到考生答案" in l for l in out), out
                assert any("[错误信息] 以下考生收到的答案包中没有录音" in l for l in out), out
                row = sitting_run.room_rows(console)["0003"]
                assert row[1 + STATUS_SUB] != "收集完毕", row

                station.reply = answer_zip([("MoreInf.ini", "[UserInf]\r\nUserID=0003\r\n"),
                                            ("1.wov", os.urandom(2000)),
                                            ("2.wav", b"RIFF" + os.urandom(9000))])
                console.send("collect --yes 0003")
                out = console.expect("collected ")
                assert out[-1] == "collected 1", out
                assert "收集完毕: 0003  录音 2 个: 1.wov, 2.wav; 未签名" in out, out
                assert station.fetches == 2, station.fetches
                row = sitting_run.room_rows(console)["0003"]
                assert row[1 + STATUS_SUB] == "收集完毕" and row[1 + STAGE_SUB] == "4", row
            finally:
                station.close()
            console.send("end --yes")
            zip_path = console.expect("packed:")[-1].split("packed: ", 1)[1]
            # One command failed: the collection that got no recording collected nobody.
            assert console.quit() == 1

        with zipfile.ZipFile(zip_path) as packed:
            names = packed.namelist()
            assert "0001.zip" in names and "0002.zip" in names, names
            assert "0003.zip" not in names and "0004.zip" not in names, names
            assert packed.read("0002.zip") == package
            base = os.path.basename(zip_path)[:-4]
            abnormal = packed.read(base + ".txt").decode("gbk").split("\r\n")
        assert "0002    上传答案    答案包已打包, 上传未确认" in abnormal, abnormal
        assert "0003    上传答案    答案包未打包 (异常考生目录/0003.zip: 未签名)" in abnormal, \
            abnormal
        assert "0004    上传答案" in abnormal, abnormal
        assert not any(l.startswith("0001") for l in abnormal), abnormal
    print("stranded answers: ok")


if __name__ == "__main__":
    main()

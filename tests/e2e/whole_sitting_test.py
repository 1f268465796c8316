#!/usr/bin/env python3
"""A whole sitting end to end: the headless server, 24 booths played by lumora-sim on their own
loopback addresses (HTTP and FTP uploads mixed, one booth that never uploads, one record-fail
report; the server's own UDP status poll, its "Upload?" at the start and its TCP pause/continue
reach the simulated room on loopback), then
the packed zip checked with peers nobody here wrote: Python's zipfile (with the
password derived from the zip's tail), xml.etree for the tables, hashlib for the signature, and
lumora-pkg answer-info.

Usage: whole_sitting_test.py LUMORA_SERVER LUMORA_SIM LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import hashlib
import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sitting_run  # noqa: E402

BOOTHS = 24
NEVER_UPLOADS = "%04d" % BOOTHS  # lumora-sim injects failures into the last booths
RECORD_FAIL = "0001"
ADDRESS_SUB = 5


def zip_password_of(package_id):
    """The zip password of a package id, computed here from its definition."""
    digits = [int(c) if c.isdigit() else 0 for c in package_id]
    s = sum(digits) or 1
    return "".join(str(d * s)[-1] for d in digits) + "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[min(s, 26) - 1]


def rows_of(xml_bytes):
    root = ET.fromstring(xml_bytes)
    return {row.get("Ks_h"): row for row in root.iter("ROW")}


def text_field(record, offset, length):
    return record[offset:offset + length].split(b"\0", 1)[0].decode("gbk")


def main():
    server, sim, pkg, authority = sys.argv[1:5]
    log = []
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        roster, tests, keys, http_port = sitting_run.prepare_home(
            home, pkg, authority, BOOTHS,
            "[Official]\r\nPkgPassword=1\r\n[Upload]\r\nMode=4\r\nInterval=1\r\n")
        room = sitting_run.RoomPorts()
        with sitting_run.Console(server, home, log, room.server_args()) as console:
            loaded = sitting_run.open_sitting(console, roster, tests)
            assert loaded, log
            assert "udp: listening on 127.0.0.1:%d, commands to 127.255.255.255:%d" % (
                room.server_udp, room.client_udp) in log, log
            booth_run = subprocess.Popen(
                [sim, "--http-port", str(http_port), "--booths", str(BOOTHS), "--roster", roster,
                 "--first-address", "127.0.0.10", "--upload", "mixed", "--never-upload", "1",
                 "--record-fail", "1", "--start-poll-ms", "3000", "--package-size", "20000",
                 *room.sim_args()],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            first = booth_run.stdout.readline()
            waiting = booth_run.stdout.readline()
            assert waiting.startswith("all booths waiting"), (first, waiting)
            # The server's own poll reaches every booth through the broadcast address, and each
            # answers from its own address.
            rows = sitting_run.wait_for_polled_room(console, BOOTHS)
            assert rows["0001"][1 + ADDRESS_SUB] == "127.0.0.10", rows["0001"]
            assert len({r[1 + ADDRESS_SUB] for r in rows.values()}) == BOOTHS, rows
            # The pause is offered from the start of the exam on. Booths polling /Start every
            # few seconds are still waiting when it reaches them, hold before their next stage
            # until they are continued, over TCP to each booth's own address.
            console.send("start --yes")
            console.expect("exam started")
            console.send("pause")
            console.expect("menu ")
            console.send("continue")
            console.expect("menu ")
            sim_out, _ = booth_run.communicate(timeout=90)
            assert booth_run.returncode == 0, sim_out
            assert "finished %d of %d booths" % (BOOTHS - 1, BOOTHS) in sim_out, sim_out
            assert "injected never-upload: " + NEVER_UPLOADS in sim_out, sim_out
            udp = re.search(r"udp: (\d+) queries, (\d+) status replies, 0 test chunks, "
                            r"(\d+) upload commands, 0 exit commands", sim_out)
            assert udp, sim_out
            queries, replies, uploads = (int(g) for g in udp.groups())
            assert queries >= 1 and replies >= BOOTHS, sim_out
            assert uploads == 1, "the start's Upload? command reached the room: " + sim_out
            assert "tcp: 0 exit, 0 reset, %d pause, %d continue" % (BOOTHS, BOOTHS) in sim_out, \
                sim_out
            zip_path = console.end_and_quit()

        # The name: roster name and the minute of packing.
        name = os.path.basename(zip_path)
        assert name.startswith("KS0101_") and name.endswith(".zip"), name
        base = name[:-4]
        data = open(zip_path, "rb").read()

        # Tail tag: package id "-" version, 16 bytes; the answer signature before it.
        tail = data[-16:].decode("ascii")
        package_id = tail.strip().split("-", 1)[0]
        assert len(package_id) == 8 and package_id.isdigit(), tail
        signature = data[-96:-16]
        archive = data[:-96]

        # The signature's digest, recomputed: MD5 over the archive, signature bytes 0-63 and
        # the signing key (the key of the test loaded last).
        key_text = keys[loaded[-1]]
        digest = hashlib.md5(archive + signature[:64] + key_text.encode("ascii")).digest()
        assert digest == signature[64:], "answer signature digest does not match"
        (days,) = struct.unpack("<d", signature[:8])
        assert days > 40000, days
        assert signature[8:64] == bytes(56), "the server signs with empty name and test id"
        info = sitting_run.run([pkg, "answer-info", zip_path, "--key-text", key_text])
        assert info.returncode == 0 and "digest with key text: valid" in info.stdout, info.stdout
        # The usual zip tools show the GBK names right from their Unicode Path fields, the
        # signature and tail after the archive notwithstanding.
        utf8_env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for tool in (["unzip", "-l", zip_path], ["7z", "l", zip_path]):
            shown = subprocess.run(tool, capture_output=True, env=utf8_env).stdout.decode()
            for name in ("访问服务器日志-http.txt", "文件传递日志-ftp.txt", "监控信息.txt"):
                assert name in shown, (tool[0], shown)

        with zipfile.ZipFile(io.BytesIO(data)) as packed:
            packed.setpassword(zip_password_of(package_id).encode("ascii"))
            # Names are stored in the local code page without the UTF-8 flag; zipfile reads
            # such names as cp437.
            def real_name(entry):
                if entry.flag_bits & 0x800:
                    return entry.filename
                return entry.filename.encode("cp437").decode("gbk")
            by_name = {real_name(e): e for e in packed.infolist()}
            names = list(by_name)
            answers = sorted(n for n in names if n[:4].isdigit() and n.endswith(".zip"))
            expected_answers = ["%s.zip" % n for n in sitting_run.exam_numbers(BOOTHS - 1)]
            assert answers == expected_answers, answers
            others = [n for n in names if n not in answers]
            assert others == [base + ".txt", "KS0101.xml", base + ".xml",
                              "访问服务器日志-http.txt", "文件传递日志-ftp.txt", "监控信息.txt",
                              base + "_RecordFailLog.txt"], others
            for info_entry in packed.infolist():
                # The answer packages are zips already: stored, not deflated again.
                method = (zipfile.ZIP_STORED if real_name(info_entry) in answers
                          else zipfile.ZIP_DEFLATED)
                assert info_entry.compress_type == method, info_entry
                assert info_entry.flag_bits & 1, "entries are encrypted"
            assert packed.testzip() is None

            # Each answer package is the booth's own zip with its recording.
            inner = packed.read("0002.zip")
            with zipfile.ZipFile(io.BytesIO(inner)) as booth_zip:
                assert sorted(booth_zip.namelist()) == ["1.wav", "MoreInf.ini"]
                assert len(booth_zip.read("1.wav")) == 20000
            inner_test = rows_of(packed.read(by_name[base + ".xml"]))["0002"].get("Kt_mc")

            abnormal = packed.read(by_name[base + ".txt"]).decode("gbk").split("\r\n")
            assert abnormal[0].endswith("  异常考生信息记录:"), abnormal
            assert abnormal[1] == "-" * 43 and abnormal[-2] == "-" * 43, abnormal
            assert abnormal[2:-2] == [NEVER_UPLOADS + "    上传答案"], abnormal

            export = rows_of(packed.read(by_name[base + ".xml"]))
            roster_rows = rows_of(packed.read(by_name["KS0101.xml"]))
            assert sorted(export) == sitting_run.exam_numbers(BOOTHS), sorted(export)
            for number in sitting_run.exam_numbers(BOOTHS):
                want = "上传答案" if number == NEVER_UPLOADS else "考试完毕"
                assert export[number].get("Status") == want, (number, export[number].attrib)
                assert roster_rows[number].get("Status") == want, number
                assert export[number].get("IP").startswith("127.0.0."), export[number].attrib
                assert export[number].get("ksda") == "A;C;B", export[number].attrib
                assert export[number].get("Kt_mc") in ("listening1", "listening2")
            assert export["0001"].get("IP") == "127.0.0.10"

            record_fail = packed.read(by_name[base + "_RecordFailLog.txt"]).decode("gbk")
            fields = record_fail.strip().split(",")
            assert fields[:5] == [RECORD_FAIL, "考生0001", "127.0.0.10", "3.wav", "申请重考"], fields

            http_log = packed.read(by_name["访问服务器日志-http.txt"]).decode("gbk")
            assert "/UploadFile" in http_log, http_log[:400]
            ftp_log = packed.read(by_name["文件传递日志-ftp.txt"]).decode("gbk")
            assert "上传答案" in ftp_log, ftp_log[:400]

        # A booth signs its answers as a real one does, with the check text its test was
        # sealed with (characters 33 to 64 of the test's key), not with the whole key; the
        # test's key file checks the booth's package and the sitting's zip alike.
        inner_key = keys[inner_test + ".zip"]
        # Answers are not encrypted here ([Official] Password): no tail tag after the signature.
        assert not re.fullmatch(rb"\d{8}-\d+\.\d+ *", inner[-16:]), inner[-16:]
        inner_signature = inner[-80:]
        assert hashlib.md5(inner[:-80] + inner_signature[:64] +
                           inner_key[32:].encode("ascii")).digest() == inner_signature[64:], \
            "the booth's package is not signed with the check text"
        inner_path = os.path.join(tmp, "0002.zip")
        with open(inner_path, "wb") as f:
            f.write(inner)
        key_dir = os.path.join(home, "Data", "Keys")
        for package, key_name in ((inner_path, inner_test), (zip_path, loaded[-1][:-4])):
            info = sitting_run.run([pkg, "answer-info", package, "--key-file",
                                    os.path.join(key_dir, key_name + ".key")])
            assert info.returncode == 0 and "digest with key text: valid" in info.stdout, \
                (package, info.stdout)

        # The record-fail log for the speech-quality folder, and nothing temporary left.
        quality = os.path.join(home, "语音质量检测目录")
        assert base + "_RecordFailLog.txt" in os.listdir(quality), os.listdir(quality)
        logs = [n for n in os.listdir(quality) if n.endswith("_RecordFailLog.xml")]
        assert len(logs) == 1, logs
        ET.parse(os.path.join(quality, logs[0]))
        upload = os.listdir(os.path.join(home, "Ftp", "UploadDir"))
        assert "KS0101.xml" not in upload and base + ".xml" not in upload, upload
        assert not [n for n in os.listdir(os.path.dirname(zip_path)) if n.endswith(".part")]
    print("ok")


if __name__ == "__main__":
    main()

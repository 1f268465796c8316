#!/usr/bin/env python3
"""Answers saved on the console as they are made, checked on the wire with Python's
http.client against the headless lumora-server: three stations log in and save answers; the
console is killed with SIGKILL right after a 200 and resumed with --resume (every answer it
answered 200 for is there, also one stored without its journal record); "换机续考" through the
console; the candidate logs in at a spare station, whose /login names the saved answers and
which fetches them back byte for byte; the failed station, a body larger than the upload limit
and a closed sitting are refused; at the end the candidates without a package have their
answers in "<number>_saved.zip" of the abnormal folder (read by zipfile), the end message and
the monitor log name them, and the sitting zip holds no saved answer.

Usage: saved_answers_test.py LUMORA_SERVER LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import ftplib
import hashlib
import http.client
import io
import os
import re
import signal
import socket
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts"))
import sitting_run  # noqa: E402
import described_server  # noqa: E402
from demo_exam import item_table, row  # noqa: E402

STATION = {"0001": "127.0.0.31", "0002": "127.0.0.32", "0003": "127.0.0.33"}
SPARE = "127.0.0.41"
UPLOAD_LIMIT = 512 << 20  # the console's largest upload body


def request(port, source, method, target, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                            source_address=(source, 0))
    connection.request(method, target, body=body)
    response = connection.getresponse()
    answer = (response.status, dict(response.getheaders()), response.read())
    connection.close()
    return answer


def save(port, source, number, name, data, md5=None):
    digest = md5 or hashlib.md5(data).hexdigest()
    return request(port, source, "POST", "/SaveAnswer?user=%s&file=%s&item=1&sub=1&md5=%s"
                   % (number, name, digest), data)[0]


def ftp_port_of(home):
    with open(os.path.join(home, "Data", "Parameters.ini"), "rb") as f:
        return int(re.search(rb"FtpPort=(\d+)", f.read()).group(1))


def plain_paths_refused(home, port, source, name, data):
    """The saved answers are out of reach of the plain upload and download paths, HTTP and
    FTP, whatever the letter case."""
    for folder in ("Saved", "saved"):
        target = "/UploadFile?file=%s%%2F0001%%2F%s" % (folder, name)
        assert request(port, source, "POST", target, b"overwritten")[0] == 403, target
        body = request(port, source, "GET", "/TestFile?file=UploadDir%%2F%s%%2F0001%%2F%s"
                       % (folder, name))[2]
        assert body == b"", "a saved answer went out through /TestFile"
    ftp = ftplib.FTP(source_address=(source, 0))
    ftp.connect("127.0.0.1", ftp_port_of(home), timeout=20)
    ftp.login("anonymous", "booth@example")
    for command in ("RETR UploadDir/Saved/0001/" + name, "RETR UploadDir/SAVED/0001/" + name):
        try:
            ftp.retrbinary(command, lambda _: None)
            raise AssertionError(command + " was answered")
        except ftplib.error_perm:
            pass
    try:
        ftp.storbinary("STOR UploadDir/Saved/0001/" + name, io.BytesIO(b"overwritten"))
        raise AssertionError("STOR into the saved answers was taken")
    except ftplib.error_perm:
        pass
    ftp.quit()
    with open(os.path.join(home, "Ftp", "UploadDir", "Saved", "0001", name), "rb") as f:
        assert f.read() == data


def real_tests(home, pkg, authority, tests):
    """The tests made again as archives with an item table of four recordings and one answer
    page (five answers), encrypted with the keys prepare_home made."""
    rows = [row(i, 1, 1, 0, time=5, path="a%d.wav" % i) for i in range(1, 5)]
    rows += [row(5, 1, 1, 7, path="p1.htm"), row(5, 1, 2, 8), row(6, 1, 1, 3, path="q.wav")]
    for archive in tests:
        name = os.path.splitext(os.path.basename(archive))[0]
        table = os.path.join(os.path.dirname(archive), "Information.xml")
        item_table(table, rows)
        with zipfile.ZipFile(archive, "w") as z:
            z.write(table, "Information.xml")
            z.writestr("q.wav", b"RIFF" + b"\0" * 100)
        result = sitting_run.run([pkg, "encrypt", archive,
                                  os.path.join(home, "Data", "Keys", name + ".key"),
                                  os.path.join(authority, "ca1.p12"), "--password-file",
                                  os.path.join(authority, "password.txt")])
        assert result.returncode == 0, result.stdout + result.stderr


def main():
    server, pkg, authority = sys.argv[1:4]
    log = []
    answers = {("0001", "a1.wov"): b"first recording " * 300,
               ("0001", "p1.htm.w"): "<p>选 B</p>".encode("gbk"),
               ("0002", "a1.wav"): b"RIFF second " * 500}
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        roster, tests, _keys, port = sitting_run.prepare_home(home, pkg, authority, 3)
        real_tests(home, pkg, authority, tests)
        room = sitting_run.RoomPorts()
        saved_root = os.path.join(home, "Ftp", "UploadDir", "Saved")

        with sitting_run.Console(server, home, log, room.server_args()) as console:
            sitting_run.open_sitting(console, roster, tests)
            for number, address in STATION.items():
                assert request(port, address, "GET", "/login?user=" + number)[0] == 200
            # Before the start nothing is taken; nor is it by a server without the extension.
            assert save(port, STATION["0001"], "0001", "a1.wov", b"x") == 403
            console.send("start --yes")
            console.expect("exam started")
            for (number, name), data in answers.items():
                assert save(port, STATION[number], number, name, data) == 200, name
            plain_paths_refused(home, port, STATION["0001"], "a1.wov", answers[("0001", "a1.wov")])
            console.process.send_signal(signal.SIGKILL)  # right after the last 200
            console.process.wait(timeout=30)

        for (number, name), data in answers.items():
            with open(os.path.join(saved_root, number, name), "rb") as f:
                assert f.read() == data, name
        # Stored and answered, the journal not yet written: the resume takes it as it is.
        unjournaled = b"RIFF third " * 100
        with open(os.path.join(saved_root, "0001", "a2.wav"), "wb") as f:
            f.write(unjournaled)
        answers[("0001", "a2.wav")] = unjournaled

        with sitting_run.Console(server, home, log, ["--resume", *room.server_args()]) as console:
            console.expect("resumed: 3 rows, exam started, 4 saved answers")
            console.send("saved")
            console.send("state")
            lines = console.expect("TestsLoaded=")
            assert "0001\t已存 3/5\t" in lines, lines
            assert "0002\t已存 1/5\t" in lines, lines

            console.send("continue-elsewhere --yes 0001")
            console.expect("continued 0001 saved 3")
            rows = sitting_run.room_rows(console)
            assert rows["0001"][1 + 6] == "" and rows["0001"][1 + 5] == "", rows["0001"]
            # The spare station: /Check after the start, /login with the saved answers.
            status, headers, _ = request(port, SPARE, "GET", "/Check?user=0001")
            assert status == 200 and headers.get("id") == "0001", headers
            status, headers, _ = request(port, SPARE, "GET", "/login?user=0001")
            listed = dict(part.split(",") for part in headers["SavedAnswers"].split(";"))
            assert listed == {name: hashlib.md5(data).hexdigest()
                              for (number, name), data in answers.items() if number == "0001"}
            for name, md5 in listed.items():
                status, _, body = request(port, SPARE, "GET",
                                          "/SavedAnswer?user=0001&file=" + name)
                assert status == 200 and hashlib.md5(body).hexdigest() == md5, name
            console.send("saved 0001")
            console.send("state")
            assert "0001\t已存 3/5\t续考" in console.expect("TestsLoaded="), "the row shows 续考"

            # The failed station is refused; the spare one saves on.
            old = STATION["0001"]
            assert request(port, old, "GET", "/SavedAnswer?user=0001&file=a1.wov")[0] == 403
            assert save(port, old, "0001", "a3.wov", b"late") == 403
            assert save(port, SPARE, "0001", "a3.wov", b"bad", md5="0" * 32) == 400
            assert save(port, SPARE, "0001", "../a3.wov", b"x") == 400
            # A body beyond the upload limit: the connection is dropped, nothing is kept.
            with socket.create_connection(("127.0.0.1", port), source_address=(SPARE, 0)) as s:
                s.sendall(("POST /SaveAnswer?user=0001&file=a3.wov&md5=%s HTTP/1.1\r\n"
                           "Host: x\r\nContent-Length: %d\r\n\r\n" % ("0" * 32, UPLOAD_LIMIT + 1))
                          .encode() + b"x" * 4096)
                s.settimeout(10)
                try:
                    reply = s.recv(100)
                except ConnectionResetError:
                    reply = b""
                assert not reply.startswith(b"HTTP/1.1 200"), reply
            assert not os.path.exists(os.path.join(saved_root, "0001", "a3.wov"))

            # 0003 finishes with its package; 0001 and 0002 have only their saved answers.
            status = request(port, STATION["0003"], "POST", "/UploadFile?file=0003.zip",
                             b"PK package")[0]
            assert status == 200
            for command in ("/UploadOver?user=0003", "/Over?user=0003"):
                assert request(port, STATION["0003"], "GET", command)[0] == 200
            zip_path = console.end_and_quit()
        assert any("以下考生没有答案包" in line for line in log), log
        assert any("0001  3 个答案  0001_saved.zip" in line for line in log), log
        assert any("0002  1 个答案  0002_saved.zip" in line for line in log), log
        abnormal = os.path.join(home, "异常考生目录")
        for number, count in (("0001", 3), ("0002", 1)):
            with zipfile.ZipFile(os.path.join(abnormal, number + "_saved.zip")) as rescue:
                assert rescue.testzip() is None
                names = sorted(rescue.namelist())
                expected = sorted([n for (num, n) in answers if num == number]
                                  + ["SavedAnswers.txt"])
                assert names == expected, names
                for (num, name), data in answers.items():
                    if num == number:
                        assert rescue.read(name) == data, name
        assert not os.path.exists(os.path.join(abnormal, "0003_saved.zip"))
        with open(os.path.join(home, "监控信息.txt"), "rb") as f:
            monitor = f.read().decode("gbk")
        assert "0001 没有答案包, 已存答案 3 个打包到" in monitor, monitor
        with zipfile.ZipFile(zip_path) as sitting_zip:
            assert not [n for n in sitting_zip.namelist() if "_saved" in n or n.endswith(".wov")]
            assert "0003.zip" in sitting_zip.namelist()

    # A server without the extension (the described one) answers it with 404, as a missing
    # web-folder file; the booth then stops using it.
    with described_server.DescribedServer() as double:
        assert request(double.port, "127.0.0.1", "POST",
                       "/SaveAnswer?user=0001&file=a1.wav&md5=" + "0" * 32, b"x")[0] == 404
        assert request(double.port, "127.0.0.1", "GET", "/SavedAnswer?user=0001&file=a1.wav")[0] \
            == 404
        assert described_server.extension_requests(double.requests()) == [
            "/SaveAnswer?user=0001&file=a1.wav&md5=" + "0" * 32,
            "/SavedAnswer?user=0001&file=a1.wav"]
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The booth's core against the real headless lumora-server on loopback, once per way of
getting the test (HTTP, FTP, the server's UDP broadcast): log in with the key from /login,
download, decrypt, unpack, wait, see the start, record (espeak-ng speech handed over as the
recordings), check and convert them with the audio library, pack, sign and upload; then
the server's packed zip holds the booth's package, read by Python's zipfile and verified by
`lumora-pkg answer-info`; MoreInf.ini is read by configparser after GBK decoding and ksda.xml
by xml.etree; the server's status poll shows the booth's state.

A further sitting runs the exam through the item sequencer and drives it from the proctor's
console: pause and continue (TCP 769/770) freeze and resume the countdown, the status records
the server hears carry the state number and the section, hint and result texts, and after a
package that fails its size check the server collects it (TCP 512) and has the booth re-pack
the candidate folder as MP3 (TCP 2184).

Usage: booth_e2e.py LUMORA_SERVER BOOTH_DRIVER LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import configparser
import io
import os
import subprocess
import sys
import tempfile
import threading
import time
import queue
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import sitting_run  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "scripts"))
# The item table is written as the demo exam writes it.
from demo_exam import item_table  # noqa: E402

BOOTH_ADDRESS = "127.0.0.2"
NUMBER = "0001"


def zip_password_of(package_id):
    digits = [int(c) if c.isdigit() else 0 for c in package_id]
    s = sum(digits) or 1
    return "".join(str(d * s)[-1] for d in digits) + "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[min(s, 26) - 1]


DEFAULT_ROWS = [
    dict(ItemID="1", SubItemID="1", PlayIndex="1", FileType="3", PlayTime="2",
         FilePath="media\\intro.mp3", PlayDesc="第一部分"),
    dict(ItemID="2", SubItemID="1", PlayIndex="2", FileType="0", PlayTime="3", FilePath="1.wav"),
    dict(ItemID="2", SubItemID="2", PlayIndex="3", FileType="0", PlayTime="3", FilePath="2.wav"),
]


def make_test(pkg, authority, folder, keys_dir, name, rows, media_bytes=70000):
    """A real test archive (item table and media), encrypted and signed by the authority."""
    work = os.path.join(folder, name + "-src")
    os.makedirs(work)
    item_table(os.path.join(work, "Information.xml"), rows)
    archive = os.path.join(folder, name + ".zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(os.path.join(work, "Information.xml"), "Information.xml")
        z.writestr("media/intro.mp3", b"ID3" + os.urandom(media_bytes))
    pass_file = os.path.join(folder, name + ".pass")
    with open(pass_file, "w") as f:
        f.write("one\ntwo\nthree\n")
    key_file = os.path.join(keys_dir, name + ".key")
    for args in ([pkg, "create-key", key_file, "--pass-file", pass_file],
                 [pkg, "encrypt", archive, key_file, os.path.join(authority, "ca1.p12"),
                  "--password-file", os.path.join(authority, "password.txt")]):
        result = sitting_run.run(args)
        assert result.returncode == 0, result.stdout + result.stderr
    with open(key_file) as f:
        return archive, f.readline().strip()


def booth_settings(check_zip_size=10240, official=0):
    """The sections of Parameters.ini the booths of these tests run with: work disk 1, client
    version 0.1, system-test mode, the upload size check, the package password, `official`
    as the answer password flag."""
    return ("[Client]\r\nWorkDisk=1\r\n[Version]\r\nClient=0.1\r\n[Testing]\r\nOn=1\r\n"
            "[Upload]\r\nCheckZipSize=%d\r\n[Official]\r\nPkgPassword=1\r\nPassword=%d\r\n"
            % (check_zip_size, official))


def prepare(home, pkg, authority, ini_extra, official, rows=DEFAULT_ROWS, check_zip_size=10240,
            media_bytes=70000):
    keys, http_port = sitting_run.make_home(home, ini_extra + booth_settings(check_zip_size,
                                                                              official))
    packages = os.path.join(home, "..", "packages")
    os.makedirs(packages)
    archive, key = make_test(pkg, authority, packages, keys, "listening1", rows, media_bytes)
    roster = os.path.join(home, "..", "KS0101.xml")
    sitting_run.make_roster(roster, 1)
    return roster, archive, key, http_port


class Driver:
    def __init__(self, driver, http_port, drive, room, speech, extra=(), address=BOOTH_ADDRESS):
        self.lines = queue.Queue()
        self.out = []
        self.process = subprocess.Popen(
            [driver, "ServerIP=127.0.0.1:%d" % http_port, "--drive", "c:=" + drive,
             "--bind", address, "--udp-port", str(room.client_udp),
             "--tcp-port", str(room.client_tcp), "--server-udp-port", str(room.server_udp),
             "--exam", NUMBER, "--timeout", "90", "--speech", speech, *extra],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.out.append(line.rstrip("\n"))
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def expect(self, text, timeout=60, message_allowed=False):
        while True:
            line = self.lines.get(timeout=timeout)
            assert line is not None, "the booth ended: %r" % self.out
            if line == text:
                return
            assert message_allowed or not line.startswith("message"), \
                "the booth showed %r" % self.out

    def lines_for(self, seconds):
        """Every line the booth prints in the next `seconds`."""
        seen = []
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                break
            assert line is not None, "the booth ended: %r" % self.out
            seen.append(line)
        return seen


SENTENCES = ["I usually get up at seven and walk to school with my best friend.",
             "Last weekend we visited the science museum and learned about the planets."]


def make_speech(folder, sentences=SENTENCES, pause_s=4):
    """The candidate's answers "1.wav", "2.wav"...: espeak-ng speech of `sentences` as 16-bit
    mono WAV files at 16000 Hz, each followed by `pause_s` seconds of silence (4 s: long enough
    for an 8-second recording row)."""
    os.makedirs(folder)
    for i, sentence in enumerate(sentences, 1):
        raw = os.path.join(folder, "raw%d.wav" % i)
        for args in (["espeak-ng", "-s", "130", "-w", raw, sentence],
                     ["sox", raw, "-r", "16000", "-c", "1", "-b", "16",
                      os.path.join(folder, "%d.wav" % i), "pad", "0", str(pause_s)]):
            result = sitting_run.run(args)
            assert result.returncode == 0, result.stdout + result.stderr
    return folder


def sitting(server, driver, pkg, authority, tmp, label, ini_extra, encrypt, speech):
    home = os.path.join(tmp, label, "home")
    os.makedirs(home)
    roster, archive, key, http_port = prepare(home, pkg, authority, ini_extra, int(encrypt))
    drive = os.path.join(tmp, label, "booth-c")
    os.makedirs(drive)
    room = sitting_run.RoomPorts()
    log = []
    with sitting_run.Console(server, home, log, room.server_args()) as console:
        console.send('load-tests "%s"' % archive)
        console.send('import-roster "%s"' % roster)
        console.expect("imported")
        # The broadcast starts once the expected room (one booth) has logged in.
        console.send("allow-login --yes --expected 1")
        console.expect("login allowed")
        booth = Driver(driver, http_port, drive, room, speech)
        try:
            booth.expect("state 3")
            # The server's own status poll hears the booth waiting (state 3: icon 2).
            rows = sitting_run.wait_for_polled_room(console, 1)
            assert rows[NUMBER][1 + 5] == BOOTH_ADDRESS, rows
            console.send("start --yes")
            console.expect("exam started")
            booth.expect("state 4")
            booth.expect("finished 1")
            assert booth.process.wait(timeout=30) == 0, booth.out
        finally:
            if booth.process.poll() is None:
                booth.process.kill()
            print("\n".join("[%s booth] %s" % (label, line) for line in booth.out))
        zip_path = console.end_and_quit()

    data = open(zip_path, "rb").read()
    package_id = data[-16:].decode("ascii").strip().split("-", 1)[0]
    with zipfile.ZipFile(io.BytesIO(data)) as packed:
        packed.setpassword(zip_password_of(package_id).encode("ascii"))
        inner = packed.read(NUMBER + ".zip")
        export = [n for n in packed.namelist() if n.endswith(".xml") and n != "KS0101.xml"]
        status = {row.get("Ks_h"): row.get("Status")
                  for row in ET.fromstring(packed.read(export[0])).iter("ROW")}
        assert status[NUMBER] == "考试完毕", status
        http_log = packed.read("访问服务器日志-http.txt".encode("gbk").decode("cp437")).decode("gbk")
        ftp_log = packed.read("文件传递日志-ftp.txt".encode("gbk").decode("cp437")).decode("gbk")
        downloaded = {"http": "/TestFile" in http_log, "ftp": "请求下载" in ftp_log}
        want = {"http": (True, False), "ftp": (False, True), "udp": (False, False)}[label]
        assert (downloaded["http"], downloaded["ftp"]) == want, (label, http_log, ftp_log)
    inner_path = os.path.join(tmp, label, NUMBER + ".zip")
    with open(inner_path, "wb") as f:
        f.write(inner)
    check_text = key[32:]
    info = sitting_run.run([pkg, "answer-info", inner_path, "--key-text", check_text])
    assert info.returncode == 0 and "digest with key text: valid" in info.stdout, info.stdout
    assert "signer: " + NUMBER in info.stdout or NUMBER in info.stdout, info.stdout
    with zipfile.ZipFile(io.BytesIO(inner)) as answers:
        if encrypt:
            tail = inner[-16:].decode("ascii").strip().split("-", 1)[0]
            answers.setpassword(zip_password_of(tail).encode("ascii"))
        assert answers.namelist() == ["MoreInf.ini", "ksda.xml", "1.wov", "2.wov"], \
            answers.namelist()
        assert answers.testzip() is None
        # The converted answers are Ogg Opus that opusdec reads back.
        wov = os.path.join(tmp, label, "1.wov")
        with open(wov, "wb") as f:
            f.write(answers.read("1.wov"))
        decoded = sitting_run.run(["opusdec", "--quiet", wov, wov + ".wav"])
        assert decoded.returncode == 0 and os.path.getsize(wov + ".wav") > 50000, decoded.stderr
        more = configparser.ConfigParser()
        more.read_string(answers.read("MoreInf.ini").decode("gbk"))
        assert more["UserInf"]["UserID"] == NUMBER
        assert more["UserInf"]["ItemID"] == "listening1.zip", dict(more["UserInf"])
        assert more["UserInf"]["check"].startswith("[DES]")
        assert more["Listen"]["Answer"] == "A;"
        assert more["CheckWave"]["WaveStr"] == "0X7000,0X7000", dict(more["CheckWave"])
        table = ET.fromstring(answers.read("ksda.xml"))
        assert [f.get("attrname") for f in table.iter("FIELD")] == \
            ["index", "filename", "name", "value"]
        assert [r.get("value") for r in table.iter("ROW")] == ["A"]
    # The candidate folder's mirror is readable on its own.
    mirror = configparser.ConfigParser()
    with open(os.path.join(drive, "ZUKSave", NUMBER, "MoreInf.ini"), "rb") as f:
        mirror.read_string(f.read().decode("gbk"))
    assert mirror["UserInf"]["UserID"] == NUMBER
    print("%s: ok" % label)


def open_room(console, archive, roster):
    """Loads the test, imports the roster and allows login on the headless console."""
    console.send('load-tests "%s"' % archive)
    console.send('import-roster "%s"' % roster)
    console.expect("imported")
    console.send("allow-login --yes")
    console.expect("login allowed")


def exit_sitting(server, driver, pkg, authority, tmp, speech):
    """The proctor closes the waiting booth from the server: code 257 over TCP to the booth's
    own address ends it without a message."""
    home = os.path.join(tmp, "exit", "home")
    os.makedirs(home)
    roster, archive, _, http_port = prepare(home, pkg, authority, "FileServer=HTTP\r\n", 0)
    drive = os.path.join(tmp, "exit", "booth-c")
    os.makedirs(drive)
    room = sitting_run.RoomPorts()
    log = []
    with sitting_run.Console(server, home, log, [*room.server_args(), "--yes"]) as console:
        open_room(console, archive, roster)
        booth = Driver(driver, http_port, drive, room, speech)
        try:
            booth.expect("state 3")
            console.send("exit-selected " + NUMBER)
            booth.expect("closed")
            assert booth.process.wait(timeout=30) == 0, booth.out
        finally:
            if booth.process.poll() is None:
                booth.process.kill()
            print("\n".join("[exit booth] %s" % line for line in booth.out))
        console.quit()
    print("exit: ok")


# The controlled sitting: the second recording runs long enough to be paused.
CONTROL_ROWS = [
    DEFAULT_ROWS[0],
    dict(ItemID="2", SubItemID="1", PlayIndex="2", FileType="0", PlayTime="3", FilePath="1.wav",
         PlayDesc="第二部分", PlayHint="请回答"),
    dict(ItemID="2", SubItemID="2", PlayIndex="3", FileType="0", PlayTime="8", FilePath="2.wav",
         PlayHint="请回答第二题"),
]
TOO_SMALL = "答案包大小检测不能通过,  请找监控老师处理!        "


def wait_for_row(console, want, timeout=30):
    """The server's row of the booth once `want(fields)` holds for it (fields: caption, the
    16 sub-items, the icon)."""
    deadline = time.monotonic() + timeout
    while True:
        row = sitting_run.room_rows(console).get(NUMBER)
        if row and want(row):
            return row
        assert time.monotonic() < deadline, "the server's row stayed %r" % (row,)
        time.sleep(0.5)


def find_folder(home, name):
    for folder, dirs, _ in os.walk(home):
        if name in dirs:
            return os.path.join(folder, name)
    raise AssertionError("no folder %s below %s" % (name, home))


def control_sitting(server, driver, pkg, authority, tmp, speech):
    """Pause and continue from the console while the booth records; the status the server
    hears meanwhile; then the two collections of a package the booth could not upload."""
    home = os.path.join(tmp, "control", "home")
    os.makedirs(home)
    # A minimum package size no package reaches: the booth packs, then stops before the
    # upload with the size message, and the package stays on its drive.
    roster, archive, _, http_port = prepare(home, pkg, authority, "FileServer=HTTP\r\n", 0,
                                            CONTROL_ROWS, 1 << 30)
    drive = os.path.join(tmp, "control", "booth-c")
    os.makedirs(drive)
    room = sitting_run.RoomPorts()
    log = []
    with sitting_run.Console(server, home, log, [*room.server_args(), "--yes"]) as console:
        open_room(console, archive, roster)
        booth = Driver(driver, http_port, drive, room, speech, ["--sequenced", "--timeout", "150"])
        try:
            booth.expect("state 3")
            sitting_run.wait_for_polled_room(console, 1)
            console.send("start --yes")
            console.expect("exam started")
            booth.expect("record 2.wav")
            booth.expect("countdown 6")
            console.send("pause")
            assert console.expect("menu ")[-1] == "menu 继续", log
            booth.expect("paused")
            # Paused: the countdown stands while the server keeps polling, and the records it
            # hears carry the exam state (state 4 shows as icon 3) and the display's three
            # texts.
            frozen = [l for l in booth.lines_for(3) if l.startswith("countdown")]
            assert frozen == [], frozen
            row = wait_for_row(console, lambda r: r[17] == "3" and r[1 + 10] != "")
            assert (row[1 + 8], row[1 + 9], row[1 + 10]) == \
                ("第二部分", "请回答第二题", "第 2 大题 第 1 问 已录音"), row
            assert [l for l in booth.lines_for(1) if l.startswith("countdown")] == []
            console.send("continue")
            assert console.expect("menu ")[-1] == "menu 暂停", log
            booth.expect("resumed")
            booth.expect("countdown 0")
            booth.expect("message [错误信息] " + TOO_SMALL, message_allowed=True)
            package = os.path.join(drive, "ZUKSave", NUMBER + ".zip")
            with zipfile.ZipFile(package) as kept:
                assert kept.namelist() == ["MoreInf.ini", "ksda.xml", "1.wov", "2.wov"]
            with open(package, "rb") as f:
                kept_bytes = f.read()

            # Collection (512): the server fetches the package over TCP and keeps it, being
            # a readable zip, in the exception folder.
            console.send("collect --yes " + NUMBER)
            assert console.expect("collected ")[-1] == "collected 1", log
            abnormal = find_folder(home, "异常考生目录")
            with open(os.path.join(abnormal, NUMBER + ".zip"), "rb") as f:
                assert f.read() == kept_bytes
            row = sitting_run.room_rows(console)[NUMBER]
            assert (row[1 + 6], row[1 + 13]) == ("收集完毕", "4"), row

            # Collect and package (2184): the booth re-packs the candidate folder with MP3
            # recordings and its MoreInf.ini, which names why the upload never happened.
            console.send("collect-pkg")
            lines = console.expect("收集完毕！")
            assert NUMBER + "  收集成功" in lines, lines
            roster_name = os.path.splitext(os.path.basename(roster))[0]
            folder = os.path.join(abnormal, roster_name)
            with zipfile.ZipFile(os.path.join(folder, NUMBER + ".zip")) as repacked:
                assert sorted(repacked.namelist()) == ["1.mp3", "2.mp3", "MoreInf.ini"], \
                    repacked.namelist()
                assert repacked.testzip() is None
                more = configparser.ConfigParser()
                more.read_string(repacked.read("MoreInf.ini").decode("gbk"))
                assert more["UserInf"]["UserID"] == NUMBER
                assert more["Error"]["NoSound"] == TOO_SMALL.strip(), dict(more["Error"])
                mp3 = os.path.join(tmp, "control", "2.mp3")
                with open(mp3, "wb") as f:
                    f.write(repacked.read("2.mp3"))
            # lame's own decoder reads the MP3 back: about as long as the recording.
            decoded = sitting_run.run(["lame", "--quiet", "--decode", mp3, mp3 + ".wav"])
            assert decoded.returncode == 0, decoded.stderr
            seconds = sitting_run.run(["soxi", "-D", mp3 + ".wav"]).stdout
            assert float(seconds) > 6, seconds
            collected = {r.get("Ks_h"): (r.get("IP"), r.get("Status")) for r in
                         ET.parse(os.path.join(folder, roster_name + ".xml")).iter("ROW")}
            assert collected == {NUMBER: (BOOTH_ADDRESS, "考试完毕")}, collected

            # The console's close tells the booth to leave.
            assert console.quit() == 0
            booth.expect("closed", message_allowed=True)
            assert booth.process.wait(timeout=30) == 0, booth.out
        finally:
            if booth.process.poll() is None:
                booth.process.kill()
            print("\n".join("[control booth] %s" % line for line in booth.out))
    print("control: ok")


def main():
    server, driver, pkg, authority = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as tmp:
        speech = make_speech(os.path.join(tmp, "speech"))
        control_sitting(server, driver, pkg, authority, tmp, speech)
        sitting(server, driver, pkg, authority, tmp, "http", "FileServer=HTTP\r\n", False, speech)
        sitting(server, driver, pkg, authority, tmp, "ftp", "FileServer=FTP\r\n", True, speech)
        sitting(server, driver, pkg, authority, tmp, "udp",
                "FileServer=HTTP\r\nUDPSendTQ=1\r\n[UDPSendTQ]\r\nQueryInterval=1\r\n"
                "SendRate=50\r\nSendDelay=0\r\n", False, speech)
        exit_sitting(server, driver, pkg, authority, tmp, speech)
    print("ok")


if __name__ == "__main__":
    main()

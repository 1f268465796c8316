#!/usr/bin/env python3
"""lumora-booth, the real program with its windows, against the headless lumora-server: on a
private X server (Xvfb) and a private sound server whose virtual microphone speaks espeak-ng
answers, a candidate types the exam number into the login window and again into the
confirmation window (xdotool), the booth downloads the test, counts down and plays it (a
spoken sound, a text, a picture, a wait, a recording), and uploads; then the server's packed
zip holds the booth's answer package whose recording holds speech (decoded with opusdec and
its loudness measured). With SHOTS=DIR the screen is saved at each stage (xwd).

Usage: booth_window_e2e.py LUMORA_SERVER LUMORA_BOOTH LUMORA_PKG DEMO_AUTHORITY_DIR SOUND_SCRIPT
"""
import array
import io
import math
import os
import subprocess
import sys
import tempfile
import threading
import time
import wave
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "core"))
import private_x  # noqa: E402
import sitting_run  # noqa: E402
import booth_e2e  # noqa: E402

NUMBER = booth_e2e.NUMBER
BOOTH_ADDRESS = booth_e2e.BOOTH_ADDRESS
RECORD_SECONDS = 6


def run_ok(args, **kwargs):
    result = sitting_run.run(args, **kwargs)
    assert result.returncode == 0, (args, result.stdout, result.stderr)
    return result


def speech(text, path, rate):
    raw = path + ".raw.wav"
    run_ok(["espeak-ng", "-s", "140", "-w", raw, text])
    run_ok(["sox", raw, "-r", str(rate), "-c", "1", "-b", "16", path])


def item_table(path):
    rows = [
        dict(ItemID="1", SubItemID="1", PlayIndex="1", FileType="1", PlayTime="0",
             FilePath="text\\part1.txt", PlayDesc="第一部分  听后回答"),
        dict(ItemID="1", SubItemID="1", PlayIndex="2", FileType="2", PlayTime="0",
             FilePath="pic.png"),
        dict(ItemID="1", SubItemID="1", PlayIndex="3", FileType="5", PlayTime="2",
             FilePath="", PlayHint="请看图片"),
        dict(ItemID="2", SubItemID="1", PlayIndex="1", FileType="7", PlayTime="0",
             FilePath="7.htm", PlayDesc="第二部分  选择"),
        dict(ItemID="2", SubItemID="1", PlayIndex="2", FileType="5", PlayTime="6",
             FilePath=""),
        dict(ItemID="2", SubItemID="1", PlayIndex="3", FileType="8", PlayTime="0",
             FilePath=""),
        dict(ItemID="1", SubItemID="2", PlayIndex="4", FileType="3", PlayTime="0",
             FilePath="media\\question.wav", PlayHint="请听问题"),
        dict(ItemID="1", SubItemID="2", PlayIndex="5", FileType="0",
             PlayTime=str(RECORD_SECONDS), FilePath="1.wav", PlayHint="请回答"),
    ]
    root = ET.Element("DATAPACKET", Version="2.0")
    meta = ET.SubElement(root, "METADATA")
    fields = ET.SubElement(meta, "FIELDS")
    for name, kind in booth_e2e.ITEM_FIELDS:
        attrs = {"attrname": name, "fieldtype": kind}
        if kind == "string":
            attrs["WIDTH"] = "100"
        ET.SubElement(fields, "FIELD", **attrs)
    ET.SubElement(meta, "PARAMS", DEFAULT_ORDER="1", PRIMARY_KEY="1", LCID="1033")
    data = ET.SubElement(root, "ROWDATA")
    for row in rows:
        ET.SubElement(data, "ROW", **row)
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


# Two radio groups at fixed places of the page (the display shows it at (225, 108)); the test
# clicks B of q1 and leaves q2 open.
RADIO = ('<input type="radio" name="%s" value="%s" '
         'style="position:absolute;left:%dpx;top:%dpx;width:30px;height:30px">')
PAGE = ("<html><body>" + "".join(RADIO % ("q1", v, 40 + 80 * i, 40) for i, v in enumerate("ABC"))
        + "".join(RADIO % ("q2", v, 40 + 80 * i, 140) for i, v in enumerate("ABC"))
        + "</body></html>")
Q1_B = (225 + 120 + 15, 108 + 40 + 15)


def make_test(pkg, authority, folder, keys_dir):
    work = os.path.join(folder, "src")
    os.makedirs(work)
    item_table(os.path.join(work, "Information.xml"))
    question = os.path.join(work, "question.wav")
    speech("What do you usually do at the weekend?", question, 22050)
    picture = os.path.join(work, "pic.png")
    # A small picture: a plain PPM written here, kept as it is (Qt reads it by content).
    with open(picture, "wb") as f:
        f.write(b"P6 120 80 255\n" + bytes([40, 120, 200]) * (120 * 80))
    archive = os.path.join(folder, "listening1.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(os.path.join(work, "Information.xml"), "Information.xml")
        z.write(question, "media/question.wav")
        z.write(picture, "pic.png")
        z.writestr("7.htm", PAGE)
        z.writestr("text/part1.txt", "Part one: listen and answer.\r\n第一部分：听后回答。\r\n"
                   "Look at the picture first.\r\n".encode("gbk"))
    pass_file = os.path.join(folder, "pass")
    with open(pass_file, "w") as f:
        f.write("one\ntwo\nthree\n")
    key_file = os.path.join(keys_dir, "listening1.key")
    run_ok([pkg, "create-key", key_file, "--pass-file", pass_file])
    run_ok([pkg, "encrypt", archive, key_file, os.path.join(authority, "ca1.p12"),
            "--password-file", os.path.join(authority, "password.txt")])
    return archive


def prepare(home, pkg, authority):
    keys = os.path.join(home, "Data", "Keys")
    os.makedirs(keys)
    os.makedirs(os.path.join(home, "Web"))
    http_port, ftp_port = sitting_run.free_port(), sitting_run.free_port()
    with open(os.path.join(home, "Data", "Parameters.ini"), "wb") as f:
        f.write(("[Server]\r\nHttpPort=%d\r\nFtpPort=%d\r\nFileServer=HTTP\r\n"
                 "[Client]\r\nWorkDisk=1\r\n[Version]\r\nClient=0.1\r\n[Testing]\r\nOn=1\r\n"
                 "[Upload]\r\nCheckZipSize=10240\r\n[Official]\r\nPkgPassword=1\r\n"
                 "Password=0\r\n" % (http_port, ftp_port)).encode("gbk"))
    packages = os.path.join(home, "..", "packages")
    os.makedirs(packages)
    archive = make_test(pkg, authority, packages, keys)
    roster = os.path.join(home, "..", "KS0101.xml")
    sitting_run.make_roster(roster, 1)
    return roster, archive, http_port


class Screen:
    """A private Xvfb; screenshots with xwd when SHOTS is set."""

    def __init__(self, tmp):
        self.process, self.display = private_x.start_xvfb()
        self.shots = os.environ.get("SHOTS")

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True,
                              timeout=20)

    def shot(self, name):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        subprocess.run(["xwd", "-root", "-silent", "-out",
                        os.path.join(self.shots, name + ".xwd")], env=self.env())

    def wait_window(self, title, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", title)
            if found.returncode == 0 and found.stdout.strip():
                return found.stdout.split()[0]
            time.sleep(0.3)
        raise AssertionError("no window %r" % title)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def talk(answer, pulse, stop):
    while not stop.is_set():
        subprocess.run(["paplay", "--device=booth_voice", answer],
                       env=dict(os.environ, PULSE_SERVER=pulse))


def speech_level(wov, tmp):
    """RMS of the decoded recording (opusdec, a peer), after its first half second."""
    decoded = os.path.join(tmp, "decoded.wav")
    run_ok(["opusdec", "--quiet", "--rate", "16000", wov, decoded])
    with wave.open(decoded) as w:
        frames = w.readframes(w.getnframes())
        rate = w.getframerate()
    samples = array.array("h")
    samples.frombytes(frames)
    samples = samples[rate // 2:]
    if not samples:
        return 0.0
    return math.sqrt(sum(v * v for v in samples) / len(samples))


def main():
    server, booth, pkg, authority, sound_script = sys.argv[1:6]
    with tempfile.TemporaryDirectory(prefix="booth-ui-") as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        roster, archive, http_port = prepare(home, pkg, authority)
        answer = os.path.join(tmp, "answer.wav")
        speech("At the weekend I usually play football with my friends and read books.",
               answer, 16000)
        pulse_dir = os.path.join(tmp, "pulse")
        started = run_ok(["bash", sound_script, "start", pulse_dir])
        pulse = started.stdout.strip().splitlines()[-1].split("=", 1)[1]
        screen = Screen(tmp)
        drive = os.path.join(tmp, "booth-c")
        os.makedirs(drive)
        room = sitting_run.RoomPorts()
        log = []
        process = None
        output = []
        try:
            with sitting_run.Console(server, home, log, room.server_args()) as console:
                console.send('load-tests "%s"' % archive)
                console.send('import-roster "%s"' % roster)
                console.expect("imported")
                console.send("allow-login --yes --expected 1")
                console.expect("login allowed")
                # The web view's sandbox cannot run as root (CI): off for this test only.
                env = dict(screen.env(), PULSE_SERVER=pulse, QT_QPA_PLATFORM="xcb",
                           LANG="C.UTF-8", QTWEBENGINE_DISABLE_SANDBOX="1",
                           QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
                log_file = open(os.path.join(tmp, "booth.log"), "w")
                process = subprocess.Popen(
                    [booth, "ServerIP=127.0.0.1:%d" % http_port, "--drive", "c:=" + drive,
                     "--bind", BOOTH_ADDRESS, "--udp-port", str(room.client_udp),
                     "--tcp-port", str(room.client_tcp), "--server-udp-port",
                     str(room.server_udp), "--keep-clock"],
                    env=env, stdout=log_file, stderr=subprocess.STDOUT)
                login = screen.wait_window("考生登录")
                time.sleep(1)
                screen.shot("1-login")
                # No window manager: the field gets the keys under the pointer's click.
                screen.xdotool("mousemove", "--sync", "560", "352", "click", "1")
                screen.xdotool("type", "--delay", "50", NUMBER)
                screen.xdotool("key", "Return")
                confirm = screen.wait_window("确认考生信息")
                time.sleep(1)
                screen.xdotool("mousemove", "--sync", "530", "332", "click", "1")
                screen.xdotool("type", "--delay", "50", NUMBER)
                screen.shot("2-confirm")
                screen.xdotool("key", "Return")
                rows = sitting_run.wait_for_polled_room(console, 1, timeout=60)
                screen.shot("3-status")
                console.send("start --yes")
                console.expect("exam started")
                # The candidate keeps talking into the microphone while the exam runs.
                talking = threading.Event()
                talker = threading.Thread(target=talk, args=(answer, pulse, talking), daemon=True)
                talker.start()
                screen.wait_window("^考试$", timeout=60)
                start = time.monotonic()

                def at(seconds):
                    time.sleep(max(0.0, start + seconds - time.monotonic()))

                at(1.0)
                screen.shot("4-text-picture")
                # The answer page comes a few ticks later and stays for six: B of q1 is
                # clicked every half second meanwhile (a click elsewhere does nothing).
                for step in range(24):
                    at(2.0 + step * 0.5)
                    # No --sync: it waits for a move, and the pointer is there already.
                    screen.xdotool("mousemove", str(Q1_B[0]), str(Q1_B[1]), "click", "1")
                screen.shot("5-html")
                at(18)
                screen.shot("6-sound-or-recording")
                at(22)
                screen.shot("7-recording")
                # The booth is back at idle once it has uploaded.
                deadline = time.monotonic() + 90
                while time.monotonic() < deadline:
                    rows = sitting_run.room_rows(console)
                    if "考试完毕" in " ".join(rows.get(NUMBER, [])):
                        break
                    time.sleep(1)
                else:
                    raise AssertionError("the booth never finished: %r" % rows)
                talking.set()
                zip_path = console.end_and_quit()
        finally:
            screen.shot("9-last")
            if process is not None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                with open(os.path.join(tmp, "booth.log")) as f:
                    output = f.read()
                print(output)
            screen.close()
            subprocess.run(["bash", sound_script, "stop", pulse_dir])

        data = open(zip_path, "rb").read()
        package_id = data[-16:].decode("ascii").strip().split("-", 1)[0]
        with zipfile.ZipFile(io.BytesIO(data)) as packed:
            packed.setpassword(booth_e2e.zip_password_of(package_id).encode("ascii"))
            inner = packed.read(NUMBER + ".zip")
        with zipfile.ZipFile(io.BytesIO(inner)) as answers:
            names = answers.namelist()
            assert "1.wov" in names and "ksda.xml" in names, names
            ksda = ET.fromstring(answers.read("ksda.xml"))
            given = {(r.get("filename"), r.get("name")): r.get("value") for r in ksda.iter("ROW")}
            assert given == {("7.htm", "q1"): "B", ("7.htm", "q2"): "."}, given
            wov = os.path.join(tmp, "1.wov")
            with open(wov, "wb") as f:
                f.write(answers.read("1.wov"))
        level = speech_level(wov, tmp)
        assert level > 300, "the recording holds no speech (RMS %.1f)" % level
        print("booth window e2e: uploaded, recording RMS %.0f" % level)


if __name__ == "__main__":
    main()

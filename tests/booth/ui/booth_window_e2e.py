#!/usr/bin/env python3
"""lumora-booth, the real program with its windows, against the headless lumora-server, once
per way of fetching the test: two sittings run side by side, one whose server tells its
booth to use HTTP and one that says FTP (the file server is one setting of a server). Each
booth has a private X server (Xvfb); both share a private sound server whose virtual
microphone speaks espeak-ng answers. A candidate types the exam number into the login window
and again into the confirmation window (xdotool), the booth downloads the demo exam
(scripts/demo_exam.py), counts down and plays it (text, picture, spoken question, recording,
video, answer page), and uploads. The screen is read while the exam runs: the video's frames
must be seen on it. Each server's packed zip then holds its booth's answer package whose
recording holds speech (decoded with opusdec, loudness measured) and whose ksda.xml holds the
radio answer clicked. The server's row of the candidate shows a status record at every
poll from the start to the end, with the section, hint and result texts of the items.

Then four booths meet the server's control records (TCP from the server host 127.0.0.1, and
from another desk at 127.0.0.9): code 256 during the confirmation, the equipment check and
the start countdown ends the program; one Enter with a wrong number in the confirmation gives
one box; another desk ends, pauses, cleans and takes nothing; and a station killed while it
records gives the interrupted recording to the server's collection once started again.
With SHOTS=DIR the screens are saved (xwd) at each stage and during the video.

Usage: booth_window_e2e.py LUMORA_SERVER LUMORA_BOOTH LUMORA_PKG DEMO_AUTHORITY_DIR SOUND_SCRIPT
"""
import array
import io
import math
import os
import shutil
import signal
import socket
import struct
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
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
import private_x  # noqa: E402
import sitting_run  # noqa: E402
import booth_e2e  # noqa: E402
import demo_exam  # noqa: E402

NUMBER = booth_e2e.NUMBER
RECORDING = os.path.splitext(demo_exam.RECORD_FILE)[0] + ".wov"
# Points inside the video picture (the display's content area is 560 × 430 at (225, 108)):
# its background, and a line through the seconds it counts.
VIDEO_SAMPLES = [(x, y) for x in range(300, 720, 40) for y in range(220, 330, 20)]
VIDEO_COUNTER = [(x, 176) for x in range(240, 560)]


def run_ok(args, **kwargs):
    result = sitting_run.run(args, **kwargs)
    assert result.returncode == 0, (args, result.stdout, result.stderr)
    return result


def speech(text, path, rate):
    raw = path + ".raw.wav"
    run_ok(["espeak-ng", "-s", "140", "-w", raw, text])
    run_ok(["sox", raw, "-r", str(rate), "-c", "1", "-b", "16", path])


def prepare(home, exam, key_file, file_server, equipment_check=False):
    """A server home for one booth whose server sends `file_server` at login (and, with
    `equipment_check`, lets the booth run its headset and microphone check)."""
    settings = booth_e2e.booth_settings()
    if equipment_check:
        settings = settings.replace("[Testing]\r\nOn=1\r\n", "")
    keys, http_port = sitting_run.make_home(home, settings, file_server)
    shutil.copy(key_file, keys)
    roster = os.path.join(home, "..", "KS0101.xml")
    sitting_run.make_roster(roster, 1)
    return roster, http_port


def read_xwd(data):
    """(width, height, pixel(x, y) -> (r, g, b)) of a ZPixmap xwd dump of a TrueColor
    screen with 32 bits per pixel, as Xvfb gives it."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    colours = fields[19]
    assert bits_per_pixel == 32, "screen with %d bits per pixel" % bits_per_pixel
    start = header_size + 12 * colours

    def pixel(x, y):
        at = start + y * bytes_per_line + 4 * x
        value = int.from_bytes(data[at:at + 4], "little" if byte_order == 0 else "big")
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    return width, height, pixel


def near(colour, wanted, slack=40):
    return all(abs(a - b) <= slack for a, b in zip(colour, wanted))


class Screen:
    """A private Xvfb; screenshots with xwd, saved when SHOTS is set."""

    def __init__(self, name):
        self.process, self.display = private_x.start_xvfb()
        self.name = name
        self.shots = os.environ.get("SHOTS")

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True,
                              timeout=20)

    def grab(self):
        return subprocess.run(["xwd", "-root", "-silent"], env=self.env(), capture_output=True,
                              timeout=20).stdout

    def save(self, name, data):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        with open(os.path.join(self.shots, "%s-%s.xwd" % (self.name, name)), "wb") as f:
            f.write(data)

    def shot(self, name):
        if self.shots:
            self.save(name, self.grab())

    def visible(self, title):
        found = self.xdotool("search", "--onlyvisible", "--name", title)
        return found.stdout.split()[0] if found.returncode == 0 and found.stdout.strip() else None

    def wait_window(self, title, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", title)
            if found.returncode == 0 and found.stdout.strip():
                return found.stdout.split()[0]
            time.sleep(0.3)
        raise AssertionError("%s: no window %r" % (self.name, title))

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def talk(answer, pulse, stop):
    while not stop.is_set():
        subprocess.run(["paplay", "--device=booth_voice", answer],
                       env=dict(os.environ, PULSE_SERVER=pulse))


def speech_level(wov, tmp):
    """RMS of the decoded recording (opusdec, a peer), after its first half second."""
    decoded = wov + ".decoded.wav"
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


class Sitting:
    """One server, one booth on its own screen; run() takes the whole sitting and leaves the
    packed zip's path in self.zip_path (or the failure in self.error)."""

    def __init__(self, tmp, name, file_server, address, exam, key_file, server, booth, pulse,
                 equipment_check=False):
        self.tmp = os.path.join(tmp, name)
        # Two Xvfb started at once can meet on one display number: each sitting's screen is
        # started here, one after the other, before the sittings run side by side.
        self.screen = Screen(name)
        self.name = name
        self.file_server = file_server
        self.address = address
        self.server, self.booth, self.pulse = server, booth, pulse
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        self.exam = exam
        self.roster, self.http_port = prepare(home, exam, key_file, file_server,
                                              equipment_check)
        self.home = home
        self.zip_path = None
        self.error = None
        self.video_frames = set()
        self.log = []
        self.booth_output = ""
        # The server's row of the candidate at every look from the start to the end: (missed
        # polls, section, hint, result).
        self.seen_rows = []

    def run(self):
        try:
            self._run()
        except BaseException as error:  # reported by the main thread
            self.error = error
            print("\n".join("%s console: %s" % (self.name, line) for line in self.log))

    def open_room(self, console):
        console.send('load-tests "%s"' % self.exam)
        console.send('import-roster "%s"' % self.roster)
        console.expect("imported")
        console.send("allow-login --yes --expected 1")
        console.expect("login allowed")

    def start_booth(self, drive, room):
        """The booth on this sitting's screen, its output appended to booth.log."""
        # The web view's sandbox cannot run as root (CI): off for this test only.
        env = dict(self.screen.env(), PULSE_SERVER=self.pulse, QT_QPA_PLATFORM="xcb",
                   LANG="C.UTF-8", QTWEBENGINE_DISABLE_SANDBOX="1",
                   QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
        log_file = open(os.path.join(self.tmp, "booth.log"), "a")
        return subprocess.Popen(
            [self.booth, "ServerIP=127.0.0.1:%d" % self.http_port, "--drive",
             "c:=" + drive, "--bind", self.address, "--udp-port", str(room.client_udp),
             "--tcp-port", str(room.client_tcp), "--server-udp-port",
             str(room.server_udp), "--keep-clock"],
            env=env, stdout=log_file, stderr=subprocess.STDOUT)

    def type_number(self, confirm_with=NUMBER):
        """The exam number into the login window, then `confirm_with` into the confirmation
        window, each ended with Enter."""
        self.log_in()
        screen = self.screen
        screen.xdotool("mousemove", "--sync", "530", "332", "click", "1")
        screen.xdotool("type", "--delay", "50", confirm_with)
        screen.shot("2-confirm")
        screen.xdotool("key", "Return")

    def log_in(self):
        """The exam number into the login window, up to the confirmation window."""
        screen = self.screen
        screen.wait_window("考生登录")
        time.sleep(1)
        screen.shot("1-login")
        # No window manager: the field gets the keys under the pointer's click.
        screen.xdotool("mousemove", "--sync", "560", "352", "click", "1")
        screen.xdotool("type", "--delay", "50", NUMBER)
        screen.xdotool("key", "Return")
        screen.wait_window("确认考生信息")
        time.sleep(1)

    def _run(self):
        screen = self.screen
        drive = os.path.join(self.tmp, "booth-c")
        os.makedirs(drive)
        room = sitting_run.RoomPorts()
        process = None
        try:
            with sitting_run.Console(self.server, self.home, self.log,
                                     room.server_args()) as console:
                self.open_room(console)
                process = self.start_booth(drive, room)
                self.type_number()
                sitting_run.wait_for_polled_room(console, 1, timeout=60)
                screen.shot("3-status")
                console.send("start --yes")
                console.expect("exam started")
                # The countdown: the server keeps hearing the booth.
                deadline = time.monotonic() + 60
                while not screen.visible("^考试$"):
                    assert time.monotonic() < deadline, "%s: no exam display" % self.name
                    self._look_at_row(console)
                    time.sleep(0.3)
                self._watch_exam(console, screen)
                self.zip_path = console.end_and_quit()
        finally:
            screen.shot("9-last")
            if process is not None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                with open(os.path.join(self.tmp, "booth.log")) as f:
                    self.booth_output = f.read()

    def _watch_exam(self, console, screen):
        """Until the booth is back at idle: B of the first radio group is clicked every half
        second (a click elsewhere on the display does nothing), and the screen is read for
        the video's frames."""
        started = time.monotonic()
        shots = 0
        last_poll = 0.0
        while True:
            if time.monotonic() - started > 150:
                raise AssertionError("%s: the booth never finished" % self.name)
            # No --sync: it waits for a move, and the pointer is there already.
            screen.xdotool("mousemove", str(demo_exam.PAGE_Q1_B[0]),
                           str(demo_exam.PAGE_Q1_B[1]), "click", "1")
            data = screen.grab()
            if data:
                _, _, pixel = read_xwd(data)
                hits = sum(near(pixel(x, y), demo_exam.VIDEO_COLOUR) for x, y in VIDEO_SAMPLES)
                if hits * 10 >= len(VIDEO_SAMPLES) * 8:
                    if not self.video_frames:
                        screen.save("5-video", data)
                    self.video_frames.add(tuple(near(pixel(x, y), (255, 255, 255), 60)
                                                for x, y in VIDEO_COUNTER))
                if shots < 40 and int(time.monotonic() - started) >= shots * 2:
                    screen.save("4-exam-%02d" % shots, data)
                    shots += 1
            if time.monotonic() - last_poll >= 0.5:
                last_poll = time.monotonic()
                if self._look_at_row(console):
                    return
            time.sleep(0.2)

    def _look_at_row(self, console):
        """Keeps what the server's row of the candidate shows; True once the exam is over."""
        row = sitting_run.room_rows(console).get(NUMBER, [])
        if "考试完毕" in " ".join(row):
            return True
        if row:
            self.seen_rows.append(tuple(row[1 + i] for i in (11, 8, 9, 10)))
        return False


# CASES=kill,check (for instance) runs only those, while one of them is being worked on.
CASES = os.environ.get("CASES", "http,ftp,confirmation,check,confirm,kill").split(",")
SERVER_HOST = "127.0.0.1"
# Another desk of the room: any loopback address but the server host.
STRANGER = "127.0.0.9"
EXITED_IN = 3  # seconds from the server's exit (and the box's OK) to the end of the program


def control(address, port, code, text="", source=SERVER_HOST, answer=False):
    """A 36-byte control record to the booth's TCP port from `source`; with `answer` the
    bytes the booth sends until it closes the connection (None when it never closes)."""
    with socket.create_connection((address, port), timeout=10,
                                  source_address=(source, 0)) as connection:
        connection.sendall(struct.pack("<i", code) + text.encode("gbk").ljust(32, b"\0"))
        if not answer:
            return b""
        received = b""
        try:
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    return received
                received += chunk
        except socket.timeout:
            return None


class Station(Sitting):
    """One booth window against its own headless server, driven to one state where the
    server's control records are tried (self.case):
    - "confirmation": code 256 while the confirmation window waits for the number;
    - "check": code 256 during the equipment check;
    - "confirm": Enter with a wrong number in the confirmation gives one box, after which the
      field has the keys; codes from another desk change nothing; 256 during the countdown;
    - "kill": the station killed while it records, started again; the other desk takes
      nothing; the server's collection brings the interrupted recording."""

    def __init__(self, tmp, case, address, exam, key_file, server, booth, pulse):
        super().__init__(tmp, case, "HTTP", address, exam, key_file, server, booth, pulse,
                         equipment_check=case == "check")
        self.case = case
        self.result = ""

    def _run(self):
        self.drive = os.path.join(self.tmp, "booth-c")
        os.makedirs(self.drive)
        self.room = sitting_run.RoomPorts()
        self.process = None
        try:
            with sitting_run.Console(self.server, self.home, self.log,
                                     self.room.server_args()) as console:
                self.open_room(console)
                self.process = self.start_booth(self.drive, self.room)
                getattr(self, "_" + self.case)(console)
                console.quit()
        finally:
            self.screen.shot("9-last")
            if self.process is not None and self.process.poll() is None:
                self.process.kill()
                self.process.wait(timeout=10)
            with open(os.path.join(self.tmp, "booth.log")) as f:
                self.booth_output = f.read()

    def control(self, code, text="", source=SERVER_HOST, answer=False):
        return control(self.address, self.room.client_tcp, code, text, source, answer)

    def dismiss(self, caption, shot):
        """Presses OK on the box with this caption."""
        box = self.screen.wait_window(caption, timeout=EXITED_IN)
        time.sleep(0.3)
        self.screen.shot(shot)
        self.screen.xdotool("windowfocus", "--sync", box)
        self.screen.xdotool("key", "Return")

    def exit_by_server(self):
        """Code 256 from the server host: the box names the candidate, and after its OK the
        program ends."""
        self.control(256, NUMBER)
        self.screen.shot("7-reset-sent")
        self.dismiss("提示信息", "8-reset-box")
        try:
            code = self.process.wait(timeout=EXITED_IN)
        except subprocess.TimeoutExpired:
            raise AssertionError("%s: the booth still runs %d s after the server's exit"
                                 % (self.name, EXITED_IN))
        assert code == 0, (self.name, code)

    def _confirmation(self, console):
        self.log_in()
        self.exit_by_server()
        self.result = "256 during the confirmation ends the booth"

    def _check(self, console):
        self.type_number()
        self.screen.wait_window("设备测试", timeout=30)
        time.sleep(1)
        self.exit_by_server()
        self.result = "256 during the equipment check ends the booth"

    def _confirm(self, console):
        screen = self.screen
        self.type_number(confirm_with="9999")
        time.sleep(1.5)
        boxes = screen.xdotool("search", "--onlyvisible", "--name", "错误信息").stdout.split()
        assert len(boxes) == 1, "%s: %d boxes after one Enter" % (self.name, len(boxes))
        self.dismiss("错误信息", "2a-wrong-number")
        time.sleep(1.5)
        assert not screen.visible("错误信息"), "%s: a second box after one Enter" % self.name
        # Typing at once replaces the wrong number: the field has the keys, its text selected.
        screen.xdotool("type", "--delay", "50", NUMBER)
        screen.shot("2b-typed-again")
        screen.xdotool("key", "Return")
        sitting_run.wait_for_polled_room(console, 1, timeout=60)
        # Another desk ends, pauses and cleans nothing.
        for code, text in ((256, NUMBER), (257, ""), (2457, "c:\\")):
            self.control(code, text, source=STRANGER)
        time.sleep(2.5)
        assert self.process.poll() is None, "%s: another desk ended the booth" % self.name
        assert os.listdir(os.path.join(self.drive, "ZUKTemp")), "another desk emptied ZUKTemp"
        sitting_run.wait_for_polled_room(console, 1, timeout=10)
        console.send("start --yes")
        console.expect("exam started")
        # "/Work" comes just before the 10-second countdown.
        booth_e2e.wait_for_row(console, lambda r: r[1 + 6] == "正在考试", timeout=30)
        time.sleep(2)
        assert not screen.visible("^考试$"), "%s: the exam display came early" % self.name
        self.exit_by_server()
        self.result = "one box for one Enter; 256 during the countdown ends the booth"

    def _kill(self, console):
        self.type_number()
        sitting_run.wait_for_polled_room(console, 1, timeout=60)
        console.send("start --yes")
        console.expect("exam started")
        self.screen.wait_window("^考试$", timeout=60)
        recording = os.path.join(self.drive, "ZUKTemp", demo_exam.RECORD_FILE)
        deadline = time.monotonic() + 90
        while not os.path.exists(recording) or os.path.getsize(recording) < 3 * 32000 + 44:
            assert time.monotonic() < deadline, "%s: no recording" % self.name
            time.sleep(0.2)
        # Another desk: no answers, no exit, no pause, no cleaning.
        for code, text in ((512, "c:\\ZUKSave\\%s.zip" % NUMBER),
                           (2184, "c:\\ZUKSave\\%s&demo" % NUMBER)):
            assert self.control(code, text, source=STRANGER, answer=True) == b"", \
                "%s: another desk took the answers (%d)" % (self.name, code)
        for code, text in ((256, NUMBER), (257, ""), (769, NUMBER), (2457, "c:\\")):
            self.control(code, text, source=STRANGER)
        time.sleep(1.5)
        assert self.process.poll() is None, "%s: another desk ended the booth" % self.name
        assert os.path.exists(recording), "%s: another desk emptied ZUKTemp" % self.name
        with open(os.path.join(self.drive, "ZUKLog", "debug.txt"), "rb") as f:
            log = f.read().decode("gbk")
        assert "TCP 控制命令 2457 来自 %s, 不是服务器 %s, 已拒绝" % (STRANGER, SERVER_HOST) in log, log
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=10)
        with wave.open(recording) as w:
            recorded = w.getnframes() / w.getframerate()
        assert recorded >= 3, recorded
        self.process = self.start_booth(self.drive, self.room)
        self.screen.wait_window("考生登录")
        with open(os.path.join(self.drive, "ZUKLog", "debug.txt"), "rb") as f:
            log = f.read().decode("gbk")
        assert "未完成考试的答案已另存到" in log, log
        console.send("collect --yes " + NUMBER)
        out = console.expect("collected ")
        abnormal = booth_e2e.find_folder(self.home, "异常考生目录")
        with zipfile.ZipFile(os.path.join(abnormal, NUMBER + ".zip")) as got:
            assert demo_exam.RECORD_FILE in got.namelist(), (got.namelist(), out)
            with wave.open(io.BytesIO(got.read(demo_exam.RECORD_FILE))) as w:
                seconds = w.getnframes() / w.getframerate()
        assert recorded - 1 <= seconds <= recorded + 1, (seconds, recorded)
        self.result = "killed after %.1f s of recording; collected a WAV of %.1f s" % (
            recorded, seconds)


def check_status_records(sitting):
    """The server heard the booth at every poll of the exam (a status record sets the row's
    missed-poll count to 0, a poll without one counts it up), and the section, hint and
    recording result texts followed the items."""
    rows = sitting.seen_rows
    assert len(rows) > 20, (sitting.name, rows)
    missed = max(int(r[0] or "0") for r in rows)
    assert missed <= 1, "%s: %d polls in a row without a status record: %r" % (
        sitting.name, missed, rows)
    sections = {r[1] for r in rows}
    hints = {r[2] for r in rows}
    assert {"第一部分  听后回答", "第二部分  看视频", "第三部分  选择"} <= sections, \
        (sitting.name, sections)
    assert {"请回答", "请看视频", "请选择答案"} <= hints, (sitting.name, hints)
    results = {r[3] for r in rows if r[3]}
    assert any("已录音" in r or "未作答" in r for r in results), (sitting.name, results)


def check_answers(sitting):
    """The packed zip holds the booth's package: the recording holds speech, ksda.xml the
    radio answers."""
    data = open(sitting.zip_path, "rb").read()
    package_id = data[-16:].decode("ascii").strip().split("-", 1)[0]
    with zipfile.ZipFile(io.BytesIO(data)) as packed:
        packed.setpassword(booth_e2e.zip_password_of(package_id).encode("ascii"))
        inner = packed.read(NUMBER + ".zip")
    with zipfile.ZipFile(io.BytesIO(inner)) as answers:
        names = answers.namelist()
        assert RECORDING in names and "ksda.xml" in names, (sitting.name, names)
        ksda = ET.fromstring(answers.read("ksda.xml"))
        given = {(r.get("filename"), r.get("name")): r.get("value") for r in ksda.iter("ROW")}
        page = demo_exam.PAGE_FILE
        assert given == {(page, "q1"): "B", (page, "q2"): "."}, (sitting.name, given)
        wov = os.path.join(sitting.tmp, RECORDING)
        with open(wov, "wb") as f:
            f.write(answers.read(RECORDING))
    level = speech_level(wov, sitting.tmp)
    assert level > 300, "%s: the recording holds no speech (RMS %.1f)" % (sitting.name, level)
    return level


def main():
    server, booth, pkg, authority, sound_script = sys.argv[1:6]
    with tempfile.TemporaryDirectory(prefix="booth-ui-") as tmp:
        exam, key_file = demo_exam.make_exam(pkg, authority, os.path.join(tmp, "exam"))
        answer = os.path.join(tmp, "answer.wav")
        speech("At the weekend I usually play football with my friends and read books.",
               answer, 16000)
        pulse_dir = os.path.join(tmp, "pulse")
        started = run_ok(["bash", sound_script, "start", pulse_dir])
        pulse = started.stdout.strip().splitlines()[-1].split("=", 1)[1]
        # The candidates keep talking into the microphone the whole time.
        talking = threading.Event()
        threading.Thread(target=talk, args=(answer, pulse, talking), daemon=True).start()
        sittings, stations = [], []
        try:
            for name, address in (("HTTP", "127.0.0.2"), ("FTP", "127.0.0.3")):
                if name.lower() not in CASES:
                    continue
                sittings.append(Sitting(tmp, name.lower(), name, address, exam, key_file,
                                        server, booth, pulse))
            threads = [threading.Thread(target=s.run) for s in sittings]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            # The server's control records in the states around the exam, four booths side
            # by side once the whole sittings are over.
            stations = []
            for case, address in (("confirmation", "127.0.0.7"), ("check", "127.0.0.4"),
                                  ("confirm", "127.0.0.5"), ("kill", "127.0.0.6")):
                if case not in CASES:
                    continue
                stations.append(Station(tmp, case, address, exam, key_file, server, booth,
                                        pulse))
            threads = [threading.Thread(target=s.run) for s in stations]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        finally:
            talking.set()
            for sitting in sittings + stations:
                sitting.screen.close()
            subprocess.run(["bash", sound_script, "stop", pulse_dir])
        for sitting in sittings + stations:
            print("== %s booth:\n%s" % (sitting.name, sitting.booth_output))
        failed = [s for s in sittings + stations if s.error is not None]
        for sitting in failed:
            print("== %s failed: %r" % (sitting.name, sitting.error))
        if failed:
            raise failed[0].error
        for station in stations:
            print("booth window e2e (%s): %s" % (station.name, station.result))
        for sitting in sittings:
            # Frames that differ in the seconds counted: the video ran, not one still frame.
            assert len(sitting.video_frames) >= 2, \
                "%s: %d video frames seen on the screen" % (sitting.name, len(sitting.video_frames))
            check_status_records(sitting)
            level = check_answers(sitting)
            print("booth window e2e (%s): %s uploaded, %d video frames seen, recording RMS %.0f"
                  % (sitting.name, sitting.zip_path, len(sitting.video_frames), level))


if __name__ == "__main__":
    main()

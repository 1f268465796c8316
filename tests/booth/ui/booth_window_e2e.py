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
radio answer clicked. With SHOTS=DIR the screens are saved (xwd) at each stage and during
the video.

Usage: booth_window_e2e.py LUMORA_SERVER LUMORA_BOOTH LUMORA_PKG DEMO_AUTHORITY_DIR SOUND_SCRIPT
"""
import array
import io
import math
import os
import shutil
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


def prepare(home, exam, key_file, file_server):
    """A server home for one booth whose server sends `file_server` at login."""
    keys, http_port = sitting_run.make_home(home, booth_e2e.booth_settings(), file_server)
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

    def __init__(self, tmp, name, file_server, address, exam, key_file, server, booth, pulse):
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
        self.roster, self.http_port = prepare(home, exam, key_file, file_server)
        self.home = home
        self.zip_path = None
        self.error = None
        self.video_frames = set()
        self.log = []
        self.booth_output = ""

    def run(self):
        try:
            self._run()
        except BaseException as error:  # reported by the main thread
            self.error = error
            print("\n".join("%s console: %s" % (self.name, line) for line in self.log))

    def _run(self):
        screen = self.screen
        drive = os.path.join(self.tmp, "booth-c")
        os.makedirs(drive)
        room = sitting_run.RoomPorts()
        process = None
        try:
            with sitting_run.Console(self.server, self.home, self.log,
                                     room.server_args()) as console:
                console.send('load-tests "%s"' % self.exam)
                console.send('import-roster "%s"' % self.roster)
                console.expect("imported")
                console.send("allow-login --yes --expected 1")
                console.expect("login allowed")
                # The web view's sandbox cannot run as root (CI): off for this test only.
                env = dict(screen.env(), PULSE_SERVER=self.pulse, QT_QPA_PLATFORM="xcb",
                           LANG="C.UTF-8", QTWEBENGINE_DISABLE_SANDBOX="1",
                           QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
                log_file = open(os.path.join(self.tmp, "booth.log"), "w")
                process = subprocess.Popen(
                    [self.booth, "ServerIP=127.0.0.1:%d" % self.http_port, "--drive",
                     "c:=" + drive, "--bind", self.address, "--udp-port", str(room.client_udp),
                     "--tcp-port", str(room.client_tcp), "--server-udp-port",
                     str(room.server_udp), "--keep-clock"],
                    env=env, stdout=log_file, stderr=subprocess.STDOUT)
                screen.wait_window("考生登录")
                time.sleep(1)
                screen.shot("1-login")
                # No window manager: the field gets the keys under the pointer's click.
                screen.xdotool("mousemove", "--sync", "560", "352", "click", "1")
                screen.xdotool("type", "--delay", "50", NUMBER)
                screen.xdotool("key", "Return")
                screen.wait_window("确认考生信息")
                time.sleep(1)
                screen.xdotool("mousemove", "--sync", "530", "332", "click", "1")
                screen.xdotool("type", "--delay", "50", NUMBER)
                screen.shot("2-confirm")
                screen.xdotool("key", "Return")
                sitting_run.wait_for_polled_room(console, 1, timeout=60)
                screen.shot("3-status")
                console.send("start --yes")
                console.expect("exam started")
                screen.wait_window("^考试$", timeout=60)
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
            if time.monotonic() - last_poll >= 2:
                last_poll = time.monotonic()
                rows = sitting_run.room_rows(console)
                if "考试完毕" in " ".join(rows.get(NUMBER, [])):
                    return
            time.sleep(0.5)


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
        sittings = []
        try:
            for name, address in (("HTTP", "127.0.0.2"), ("FTP", "127.0.0.3")):
                sittings.append(Sitting(tmp, name.lower(), name, address, exam, key_file,
                                        server, booth, pulse))
            threads = [threading.Thread(target=s.run) for s in sittings]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        finally:
            talking.set()
            for sitting in sittings:
                sitting.screen.close()
            subprocess.run(["bash", sound_script, "stop", pulse_dir])
        for sitting in sittings:
            print("== %s booth:\n%s" % (sitting.name, sitting.booth_output))
        for sitting in sittings:
            if sitting.error is not None:
                raise sitting.error
        for sitting in sittings:
            # Frames that differ in the seconds counted: the video ran, not one still frame.
            assert len(sitting.video_frames) >= 2, \
                "%s: %d video frames seen on the screen" % (sitting.name, len(sitting.video_frames))
            level = check_answers(sitting)
            print("booth window e2e (%s): %s uploaded, %d video frames seen, recording RMS %.0f"
                  % (sitting.name, sitting.zip_path, len(sitting.video_frames), level))


if __name__ == "__main__":
    main()

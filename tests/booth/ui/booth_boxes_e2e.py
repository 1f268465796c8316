#!/usr/bin/env python3
"""The booth's message boxes under a real window manager: lumora-booth on a private Xvfb with
openbox, against the headless lumora-server, through one candidate's whole way with every
kind of box on it. The booth's full-screen windows stay on top of all others, so a box that
is not made transient for the window the candidate sees opens behind it: the screen looks
frozen and the keys go to a box nobody sees.

Each box must be the top of the window manager's stacking order (_NET_CLIENT_LIST_STACKING),
transient for the window right below it, the active window, and be answered by a real key
press (xdotool): the wrong number at the confirmation, "声音太小" and the closing question of
the equipment check, an error during the exam while the lock-down holds the keyboard, the
no-sound hint and its 申请重考 question, and the upload error over the end window. A pause
sent during the start countdown, before the exam display exists, holds the exam at its first
tick with the pause line on the screen.

With SHOTS=DIR every box is saved there as a PNG (ffmpeg's x11grab: under openbox, xwd of
the root window shows the screen black while a dialog is up).

Usage: booth_boxes_e2e.py LUMORA_SERVER LUMORA_BOOTH LUMORA_PKG DEMO_AUTHORITY_DIR SOUND_SCRIPT
"""
import os
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
import private_x  # noqa: E402
import sitting_run  # noqa: E402
from demo_exam import item_table  # noqa: E402

NUMBER = "0001"
BOOTH_ADDRESS = "127.0.0.7"
RECORD_SECONDS = 3
# A text row whose file the test takes away after the download (its box comes during the
# exam, under the lock-down's keyboard grab), a wait for the pause, and one recording left
# silent (the no-sound hint).
ROWS = [
    dict(ItemID="1", SubItemID="1", PlayIndex="1", FileType="1", PlayTime="0",
         FilePath="intro.txt", PlayDesc="第一部分"),
    dict(ItemID="1", SubItemID="1", PlayIndex="2", FileType="5", PlayTime="3",
         FilePath="", PlayHint="请准备"),
    dict(ItemID="1", SubItemID="1", PlayIndex="3", FileType="0", PlayTime=str(RECORD_SECONDS),
         FilePath="1.wav", PlayHint="请回答"),
]
# The server's settings: the equipment check on (no [Testing]), the booth's own version, a
# minimum package size no package reaches (the upload error box).
SETTINGS = ("[Client]\r\nWorkDisk=1\r\n[Version]\r\nClient=0.1\r\n"
            "[Upload]\r\nCheckZipSize=1073741824\r\n")
# Inside the equipment check (800 × 600, wherever the window manager puts it): the record
# and finish buttons; inside the no-sound hint: 申请重考.
CHECK_RECORD = (302, 576)
CHECK_FINISH = (694, 576)
HINT_RETEST = (233, 298)
# The pause line of the exam display (its panel at the screen's top left) and its colour.
PAUSE_LINE = [(x, 312) for x in range(240, 770, 20)]
PAUSE_COLOUR = (0xFF, 0xF4, 0xC0)


def run_ok(args, **kwargs):
    result = sitting_run.run(args, **kwargs)
    assert result.returncode == 0, (args, result.stdout, result.stderr)
    return result


def make_test(pkg, authority, folder, keys_dir):
    """The test package of ROWS with its text file, encrypted and signed by the authority."""
    os.makedirs(folder)
    table = os.path.join(folder, "Information.xml")
    item_table(table, ROWS)
    archive = os.path.join(folder, "boxes.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(table, "Information.xml")
        z.writestr("intro.txt", "Lumora\r\n".encode("gbk"))
    pass_file = os.path.join(folder, "pass")
    with open(pass_file, "w") as f:
        f.write("one\ntwo\nthree\n")
    key_file = os.path.join(keys_dir, "boxes.key")
    run_ok([pkg, "create-key", key_file, "--pass-file", pass_file])
    run_ok([pkg, "encrypt", archive, key_file, os.path.join(authority, "ca1.p12"),
            "--password-file", os.path.join(authority, "password.txt")])
    return archive


class Desktop:
    """A private Xvfb with openbox; the stacking order, the active window, keys, pictures."""

    def __init__(self, shots):
        self.xvfb, self.display = private_x.start_xvfb()
        self.shots = shots
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while "window id" not in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
            assert time.monotonic() < deadline, "openbox did not start"
            time.sleep(0.2)

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def x(self, *args):
        return subprocess.run(args, env=self.env(), capture_output=True, text=True,
                              timeout=20).stdout

    def key(self, *keys):
        self.x("xdotool", "key", *keys)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "60", text)

    def click(self, x, y):
        # No --sync: it waits for a move, and the pointer may be there already.
        self.x("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.2)
        self.x("xdotool", "click", "1")

    def name(self, window):
        return self.x("xdotool", "getwindowname", str(window)).strip()

    def stacking(self):
        """The managed windows, bottom first, as (id, name)."""
        text = self.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        ids = [int(w, 16) for w in text.split("#", 1)[-1].replace(",", " ").split()
               if w.startswith("0x")] if "#" in text else []
        return [(w, self.name(w)) for w in ids]

    def active(self):
        text = self.x("xprop", "-root", "_NET_ACTIVE_WINDOW")
        return int(text.split("#", 1)[1].split(",")[0], 16) if "#" in text else 0

    def transient_for(self, window):
        text = self.x("xprop", "-id", str(window), "WM_TRANSIENT_FOR")
        return int(text.rsplit("#", 1)[1], 16) if "#" in text else 0

    def origin(self, window):
        """The client area's top left on the screen."""
        values = dict(line.strip().split(": ", 1) for line in
                      self.x("xwininfo", "-id", str(window)).splitlines()
                      if line.strip().startswith("Absolute upper-left"))
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]))

    def find(self, title, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window, name in reversed(self.stacking()):
                if name == title:
                    return window
            time.sleep(0.3)
        raise AssertionError("no window %r; stacking %r" % (title, self.stacking()))

    def grab(self):
        """The screen as raw RGB bytes (1024 × 768)."""
        return subprocess.run(
            ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "1024x768", "-i",
             self.display, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            env=self.env(), capture_output=True, timeout=30).stdout

    def shot(self, name):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                        "1024x768", "-i", self.display, "-frames:v", "1",
                        os.path.join(self.shots, name + ".png")], env=self.env(), timeout=30)

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            process.wait(timeout=10)


def expect_box(desktop, caption, shot, timeout=60):
    """Waits for the box `caption` and checks it is what the candidate sees: the top of the
    stacking order, transient for the window right below it, and active. Returns its id."""
    deadline = time.monotonic() + timeout
    while True:
        stack = desktop.stacking()
        if any(name == caption for _, name in stack):
            break
        if time.monotonic() > deadline:
            desktop.shot(shot + "-missing")
            raise AssertionError("no box %r; stacking %r" % (caption, stack))
        time.sleep(0.3)
    time.sleep(0.8)  # the window manager has placed and focused it
    stack = desktop.stacking()
    desktop.shot(shot)
    top, name = stack[-1]
    assert name == caption, "box %r is not on top: %r" % (caption, stack)
    below = stack[-2][0]
    assert desktop.transient_for(top) == below, \
        "box %r is not transient for %r: %r" % (caption, stack[-2][1], stack)
    assert desktop.active() == top, \
        "box %r has no focus (active %#x): %r" % (caption, desktop.active(), stack)
    return top


def press_until(desktop, where, caption, every, timeout=90):
    """Clicks `where` every `every` seconds until a window `caption` shows."""
    deadline = time.monotonic() + timeout
    while not any(name == caption for _, name in desktop.stacking()):
        assert time.monotonic() < deadline, "no %r after pressing %r" % (caption, where)
        desktop.click(*where)
        until = time.monotonic() + every
        while time.monotonic() < until:
            if any(name == caption for _, name in desktop.stacking()):
                return
            time.sleep(0.3)


def answer(desktop, box, *keys):
    """Answers `box` with a real key press; it must go away."""
    desktop.key(*keys)
    deadline = time.monotonic() + 10
    while any(w == box for w, _ in desktop.stacking()):
        assert time.monotonic() < deadline, "the key did not answer the box"
        time.sleep(0.2)


def talk(speech, pulse, seconds):
    """The candidate speaks into the virtual microphone for `seconds`."""
    def speak():
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            subprocess.run(["paplay", "--device=booth_voice", speech],
                           env=dict(os.environ, PULSE_SERVER=pulse))
    threading.Thread(target=speak, daemon=True).start()


def near(a, b, slack=24):
    return all(abs(x - y) <= slack for x, y in zip(a, b))


def pause_line_shown(desktop):
    data = desktop.grab()
    hits = 0
    for x, y in PAUSE_LINE:
        at = (y * 1024 + x) * 3
        hits += near(tuple(data[at:at + 3]), PAUSE_COLOUR)
    return hits * 2 >= len(PAUSE_LINE)


def sitting(server, booth, pkg, authority, pulse, tmp, desktop):
    home = os.path.join(tmp, "home")
    os.makedirs(home)
    keys, http_port = sitting_run.make_home(home, SETTINGS)
    archive = make_test(pkg, authority, os.path.join(tmp, "exam"), keys)
    roster = os.path.join(tmp, "KS0101.xml")
    sitting_run.make_roster(roster, 1)
    speech = os.path.join(tmp, "speech.wav")
    run_ok(["espeak-ng", "-s", "140", "-w", speech + ".raw.wav",
            "At the weekend I usually play football with my friends."])
    run_ok(["sox", speech + ".raw.wav", "-r", "16000", "-c", "1", "-b", "16", speech])
    drive = os.path.join(tmp, "booth-c")
    os.makedirs(drive)
    room = sitting_run.RoomPorts()
    log = []
    process = None
    booth_log = os.path.join(tmp, "booth.log")
    try:
        with sitting_run.Console(server, home, log, room.server_args()) as console:
            console.send('load-tests "%s"' % archive)
            console.send('import-roster "%s"' % roster)
            console.expect("imported")
            console.send("allow-login --yes --expected 1")
            console.expect("login allowed")
            env = dict(desktop.env(), PULSE_SERVER=pulse, QT_QPA_PLATFORM="xcb",
                       LANG="C.UTF-8", QTWEBENGINE_DISABLE_SANDBOX="1",
                       QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
            with open(booth_log, "w") as out:
                process = subprocess.Popen(
                    [booth, "ServerIP=127.0.0.1:%d" % http_port, "--drive", "c:=" + drive,
                     "--bind", BOOTH_ADDRESS, "--udp-port", str(room.client_udp),
                     "--tcp-port", str(room.client_tcp), "--server-udp-port",
                     str(room.server_udp), "--keep-clock"],
                    env=env, stdout=out, stderr=subprocess.STDOUT)
            desktop.find("考生登录")
            time.sleep(1)
            desktop.type(NUMBER)
            desktop.key("Return")

            # The confirmation: a different number.
            confirm = desktop.find("确认考生信息")
            time.sleep(1)
            desktop.type("9999")
            desktop.key("Return")
            box = expect_box(desktop, "错误信息", "1-confirm-wrong-number")
            answer(desktop, box, "Return")
            time.sleep(0.5)
            for window, name in desktop.stacking():  # one Enter may have asked twice
                if name == "错误信息":
                    answer(desktop, window, "Return")
            x, y = desktop.origin(confirm)
            desktop.click(x + 530, y + 332)
            desktop.key("ctrl+a")
            desktop.type(NUMBER)
            desktop.click(x + 440, y + 424)  # the OK picture

            # The equipment check: a silent first recording, then speech; the closing question.
            check = desktop.find("设备测试")
            x, y = desktop.origin(check)
            # The buttons open when the opening prompt (at most 11.4 s) has played; a press on
            # a closed button does nothing, so the press is repeated until the box comes.
            time.sleep(11)
            press_until(desktop, (x + CHECK_RECORD[0], y + CHECK_RECORD[1]), "警告信息", 12)
            box = expect_box(desktop, "警告信息", "2-check-too-quiet", timeout=30)
            answer(desktop, box, "Return")
            time.sleep(0.5)
            talk(speech, pulse, 25)
            desktop.click(x + CHECK_RECORD[0], y + CHECK_RECORD[1])
            press_until(desktop, (x + CHECK_FINISH[0], y + CHECK_FINISH[1]), "提示信息", 1.5)
            box = expect_box(desktop, "提示信息", "3-check-question", timeout=20)
            answer(desktop, box, "y")

            # Waiting for the start: the text row's file goes, so the exam meets an error.
            sitting_run.wait_for_polled_room(console, 1, timeout=90)
            os.remove(os.path.join(drive, "ZUKTemp", "intro.txt"))
            console.send("start --yes")
            console.expect("exam started")
            # Paused during the start countdown, before the display exists: the display
            # holds at its first tick and says so. The booth reports the exam running just
            # before its countdown.
            deadline = time.monotonic() + 30
            while "正在考试" not in " ".join(sitting_run.room_rows(console).get(NUMBER, [])):
                assert time.monotonic() < deadline, "the booth never started the exam"
                time.sleep(0.3)
            assert not any(name == "考试" for _, name in desktop.stacking())
            console.send("pause")
            assert console.expect("menu ")[-1] == "menu 继续", log
            desktop.find("考试", timeout=40)
            time.sleep(3)
            desktop.shot("4-paused")
            assert pause_line_shown(desktop), "no pause line on the exam display"
            assert not any(name == "错误信息" for _, name in desktop.stacking()), \
                "the exam went on while paused"
            console.send("continue")
            assert console.expect("menu ")[-1] == "menu 暂停", log
            box = expect_box(desktop, "错误信息", "5-exam-error", timeout=20)
            answer(desktop, box, "Return")
            assert not pause_line_shown(desktop), "the pause line stays after continue"

            # The silent recording: the no-sound hint, then the re-test question.
            hint = expect_box(desktop, "录音检查确认", "6-nosound-hint", timeout=60)
            x, y = desktop.origin(hint)
            desktop.click(x + HINT_RETEST[0], y + HINT_RETEST[1])
            box = expect_box(desktop, "系统提示", "7-retest-question")
            answer(desktop, box, "y")

            # The package is below the server's minimum: the upload error over the end window.
            box = expect_box(desktop, "错误信息", "8-upload-error", timeout=60)
            stack = desktop.stacking()
            assert stack[-2][1] == "考试结束", stack
            answer(desktop, box, "Return")
            console.quit()
    finally:
        if process is not None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
            with open(booth_log) as f:
                print("== booth:\n" + f.read())


def main():
    server, booth, pkg, authority, sound_script = sys.argv[1:6]
    with tempfile.TemporaryDirectory(prefix="booth-boxes-") as tmp:
        pulse_dir = os.path.join(tmp, "pulse")
        started = run_ok(["bash", sound_script, "start", pulse_dir])
        pulse = started.stdout.strip().splitlines()[-1].split("=", 1)[1]
        desktop = Desktop(os.environ.get("SHOTS"))
        try:
            sitting(server, booth, pkg, authority, pulse, tmp, desktop)
        finally:
            desktop.close()
            subprocess.run(["bash", sound_script, "stop", pulse_dir])
    print("booth boxes e2e: every box on top, focused and answered by a key")


if __name__ == "__main__":
    main()

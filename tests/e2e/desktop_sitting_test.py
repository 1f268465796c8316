#!/usr/bin/env python3
"""A whole sitting on a desktop, the console and one real booth as `make run` starts them
(scripts/run.sh): a private Xvfb with openbox is the proctor's desktop, the booth's own
screen (Xephyr, with openbox in it) is a window on it, and a private sound server's virtual
microphone speaks espeak-ng speech the whole time.

The proctor works the console with the pointer and the keyboard (xdotool): 装入试题 (the
demo exam, chosen in the load dialog), 导入考生 (the demo roster, typed into the file dialog),
允许登录, 开始考试 and 考试完毕, each question answered 是. The candidate types the exam number
into the login window, types a wrong number into the confirmation first (the error box must
be the top window of the booth's screen, read from the window manager's stacking order
with xprop, and is answered by a key press), then the right one; passes the equipment check
(the opening prompt, a recording of the speech, 完成 and its question); sits the exam and the
booth uploads. The packed zip then holds the booth's answer package, whose signature
`lumora-pkg answer-info --key-file` with the demo exam's key calls valid.
With SHOTS=DIR the screens are saved (xwd) at each stage.

Usage: desktop_sitting_test.py SOURCE_DIR BUILD_DIR SOUND_SCRIPT
"""
import glob
import io
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import private_x  # noqa: E402

NUMBER = "0001"
WRONG_NUMBER = "0002"
# The console's toolbar, as it lies at the top left of its window (the console is placed at
# the left edge of the screen): the centres of the buttons used here.
TOOLBAR = {"装入试题": (40, 41), "导入考生": (112, 41), "允许登录": (186, 41),
           "开始考试": (258, 41), "考试完毕": (331, 41)}
# The booth's 800 x 600 screen: the confirmation's number field, the equipment check's
# buttons (their captions' centres).
CONFIRM_FIELD = (418, 248)
CHECK_RECORD = (302, 576)
CHECK_FINISH = (694, 576)


class Display:
    """One X display (xdotool, xprop, xwd on it)."""

    def __init__(self, name, label, shots):
        self.name, self.label, self.shots = name, label, shots

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def run(self, *args):
        return subprocess.run(list(args), env=self.env(), capture_output=True, text=True,
                              timeout=30)

    def xdotool(self, *args):
        return self.run("xdotool", *args)

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", "1")

    def press(self, window, *keys):
        """Keys as the person at the keyboard presses them, into `window` made active."""
        self.xdotool("windowactivate", "--sync", str(window))
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, window, text):
        self.xdotool("windowactivate", "--sync", str(window))
        self.xdotool("type", "--delay", "60", text)

    def stacking(self):
        """Client windows from the bottom to the top, as the window manager stacks them."""
        line = self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
        if "#" not in line:
            return []
        return [int(w, 16) for w in line.split("#", 1)[1].replace(",", " ").split()]

    def find(self, title):
        found = self.xdotool("search", "--onlyvisible", "--name", title).stdout.split()
        stacked = self.stacking()
        return [int(w) for w in found if int(w) in stacked]

    def wait_window(self, title, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.find(title)
            if found:
                return found[-1]
            time.sleep(0.3)
        self.shot("missing-" + re.sub(r"\W", "", title))
        raise AssertionError("%s: no window %r (stacking %r)" % (self.label, title,
                                                                 self.stacking()))

    def wait_gone(self, window, timeout=20):
        deadline = time.monotonic() + timeout
        while window in self.stacking():
            assert time.monotonic() < deadline, "%s: window %d did not close" % (self.label,
                                                                                  window)
            time.sleep(0.2)

    def grab(self):
        return self.run_bytes("xwd", "-root", "-silent")

    def run_bytes(self, *args):
        return subprocess.run(list(args), env=self.env(), capture_output=True,
                              timeout=30).stdout

    def shot(self, name):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        with open(os.path.join(self.shots, "%s-%s.xwd" % (self.label, name)), "wb") as f:
            f.write(self.grab())

    def dark_pixels(self, x, y, half_width=20, half_height=6):
        """Pixels darker than grey in the box around (x, y): an enabled button's caption is
        black, a disabled one's grey."""
        data = self.grab()
        if len(data) < 100:
            return 0
        header = [int.from_bytes(data[i:i + 4], "big") for i in range(0, 100, 4)]
        header_size, bits, line, colours = header[0], header[11], header[12], header[19]
        start = header_size + 12 * colours
        little = header[7] == 0
        count = 0
        for py in range(y - half_height, y + half_height):
            for px in range(x - half_width, x + half_width):
                at = start + py * line + (bits // 8) * px
                value = int.from_bytes(data[at:at + 4], "little" if little else "big")
                r, g, b = (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF
                if r + g + b < 3 * 90:
                    count += 1
        return count

    def wait_enabled(self, at, what, timeout):
        deadline = time.monotonic() + timeout
        while self.dark_pixels(*at) < 10:
            if time.monotonic() > deadline:
                self.shot("disabled")
                raise AssertionError("%s: %s never became enabled" % (self.label, what))
            time.sleep(0.5)


def box_on_top(screen, title, under):
    """The box of that title, asserted to be the top window of its screen (above `under`)."""
    box = screen.wait_window(title, timeout=20)
    time.sleep(0.5)  # the window manager restacks after mapping
    screen.shot("box-" + re.sub(r"\W", "", title))
    order = screen.stacking()
    assert order and order[-1] == box, \
        "%s: box %r is not on top (box %d, under %r, stacking %r)" % (screen.label, title, box,
                                                                      under, order)
    return box


def answer_yes(screen, title, under):
    """A Yes/No question of the console: 是 is the button before the preselected 否."""
    box = box_on_top(screen, title, under)
    screen.press(box, "Tab", "space")
    screen.wait_gone(box)


def talk(answer, pulse, stop):
    while not stop.is_set():
        subprocess.run(["paplay", "--device=booth_voice", answer],
                       env=dict(os.environ, PULSE_SERVER=pulse), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def start_screen(shots):
    xvfb, name = private_x.start_xvfb("1920x1080x24")
    screen = Display(name, "desktop", shots)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=screen.env(),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while "window id" not in screen.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout:
        assert time.monotonic() < deadline, "openbox did not start"
        time.sleep(0.2)
    return xvfb, wm, screen


def titled(screen, title):
    """The managed window whose title (_NET_WM_NAME, what the window manager shows) begins
    with `title`."""
    for window in screen.stacking():
        name = screen.run("xprop", "-id", str(window), "-notype", "_NET_WM_NAME").stdout
        if '= "' + title in name:
            return window
    raise AssertionError("no window titled %r" % title)


def geometry(screen, window):
    """(left edge, width) of a window on the screen."""
    info = screen.run("xwininfo", "-id", str(window)).stdout
    left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    width = int(re.search(r"Width:\s+(\d+)", info).group(1))
    return left, width


def wait_line(path, pattern, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(path, encoding="utf-8", errors="replace") as f:
            found = re.search(pattern, f.read(), re.M)
        if found:
            return found
        time.sleep(0.3)
    with open(path, encoding="utf-8", errors="replace") as f:
        raise AssertionError("no %r in the output of run.sh:\n%s" % (pattern, f.read()))


def proctor_opens_the_sitting(desktop, demo):
    console = desktop.wait_window("^Lumora  V")
    desktop.shot("1-console")
    # 装入试题: the load dialog opens on the console's home; the demo's packages folder is
    # next to it in the folder tree; every package of it is chosen.
    desktop.click(*TOOLBAR["装入试题"])
    dialog = desktop.wait_window("^装入试题$")
    time.sleep(1)
    desktop.press(dialog, "Tab", "Down")
    time.sleep(1)
    desktop.press(dialog, "Tab", "ctrl+a")
    desktop.shot("2-load")
    desktop.press(dialog, "Return")
    desktop.wait_gone(dialog)
    loaded = box_on_top(desktop, "^提示信息$", console)
    desktop.press(loaded, "Return")
    desktop.wait_gone(loaded)
    # 导入考生: the roster's path typed into Qt's file dialog.
    desktop.click(*TOOLBAR["导入考生"])
    chooser = desktop.wait_window("^打开$")
    time.sleep(1)
    desktop.type(chooser, os.path.join(demo, "KS0101.xml"))
    desktop.press(chooser, "Return")
    desktop.wait_gone(chooser)
    time.sleep(1)
    desktop.click(*TOOLBAR["允许登录"])
    answer_yes(desktop, "^警告信息$", console)
    started = box_on_top(desktop, "^提示信息$", console)
    desktop.shot("3-login-allowed")
    desktop.press(started, "Return")
    desktop.wait_gone(started)
    return console


def candidate_logs_in(booth):
    login = booth.wait_window("^考生登录$")
    booth.shot("1-login")
    booth.type(login, NUMBER)
    booth.press(login, "Return")
    confirm = booth.wait_window("^确认考生信息$")
    time.sleep(1)
    booth.type(confirm, WRONG_NUMBER)
    booth.press(confirm, "Return")
    wrong = box_on_top(booth, "^错误信息$", confirm)
    booth.press(wrong, "Return")
    booth.wait_gone(wrong)
    # The number field again, clicked into, emptied, and the right number.
    time.sleep(1)
    booth.xdotool("windowactivate", "--sync", str(confirm))
    booth.click(*CONFIRM_FIELD)
    time.sleep(0.5)
    booth.xdotool("click", "--repeat", "3", "1")  # selects the wrong number
    time.sleep(0.5)
    booth.xdotool("type", "--delay", "60", NUMBER)
    booth.shot("2-confirm")
    booth.xdotool("key", "Return")


def candidate_checks_the_equipment(booth):
    check = booth.wait_window("^设备测试$", timeout=60)
    booth.shot("3-check")
    # 录音 comes after the opening prompt; the candidate speaks the whole time.
    booth.wait_enabled(CHECK_RECORD, "录音", timeout=60)
    booth.click(*CHECK_RECORD)
    booth.wait_enabled(CHECK_FINISH, "完成 (after a recording with speech)", timeout=40)
    booth.shot("4-check-recorded")
    booth.click(*CHECK_FINISH)
    question = box_on_top(booth, "^提示信息$|^警告信息$", check)
    booth.press(question, "y")
    booth.wait_gone(question)


def main():
    source, build, sound_script = (os.path.abspath(a) for a in sys.argv[1:4])
    shots = os.environ.get("SHOTS")
    tmp = tempfile.mkdtemp(prefix="lumora-desktop-")
    processes = []
    pulse_dir = os.path.join(tmp, "pulse")
    talking = threading.Event()
    run_log = os.path.join(tmp, "run.log")
    run = None
    try:
        xvfb, wm, desktop = start_screen(shots)
        processes += [wm, xvfb]
        started = subprocess.run(["bash", sound_script, "start", pulse_dir], capture_output=True,
                                 text=True, check=True, timeout=60)
        pulse = started.stdout.strip().splitlines()[-1].split("=", 1)[1]
        answer = os.path.join(tmp, "answer.wav")
        raw = answer + ".raw.wav"
        subprocess.run(["espeak-ng", "-s", "140", "-w", raw,
                        "At the weekend I usually play football with my friends."], check=True)
        subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16", answer], check=True)
        threading.Thread(target=talk, args=(answer, pulse, talking), daemon=True).start()

        demo = os.path.join(tmp, "demo")
        env = dict(desktop.env(), PULSE_SERVER=pulse, LUMORA_BUILD=build, LUMORA_RUN_DEMO=demo,
                   LANG="C.UTF-8", QTWEBENGINE_DISABLE_SANDBOX="1",
                   QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
        with open(run_log, "w") as log:
            run = subprocess.Popen(["bash", os.path.join(source, "scripts", "run.sh")], env=env,
                                   stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        booth = Display(wait_line(run_log, r"^run: booth screen: (:\d+)").group(1), "booth",
                        shots)
        wait_line(run_log, "^run: windows placed")
        # Both on one screen: the booth's screen, titled as the demo's, beside the console.
        booth_window = titled(desktop, "Lumora 考生机 — 演示窗口")
        console_window = desktop.wait_window("^Lumora  V")
        right_of_console = sum(geometry(desktop, console_window))
        assert right_of_console <= geometry(desktop, booth_window)[0], \
            "the booth's screen covers the console"
        console = proctor_opens_the_sitting(desktop, demo)
        candidate_logs_in(booth)
        candidate_checks_the_equipment(booth)
        # The test is downloaded and unpacked; the booth waits for the start.
        booth.wait_window("^考试状态$", timeout=60)
        deadline = time.monotonic() + 60
        while not glob.glob(os.path.join(demo, "booth-c", "[Zz][Uu][Kk][Tt]emp", "*.xml")):
            assert time.monotonic() < deadline, "the booth never unpacked the test"
            time.sleep(0.5)
        time.sleep(3)
        booth.shot("5-waiting")
        desktop.click(*TOOLBAR["开始考试"])
        answer_yes(desktop, "^警告信息$", console)
        booth.wait_window("^考试$", timeout=60)
        booth.shot("6-exam")
        # The exam plays and the booth uploads its package; then it is back at its login.
        home = os.path.join(demo, "home")
        uploaded = None
        deadline = time.monotonic() + 180
        while uploaded is None:
            assert time.monotonic() < deadline, "the booth never uploaded its answers"
            found = [p for p in glob.glob(os.path.join(home, "**", NUMBER + ".zip"),
                                          recursive=True) if "UploadDir" in p]
            if found and not booth.find("^考试$"):
                uploaded = found[0]
            time.sleep(1)
        booth.shot("7-uploaded")
        time.sleep(2)
        # Every candidate who logged in has finished: 考试完毕 packs without a question and
        # names the zip.
        desktop.click(*TOOLBAR["考试完毕"])
        packed_box = box_on_top(desktop, "^提示信息$", console)
        desktop.shot("4-packed")
        desktop.press(packed_box, "Return")
        packed = glob.glob(os.path.join(home, "答案汇总目录", "**", "*.zip"), recursive=True)
        assert packed, "no packed zip in %s" % os.path.join(home, "答案汇总目录")
        with zipfile.ZipFile(packed[0]) as outer:
            inner = outer.read(NUMBER + ".zip")
        package = os.path.join(tmp, NUMBER + ".zip")
        with open(package, "wb") as f:
            f.write(inner)
        with zipfile.ZipFile(io.BytesIO(inner)) as answers:
            names = answers.namelist()
        assert "ksda.xml" in names and "MoreInf.ini" in names, names
        key = os.path.join(build, "demo-exam", "demo-exam.key")
        info = subprocess.run([os.path.join(build, "bin", "lumora-pkg"), "answer-info", package,
                               "--key-file", key], capture_output=True, text=True, timeout=60)
        assert info.returncode == 0 and "digest with key text: valid" in info.stdout, \
            "the booth's package in %s does not verify:\n%s%s" % (packed[0], info.stdout,
                                                                  info.stderr)
        print("desktop sitting: %s holds %s (%d bytes, %s), its signature valid"
              % (packed[0], NUMBER + ".zip", len(inner), ", ".join(sorted(names))))
        return 0
    except BaseException:
        if os.path.exists(run_log):
            with open(run_log, encoding="utf-8", errors="replace") as f:
                print("== run.sh and its programs:\n" + f.read())
        raise
    finally:
        talking.set()
        if run is not None:
            try:
                os.killpg(run.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                run.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
        for process in processes:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        subprocess.run(["bash", sound_script, "stop", pulse_dir], capture_output=True)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The record-fail window under a real window manager (openbox on a private Xvfb).

That window stays on top of everything; the boxes its buttons open (导出txt, 导出Excel, the
question of 关闭) must open above it, or the proctor sees a frozen window and Return answers a
box nobody can see. The window manager's stacking order (_NET_CLIENT_LIST_STACKING, read with
xprop, a peer) is checked for every box, and Qt's own file dialog must come up in Chinese.
With SHOTS=DIR the screen is saved (xwd) at every box.

Usage: record_fail_wm_e2e.py PATH/TO/ui_record_fail_boxes
Exits 77 (skipped) when Xvfb, openbox, xdotool or xprop is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import private_x  # noqa: E402

SKIP = 77


class Screen:
    """A private Xvfb with openbox running on it."""

    def __init__(self):
        self.xvfb, self.display = private_x.start_xvfb()
        self.shots = os.environ.get("SHOTS")
        # openbox's messages are kept to say why it did not start, should it not.
        self.wm_log = tempfile.TemporaryFile()
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                   stdout=self.wm_log, stderr=subprocess.STDOUT)
        try:
            self.wait_for_window_manager()
        except BaseException:
            # Left running, Xvfb and openbox would outlive the test (and hold its output).
            self.close()
            raise

    def wait_for_window_manager(self):
        deadline = time.monotonic() + 20
        while "window id" not in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"):
            code = self.wm.poll()
            if code is not None or time.monotonic() > deadline:
                self.wm_log.seek(0)
                said = self.wm_log.read().decode(errors="replace")
                raise AssertionError("openbox did not start on %s (%s); it said: %r" % (
                    self.display, "ended with %d" % code if code is not None else "still running",
                    said))
            time.sleep(0.2)

    def env(self):
        return dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")

    def xprop(self, *args):
        return subprocess.run(["xprop", *args], env=self.env(), capture_output=True, text=True,
                              timeout=20).stdout

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True,
                              timeout=20)

    def press(self, window, key):
        """A key as the person at the keyboard presses it, into `window` made active."""
        self.xdotool("windowactivate", "--sync", str(window))
        self.xdotool("key", "--clearmodifiers", key)

    def stacking(self):
        """Client windows from the bottom to the top, as the window manager stacks them."""
        line = self.xprop("-root", "_NET_CLIENT_LIST_STACKING")
        return [int(w, 16) for w in line.split("#", 1)[1].replace(",", " ").split()]

    def wait_window(self, title, timeout=30):
        """The managed (top-level client) window of that title."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", title)
            managed = [int(w) for w in found.stdout.split() if int(w) in self.stacking()]
            if managed:
                return managed[-1]
            time.sleep(0.3)
        raise AssertionError("no window %r" % title)

    def shot(self, name):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        time.sleep(2)  # mapped is not yet painted
        subprocess.run(["xwd", "-root", "-silent", "-out",
                        os.path.join(self.shots, name + ".xwd")], env=self.env())

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.wm_log.close()


def expect_step(program, name):
    line = program.stdout.readline()
    assert line.strip() == "step " + name, "expected step %s, got %r" % (name, line)


def box_above(screen, record_fail, title, shot):
    box = screen.wait_window(title)
    time.sleep(0.5)  # let the window manager restack after mapping
    screen.shot(shot)
    order = screen.stacking()
    assert box in order and record_fail in order, (box, record_fail, order)
    assert order.index(box) > order.index(record_fail), \
        "box %r opened under the record-fail window (stacking %r)" % (title, order)
    return box


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "openbox", "xdotool", "xprop"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    screen = Screen()
    home = tempfile.mkdtemp(prefix="lumora-wm-")
    program = subprocess.Popen([sys.argv[1]], env=dict(screen.env(), HOME=home),
                               stdout=subprocess.PIPE, text=True)
    try:
        record_fail = screen.wait_window("^提示$")
        for step, title in (("text", "^提示信息$"), ("excel", "^提示信息$"),
                            ("close", "^警告信息$")):
            expect_step(program, step)
            box = box_above(screen, record_fail, title, "box-" + step)
            screen.press(box, "Return")
            # The next box must be a new one: wait until this one is gone.
            deadline = time.monotonic() + 10
            while box in screen.stacking():
                assert time.monotonic() < deadline, "box %r did not close" % title
                time.sleep(0.2)
        expect_step(program, "file-dialog")
        # Qt's own save dialog, titled and labelled from Qt's Chinese translations.
        dialog = box_above(screen, record_fail, "另存为", "file-dialog")
        screen.press(dialog, "Escape")
        expect_step(program, "done")
        code = program.wait(timeout=30)
        assert code == 0, "the program ended with %d (3: Qt's translations missing)" % code
        print("record-fail boxes open above the window; the file dialog is in Chinese")
        return 0
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        screen.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The console's boxes under a real window manager (openbox on a private 1024 x 768 Xvfb).

A box that opens under the window it belongs to leaves the proctor a frozen window, and Return
answers a box nobody can see. For each box the console's program part shows (ui_console_boxes:
the hand-over of a second start over the maximised main window, "清除" of the cleaning tool with
no client known, an export without a drive, the export's log, Qt's folder dialog) the window
manager's stacking order (_NET_CLIENT_LIST_STACKING, read with xprop, a peer) must have it above
its window, it must be the active window (_NET_ACTIVE_WINDOW), and a real key press answers it.
The program itself reports what the window manager cannot see: 行为 and 备注 in view at this
screen size, the toolbar as the cleaning tool found it. With SHOTS=DIR the screen is saved
(xwd) at every step.

Usage: console_boxes_wm_e2e.py PATH/TO/ui_console_boxes
Exits 77 (skipped) when Xvfb, openbox, xdotool or xprop is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record_fail_wm_e2e as wm  # noqa: E402  (its Screen: Xvfb, openbox, xprop, xdotool)

SKIP = 77


def active_window(screen):
    line = screen.xprop("-root", "_NET_ACTIVE_WINDOW")
    return int(line.split("#", 1)[1].split(",")[0], 16)


def title_of(screen, window):
    return screen.xdotool("getwindowname", str(window)).stdout.strip()


def expect_step(program, name):
    """The next step line; the program's own check lines are kept for the report."""
    while True:
        line = program.stdout.readline()
        assert line, "the program ended before step %s" % name
        line = line.strip()
        if line.startswith("ok: ") or line.startswith("FAILED: "):
            print(line)
            assert line.startswith("ok: "), line
            continue
        assert line == "step " + name, "expected step %s, got %r" % (name, line)
        return


def newest_window(screen, not_in, timeout=30):
    """The managed window that is not one of `not_in` and is highest in the stacking order."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        new = [w for w in screen.stacking() if w not in not_in]
        if new:
            time.sleep(0.5)  # let the window manager restack and focus after mapping
            new = [w for w in screen.stacking() if w not in not_in]
            if new:
                return new[-1]
        time.sleep(0.2)
    raise AssertionError("no new window over %r" % (not_in,))


def box_on_top(screen, title, under, known, shot):
    """The new box: titled `title`, above the window `under`, focused."""
    box = newest_window(screen, known)
    screen.shot(shot)
    order = screen.stacking()
    assert title_of(screen, box) == title, (title_of(screen, box), title)
    assert order.index(box) > order.index(under), \
        "box %r opened under its window (stacking %r)" % (title, order)
    assert active_window(screen) == box, \
        "box %r has no focus (active %r)" % (title, active_window(screen))
    return box


def answer(screen, box, key):
    print("answer", title_of(screen, box), key, flush=True)
    screen.press(box, key)
    deadline = time.monotonic() + 10
    while box in screen.stacking():
        assert time.monotonic() < deadline, "window %r did not close" % box
        time.sleep(0.2)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "openbox", "xdotool", "xprop"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    screen = wm.Screen()
    home = tempfile.mkdtemp(prefix="lumora-boxes-")
    program = subprocess.Popen([sys.argv[1]], env=dict(screen.env(), HOME=home),
                               stdout=subprocess.PIPE, text=True)
    try:
        main_window = screen.wait_window("^Lumora  V")
        expect_step(program, "list")
        screen.shot("list")

        expect_step(program, "already-running")
        box = box_on_top(screen, "信息", main_window, [main_window], "already-running")
        answer(screen, box, "Return")

        expect_step(program, "clean")
        tool = screen.wait_window("^清除客户端工作目录工具$")
        box = box_on_top(screen, "提示信息", tool, [main_window, tool], "clean-none-known")
        answer(screen, box, "Return")

        expect_step(program, "export")
        progress = screen.wait_window("^导出答案$")
        box = box_on_top(screen, "错误信息", progress, [main_window, progress], "export-no-drive")
        answer(screen, box, "Return")
        expect_step(program, "export-log")
        time.sleep(0.5)
        screen.shot("export-log")
        assert active_window(screen) == progress, "the export's log has no focus"
        answer(screen, progress, "Escape")

        expect_step(program, "folder-dialog")
        dialog = newest_window(screen, [main_window])
        screen.shot("folder-dialog")
        title = title_of(screen, dialog)
        assert title and not title.isascii(), "Qt's folder dialog is not in Chinese: %r" % title
        order = screen.stacking()
        assert order.index(dialog) > order.index(main_window), order
        answer(screen, dialog, "Escape")

        expect_step(program, "done")
        code = program.wait(timeout=30)
        assert code == 0, "the program ended with %d (3: Qt's translations missing, " \
                          "4: a check failed)" % code
        print("console boxes open above their windows with the focus")
        return 0
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        screen.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

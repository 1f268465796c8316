#!/usr/bin/env python3
"""The installed programs from an empty home, as a school meets them: /usr/bin/lumora-server
and /usr/bin/lumora-booth, run by a user whose HOME is a new, empty folder.

The console starts once (it makes its home below $HOME/.local/share/lumora/server), the
proctor puts the demo exam's key into its key store (Data/Keys) as a school puts the
authority's keys there, and then, without any other preparation: the demo exam is loaded, a
roster of one imported, and 允许登录 must start the services at the first try, on the default
HTTP and FTP ports (80 and 21; the caller runs as root). The booth is started as its menu
entry starts it (no ServerIP: 127.0.0.1:80) on a private Xvfb; the candidate types the exam
number and must reach the confirmation window without the upgrade text, then confirms, and
the console's row says "已经登陆".

Usage: installed_sitting.py BUILD_DIR SCRATCH_DIR
Exits 77 when port 80 or 21 is taken on this machine.
"""
import os
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import private_x  # noqa: E402
import sitting_run  # noqa: E402

SKIP = 77
NUMBER = "0001"
SERVER = "/usr/bin/lumora-server"
BOOTH = "/usr/bin/lumora-booth"


def port_taken(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


def windows(display, title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                           env=dict(os.environ, DISPLAY=display), capture_output=True,
                           text=True, timeout=20)
    return found.stdout.split()


def wait_for(condition, what, timeout, display=None):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            if display:
                names = [subprocess.run(["xdotool", "getwindowname", w],
                                        env=dict(os.environ, DISPLAY=display),
                                        capture_output=True, text=True).stdout.strip()
                         for w in windows(display, ".")]
                what += " (windows on the screen: %s)" % ", ".join(n for n in names if n)
                if os.environ.get("SHOTS"):
                    os.makedirs(os.environ["SHOTS"], exist_ok=True)
                    subprocess.run(["xwd", "-root", "-silent", "-out",
                                    os.path.join(os.environ["SHOTS"], "installed-booth.xwd")],
                                   env=dict(os.environ, DISPLAY=display))
            raise AssertionError(what)
        time.sleep(0.3)


def main():
    build, scratch = sys.argv[1:3]
    for port in (80, 21):
        if port_taken(port):
            print("skipped: port %d is taken on this machine" % port)
            return SKIP
    home = os.path.join(scratch, "empty-home")
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=home, LANG="C.UTF-8")
    room = sitting_run.RoomPorts()
    log = []
    console_home = os.path.join(home, ".local", "share", "lumora", "server")

    # The first start makes the home; the key of the test goes into its key store.
    first = subprocess.run([SERVER, "--headless", *room.server_args()], input="quit\n",
                           env=env, capture_output=True, text=True, timeout=60)
    assert first.returncode == 0, first.stdout + first.stderr
    keys = os.path.join(console_home, "Data", "Keys")
    assert os.path.isdir(keys), "no key store %s after the first start" % keys
    assert os.path.isdir(os.path.join(console_home, "Web")), "no Web folder in the new home"
    shutil.copy(os.path.join(build, "demo-exam", "demo-exam.key"), keys)
    roster = os.path.join(scratch, "KS0101.xml")
    sitting_run.make_roster(roster, 1)

    xvfb, display = private_x.start_xvfb()
    booth = None
    booth_log = os.path.join(scratch, "booth.log")
    try:
        with sitting_run.Console(SERVER, None, log, room.server_args(), env=env) as console:
            console.send('load-tests "%s"' % os.path.join(build, "demo-exam", "demo-exam.zip"))
            console.send('import-roster "%s"' % roster)
            console.expect("imported")
            console.send("allow-login --yes --expected 1")
            console.expect("login allowed")
            booth_env = dict(env, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                             QTWEBENGINE_DISABLE_SANDBOX="1")
            with open(booth_log, "w") as out:
                booth = subprocess.Popen(
                    [BOOTH, "--bind", "127.0.0.2", "--udp-port", str(room.client_udp),
                     "--tcp-port", str(room.client_tcp), "--server-udp-port",
                     str(room.server_udp), "--keep-clock"],
                    env=booth_env, stdout=out, stderr=subprocess.STDOUT)
            wait_for(lambda: windows(display, "^考生登录$"), "the booth's login window", 60)
            time.sleep(1)
            xdotool = ["xdotool"]
            x_env = dict(os.environ, DISPLAY=display)
            # No window manager: the field takes the keys under the pointer's click.
            subprocess.run(xdotool + ["mousemove", "--sync", "560", "352", "click", "1"],
                           env=x_env, timeout=20)
            subprocess.run(xdotool + ["type", "--delay", "50", NUMBER], env=x_env, timeout=20)
            subprocess.run(xdotool + ["key", "Return"], env=x_env, timeout=20)
            wait_for(lambda: windows(display, "^确认考生信息$") or windows(display, "^提示信息$"),
                     "neither the confirmation nor a box after the exam number", 60, display)
            time.sleep(1)
            assert not windows(display, "^提示信息$"), \
                "the installed booth showed a box (the upgrade text?) at login"
            subprocess.run(xdotool + ["mousemove", "--sync", "530", "332", "click", "1"],
                           env=x_env, timeout=20)
            subprocess.run(xdotool + ["type", "--delay", "50", NUMBER], env=x_env, timeout=20)
            subprocess.run(xdotool + ["key", "Return"], env=x_env, timeout=20)

            def logged_in():
                row = sitting_run.room_rows(console).get(NUMBER, [])
                return "已经登陆" in row or any("已经登陆" in field for field in row)
            wait_for(logged_in, "the console never marked %s logged in" % NUMBER, 60)
            assert console.quit() == 0, "the installed console reported a failed command"
        print("installed programs from an empty home: login allowed at the first try, the "
              "booth logged in without the upgrade text")
        return 0
    except BaseException:
        print("\n".join("console: " + line for line in log))
        if os.path.exists(booth_log):
            with open(booth_log, errors="replace") as f:
                print("booth:\n" + f.read())
        raise
    finally:
        if booth is not None:
            booth.terminate()
            try:
                booth.wait(timeout=10)
            except subprocess.TimeoutExpired:
                booth.kill()
        xvfb.terminate()
        xvfb.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())

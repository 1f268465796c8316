#!/usr/bin/env python3
"""Requests whose texts hold bytes that are not UTF-8 and control bytes (an escape sequence
among them) reach the headless console's terminal only as text: its diagnostic and console
lines carry "\\xNN" escapes, never the raw bytes.

Usage: console_hostile_text_test.py LUMORA_SERVER LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sitting_run  # noqa: E402

HOSTILE = [
    # Raw bytes that are not UTF-8 (nor GBK) in the target: the diagnostic line quotes it.
    b"GET /Check?user=\xff\xfe\x80 HTTP/1.0\r\n\r\n",
    # Control bytes percent-encoded in a record-fail report, which the end of the sitting
    # shows on the console.
    b"GET /RecordFail?user=0001&username=%D5%C5%1B%5B2J%1B%5D0;owned%07"
    b"&checkstr=1.wav%08%08%0D%0Aforged&checkrst=%1B%5B31m HTTP/1.0\r\n\r\n",
]


def send(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(request)
        s.shutdown(socket.SHUT_WR)
        while s.recv(4096):
            pass


def main():
    server, pkg, authority = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="lumora-hostile-text-") as work:
        home = os.path.join(work, "home")
        roster, tests, _, http_port = sitting_run.prepare_home(home, pkg, authority, 2)
        ports = sitting_run.RoomPorts()
        process = subprocess.Popen([server, "--headless", "--home", home, *ports.server_args()],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            commands = ("load-tests " + " ".join('"%s"' % t for t in tests) + "\n"
                        + 'import-roster "%s"\n' % roster + "allow-login --yes\n")
            process.stdin.write(commands.encode())
            process.stdin.flush()
            deadline = time.monotonic() + 60
            while True:
                try:
                    send(http_port, b"GET /index.html HTTP/1.0\r\n\r\n")
                    break
                except OSError:
                    assert time.monotonic() < deadline, "the HTTP service did not start"
                    time.sleep(0.1)
            for request in HOSTILE:
                send(http_port, request)
            process.stdin.write(b"rows\nstart --yes\nend --yes\nquit\n")
            process.stdin.close()
            out, err = process.stdout.read(), process.stderr.read()
            process.wait(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
        shown = out + err
        # Everything the terminal got is UTF-8 without a control character but the layout.
        text = shown.decode("utf-8")
        bad = sorted({c for c in text if (ord(c) < 0x20 and c not in "\n\t")
                      or 0x7f <= ord(c) <= 0x9f})
        assert not bad, ("control characters reached the terminal", bad, text)
        # The bytes were not dropped but shown as escapes; the report's control bytes reach the
        # record-fail lines as blanks, its texts kept.
        assert "[http] GET /Check?user=\\xff\\xfe\\x80 from 127.0.0.1" in text, text
        assert "owned" in text and "forged" in text, text
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()

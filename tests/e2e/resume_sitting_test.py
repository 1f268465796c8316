#!/usr/bin/env python3
"""A console killed with SIGKILL in the middle of a sitting resumes it from its journal: 40
booths played by lumora-sim log in, take the exam and upload (HTTP and FTP mixed); the headless
server is killed with SIGKILL before the end; a plain start only announces that the sitting can
be resumed; a start with --resume brings back every row and the phase; the end then packs all
40 packages, byte-identical to what the booths uploaded, as Python's zipfile reads the sitting
zip.

Usage: resume_sitting_test.py LUMORA_SERVER LUMORA_SIM LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import io
import os
import signal
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sitting_run  # noqa: E402

BOOTHS = 40
STATUS_SUB = 6
ADDRESS_SUB = 5
STAGE_SUB = 13


def main():
    server, sim, pkg, authority = sys.argv[1:5]
    log = []
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        roster, tests, _keys, http_port = sitting_run.prepare_home(home, pkg, authority, BOOTHS)
        room = sitting_run.RoomPorts()
        journal = os.path.join(home, "Data", "sitting.journal")

        # ---- The sitting until the crash --------------------------------------------------
        with sitting_run.Console(server, home, log, room.server_args()) as console:
            sitting_run.open_sitting(console, roster, tests)
            booth_run = subprocess.Popen(
                [sim, "--http-port", str(http_port), "--booths", str(BOOTHS), "--roster", roster,
                 "--first-address", "127.0.0.10", "--upload", "mixed", "--start-poll-ms", "200",
                 "--package-size", "12000", *room.sim_args()],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            booth_run.stdout.readline()
            waiting = booth_run.stdout.readline()
            assert waiting.startswith("all booths waiting"), waiting
            console.send("start --yes")
            console.expect("exam started")
            sim_out, _ = booth_run.communicate(timeout=120)
            assert booth_run.returncode == 0, sim_out
            assert "finished %d of %d booths" % (BOOTHS, BOOTHS) in sim_out, sim_out
            before = sitting_run.room_rows(console)
            assert len(before) == BOOTHS, before
            console.process.send_signal(signal.SIGKILL)
            console.process.wait(timeout=30)

        upload_dir = os.path.join(home, "Ftp", "UploadDir")
        uploaded = {}
        for number in sitting_run.exam_numbers(BOOTHS):
            with open(os.path.join(upload_dir, number + ".zip"), "rb") as f:
                uploaded[number + ".zip"] = f.read()
        # Every journal line carries the CRC-32 of its body, as zlib computes it.
        with open(journal, "rb") as f:
            lines = f.read().split(b"\n")
        assert lines[-1] == b"" and len(lines) > BOOTHS, len(lines)
        for line in lines[:-1]:
            crc, body = line.split(b" ", 1)
            assert int(crc, 16) == zlib.crc32(body), line
        assert lines[0].split(b" ", 1)[1] == b"lumora-sitting-journal\t1", lines[0]

        # ---- A plain start: behaves as ever, only says that the sitting can be resumed ------
        with sitting_run.Console(server, home, log, room.server_args()) as console:
            console.expect("notice: an unfinished sitting can be resumed from " + journal)
            rows = sitting_run.room_rows(console)
            assert rows == {}, "a plain start restores nothing"
            assert console.quit() == 0
        assert os.path.exists(journal), "the journal is kept"

        # ---- --resume: every row and the phase come back; the end packs every package -------
        with sitting_run.Console(server, home, log,
                                 ["--resume", *room.server_args()]) as console:
            console.expect("resumed: %d rows, exam started" % BOOTHS)
            rows = sitting_run.room_rows(console)
            for number in sitting_run.exam_numbers(BOOTHS):
                got, had = rows[number], before[number]
                for sub in (STATUS_SUB, ADDRESS_SUB, STAGE_SUB):
                    assert got[1 + sub] == had[1 + sub], (number, sub, got, had)
                assert got[1 + STATUS_SUB] == "考试完毕", got
            console.send("state")
            state = console.expect("TestsLoaded=")[-1]
            assert "ServicesStarted=1 ExamStarted=1" in state, state
            zip_path = console.end_and_quit()

        with zipfile.ZipFile(zip_path) as packed:
            assert packed.testzip() is None
            answers = {n: packed.read(n) for n in packed.namelist()
                       if n[:4].isdigit() and n.endswith(".zip")}
            for name in answers:
                assert packed.getinfo(name).compress_type == zipfile.ZIP_STORED, name
        assert sorted(answers) == sorted(uploaded), sorted(answers)
        for name, data in uploaded.items():
            assert answers[name] == data, name + " differs from what the booth uploaded"

        # The ended sitting's journal offers nothing to resume any more.
        mark = len(log)
        with sitting_run.Console(server, home, log, room.server_args()) as console:
            assert console.quit() == 0
        assert not [line for line in log[mark:] if line.startswith("notice:")], log[mark:]
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A candidate whose station fails continues on a spare one, with real stations (the booth's
core with real transfers, the real item sequencer, espeak-ng speech as the recordings) and the
real headless lumora-server on loopback:

1. A four-recording exam. The first station saves each answer on the console as it is made;
   it is killed with SIGKILL after two recordings. The proctor's "continue-elsewhere" (换机续考)
   resets the row with the saved answers kept; the candidate logs in at a second station on
   another address and drive, which fetches the two answers back, starts at recording 3 and
   finishes. The sitting zip holds one signed package whose first two recordings are byte for
   byte those the first station made, and all four hold speech (opusdec, then their energy).
2. The same exam against a stand-in for a console without our extension (it answers 404): the
   booth asks once, then sends only the described requests, and the exam finishes.

Usage: continue_e2e.py LUMORA_SERVER BOOTH_DRIVER LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import array
import io
import os
import sys
import tempfile
import time
import wave
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
import booth_e2e  # noqa: E402
import described_server  # noqa: E402
import sitting_run  # noqa: E402

NUMBER = booth_e2e.NUMBER
FIRST_STATION, SPARE_STATION = "127.0.0.2", "127.0.0.3"
ROWS = [booth_e2e.DEFAULT_ROWS[0]] + [
    dict(ItemID="2", SubItemID=str(i), PlayIndex=str(i + 1), FileType="0", PlayTime="3",
         FilePath="%d.wav" % i) for i in range(1, 5)]
SENTENCES = ["I usually get up at seven and walk to school with my best friend.",
             "Last weekend we visited the science museum and learned about the planets.",
             "My favourite subject is English because I like reading stories.",
             "In the summer holiday I want to travel to the seaside with my family."]


def holds_speech(tmp, name, data):
    """opusdec reads the packed answer back, and it is not silence."""
    wov = os.path.join(tmp, "check-" + name)
    with open(wov, "wb") as f:
        f.write(data)
    decoded = sitting_run.run(["opusdec", "--quiet", "--rate", "16000", wov, wov + ".wav"])
    assert decoded.returncode == 0, decoded.stderr
    with wave.open(wov + ".wav") as w:
        samples = array.array("h", w.readframes(w.getnframes()))
    loud = sum(1 for s in samples if abs(s) > 1000)
    return len(samples) > 16000 and loud > len(samples) // 50


def saved_count(console):
    console.send("saved " + NUMBER)
    console.send("state")
    for line in console.expect("TestsLoaded="):
        if line.startswith(NUMBER + "\t已存 "):
            return int(line.split("\t")[1].split(" ")[1].split("/")[0])
    return 0


def find_file(root, name):
    for folder, _, files in os.walk(root):
        if name in files:
            return os.path.join(folder, name)
    raise AssertionError("no %s below %s" % (name, root))


def continued_exam(server, driver, pkg, authority, tmp, speech):
    home = os.path.join(tmp, "continue", "home")
    os.makedirs(home)
    roster, archive, key, http_port = booth_e2e.prepare(home, pkg, authority,
                                                        "FileServer=HTTP\r\n", 0, ROWS)
    first_drive = os.path.join(tmp, "continue", "first-c")
    spare_drive = os.path.join(tmp, "continue", "spare-c")
    os.makedirs(first_drive)
    os.makedirs(spare_drive)
    room = sitting_run.RoomPorts()
    log = []
    with sitting_run.Console(server, home, log, [*room.server_args(), "--yes"]) as console:
        booth_e2e.open_room(console, archive, roster)
        first = booth_e2e.Driver(driver, http_port, first_drive, room, speech,
                                 ["--sequenced", "--timeout", "150"], address=FIRST_STATION)
        try:
            first.expect("state 3")
            console.send("start --yes")
            console.expect("exam started")
            first.expect("record 3.wav", timeout=90)
            deadline = time.monotonic() + 30
            while saved_count(console) < 2:
                assert time.monotonic() < deadline, "the first two answers never reached the console"
                time.sleep(0.3)
            first.process.kill()  # SIGKILL: the station dies mid-exam
            first.process.wait(timeout=10)
        finally:
            if first.process.poll() is None:
                first.process.kill()
            print("\n".join("[first station] %s" % line for line in first.out))
        made = {}
        for name in ("1.wov", "2.wov"):
            with open(find_file(first_drive, name), "rb") as f:
                made[name] = f.read()

        console.send("continue-elsewhere --yes " + NUMBER)
        console.expect("continued %s saved 2" % NUMBER)
        spare = booth_e2e.Driver(driver, http_port, spare_drive, room, speech,
                                 ["--sequenced", "--timeout", "150"], address=SPARE_STATION)
        try:
            spare.expect("state 4", timeout=60, message_allowed=True)
            spare.expect("finished 1", timeout=120, message_allowed=True)
            assert spare.process.wait(timeout=30) == 0, spare.out
        finally:
            if spare.process.poll() is None:
                spare.process.kill()
            print("\n".join("[spare station] %s" % line for line in spare.out))
        recorded = [line.split(" ", 1)[1] for line in spare.out if line.startswith("record ")]
        assert recorded == ["3.wav", "4.wav"], "the spare station recorded %r" % recorded
        zip_path = console.end_and_quit()

    data = open(zip_path, "rb").read()
    package_id = data[-16:].decode("ascii").strip().split("-", 1)[0]
    with zipfile.ZipFile(io.BytesIO(data)) as packed:
        packed.setpassword(booth_e2e.zip_password_of(package_id).encode("ascii"))
        packages = [n for n in packed.namelist() if n.endswith(".zip")]
        assert packages == [NUMBER + ".zip"], packed.namelist()
        inner = packed.read(NUMBER + ".zip")
    inner_path = os.path.join(tmp, "continue", NUMBER + ".zip")
    with open(inner_path, "wb") as f:
        f.write(inner)
    info = sitting_run.run([pkg, "answer-info", inner_path, "--key-text", key[32:]])
    assert info.returncode == 0 and "digest with key text: valid" in info.stdout, info.stdout
    with zipfile.ZipFile(io.BytesIO(inner)) as answers:
        names = answers.namelist()
        assert [n for n in names if n.endswith(".wov")] == ["1.wov", "2.wov", "3.wov", "4.wov"], \
            names
        for name, first_bytes in made.items():
            assert answers.read(name) == first_bytes, name + " differs from the first station's"
        for i in range(1, 5):
            name = "%d.wov" % i
            assert holds_speech(tmp, name, answers.read(name)), name + " holds no speech"
    print("continued: ok")


def described_console(driver, pkg, authority, tmp, speech):
    """The booth against a console without the extension: one 404, then the described
    requests only."""
    folder = os.path.join(tmp, "described")
    os.makedirs(folder)
    keys = os.path.join(folder, "keys")
    os.makedirs(keys)
    archive, key = booth_e2e.make_test(pkg, authority, folder, keys, "listening1", ROWS)
    verified = sitting_run.run([pkg, "verify", archive, os.path.join(keys, "listening1.key")])
    assert verified.returncode == 0, verified.stdout + verified.stderr
    qid = verified.stdout.strip()
    drive = os.path.join(folder, "booth-c")
    os.makedirs(drive)
    room = sitting_run.RoomPorts()
    with described_server.DescribedServer(
            roster={NUMBER: "张三"}, tests=[(os.path.basename(archive), qid, key)],
            test_folder=os.path.dirname(archive), started=False,
            address="127.0.0.1", check_zip_size="1024") as server:
        booth = booth_e2e.Driver(driver, server.port, drive, room, speech,
                                 ["--sequenced", "--timeout", "150"], address=FIRST_STATION)
        try:
            booth.expect("state 3", timeout=60)
            server.started = True
            booth.expect("finished 1", timeout=120, message_allowed=True)
            assert booth.process.wait(timeout=30) == 0, booth.out
        finally:
            if booth.process.poll() is None:
                booth.process.kill()
            print("\n".join("[booth] %s" % line for line in booth.out))
        requests = server.requests()
        asked = described_server.extension_requests(requests)
        assert len(asked) == 1 and asked[0].startswith("/SaveAnswer?"), asked
        described_server.described_only([r for r in requests if r["target"] not in asked])
        assert NUMBER + ".zip" in server.uploads, sorted(server.uploads)
    print("described console: ok")


def main():
    server, driver, pkg, authority = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="lumora-continue-") as tmp:
        speech = booth_e2e.make_speech(os.path.join(tmp, "speech"), SENTENCES, pause_s=1)
        continued_exam(server, driver, pkg, authority, tmp, speech)
        described_console(driver, pkg, authority, tmp, speech)


if __name__ == "__main__":
    main()

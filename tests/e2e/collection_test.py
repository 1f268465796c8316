#!/usr/bin/env python3
"""Answer collection end to end: a sitting in which three booths never upload is ended, then
"collect" fetches their packages over TCP (code 512) into the exception folder, "collect-pkg"
has every booth re-pack (2184) into a folder per roster with a roster file of the collected,
and "clean-clients" sends 2457 with the drive root to every booth. The booths are lumora-sim's;
the packages are opened with Python's zipfile and the roster read with xml.etree.

Usage: collection_test.py LUMORA_SERVER LUMORA_SIM LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sitting_run  # noqa: E402

BOOTHS = 6
NEVER = 3


def main():
    server, sim, pkg, authority = sys.argv[1:5]
    log = []
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        roster, tests, _, http_port = sitting_run.prepare_home(home, pkg, authority, BOOTHS)
        room = sitting_run.RoomPorts()
        stay = os.path.join(tmp, "stay")
        with sitting_run.Console(server, home, log, room.server_args()) as console:
            sitting_run.open_sitting(console, roster, tests)
            booth_run = subprocess.Popen(
                [sim, "--http-port", str(http_port), "--booths", str(BOOTHS), "--roster", roster,
                 "--first-address", "127.0.0.40", "--never-upload", str(NEVER),
                 "--start-poll-ms", "200", "--package-size", "20000", "--stay-until", stay,
                 *room.sim_args()],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            lines = [booth_run.stdout.readline() for _ in range(2)]
            assert lines[1].startswith("all booths waiting"), lines
            sitting_run.wait_for_polled_room(console, BOOTHS)
            console.send("start --yes")
            console.expect("exam started")
            finished = booth_run.stdout.readline()
            assert finished.startswith("all booths finished"), finished
            console.send("end --yes")
            console.expect("packed:")

            abnormal = os.path.join(home, "异常考生目录")
            console.send("collect --yes")
            out = console.expect("collected ")
            assert out[-1] == "collected %d" % BOOTHS, out
            assert any("收集完毕 %d 人,  收集的答案存放于： " % BOOTHS in l for l in out), out
            rows = sitting_run.room_rows(console)
            assert all(r[1 + 6] == "收集完毕" and r[1 + 13] == "4" for r in rows.values()), rows
            for number in rows:
                with zipfile.ZipFile(os.path.join(abnormal, number + ".zip")) as z:
                    assert z.testzip() is None and "MoreInf.ini" in z.namelist(), number
            assert not [n for n in os.listdir(abnormal) if n.startswith("Temp")]

            console.send("collect-pkg")
            first = console.expect("收集完毕！")
            assert sum("  收集成功" in l for l in first) == BOOTHS, first
            console.send("collect-pkg")
            second = console.expect("收集完毕！")
            assert sum("  已存在" in l for l in second) == BOOTHS, second
            folder = os.path.join(abnormal, "KS0101")
            table = ET.parse(os.path.join(folder, "KS0101.xml")).getroot()
            records = table.findall("./ROWDATA/ROW")
            assert sorted(r.get("Ks_h") for r in records) == sorted(rows), records
            assert {r.get("Status") for r in records} == {"考试完毕"}
            assert [f.get("attrname") for f in table.iter("FIELD")] == [
                "Ks_h", "Xm", "Kc_h", "Ss_h", "Cc_h", "Zw_h", "Kt_mc", "IP", "Status", "ksda"]
            for number in rows:
                with zipfile.ZipFile(os.path.join(folder, number + ".zip")) as z:
                    assert z.testzip() is None

            addresses = [r[1 + 5] for r in rows.values()]
            console.send("clean-clients --yes " + " ".join(addresses))
            console.send("state")
            out = console.expect("TestsLoaded=")
            assert sum(l.endswith("\t已处理") for l in out) == BOOTHS, out
            assert console.quit() == 0
        open(stay, "w").close()
        sim_out, _ = booth_run.communicate(timeout=60)
        # The console's quit tells every booth of the sitting to leave (257) on its way out.
        assert "tcp: %d exit, 0 reset, 0 pause, 0 continue, %d fetch, %d collect, %d clean c:\\, " \
            % (BOOTHS, NEVER, BOOTHS, BOOTHS) in sim_out, sim_out
    print("collection: ok")


if __name__ == "__main__":
    main()

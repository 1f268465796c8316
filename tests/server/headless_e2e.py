#!/usr/bin/env python3
"""The headless console drives a test load and a roster import, as a rehearsal would.

Packages are made with lumora-pkg and the build's demo authority; the roster is written with
xml.etree. Usage: headless_e2e.py LUMORA_SERVER LUMORA_PKG DEMO_AUTHORITY_DIR
"""
import os
import socket
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


# The server's UDP side stays on loopback, on ports nobody else uses.
LOOPBACK = ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255", "--server-udp-port", "0",
            "--client-udp-port", free_udp_port()]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, check=False, timeout=120,
                          **kwargs)


def make_roster(path, rows):
    root = ET.Element("DATAPACKET", Version="2.0")
    meta = ET.SubElement(root, "METADATA")
    fields = ET.SubElement(meta, "FIELDS")
    for name in ["Ks_h", "Xm", "Kc_h", "Ss_h", "Cc_h", "Zw_h", "Kt_mc", "Status"]:
        ET.SubElement(fields, "FIELD", attrname=name, fieldtype="string", WIDTH="20")
    ET.SubElement(meta, "PARAMS", DEFAULT_ORDER="1", PRIMARY_KEY="1", LCID="1033")
    data = ET.SubElement(root, "ROWDATA")
    for ks_h, xm, cc_h in rows:
        ET.SubElement(data, "ROW", Ks_h=ks_h, Xm=xm, Kc_h="01", Ss_h="01", Cc_h=cc_h)
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def make_package(pkg, authority, folder, name, phrases, keys_dir):
    archive = os.path.join(folder, name + ".zip")
    with open(archive, "wb") as f:
        f.write(b"PK\x03\x04 rehearsal archive " + name.encode() * 200)
    pass_file = os.path.join(folder, name + ".pass")
    with open(pass_file, "w") as f:
        f.write("\n".join(phrases) + "\n")
    key_file = os.path.join(keys_dir, name + ".key")
    result = run([pkg, "create-key", key_file, "--pass-file", pass_file])
    assert result.returncode == 0, ("create-key", result.stderr)
    result = run([pkg, "encrypt", archive, key_file, os.path.join(authority, "ca1.p12"),
                  "--password-file", os.path.join(authority, "password.txt")])
    assert result.returncode == 0, ("encrypt", result.stdout, result.stderr)
    return archive


def main():
    server, pkg, authority = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        keys = os.path.join(home, "Data", "Keys")
        os.makedirs(keys)
        with open(os.path.join(home, "Data", "Parameters.ini"), "wb") as f:
            f.write("[Server]\r\ntitle=彩排\r\nHttpPort=8080\r\nAdminPassword=Hidden77\r\n"
                    "[Official]\r\nTestQuestions=2\r\n".encode("gbk"))
        pick = os.path.join(tmp, "pick")
        os.makedirs(pick)
        first = make_package(pkg, authority, pick, "first", ["a", "b", "c"], keys)
        second = make_package(pkg, authority, pick, "second", ["d", "e", "f"], keys)
        stranger = os.path.join(pick, "stranger.zip")
        with open(stranger, "wb") as f:
            f.write(b"not a package" * 100)
        roster = os.path.join(tmp, "roster.xml")
        make_roster(roster, [("0102", "乙", "1"), ("0101", "甲", "1"), ("0201", "丙", "2")])

        script = os.path.join(tmp, "script.txt")
        with open(script, "w") as f:
            f.write(f'load-tests "{first}" "{second}"\n'
                    f"import-roster {roster}\n"
                    "rows\nsearch 0101\nsearch 上传\nsettings\nstate\nquit\n")
        result = run([server, "--headless", "--home", home, "--script", script,
                      "--sitting", "1", *LOOPBACK])
        out = result.stdout
        assert result.returncode == 0, (result.returncode, out, result.stderr)
        assert out.startswith("彩排  V"), out
        # The UDP side opens at start-up, on the address and ports given.
        assert "udp: listening on 127.0.0.1:" in out and \
            ", commands to 127.255.255.255:%s" % LOOPBACK[-1] in out, out
        assert ("[提示信息] 试题装入成功，已装入试题列表如下：      \n\n"
                "1 : second.zip\n2 : first.zip\n\n") in out, out
        assert "[导入考生信息] 请选择场次号, 导入该场次所有考生: {1, 2} -> 1" in out, out
        assert "imported 2 rows; 导入考生   2 人" in out, out
        rows = [line.split("\t") for line in out.splitlines() if line.startswith("010")]
        assert [r[0] for r in rows] == ["0101", "0102"], rows
        assert rows[0][1] == "甲" and len(rows[0]) == 18, rows[0]
        assert "found 1 0101" in out, out
        assert "[提示信息] 未找到" in out, out
        assert "HttpPort=8080" in out and "Hidden77" not in out, out
        assert "TestsLoaded=1 RosterImported=1" in out, out
        for name in ["first.zip", "second.zip"]:
            assert os.path.isfile(os.path.join(home, "Ftp", name)), name
        copy = os.path.join(home, "考生信息表目录", "roster.xml")
        assert os.path.isfile(copy)
        assert os.path.isfile(os.path.join(home, "Recordfail.xml"))
        ET.parse(os.path.join(home, "Recordfail.xml"))

        # A refused package, a wrong count and an unknown command fail; the exit code says so.
        result = run([server, "--headless", "--home", home, *LOOPBACK],
                     input=f"load-tests {second} {first}\nload-tests {first}\nbogus\n")
        assert result.returncode == 1, (result.returncode, result.stdout)
        assert "[警告信息] 试题已经装入！确定重新装入试题？" in result.stdout, result.stdout
        assert "-> no" in result.stdout, result.stdout
        result = run([server, "--headless", "--home", home, "--yes", *LOOPBACK],
                     input=f"load-tests {stranger} {first}\nload-tests {first}\n")
        assert result.returncode == 1, result.stdout
        assert "[错误信息] 试题 stranger.zip 没有通过验证，不能装入！" in result.stdout, result.stdout
        assert "[提示信息] 本次考试要求每次装入 2 套试题!!!" in result.stdout, result.stdout
        # The end of the input ends the console, also with the services of a sitting running
        # and a client still connected to them.
        home2 = os.path.join(tmp, "home2")
        keys2 = os.path.join(home2, "Data", "Keys")
        os.makedirs(keys2)
        with open(os.path.join(home2, "Data", "Parameters.ini"), "wb") as f:
            f.write(b"[Server]\r\nHttpPort=0\r\nFtpPort=0\r\n")
        for name in ("first", "second"):
            with open(os.path.join(keys, name + ".key")) as key, \
                    open(os.path.join(keys2, name + ".key"), "w") as copy:
                copy.write(key.read())
        console = subprocess.Popen([server, "--headless", "--home", home2, "--yes", *LOOPBACK],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        console.stdin.write(f'load-tests "{first}"\nimport-roster "{roster}"\n'
                            "allow-login\n")
        console.stdin.flush()
        ftp_port = None
        for line in console.stdout:
            if line.startswith("login allowed;"):
                ftp_port = int(line.rsplit(" ", 1)[1])
                break
        assert ftp_port, "login was not allowed"
        with socket.create_connection(("127.0.0.1", ftp_port), timeout=10) as client:
            assert client.recv(100).startswith(b"220"), "no FTP greeting"
            console.stdin.close()
            assert console.wait(timeout=30) == 0, console.returncode

        # A wrong argument is refused before anything starts.
        for wrong, why in ((["--bogus"], "unknown argument"),
                           (["--bind", "example.org"], "needs an IPv4 address"),
                           (["--broadcast", "10.0.0.256"], "needs an IPv4 address"),
                           (["--server-udp-port", "65536"], "needs a port number"),
                           (["--client-udp-port", "0"], "needs a port number (1 to 65535)"),
                           (["--client-tcp-port", "9x"], "needs a port number"),
                           (["--bind"], "--bind needs a value")):
            result = run([server, "--headless", "--home", home, *wrong], input="quit\n")
            assert result.returncode == 2 and why in result.stderr, (wrong, result.stderr)
            assert result.stdout == "", (wrong, result.stdout)
    print("ok")


if __name__ == "__main__":
    main()

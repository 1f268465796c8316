#!/usr/bin/env python3
"""The headless console exports the answers of a day to a folder standing for a removable drive,
checks single packages and clears the history. The packages are written with Python's zipfile,
the check record is read with configparser and every copy is tested with unzip.

Usage: post_exam_e2e.py LUMORA_SERVER
"""
import configparser
import io
import os
import socket
import subprocess
import sys
import tempfile
import zipfile


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


LOOPBACK = ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255", "--server-udp-port", "0",
            "--client-udp-port", free_udp_port()]


def candidate_package(number):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("MoreInf.ini", "[Info]\r\nKs_h=%s\r\n" % number)
        z.writestr("1-1.mp3", os.urandom(3000))
    return data.getvalue()


def write_zip(path, entries):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)


def run(server, home, commands, *extra):
    result = subprocess.run([server, "--headless", "--home", home, *extra, *LOOPBACK],
                            input=commands, capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout


def main():
    server = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        drive = os.path.join(tmp, "usb")
        os.makedirs(os.path.join(home, "Data"))
        os.makedirs(drive)
        summary = os.path.join(home, "答案汇总目录")
        upload = os.path.join(home, "Ftp", "UploadDir")
        write_zip(os.path.join(summary, "2011", "room1.zip"),
                  {"0101.zip": candidate_package("0101"), "0102.zip": candidate_package("0102"),
                   "ksda.xml": "<DATAPACKET/>"})
        # room2's inner 0103.zip is damaged; the candidate's upload stands in for it.
        damaged = bytearray(candidate_package("0103"))
        damaged[60] ^= 0xFF
        damaged[61] ^= 0xFF
        write_zip(os.path.join(summary, "room2.zip"), {"0103.zip": bytes(damaged)})
        os.makedirs(upload)
        with open(os.path.join(upload, "0103.zip"), "wb") as f:
            f.write(candidate_package("0103"))
        write_zip(os.path.join(home, "异常考生目录", "0109.zip"),
                  {"MoreInf.ini": "[Info]\r\nKs_h=0109\r\n"})

        code, out = run(server, home, f'export "{drive}" --backup --inner\n')
        assert code == 0, (code, out)
        assert "开始导出答案包..." in out and "]导出正本完毕!" in out and "]导出副本完毕!" in out, out
        assert "[提示信息] 答案包导出完毕！！！！" in out, out
        for set_name in ["Test", "Back"]:
            target = os.path.join(drive, set_name)
            copies = [os.path.join(target, "答案汇总目录", n) for n in ["room1.zip", "room2.zip"]]
            copies.append(os.path.join(target, "异常考生目录", "0109.zip"))
            for copy in copies:
                subprocess.run(["unzip", "-tq", copy], check=True, capture_output=True)
        assert os.path.isfile(os.path.join(drive, "FTP", "0103.zip"))
        assert os.path.isfile(os.path.join(home, "异常考生目录", "0103.zip"))
        logs = [n for n in os.listdir(drive) if n.startswith("导出日志_") and n.endswith(".txt")]
        assert len(logs) == 1, os.listdir(drive)
        with open(os.path.join(drive, logs[0]), encoding="gbk") as f:
            assert "开始检查答案包..." in f.read()

        record = configparser.ConfigParser(interpolation=None)
        record.optionxform = str
        with open(os.path.join(drive, "CheckLog.ini"), encoding="gbk") as f:
            record.read_file(f)
        assert record["CheckList"]["Check"] == "1"
        room1 = os.path.join(drive, "Test", "答案汇总目录", "room1.zip")
        assert record["CheckList"][room1] == "1", dict(record["CheckList"])
        assert record[room1]["0101.zip"] == "1" and record[room1]["0102.zip"] == "1"

        # A second export copies nothing and tests nothing again.
        before = os.path.getmtime(room1)
        code, out = run(server, home, f'export "{drive}" --backup --inner\n')
        assert code == 0 and os.path.getmtime(room1) == before, out

        upper = os.path.join(tmp, "a.ZIP")
        write_zip(upper, {"x.txt": "x"})
        rar = os.path.join(tmp, "a.rar")
        with open(rar, "wb") as f:
            f.write(b"Rar!")
        code, out = run(server, home, f'check-package "{upper}" "{drive}"\ncheck-package "{rar}"\n')
        assert "[提示信息] 文件经过检测正常！" in out, out
        assert "[提示信息] 只支持检测扩展名为.zip的文件！" in out, out
        assert code == 1, out

        code, out = run(server, home, "clear-history\n", "--yes")
        assert code == 0, out
        assert "[提示信息] 历史信息清除完毕!       " in out, out
        assert not os.path.exists(os.path.join(summary, "room2.zip"))
        assert os.path.isdir(upload) and not os.listdir(upload)
        code, out = run(server, home, "clear-history\n", "--yes")
        assert code == 1 and " 7 天后方可再次清除!  " in out, out
    print("post-exam console: ok")


if __name__ == "__main__":
    main()

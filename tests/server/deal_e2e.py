#!/usr/bin/env python3
"""The exception console without its window: "deal-query" merges the rosters of two sittings
and lists a category, "deal-export" writes the ticked rows as a new roster, "deal-combine"
gathers rosters into one and "deal-incidents" merges record-fail logs. The rosters are written
here by hand; what the server writes is read with xml.etree.

Usage: deal_e2e.py LUMORA_SERVER
"""
import os
import socket
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FIELDS = ["Ks_h", "Xm", "Kc_h", "Ss_h", "Cc_h", "Zw_h", "Kt_mc", "Status"]


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


LOOPBACK = ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255", "--server-udp-port", "0",
            "--client-udp-port", free_udp_port()]


def write_roster(path, rows):
    table = ET.Element("DATAPACKET", Version="2.0")
    fields = ET.SubElement(ET.SubElement(table, "METADATA"), "FIELDS")
    for name in FIELDS:
        ET.SubElement(fields, "FIELD", attrname=name, fieldtype="string", WIDTH="20")
    data = ET.SubElement(table, "ROWDATA")
    for row in rows:
        ET.SubElement(data, "ROW", {k: v for k, v in zip(FIELDS, row) if v})
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ET.ElementTree(table).write(path, encoding="UTF-8", xml_declaration=True)


def read_table(path):
    """Rows of a data packet in either file form (the local form is GBK without a declared
    encoding)."""
    with open(path, "rb") as f:
        data = f.read()
    head = data[:100].decode("ascii", "replace")
    text = data.decode("utf-8" if "UTF-8" in head.upper() else "gbk")
    root = ET.fromstring(text.split("?>", 1)[1] if text.startswith("<?xml") else text)
    return [f.get("attrname") for f in root.iter("FIELD")], [r.attrib for r in root.iter("ROW")]


def run(server, home, commands, *extra):
    result = subprocess.run([server, "--headless", "--home", home, *extra, *LOOPBACK],
                            input=commands, capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout


def main():
    server = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(home, "Data"))
        rosters = os.path.join(home, "考生信息表目录")
        write_roster(os.path.join(rosters, "room_1.xml"),
                     [("0101", "张三", "K1", "R2", "01", "", "t1", "考试完毕"),
                      ("0102", "李四", "K1", "R2", "01", "", "t1", "正在考试"),
                      ("0103", "王五", "K1", "R2", "01", "", "t1", "")])
        write_roster(os.path.join(rosters, "room_2.xml"),
                     [("0102", "李四", "K1", "R2", "02", "", "t2", "等待开始"),
                      ("0201", "赵六", "K1", "R2", "02", "", "t2", "上传答案")])

        code, out = run(server, home, "deal-query abnormal\ndeal-query absent 01\n")
        assert code == 0, out
        rows = [l.split("\t") for l in out.splitlines() if l.startswith("row\t")]
        # 0102 keeps "正在考试" of the first sitting, the higher rank.
        assert sorted((r[1], r[5], r[7]) for r in rows) == [
            ("0102", "01", "正在考试"), ("0103", "01", ""), ("0201", "02", "上传答案")], rows
        assert "符合条件的人数: 2" in out and "符合条件的人数: 1" in out, out
        fields, merged = read_table(os.path.join(rosters, "all.xml"))
        assert sorted(r["Ks_h"] for r in merged) == ["0101", "0102", "0103", "0201"], merged

        target = os.path.join(tmp, "out", "abnormal.xml")
        os.makedirs(os.path.dirname(target))
        code, out = run(server, home, f'deal-export "{target}" abnormal\n')
        assert code == 0 and "信息表 %s 导出成功!        " % target in out, out
        fields, exported = read_table(target)
        assert fields == ["Ks_h", "Xm", "Kc_h", "Ss_h", "Cc_h", "Zw_h", "Kt_mc", "IP", "Status",
                          "ksda"], fields
        assert [(r["Ks_h"], r["Xm"], r["Cc_h"]) for r in exported] == [
            ("0102", "李四", "999"), ("0201", "赵六", "999")], exported
        code, out = run(server, home, f'deal-export "{target}" all --no\n')
        assert code == 1 and "已经存在, 确定覆盖?" in out, out
        assert len(read_table(target)[1]) == 2

        combined = os.path.join(tmp, "out", "combined.xml")
        code, out = run(server, home, 'deal-combine "%s" "%s" "%s"\n' % (
            combined, os.path.join(rosters, "room_1.xml"), os.path.join(rosters, "room_2.xml")))
        assert code == 0, out
        assert sorted((r["Ks_h"], r["Cc_h"]) for r in read_table(combined)[1]) == [
            ("0101", "01"), ("0102", "01"), ("0102", "02"), ("0103", "01"), ("0201", "02")]

        speech = os.path.join(home, "语音质量检测目录", "day1")
        for name, numbers in [("a_RecordFailLog.xml", ["0101", "0102"]),
                              ("b_RecordFailLog.xml", ["0201"])]:
            table = ET.Element("DATAPACKET", Version="2.0")
            fields = ET.SubElement(ET.SubElement(table, "METADATA"), "FIELDS")
            ET.SubElement(fields, "FIELD", attrname="ID", fieldtype="i4")
            for field in ["Ks_h", "Xm", "ip", "checkstr", "checkrst", "checktime"]:
                ET.SubElement(fields, "FIELD", attrname=field, fieldtype="string", WIDTH="256")
            data = ET.SubElement(table, "ROWDATA")
            for i, number in enumerate(numbers, 1):
                ET.SubElement(data, "ROW", ID=str(i), Ks_h=number, checkstr="1-2")
            os.makedirs(speech, exist_ok=True)
            ET.ElementTree(table).write(os.path.join(speech, name), encoding="UTF-8",
                                        xml_declaration=True)
        code, out = run(server, home, "deal-incidents\n")
        assert code == 0 and out.count("\nlog ") + out.startswith("log ") >= 2, out
        _, incidents = read_table(os.path.join(home, "recordfailall.xml"))
        assert sorted((r["ID"], r["Ks_h"]) for r in incidents) == [
            ("1", "0101"), ("2", "0102"), ("3", "0201")], incidents
    print("exception console: ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Rosters written by the server, read back by Python's xml.etree (a reader nobody here wrote).

The input roster is made by xml.etree too, so the server also reads a peer's file.
Usage: roster_etree_test.py SERVER_ROSTER_WRITER
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FIELDS = [("Ks_h", "20"), ("Xm", "20"), ("Kc_h", "20"), ("Ss_h", "20"), ("Cc_h", "20"),
          ("Zw_h", "100"), ("Kt_mc", "255"), ("Status", "100"), ("Remark", "60")]
ROWS = [
    {"Ks_h": "0102", "Xm": "欧阳娜娜", "Kc_h": "第一考点", "Ss_h": "01", "Cc_h": "1",
     "Remark": "左撇子 & <特殊>"},
    {"Ks_h": "0101", "Xm": "O'Neil \"Jr\"", "Kc_h": "K1", "Ss_h": "01", "Cc_h": "1"},
    {"Ks_h": "0201", "Xm": "司马懿", "Kc_h": "K1", "Ss_h": "02", "Cc_h": "2"},
]


def make_roster(path):
    root = ET.Element("DATAPACKET", Version="2.0")
    meta = ET.SubElement(root, "METADATA")
    fields = ET.SubElement(meta, "FIELDS")
    for name, width in FIELDS:
        ET.SubElement(fields, "FIELD", attrname=name, fieldtype="string", WIDTH=width)
    ET.SubElement(meta, "PARAMS", DEFAULT_ORDER="1", PRIMARY_KEY="1", LCID="1033")
    data = ET.SubElement(root, "ROWDATA")
    for row in ROWS:
        ET.SubElement(data, "ROW", row)
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def check(root, label):
    assert root.tag == "DATAPACKET" and root.get("Version") == "2.0", label
    names = [f.get("attrname") for f in root.find("METADATA/FIELDS")]
    assert names == [n for n, _ in FIELDS], (label, names)
    widths = [f.get("WIDTH") for f in root.find("METADATA/FIELDS")]
    assert widths == [w for _, w in FIELDS], (label, widths)
    params = root.find("METADATA/PARAMS")
    assert params.get("LCID") == "1033", label
    rows = {r.get("Ks_h"): r.attrib for r in root.find("ROWDATA")}
    # Every row stays in the file, also those of the other sitting.
    assert sorted(rows) == ["0101", "0102", "0201"], (label, rows)
    assert rows["0102"]["Xm"] == "欧阳娜娜", label
    assert rows["0102"]["Remark"] == "左撇子 & <特殊>", label
    assert rows["0101"]["Xm"] == "O'Neil \"Jr\"", label
    assert rows["0201"]["Xm"] == "司马懿", label
    # The list is sorted, but the first row of the filtered table is the file's first of sitting 1.
    assert rows["0102"].get("Status") == "考试完毕", (label, rows["0102"])
    assert "Status" not in rows["0101"], label  # empty fields are left out
    assert "Zw_h" not in rows["0201"], label


def main():
    writer = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "roster.xml")
        make_roster(source)
        out_utf8 = os.path.join(tmp, "utf8.xml")
        out_local = os.path.join(tmp, "local.xml")
        result = subprocess.run([writer, source, os.path.join(tmp, "home"), out_utf8, out_local],
                                capture_output=True, text=True, check=False)
        assert result.returncode == 0, result.stderr
        assert result.stdout.startswith("2 rows"), result.stdout

        raw = open(out_utf8, "rb").read()
        declaration, rest = raw.split(b"?>", 1)
        assert b'encoding="UTF-8"' in declaration and b'standalone="yes"' in declaration, raw[:80]
        assert rest.startswith(b"  "), raw[:80]  # two blanks follow the declaration
        check(ET.parse(out_utf8).getroot(), "utf-8 form")

        raw = open(out_local, "rb").read()
        declaration = raw.split(b"?>", 1)[0]
        assert b"encoding" not in declaration and b'standalone="yes"' in declaration, raw[:80]
        # The local form is GBK without an encoding declaration: decode it as the platform would.
        check(ET.fromstring(raw.decode("gbk")), "local form")
        assert "欧阳娜娜".encode("gbk") in raw
    print("ok")


if __name__ == "__main__":
    main()

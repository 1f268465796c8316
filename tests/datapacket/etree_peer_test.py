#!/usr/bin/env python3
"""Checks our data-packet files against Python's xml.etree, in both directions.

Usage: etree_peer_test.py PATH/TO/datapacket_tool
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

TOOL = sys.argv[1]
UTF8_DECL = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  '
LOCAL_DECL = b'<?xml version="1.0" standalone="yes"?>  '
FIELDS = [("Ks_h", "string", "20"), ("Xm", "string", "20"), ("ID", "i4", None),
          ("Note", "string", "255")]
ROWS = [
    {"Ks_h": "0101", "Xm": "张三", "ID": "1", "Note": "A&B <c> \"q\" 'a'"},
    {"Ks_h": "0102", "Xm": "李四", "Note": "line1\nline2\ttab"},
    {"Ks_h": "0103", "ID": "-5"},
    {"Ks_h": "0104", "Xm": "王五", "ID": "7", "Note": "考试完毕"},
]


def run(*args):
    result = subprocess.run([TOOL, *args], capture_output=True, text=True)
    return result.returncode, result.stdout.strip(), result.stderr.strip()


def packet_by_etree():
    root = ET.Element("DATAPACKET", Version="2.0")
    meta = ET.SubElement(root, "METADATA")
    fields = ET.SubElement(meta, "FIELDS")
    for name, ftype, width in FIELDS:
        attrs = {"attrname": name, "fieldtype": ftype}
        if width:
            attrs["WIDTH"] = width
        ET.SubElement(fields, "FIELD", attrs)
    ET.SubElement(meta, "PARAMS", DEFAULT_ORDER="1", PRIMARY_KEY="1", LCID="1033")
    data = ET.SubElement(root, "ROWDATA")
    for row in ROWS:
        ET.SubElement(data, "ROW", row)
    return ET.tostring(root, encoding="UTF-8", xml_declaration=True)


def parse_ours(data, form):
    if form == "utf8":
        assert data.startswith(UTF8_DECL), data[:80]
        root = ET.fromstring(data)
    else:
        assert data.startswith(LOCAL_DECL), data[:80]
        # Without an encoding the text is in the local code page: decode it ourselves.
        root = ET.fromstring(data.decode("gbk")[len(LOCAL_DECL):])
    assert root.tag == "DATAPACKET" and root.get("Version") == "2.0"
    assert data.endswith(b"</ROWDATA></DATAPACKET>"), data[-40:]
    assert b"\n" not in data and b"\r" not in data, "one line after the declaration"
    fields = [(f.get("attrname"), f.get("fieldtype"), f.get("WIDTH"))
              for f in root.find("METADATA/FIELDS")]
    params = dict(root.find("METADATA/PARAMS").attrib)
    rows = [dict(r.attrib) for r in root.find("ROWDATA")]
    return fields, params, rows


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "etree.xml")
        with open(src, "wb") as f:
            f.write(packet_by_etree())
        # etree's file (single-quoted declaration, its own escaping) through us into both forms.
        for form in ("utf8", "local"):
            out = os.path.join(work, "ours-%s.xml" % form)
            code, _, err = run("convert", src, out, form)
            if code != 0:
                failures.append("convert %s: %s" % (form, err))
                continue
            with open(out, "rb") as f:
                data = f.read()
            fields, params, rows = parse_ours(data, form)
            if fields != FIELDS:
                failures.append("%s fields %r" % (form, fields))
            if params != {"DEFAULT_ORDER": "1", "PRIMARY_KEY": "1", "LCID": "1033"}:
                failures.append("%s params %r" % (form, params))
            if rows != ROWS:
                failures.append("%s rows %r" % (form, rows))
            # Our own output reads back unchanged (its own form).
            again = os.path.join(work, "again.xml")
            run("convert", out, again, form)
            with open(again, "rb") as f:
                if f.read() != data:
                    failures.append("%s does not round-trip byte for byte" % form)

        # A hand-written local file: GBK bytes, no encoding in the declaration.
        local = os.path.join(work, "local.xml")
        with open(local, "wb") as f:
            f.write(LOCAL_DECL + ('<DATAPACKET Version="2.0"><METADATA><FIELDS>'
                                  '<FIELD attrname="Ks_h" fieldtype="string" WIDTH="20"/>'
                                  '<FIELD attrname="Status" fieldtype="string" WIDTH="100"/>'
                                  '</FIELDS><PARAMS/></METADATA><ROWDATA>'
                                  '<ROW Ks_h="1" Status="考试完毕"/><ROW Ks_h="2"/>'
                                  '</ROWDATA></DATAPACKET>').encode("gbk"))
        code, out, err = run("count", local, "Status='考试完毕'")
        if (code, out) != (0, "1"):
            failures.append("local count: %r %r %r" % (code, out, err))
        code, out, err = run("count", local, "Status=Null")
        if (code, out) != (0, "1"):
            failures.append("local null count: %r %r %r" % (code, out, err))

        # A sample roster and the built-in tables, as etree sees them.
        roster = os.path.join(work, "roster.xml")
        run("roster", "50", roster, "utf8")
        with open(roster, "rb") as f:
            fields, params, rows = parse_ours(f.read(), "utf8")
        if [f[0] for f in fields] != ["Ks_h", "Xm", "Kc_h", "Ss_h", "Cc_h", "Zw_h", "Kt_mc",
                                      "Status"] or len(rows) != 50:
            failures.append("roster %r %d" % (fields, len(rows)))
        if rows[1].get("Kt_mc") != "试题 A&B <一>" or "Zw_h" in rows[0]:
            failures.append("roster rows %r" % rows[:2])
        for name in ("XmlPkg", "xmlPrint", "ks", "Recordfail", "ksda"):
            path = os.path.join(work, name + ".xml")
            code, _, err = run("builtin", name, path, "utf8")
            if code != 0:
                failures.append("builtin %s: %s" % (name, err))
                continue
            with open(path, "rb") as f:
                fields, params, rows = parse_ours(f.read(), "utf8")
            if rows or not fields or params.get("LCID") != "1033":
                failures.append("builtin %s: %r %r" % (name, fields, params))

        # Bad input gives an error and a non-zero exit, never a crash or an empty table.
        bad = os.path.join(work, "bad.xml")
        with open(bad, "wb") as f:
            f.write(packet_by_etree()[:-30])
        code, _, err = run("convert", bad, os.path.join(work, "x.xml"), "utf8")
        if code != 1 or "error:" not in err or os.path.exists(os.path.join(work, "x.xml")):
            failures.append("truncated file: %r %r" % (code, err))

    for failure in failures:
        print("FAIL:", failure)
    print("ok" if not failures else "%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# Roster editor: a 50,000-row dBase import saved as XML, next to Python's dbf package reading
# the same file and xml.etree writing it; and the split per test centre and room of that
# roster, next to the same split done by a small xml.etree script.
# Uses the build folder $LUMORA_BUILD (default: build) and builds the driver if needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMORA_BUILD:-$root/build}"
rows=50000
# python3-dbf is installed for the Debian interpreter.
python=/usr/bin/python3

. "$root/bench/bench_lib.sh"
bench_build "$build" rosterpad_bench
bench_legend
bench="$build/bench/rosterpad_bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$python" - "$work/source.dbf" "$rows" <<'PY'
import sys, dbf
path, rows = sys.argv[1], int(sys.argv[2])
t = dbf.Table(path, "KS_H C(20); XM C(20); KC_H C(20); SS_H C(20); CC_H C(20)",
              codepage="cp936", dbf_type="db3")
t.open(mode=dbf.READ_WRITE)
for i in range(1, rows + 1):
    t.append(("%06d" % i, "考生%05d" % i, "%02d" % ((i + 1000) // 1000),
              "%03d" % ((i + 100) // 100), str(i % 3 + 1)))
t.close()
PY

import_ms="$("$bench" import "$work/source.dbf" "$work/ours.xml")"
mkdir -p "$work/ours-split" "$work/py-split"
split_ms="$("$bench" split "$work/ours.xml" "$work/ours-split")"

"$python" - "$work" "$rows" "$import_ms" "$split_ms" <<'PY'
import os, sys, timeit
import xml.etree.ElementTree as ET
import dbf

work, rows, import_ms, split_ms = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
FIELDS = [("Ks_h", "20"), ("Xm", "20"), ("Kc_h", "20"), ("Ss_h", "20"), ("Cc_h", "20"),
          ("Zw_h", "100"), ("Kt_mc", "255"), ("Status", "100")]

def packet(records):
    root = ET.Element("DATAPACKET", Version="2.0")
    meta = ET.SubElement(root, "METADATA")
    fields = ET.SubElement(meta, "FIELDS")
    for name, width in FIELDS:
        ET.SubElement(fields, "FIELD", attrname=name, fieldtype="string", WIDTH=width)
    ET.SubElement(meta, "PARAMS", DEFAULT_ORDER="1", PRIMARY_KEY="1", LCID="1033")
    data = ET.SubElement(root, "ROWDATA")
    for r in records:
        ET.SubElement(data, "ROW", {k: v for k, v in r.items() if v})
    return ET.ElementTree(root)

def python_import():
    t = dbf.Table(os.path.join(work, "source.dbf"))
    t.open(mode=dbf.READ_ONLY)
    records = [{"Ks_h": r.ks_h.strip(), "Xm": r.xm.strip(), "Kc_h": r.kc_h.strip(),
                "Ss_h": r.ss_h.strip(), "Cc_h": r.cc_h.strip() or "1"}
               for r in t if not dbf.is_deleted(r)]
    t.close()
    packet(records).write(os.path.join(work, "py.xml"), encoding="UTF-8", xml_declaration=True)

def python_split():
    rows_ = [dict(r.attrib) for r in ET.parse(os.path.join(work, "ours.xml")).getroot().find("ROWDATA")]
    rows_.sort(key=lambda r: (r.get("Kc_h", ""), r.get("Ss_h", "")))
    groups = {}
    for r in rows_:
        groups.setdefault((r.get("Kc_h", "").strip(), r.get("Ss_h", "")), []).append(r)
    for (centre, room), members in groups.items():
        folder = os.path.join(work, "py-split", centre)
        os.makedirs(folder, exist_ok=True)
        packet(members).write(os.path.join(folder, "%s_%s.xml" % (centre, room)),
                              encoding="UTF-8", xml_declaration=True)

py_import = min(timeit.repeat(python_import, number=1, repeat=3)) * 1000.0
py_split = min(timeit.repeat(python_split, number=1, repeat=3)) * 1000.0
ours = len(ET.parse(os.path.join(work, "ours.xml")).getroot().find("ROWDATA"))
assert ours == rows, ours
files = sum(len(f) for _, _, f in os.walk(os.path.join(work, "ours-split")))
assert files == sum(len(f) for _, _, f in os.walk(os.path.join(work, "py-split"))), files
print("dBase import of %d rows saved as XML: lumora %.1f ms, python dbf + xml.etree %.1f ms"
      % (rows, import_ms, py_import))
print("ratio python / lumora (import): %.2f" % (py_import / import_ms))
print("split per centre and room into %d files: lumora %.1f ms, python xml.etree %.1f ms"
      % (files, split_ms, py_split))
print("ratio python / lumora (split): %.2f" % (py_split / split_ms))
PY

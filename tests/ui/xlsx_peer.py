#!/usr/bin/env python3
"""Reads an .xlsx with Python's zipfile and xml.etree (a reader we did not write) and prints
its first sheet as JSON: {"rows": {"row number": [cell texts]}, "red_rows": [row numbers whose
every cell is in a red font]}."""
import json
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}


def main(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad:
            raise SystemExit("damaged entry " + bad)
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
                shared.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
        styles = ET.fromstring(z.read("xl/styles.xml"))
        fonts = styles.find("m:fonts", NS).findall("m:font", NS)
        xfs = styles.find("m:cellXfs", NS).findall("m:xf", NS)

        def is_red(style):
            font = fonts[int(xfs[style].get("fontId", "0"))]
            colour = font.find("m:color", NS)
            return colour is not None and colour.get("rgb", "").upper().endswith("FF0000")

        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        rows, red_rows = {}, []
        for row in sheet.find("m:sheetData", NS).findall("m:row", NS):
            cells, reds = [], []
            for c in row.findall("m:c", NS):
                v = c.find("m:v", NS)
                text = "" if v is None else v.text
                if c.get("t") == "s":
                    text = shared[int(text)]
                elif c.get("t") == "inlineStr":
                    text = "".join(t.text or "" for t in c.iter("{%s}t" % NS["m"]))
                cells.append([c.get("r"), text])
                reds.append(is_red(int(c.get("s", "0"))))
            rows[row.get("r")] = cells
            if reds and all(reds):
                red_rows.append(row.get("r"))
    print(json.dumps({"rows": rows, "red_rows": red_rows}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])

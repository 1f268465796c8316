#!/usr/bin/env python3
"""Import fixtures for the roster editor's tests, written by packages nobody here wrote.

Usage: make_fixture.py KIND PATH FIXTURE_JSON
  dbf:  {"fields": "KS_H C(20); XM C(20); KSRQ D", "rows": [[...], ...], "deleted": [0, ...],
         "codepage": "cp936", "mark": 0}  (python3-dbf, dBase III; dates as "YYYY-MM-DD";
         "mark" overwrites the language driver byte, 0 for a file without one)
  xls:  {"rows": [[A, B, C, D, E], ...]}  row 1 first, None for an empty cell, a cell with a
         number format as {"v": value, "f": "format code"} (python3-xlwt)
  xlsx: the same (python3-openpyxl)
"""
import json
import sys


def make_dbf(path, fixture):
    import datetime
    import dbf
    table = dbf.Table(path, fixture["fields"], codepage=fixture.get("codepage", "cp936"),
                      dbf_type="db3")
    table.open(mode=dbf.READ_WRITE)
    types = [f.split()[1][0] for f in fixture["fields"].split(";")]
    for row in fixture["rows"]:
        table.append(tuple(datetime.date.fromisoformat(v) if t == "D" and v else v
                           for t, v in zip(types, row)))
    for index in fixture.get("deleted", []):
        dbf.delete(table[index])
    table.close()
    if "mark" in fixture:
        with open(path, "r+b") as f:
            f.seek(29)
            f.write(bytes([fixture["mark"]]))


def make_xls(path, fixture):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("考生")
    for r, row in enumerate(fixture["rows"]):
        for c, value in enumerate(row):
            if isinstance(value, dict):
                sheet.write(r, c, value["v"], xlwt.easyxf(num_format_str=value["f"]))
            elif value is not None:
                sheet.write(r, c, value)
    book.add_sheet("second").write(1, 0, "not read")
    book.save(path)


def make_xlsx(path, fixture):
    import openpyxl
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "考生"
    for r, row in enumerate(fixture["rows"]):
        for c, value in enumerate(row):
            if isinstance(value, dict):
                sheet.cell(row=r + 1, column=c + 1, value=value["v"]).number_format = value["f"]
            elif value is not None:
                sheet.cell(row=r + 1, column=c + 1, value=value)
    book.create_sheet("second").cell(row=2, column=1, value="not read")
    book.save(path)


def main():
    kind, path, fixture = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    {"dbf": make_dbf, "xls": make_xls, "xlsx": make_xlsx}[kind](path, fixture)


if __name__ == "__main__":
    main()

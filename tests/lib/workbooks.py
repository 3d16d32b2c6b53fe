"""openpyxl on both sides of the program's workbooks.

  workbooks.py read FILE   -> JSON rows of the first sheet, each cell [type, value]
  workbooks.py write DIR   -> workbooks as a spreadsheet program writes them
"""
import json
import sys

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def read(path):
    ws = openpyxl.load_workbook(path).worksheets[0]
    rows = []
    for row in ws.iter_rows():
        rows.append([[type(c.value).__name__, c.value, c.coordinate] for c in row])
    print(json.dumps({"rows": rows, "max_column": ws.max_column}))


def write(folder):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["Item", "Expiry", "Custom", "Plain", "Note"])
    ws.append(["Dolo <650> & \"co\"", 45748, 45748, 45748, "shared"])
    ws["B2"].number_format = "mm-dd-yy"          # built-in 14
    ws["C2"].number_format = "dd/mm/yyyy"        # a custom date code
    ws["A3"] = "left"
    ws["D3"] = "right"
    ws.append(["shared", None, None, None, "shared"])
    ws["B4"].number_format = '"Rs"#,##0.00'
    ws["B4"] = 12
    wb.save(folder + "/plain.xlsx")

    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws["A1"] = 44286
    ws["A1"].number_format = "mm-dd-yy"
    wb.save(folder + "/mac1904.xlsx")

    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(10000):
        ws.append([f"Medicine {r}", r, r * 1.5, "Cipla", f"B{r}", 45748, "Strip of 10", r % 7])
    wb.save(folder + "/big.xlsx")


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2])

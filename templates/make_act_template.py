#!/usr/bin/python3
"""Writes act.xlsx, the template of the combined act, beside this script.

Run once with Debian's python3-openpyxl (/usr/bin/python3 make_act_template.py) and commit the
result. The program fills the sheet from row 3 on: the acts' lines in column A, their tables in
columns A to H and the out-of-region summary block in column F. Rows 1 and 2 are the title.
"""
import datetime
import os

import openpyxl
from openpyxl.styles import Font
from openpyxl.utils.indexed_list import IndexedList

HERE = os.path.dirname(os.path.abspath(__file__))

book = openpyxl.Workbook()
# The act is fixed-pitch text: its summary lines are aligned with blanks, as in the act viewer.
plain = Font(name="Courier New", sz=9, family=3, charset=204)
book._fonts = IndexedList([plain])
book._named_styles["Normal"].font = plain
stamp = datetime.datetime(2017, 1, 1)
book.properties.created = stamp
book.properties.modified = stamp
book.properties.creator = "vornak"

sheet = book.active
sheet.title = "Акт"
sheet["A1"] = "Объединенный акт первичного технологического контроля"
sheet["A1"].font = Font(name="Courier New", sz=11, bold=True, family=3, charset=204)
# Error table: Ист.бол., Фамилия, Сумма, the error text over D:H; insurer and plan tables: the
# name over A:B and the amounts in C to G.
for column, width in zip("ABCDEFGH", (17, 22, 14, 16, 16, 16, 14, 14)):
    sheet.column_dimensions[column].width = width
sheet.page_setup.orientation = "landscape"
sheet.page_setup.paperSize = sheet.PAPERSIZE_A4
sheet.page_setup.fitToWidth = 1
sheet.page_setup.fitToHeight = 0
sheet.sheet_properties.pageSetUpPr.fitToPage = True
sheet.page_margins.left = sheet.page_margins.right = 0.4
sheet.page_margins.top = sheet.page_margins.bottom = 0.5
sheet.print_title_rows = "$1:$2"

book.save(os.path.join(HERE, "act.xlsx"))

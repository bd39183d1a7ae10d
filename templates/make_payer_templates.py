#!/usr/bin/python3
"""Writes the workbook templates of the bills addressed to an insurer: Bill.xlsx (the bill of
the main invoice) and Modern.xlsx (the bill of the federal additional-tariff money).

    /usr/bin/python3 templates/make_payer_templates.py [output folder]

Made with Debian's python3-openpyxl, in the look of make_document_templates.py. The program
writes the cells named in the comments; everything else here is layout. The generated files are
committed, so the program needs nothing of this at run time.
"""

import os
import sys

from openpyxl.styles import Border, Side

from make_document_templates import GRID, MONEY, COUNT, new_book, put, style_range, widths

THIN = Side(style="thin")


def bank_block(ws, first, account_cell, bik_cell):
    """The payee's bank block: a framed area of rows first..first+5 in columns A-H."""
    for r in range(first, first + 6):
        for col in "ABCDEFGH":
            c = ws["%s%d" % (col, r)]
            c.border = Border(left=THIN if col in "AF" else None, right=THIN if col in "EH" else None,
                              top=THIN if r == first else None, bottom=THIN if r == first + 5 else None)
    put(ws, "F%d" % first, "Получатель", size=8, italic=True, h="left")
    put(ws, account_cell, None, size=10, h="left")
    put(ws, bik_cell, None, size=10, h="left")


def heading_rows(ws, row, headings):
    for col, text in headings.items():
        put(ws, "%s%d" % (col, row), text, size=8, bold=True, h="center", wrap=True, border=GRID)
    ws.row_dimensions[row].height = 30


def bill(path):
    """Bill: A1 institution, A3 address, G6 account, A7 INN/KPP, A8 payee and KBK, G10 BIK, A11
    bank, A13 number line, A15-A17 care kind and payer, row 20-21 the item (E20 unit, F20 bed-days,
    H20 amount, B21 period), H22/H23 totals, A25/A26 amount in figures and words, A28/A30
    signatures."""
    wb, ws = new_book("Счет", landscape=False, fit_rows=True)
    widths(ws, {"A": 6, "B": 30, "C": 12, "D": 10, "E": 9, "F": 11, "G": 14, "H": 16})
    put(ws, "A1", None, size=11, bold=True, h="left", wrap=True)
    ws.merge_cells("A1:H1")
    ws.row_dimensions[1].height = 28
    put(ws, "A3", None, size=9, h="left", wrap=True)
    ws.merge_cells("A3:H3")
    put(ws, "A5", "Образец заполнения платежного поручения", size=9, bold=True, h="center")
    ws.merge_cells("A5:H5")
    bank_block(ws, 6, "G6", "G10")
    put(ws, "F6", "Сч. №", size=9, h="left")
    put(ws, "A7", None, size=9, h="left")
    ws.merge_cells("A7:E7")
    put(ws, "A8", None, size=9, h="left", v="top", wrap=True)
    ws.merge_cells("A8:E9")
    ws.row_dimensions[8].height = 24
    put(ws, "F10", "БИК", size=9, h="left")
    put(ws, "A10", "Банк получателя", size=8, italic=True, h="left")
    put(ws, "A11", None, size=9, h="left", wrap=True)
    ws.merge_cells("A11:E11")
    put(ws, "A13", None, size=12, bold=True, h="center")
    ws.merge_cells("A13:H13")
    ws.row_dimensions[13].height = 20
    for r in (15, 16, 17):
        put(ws, "A%d" % r, None, size=10, h="left", wrap=True)
        ws.merge_cells("A%d:H%d" % (r, r))
    heading_rows(ws, 19, {"A": "№", "B": "Наименование", "C": "", "D": "", "E": "Ед. изм.", "F": "Кол-во",
                          "G": "Цена, руб.", "H": "Сумма, руб."})
    ws.merge_cells("B19:D19")
    put(ws, "A20", 1, size=9, h="center")
    put(ws, "B20", "Медицинская помощь, оказанная застрахованным лицам", size=9, h="left", wrap=True)
    ws.merge_cells("B20:D20")
    put(ws, "B21", None, size=9, h="left")
    ws.merge_cells("B21:D21")
    style_range(ws, "E20:E21", size=9, h="center")
    style_range(ws, "F20:F21", size=9, h="right", fmt=COUNT)
    style_range(ws, "G20:H21", size=9, h="right", fmt=MONEY)
    for r in (20, 21):
        for col in "ABCDEFGH":
            ws["%s%d" % (col, r)].border = GRID
    ws.row_dimensions[20].height = 26
    put(ws, "G22", "Итого:", size=9, bold=True, h="right")
    put(ws, "H22", None, size=9, bold=True, h="right", fmt=MONEY, border=GRID)
    put(ws, "G23", "Всего к оплате:", size=9, bold=True, h="right")
    put(ws, "H23", None, size=9, bold=True, h="right", fmt=MONEY, border=GRID)
    put(ws, "A25", None, size=9, h="left")
    ws.merge_cells("A25:H25")
    put(ws, "A26", None, size=9, bold=True, h="left")
    ws.merge_cells("A26:H26")
    put(ws, "A28", None, size=10, h="left")
    ws.merge_cells("A28:H28")
    put(ws, "A30", None, size=10, h="left")
    ws.merge_cells("A30:H30")
    wb.save(path)


def modern(path):
    """Bill of the federal additional-tariff money: A1 institution, A3 address, A7 INN/KPP, A8
    payee, F7 account, F9 BIK, A10 bank, F10 KBK, A16-A19 care kind and payer, row 21 the item
    (B21 text, E21 unit, F21 bed-days, H21 amount), row 22 children, H23/H24 totals, A26/A27
    amount in figures and words, E29/G31 signature names."""
    wb, ws = new_book("Счет", landscape=False, fit_rows=True)
    widths(ws, {"A": 6, "B": 40, "C": 8, "D": 8, "E": 9, "F": 13, "G": 14, "H": 16})
    put(ws, "A1", None, size=11, bold=True, h="left", wrap=True)
    ws.merge_cells("A1:H1")
    ws.row_dimensions[1].height = 28
    put(ws, "A3", None, size=9, h="left", wrap=True)
    ws.merge_cells("A3:H3")
    put(ws, "A5", "Образец заполнения платежного поручения", size=9, bold=True, h="center")
    ws.merge_cells("A5:H5")
    bank_block(ws, 6, "F7", "F9")
    put(ws, "A7", None, size=9, h="left")
    ws.merge_cells("A7:E7")
    put(ws, "A8", None, size=9, h="left", wrap=True)
    ws.merge_cells("A8:E9")
    put(ws, "A10", None, size=9, h="left", wrap=True)
    ws.merge_cells("A10:E11")
    put(ws, "F10", None, size=9, h="left")
    put(ws, "A13", "СЧЕТ на оплату медицинской помощи по дополнительному тарифу (бюджет ФФ ОМС)", size=12,
        bold=True, h="center")
    ws.merge_cells("A13:H13")
    ws.row_dimensions[13].height = 20
    for r in (16, 17, 18, 19):
        put(ws, "A%d" % r, None, size=10, h="left", wrap=True)
        ws.merge_cells("A%d:H%d" % (r, r))
    heading_rows(ws, 20, {"A": "№", "B": "Наименование", "C": "", "D": "", "E": "Ед. изм.", "F": "Кол-во",
                          "G": "Цена, руб.", "H": "Сумма, руб."})
    ws.merge_cells("B20:D20")
    put(ws, "A21", 1, size=9, h="center", v="top")
    put(ws, "B21", None, size=8, h="left", v="top", wrap=True)
    ws.merge_cells("B21:D21")
    ws.row_dimensions[21].height = 64
    put(ws, "B22", "в том числе дети:", size=9, italic=True, h="left")
    ws.merge_cells("B22:D22")
    style_range(ws, "E21:E22", size=9, h="center")
    style_range(ws, "F21:F22", size=9, h="right", fmt=COUNT)
    style_range(ws, "G21:H22", size=9, h="right", fmt=MONEY)
    for r in (21, 22):
        for col in "ABCDEFGH":
            ws["%s%d" % (col, r)].border = GRID
    put(ws, "G23", "Итого:", size=9, bold=True, h="right")
    put(ws, "H23", None, size=9, bold=True, h="right", fmt=MONEY, border=GRID)
    put(ws, "G24", "Всего к оплате:", size=9, bold=True, h="right")
    put(ws, "H24", None, size=9, bold=True, h="right", fmt=MONEY, border=GRID)
    put(ws, "A26", None, size=9, h="left")
    ws.merge_cells("A26:H26")
    put(ws, "A27", None, size=9, bold=True, h="left")
    ws.merge_cells("A27:H27")
    put(ws, "A29", "Руководитель учреждения", size=10, h="left")
    ws.merge_cells("A29:C29")
    put(ws, "D29", "____________", size=10, h="center")
    put(ws, "E29", None, size=10, h="left")
    put(ws, "A31", "Главный бухгалтер", size=10, h="left")
    ws.merge_cells("A31:C31")
    put(ws, "D31", "____________", size=10, h="center")
    put(ws, "G31", None, size=10, h="left")
    wb.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    bill(os.path.join(out, "Bill.xlsx"))
    modern(os.path.join(out, "Modern.xlsx"))


if __name__ == "__main__":
    main()

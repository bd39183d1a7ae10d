#!/usr/bin/python3
"""Writes the workbook templates of the institution's documents of a forming run.

    /usr/bin/python3 templates/make_document_templates.py [output folder]

Made with Debian's python3-openpyxl. The program fills the cells and rows that the runs name
(see the comments below); everything else here is layout: titles, column headings, widths,
number formats and page setup. The generated files are committed, so the program needs nothing
of this at run time.
"""

import datetime
import os
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side
from openpyxl.worksheet.page import PageMargins

FONT = "Arial"
THIN = Side(style="thin")
GRID = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
STAMP = datetime.datetime(2017, 1, 1)

MONEY = "0.00"
COUNT = "0"


def new_book(title, landscape, fit_rows=False):
    wb = Workbook()
    wb.properties.creator = "Vornak"
    wb.properties.created = STAMP
    wb.properties.modified = STAMP
    ws = wb.active
    ws.title = title
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.orientation = "landscape" if landscape else "portrait"
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 1 if fit_rows else 0
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.page_margins = PageMargins(left=0.5, right=0.4, top=0.6, bottom=0.6)
    ws.sheet_format.defaultRowHeight = 13.2
    return wb, ws


def put(ws, cell, value, size=10, bold=False, italic=False, h=None, v="center", wrap=False, fmt=None,
        border=None):
    c = ws[cell]
    c.value = value
    c.font = Font(name=FONT, size=size, bold=bold, italic=italic)
    c.alignment = Alignment(horizontal=h, vertical=v, wrap_text=wrap)
    if fmt:
        c.number_format = fmt
    if border:
        c.border = border
    return c


def style_range(ws, rng, size=10, bold=False, italic=False, h=None, v="center", wrap=False, fmt=None,
                border=None):
    for row in ws[rng]:
        for c in row:
            c.font = Font(name=FONT, size=size, bold=bold, italic=italic)
            c.alignment = Alignment(horizontal=h, vertical=v, wrap_text=wrap)
            if fmt:
                c.number_format = fmt
            if border:
                c.border = border


def column_styles(ws, styles):
    """Default look of the cells of each column that the template leaves unstyled: the rows a run
    adds below the template's own take it."""
    for cols, (h, fmt) in styles.items():
        for col in cols:
            d = ws.column_dimensions[col]
            d.font = Font(name=FONT, size=8 if ws.title == "Реестр" else 9)
            d.alignment = Alignment(horizontal=h, vertical="center")
            if fmt:
                d.number_format = fmt


def widths(ws, values):
    for col, w in values.items():
        ws.column_dimensions[col].width = w


def invoice_header(ws, last_col, title, subtitle):
    """Rows 1-15 of an invoice: title, supplier (B3-B7), payer (B9-B13), column headings.

    The run writes A1 (out-of-region invoices), B3-B7, A8/B8 (out-of-region federal-fund invoice)
    and B9-B13; the body starts at row 16.
    """
    put(ws, "A1", title, size=12, bold=True, h="center")
    ws.merge_cells("A1:%s1" % last_col)
    ws.row_dimensions[1].height = 18
    put(ws, "A2", subtitle, size=9, italic=True, h="center")
    ws.merge_cells("A2:%s2" % last_col)
    labels = {
        3: "Поставщик:",
        4: "Адрес, телефон:",
        5: "Расчётный счёт, банк:",
        6: "ИНН / КПП:",
        7: "БИК:",
        8: None,
        9: "Плательщик:",
        10: "Адрес, телефон:",
        11: "Расчётный счёт, банк:",
        12: "ИНН / КПП:",
        13: "БИК:",
    }
    for row, label in labels.items():
        put(ws, "A%d" % row, label, size=9, bold=row in (3, 9), h="left")
        put(ws, "B%d" % row, None, size=10, bold=row in (3, 9), h="left", wrap=True)
        ws.merge_cells("B%d:%s%d" % (row, last_col, row))
        ws.row_dimensions[row].height = 26 if row in (3, 5, 11) else 14


def column_headings(ws, row, headings, height):
    for col, text in headings.items():
        put(ws, "%s%d" % (col, row), text, size=8, bold=True, h="center", wrap=True, border=GRID)
        put(ws, "%s%d" % (col, row + 1), list(headings).index(col) + 1, size=8, h="center", border=GRID)
    ws.row_dimensions[row].height = height


def signature_note(ws):
    ws.oddFooter.left.text = "&8Счёт сформирован в ТФ ОМС"
    ws.oddFooter.right.text = "&8стр. &P из &N"


def sfakt(path, one_channel):
    """Invoice (sfakt) and one-channel invoice (sfakt_on): columns A-H, body from row 16; the head's
    name in column B of the signature row."""
    wb, ws = new_book("Счет-фактура", landscape=False)
    widths(ws, {"A": 46, "B": 14, "C": 10, "D": 11, "E": 15, "F": 13, "G": 11, "H": 16})
    if one_channel:
        invoice_header(ws, "H", "СЧЁТ-ФАКТУРА № _____ от ______________",
                       "за медицинскую помощь в части одноканального финансирования")
    else:
        invoice_header(ws, "H", "СЧЁТ-ФАКТУРА № _____ от ______________",
                       "за медицинскую помощь, оказанную застрахованным по ОМС")
    column_headings(ws, 14, {
        "A": "Наименование (вид медицинской помощи, период)",
        "B": "Ед. изм.",
        "C": "Количество",
        "D": "Цена (тариф) за единицу, руб.",
        "E": "Стоимость без налога, руб.",
        "F": "Налоговая ставка",
        "G": "Сумма налога, руб.",
        "H": "Стоимость с налогом, всего, руб.",
    }, 40)
    # Body rows 16-17 (the local invoices); longer invoices go on below with the same look.
    style_range(ws, "A16:A30", size=9, h="left", wrap=True)
    style_range(ws, "B16:B30", size=9, h="center")
    style_range(ws, "C16:C30", size=9, h="right", fmt=COUNT)
    style_range(ws, "D16:H30", size=9, h="right", fmt=MONEY)
    ws.row_dimensions[16].height = 26
    column_styles(ws, {"A": ("left", None), "B": ("center", None), "C": ("right", COUNT), "DEFGH": ("right", MONEY)})
    ws.print_title_rows = "$14:$15"
    signature_note(ws)
    wb.save(path)


def sfakt_m(path):
    """Additional-tariff invoice (sfaktM): columns A-I, body rows 16-18; E16 holds the tariff code."""
    wb, ws = new_book("Счет-фактура", landscape=False)
    widths(ws, {"A": 50, "B": 8, "C": 10, "D": 10, "E": 9, "F": 10, "G": 13, "H": 10, "I": 16})
    invoice_header(ws, "I", "СЧЁТ-ФАКТУРА № _____ от ______________",
                   "на оплату медицинской помощи по дополнительному тарифу")
    column_headings(ws, 14, {
        "A": "Наименование (направление расходов, период)",
        "B": "Ед. изм.",
        "C": "Количество",
        "D": "Цена (тариф), руб.",
        "E": "Код тарифа",
        "F": "Налоговая ставка",
        "G": "Сумма налога, руб.",
        "H": "",
        "I": "Стоимость, всего, руб.",
    }, 40)
    style_range(ws, "A16:A18", size=9, h="left", wrap=True)
    style_range(ws, "B16:B18", size=9, h="center")
    style_range(ws, "C16:C18", size=9, h="right", fmt=COUNT)
    style_range(ws, "D16:D18", size=9, h="right", fmt=MONEY)
    style_range(ws, "E16:E18", size=9, h="center")
    style_range(ws, "F16:I18", size=9, h="right", fmt=MONEY)
    ws.row_dimensions[16].height = 64
    column_styles(ws, {"A": ("left", None), "B": ("center", None), "C": ("right", COUNT), "D": ("right", MONEY),
                       "E": ("center", None), "FGHI": ("right", MONEY)})
    signature_note(ws)
    wb.save(path)


def sfakt_budget(path):
    """Summary register of budget-paid care (sfakt_budget): columns A-I. The run writes A1, B3-B13,
    A16/A17 (period, "ВСЕГО"), C16/C17 bed-days, E16 the rate 18, I16/I17 the sum, the grid over
    A16:I17, and the signature row 19 (A19, B19 the head, E19, I19 the accountant) with A21. The
    table's columns are A:B, C:D, E:H and I, each merged under its heading."""
    wb, ws = new_book("Сводный реестр", landscape=False)
    widths(ws, {"A": 40, "B": 16, "C": 10, "D": 2, "E": 8, "F": 4, "G": 4, "H": 4, "I": 16})
    invoice_header(ws, "I", "СВОДНЫЙ РЕЕСТР № _____ от ______________",
                   "за медицинскую помощь, оплачиваемую за счёт средств бюджета")
    parts = [("A", "B", "Наименование (вид медицинской помощи, период)"), ("C", "D", "Количество койко-дней"),
             ("E", "H", "Ставка, %"), ("I", "I", "Сумма, руб.")]
    for i, (first, last, text) in enumerate(parts):
        put(ws, "%s14" % first, text, size=8, bold=True, h="center", wrap=True, border=GRID)
        put(ws, "%s15" % first, i + 1, size=8, h="center", border=GRID)
        for row in (14, 15, 16, 17):
            if first != last:
                ws.merge_cells("%s%d:%s%d" % (first, row, last, row))
    ws.row_dimensions[14].height = 40
    style_range(ws, "A16:B17", size=9, h="left", wrap=True)
    style_range(ws, "C16:D17", size=9, h="right", fmt=COUNT)
    style_range(ws, "E16:H17", size=9, h="center", fmt=COUNT)
    style_range(ws, "I16:I17", size=9, h="right", fmt=MONEY)
    ws.row_dimensions[16].height = 26
    # The signature row: the names left-aligned, with room beside them.
    for col in "ABEI":
        put(ws, "%s19" % col, None, size=9, h="left")
    put(ws, "A21", None, size=9, h="left")
    ws.oddFooter.right.text = "&8стр. &P из &N"
    wb.save(path)


def profils(path):
    """Bed-profile register: A1 title, A3 institution, rows from 7 in columns A-H."""
    wb, ws = new_book("Реестр коек", landscape=False)
    widths(ws, {"A": 40, "B": 10, "C": 10, "D": 15, "E": 15, "F": 15, "G": 10, "H": 12})
    put(ws, "A1", "Реестр коек по профилю", size=12, bold=True, h="center")
    ws.merge_cells("A1:H1")
    put(ws, "A2", "(по пролеченным больным, предъявленным к оплате)", size=9, italic=True, h="center")
    ws.merge_cells("A2:H2")
    put(ws, "A3", None, size=10, bold=True, h="center", wrap=True)
    ws.merge_cells("A3:H3")
    ws.row_dimensions[3].height = 28
    column_headings(ws, 5, {
        "A": "Профиль коек",
        "B": "Койко-дни, всего",
        "C": "Койко-дни, ОМС",
        "D": "Стоимость, всего, руб.",
        "E": "в т.ч. основного лечения, руб.",
        "F": "в т.ч. сопутствующего лечения, руб.",
        "G": "Число случаев",
        "H": "в т.ч. социальных групп",
    }, 52)
    style_range(ws, "A7:A40", size=9, h="left")
    style_range(ws, "B7:C40", size=9, h="right", fmt=COUNT)
    style_range(ws, "D7:F40", size=9, h="right", fmt=MONEY)
    style_range(ws, "G7:H40", size=9, h="right", fmt=COUNT)
    column_styles(ws, {"A": ("left", None), "BC": ("right", COUNT), "DEF": ("right", MONEY), "GH": ("right", COUNT)})
    ws.print_title_rows = "$5:$6"
    ws.oddFooter.right.text = "&8стр. &P из &N"
    wb.save(path)


def sreestr(path):
    """Register of treated patients: A1 title, A3 institution, B4 insurer (out-of-region),
    headings in rows 5-7, the block of one treatment record in A8:S13 (copied per record;
    A5:S13 is copied per insurer)."""
    wb, ws = new_book("Реестр", landscape=True)
    widths(ws, {"A": 19, "B": 10, "C": 21, "D": 10, "E": 8, "F": 11, "G": 6, "H": 6, "I": 6, "J": 6,
                "K": 6, "L": 9, "M": 9, "N": 11, "O": 11, "P": 10, "Q": 10, "R": 10, "S": 10})
    put(ws, "A1", "Реестр пролеченных больных", size=12, bold=True, h="left")
    ws.merge_cells("A1:S1")
    put(ws, "A2", "(медицинская помощь, предъявленная к оплате)", size=9, italic=True, h="left")
    ws.merge_cells("A2:S2")
    put(ws, "A3", None, size=10, bold=True, h="left")
    ws.merge_cells("A3:S3")
    put(ws, "B4", None, size=8, bold=True, italic=True, h="left")

    top = {
        "A": "Серия и № полиса / серия и № документа",
        "B": "№ истории болезни",
        "C": "Фамилия И.О.",
        "D": "Дата рождения",
        "E": "Диагноз: основной / сопутств.",
        "F": "Код МЭС: основной / сопутств. (уровень)",
        "G": "Койко-дни",
        "L": "Профиль",
        "M": "Результат лечения",
        "N": "Стоимость, руб.: всего / основн. / сопутств.",
        "O": "в т.ч. по МЭС",
        "P": "в т.ч. сверх МЭС",
        "Q": "Модерни- зация",
        "R": "в т.ч. ФФОМС",
        "S": "в т.ч. за счёт НСЗ",
    }
    sub = dict(zip("GHIJK", ["всего", "ОМС", "по МЭС", "сверх МЭС", "не опл."]))
    for col in "ABCDEFGHIJKLMNOPQRS":
        put(ws, "%s5" % col, top.get(col), size=7, bold=True, h="center", wrap=True, border=GRID)
        put(ws, "%s6" % col, sub.get(col), size=7, bold=True, h="center", wrap=True, border=GRID)
    for col in "ABCDEFLMNOPQRS":
        ws.merge_cells("%s5:%s6" % (col, col))
    ws.merge_cells("G5:K5")
    for i, col in enumerate("ABCDEFGHIJKLMNOPQRS"):
        put(ws, "%s7" % col, i + 1, size=7, h="center", border=GRID)
    ws.row_dimensions[5].height = 36
    ws.row_dimensions[6].height = 22

    # The record block: thin verticals, a line under the block, money with two decimals.
    edge = Side(style="thin")
    hair = Side(style="hair")
    for r in range(8, 14):
        for i, col in enumerate("ABCDEFGHIJKLMNOPQRS"):
            c = ws["%s%d" % (col, r)]
            c.font = Font(name=FONT, size=8)
            c.alignment = Alignment(horizontal="left" if col in "ABCEFLM" else "right", vertical="center")
            if col in "GHIJK":
                c.number_format = COUNT
            elif col in "NOPQRS":
                c.number_format = MONEY
            elif col == "D":
                c.number_format = "dd.mm.yyyy"
            c.border = Border(left=edge, right=edge, top=edge if r == 8 else hair if col in "NOPQRS" else None,
                              bottom=edge if r == 13 else None)
        ws.row_dimensions[r].height = 11.5
    column_styles(ws, {"ABCEFLM": ("left", None), "D": ("right", "dd.mm.yyyy"), "GHIJK": ("right", COUNT),
                       "NOPQRS": ("right", MONEY)})
    ws.print_title_rows = "$5:$7"
    ws.oddFooter.right.text = "&8стр. &P из &N"
    wb.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    sfakt(os.path.join(out, "sfakt.xlsx"), one_channel=False)
    sfakt(os.path.join(out, "sfakt_on.xlsx"), one_channel=True)
    sfakt_m(os.path.join(out, "sfaktM.xlsx"))
    sfakt_budget(os.path.join(out, "sfakt_budget.xlsx"))
    profils(os.path.join(out, "profils.xlsx"))
    sreestr(os.path.join(out, "sreestr.xlsx"))


if __name__ == "__main__":
    main()

#include "app/WorkbookView.h"

#include "platform/workbook/Workbook.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace workbook;

namespace {

// Sheets larger than this show their first rows only.
constexpr int kPaneMaxRows = 200000;

// Space between a cell's border and its text, in points.
constexpr double kCellPad = 2;

// Excel column width (characters of the default font) in points.
double widthPoints(double chars) { return chars <= 0 ? 0 : (chars * 7 + 5) * 0.75; }

QFont fontOf(const CellFormat& f) {
  QFont font(f.fontName);
  font.setPointSizeF(f.fontSize > 0 ? f.fontSize : 11);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  return font;
}

Qt::Alignment alignmentOf(const CellFormat& f, CellKind kind) {
  Qt::Alignment a;
  switch (f.hAlign) {
    case HAlign::General: a = kind == CellKind::Number ? Qt::AlignRight : Qt::AlignLeft; break;
    case HAlign::Left: a = Qt::AlignLeft; break;
    case HAlign::Center: a = Qt::AlignHCenter; break;
    case HAlign::Right: a = Qt::AlignRight; break;
    case HAlign::Justify: a = Qt::AlignJustify; break;
  }
  switch (f.vAlign) {
    case VAlign::Bottom: a |= Qt::AlignBottom; break;
    case VAlign::Center:
    case VAlign::Justify: a |= Qt::AlignVCenter; break;
    case VAlign::Top: a |= Qt::AlignTop; break;
  }
  return a;
}

// Where each merged area starts, and which cells it covers.
struct Merges {
  std::vector<Range> areas;
  const Range* at(int r, int c) const {
    for (const Range& m : areas)
      if (m.contains(r, c)) return &m;
    return nullptr;
  }
};

void fillPane(QTableWidget* pane, const SheetReader& sheet);

}  // namespace

bool TryWorkbookStep(const QString& path, QString* error, const std::function<void()>& step) {
  QString why;
  try {
    step();
    return true;
  } catch (const Error& e) {
    if (e.text().contains(path)) {
      if (error) *error = e.text();
      return false;
    }
    why = e.text();
  } catch (const std::bad_alloc&) {
    why = QStringLiteral("недостаточно памяти");
  } catch (const std::exception& e) {
    why = QString::fromLocal8Bit(e.what());
  } catch (...) {
    why = QStringLiteral("неизвестная ошибка");
  }
  if (error) *error = QStringLiteral("Не удалось показать книгу %1: %2").arg(path, why);
  return false;
}

void ClearWorkbookPane(QTableWidget* pane) {
  pane->clear();
  pane->setRowCount(0);
  pane->setColumnCount(0);
}

bool ShowWorkbookInPane(QTableWidget* pane, const QString& path, QString* error) {
  ClearWorkbookPane(pane);
  pane->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const bool shown = TryWorkbookStep(path, error, [&] {
    std::unique_ptr<BookReader> book = openBook(path);
    fillPane(pane, book->activeSheet());
  });
  pane->setUpdatesEnabled(true);
  if (!shown) ClearWorkbookPane(pane);
  return shown;
}

namespace {

void fillPane(QTableWidget* pane, const SheetReader& sheet) {
  const Range used = sheet.usedRange();
  if (used.isEmpty()) return;
  const int rows = std::min(used.row2, kPaneMaxRows), cols = used.col2;
  pane->setUpdatesEnabled(false);
  pane->setRowCount(rows);
  pane->setColumnCount(cols);
  QStringList headers;
  for (int c = 1; c <= cols; ++c) headers << columnName(c);
  pane->setHorizontalHeaderLabels(headers);
  for (int c = 1; c <= cols; ++c) pane->setColumnWidth(c - 1, int(widthPoints(sheet.columnWidth(c)) / 0.75));
  // A row the sheet makes higher than the pane's own, for the lines of a wrapped text, is as high.
  for (int r = 1; r <= rows; ++r)
    if (const int h = int(std::ceil(sheet.rowHeight(r) / 0.75)); h > pane->rowHeight(r - 1))
      pane->setRowHeight(r - 1, h);
  for (int r = used.row1; r <= rows; ++r)
    for (int c = used.col1; c <= cols; ++c) {
      const QString text = sheet.text(r, c);
      if (text.isEmpty()) continue;
      const CellFormat f = sheet.format(r, c);
      auto* item = new QTableWidgetItem(text);
      if (f.bold || f.italic) {
        QFont font = pane->font();
        font.setBold(f.bold);
        font.setItalic(f.italic);
        item->setFont(font);
      }
      item->setTextAlignment(alignmentOf(f, sheet.value(r, c).kind));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      pane->setItem(r - 1, c - 1, item);
    }
  for (const Range& m : sheet.merges())
    if (m.row1 <= rows && m.col2 <= cols)
      pane->setSpan(m.row1 - 1, m.col1 - 1, std::min(m.row2, rows) - m.row1 + 1, m.cols());
}

}  // namespace

namespace {

// The used range in points: the left edge of every column (and the right edge of the last), the
// height of every row, and the scale that fits the columns into the page width.
struct SheetGeometry {
  Range used;
  std::vector<double> x, h;
  double scale = 1.0;
  double dpi = 72.0;
  double unit = 1.0;  // device pixels per point of the sheet
};

// The width in points that a number needs in its cell: a number is never cut, its column is drawn
// wider instead.
double numberWidthPoints(const QString& text, const CellFormat& f, const QPaintDevice* device) {
  const double pointsPerPixel = 72.0 / device->logicalDpiX();
  return QFontMetricsF(fontOf(f), device).horizontalAdvance(text) * pointsPerPixel + 2 * kCellPad + 1;
}

SheetGeometry measureSheet(const SheetReader& sheet, const Range& used, const Merges& merges, double pageWidth,
                           const QPaintDevice* device) {
  SheetGeometry g;
  g.used = used;
  g.x.assign(size_t(used.cols()) + 1, 0.0);
  g.h.assign(size_t(used.rows()), 0.0);
  std::vector<double> widths(size_t(used.cols()), 0.0);
  for (int c = used.col1; c <= used.col2; ++c) widths[size_t(c - used.col1)] = widthPoints(sheet.columnWidth(c));
  for (int r = used.row1; r <= used.row2; ++r)
    for (int c = used.col1; c <= used.col2; ++c) {
      if (sheet.value(r, c).kind != CellKind::Number || merges.at(r, c)) continue;
      const CellFormat f = sheet.format(r, c);
      if (f.wrap) continue;
      double& w = widths[size_t(c - used.col1)];
      w = std::max(w, numberWidthPoints(sheet.text(r, c), f, device));
    }
  for (int c = used.col1; c <= used.col2; ++c)
    g.x[size_t(c - used.col1 + 1)] = g.x[size_t(c - used.col1)] + widths[size_t(c - used.col1)];
  for (int r = used.row1; r <= used.row2; ++r) g.h[size_t(r - used.row1)] = sheet.rowHeight(r);
  const double totalWidth = g.x.back();
  g.scale = totalWidth > pageWidth && totalWidth > 0 ? pageWidth / totalWidth : 1.0;
  g.dpi = device->logicalDpiX();
  g.unit = g.dpi / 72.0 * g.scale;
  return g;
}

// Rows a page break does not part: the rows of a merged area, and a block of totals (a row
// beginning "Итого" with the rows of text straight after it). For each row of the used range the
// first row of the block it belongs to; a row outside any block is its own.
std::vector<int> blockStarts(const SheetReader& sheet, const Merges& merges, const Range& used) {
  std::vector<int> start(size_t(used.rows()));
  for (int r = used.row1; r <= used.row2; ++r) start[size_t(r - used.row1)] = r;
  const auto join = [&](int first, int last) {
    for (int r = std::max(first, used.row1); r <= std::min(last, used.row2); ++r)
      start[size_t(r - used.row1)] = std::min(start[size_t(r - used.row1)], first);
  };
  for (const Range& m : merges.areas)
    if (m.rows() > 1) join(m.row1, m.row2);
  const auto rowText = [&](int r, bool totals) {
    for (int c = used.col1; c <= used.col2; ++c) {
      const QString text = sheet.text(r, c).trimmed();
      if (!text.isEmpty() && (!totals || text.startsWith(QStringLiteral("Итого")))) return true;
    }
    return false;
  };
  for (int r = used.row1; r <= used.row2; ++r) {
    if (!rowText(r, true)) continue;
    int last = r;
    while (last < used.row2 && rowText(last + 1, false)) ++last;
    join(r, last);
    r = last;
  }
  // A block that overlaps another starts where that one starts.
  for (int& s : start) s = std::min(s, start[size_t(s - used.row1)]);
  return start;
}

// First and last row of each page. The pages after the print titles have them drawn on top
// (titleHeight); a page break never falls inside a block that fits a page.
std::vector<std::pair<int, int>> pageRows(const SheetGeometry& g, double pageHeight, int titlesLast,
                                          double titleHeight, const std::vector<int>& starts) {
  std::vector<std::pair<int, int>> pages;
  const auto height = [&](int r) { return g.h[size_t(r - g.used.row1)] * g.scale; };
  int first = g.used.row1;
  double filled = 0;
  for (int r = g.used.row1; r <= g.used.row2; ++r) {
    const double room = first > titlesLast ? pageHeight - titleHeight : pageHeight;
    if (filled + height(r) > room && r > first) {
      int cut = r;
      if (const int start = starts[size_t(r - g.used.row1)]; start > first) {
        double block = 0;
        for (int b = start; b <= r; ++b) block += height(b);
        if (block <= pageHeight - titleHeight) cut = start;
      }
      pages.push_back({first, cut - 1});
      first = cut;
      filled = 0;
      r = cut - 1;  // the next page starts with the row cut off
      continue;
    }
    filled += height(r);
  }
  pages.push_back({first, g.used.row2});
  return pages;
}

QPen linePen(Line line, double dpi) {
  double w = 0.5;
  Qt::PenStyle style = Qt::SolidLine;
  switch (line) {
    case Line::None: return QPen(Qt::NoPen);
    case Line::Hair: w = 0.25; break;
    case Line::Thin: w = 0.5; break;
    case Line::Medium: w = 1.0; break;
    case Line::Thick: w = 1.5; break;
    case Line::Double: w = 1.25; break;
    case Line::Dashed: style = Qt::DashLine; break;
    case Line::Dotted: style = Qt::DotLine; break;
  }
  QPen pen(Qt::black, w * dpi / 72.0, style);
  pen.setCapStyle(Qt::SquareCap);
  return pen;
}

// Cell rectangles in device pixels on the page of rows pr1..pr2.
class PageCells {
 public:
  // top: where the first row starts, in points of the sheet (below the print titles).
  PageCells(const SheetGeometry& g, int pr1, int pr2, double top = 0)
      : g_(g), pr1_(pr1), pr2_(pr2), y_(size_t(pr2 - pr1 + 2), top) {
    for (int r = pr1; r <= pr2; ++r) y_[size_t(r - pr1 + 1)] = (top += g.h[size_t(r - g.used.row1)]);
  }
  int first() const { return pr1_; }
  int last() const { return pr2_; }
  QRectF rect(int r1, int c1, int r2, int c2) const {
    const std::vector<double>& x = g_.x;
    const int col1 = g_.used.col1;
    return QRectF(x[size_t(c1 - col1)] * g_.unit, rowTop(r1) * g_.unit,
                  (x[size_t(std::min(c2, g_.used.col2) - col1 + 1)] - x[size_t(c1 - col1)]) * g_.unit,
                  (rowTop(std::min(r2, pr2_) + 1) - rowTop(r1)) * g_.unit);
  }

 private:
  double rowTop(int r) const { return r <= pr1_ ? y_.front() : r > pr2_ + 1 ? y_.back() : y_[size_t(r - pr1_)]; }
  const SheetGeometry& g_;
  int pr1_, pr2_;
  std::vector<double> y_;
};

// Where the texts of a page are drawn; a merged area's text is drawn in its first cell over the whole
// area, and again at the top of a page that splits the area. A text of one line wider than its cell
// runs on into the empty cells beside it, as in a spreadsheet program.
std::vector<SheetTextBox> layOutTexts(const SheetReader& sheet, const Merges& merges, const SheetGeometry& g,
                                      const PageCells& page, const QPaintDevice* device, int pageIndex) {
  std::vector<SheetTextBox> boxes;
  const auto freeCell = [&](int r, int c) { return !merges.at(r, c) && sheet.text(r, c).isEmpty(); };
  for (int r = page.first(); r <= page.last(); ++r)
    for (int c = g.used.col1; c <= g.used.col2; ++c) {
      const Range* m = merges.at(r, c);
      if (m && !(m->col1 == c && (m->row1 == r || (r == page.first() && m->row1 < page.first())))) continue;
      const int tr = m ? m->row1 : r;
      const QString text = sheet.text(tr, c);
      if (text.isEmpty()) continue;
      const CellFormat f = sheet.format(tr, c);
      const CellKind kind = sheet.value(tr, c).kind;
      SheetTextBox box;
      box.page = pageIndex;
      box.row = tr;
      box.col = c;
      box.text = text;
      box.number = kind == CellKind::Number;
      box.font = fontOf(f);
      box.font.setPointSizeF(box.font.pointSizeF() * g.scale);
      box.flags = int(alignmentOf(f, kind));
      if (f.wrap) box.flags |= Qt::TextWordWrap;
      box.cell = m ? page.rect(r, m->col1, m->row2, m->col2) : page.rect(r, c, r, c);
      int c1 = c, c2 = c;
      if (!m && !f.wrap && !box.number) {
        const double pad = kCellPad * g.unit;
        const double need = QFontMetricsF(box.font, device).horizontalAdvance(text) + 2 * pad;
        const bool right = box.flags & Qt::AlignRight, centre = box.flags & Qt::AlignHCenter;
        const auto width = [&] { return page.rect(r, c1, r, c2).width(); };
        const auto canRight = [&] { return (!right || centre) && c2 < g.used.col2 && freeCell(r, c2 + 1); };
        const auto canLeft = [&] { return (right || centre) && c1 > g.used.col1 && freeCell(r, c1 - 1); };
        const QRectF own = box.cell;
        if (centre && own.width() < need) {
          // A centred text takes the same room both ways as far as the empty cells beside it go;
          // where a filled one stops it on one side, it takes more on the other.
          const double left = own.center().x() - need / 2, rightEdge = own.center().x() + need / 2;
          while (page.rect(r, c1, r, c1).left() > left && canLeft()) --c1;
          while (page.rect(r, c2, r, c2).right() < rightEdge && canRight()) ++c2;
          while (width() < need && canRight()) ++c2;
          while (width() < need && canLeft()) --c1;
          const QRectF wide = page.rect(r, c1, r, c2);
          box.cell = wide.width() < need
                         ? wide
                         : QRectF(std::clamp(left, wide.left(), wide.right() - need), own.top(), need, own.height());
        } else {
          while (width() < need) {
            const bool toRight = canRight(), toLeft = canLeft();
            if (toRight) ++c2;
            if (toLeft) --c1;
            if (!toRight && !toLeft) break;
          }
          box.cell = page.rect(r, c1, r, c2);
        }
      }
      boxes.push_back(box);
    }
  return boxes;
}

void paintTexts(QPainter& painter, const std::vector<SheetTextBox>& boxes, const SheetGeometry& g) {
  const double pad = kCellPad * g.unit;
  for (const SheetTextBox& box : boxes) {
    painter.setFont(box.font);
    painter.setPen(Qt::black);
    painter.save();
    painter.setClipRect(box.cell);
    painter.drawText(box.cell.adjusted(pad, 0, -pad, 0), box.flags, box.text);
    painter.restore();
  }
}

// The borders of a page, drawn after the texts; a merged area takes the outer edges of its cells.
void paintBorders(QPainter& painter, const SheetReader& sheet, const Merges& merges, const SheetGeometry& g,
                  const PageCells& page) {
  for (int r = page.first(); r <= page.last(); ++r)
    for (int c = g.used.col1; c <= g.used.col2; ++c) {
      const CellFormat f = sheet.format(r, c);
      if (f.left == Line::None && f.right == Line::None && f.top == Line::None && f.bottom == Line::None &&
          !f.diagonalUp && !f.diagonalDown)
        continue;
      const QRectF cell = page.rect(r, c, r, c);
      const Range* m = merges.at(r, c);
      auto edge = [&](Line line, QPointF a, QPointF b, bool inside) {
        if (line == Line::None || inside) return;
        painter.setPen(linePen(line, g.dpi));
        painter.drawLine(a, b);
      };
      edge(f.left, cell.topLeft(), cell.bottomLeft(), m && c > m->col1);
      edge(f.right, cell.topRight(), cell.bottomRight(), m && c < m->col2);
      edge(f.top, cell.topLeft(), cell.topRight(), m && r > m->row1);
      edge(f.bottom, cell.bottomLeft(), cell.bottomRight(), m && r < m->row2);
      if (f.diagonalDown) edge(Line::Thin, cell.topLeft(), cell.bottomRight(), false);
      if (f.diagonalUp) edge(Line::Thin, cell.bottomLeft(), cell.topRight(), false);
    }
}

}  // namespace

namespace {

// The pages of a sheet on a device, and what each page draws: its rows, below the print titles on
// the pages after them.
struct SheetPages {
  Merges merges;
  SheetGeometry g;
  std::vector<std::pair<int, int>> pages;
  std::pair<int, int> titles{0, 0};
  double titleHeight = 0;  // in points of the sheet
  SheetPages(QPagedPaintDevice* device, const SheetReader& sheet) : merges{sheet.merges()} {
    const QRectF area = device->pageLayout().paintRect(QPageLayout::Point);
    g = measureSheet(sheet, sheet.usedRange(), merges, area.width(), device);
    const auto [t1, t2] = sheet.printTitleRows();
    if (t1 >= g.used.row1 && t2 <= g.used.row2 && t1 <= t2) {
      double h = 0;
      for (int r = t1; r <= t2; ++r) h += g.h[size_t(r - g.used.row1)];
      // Titles that leave less than half a page for the rows are not repeated.
      if (h * g.scale < area.height() / 2) {
        titles = {t1, t2};
        titleHeight = h;
      }
    }
    pages = pageRows(g, area.height(), titles.first ? titles.second : g.used.row2, titleHeight * g.scale,
                     blockStarts(sheet, merges, g.used));
  }
  bool titledPage(size_t p) const { return titles.first && pages[p].first > titles.second; }
  // What page p draws: the titles (when repeated there), then its rows.
  std::vector<PageCells> parts(size_t p) const {
    if (!titledPage(p)) return {PageCells(g, pages[p].first, pages[p].second)};
    return {PageCells(g, titles.first, titles.second), PageCells(g, pages[p].first, pages[p].second, titleHeight)};
  }
};

}  // namespace

void UseSheetPage(QPagedPaintDevice* device, const SheetReader& sheet) {
  device->setPageOrientation(sheet.landscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
  const PageMargins m = sheet.pageMargins();
  device->setPageMargins(QMarginsF(m.left, m.top, m.right, m.bottom) * 72.0, QPageLayout::Point);
}

int PaintSheet(QPagedPaintDevice* device, const SheetReader& sheet) {
  QPainter painter;
  if (!painter.begin(device)) return 0;
  if (sheet.usedRange().isEmpty()) return 1;  // one empty page
  const SheetPages sp(device, sheet);
  for (size_t p = 0; p < sp.pages.size(); ++p) {
    if (p > 0) device->newPage();
    for (const PageCells& page : sp.parts(p)) {
      paintTexts(painter, layOutTexts(sheet, sp.merges, sp.g, page, device, int(p)), sp.g);
      paintBorders(painter, sheet, sp.merges, sp.g, page);
    }
  }
  painter.end();
  return int(sp.pages.size());
}

std::vector<SheetTextBox> SheetTextBoxes(QPagedPaintDevice* device, const SheetReader& sheet) {
  std::vector<SheetTextBox> all;
  if (sheet.usedRange().isEmpty()) return all;
  const SheetPages sp(device, sheet);
  for (size_t p = 0; p < sp.pages.size(); ++p)
    for (const PageCells& page : sp.parts(p))
      for (SheetTextBox& b : layOutTexts(sheet, sp.merges, sp.g, page, device, int(p))) all.push_back(std::move(b));
  return all;
}

bool PreviewExcelFile(const QString& path, QWidget* parent, QString* error) {
  std::unique_ptr<BookReader> book;
  if (!TryWorkbookStep(path, error, [&] { book = openBook(path); })) return false;
  const SheetReader& sheet = book->activeSheet();
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(path);
  UseSheetPage(&printer, sheet);
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setWindowTitle(QStringLiteral("Предварительный просмотр - %1").arg(path));
  // Nothing may be thrown through the dialog's event loop: a failure closes the dialog and is told.
  bool painted = true;
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) {
    if (painted) painted = TryWorkbookStep(path, error, [&] { PaintSheet(p, sheet); });
    if (!painted) QMetaObject::invokeMethod(&dialog, &QDialog::reject, Qt::QueuedConnection);
  });
  dialog.exec();
  return painted;
}

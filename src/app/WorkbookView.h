#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

class QPagedPaintDevice;
class QTableWidget;
class QWidget;

namespace workbook {
class SheetReader;
}

// Runs a step of showing a workbook file. Whatever it throws (a damaged file, memory running out)
// becomes false with *error: a message naming the file.
bool TryWorkbookStep(const QString& path, QString* error, const std::function<void()>& step);

// The main window's workbook pane: the active sheet of an xlsx or xls file as a read-only table.
// False with *error (naming the file) when the file cannot be read; the pane is then empty.
bool ShowWorkbookInPane(QTableWidget* pane, const QString& path, QString* error);
// Empties the workbook pane.
void ClearWorkbookPane(QTableWidget* pane);

// Print preview of a workbook file's active sheet (its used range with borders, fonts and merges),
// from which the user prints. False with *error (naming the file) when the file cannot be read or
// drawn.
bool PreviewExcelFile(const QString& path, QWidget* parent, QString* error = nullptr);

// Sets the page of a printer or PDF writer as the sheet's page setup asks: orientation and margins.
void UseSheetPage(QPagedPaintDevice* device, const workbook::SheetReader& sheet);

// Draws the sheet's used range on the pages of a printer or PDF writer, scaled down to the page
// width when wider, its print titles on top of every page after them, and never breaking a page
// inside a merged area or a block of totals that fits a page; returns the number of pages.
int PaintSheet(QPagedPaintDevice* device, const workbook::SheetReader& sheet);

// One text of a drawn sheet: the cell it belongs to, and the rectangle of the page (device pixels)
// in which it is drawn and beyond which nothing of it shows: the cell, a merged area, or the cell
// with the empty neighbours a long text runs into.
struct SheetTextBox {
  int page = 0, row = 0, col = 0;
  QString text;
  bool number = false;
  QFont font;
  int flags = 0;
  QRectF cell;
};
// The texts PaintSheet draws on the device's pages.
std::vector<SheetTextBox> SheetTextBoxes(QPagedPaintDevice* device, const workbook::SheetReader& sheet);

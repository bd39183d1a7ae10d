#pragma once

#include <QString>

class QTableWidget;
class QWidget;

// The main window's workbook pane: the active sheet of an xlsx or xls file as a read-only table.
bool ShowWorkbookInPane(QTableWidget* pane, const QString& path, QString* error);

// Print preview of a workbook file's active sheet (its used range with borders, fonts and merges).
void PreviewExcelFile(const QString& path, QWidget* parent);

#include "app/WorkbookView.h"

#include <QTableWidget>

bool ShowWorkbookInPane(QTableWidget* pane, const QString& path, QString* error) {
  pane->clear();
  if (error) *error = QStringLiteral("Не удалось открыть книгу %1").arg(path);
  return false;
}

void PreviewExcelFile(const QString&, QWidget*) {}

// The main window's folder and file panes: the folder list, the report files of a folder, and the
// chosen file shown (text or workbook) and printed.
#include "app/TfmVornak.h"

#include "app/WorkbookView.h"
#include "app/Widgets.h"
#include "common/AppState.h"
#include "common/Operator.h"
#include "platform/codepage/Codepage.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSqlRecord>
#include <QTableWidget>

bool TfmVornak::SetFolder(const QString& path) {
  const QDir dir(path);
  if (path.isEmpty() || !dir.exists()) return false;
  // The folder is compared by absolute path, so reloading the same folder (as after a run) keeps
  // the file that is shown.
  if (dir.absolutePath() != currentFolder_) {  // the file shown belongs to the folder left
    re->clear();
    ClearWorkbookPane(Ole1);
    showWorkbookPane(false);
  }
  currentFolder_ = dir.absolutePath();
  lbFullPath->setText(currentFolder_);
  dlb->clear();
  // A root folder has no parent, so it gets no ".." entry.
  if (!dir.isRoot()) {
    auto* up = new QListWidgetItem(QStringLiteral(".."), dlb);
    up->setData(Qt::UserRole, QFileInfo(currentFolder_).absolutePath());
  }
  for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QListWidgetItem(sub.fileName(), dlb);
    item->setData(Qt::UserRole, sub.absoluteFilePath());
  }
  // The file list is rebuilt after currentFolder_ is updated, because refreshFileList reads it.
  refreshFileList();
  return true;
}

void TfmVornak::refreshFileList() {
  flb->clear();
  // The mask is split on ';'. For example, "*.txt;*.xls" gives two patterns, and empty pieces are
  // dropped.
  const QStringList patterns = fileMask_.split(';', Qt::SkipEmptyParts);
  if (patterns.isEmpty()) return;  // an empty filter list would list every file
  for (const QFileInfo& f : QDir(currentFolder_).entryInfoList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase))
    flb->addItem(f.fileName());
}

void TfmVornak::bbGoDirClick() {
  // The column names follow the hospital radio ids: id 0 reads DIR, id 1 DIRDN, id 2 DIRDOM and id
  // 3 DIRDNST.
  static const char* const kColumns[] = {"DIR", "DIRDN", "DIRDOM", "DIRDNST"};
  const int type = rgStacGroup->checkedId();
  QString folder;
  // With no current row or no checked type, the institution folder stays empty.
  if (const QSqlRecord* row = CurrentLpuRow(); row && type >= 0 && type < 4)
    folder = row->value(QString::fromLatin1(kColumns[type])).toString();
  QString root = Config::defaultRepPath();
  if (app_.SettingsIni) {
    // The ini is reloaded so that a report path changed since start-up is used.
    app_.SettingsIni->reload();
    root = ReadRepPath(*app_.SettingsIni);
  }
  QString path;
  // path is filled only to name the folder in the error message; the folder actually opened comes
  // from ResolveStandardReportFolder.
  StandardReportFolder(root, Year(), MonthIndex() + 1, folder, &path);
  const QString found = ResolveStandardReportFolder(root, Year(), MonthIndex() + 1, folder);
  if (found.isEmpty() || !SetFolder(found))
    op_.message(QStringLiteral("Не найдена папка ") + path, QStringLiteral("Ошибка"), MsgIcon::Error);
}

QString TfmVornak::SelectedFilePath() const {
  const QListWidgetItem* item = flb->currentItem();
  if (!item) return {};
  return QDir(currentFolder_).filePath(item->text());
}

void TfmVornak::showWorkbookPane(bool workbook) {
  if (workbook) {
    re->hide();
    Ole1->show();
  } else {
    Ole1->hide();
    re->show();
  }
}

void TfmVornak::flbClick() {
  const QString path = SelectedFilePath();
  if (path.isEmpty()) return;
  // The suffix is upper-cased, so "a.xls" and "a.XLS" are both treated as workbooks.
  const QString ext = QLatin1Char('.') + QFileInfo(path).suffix().toUpper();
  if (ext == QStringLiteral(".XLS") || ext == QStringLiteral(".XLSX")) {
    QString error;
    const bool shown = ShowWorkbookInPane(Ole1, path, &error);
    // If the workbook cannot be shown, the text pane takes its place.
    showWorkbookPane(shown);
    if (!shown) op_.message(error, QStringLiteral("Ошибка"), MsgIcon::Error);
    return;
  }
  showWorkbookPane(false);
  if (ext == QStringLiteral(".TXT") || ext == QStringLiteral(".PRN")) {
    bool ok = false;
    // Text reports are read as CP1251.
    const QString text = codepage::readCp1251File(path, &ok);
    if (!ok) {
      op_.message(QStringLiteral("Не удалось открыть файл ") + path, QStringLiteral("Ошибка"), MsgIcon::Error);
      return;
    }
    re->setPlainText(text);
  } else if (ext == QStringLiteral(".DBF")) {
    // DBF files clear the text pane. Any other extension leaves the pane's text as it was.
    re->clear();
  }
}

void TfmVornak::PrintTextPane(QPrinter* printer) { PrintPlainText(re, printer); }

void TfmVornak::BitBtn1Click() {
  // The visible pane decides what is printed: text with a print dialog, or the selected workbook
  // previewed.
  if (Ole1->isHidden()) {
    PrintPlainTextAsked(re, this);
    return;
  }
  QString error;
  if (!PreviewExcelFile(SelectedFilePath(), this, &error))
    op_.message(error, QStringLiteral("Ошибка"), MsgIcon::Error);
}

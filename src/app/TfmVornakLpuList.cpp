// The main window's institution list: opening it, the current row and the marks.
#include "app/TfmVornak.h"

#include "app/LpuGridModel.h"
#include "common/AppState.h"
#include "common/Operator.h"
#include "data/Firebird.h"
#include "data/ServerTexts.h"

#include <QTableView>

#include <algorithm>

bool TfmVornak::ReopenLpuList() {
  // false: the connection is looked up without being opened; firebird::open opens it.
  QSqlDatabase ibdb = QSqlDatabase::database(QString::fromLatin1(kFundConnection), false);
  QString error;
  // The list is opened only if the connection opened, because && short-circuits.
  const bool ok = firebird::open(ibdb, &error) && lpu_.open(ibdb, lpuDbeg, lpuInog, &error);
  if (!ok) {
    // On failure the list is closed so the grid shows empty, and the error is kept for the
    // caller's message.
    lpu_.close();
    fundDbError_ = error;
  } else {
    fundDbError_.clear();
  }
  // The model is reset on both paths so the grid matches lpu_.
  gridModel_->reset();
  if (lpu_.size() > 0) DBGrid1->selectRow(0);
  return ok;
}

void TfmVornak::reopenLpuListForChosenMonth() {
  // WhoDetail 2 opens the list with the out-of-region flag set to 1; any other value uses 0.
  lpuInog = app_.WhoDetail == 2 ? 1 : 0;
  // The list starts at day 1 of the chosen month. For example, index 2 gives month 3.
  lpuDbeg = QDate(Year(), MonthIndex() + 1, 1);
  if (!ReopenLpuList()) op_.message(firebird::explainServerText(fundDbError_), QStringLiteral("Ошибка"), MsgIcon::Error);
}

int TfmVornak::CurrentLpuId() const {
  const QModelIndex i = DBGrid1->currentIndex();
  if (lpu_.size() == 0) return 0;
  // With no current index, the first row's id is used.
  return lpu_.id(i.isValid() ? i.row() : 0);
}

const QSqlRecord* TfmVornak::CurrentLpuRow() const {
  if (lpu_.size() == 0) return nullptr;
  const QModelIndex i = DBGrid1->currentIndex();
  // An invalid or out-of-range row falls back to row 0.
  return &lpu_.row(i.isValid() && i.row() < lpu_.size() ? i.row() : 0);
}

// Ids are kept as decimal strings, so lookups convert the int first.
bool TfmVornak::IsLpuMarked(int id) const { return MarkedLpuList.contains(QString::number(id)); }

void TfmVornak::markLpu(const QString& id) {
  // Sorted, without duplicates.
  const auto at = std::lower_bound(MarkedLpuList.begin(), MarkedLpuList.end(), id);
  // An id already present is left alone. Order is string order, so "10" sorts before "9".
  if (at != MarkedLpuList.end() && *at == id) return;
  MarkedLpuList.insert(at, id);
}

void TfmVornak::DBGrid1DblClick() {
  // Double-clicking toggles marks only in multi-select mode with a non-empty list.
  if (!app_.MultiSelectMode || lpu_.size() == 0) return;
  const QString id = QString::number(CurrentLpuId());
  if (MarkedLpuList.contains(id))
    MarkedLpuList.removeAll(id);
  else
    markLpu(id);
  gridModel_->repaint();
}

void TfmVornak::N1Click() {
  for (int i = 0; i < lpu_.size(); ++i) markLpu(QString::number(lpu_.id(i)));
  gridModel_->repaint();
  if (lpu_.size() > 0) DBGrid1->selectRow(lpu_.size() - 1);  // the walk leaves the cursor on the last row
}

void TfmVornak::N3Click() {
  for (int i = 0; i < lpu_.size(); ++i) {
    const QString flag = lpu_.flag(i);
    // Only rows whose flag is "+" or "V+" are marked.
    if (flag == QStringLiteral("+") || flag == QStringLiteral("V+")) markLpu(QString::number(lpu_.id(i)));
  }
  gridModel_->repaint();
  if (lpu_.size() > 0) DBGrid1->selectRow(lpu_.size() - 1);
}

void TfmVornak::N2Click() {
  // Clearing every mark needs only a repaint, since the rows themselves do not change.
  MarkedLpuList.clear();
  gridModel_->repaint();
}

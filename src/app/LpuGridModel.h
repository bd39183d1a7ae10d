#pragma once

#include "data/LpuList.h"

#include <QAbstractTableModel>
#include <QStringList>

// Grid columns "Код", "ЛПУ" and the upload mark over the institution list; marked rows are
// drawn sky blue with white text.
class LpuGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  LpuGridModel(LpuList& list, const QStringList& marked, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void reset();
  void repaint();

 private:
  LpuList& list_;
  const QStringList& marked_;
};

#pragma once

#include "data/LpuList.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QStyledItemDelegate>

// Grid columns "Код", "ЛПУ" and the upload mark over the institution list; marked rows are
// drawn sky blue with white text.
class LpuGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int MarkedRole = Qt::UserRole + 1;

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

// Cell drawing of the grid: a marked row's cells are filled sky blue, selected or not, and carry
// their text in white 2 pixels right of and below the cell's corner; other rows draw as usual.
class LpuGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

/*
 * Shows the institution list as a three-column grid. The model reads ids, names and flags from the
 * LpuList it references, and marks a row when its id, as text, is in the referenced marked list.
 * The delegate paints marked rows itself from the model's roles. Both lists are held by reference
 * and must outlive the model; after they change, reset() or repaint() makes views read them again.
 */
#include "app/LpuGridModel.h"

#include <QColor>
#include <QFont>
#include <QPainter>

namespace {
const QColor kSkyBlue(0xA6, 0xCA, 0xF0);
}

LpuGridModel::LpuGridModel(LpuList& list, const QStringList& marked, QObject* parent)
    : QAbstractTableModel(parent), list_(list), marked_(marked) {}

int LpuGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.size(); }
int LpuGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant LpuGridModel::data(const QModelIndex& index, int role) const {
  // A row at or past the list's end gives an empty value.
  if (!index.isValid() || index.row() >= list_.size()) return {};
  const int r = index.row();
  const bool marked = marked_.contains(QString::number(list_.id(r)));
  switch (role) {
    case MarkedRole: return marked;
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0: return list_.id(r);
        case 1: return list_.name(r);
        default: return list_.flag(r);
      }
    case Qt::BackgroundRole:
      if (marked) return kSkyBlue;
      return {};
    case Qt::ForegroundRole:
      if (marked) return QColor(Qt::white);
      if (index.column() == 2) return QColor(Qt::darkGray);
      return {};
    case Qt::FontRole:
      if (index.column() == 2) {
        QFont f;
        f.setBold(true);
        return f;
      }
      return {};
    default: return {};
  }
}

QVariant LpuGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0: return QStringLiteral("Код");
    case 1: return QStringLiteral("ЛПУ");
    default: return QStringLiteral(" ");
  }
}

// Begins and ends a reset with nothing between, so attached views drop their state and re-read the
// row count and data after the list changed.
void LpuGridModel::reset() {
  beginResetModel();
  endResetModel();
}

void LpuGridModel::repaint() {
  // For when the marks changed but the rows did not: every cell of all three columns is reported
  // changed. An empty list emits nothing.
  if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 2));
}

void LpuGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!index.data(LpuGridModel::MarkedRole).toBool()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  painter->save();
  // Marked cells are filled here regardless of the option's state, so a selected marked row still
  // shows sky blue.
  painter->fillRect(option.rect, kSkyBlue);
  painter->setPen(Qt::white);
  const QVariant font = index.data(Qt::FontRole);
  painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
  painter->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
  painter->restore();
}

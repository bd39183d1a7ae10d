#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <vector>

// The list of institutions with the count of their accepted reports of one month.
class LpuList {
 public:
  static const char* sql();

  // Runs the query for the month starting dbeg and the INOGOR value inog; false with *error.
  bool open(QSqlDatabase db, const QDate& dbeg, int inog, QString* error);
  void close() { rows_.clear(); }

  int size() const { return static_cast<int>(rows_.size()); }
  const QSqlRecord& row(int i) const { return rows_[i].record; }
  int id(int i) const;
  QString name(int i) const;
  QString flag(int i) const { return rows_[i].flag; }
  // Row of an institution id, -1 when absent.
  int indexOf(int id) const;

  void setWhoDetail(int whoDetail) { whoDetail_ = whoDetail; }

 private:
  struct Row {
    QSqlRecord record;
    QString flag;
  };
  std::vector<Row> rows_;
  int whoDetail_ = 1;
};

// The upload mark of a row: empty in work mode 1 or without accepted reports, "+" when none is
// uploaded, "V" when all are, "V+" when some are.
QString LpuUploadFlag(int whoDetail, int rCnt, int uplCnt);
// INOGOR value the list counts for a work mode: 2 in mode 1, 1 in mode 2, else 0.
int LpuInogFor(int whoDetail);

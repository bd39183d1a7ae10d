/*
 * Loads every institution row with its mcod and, for one start date and INOGOR value, the count of
 * its distinct reports marked seen in both places and how many of them are uploaded, then keeps
 * each record with an upload flag. The flag uses the work mode set through setWhoDetail, so that
 * has to be set before open.
 */
#include "data/LpuList.h"

#include "data/Statements.h"

#include <QVariant>

const char* LpuList::sql() {
  return "select lpu.*, lm.mcod, t.r_cnt, t.upl_cnt, t.date_beg from LPU "
         "left join lpu_mcod lm on lm.lpu_id=lpu.id "
         "left join (select r.lpu, r.date_beg, count(distinct r.repn) r_cnt, sum(coalesce(r.uploaded,0)) upl_cnt from reports r "
         "           where r.see1=1 and r.see2=1 and r.date_beg=:dbeg and r.inogor=:inog "
         "           group by r.lpu, r.date_beg) t on t.lpu=lpu.id "
         "order by lpu.ID";
}

bool LpuList::open(QSqlDatabase db, const QDate& dbeg, int inog, QString* error) {
  rows_.clear();
  Statement q(db);
  if (!q.tryPrepare(QString::fromLatin1(sql()), error)) return false;
  // The month start is bound as a timestamp at midnight, and the INOGOR value as text.
  q.bind(QStringLiteral(":dbeg"), QDateTime(dbeg, QTime(0, 0)));
  q.bind(QStringLiteral(":inog"), QString::number(inog));
  if (!q.tryExec(error)) return false;
  while (q.next()) {
    Row r{q.record(), {}};
    // An institution without matching reports has null counts, which toInt turns into 0, so its
    // flag is empty.
    r.flag = LpuUploadFlag(whoDetail_, r.record.value("R_CNT").toInt(), r.record.value("UPL_CNT").toInt());
    rows_.push_back(std::move(r));
  }
  return true;
}

int LpuList::id(int i) const { return rows_[i].record.value("ID").toInt(); }
QString LpuList::name(int i) const { return rows_[i].record.value("NAME").toString(); }

// A linear scan that returns the first match; an institution joined to several mcod rows has
// several rows, and only the first is found.
int LpuList::indexOf(int id) const {
  for (int i = 0; i < size(); ++i)
    if (this->id(i) == id) return i;
  return -1;
}

// E.g. rCnt 3 with uplCnt 3 gives "V", uplCnt 0 gives "+", and uplCnt 1 gives "V+".
QString LpuUploadFlag(int whoDetail, int rCnt, int uplCnt) {
  if (whoDetail == 1 || rCnt <= 0) return {};
  if (uplCnt == 0) return QStringLiteral("+");
  return uplCnt == rCnt ? QStringLiteral("V") : QStringLiteral("V+");
}

int LpuInogFor(int whoDetail) {
  if (whoDetail == 1) return 2;
  if (whoDetail == 2) return 1;
  return 0;
}

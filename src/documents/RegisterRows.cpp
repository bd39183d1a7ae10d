/*
 * Reads the stays and treatment records of a register of treated patients and writes its
 * accompanying-diagnosis rows. ReadRegisterStays takes the stay columns by position.
 * RegisterRecords serves each stay's records from a cache filled by one fixed-size query per batch
 * of kBatch consecutive stays, with names from reference tables read once. Callers walk the stay
 * list in order, passing the same list and payment kind to of.
 */
#include "documents/RegisterRows.h"

#include "common/RunError.h"
#include "documents/DocumentTexts.h"
#include "common/Text.h"

#include <QSqlRecord>

#include <algorithm>

namespace documents {

std::vector<RegisterStay> ReadRegisterStays(Statement& q) {
  q.exec();
  std::vector<RegisterStay> out;
  while (q.next()) {
    RegisterStay s;
    s.idIll = q.value(0);
    s.family = q.value(1).toString();
    s.name = q.value(2).toString();
    s.father = q.value(3).toString();
    s.dr = q.value(4);
    s.nomib = q.value(5).toString();
    s.seria = q.value(6).toString();
    s.number = q.value(7).toString();
    s.dSeria = q.value(8).toString();
    s.dNomber = q.value(9).toString();
    s.reserve = IntOf(q.value(10)) == 1;
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

// The record query's columns in the order RegisterRecords reads them.
const char* const kRecordColumns[] = {
    "ID_ILL",   "STAC_DIAG", "KOD_MES",   "KD",        "KDOMS",     "KDMES",        "KDSVMES",
    "KDNOT",    "RES_LECHEN", "PR_OMS",   "ACCOMP1",   "ACCOMP2",   "ACCOMP3",      "MES_ACC1",
    "MES_ACC2", "MES_ACC3",  "ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3", "COP1COST",     "COP2COST",
    "COP3COST", "DOPCOST",   "OCNCOST",   "OCNCOSTPOMES", "OCNCOSTSVMES", "MODERN", "FFOMS"};

// There are always kBatch placeholders, :id0 up to :id31. The statement text therefore never
// depends on the list's length and is prepared once.
QString batchCondition() {
  QString ids;
  for (int i = 0; i < RegisterRecords::kBatch; ++i) {
    if (i) ids += QLatin1Char(',');
    ids += QStringLiteral(":id") + QString::number(i);
  }
  return QStringLiteral("\nwhere (m.ID_ILL in (") + ids + QStringLiteral(")) and (m.oplat=:oplat)\norder by m.ID_ILL, m.NOM_MTL");
}

}  // namespace

RegisterRecords::RegisterRecords(const QSqlDatabase& db, const QString& select)
    : q_(db, select + batchCondition()),
      results_(db, CodeNames::Table::Results),
      profiles_(db, CodeNames::Table::Profiles) {}

const std::vector<RegisterRecord>& RegisterRecords::of(const std::vector<RegisterStay>& stays, size_t i, int oplat) {
  const qint64 id = stays[i].idIll.toLongLong();
  auto it = batch_.constFind(id);
  // A new payment kind, or a stay outside the cached batch, starts a batch at i. The returned
  // vector lives in batch_ and is replaced by the next read.
  if (oplat != oplat_ || it == batch_.constEnd()) {
    read(stays, i, oplat);
    it = batch_.constFind(id);
  }
  return *it;
}

void RegisterRecords::read(const std::vector<RegisterStay>& stays, size_t from, int oplat) {
  batch_.clear();
  oplat_ = oplat;
  // Example: with 70 stays and from 64, to is 70. Places 0 to 5 take stays 64 to 69, and places 6
  // to 31 repeat stay 69. from must index a stay of the list.
  const size_t to = std::min(stays.size(), from + size_t(kBatch));
  QSet<qint64> reserve;
  for (size_t k = 0; k < size_t(kBatch); ++k) {
    // The places past the list's end repeat its last stay.
    const RegisterStay& stay = stays[std::min(from + k, to - 1)];
    q_.bind(QStringLiteral(":id") + QString::number(k), stay.idIll);
    // Every stay of the batch gets an entry, even one without records. of then finds it, with an
    // empty vector, instead of reading again.
    batch_.insert(stay.idIll.toLongLong(), {});
    if (stay.reserve) reserve.insert(stay.idIll.toLongLong());
  }
  q_.bind(QStringLiteral(":oplat"), oplat);
  q_.exec();
  if (columns_.empty()) {
    const QSqlRecord record = q_.record();
    for (const char* name : kRecordColumns) {
      const int c = record.indexOf(QLatin1String(name));
      if (c < 0) throw RunError(QStringLiteral("Нет поля ") + QLatin1String(name));
      columns_.push_back(c);
    }
  }
  while (q_.next()) {
    int c = 0;
    // Each call takes the next column of kRecordColumns, so the assignments below must keep that
    // list's order.
    auto v = [&] { return q_.value(columns_[size_t(c++)]); };
    const qint64 id = v().toLongLong();
    RegisterRecord r;
    r.stacDiag = v();
    r.kodMes = v();
    for (QVariant& d : r.days) d = v();
    r.result = results_.of(v());
    r.profile = profiles_.of(v());
    for (QVariant& x : r.accomp) x = v();
    for (QVariant& x : r.mesAcc) x = v();
    for (QVariant& x : r.accompLevel) x = v();
    for (QVariant& x : r.cost) x = v();
    r.dopcost = v();
    r.ocncost = v();
    r.pomes = v();
    r.svmes = v();
    r.modern = v();
    r.ffoms = v();
    r.costNcz = reserve.contains(id) ? r.ocncost : QVariant(0.0);
    batch_[id].push_back(std::move(r));
  }
}

void WriteAccompanyingRows(workbook::Sheet& s, int row, const RegisterRecord& r) {
  for (size_t k = 0; k < 3; ++k) {
    QString code = TrimSpaces(r.accomp[k].toString());
    QString standard = TrimSpaces(r.mesAcc[k].toString());
    QString level = AccompLevelText(FieldText(r.accompLevel[k]));
    // All three parts are blanked unless code, standard and level are all given and the standard
    // is not "0". The cost is written regardless.
    if (code.isEmpty() || standard.isEmpty() || standard == QLatin1String("0") || level.isEmpty())
      code = standard = level = QString();
    s.setText(row + int(k), 5, code);
    s.setText(row + int(k), 6, standard + level);
    s.setText(row + int(k), 14, FieldText(r.cost[k]));
  }
}

}  // namespace documents

/*
 * Sums the records of a bed-profile register by reserve pass and profile code, and maps
 * reference-table codes to names. ProfileRecordSums collects rows through its private add. The
 * rows come either from one statement whose columns it finds by name, or, in Read, from separate
 * record and stay queries matched in memory by ID_ILL. Callers ask profiles(pass) for the row keys
 * and of(pass, profile) for each row's sums, which WriteProfileRow puts in columns 1 to 8.
 */
#include "documents/ProfileSums.h"

#include "common/RunError.h"
#include "documents/DocumentTexts.h"
#include "common/Text.h"

#include <QSqlRecord>

#include <algorithm>

namespace documents {

void ProfileSums::add(const ProfileSums& o) {
  kd += o.kd;
  kdoms += o.kdoms;
  ocncost += o.ocncost;
  dopcost += o.dopcost;
  records += o.records;
  social += o.social;
}

// The code is trimmed before the exact-text lookup, so " 05 " counts and "5" does not.
bool SocialGroup(const QString& socium) {
  static const QStringList kCodes = {QStringLiteral("00"), QStringLiteral("05"), QStringLiteral("06"),
                                     QStringLiteral("07"), QStringLiteral("08"), QStringLiteral("09"),
                                     QStringLiteral("10")};
  return kCodes.contains(TrimSpaces(socium));
}

void WriteProfileRow(workbook::Sheet& s, int row, const QString& name, const ProfileSums& v) {
  s.setText(row, 1, name);
  s.setText(row, 2, QString::number(v.kd));
  s.setText(row, 3, QString::number(v.kdoms));
  // Column 4 is the sum of both amounts: 100 of OCNCOST and 20 of DOPCOST write 120 here, 100 in
  // column 5 and 20 in column 6.
  s.setText(row, 4, FormatMoney(v.ocncost + v.dopcost));
  s.setText(row, 5, FormatMoney(v.ocncost));
  s.setText(row, 6, FormatMoney(v.dopcost));
  s.setText(row, 7, QString::number(v.records));
  s.setText(row, 8, QString::number(v.social));
}

ProfileRecordSums::ProfileRecordSums(Statement& records) {
  records.exec();
  const QSqlRecord columns = records.record();
  // Each column is looked up by name once, before the loop, so the statement's column order does
  // not matter. A missing column throws a RunError naming it.
  auto column = [&](const char* name) {
    const int i = columns.indexOf(QLatin1String(name));
    if (i < 0) throw RunError(QStringLiteral("Нет поля ") + QLatin1String(name));
    return i;
  };
  const int profile = column("PR_OMS"), pass = column("PASS"), kd = column("KD"), kdoms = column("KDOMS"),
            ocncost = column("OCNCOST"), dopcost = column("DOPCOST"), socium = column("SOCIUM"),
            summed = column("SUMMED");
  while (records.next())
    add(records.value(profile), IntOf(records.value(pass)), records.value(kd), records.value(kdoms),
        records.value(ocncost), records.value(dopcost), SocialGroup(records.value(socium).toString()),
        IntOf(records.value(summed)) == 1);
}

ProfileRecordSums ProfileRecordSums::Read(const QSqlDatabase& db, const ReportSet& reports, int oplat,
                                          const QString& summed, const std::function<void(Statement&)>& bindSummed) {
  // The fallback is one left-joined statement, bound as the fast path's statements are and summed
  // from scratch by the constructor.
  auto joined = [&] {
    Statement records(db, reports.sql(
                          QStringLiteral("select m.pr_oms, coalesce(s.dopfond,0) pass, m.kd, m.kdoms, m.ocncost, "
                                         "m.dopcost, s.socium, ") +
                          summed +
                          QStringLiteral(" summed\nfrom MTL m\nleft JOIN STACION s on (m.id_ill=s.id_ill)\n"
                                         "where (m.repn in (:repns)) and (m.oplat=:oplat)")));
    reports.bind(records).bind(QStringLiteral(":oplat"), oplat);
    if (bindSummed) bindSummed(records);
    return ProfileRecordSums(records);
  };

  struct Stay {
    int pass;
    bool social, summed;
  };
  QHash<qint64, Stay> stays;
  Statement stayRows(db, reports.sql(QStringLiteral("select s.id_ill, coalesce(s.dopfond,0) pass, s.socium, ") + summed +
                                 QStringLiteral(" summed\nfrom STACION s\nwhere s.repn in (:repns)")));
  reports.bind(stayRows);
  if (bindSummed) bindSummed(stayRows);
  stayRows.exec();
  // The summed expression is evaluated here, over the stay. That is why bindSummed binds this
  // statement and not the record statement.
  while (stayRows.next())
    stays.insert(stayRows.value(0).toLongLong(), {IntOf(stayRows.value(1)),
                                                  SocialGroup(stayRows.value(2).toString()),
                                                  IntOf(stayRows.value(3)) == 1});

  Statement records(db, reports.sql(QStringLiteral("select m.id_ill, m.pr_oms, m.kd, m.kdoms, m.ocncost, m.dopcost\n"
                                                   "from MTL m\nwhere (m.repn in (:repns)) and (m.oplat=:oplat)")));
  reports.bind(records).bind(QStringLiteral(":oplat"), oplat);
  records.exec();
  ProfileRecordSums out;
  while (records.next()) {
    const QVariant id = records.value(0);
    // A null ID_ILL, or one absent from the stays, switches to the joined statement and drops what
    // out holds so far. Each record is therefore counted by one path only.
    const auto stay = id.isNull() ? stays.cend() : stays.constFind(id.toLongLong());
    if (stay == stays.cend()) return joined();
    out.add(records.value(1), stay->pass, records.value(2), records.value(3), records.value(4), records.value(5),
            stay->social, stay->summed);
  }
  return out;
}

void ProfileRecordSums::add(const QVariant& profile, int pass, const QVariant& kd, const QVariant& kdoms,
                            const QVariant& ocncost, const QVariant& dopcost, bool social, bool summed) {
  // A record without a profile only marks its pass. profiles(pass) then gives a null entry, while
  // of(pass, null) stays zero.
  if (profile.isNull()) {
    nullListed_.insert(pass);
    return;
  }
  const qint64 code = profile.toLongLong();
  listed_[pass].insert(code);
  // Every profile seen is listed under its pass even when it is not summed, so it still gets a
  // row, with zero sums.
  if (!summed) return;
  // operator[] creates a zero entry on the first summed record. For example, two summed records of
  // pass 1, profile 7 with KD 3 and 5 give kd 8 and records 2.
  ProfileSums& v = sums_[{pass, code}];
  v.kd += IntOf(kd);
  v.kdoms += IntOf(kdoms);
  v.ocncost += MoneyOf(ocncost);
  v.dopcost += MoneyOf(dopcost);
  ++v.records;
  if (social) ++v.social;
}

ProfileSums ProfileRecordSums::of(int pass, const QVariant& profile) const {
  if (profile.isNull()) return {};
  const auto it = sums_.find({pass, profile.toLongLong()});
  return it == sums_.end() ? ProfileSums() : it->second;
}

// The null entry comes first, then the codes in ascending set order. With nullListed_ {0} and
// listed_[0] {12, 3}, profiles(0) gives null, 3, 12.
std::vector<QVariant> ProfileRecordSums::profiles(int pass) const {
  std::vector<QVariant> out;
  if (nullListed_.count(pass)) out.emplace_back();
  const auto it = listed_.find(pass);
  if (it != listed_.end())
    for (const qint64 code : it->second) out.emplace_back(code);
  return out;
}

CodeNames::CodeNames(const QSqlDatabase& db, Table table) {
  Statement q(db, table == Table::Profiles ? QStringLiteral("select tip_prof, name from profil")
                                       : QStringLiteral("select mykey, name from res_lecen"));
  q.exec();
  while (q.next()) names_.insert(q.value(0).toLongLong(), q.value(1).toString());
}

QString CodeNames::of(const QVariant& code) const {
  return code.isNull() ? QString() : names_.value(code.toLongLong());
}

}  // namespace documents

/*
 * Writes a generated month of stays as registry packages. Each of three Recipients owns a
 * PackageFiles opened with the month's fields and a header. Each stay goes to one recipient and
 * adds a person, a record entry, a stay card and one treatment record per treatment, while money
 * is summed per recipient in whole kopecks. Only after all stays does a recipient get its total
 * and its zip; the return value counts the stays.
 */
#include "MonthPackages.h"

#include "fixtures/MonthStays.h"
#include "fixtures/PackageFiles.h"

#include <QDate>

#include <memory>

namespace bench {

namespace {

// ISO date text for the packages' date fields; an invalid QDate gives an empty string.
QString iso(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// One recipient's package, its cases added one at a time.
struct Recipient {
  QString code;  // S45001, S45002, T45
  QString smo, smoOk;
  std::unique_ptr<PackageFiles> files;
  // cases decides whether the package is written at all; kopecks sums the case totals exactly and
  // is turned into rubles only once, for SUMMAV.
  int cases = 0;
  qint64 kopecks = 0;
};

}  // namespace

int WriteMonthPackages(const QString& folder, const QList<fixtures::Stay>& stays, const QString& mcod,
                       const QString& versionLine) {
  const QDate first(fixtures::kMonthStaysYear, fixtures::kMonthStaysMonth, 1);
  // File name tail: the month as yyMM followed by 101, so March 2026 gives 2603101.
  const QString tail = first.toString(QStringLiteral("yyMM")) + QStringLiteral("101");
  Recipient recipients[] = {{QStringLiteral("S45001"), QStringLiteral("37001"), QStringLiteral("37000"), {}},
                            {QStringLiteral("S45002"), QStringLiteral("37002"), QStringLiteral("37000"), {}},
                            {QStringLiteral("T45"), QStringLiteral("45001"), QStringLiteral("45000"), {}}};
  const qint64 recordKopecks = 477010;  // 4770.10 a record
  // DSCHET is the 5th of the following month: a first day of 2026-03-01 gives 2026-04-05.
  for (Recipient& r : recipients)
    r.files = std::make_unique<PackageFiles>(r.code, tail, mcod,
                                             Fields{{"YEAR", QString::number(first.year())},
                                                    {"MONTH", QString::number(first.month())},
                                                    {"DSCHET", iso(first.addMonths(1).addDays(4))}});
  for (Recipient& r : recipients) r.files->header({{"VORNAK_VER", versionLine}});
  int written = 0;
  for (const fixtures::Stay& s : stays) {
    // A stay whose polObl is not 1137 goes to T45; of the rest, polis 2779 goes to S45002 and
    // every other value to S45001.
    Recipient& r = s.polObl != QLatin1String("1137") ? recipients[2]
                   : s.polis == QLatin1String("2779") ? recipients[1]
                                                      : recipients[0];
    const QString id = QString::number(s.id), idPac = QStringLiteral("P") + id;
    // DOCNUM keeps the id's last six digits, zero-padded: id 42 gives 000042 and id 1234567 gives
    // 234567.
    Fields person = {{"FAM", s.family}, {"IM", s.name}, {"OT", s.father}, {"W", QString::number(s.pol)},
                     {"DR", iso(s.dr)}, {"DOCNUM", QStringLiteral("%1").arg(s.id % 1000000, 6, 10, QLatin1Char('0'))},
                     {"SNILS", kOmit}};
    if (!s.parents.isEmpty())
      person += Fields{{"FAM_P", s.family}, {"IM_P", QStringLiteral("МАРИЯ")}, {"OT_P", QStringLiteral("ИВАНОВНА")},
                       {"W_P", "2"}, {"DR_P", iso(s.parents.front().value(QStringLiteral("DR")).toDate())}};
    r.files->addPerson(idPac, person);
    const xml::Element zap = r.files->addZap(
        idPac, {{"NPOLIS", QStringLiteral("37%1").arg(s.id, 14, 10, QLatin1Char('0'))}, {"SMO", r.smo},
                {"SMO_OK", r.smoOk}, {"ST_OKATO", r.smoOk}, {"SMO_OGRN", kOmit}, {"MCOD", s.mcod}});
    // A case costs 4770.10 per treatment record: three records give 1431030 kopecks, so SUMV is
    // 14310.30.
    const qint64 caseKopecks = recordKopecks * s.treatments.size();
    const QString caseSum = QString::number(double(caseKopecks) / 100, 'f', 2);
    const Fields common = {{"IDCASE", id},          {"NHISTORY", s.nomib},      {"LPU", mcod},
                           {"CODE_MES1", "3011001"}, {"DS1", "I10"},           {"PROFIL", "29"}};
    r.files->addStayCard(zap, common + Fields{{"DATE_1", iso(s.inStac) + QStringLiteral(" 10:00:00")},
                                              {"DATE_2", iso(s.outStac) + QStringLiteral(" 12:00:00")},
                                              {"SUMV", caseSum}});
    for (int k = 0; k < s.treatments.size(); ++k) {
      const fixtures::Treatment& t = s.treatments[k];
      // A treatment without its own start or end date takes the stay's admission or discharge
      // date.
      const QDate from = t.start.isValid() ? t.start : s.inStac, to = t.end.isValid() ? t.end : s.outStac;
      const xml::Element rec = r.files->addRecord(
          zap, k + 1,
          common + Fields{{"DATE_1", iso(from) + QStringLiteral(" 10:00:00")},
                          {"DATE_2", iso(to) + QStringLiteral(" 12:00:00")},
                          {"PROFIL_BED", "29"},
                          {"SUMV", QString::number(double(recordKopecks) / 100, 'f', 2)},
                          {"SUMV_ONE", "0.00"}});
      // Only the first record carries the accompanying diagnosis and one USL per operation, so
      // these are not repeated across a stay's records.
      if (k == 0) {
        AddFields(rec, "DS2", {{"CODE_DS", "I11"}, {"CODE_MES", "3011001"}});
        for (int o = 0; o < s.operations.size(); ++o)
          AddFields(rec, "USL", {{"CODE_USL", "A16.01.001"}, {"DATE_IN", iso(s.inStac.addDays(1))}, {"PRVS", "76"},
                                 {"CODE_MD", "123"}, {"NPL", "0"}});
      }
    }
    r.kopecks += caseKopecks;
    ++r.cases;
    ++written;
  }
  for (Recipient& r : recipients) {
    if (r.cases == 0) continue;
    // The total is known only after every stay, so SCHET's SUMMAV in the case file is set last,
    // just before the zip is written.
    r.files->cases.root().firstChild("SCHET").firstChild("SUMMAV").setText(QString::number(double(r.kopecks) / 100, 'f', 2));
    r.files->writeZip(folder);
  }
  return written;
}

}  // namespace bench

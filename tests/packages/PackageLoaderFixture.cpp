#include "packages/PackageLoaderFixture.h"

#include "common/ReportPeriod.h"
#include "packages/PackageLoader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSqlError>

xml::Element AddFields(const xml::Element& parent, const char* name, const Fields& defaults, const Fields& overrides) {
  const xml::Element e = parent.append(name);
  auto find = [&](const QString& key) -> const QString* {
    for (const auto& o : overrides)
      if (o.first == key) return &o.second;
    return nullptr;
  };
  for (const auto& d : defaults) {
    const QString* o = find(d.first);
    const QString value = o ? *o : d.second;
    if (value != kOmit) e.append(d.first.toLatin1().constData(), value);
  }
  for (const auto& o : overrides) {
    bool known = false;
    for (const auto& d : defaults) known = known || d.first == o.first;
    if (!known && o.second != kOmit) e.append(o.first.toLatin1().constData(), o.second);
  }
  return e;
}

PackageFiles::PackageFiles(QString recipientCode, QString tail)
    : pers(xml::Document::create("PERS_LIST")),
      cases(xml::Document::create("ZL_LIST")),
      recipient_(std::move(recipientCode)),
      stem_(QStringLiteral("H") + recipient_ + QStringLiteral("M450001_") + tail) {
  AddFields(cases.root(), "ZGLV", {{"VERSION", "2.1"}, {"DATA", "2017-04-05"}, {"FILENAME", stem_}});
  AddFields(cases.root(), "SCHET",
            {{"CODE", "7"}, {"CODE_MO", "450001"}, {"YEAR", "2017"}, {"MONTH", "3"}, {"NSCHET", "12"},
             {"DSCHET", "2017-04-05"}, {"SUMMAV", "0.00"}});
}

void PackageFiles::header(const Fields& overrides) {
  headerWritten_ = true;
  AddFields(pers.root(), "ZGLV",
            {{"VERSION", "2.1"}, {"DATA", "2017-04-05"}, {"FILENAME", persStem()}, {"FILENAME1", stem_}}, overrides);
}

xml::Element PackageFiles::addPerson(const QString& idPac, const Fields& overrides) {
  if (!headerWritten_) header();
  return AddFields(pers.root(), "PERS",
                   {{"ID_PAC", idPac},
                    {"FAM", "Иванов"},
                    {"IM", "Иван"},
                    {"OT", "Иванович"},
                    {"W", "1"},
                    {"DR", "1980-05-15"},
                    {"DOCTYPE", "14"},
                    {"DOCSER", "45 06"},
                    {"DOCNUM", "123456"},
                    {"SNILS", "123-456-789 01"},
                    {"OKATOG", "37401000000"},
                    {"KLADRG", "370000010000012"},
                    {"OKATOP", "37401000001"}},
                   overrides);
}

xml::Element PackageFiles::addZap(const QString& idPac, const Fields& pacient, const QString& prNov) {
  const xml::Element zap = cases.root().append("ZAP");
  zap.append("N_ZAP", QString::number(++zaps_));
  zap.append("PR_NOV", prNov);
  AddFields(zap, "PACIENT",
            {{"ID_PAC", idPac},
             {"VPOLIS", "3"},
             {"SPOLIS", ""},
             {"NPOLIS", "3712345678901234"},
             {"ST_OKATO", "37000"},
             {"SMO", "45001"},
             {"SMO_OGRN", "1023700000011"},
             {"SMO_OK", "37000"},
             {"NOVOR", "0"}},
            pacient);
  return zap;
}

xml::Element PackageFiles::addStayCard(const xml::Element& zap, const Fields& overrides) {
  return AddFields(zap, "SLUCH",
                   {{"IDCASE", "501"},
                    {"NUM_MTL", "0"},
                    {"USL_OK", "1"},
                    {"VIDPOM", "31"},
                    {"FOR_POM", "3"},
                    {"EXTR", "1"},
                    {"LPU", "450001"},
                    {"PODR", "11"},
                    {"PROFIL", "97"},
                    {"DET", "0"},
                    {"NHISTORY", "100"},
                    {"P_PER", "1"},
                    {"DATE_1", "2017-03-01 10:00:00"},
                    {"DATE_2", "2017-03-10 12:00:00"},
                    {"DS1", "I10"},
                    {"CODE_MES1", "5011001"},
                    {"RSLT", "101"},
                    {"RANKIN", "0"},
                    {"ISHOD", "101"},
                    {"PRVS", "76"},
                    {"IDDOKT", "123"},
                    {"IDSP", "33"},
                    {"ED_KOL", "1.00"},
                    {"SUMV", "1234.56"}},
                   overrides);
}

xml::Element PackageFiles::addRecord(const xml::Element& zap, int num, const Fields& overrides) {
  return AddFields(zap, "SLUCH",
                   {{"IDCASE", "501"},
                    {"NUM_MTL", QString::number(num)},
                    {"USL_OK", "1"},
                    {"VIDPOM", "31"},
                    {"FOR_POM", "3"},
                    {"EXTR", "1"},
                    {"LPU", "450001"},
                    {"PODR", "11"},
                    {"PROFIL", "97"},
                    {"PROFIL_BED", "5"},
                    {"DET", "0"},
                    {"NHISTORY", "100"},
                    {"DATE_1", "2017-03-01 10:00:00"},
                    {"DATE_2", "2017-03-10 12:00:00"},
                    {"DS1", "i10"},
                    {"CODE_MES1", "5011001"},
                    {"QUALITY_MES1", "2"},
                    {"TELEMED", "0"},
                    {"RSLT", "101"},
                    {"ISHOD", "101"},
                    {"CURATION", "1"},
                    {"PRVS", "76"},
                    {"VERS_SPEC", "V015"},
                    {"IDDOKT", "123"},
                    {"IDSP", "33"},
                    {"ED_KOL", "1.00"},
                    {"SUMV", "1234.56"},
                    {"SUMV_ONE", "100.50"}},
                   overrides);
}

xml::Element PackageFiles::addCase(const QString& idPac, const Fields& stay, const Fields& record,
                                   const Fields& person) {
  addPerson(idPac, person);
  const xml::Element zap = addZap(idPac);
  addStayCard(zap, stay);
  addRecord(zap, 1, record);
  return zap;
}

QString PackageFiles::write(const QString& reportFolder, bool upperExtension) const {
  const QString folder = reportFolder + QStringLiteral("/temp/") + archiveName();
  QDir().mkpath(folder);
  const QString ext = upperExtension ? QStringLiteral(".XML") : QStringLiteral(".xml");
  pers.save(folder + QLatin1Char('/') + persStem() + ext);
  cases.save(folder + QLatin1Char('/') + stem_ + ext);
  return folder;
}

PackageLoadTest::PackageLoadTest() = default;

void PackageLoadTest::seed() {
  fund.exec(QStringLiteral(
      "insert into smo (o_cod, o_terr, smocod, terr_okato) values ('2778', '1137', 45001, '37000');\n"
      "insert into smo (o_cod, o_terr, smocod, terr_okato) values ('2779', '1137', 45002, '37000');\n"
      "insert into smo (o_cod, o_terr, smocod, terr_okato) values ('1775', '45', 77011, '');\n"
      "insert into ishod_fed (idiz, old_id, datebeg, dateend) values (101, 1, null, '2016-12-31');\n"
      "insert into ishod_fed (idiz, old_id, datebeg, dateend) values (101, 11, '2017-01-01', null);\n"
      "insert into result_fed (idrmp, old_result, datebeg, dateend) values (101, 3, '2010-01-01', null);\n"
      "insert into lst_koiki (tip, name, oms, new_bed) values (5, 'Терапевтические', 7, 5);\n"
      "insert into profil_bed (bed_id, old_bed) values (5, 5);\n"));
}

RunContext& PackageLoadTest::start(int month, int year) {
  in.MonthIndex = month - 1;
  in.YearText = QString::number(year);
  RunContext& ctx = newRun(folder.path());
  RunState& st = ctx.st;
  st.CurOplat = curOplat;
  st.CurLpuId = 1;
  const ReportPeriod p = CalcReportPeriod(month, year, st.CurOplat, 1);
  st.PeriodBeg = p.PeriodBeg;
  st.PeriodEnd = p.PeriodEnd;
  st.OutputBaseDir = folder.path() + QLatin1Char('/');
  ctx.act.create(folder.filePath(QStringLiteral("act.txt")));
  st.ActFilePath = ctx.act.path();
  st.XmlPackagesFound = true;
  rSender sender;
  sender.Code = QStringLiteral("M450001");
  sender.Kind = kPartyInstitution;
  sender.Number = 450001;
  sender.LpuId = 1;
  sender.Name = QStringLiteral("Больница 1");
  st.Senders = {sender};
  QDir().mkpath(folder.filePath(QStringLiteral("temp")));
  EXPECT_TRUE(ctx.db.transaction());
  return ctx;
}

rAdresat& PackageLoadTest::addRecipient(const PackageFiles& files, quint8 kind, int insurerIndex) {
  rAdresat r;
  r.Code = files.recipientCode();
  r.Kind = kind;
  r.InsurerIndex = insurerIndex;
  rFile f;
  f.ArchiveName = files.archiveName();
  f.Nschet = QStringLiteral("12");
  f.Code = 7;
  f.Dschet = QDateTime(QDate(2017, 4, 5), QTime(0, 0));
  f.PersFileName = files.persStem();
  f.CaseFileName = files.stem();
  r.Files.push_back(f);
  ctx().st.Senders.front().Adresats.push_back(r);
  return ctx().st.Senders.front().Adresats.back();
}

void PackageLoadTest::addSlot(int list, int tip) {
  AddReportSlot(ctx().st.ReportLists, ctx().st.ReportCounts, list, tip);
}

int PackageLoadTest::load(int kind) { return packages::LoadXmlRegistry(ctx(), kind); }

QSqlQuery PackageLoadTest::query(const QString& sql, const QVariantList& binds) {
  QSqlQuery q(ctx().db);
  EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString() << sql.toStdString();
  for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
  EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString() << sql.toStdString();
  return q;
}

QVariant PackageLoadTest::scalar(const QString& sql, const QVariantList& binds) {
  QSqlQuery q = query(sql, binds);
  return q.next() ? q.value(0) : QVariant();
}

int PackageLoadTest::count(const QString& sql, const QVariantList& binds) { return scalar(sql, binds).toInt(); }

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <sched.h>

#include <memory>
#include <tuple>

#include "common/Config.h"
#include "common/ConversionError.h"
#include "data/ActsDatabase.h"
#include "data/Firebird.h"
#include "documents/DocumentCommon.h"
#include "fixtures/ActsDb.h"
#include "reception/RegisterSums.h"
#include "reception/ReportSlots.h"
#include "fixtures/CaseRows.h"
#include "platform/workbook/Workbook.h"
#include "reception/ActTables.h"
#include "reception/CheckRules.h"
#include "reception/ErrorChecks.h"
#include "support/RunHarness.h"

namespace {

const QString kRule = QString(115, '-');
const QString kShortRule = QString(49, '-');
const QString kBlocking =
    "Обнаружены ошибки, по которым прием реестра пролеченных больных по местному населению не возможен:";
const QString kMek = "Обнаружены ошибки по местному населению, на которые были наложены санкции МЭК:";
const QString kNothing =
    "Ошибки, по которым прием реестра пролеченных больных по местному населению не возможен не обнаружены.";

QString pad(const QString& s, int width) { return s.size() >= width ? s : QString(width - s.size(), ' ') + s; }
const QString kHeader =
    "|" + pad("Ист.бол.", 15) + "|" + pad("Фамилия", 20) + "|" + pad("Сумма", 10) + "|Ошибка:" + QString(58, ' ') + "|";
QString line(const QString& nomib, const QString& family, const QString& sum, const QString& text) {
  return "|" + pad(nomib, 15) + "|" + pad(family, 20) + "|" + pad(sum, 10) + "|" + text.leftJustified(65) + "|";
}
QString more(const QString& text) { return line("", "", "", text); }
QString total(const QString& sum) { return "|" + pad("ИТОГО СУММА ", 36) + "|" + pad(sum, 10) + "|"; }
QStringList table(const QString& heading, const QStringList& rows, const QString& sum) {
  return QStringList{heading, kRule, kHeader, kRule} + rows + QStringList{kRule, total(sum), kShortRule};
}

void expectLines(const QStringList& actual, const QStringList& expected) {
  for (int i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual.value(i, "<none>").toStdString(), expected.value(i, "<none>").toStdString()) << "line " << i + 1;
}

// Rows of the institution's register: case history (or "ИТОГО"), surname, amount.
using RegisterRows = std::vector<std::tuple<QString, QString, double>>;

class ErrorChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.fund.ok());
    h.fund.exec("delete from lpu_mcod; delete from lpu;");  // the reference rows bring their own
    rows.seedReference();
    h.in.YearText = "2017";
    h.in.MonthIndex = 2;
  }
  void TearDown() override {
    if (ctx) ctx->db.rollback();
  }

  // The run as the load leaves it: the report slot filled, the act open, inside a transaction.
  RunContext& start(const QList<int>& repns, int population = 0) {
    ctx = &h.newRun(folder.path());
    ctx->st.PeriodBeg = QDate(2017, 3, 1);
    ctx->st.PeriodEnd = QDate(2017, 3, 31);
    ctx->st.CurOplat = 1;
    for (int r : repns) ctx->st.ReportLists[population].push_back(rRepn{r, 1, {}, {}, {}});
    ctx->st.ReportCounts[population] = repns.size();
    ctx->act.create(folder.filePath("act.txt"));
    ctx->st.ActFilePath = ctx->act.path();
    EXPECT_TRUE(ctx->tx.begin());
    return *ctx;
  }
  QStringList act() {
    ctx->act.close();
    return h.actLines();
  }
  void writeRegister(const RegisterRows& lines, const QString& name = "sreestr1") {
    auto book = workbook::Workbook::create();
    workbook::Sheet& s = book->active();
    s.setText(1, 1, "Реестр пролеченных больных");
    int r = 7;
    for (const auto& [b, c, sum] : lines) {
      s.setString(r, 2, b);
      s.setText(r, 3, c);
      s.setNumber(r, 14, sum);
      ++r;
    }
    s.setText(r, 2, "Сформировано: Vornak v.7.8.18");
    s.setText(r + 1, 2, "1");  // below the program's line: never read
    s.setText(r + 1, 3, "ИВАНОВ");
    s.setNumber(r + 1, 14, 99999);
    book->saveAs(folder.filePath(name + ".xlsx"));
  }
  // Rows of the case tables that belong to a stay, counted through a connection of its own, so
  // that only committed rows count.
  int leftOf(int idIll, const QList<int>& mtlIds) {
    QString ids = "0";
    for (int id : mtlIds) ids += "," + QString::number(id);
    const QString sql =
        QString(
            "select (select count(*) from stacion where id_ill=%1) + (select count(*) from mtl where id_ill=%1) + "
            "(select count(*) from operat where id_ill=%1) + (select count(*) from parents where id_ill=%1) + "
            "(select count(*) from mtlusl where id_ill=%1) + (select count(*) from otpusk where id_ill=%1) + "
            "(select count(*) from diags where mtl_id in (%2) or (mtl_id=%1 and status in (12, 13))) + "
            "(select count(*) from lekar where mtl_id in (%2)) from rdb$database")
            .arg(idIll)
            .arg(ids);
    int n = -1;
    {
      QSqlDatabase other =
          firebird::addConnection("error_checks_reader", h.fund.path(), {"SYSDBA", Config::defaultPassword()});
      QString err;
      if (firebird::open(other, &err)) {
        QSqlQuery q(other);
        if (q.exec(sql) && q.next())
          n = q.value(0).toInt();
        else
          ADD_FAILURE() << q.lastError().text().toStdString();
      } else {
        ADD_FAILURE() << err.toStdString();
      }
    }
    QSqlDatabase::database("error_checks_reader", false).close();
    QSqlDatabase::removeDatabase("error_checks_reader");
    return n;
  }
  // A stay with its representative, operation, services, diagnosis, medicine and leave.
  int fullStay(int repn, const CaseRows::Values& stay, QList<int>* mtlIds) {
    const int id = rows.addStay(repn, stay);
    const int mtl = rows.addRecord(id);
    mtlIds->push_back(mtl);
    rows.addParent(id);
    rows.addOperation(id);
    rows.addService(id, 1);
    rows.addDiag(mtl, "J18.9", 22);
    rows.addDiag(id, "I11.9", 12);
    rows.addMedicine(mtl);
    rows.addLeave(id, 1);
    return id;
  }
  QVariant stayValue(int idIll, const QString& column) {
    QSqlQuery q(ctx->db);
    q.exec(QString("select %1 from stacion where id_ill=%2").arg(column).arg(idIll));
    return q.next() ? q.value(0) : QVariant("<no stay>");
  }

  RunHarness h;
  CaseRows rows{h.fund.db()};
  QTemporaryDir folder;
  RunContext* ctx = nullptr;
};

}  // namespace

TEST_F(ErrorChecksTest, NoErrors) {
  const CaseRows::Case c = rows.addCase();
  writeRegister({{QString::number(c.idIll), "ИВАНОВ", 1000}});
  RunContext& run = start({c.repn});
  EXPECT_TRUE(RunErrorChecks(run, 0));
  expectLines(act(), {kNothing});
  EXPECT_EQ(run.st.ErrorSumLocal, 0);
  EXPECT_EQ(run.st.CurrentSurname, "ИВАНОВ");
  EXPECT_EQ(run.st.CurrentCaseId, c.idIll);
  EXPECT_EQ(stayValue(c.idIll, "id_ill").toInt(), c.idIll);
  EXPECT_EQ(h.op.progressTexts.first(), "Проверка ошибок (мест.). Подготовка");
  EXPECT_EQ(h.op.progressTexts.last(), "Проверка ошибок (мест.)...");
  EXPECT_EQ(h.op.lastPercent, 100);
}

// A blocked stay goes from the database with everything that hangs on it, and the deletion is
// committed; the stay beside it stays. Only the blocked stay's amount counts.
TEST_F(ErrorChecksTest, BlockingErrorDeletesTheStay) {
  const int repn = rows.addReport();
  QList<int> blockedRecords, keptRecords;
  const int blocked = fullStay(repn, {{"VOV", 1}}, &blockedRecords);
  const int kept = fullStay(repn, {{"FAMILY", "ПЕТРОВ"}}, &keptRecords);
  writeRegister({{QString::number(blocked), "ИВАНОВ Иван Иванович", 1500.5}, {QString::number(kept), "ПЕТРОВ", 2000}});
  ASSERT_EQ(leftOf(blocked, blockedRecords), 9);

  RunContext& run = start({repn});
  EXPECT_TRUE(RunErrorChecks(run, 0));
  expectLines(
      act(), table(kBlocking, {line(QString::number(blocked), "ИВАНОВ", "1500.5", "Не найден в реестре ветеранов ВОВ")},
                   "1500.5"));
  EXPECT_EQ(leftOf(blocked, blockedRecords), 0);
  EXPECT_EQ(leftOf(kept, keptRecords), 9);
  EXPECT_DOUBLE_EQ(run.st.ErrorSumLocal, 1500.5);
  EXPECT_EQ(run.st.RegisterCaseSum, "1500.5");
}

// Records of one stay: the first listed with the stay's amount, the next under "Следующий МТЛ:";
// a stay is blocked by a blocking record whichever comes first, and its amount counts once.
TEST_F(ErrorChecksTest, StayWithTwoErroneousRecords) {
  const int repn = rows.addReport();
  auto twoRecords = [&](const QString& family, const CaseRows::Values& first, const CaseRows::Values& second) {
    const int id = rows.addStay(repn, {{"FAMILY", family}});
    CaseRows::Values a = first, b = second;
    a.insert("FINISH", QDate(2017, 3, 10));
    b.insert("STARTD", QDate(2017, 3, 10));
    rows.addRecord(id, a);
    rows.addRecord(id, b);
    return id;
  };
  const CaseRows::Values subrubric{{"STAC_DIAG", "I11"}};
  const CaseRows::Values parentDays{{"APPEND", 1}, {"APP_KD", 0}};
  const int mekFirst = twoRecords("СИДОРОВ", subrubric, parentDays);
  const int blockFirst = twoRecords("ФЕДОРОВ", parentDays, subrubric);
  const int clean = twoRecords("ЯКОВЛЕВ", {}, {});
  writeRegister({{"ИТОГО", "СИДОРОВ", 100}, {"ИТОГО", "ФЕДОРОВ", 200.25}, {"ИТОГО", "ЯКОВЛЕВ", 400}});

  RunContext& run = start({repn});
  EXPECT_TRUE(RunErrorChecks(run, 0));
  const QString parent = "Не указано кол-во дней совместного нахождения с ребенком одного из родителей";
  expectLines(act(), table(kMek,
                           {line(QString::number(mekFirst), "СИДОРОВ", "100", "Отсутствует подрубрика для диагноза"),
                            more("Следующий МТЛ:"), more(parent.left(65)), more(parent.mid(65)),
                            line(QString::number(blockFirst), "ФЕДОРОВ", "200.25", parent.left(65)),
                            more(parent.mid(65)), more("Следующий МТЛ:"), more("Отсутствует подрубрика для диагноза")},
                           "300.25"));
  EXPECT_EQ(stayValue(mekFirst, "id_ill"), QVariant("<no stay>"));
  EXPECT_EQ(stayValue(blockFirst, "id_ill"), QVariant("<no stay>"));
  EXPECT_EQ(stayValue(clean, "id_ill").toInt(), clean);
  EXPECT_DOUBLE_EQ(run.st.ErrorSumLocal, 300.25);
}

// МЭК errors become sanctions in the acts database when accepting in a work mode other than 1,
// and mark the stay (SUM_MEK 0, EXPERT 4) in both posting combinations.
TEST_F(ErrorChecksTest, MekErrorsPostedInTheWorkModesThatPost) {
  struct Case {
    int who;
    int mode;
    QVariant sumMek;  // of the stay before the checks
    bool runs;
    int sanctions;
    int source;
    bool marked;
    bool listed;
  } cases[] = {
      {1, 0, QVariant(), true, 0, 0, false, true},   {1, 1, QVariant(), true, 0, 0, true, true},
      {2, 0, QVariant(), true, 2, 2, true, true},    {2778, 0, QVariant(), true, 2, 1, true, true},
      {2, 1, QVariant(), false, 0, 0, false, false}, {2, 0, 0.0, true, 2, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "work mode " << c.who << ", mode " << c.mode << ", sum "
                                    << c.sumMek.toString().toStdString());
    ActsDb acts;
    ASSERT_TRUE(acts.ok());
    h.dm.ConfigureActs("QIBASE", acts.path());
    h.dm.ActsDbEnabled = true;
    ASSERT_TRUE(h.dm.Acts().Connect());
    h.app.WhoDetail = c.who;
    h.in.ReportMode = c.mode;
    const CaseRows::Case k = rows.addCase({}, {{"MCOD", ""}, {"STAC_DIAGS", ""}, {"SUM_MEK", c.sumMek}});
    writeRegister({{QString::number(k.idIll), "ИВАНОВ", 1234.56}});
    RunContext& run = start({k.repn});
    EXPECT_EQ(RunErrorChecks(run, 0), c.runs);

    const QString text = "Отсутствует код прикрепленияВ стат.карте не указан МКБ по осн.заболеванию";
    const QString sum = c.mode == 0 ? "1234.56" : "";
    if (!c.runs)
      expectLines(act(), {""});
    else if (c.listed)
      expectLines(act(), table(kMek, {line(QString::number(k.idIll), "ИВАНОВ", sum, text.left(65)), more(text.mid(65))},
                               c.mode == 0 ? sum : "0"));
    else
      expectLines(act(), {kNothing});

    EXPECT_EQ(acts.count(), c.sanctions);
    QSqlQuery q(acts.db());
    ASSERT_TRUE(
        q.exec("select idcase, s_osn, s_com, s_sum, sumv, s_ist, id_report, mcod, smo, usl_ok, date_report, "
               "s_tip from sank order by s_code"));
    for (int i = 0; i < c.sanctions; ++i) {
      ASSERT_TRUE(q.next());
      EXPECT_EQ(q.value(0).toInt(), k.idIll);
      EXPECT_EQ(q.value(1).toInt(), i == 0 ? 57 : 53);
      EXPECT_EQ(q.value(2).toString(),
                i == 0 ? "Отсутствует код прикрепления" : "В стат.карте не указан МКБ по осн.заболеванию");
      EXPECT_EQ(q.value(3).toDouble(), 0);
      EXPECT_EQ(q.value(4).toDouble(), 0);
      EXPECT_EQ(q.value(5).toInt(), c.source);
      EXPECT_EQ(q.value(6).toInt(), k.repn);
      EXPECT_EQ(q.value(7).toInt(), 370001);
      EXPECT_EQ(q.value(8).toInt(), 37001);
      EXPECT_EQ(q.value(9).toInt(), 1);
      EXPECT_EQ(q.value(10).toDate(), QDate(2017, 3, 31));
      EXPECT_EQ(q.value(11).toInt(), 1);
    }
    if (c.marked) {
      EXPECT_EQ(stayValue(k.idIll, "sum_mek").toDouble(), 0);
      EXPECT_FALSE(stayValue(k.idIll, "sum_mek").isNull());
      EXPECT_EQ(stayValue(k.idIll, "expert").toInt(), 4);
    } else {
      EXPECT_EQ(stayValue(k.idIll, "sum_mek").isNull(), !c.sumMek.isValid());
    }
    h.dm.Acts().Disconnect();
    h.dm.ForgetActsConnection();
    ctx->db.rollback();
  }
}

// A text longer than 65 characters goes on: 66 characters give one continuation of one.
TEST_F(ErrorChecksTest, ContinuationOfLongTexts) {
  h.in.ReportMode = 1;
  const CaseRows::Case c = rows.addCase({}, {}, {{"STAC_DIAG", "I11"}, {"STARTD", QDate(2017, 3, 5)}});
  RunContext& run = start({c.repn});
  EXPECT_TRUE(RunErrorChecks(run, 0));
  const QString text = "Отсутствует подрубрика для диагнозаНесоот.дат по стац.карте и МТЛ.";
  ASSERT_EQ(text.size(), 66);
  const QStringList lines = act();
  expectLines(lines, table(kBlocking, {line(QString::number(c.idIll), "ИВАНОВ", "", text.left(65)), more(".")}, "0"));
  EXPECT_EQ(lines.value(5),
            "|" + QString(15, ' ') + "|" + QString(20, ' ') + "|" + QString(10, ' ') + "|." + QString(64, ' ') + "|");
  for (const QString& l : lines.mid(1, 6)) EXPECT_EQ(l.size(), 115) << l.toStdString();
}

// Errors of the registry-package load are printed once, in the first error table of the run.
TEST_F(ErrorChecksTest, PackageErrorsWithoutErroneousRecords) {
  h.in.ReportMode = 1;
  const CaseRows::Case c = rows.addCase();
  RunContext& run = start({c.repn});
  run.st.XmlLoadErrors = {{"Неизвестная СМО;", "А-17", "СИДОРОВ"}, {"Неизвестная СМО;", "А-18", "КУЗНЕЦОВ"}};
  run.st.XmlLoadErrorsFound = true;
  EXPECT_TRUE(RunErrorChecks(run, 0));
  EXPECT_FALSE(run.st.XmlLoadErrorsFound);
  EXPECT_TRUE(RunErrorChecks(run, 0));  // a second pass prints them no more
  expectLines(
      act(),
      table(kMek,
            {"|" + pad("А-17", 15) + "|" + pad("СИДОРОВ", 20) + "|          |" + pad("Неизвестная СМО;", 65) + "|",
             "|" + pad("А-18", 15) + "|" + pad("КУЗНЕЦОВ", 20) + "|          |" + pad("Неизвестная СМО;", 65) + "|"},
            "0") +
          QStringList{kNothing});
}

// The repeat-case check finds the other stay of the person with the same dates and draws its
// rule where it runs; once the first stay is sanctioned, the second no longer counts as a repeat.
TEST_F(ErrorChecksTest, RepeatCasesInTheRunsReport) {
  h.in.ReportMode = 1;
  const int repn = rows.addReport();
  const int first = rows.addStay(repn);
  rows.addRecord(first);
  const int second = rows.addStay(repn);
  rows.addRecord(second);
  RunContext& run = start({repn});
  EXPECT_TRUE(RunErrorChecks(run, 0));
  expectLines(act(),
              QStringList{QString(74, '-')} +
                  table(kMek, {line(QString::number(first), "ИВАНОВ", "", "Запись дублируется в ОМС (КС)")}, "0"));
  EXPECT_EQ(stayValue(first, "expert").toInt(), 4);
  EXPECT_TRUE(stayValue(second, "expert").isNull());
}

// A check row without its pricing-cursor row does not put the two out of step: every later
// record is still checked.
TEST_F(ErrorChecksTest, CheckRowsArePairedWithTheirCursorRows) {
  h.in.ReportMode = 1;
  rows.exec(
      "insert into mes (kod, srok, datefrom, dateto, nozolog, ur_g, ur_r, ur_k) "
      "values ('5099002', 10, '2017-01-01', '2017-03-20', 'I10-I15', '+', '+', '+')");
  // a report whose own month ends early: its check rows take a standard the cursor does not
  const int repn = rows.addReport({{"DATE_END", QDate(2017, 3, 15)}});
  const int early = rows.addStay(repn, {{"FAMILY", "АНДРЕЕВ"}, {"DOKUMENT", 7}});
  rows.addRecord(early, {{"KOD_MES", "5099002"}});
  const int clean = rows.addStay(repn, {{"FAMILY", "БОРИСОВ"}});
  rows.addRecord(clean);
  const int veteran = rows.addStay(repn, {{"FAMILY", "ВАСИЛЬЕВ"}, {"VOV", 1}});
  rows.addRecord(veteran, {{"PROFILE", 9}, {"PR_OMS", 9}});  // no plan: the cursor's profile is printed
  RunContext& run = start({repn});
  EXPECT_TRUE(RunErrorChecks(run, 0));
  expectLines(act(), table(kBlocking,
                           {line(QString::number(early), "АНДРЕЕВ", "", "Невозм.зн.поля DOKUMENT."),
                            line(QString::number(veteran), "ВАСИЛЬЕВ", "",
                                 "На данный профиль (9) нет плана.Не найден в реестре ветеранов ВОВ")},
                           "0"));
  EXPECT_EQ(stayValue(early, "id_ill"), QVariant("<no stay>"));
  EXPECT_EQ(stayValue(veteran, "id_ill"), QVariant("<no stay>"));
  EXPECT_EQ(stayValue(clean, "id_ill").toInt(), clean);
}

TEST_F(ErrorChecksTest, OutOfRegionPass) {
  const CaseRows::Case c = rows.addCase({{"INOGOR", "1"}}, {{"POLIS", "2990"}, {"POL_OBL", "1145"}, {"VOV", 1}});
  rows.addParent(c.idIll, {{"FAMILY", ""}});
  writeRegister({{QString::number(c.idIll), "ИВАНОВ", 700}}, "sreestri1");
  RunContext& run = start({c.repn}, 1);
  run.st.CurrentSurname = "ПРЕЖНЯЯ";
  EXPECT_TRUE(RunErrorChecks(run, 1));
  expectLines(
      act(),
      table("Обнаружены ошибки, по которым прием реестра пролеченных больных по иногороднему населению не возможен:",
            {line(QString::number(c.idIll), "ИВАНОВ", "700", " В данных представителя не заполнена фамилия.")}, "700"));
  EXPECT_DOUBLE_EQ(run.st.ErrorSumInog, 700);
  EXPECT_EQ(run.st.ErrorSumLocal, 0);
  EXPECT_EQ(run.st.CurrentSurname, "ПРЕЖНЯЯ");
  EXPECT_EQ(h.op.progressTexts.last(), "Проверка ошибок (иног.)...");
}

TEST(RegisterLookup, CaseHistoryRowOrTotalRowUpToTheProgramsLine) {
  auto book = workbook::Workbook::create();
  workbook::Sheet& s = book->active();
  auto put = [&](int r, const QString& b, const QString& c, const QString& sum) {
    s.setString(r, 2, b);
    s.setString(r, 3, c);
    s.setString(r, 14, sum);
  };
  put(6, "12", "ИВАНОВ", "1");      // above the data
  put(7, "12", "ПЕТРОВ", "2");      // another patient's number
  put(8, "12", "ИВАНОВ И.И.", "");  // no amount: the walk goes on
  put(9, " 12 ", "ИВАНОВ И.И.", "30.5");
  put(10, "ИТОГО", "ИВАНОВ", "77");
  put(11, "Vornak v.7.8.18", "", "");
  put(12, "13", "СИДОРОВ", "5");
  CheckRow r;
  r.FAMILY = "ИВАНОВ ";
  r.NOMIB = "12";
  r.KOL = 1;
  EXPECT_EQ(reception::RegisterCaseSumFor(s, r), "30.5");
  r.KOL = 2;
  EXPECT_EQ(reception::RegisterCaseSumFor(s, r), "77");
  r.KOL = 1;
  r.NOMIB = "13";
  r.FAMILY = "СИДОРОВ";
  EXPECT_EQ(reception::RegisterCaseSumFor(s, r), "");  // below the program's line
  s.setString(11, 2, "");
  EXPECT_EQ(reception::RegisterCaseSumFor(s, r), "5");  // no program's line: up to the last used row

  EXPECT_EQ(reception::RegisterAmount("1500.5"), Money::fromRaw(15005000));
  EXPECT_EQ(reception::RegisterAmount(" 1 500,50 "), Money::fromRaw(15005000));
  EXPECT_THROW(reception::RegisterAmount("сто"), ConversionError);
  EXPECT_EQ(reception::ErrorTextPieces(QString(130, 'x')).size(), 2);
  EXPECT_EQ(reception::ErrorTextPieces(QString(131, 'x')).last(), "x" + QString(64, ' '));
}

// A register too long for one sheet goes on in the next ones: the amounts of patients on every
// sheet are found, and the program's line on the last sheet still ends the walk.
TEST(RegisterLookup, ALongRegisterIsLookedUpOnEverySheet) {
  auto book = workbook::Workbook::create(QStringLiteral("Реестр"));
  workbook::Sheet& first = book->active();
  workbook::Sheet& second = book->addSheet(QStringLiteral("Реестр (2)"), 0);
  auto put = [](workbook::Sheet& s, int r, const QString& b, const QString& c, const QString& sum) {
    s.setString(r, 2, b);
    s.setString(r, 3, c);
    s.setString(r, 14, sum);
  };
  put(first, 8, "12", "ИВАНОВ И.И.", "30.5");
  put(first, 20, "ИТОГО", "ИВАНОВ", "77");
  put(second, 8, "14", "ПЕТРОВ П.П.", "41");
  put(second, 14, "ИТОГО", "ПЕТРОВ", "82");
  put(second, 20, "", "Итого:", "");
  put(second, 26, "Vornak v.7.8.18", "", "");
  put(second, 28, "15", "СИДОРОВ", "5");

  const reception::RegisterSums sums(documents::SheetsOfRun(*book));
  struct Case {
    const char *nomib, *family;
    int kol;
    const char *caseSum, *localSum;
  };
  for (const Case& c : {Case{"12", "ИВАНОВ", 1, "30.5", "30.5"}, Case{"12", "ИВАНОВ", 2, "77", "30.5"},
                        Case{"14", "ПЕТРОВ", 1, "41", "41"}, Case{"14", "ПЕТРОВ", 2, "82", "41"},
                        Case{"15", "СИДОРОВ", 1, "", ""}}) {
    CheckRow r;
    r.NOMIB = c.nomib;
    r.FAMILY = c.family;
    r.KOL = c.kol;
    EXPECT_EQ(sums.caseSum(r), c.caseSum) << c.nomib << " " << c.kol;
    EXPECT_EQ(sums.acceptableSum(r, 0), c.localSum) << c.nomib << " " << c.kol;
  }
}

// The error check reads the flags from the procedure's one column FLAGS: each row equals the one
// its own columns give, flag for flag.
TEST_F(ErrorChecksTest, FlagsColumnCarriesEveryFlagColumn) {
  const int repn = rows.addReport();
  QList<int> records;
  fullStay(repn, {{"VOV", 1}}, &records);
  fullStay(repn, {{"FAMILY", "ПЕТРОВ"}, {"POL", 0}, {"NOVOR", QVariant()}}, &records);
  const int third = rows.addStay(repn, {{"FAMILY", "СИДОРОВ"}});
  rows.addRecord(third, {{"NOM_MTL", 2}, {"RES_LECHEN", 0}});
  RunContext& run = start({repn});
  const std::vector<CheckRow> read = reception::ReadCheckRows(run, {repn, 0, 0, 0});
  ASSERT_EQ(read.size(), 3u);

  QSqlQuery q(run.db);
  ASSERT_TRUE(q.exec(QString("select * from SP_PROVERKI(%1, 0, 0, 0)").arg(repn))) << q.lastError().text().toStdString();
  size_t i = 0;
  int setFlags = 0;
  for (; q.next() && i < read.size(); ++i) {
    CheckRow own = read[i];
    for (int c = 0; c < q.record().count(); ++c)
      if (q.record().fieldName(c).compare("FLAGS", Qt::CaseInsensitive) != 0) own.set(q.record().fieldName(c), q.value(c));
    EXPECT_TRUE(own == read[i]) << "row " << i;
    setFlags += IsSet(read[i].OSH_VOV) + IsSet(read[i].OSH18) + IsSet(read[i].MTRERR4) + IsSet(read[i].OSH37);
  }
  EXPECT_EQ(i, read.size());
  EXPECT_GE(setFlags, 3);  // the stays differ in flags that a shifted column would swap
}

// The check rows come report by report in order of hospital type, stays and records in order within
// each, though the reports' stays alternate in id; the cursor's rows come with them, row by row.
TEST_F(ErrorChecksTest, CheckRowsComeReportByReportInOrder) {
  const int day = rows.addReport({{"TIP_STAC", 2}});
  const int round = rows.addReport({{"TIP_STAC", 1}});
  const QStringList names{"АБРАМОВ", "ЯКОВЛЕВ", "ПЕТРОВ", "БОРИСОВ", "ЖУКОВ", "ИВАНОВ", "СИДОРОВ", "ЕГОРОВ"};
  QList<int> records;
  for (int i = 0; i < 24; ++i) {
    const int repn = i % 3 == 0 ? day : round;
    const CaseRows::Values stay{{"FAMILY", names[i % names.size()]}, {"POL", i % 5 == 0 ? 0 : 1}, {"VOV", i % 7 == 0 ? 1 : 0}};
    if (i % 4 == 0) {
      fullStay(repn, stay, &records);
    } else {
      const int id = rows.addStay(repn, stay);
      rows.addRecord(id, {{"NOM_MTL", 1}});
      if (i % 2 == 1) rows.addRecord(id, {{"NOM_MTL", 2}, {"RES_LECHEN", 0}});
    }
  }
  RunContext& run = start({day, round});
  const std::array<int, 4> slot{day, round, 0, 0};
  std::vector<CursorRow> cursor;
  const std::vector<CheckRow> whole = reception::ReadCheckRows(run, slot, 0, &cursor);

  ASSERT_EQ(whole.size(), 36u);
  ASSERT_EQ(cursor.size(), whole.size());
  EXPECT_EQ(whole.front().repn, round);
  EXPECT_EQ(whole.back().repn, day);
  for (size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(cursor[i].ID_ILL, whole[i].ID_ILL) << "row " << i;
    EXPECT_EQ(cursor[i].NOM_MTL, whole[i].NOMMTL) << "row " << i;
    EXPECT_EQ(cursor[i].REPN, whole[i].repn) << "row " << i;
    if (i == 0 || whole[i].repn != whole[i - 1].repn) continue;
    EXPECT_LE(std::make_pair(whole[i - 1].ID_ILL, whole[i - 1].NOMMTL), std::make_pair(whole[i].ID_ILL, whole[i].NOMMTL))
        << "row " << i;
  }
}

// The checks read the pricing cursor's columns of a record (ticket dates, transfer code, care
// profile) alike whether the check procedure hands them over (the report's payment kind and
// month are the run's) or the cursor's own join is read (a report of a shorter month).
class CursorColumnsTest : public ErrorChecksTest {
 protected:
  void expectCursorFindings(const QDate& reportEnd) {
    h.in.ReportMode = 1;
    const int repn = rows.addReport({{"OPLAT", 6}, {"DATE_END", reportEnd}});
    const int id = rows.addStay(repn, {{"FAMILY", "ВМПОВ"}, {"P_PER", 7}});
    rows.addRecord(id, {{"OPLAT", 6}, {"KOD_MES", "5099002"}, {"PROFILE", 9}, {"PR_OMS", 9}});
    RunContext& run = start({repn});
    run.st.CurOplat = 6;
    run.st.XmlPackagesFound = true;
    run.st.RegistrySource = 2;
    EXPECT_TRUE(RunErrorChecks(run, 0));
    QString text;  // the error column, its continuation lines joined
    for (const QString& l : act())
      if (l.size() == 115 && l.startsWith('|') && l != kHeader) text += l.mid(49, 65);
    EXPECT_EQ(text.trimmed().toStdString(),
              "Не указана дата выдачи талона на ВМП.Не указана дата план.госп. по ВМП.Недопустимое "
              "значение(7) признака перевода.На данный профиль (9) нет плана.");
  }
};

TEST_F(CursorColumnsTest, FromTheProcedure) { expectCursorFindings(QDate(2017, 3, 31)); }
TEST_F(CursorColumnsTest, FromTheCursorsOwnJoin) { expectCursorFindings(QDate(2017, 3, 15)); }

#include "budget/BudgetRun.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "platform/fs/Fs.h"
#include "reception/RunEnd.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <cmath>

using namespace budget;

namespace {

const QString kCaption = QStringLiteral("Vornak.exe");

QString ActPrefix(int hospitalType) {
  switch (hospitalType) {
    case 1: return QStringLiteral("КрБ");
    case 2: return QStringLiteral("ДнПолБ");
    case 3: return QStringLiteral("ДомБ");
    case 4: return QStringLiteral("ДнСтБ");
    default: return {};
  }
}

QString HospitalTypeLine(int hospitalType) {
  switch (hospitalType) {
    case 1: return QStringLiteral("Тип стационара: круглосуточный.");
    case 2: return QStringLiteral("Тип стационара: дневной при поликлинике.");
    case 3: return QStringLiteral("Тип стационара: на дому.");
    case 4: return QStringLiteral("Тип стационара: дневной при стационаре.");
    default: return {};
  }
}

}  // namespace

BudgetRun::BudgetRun(RunContext& c, const BudgetIntake::Options& options)
    : ctx(c), opt(options), act(c.act), N(c.in.HospitalType) {}

BudgetRun::~BudgetRun() = default;

dbf::RowSet BudgetRun::SelectDbf(const QString& sql, const dbf::Params& params) {
  return ctx.reportSql().select(sql, params);
}

dbf::Params BudgetRun::PeriodParams() const {
  return {{QStringLiteral("tip_stac"), N}, {QStringLiteral("ps"), ctx.st.PeriodBeg}, {QStringLiteral("pp"), ctx.st.PeriodEnd}};
}

const HolidayCalendar& BudgetRun::Calendar() {
  if (!calendar_.isLoaded()) {
    QString error;
    if (!calendar_.load(ctx.db, &error)) throw RunError(error);
  }
  return calendar_;
}

const workbook::SheetReader* BudgetRun::RegisterSheet() {
  if (!registerTried_) {
    registerTried_ = true;
    const QString path = workbook::findWorkbook(ctx.in.ReportFolder, QStringLiteral("sreestr%1.xls").arg(N));
    if (!path.isEmpty()) register_ = workbook::openBook(path);
  }
  return register_ ? &register_->activeSheet() : nullptr;
}

void BudgetRun::CommitRetaining() {
  if (!inTx_) return;
  if (!ctx.db.commit()) throw RunError(ctx.db.lastError().text());
  inTx_ = ctx.db.transaction();
}

void BudgetRun::CommitFinal() {
  if (!inTx_) return;
  inTx_ = false;
  if (!ctx.db.commit()) throw RunError(ctx.db.lastError().text());
}

void BudgetRun::Rollback() {
  if (inTx_) ctx.db.rollback();
  inTx_ = false;
}

void BudgetRun::Start() {
  RunState& st = ctx.st;
  b = BudgetState{};
  N = ctx.in.HospitalType;
  st.CurLpuId = ctx.in.LpuId;
  st.LocalRepn = 0;
  st.InogRepn = 0;
  st.CurRepn = 0;
  st.RegisteredRepns.clear();
  st.ActFilePath.clear();
  st.RunTimeStamp = RunTimeStampFor(ctx.in.StartTime.time());
  inTx_ = ctx.db.isOpen() && ctx.db.transaction();
}

void BudgetRun::OpenAct() {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;
  const QString date = in.ReceptionDateText();
  const QString name = ActPrefix(N) + date.mid(0, 2) + date.mid(3, 2) + QStringLiteral("_") + st.RunTimeStamp +
                       QStringLiteral(".txt");
  // A forming run moves its act into the archive folder at the end: the name is free there too.
  QStringList alsoFreeIn;
  if (!in.Accepting()) alsoFreeIn << QDir(in.ReportFolder).filePath(QStringLiteral("Бюджет"));
  act.create(QDir(in.ReportFolder).filePath(name), alsoFreeIn);
  st.ActFilePath = act.path();
  st.ActFileName = QFileInfo(st.ActFilePath).fileName();
  act.line(QStringLiteral("Акт первичного технологического контроля"));
  act.line();
  act.line(QStringLiteral("ЛПУ: ") + TrimSpaces(in.LpuFname) + QStringLiteral("."));
  act.line(QStringLiteral("Вид оплаты: бюджет"));
  act.line(QStringLiteral("Отчет за период с ") + st.PeriodBeg.toString(QStringLiteral("dd.MM.yyyy")) +
           QStringLiteral(" по ") + st.PeriodEnd.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("."));
  act.line(HospitalTypeLine(N));
  act.line(QStringLiteral("Дата приема: ") + date + QStringLiteral(". Время приема: ") +
           in.StartTime.time().toString(QStringLiteral("H:mm:ss")));
  act.line();
  act.line(QStringLiteral("База данных: ") + in.FundDbName);
  act.line();
}

void BudgetRun::EndRun(bool restoreWindow) {
  if (restoreWindow) ctx.op.restoreMainWindow();
  act.close();
  ctx.op.beep();
  ctx.op.showAct(ctx.st.ActFilePath);
}

void BudgetRun::WriteMissingFilesEnd() {
  act.line();
  act.line(QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."));
  act.line();
  act.rule(65, QLatin1Char('='));
  act.line();
  act.line(QStringLiteral("Подпись экономиста:"));
}

BudgetRun::PreCheck BudgetRun::PreChecks() {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;
  const bool accepting = in.Accepting();
  const QString folder = in.ReportFolder;

  // Licences: a profile with doubled budget licences suppresses the warning.
  {
    QSqlQuery q = Prepare(ctx.db, QStringLiteral(
        "SELECT P.Name, PL.UR_B, COUNT(P.name) as CN "
        "from PASS_LPU pl join PROFIL p on pl.PROF_CODE=p.TIP_PROF "
        "where (pl.MZ in (2,3)) and (pl.LPU_CODE=:lpu) and (pl.TIP_STAC=:ts) "
        "group by P.Name, PL.UR_B having (COUNT(P.name)>1)"));
    q.bindValue(QStringLiteral(":lpu"), in.LpuId);
    q.bindValue(QStringLiteral(":ts"), N);
    Exec(q);
    st.LicenceDuplicatesFound = q.next();
    q.finish();
  }
  if (!st.LicenceDuplicatesFound) WarnEndingLicencesBudget();

  // Required tables.
  b.RequiredFilesMissing = false;
  for (const char* name : {"mtl.dbf", "stacion.dbf", "operat.dbf", "otpusk.dbf"}) {
    if (fs::findInFolder(folder, QString::fromLatin1(name)).isEmpty()) {
      act.line(QStringLiteral("Отсутствует файл ") + QString::fromLatin1(name) + QStringLiteral("."));
      b.RequiredFilesMissing = true;
    }
  }
  if (in.LpuId == 25 && fs::findInFolder(folder, QStringLiteral("mtlusl.dbf")).isEmpty()) {
    act.line(QStringLiteral("Отсутствует файл mtlusl.dbf"));
    b.RequiredFilesMissing = true;
  }
  if (b.RequiredFilesMissing) {
    ctx.op.restoreMainWindow();
    if (accepting) WriteMissingFilesEnd();
    EndRun(false);
    return PreCheck::Ended;
  }

  // Version of the institution's register.
  if (accepting) {
    const QString name = QStringLiteral("sreestr%1.xls").arg(N);
    if (workbook::findWorkbook(folder, name).isEmpty()) {
      act.line(QStringLiteral("Отсутствует файл ") + name);
      b.RequiredFilesMissing = true;
    } else {
      const workbook::SheetReader* sheet = RegisterSheet();
      const int row = sheet->findInColumn(2, QStringLiteral("Версия"), 7);
      if (row > 0 && row <= 9999) st.ProducerVersionText = sheet->text(row, 2);
    }
  }

  // Structure of mtl.dbf.
  const QStringList cols = ctx.reportSql().columns(QStringLiteral("mtl.dbf"));
  b.MtlReanimMissing = !cols.contains(QStringLiteral("REANIM"), Qt::CaseInsensitive);
  b.MtlOplatOtdelMissing = !cols.contains(QStringLiteral("OPLAT"), Qt::CaseInsensitive) ||
                           !cols.contains(QStringLiteral("OTDELENIE"), Qt::CaseInsensitive);
  if (b.MtlReanimMissing || b.MtlOplatOtdelMissing) {
    ctx.op.restoreMainWindow();
    if (b.MtlReanimMissing) {
      if (accepting) {
        act.line();
        act.line(QStringLiteral("Дальнейший прием отчета не возможен, в связи с тем, что не верная"));
        act.line(QStringLiteral("структура файла mtl.dbf(нет поля REANIM)."));
        act.line();
        act.rule(65, QLatin1Char('='));
        act.line();
        act.line(QStringLiteral("Подпись экономиста:"));
      }
    } else {
      act.line();
      act.line(QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что не верная"));
      act.line(QStringLiteral("структура файла mtl.dbf(нет поля OPLAT или OTDELENIE)."));
      act.line();
      act.rule(65, QLatin1Char('='));
      act.line();
      act.line(QStringLiteral("Подпись экономиста:"));
    }
    EndRun(false);
    return PreCheck::Ended;
  }

  // Payment kind of every stay.
  const dbf::Params period = PeriodParams();
  const QString cond = QLatin1String(kPeriodCondition);
  const dbf::RowSet oplNull = SelectDbf(
      QStringLiteral("select s.* from stacion.dbf s where ") + cond +
          QStringLiteral(" and s.id in (select m.id from mtl.dbf m where (m.oplat is null) or (m.oplat<1))"),
      period);
  if (!oplNull.isEmpty()) {
    ctx.op.restoreMainWindow();
    act.line();
    act.line(QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что"));
    act.line(QStringLiteral("не у всех больных заполнен вид оплаты в mtl.dbf."));
    act.line();
    act.rule(75);
    act.row({{QStringLiteral("Ист.бол."), 15}, {QStringLiteral("Фамилия"), 20}, {QStringLiteral("Имя"), 15},
             {QStringLiteral("Отчество"), 20}});
    for (const auto r : oplNull) {
      act.rule(75);
      act.row({{r.toText("NOMIB") + QStringLiteral("/") + r.toText("NUM_KARTA"), 15},
               {r.toText("FAMILY"), 20},
               {r.toText("NAME"), 15},
               {r.toText("FATHER"), 20}});
    }
    act.rule(75);
    act.line();
    act.line(QStringLiteral("Подпись экономиста:"));
    EndRun(false);
    return PreCheck::Ended;
  }
  if (b.RequiredFilesMissing) {
    ctx.op.restoreMainWindow();
    if (accepting) WriteMissingFilesEnd();
    EndRun(false);
    return PreCheck::Ended;
  }

  // Doubled stay ids and case-history numbers.
  const dbf::RowSet ids = SelectDbf(QStringLiteral("select s.id from stacion.dbf s order by s.id"));
  const dbf::RowSet distinctIds = SelectDbf(QStringLiteral("select distinct s.id from stacion.dbf s"));
  if (distinctIds.size() < ids.size()) {
    act.line(QStringLiteral("В Н И М А Н И Е !"));
    act.line(QStringLiteral("Обнаружены двойные ID."));
    act.line(QStringLiteral("Прием отчета Н Е В О З М О Ж Е Н даже если ошибки будут не найдены и суммы "
                            "предоставленные ЛПУ и посчитанные в МИАЦ сойдутся."));
    act.line(QStringLiteral("Для устранения ошибки ЛПУ должно обратиться по тел. ") + opt.ContactText);
    b.BudgetReportAcceptable = false;
  }
  const QString mtl1 = QStringLiteral(" from stacion.dbf s where ") + cond +
                       QStringLiteral(" and (s.father is not null) and (s.dr is not null)");
  const dbf::RowSet all = SelectDbf(QStringLiteral("select s.nomib, s.num_karta, s.in_stac") + mtl1, period);
  const dbf::RowSet distinct = SelectDbf(QStringLiteral("select distinct s.nomib, s.num_karta, s.in_stac") + mtl1, period);
  if (distinct.size() < all.size()) {
    b.BudgetReportAcceptable = false;
    act.line(accepting ? QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. "
                                        "Прием отчета Н Е В О З М О Ж Е Н.")
                       : QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. "
                                        "Прием отчета будет Н Е В О З М О Ж Е Н."));
    const dbf::RowSet repeated = SelectDbf(
        QStringLiteral("select s.nomib, s.num_karta, s.in_stac, count(*) as cnt") + mtl1 +
            QStringLiteral(" group by s.nomib, s.num_karta, s.in_stac having count(*)>1"),
        period);
    QStringList numbers;
    for (const auto r : repeated) numbers << r.toText("NOMIB") + QStringLiteral("/") + r.toText("NUM_KARTA");
    act.line(QStringLiteral("Номера историй болезни: ") + numbers.join(QStringLiteral(", ")) + QStringLiteral("."));
  }
  ReportDuplicateStaysBudget();
  ReportOverlappingStaysBudget();

  // Stays of the period.
  const dbf::RowSet stays = SelectDbf(QStringLiteral("select s.* from stacion.dbf s where ") + cond, period);
  b.PricedCostTotal = 0;
  b.InvoiceSum = 0;
  b.InvoiceBedDays = 0;
  b.RunIntensiveDays = 0;
  b.RunIntensiveAmount = 0;
  b.ReportInvoiceSum = 0;
  b.ComputedSum = 0;
  b.ComputedBedDays = 0;
  if (stays.isEmpty()) {
    act.line(QStringLiteral("В базе не найден ни один больной, относящийся к выбранному периоду."));
    ctx.op.message(QStringLiteral("Не найден ни одной больной относящийся к выбранному периоду"), kCaption,
                   MsgIcon::Question, MsgButtons::Ok);
    EndRun(false);
    return PreCheck::Ended;
  }

  // Budget treatment records.
  const dbf::RowSet budgetRows = SelectDbf(
      QStringLiteral("select m.* from mtl.dbf m where (m.oplat=2) and m.id in (select s.id from stacion.dbf s where ") +
          cond + QStringLiteral(")"),
      period);
  if (budgetRows.isEmpty() && !b.LoadWithoutBudgetRows) {
    act.line(QStringLiteral("В базе не найден ни один больной, относящийся к выбранному периоду."));
    const MsgAnswer answer = ctx.op.message(QStringLiteral("Не найден ни одной больной с формой оплаты бюджет.") +
                                                QStringLiteral("\n\r") + QStringLiteral("Все равно загрузить данные в базу?"),
                                            kCaption, MsgIcon::Question, MsgButtons::YesNo);
    if (answer == MsgAnswer::Yes) b.LoadWithoutBudgetRows = true;
  }
  if (budgetRows.isEmpty() && !b.LoadWithoutBudgetRows) return PreCheck::Declined;

  // The institution's workbooks.
  if (accepting) {
    const QString sfakt = QStringLiteral("sfakt%1.xls").arg(N);
    const QString sreestr = QStringLiteral("sreestr%1.xls").arg(N);
    const QString profils = QStringLiteral("profils%1.xls").arg(N);
    const QString sfaktPath = workbook::findWorkbook(folder, sfakt);
    if (sfaktPath.isEmpty()) {
      act.line(QStringLiteral("Отсутствует файл ") + sfakt);
      b.RequiredFilesMissing = true;
    }
    if (workbook::findWorkbook(folder, sreestr).isEmpty()) {
      act.line(QStringLiteral("Отсутствует файл ") + sreestr);
      b.RequiredFilesMissing = true;
    }
    if (workbook::findWorkbook(folder, profils).isEmpty()) act.line(QStringLiteral("Отсутствует файл ") + profils);
    if (b.RequiredFilesMissing) {
      ctx.op.restoreMainWindow();
      WriteMissingFilesEnd();
      EndRun(false);
      return PreCheck::Ended;
    }
    const std::unique_ptr<workbook::BookReader> book = workbook::openBook(sfaktPath);
    const workbook::SheetReader& sheet = book->activeSheet();
    const QString days = sheet.text(17, 3);
    const QString sum = sheet.text(17, 9);
    if (!TrimSpaces(sheet.text(17, 1)).toUpper().contains(QStringLiteral("ВСЕГО")) || days.isEmpty() || sum.isEmpty()) {
      ctx.op.restoreMainWindow();
      act.line(QStringLiteral("Неверный формат файла счет-фактуры! Дальнейший прием невозможен."));
      EndRun(false);
      return PreCheck::Ended;
    }
    bool okDays = false, okSum = false;
    const double d = sheet.number(17, 3, &okDays);
    const double s = sheet.number(17, 9, &okSum);
    if (!okDays) throw RunError(QStringLiteral("'%1' is not a valid integer value").arg(days));
    if (!okSum) throw RunError(QStringLiteral("'%1' is not a valid floating point value").arg(sum));
    b.InvoiceBedDays = static_cast<int>(std::llround(d));
    b.InvoiceSum = std::llround(s * 10000.0);
  }
  return PreCheck::Go;
}

void BudgetRun::Run() {
  const bool accepting = ctx.in.Accepting();
  Start();
  OpenAct();
  const PreCheck pre = PreChecks();
  if (pre == PreCheck::Ended) return;
  if (pre == PreCheck::Go) {
    if (ctx.in.MinimizeWindow) ctx.op.minimizeMainWindow();
    RegisterReport();
    LoadStays();
    if (b.LoadWithoutBudgetRows) {
      RecountBudgetBedDays(ctx.st.CurRepn);
      ctx.op.progressClose();
      ctx.op.restoreMainWindow();
      ctx.op.message(QStringLiteral("Все записи были успешно загружены."), kCaption, MsgIcon::Information);
      act.close();
      CommitFinal();
      return;
    }
    RunChecks();
    PriceStays();
    if (accepting) CompareSums();
    ReadComputedBedDays();
    if (!accepting) WriteRegisters();
  }
  WriteSummary();
  FinishRun();
}

void BudgetIntake::ReceiveBudgetReport(RunContext& ctx) {
  BudgetRun run(ctx, options_);
  const auto abort = [&](const QString& why) {
    run.Rollback();
    reception::EndFailedRun(ctx, why);
  };
  try {
    run.Run();
    run.CommitFinal();
    ctx.act.close();
    reception::RemoveEmptyScratchFolder(ctx.st);
  } catch (const RunError& e) {
    abort(e.text());
  } catch (const dbf::Error& e) {
    abort(e.message());
  } catch (const workbook::Error& e) {
    abort(e.text());
  } catch (const std::exception& e) {
    abort(QString::fromUtf8(e.what()));
  }
}

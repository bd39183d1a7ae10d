/*
 * Checks a received report before it is loaded. Licences are checked on every route; on the dBase
 * route the checks then cover required files, the register workbook, table structure, payment
 * kinds, repeated IDs and case numbers, duplicate and overlapping stays, and identification
 * checksums. A fatal end writes its lines to the act, closes and shows it, and makes RunPreTests
 * return false. Repeated IDs, repeated case numbers, and duplicate and overlapping stays only add
 * lines to the act. PreTestFailed is reset at the start and can then be set by the required-file
 * search and by ReadRegister.
 */
#include "reception/PreTests.h"

#include "checks/DuplicateStays.h"
#include "checks/Licences.h"
#include "common/Md5.h"
#include "common/Operator.h"
#include "documents/DocumentCommon.h"
#include "platform/fs/Fs.h"
#include "platform/workbook/Workbook.h"
#include "reception/LoadDbfRead.h"
#include "reception/RegisterSums.h"

#include <memory>
#include "run/ReportSql.h"
#include "run/RunSteps.h"
#include "run/RunContext.h"

#include <QFileInfo>

namespace reception {

void FatalD(RunContext& ctx) {
  ctx.op.restoreMainWindow();
  ctx.act.line();
  ctx.act.line(QStringLiteral(
      "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."));
  WriteFatalSignature(ctx);
  CloseAndShowAct(ctx);
}

// The initials are the first characters of the trimmed name and patronymic: "A ", "Bcd", "Efg"
// gives "A B.E.", and an empty patronymic leaves only the dot.
QString ShortFullName(const QString& family, const QString& name, const QString& father) {
  const QString n = name.trimmed(), f = father.trimmed();
  return family.trimmed() + QStringLiteral(" ") + n.left(1) + QStringLiteral(".") + f.left(1) + QStringLiteral(".");
}

QString UnidentifiedReason(int hospitalType, const QString& id, const QString& mcod, const QString& polis,
                           const QString& hash, const QString& polObl) {
  const bool local = polObl.trimmed() == QStringLiteral("1137");
  // For hospital types 2 to 4, a local record without MCOD fails on that alone, before its hash is
  // looked at.
  if (hospitalType >= 2 && hospitalType <= 4 && local && mcod.trimmed().isEmpty())
    return QStringLiteral("Запись не имеет кода прикрипления (МКОД)");
  const QString h = hash.trimmed();
  if (h.isEmpty()) return QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС");
  // The hash is checked against the MD5 of the trimmed id, mcod and polis joined together. A hash
  // that matches only id and mcod passes for non-local records and fails for local ones.
  if (h != Md5String(id.trimmed() + mcod.trimmed() + polis.trimmed())) {
    if (h == Md5String(id.trimmed() + mcod.trimmed()) && !local) return {};
    return QStringLiteral("Неверная контрольная сумма записи");
  }
  return {};
}

}  // namespace reception

namespace {

using namespace reception;

const char* kKeysNotNull =
    "(s.family is not null) and (s.name is not null) and (s.father is not null) and (s.pol is not null) and "
    "(s.dr is not null) and (s.obl is not null) and (s.nomib is not null) and (s.socium is not null) and "
    "(s.in_stac is not null) and (s.out_stac is not null) and (s.dz is not null) and (s.pol_obl is not null) and "
    "(s.num_karta is not null)";

// A stay is in the period by its out_stac date, or by its dz date when res_lecen is 6, both within
// :ps..:pp.
const char* kPeriod =
    "(((s.out_stac>=:ps) and (s.out_stac<=:pp) and (s.res_lecen<>6)) or "
    "((s.dz>=:ps) and (s.dz<=:pp) and (s.res_lecen=6)))";

// Whether the rows (from ... where ...) hold a value of the column more than once: more rows than
// distinct values, a null counting as one value as in a distinct select. Counted, not fetched.
bool HasRepeatedValue(RunContext& ctx, const QString& column, const QString& from, const dbf::Params& params) {
  // count(distinct) ignores nulls, so one is added when any null exists. For the values 5, 5 and
  // null, n is 3 and d is 2, which counts as repeated. Two nulls also count as a repeat.
  const QString sql = QStringLiteral("select count(*) n, count(distinct %1) + max(iif(%1 is null, 1, 0)) d").arg(column);
  const auto counts = SelectDbf(ctx, sql + from, params);
  // An empty result reads as no repeat.
  return !counts.isEmpty() && counts[0].toInt(0) > counts[0].toInt(1);
}

// Used for missing required files; apart from its wording it matches FatalD.
void FatalA(RunContext& ctx) {
  ctx.op.restoreMainWindow();
  ctx.act.line();
  ctx.act.line(QStringLiteral(
      "Дальнейший формирование/прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы."));
  WriteFatalSignature(ctx);
  CloseAndShowAct(ctx);
}

void FatalB(RunContext& ctx, const QString& table) {
  ctx.op.restoreMainWindow();
  ctx.act.line();
  ctx.act.line(QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что не верная"));
  ctx.act.line(QStringLiteral("структура файла ") + table);
  ctx.act.line(QStringLiteral(
      "Последняя версия программы учета стационарной помощи опубликована на сайте ТФ ОМС в разделе \"Программное обеспечение\"."));
  WriteFatalSignature(ctx);
  CloseAndShowAct(ctx);
}

// Lists the stays that lack a payment kind and ends with the economist's signature line instead of
// WriteFatalSignature.
void FatalC(RunContext& ctx, const dbf::RowSet& rows) {
  ctx.op.restoreMainWindow();
  ActWriter& a = ctx.act;
  a.line();
  a.line(QStringLiteral("Формирование и прием отчета не возможен, в связи с тем, что"));
  a.line(QStringLiteral("не у всех больных заполнен вид оплаты в mtl.dbf."));
  a.line();
  auto row = [&](const QString& n, const QString& f, const QString& i, const QString& o) {
    a.row({{n, 15}, {f, 20}, {i, 15}, {o, 20}});
  };
  a.rule(75);
  row(QStringLiteral("Ист.бол."), QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество"));
  for (const auto r : rows) {
    a.rule(75);
    row(r.toText("NOMIB"), r.toText("FAMILY"), r.toText("NAME"), r.toText("FATHER"));
  }
  a.rule(75);
  a.line();
  a.line(QStringLiteral("Подпись экономиста:"));
  CloseAndShowAct(ctx);
}

// The institution's register workbook, read once (the error checks look the amounts of the local
// patients up in it), and its version line, which the program's own register writes below its
// stays on the last of its sheets (looked for down to the last used row).
void ReadRegister(RunContext& ctx) {
  // The workbook name carries the hospital type number. If the workbook is missing, the run is
  // only marked as failed here, and the fatal end comes at step 8.
  const QString name = QStringLiteral("sreestr%1.xls").arg(ctx.in.HospitalType);
  const QString path = workbook::findWorkbook(ctx.in.ReportFolder, name);
  if (path.isEmpty()) {
    ctx.act.line(QStringLiteral("Отсутствует файл ") + workbook::workbookNamesLookedFor(name));
    ctx.st.PreTestFailed = true;
    return;
  }
  const std::shared_ptr<workbook::BookReader> book = workbook::openBookValues(path, reception::kRegisterColumns);
  const workbook::SheetReader& sheet = documents::LastSheetOfRun(*book);
  const int row = sheet.findInColumn(2, QStringLiteral("Версия"), 7);
  // The version text is kept only when the line is found; otherwise ProducerVersionText keeps its
  // earlier value.
  if (row > 0) ctx.st.ProducerVersionText = sheet.text(row, 2);
  // The book is kept in the run state, where the error checks read the amounts.
  ctx.st.RegisterBook = book;
}

}  // namespace

bool RunPreTests(RunContext& ctx) {
  RunState& st = ctx.st;
  ActWriter& act = ctx.act;

  // 1. Licences.
  st.LicenceDuplicatesFound = FindLicenceDuplicates(ctx);
  // Ending licences are warned of only when no duplicates were found.
  if (!st.LicenceDuplicatesFound) WarnEndingLicences(ctx);

  // 2.
  st.PreTestFailed = false;
  // The flag is cleared before this return, so the XML-package route passes with no table tests.
  if (st.XmlPackagesFound) return true;

  // 3. Required files.
  for (int i = 0; i < 5; ++i) {
    const rec1& r = st.RequiredFiles[i];
    // A missing file counts only when the period start lies within that file's validity range.
    // Every missing file is listed before FatalA ends the run.
    if (fs::findInFolder(ctx.in.ReportFolder, r.FileName).isEmpty() && r.ValidFrom <= st.PeriodBeg &&
        st.PeriodBeg <= r.ValidTo) {
      act.line(QStringLiteral("Отсутствует файл ") + r.FileName + QStringLiteral("."));
      st.PreTestFailed = true;
    }
  }
  if (st.PreTestFailed) {
    FatalA(ctx);
    return false;
  }

  // 4. Register version.
  if (ctx.in.Accepting()) ReadRegister(ctx);

  // 5-6. Structure.
  const auto hasAll = [](const QStringList& cols, const QStringList& need) {
    // Column names are matched case-insensitively, and every needed column must be present.
    for (const QString& n : need)
      if (!cols.contains(n, Qt::CaseInsensitive)) return false;
    return true;
  };
  if (!hasAll(DbfColumns(ctx, QStringLiteral("mtl.dbf")),
              {QStringLiteral("APPEND"), QStringLiteral("APP_KD"), QStringLiteral("VR_SPEC")})) {
    FatalB(ctx, QStringLiteral("mtl.dbf"));
    return false;
  }
  if (!hasAll(DbfColumns(ctx, QStringLiteral("stacion.dbf")),
              {QStringLiteral("VPOLIS"), QStringLiteral("MCOD"), QStringLiteral("HASH")})) {
    FatalB(ctx, QStringLiteral("stacion.dbf"));
    return false;
  }

  // 7. Payment kind of every local stay.
  const dbf::Params period = PeriodParams(ctx);
  // Local stays in the period whose mtl record has no payment kind or one below 1 end the run, and
  // FatalC lists them.
  const auto oplNull = SelectDbf(
      ctx,
      QStringLiteral("select s.nomib, s.family, s.name, s.father from stacion.dbf s where (s.tip_stac=:tip_stac) and ") +
          QLatin1String(kKeysNotNull) + QStringLiteral(" and ") + QLatin1String(kPeriod) +
          QStringLiteral(" and (s.pol_obl = '1137') and s.id in (select m.id from mtl.dbf m where m.oplat is null or "
                         "m.oplat<1)"),
      period);
  if (!oplNull.isEmpty()) {
    FatalC(ctx, oplNull);
    return false;
  }

  // 8.
  if (st.PreTestFailed) {
    // Reached only when ReadRegister found no workbook.
    FatalD(ctx);
    return false;
  }

  // 9. Double identifiers.
  if (HasRepeatedValue(ctx, QStringLiteral("s.id"), QStringLiteral(" from stacion.dbf s"), {})) {
    act.line(QStringLiteral("В Н И М А Н И Е !"));
    act.line(QStringLiteral("Обнаружены двойные ID."));
    act.line(QStringLiteral("Прием отчета Н Е В О З М О Ж Е Н даже если ошибки будут не найдены и суммы "
                            "предоставленные ЛПУ и посчитанные в ТФ ОМС сойдутся."));
  }

  // 10. Duplicate case-history numbers.
  const QString nomibWhere = QStringLiteral(" from stacion.dbf s where (s.tip_stac=:tip_stac) and ") +
                             QLatin1String(kKeysNotNull) + QStringLiteral(" and ") + QLatin1String(kPeriod);
  // Counted only over stays of the run's type that have all key fields and fall in the period. The
  // wording differs between accepting and forming.
  if (HasRepeatedValue(ctx, QStringLiteral("s.nomib"), nomibWhere, period)) {
    act.line(ctx.in.Accepting()
                 ? QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. Прием "
                                  "отчета Н Е В О З М О Ж Е Н.")
                 : QStringLiteral("В Н И М А Н И Е !  Обнаружены записи с одинаковым номером истории болезни. Прием "
                                  "отчета будет Н Е В О З М О Ж Е Н."));
    const auto repeated = SelectDbf(
        ctx, QStringLiteral("select s.nomib") + nomibWhere + QStringLiteral(" group by s.nomib having count(*) > 1"), period);
    QString line = QStringLiteral("Номера историй болезни: ");
    // The repeated numbers are joined with commas into one act line.
    for (int i = 0; i < repeated.size(); ++i) line += (i ? QStringLiteral(", ") : QString()) + repeated[i].toText("NOMIB");
    act.line(line + QStringLiteral("."));
  }

  // 11. Duplicate and overlapping stays.
  ReportDuplicateStays(ctx, SelectDuplicateStays(ctx));
  ReportOverlappingStays(ctx, SelectOverlappingStays(ctx));

  // 12. Identification checksum.
  dbf::Params identParams = PeriodParams(ctx);
  identParams.set(QStringLiteral("oplat"), ctx.st.CurOplat);
  // distinct removes the repeats the join with mtl.dbf can bring when a stay has several records
  // of the payment kind.
  const dbf::RowSet ident = SelectDbf(
      ctx,
      QStringLiteral("select distinct s.id, s.polis, s.mcod, s.hash, s.family, s.name, s.father, s.nomib, s.pol_obl "
                     "from stacion.dbf s join mtl.dbf m on m.id=s.id where (s.tip_stac=:tip_stac) and ") +
          QLatin1String(kKeysNotNull) + QStringLiteral(" and ") + QLatin1String(kPeriod) +
          QStringLiteral(" and ((s.pol_obl is not null and s.obl is not null) or (s.pol_obl<>'1137')) and "
                         "m.oplat=:oplat and m.oplat in (1,6,7)"),
      identParams);
  bool written = false;
  for (const auto r : ident) {
    const QString reason = UnidentifiedReason(ctx.in.HospitalType, r.toText("ID"), r.toText("MCOD"),
                                              r.toText("POLIS"), r.toText("HASH"), r.toText("POL_OBL"));
    if (reason.isEmpty()) continue;
    // The header is written once, before the first failing row. The flag passed to it decides the
    // fatal end after the loop.
    if (!written) WriteUnidentifiedHeader(act, written);
    WriteUnidentifiedRow(act, r.toText("NOMIB"),
                         ShortFullName(r.toText("FAMILY"), r.toText("NAME"), r.toText("FATHER")), reason);
  }
  if (written) {
    act.line();
    // Any failing record ends the run with the act closed and shown, but with no fatal signature.
    CloseAndShowAct(ctx);
    return false;
  }
  return true;
}

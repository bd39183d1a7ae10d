/*
 * For each marked institution and each of the payment kinds 1, 6 and 7, btnUPLClick calls
 * uploadOne. uploadOne first asks the fund database for accepted out-of-region reports of the
 * month. Only when some exist does it empty the scratch folder, fill a RunContext and call the run
 * function inside FailureOf. Deliver then copies the resulting zip into the folder OutboxFolder
 * builds, and the scratch folder is emptied again. A failed search, scratch step or run makes
 * uploadOne return false, which ends the whole batch. The acts database connection is checked
 * before the loop and closed after it.
 */
#include "joint/BatchUpload.h"

#include "common/AppState.h"
#include "common/ConversionError.h"
#include "common/Operator.h"
#include "common/Text.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "data/ServerTexts.h"
#include "data/Statements.h"
#include "data/Transaction.h"
#include "platform/dbf/RowSet.h"
#include "platform/fs/Fs.h"
#include "platform/workbook/Workbook.h"
#include "reception/ReceptionRun.h"
#include "run/RunContext.h"
#include "reception/RunStart.h"
#include "run/ScratchFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

const QString kCaption = QStringLiteral("Выгрузить всех");

// Hospital types and outbox folder of an institution's accepted out-of-region reports.
struct FormableRow {
  QString UploadDir;
  // Hospital type of the group: uploadOne counts 1 as round-the-clock and any other value as day
  // care.
  int TipStac = 0;
};

// The hospital types of an institution's accepted out-of-region reports of one payment kind; nothing
// when the search failed (the operator is told).
std::optional<std::vector<FormableRow>> FormableRows(const QSqlDatabase& db, Operator& op, int lpuId, int kind,
                                                     const QDate& monthStart) {
  // Gives one row per distinct upload_dir and tip_stac pair. It keeps only reports with see1 and
  // see2 both 1, the out-of-region flag, the given payment kind and month start, and MTL records
  // of the same payment kind. The count column is never read.
  Statement q(db);
  QString error;
  bool ran = q.tryPrepare(QStringLiteral(
      "select l.upload_dir, r.tip_stac, count(distinct s.id_ill) cnt from stacion s\r"
      "join mtl m on m.id_ill=s.id_ill\r"
      "join reports r on r.repn=s.repn\r"
      "join lpu l on l.id=r.lpu\r"
      "where r.see1=1 and r.see2=1 and m.oplat=r.oplat and r.inogor=:inog and r.oplat=:oplat and r.date_beg=:dbeg "
      "and r.lpu=:lpu\r"
      "group by l.upload_dir, r.tip_stac"), &error);
  // A failed prepare skips the binds, and both failure paths report through the same error text.
  if (ran) {
    q.bind(QStringLiteral(":inog"), QStringLiteral("1"));
    q.bind(QStringLiteral(":oplat"), kind);
    q.bind(QStringLiteral(":dbeg"), monthStart);
    q.bind(QStringLiteral(":lpu"), lpuId);
    ran = q.tryExec(&error);
  }
  if (!ran) {
    op.message(QStringLiteral("Ошибка поиска отчётов для выгрузки: ") + error, kCaption, MsgIcon::Error);
    // nothing stands for a failed search; an empty vector means no reports, which uploadOne treats
    // as "go on with the next kind".
    return std::nullopt;
  }
  std::vector<FormableRow> rows;
  while (q.next()) rows.push_back({q.value(0).toString(), q.value(1).toInt()});
  return rows;
}

// Empties the working folder of the upload (or makes it); false when it cannot (the operator is told).
bool PrepareScratch(Operator& op, const QString& scratch) {
  // A non-empty refusal for the "temp" subfolder stops here before anything is cleared. An
  // existing folder is then cleared and a missing one is made. The message shows the error text,
  // or the folder path when no text came back.
  QString error = UnmovedOutputRefusal(fs::join(scratch, QStringLiteral("temp")));
  const bool ok = error.isEmpty() &&
                  (QFileInfo(scratch).isDir() ? fs::clearFolder(scratch, &error) : fs::makePath(scratch, &error));
  if (!ok)
    op.message(QStringLiteral("Не удалось подготовить рабочую папку выгрузки (ключ ScratchPath в vornak.ini): ") +
                   (error.isEmpty() ? scratch : error),
               kCaption, MsgIcon::Error);
  return ok;
}

// The text of what the step raised; nothing when it ended normally.
std::optional<QString> FailureOf(const std::function<void()>& step) {
  // Turns the listed exception types into their text so uploadOne can report and stop the batch.
  // Exceptions of any other type pass through. The specific types are caught ahead of
  // std::exception.
  try {
    step();
  } catch (const RunError& e) {
    return e.text();
  } catch (const dbf::Error& e) {
    return e.message();
  } catch (const workbook::Error& e) {
    return e.text();
  } catch (const ConversionError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return std::nullopt;
}

// Copies the package the forming run made into the institution's outbox folder, never over a file
// already there.
void Deliver(Operator& op, const RunState& st, int lpuId, const QString& monthFolder, const QString& scratch,
             const QString& destination, const QString& uploadDir) {
  // The case file name comes from the first file of the first addressee of the first sender. When
  // any of these lists is empty, the package counts as not formed.
  QString caseFile;
  if (!st.Senders.empty() && !st.Senders.front().Adresats.empty() && !st.Senders.front().Adresats.front().Files.empty())
    caseFile = st.Senders.front().Adresats.front().Files.front().CaseFileName;
  if (caseFile.isEmpty()) {
    op.message(QStringLiteral("Пакет ЛПУ %1 (%2) не сформирован и не выгружен.").arg(lpuId).arg(st.OplatName), kCaption,
               MsgIcon::Error);
    return;
  }
  // Empty when OutboxFolder refused the UPLOAD_DIR or the OutboxPath root is blank.
  if (destination.isEmpty()) {
    op.message(QStringLiteral("Пакет %1 не выгружен: недопустимая папка выгрузки ЛПУ \"%2\" (UPLOAD_DIR) или не задан "
                              "ключ OutboxPath в vornak.ini.")
                   .arg(caseFile + QStringLiteral(".zip"), uploadDir.trimmed()),
               kCaption, MsgIcon::Error);
    return;
  }
  const QString relative = fs::join({monthFolder, QStringLiteral("Иногородние"), caseFile + QStringLiteral(".zip")});
  // When the search finds nothing, the plain joined path is used, so copyFile reports the missing
  // source by its full name.
  QString source = fs::findPath(scratch, relative);
  if (source.isEmpty()) source = fs::join(scratch, relative);
  // OutboxFolder always ends its result with a slash, so plain concatenation gives a path inside
  // the folder.
  const QString target = destination + caseFile + QStringLiteral(".zip");
  op.message(source + QStringLiteral("\r") + target);
  QString error;
  bool skipped = false;
  // With Overwrite::Never an existing target is left alone and skipped is set. That case is
  // reported as a warning, not as a failure.
  if (!fs::copyFile(source, target, fs::Overwrite::Never, &error, &skipped))
    op.message(QStringLiteral("Пакет не скопирован в папку выгрузки: ") + error, kCaption, MsgIcon::Error);
  else if (skipped)
    op.message(QStringLiteral("В папке выгрузки уже есть файл %1; он оставлен без изменений.").arg(target), kCaption,
               MsgIcon::Warning);
}

}  // namespace

// The run function defaults to ProcessLpuReport; setRun can replace it.
BatchUpload::BatchUpload(AppState& app, TDM& dm, Operator& op, QSqlDatabase fund, PackageServices* packages)
    : app_(app), dm_(dm), op_(op), db_(std::move(fund)), packages_(packages), run_(&ProcessLpuReport) {}

QString BatchUpload::MonthName(int monthIndex) {
  static const QStringList names = {
      QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),     QStringLiteral("Апрель"),
      QStringLiteral("Май"),    QStringLiteral("Июнь"),    QStringLiteral("Июль"),     QStringLiteral("Август"),
      QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
  // QStringList::value gives an empty string for any index outside 0..11.
  return names.value(monthIndex);
}

// Example: root "D:/out" and uploadDir " lpu\12 " become "lpu/12", split into "lpu" and "12", and
// are joined under the root with a trailing slash. A leading slash, any colon or any ".." part
// gives an empty result. Empty parts from doubled separators are dropped.
QString BatchUpload::OutboxFolder(const QString& root, const QString& uploadDir) {
  const QString dir = TrimSpaces(uploadDir).replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (root.trimmed().isEmpty() || dir.isEmpty() || dir.startsWith(QLatin1Char('/')) || dir.contains(QLatin1Char(':')))
    return {};
  const QStringList parts = dir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.isEmpty() || parts.contains(QStringLiteral(".."))) return {};
  return fs::withSlash(fs::join(QStringList{root.trimmed()} + parts));
}

BatchUpload::Result BatchUpload::btnUPLClick(const RunInputs& base, const QStringList& marked) {
  Result result;
  if (marked.isEmpty()) {
    op_.message(QStringLiteral("Не выбраны ЛПУ для выгрузки.\rДля выбора нужных ЛПУ используйте DblClick"));
    return result;
  }
  // With the acts database enabled, a failed connect stops before any upload. Disconnect is still
  // called to drop any partial connection.
  if (dm_.ActsDbEnabled && !dm_.Acts().Connect()) {
    dm_.Acts().Disconnect();
    op_.message(QStringLiteral("Необходимо подключение к базе актов!Проверьте настройки подключения и перезапустите программу"),
                QStringLiteral("Ошибка подключения"), MsgIcon::Warning);
    return result;
  }
  bool go = true;
  // Institutions run in list order, each through kinds 1, 6 and 7. The first false stops both
  // loops. Text that is not a number gives id 0.
  for (const QString& id : marked) {
    for (const int kind : {1, 6, 7}) {
      go = uploadOne(base, id.toInt(), kind, result);
      if (!go) break;
    }
    if (!go) break;
  }
  // The acts connection is closed whatever the batch did.
  if (dm_.Acts().IsConnected()) dm_.Acts().Disconnect();
  if (!result.Forming) {
    // Nothing was formed: the payment kind chosen stays, and the operator learns why.
    result.LastKind = 0;
    // A stopped batch has already shown its own error, so the "nothing to upload" note is only for
    // a batch that ran to the end.
    if (go)
      op_.message(QStringLiteral("Выгружать нечего: у отмеченных ЛПУ нет принятых за %1 %2 отчетов ОМС, ВМП или "
                                 "реабилитации, ожидающих выгрузки.")
                      .arg(MonthName(base.MonthIndex).toLower(), base.YearText.trimmed()),
                  kCaption, MsgIcon::Information);
  }
  return result;
}

bool BatchUpload::uploadOne(const RunInputs& base, int lpuId, int kind, Result& result) {
  // Set before the search, so LastKind names the last kind looked at even when it had nothing to
  // upload.
  result.LastKind = kind;
  const std::optional<std::vector<FormableRow>> found =
      FormableRows(db_, op_, lpuId, kind, QDate(base.Year(), base.Month(), 1));
  if (!found) return false;
  const std::vector<FormableRow>& rows = *found;
  // No reports of this kind: the batch goes on, and Forming keeps whatever an earlier kind set.
  if (rows.empty()) return true;
  result.Forming = true;

  const QString scratch = app_.config.ScratchPath.trimmed();
  // Recorded before the check, so the window is left on the configured folder even when it is
  // refused.
  result.Scratch = scratch;
  if (scratch.isEmpty() || QDir::isRelativePath(scratch)) {
    op_.message(QStringLiteral("Не задана рабочая папка выгрузки (ключ ScratchPath в vornak.ini)."), kCaption,
                MsgIcon::Error);
    return false;
  }
  if (!PrepareScratch(op_, scratch)) return false;

  // Only the first row's UPLOAD_DIR is used. An empty destination is not checked here; Deliver
  // reports it after the package is formed.
  const QString destination = OutboxFolder(app_.config.OutboxPath, rows.front().UploadDir);

  RunContext ctx(app_, dm_, op_, db_);
  ctx.in = base;
  ctx.in.LpuId = lpuId;
  // Kinds 1, 6 and 7 give payment kind indexes 0, 5 and 6.
  ctx.in.PaymentKindIndex = kind - 1;
  ctx.in.ReportMode = 1;
  ctx.in.ReportFolder = scratch;
  ctx.in.WhoDetail = app_.WhoDetail;
  ctx.packages = packages_;
  {
    // The institution's fname and attach are read with errors ignored. On any failure the values
    // copied from base stay in place.
    Statement q(OutsideTransaction{db_});
    if (q.tryPrepare(QStringLiteral("select fname, attach from lpu where id=:id"), nullptr) &&
        q.bind(QStringLiteral(":id"), lpuId).tryExec(nullptr) && q.next()) {
      ctx.in.LpuFname = q.value(0).toString();
      ctx.in.LpuAttach = q.value(1).toInt();
    }
  }
  RunState& st = ctx.st;
  st.CurOplat = kind;
  st.CurLpuId = lpuId;
  // Needs CurOplat and CurLpuId set first.
  CalcRunPeriod(ctx);
  st.ZeroPriceRows.clear();
  st.OplatName = OplatNameFor(kind);
  st.RegistryKindName = st.OplatName;

  const std::optional<QString> failure = FailureOf([&] {
    bool packagesFound = false, confirmed = false;
    // Without package services packagesFound stays false, so RegistrySource is 0.
    if (packages_) packages_->PrepareXmlPackages(ctx, 1, packagesFound, confirmed);
    st.XmlPackagesFound = packagesFound;
    st.XmlSelectionConfirmed = confirmed;
    st.RegistrySource = packagesFound ? 2 : 0;
    // Example: rows with TipStac 1 and 3 set both flags; rows with only 2 set only
    // DayCareSelected.
    st.RoundClockSelected = std::any_of(rows.begin(), rows.end(), [](const FormableRow& r) { return r.TipStac == 1; });
    st.DayCareSelected = std::any_of(rows.begin(), rows.end(), [](const FormableRow& r) { return r.TipStac != 1; });
    if (packagesFound) {
      const QSqlDatabase cs = dm_.CS_base();
      // The CS base is connected only when it names a database and is not open yet.
      if (!cs.databaseName().isEmpty() && !cs.isOpen()) dm_.ConnectCSBase();
    }
    run_(ctx);
  });
  if (failure) {
    // The run may have left the progress window open, so it is closed before the error is shown.
    op_.progressClose();
    op_.message(firebird::explainServerText(*failure), kCaption, MsgIcon::Error);
    return false;
  }

  // The forming run leaves its output in OplatName + "_" + month name + year, letter case aside.
  Deliver(op_, st, lpuId, st.OplatName + QLatin1Char('_') + MonthName(base.MonthIndex) + base.YearText.trimmed(),
          scratch, destination, rows.front().UploadDir);
  // The scratch folder is emptied again for the next kind. If that fails, the batch stops.
  return PrepareScratch(op_, scratch);
}

#include "joint/BatchUpload.h"

#include "common/AppState.h"
#include "common/ConversionError.h"
#include "common/Operator.h"
#include "common/Text.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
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
#include <QSqlQuery>

#include <algorithm>

namespace {

const QString kCaption = QStringLiteral("Выгрузить всех");

// Hospital types and outbox folder of an institution's accepted out-of-region reports.
struct FormableRow {
  QString UploadDir;
  int TipStac = 0;
};

}  // namespace

BatchUpload::BatchUpload(AppState& app, TDM& dm, Operator& op, QSqlDatabase fund, PackageServices* packages)
    : app_(app), dm_(dm), op_(op), db_(std::move(fund)), packages_(packages), run_(&ProcessLpuReport) {}

QString BatchUpload::MonthName(int monthIndex) {
  static const QStringList names = {
      QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),     QStringLiteral("Апрель"),
      QStringLiteral("Май"),    QStringLiteral("Июнь"),    QStringLiteral("Июль"),     QStringLiteral("Август"),
      QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
  return names.value(monthIndex);
}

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
  if (dm_.ActsDbEnabled && !dm_.Acts().Connect()) {
    dm_.Acts().Disconnect();
    op_.message(QStringLiteral("Необходимо подключение к базе актов!Проверьте настройки подключения и перезапустите программу"),
                QStringLiteral("Ошибка подключения"), MsgIcon::Warning);
    return result;
  }
  bool go = true;
  for (const QString& id : marked) {
    for (const int kind : {1, 6, 7}) {
      go = uploadOne(base, id.toInt(), kind, result);
      if (!go) break;
    }
    if (!go) break;
  }
  if (dm_.Acts().IsConnected()) dm_.Acts().Disconnect();
  return result;
}

bool BatchUpload::uploadOne(const RunInputs& base, int lpuId, int kind, Result& result) {
  result.LastKind = kind;
  const QDate monthStart(base.Year(), base.Month(), 1);

  std::vector<FormableRow> rows;
  {
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "select l.upload_dir, r.tip_stac, count(distinct s.id_ill) cnt from stacion s\r"
        "join mtl m on m.id_ill=s.id_ill\r"
        "join reports r on r.repn=s.repn\r"
        "join lpu l on l.id=r.lpu\r"
        "where r.see1=1 and r.see2=1 and m.oplat=r.oplat and r.inogor=:inog and r.oplat=:oplat and r.date_beg=:dbeg "
        "and r.lpu=:lpu\r"
        "group by l.upload_dir, r.tip_stac"));
    q.bindValue(QStringLiteral(":inog"), QStringLiteral("1"));
    q.bindValue(QStringLiteral(":oplat"), kind);
    q.bindValue(QStringLiteral(":dbeg"), monthStart);
    q.bindValue(QStringLiteral(":lpu"), lpuId);
    if (!q.exec()) {
      op_.message(QStringLiteral("Ошибка поиска отчётов для выгрузки: ") + q.lastError().text(), kCaption, MsgIcon::Error);
      return false;
    }
    while (q.next()) rows.push_back({q.value(0).toString(), q.value(1).toInt()});
  }
  if (rows.empty()) return true;
  result.Forming = true;

  const QString scratch = app_.config.ScratchPath.trimmed();
  result.Scratch = scratch;
  auto prepareScratch = [&]() {
    QString error = UnmovedOutputRefusal(fs::join(scratch, QStringLiteral("temp")));
    const bool ok = error.isEmpty() &&
                    (QFileInfo(scratch).isDir() ? fs::clearFolder(scratch, &error) : fs::makePath(scratch, &error));
    if (!ok)
      op_.message(QStringLiteral("Не удалось подготовить рабочую папку выгрузки (ключ ScratchPath в vornak.ini): ") +
                      (error.isEmpty() ? scratch : error),
                  kCaption, MsgIcon::Error);
    return ok;
  };
  if (scratch.isEmpty() || QDir::isRelativePath(scratch)) {
    op_.message(QStringLiteral("Не задана рабочая папка выгрузки (ключ ScratchPath в vornak.ini)."), kCaption,
                MsgIcon::Error);
    return false;
  }
  if (!prepareScratch()) return false;

  const QString destination = OutboxFolder(app_.config.OutboxPath, rows.front().UploadDir);

  RunContext ctx(app_, dm_, op_, db_);
  ctx.in = base;
  ctx.in.LpuId = lpuId;
  ctx.in.PaymentKindIndex = kind - 1;
  ctx.in.ReportMode = 1;
  ctx.in.ReportFolder = scratch;
  ctx.in.WhoDetail = app_.WhoDetail;
  ctx.packages = packages_;
  {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("select fname, attach from lpu where id=:id"));
    q.bindValue(QStringLiteral(":id"), lpuId);
    if (q.exec() && q.next()) {
      ctx.in.LpuFname = q.value(0).toString();
      ctx.in.LpuAttach = q.value(1).toInt();
    }
  }
  RunState& st = ctx.st;
  st.CurOplat = kind;
  st.CurLpuId = lpuId;
  CalcRunPeriod(ctx);
  st.ZeroPriceRows.clear();
  st.OplatName = OplatNameFor(kind);
  st.RegistryKindName = st.OplatName;

  auto fail = [&](const QString& text) {
    op_.progressClose();
    op_.message(text, kCaption, MsgIcon::Error);
    return false;
  };
  try {
    bool found = false, confirmed = false;
    if (packages_) packages_->PrepareXmlPackages(ctx, 1, found, confirmed);
    st.XmlPackagesFound = found;
    st.XmlSelectionConfirmed = confirmed;
    st.RegistrySource = found ? 2 : 0;
    st.RoundClockSelected = std::any_of(rows.begin(), rows.end(), [](const FormableRow& r) { return r.TipStac == 1; });
    st.DayCareSelected = std::any_of(rows.begin(), rows.end(), [](const FormableRow& r) { return r.TipStac != 1; });
    if (found) {
      const QSqlDatabase cs = dm_.CS_base();
      if (!cs.databaseName().isEmpty() && !cs.isOpen()) dm_.ConnectCSBase();
    }
    run_(ctx);
  } catch (const RunError& e) {
    return fail(e.text());
  } catch (const dbf::Error& e) {
    return fail(e.message());
  } catch (const workbook::Error& e) {
    return fail(e.text());
  } catch (const ConversionError& e) {
    return fail(e.message());
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }

  QString caseFile;
  if (!st.Senders.empty() && !st.Senders.front().Adresats.empty() && !st.Senders.front().Adresats.front().Files.empty())
    caseFile = st.Senders.front().Adresats.front().Files.front().CaseFileName;
  if (caseFile.isEmpty()) {
    op_.message(QStringLiteral("Пакет ЛПУ %1 (%2) не сформирован и не выгружен.").arg(lpuId).arg(st.OplatName), kCaption,
                MsgIcon::Error);
  } else if (destination.isEmpty()) {
    op_.message(QStringLiteral("Пакет %1 не выгружен: недопустимая папка выгрузки ЛПУ \"%2\" (UPLOAD_DIR) или не задан "
                               "ключ OutboxPath в vornak.ini.")
                    .arg(caseFile + QStringLiteral(".zip"), rows.front().UploadDir.trimmed()),
                kCaption, MsgIcon::Error);
  } else {
    // The forming run leaves its output in OplatName + "_" + month name + year, letter case aside.
    const QString relative =
        fs::join({st.OplatName + QLatin1Char('_') + MonthName(base.MonthIndex) + base.YearText.trimmed(),
                  QStringLiteral("Иногородние"), caseFile + QStringLiteral(".zip")});
    QString source = fs::findPath(scratch, relative);
    if (source.isEmpty()) source = fs::join(scratch, relative);
    const QString target = destination + caseFile + QStringLiteral(".zip");
    op_.message(source + QStringLiteral("\r") + target);
    QString error;
    bool skipped = false;
    if (!fs::copyFile(source, target, fs::Overwrite::Never, &error, &skipped))
      op_.message(QStringLiteral("Пакет не скопирован в папку выгрузки: ") + error, kCaption, MsgIcon::Error);
    else if (skipped)
      op_.message(QStringLiteral("В папке выгрузки уже есть файл %1; он оставлен без изменений.").arg(target), kCaption,
                  MsgIcon::Warning);
  }

  return prepareScratch();
}

#include "reception/RunStart.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "platform/fs/Fs.h"
#include "reception/ReceptionRun.h"
#include "run/RunContext.h"
#include "run/RunEnd.h"
#include "run/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

namespace {

// Folders and dBase copies of a forming run without packages.
void PrepareFormingFolders(RunContext& ctx) {
  RunState& st = ctx.st;
  const QString report = ctx.in.ReportFolder;
  st.ReportCounts = {0, 0};
  const QString root = fs::join(report, QStringLiteral("Отчет по стационару"));
  QString error;
  // Copies left by an earlier run stay its own: a failed run removes only copies it made.
  st.FormingCopiesMade = !QFileInfo::exists(root);
  if (!fs::makePath(root, &error)) throw RunError(error);
  st.StacTypeName = StacTypeNameFor(ctx.in.HospitalType);

  const QString oplatDir = fs::join(report, st.OplatName);
  const QStringList places = {
      oplatDir,
      fs::join({oplatDir, st.StacTypeName, QStringLiteral("ВелнорМед")}),
      fs::join({oplatDir, st.StacTypeName, QStringLiteral("Дармелис")}),
      fs::join({oplatDir, st.StacTypeName, QStringLiteral("Сарвель")}),
      fs::join({oplatDir, st.StacTypeName, QStringLiteral("Иногородние")}),
  };
  for (const QString& place : places) {
    const QString file = fs::join(place, QStringLiteral("onechcost.dat"));
    if (!QFileInfo::exists(file)) continue;
    QFile f(file);
    if (!f.remove())
      ctx.op.message(QStringLiteral("Не удалось удалить файл: ") + file + QStringLiteral("\r") +
                     QStringLiteral("код ошибки - ") + f.errorString());
  }

  const QString typeDir = fs::join(root, st.StacTypeName);
  QStringList failures;
  for (const QString& insurer : {QStringLiteral("ВелнорМед"), QStringLiteral("Сарвель")}) {
    const QString target = fs::join(typeDir, insurer);
    if (!fs::makePath(target, &error)) throw RunError(error);
    for (const QString& name : {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"),
                                QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf")}) {
      const QString source = fs::findInFolder(report, name);
      const bool optional = name == QStringLiteral("parents.dbf") || name == QStringLiteral("mtlusl.dbf");
      if (source.isEmpty()) {
        if (!optional) failures << QStringLiteral("не найден файл %1").arg(name);
        continue;
      }
      if (!fs::copyFile(source, fs::join(target, name), fs::Overwrite::Never, &error)) failures << error;
    }
  }
  if (!failures.isEmpty())
    ctx.op.message(QStringLiteral("Не удалось подготовить рабочие копии таблиц:\n") + failures.join(QLatin1Char('\n')),
                   QStringLiteral("Предупреждение"), MsgIcon::Warning);
}

}  // namespace

void CalcRunPeriod(RunContext& ctx) {
  const ReportPeriod p = CalcReportPeriod(ctx.in.Month(), ctx.in.Year(), ctx.st.CurOplat, ctx.in.LpuId);
  ctx.st.PeriodBeg = p.PeriodBeg;
  ctx.st.PeriodEnd = p.PeriodEnd;
}

bool bbVornakClick(RunContext& ctx) {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;

  // 1. Number texts must carry a point.
  if (QString::number(0.5, 'f', 1) != QStringLiteral("0.5")) {
    ctx.op.message(QStringLiteral("Для корректной работы программы необходимо, чтобы системный разделитель целой и "
                                  "дробной части\n\rбыл равен \"точке\". Установите через \"Панель управления - Язык и "
                                  "региональные стандарты\""),
                   QStringLiteral("Предупреждение"), MsgIcon::Warning);
    return false;
  }

  // 2-5. A fresh run state.
  st = RunState{};
  st.CurOplat = ctx.app.CurOplat;
  st.CurLpuId = in.LpuId;
  CalcRunPeriod(ctx);
  if (in.OperAnalizChecked && in.HospitalType == 1) {
    st.OperAnalizPath = QDir(in.ReportFolder).filePath(QStringLiteral("AnalizOperat.txt"));
    QFile f(st.OperAnalizPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      ctx.op.message(QStringLiteral("Не удалось создать файл ") + st.OperAnalizPath, QStringLiteral("Ошибка"),
                     MsgIcon::Error);
      return false;
    }
    st.OperAnaliz = true;
  }

  // 6. Acts database.
  if (!ConnectActsForRun(ctx.dm, ctx.op)) return false;

  bool refresh = in.WhoDetail != 1;
  try {
    // 7-8. Registry packages.
    bool found = false, confirmed = false;
    if (ctx.packages) ctx.packages->PrepareXmlPackages(ctx, 0, found, confirmed);
    st.XmlPackagesFound = found;
    st.XmlSelectionConfirmed = confirmed;
    st.RegistrySource = found ? 2 : 0;

    // 9. Folders of a forming run.
    if (!in.Accepting() && (st.CurOplat == 1 || st.CurOplat == 6 || st.CurOplat == 7)) {
      st.OplatName = OplatNameFor(st.CurOplat);
      if (!found) PrepareFormingFolders(ctx);
    }

    // 10. Patient identification for packages.
    if (found) {
      QSqlDatabase cs = ctx.dm.CS_base();
      if (!cs.databaseName().isEmpty() && !cs.isOpen()) ctx.dm.ConnectCSBase();
    }

    // 11. Dispatch by payment kind.
    if (confirmed || !found) {
      switch (st.CurOplat) {
        case 1:
        case 6:
        case 7: ProcessLpuReport(ctx); break;
        case 2:
          if (ctx.budget) ctx.budget->ReceiveBudgetReport(ctx);
          break;
        default:
          ctx.op.message(QStringLiteral("Отчеты с видом оплаты \"%1\" программа не принимает и не формирует.\n"
                                        "Выберите вид оплаты ОМС, бюджет, ВМП или реабилитация.")
                             .arg(PaymentKindNames().value(st.CurOplat - 1)),
                         QStringLiteral("Предупреждение"), MsgIcon::Warning);
          reception::RemoveEmptyScratchFolder(st);
          break;
      }
    }
  } catch (const RunError& e) {
    ctx.op.message(e.text(), QStringLiteral("Ошибка"), MsgIcon::Error);
  }

  // 12. Acts database off until the next run; the report folder free for other runs.
  ctx.dm.Acts().Disconnect();
  ReleaseScratchFolder(ctx);

  // 13.
  return refresh && st.CurOplat != 3;
}

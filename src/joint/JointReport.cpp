/*
 * SeedJointReport builds a joint report in the report folder F from its subfolders "2778", "2779",
 * "2989" and "Иногородние". JointBuilder first clears the joint-named files already in F. It then
 * copies tables and workbooks from a complete subfolder, merges the second subfolder's registers,
 * invoices and profile books into F's copies, and appends the insurer tables. Every file it writes
 * is recorded in a list file in F. A later run deletes only files named on that list and moves any
 * other same-named file into the own-files folder. obVornakClick runs the builder, then the
 * operations-analysis file and scratch folder, then ProcessLpuReport, and finally resets the run's
 * totals.
 */
#include "joint/JointReport.h"

#include "common/AppState.h"
#include "common/ConversionError.h"
#include "common/Operator.h"
#include "joint/JointStop.h"
#include "joint/JointTables.h"
#include "joint/JointWorkbooks.h"
#include "platform/dbf/RowSet.h"
#include "platform/fs/Fs.h"
#include "platform/fs/SystemError.h"
#include "platform/workbook/Workbook.h"
#include "reception/ReceptionRun.h"
#include "run/RunContext.h"
#include "reception/RunStart.h"
#include "run/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <functional>

namespace joint {

namespace {

const QString kNotFoundCaption = QStringLiteral("Файл не найден");

// Builds the joint report in the folder F.
class JointBuilder {
 public:
  // n_ is the hospital type as text, used inside every workbook name.
  JointBuilder(const QString& folder, int hospitalType, bool attachedVariant)
      : f_(folder), n_(QString::number(hospitalType)), attached_(attachedVariant) {}

  void run() {
    const QString s2778 = subfolder(QStringLiteral("2778"));
    const QString s2779 = subfolder(QStringLiteral("2779"));
    const QString s2989 = subfolder(QStringLiteral("2989"));
    const QString sInog = subfolder(QStringLiteral("Иногородние"));
    // With none of the four subfolders present, F is left untouched, not even cleared.
    if (s2778.isEmpty() && s2779.isEmpty() && s2989.isEmpty() && sInog.isEmpty()) return;

    clearJointFiles();

    // A complete 2778 gives the tables. A complete 2779 is then merged into it, or else 2778's
    // workbooks are copied alone. With only 2779 complete, its files are copied instead. The 2989
    // merge and the out-of-region part follow in either case.
    if (complete(s2778)) {
      for (const QString& name : {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"),
                                  QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf"),
                                  QStringLiteral("onechcost.dat")})
        copyIn(s2778, name);
      if (complete(s2779)) {
        mergeSecondInsurer(s2778, s2779);
      } else {
        for (const QString& name : {sfakt(), profils(), sreestr(), sfakt(QStringLiteral("_FF")),
                                    sfakt(QStringLiteral("_TF")), sfakt(QStringLiteral("_Neprik")),
                                    sreestr(QStringLiteral("_Neprik")), sfakt(QStringLiteral("_ON"))})
          copyIn(s2778, name);
      }
    } else if (complete(s2779)) {
      for (const QString& name :
           {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"),
            QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf"), sfakt(), profils(), sreestr(),
            sfakt(QStringLiteral("_FF")), sfakt(QStringLiteral("_TF")), sreestr(QStringLiteral("_Neprik")),
            sfakt(QStringLiteral("_Neprik")), sfakt(QStringLiteral("_ON")), QStringLiteral("onechcost.dat")})
        copyIn(s2779, name);
    }

    if (complete(s2989)) insurer2989(s2989);

    // The out-of-region part needs a complete subfolder holding the register, invoice and profile
    // workbooks with the "i" infix.
    if (complete(sInog) && holds(sInog, sreestr(QString(), true)) && holds(sInog, sfakt(QString(), true)) &&
        holds(sInog, profils(true))) {
      for (const QString& name : {sreestr(QString(), true), sfakt(QString(), true), profils(true),
                                  sfakt(QStringLiteral("_FF"), true), sfakt(QStringLiteral("_TF"), true),
                                  sfakt(QStringLiteral("_ON"), true)})
        copyIn(sInog, name);
      AppendInsurerTables(f_, sInog, JointPart::OutOfRegion);
    }
  }

 private:
  // Workbook names of the hospital type: sreestr<N>.xls, sreestri<N>.xls with inog, ...
  QString sreestr(const QString& tail = QString(), bool inog = false) const { return book(QStringLiteral("sreestr"), tail, inog); }
  QString sfakt(const QString& tail = QString(), bool inog = false) const { return book(QStringLiteral("sfakt"), tail, inog); }
  QString profils(bool inog = false) const { return book(QStringLiteral("profils"), QString(), inog); }
  // Example: stem "sfakt", tail "_FF", inog true and hospital type 2 give "sfakti2_FF.xls".
  QString book(const QString& stem, const QString& tail, bool inog) const {
    return stem + (inog ? QStringLiteral("i") : QString()) + n_ + tail + QStringLiteral(".xls");
  }
  static bool isBook(const QString& name) { return name.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive); }

  QString subfolder(const QString& name) const {
    const QString path = fs::findInFolder(f_, name);
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
  }

  // The file a name stands for in a folder (a workbook as .xlsx or .xls); empty when none.
  static QString fileIn(const QString& dir, const QString& name) {
    if (dir.isEmpty()) return {};
    if (isBook(name)) return workbook::findWorkbook(dir, name);
    const QString path = fs::findInFolder(dir, name);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
  }
  static bool holds(const QString& dir, const QString& name) { return !fileIn(dir, name).isEmpty(); }

  // A subfolder counts as complete when stacion, mtl and operat tables are all present.
  static bool complete(const QString& dir) {
    return !dir.isEmpty() && holds(dir, QStringLiteral("stacion.dbf")) && holds(dir, QStringLiteral("mtl.dbf")) &&
           holds(dir, QStringLiteral("operat.dbf"));
  }

  // ---- the list of joint files ----

  QString listPath() const { return QDir(f_).filePath(QString::fromLatin1(kJointListName)); }

  // A missing or unreadable list gives an empty list. Then every joint-named file already in F
  // counts as the folder's own and is moved, not deleted.
  QStringList readList() const {
    QFile file(listPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // Names of files that no longer exist in F are dropped before saving. QSaveFile replaces the
  // list whole on commit. errno is zeroed first so the code read after a failure belongs to this
  // write.
  void writeList() {
    QStringList present;
    for (const QString& name : written_)
      if (QFileInfo::exists(QDir(f_).filePath(name))) present << name;
    written_ = present;
    QSaveFile file(listPath());
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(written_.join(QLatin1Char('\n')).toUtf8()) < 0 ||
        !file.commit()) {
      const int err = errno;
      throw JointStop(QStringLiteral("Не удалось записать файл %1: %2")
                          .arg(listPath(), fs::writeErrorText(listPath(), err, file.errorString())));
    }
  }

  // Notes a file of F as written by the joint report.
  void record(const QString& path) {
    // The list is rewritten after every new file, so a later stop still leaves it naming each file
    // written so far.
    const QString name = QFileInfo(path).fileName();
    if (written_.contains(name, Qt::CaseInsensitive)) return;
    written_ << name;
    writeList();
  }

  // ---- clearing ----

  // Files of F that a joint name stands for: the name in any letter case, for a workbook also
  // its .xlsx form.
  QStringList filesFor(const QString& name) const {
    QStringList out;
    const QFileInfoList entries = QDir(f_).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& e : entries) {
      const QString file = e.fileName();
      if (file.compare(name, Qt::CaseInsensitive) == 0 ||
          (isBook(name) && file.compare(name + QLatin1Char('x'), Qt::CaseInsensitive) == 0))
        out << e.absoluteFilePath();
    }
    return out;
  }

  // A file of the folder's own goes into the own-files subfolder under a name not yet taken.
  void keepOwnFile(const QString& path) {
    const QString keep = QDir(f_).filePath(QString::fromUtf8(kOwnFilesFolder));
    QString error;
    if (!fs::makePath(keep, &error)) throw JointStop(error);
    const QFileInfo fi(path);
    QString target = QDir(keep).filePath(fi.fileName());
    // Example: if "sfakt1.xls" is taken, the next tries are "sfakt1_1.xls", then "sfakt1_2.xls",
    // until a free name is found.
    for (int i = 1; QFileInfo::exists(target); ++i)
      target = QDir(keep).filePath(QStringLiteral("%1_%2.%3").arg(fi.completeBaseName()).arg(i).arg(fi.suffix()));
    if (!QFile::rename(path, target))
      throw JointStop(QStringLiteral("Не удалось перенести файл %1 в папку %2").arg(path, keep));
  }

  void clearJointFiles() {
    const QStringList earlier = readList();
    const QStringList names = {
        QStringLiteral("mtl.dbf"),     QStringLiteral("stacion.dbf"), QStringLiteral("operat.dbf"),
        QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf"),  sfakt(),
        sreestr(),                     profils(),                     sfakt(QString(), true),
        sreestr(QString(), true),      profils(true),                 sfakt(QStringLiteral("_FF")),
        sfakt(QStringLiteral("_TF")),  sfakt(QStringLiteral("_TR")),  sfakt(QStringLiteral("_FF"), true),
        sfakt(QStringLiteral("_TF"), true), sfakt(QStringLiteral("_Neprik")), sreestr(QStringLiteral("_Neprik")),
        sfakt(QStringLiteral("_ON")),  QStringLiteral("onechcost.dat")};
    for (const QString& name : names)
      for (const QString& path : filesFor(name)) {
        // A file on the earlier list is deleted; any other same-named file is moved aside.
        if (earlier.contains(QFileInfo(path).fileName(), Qt::CaseInsensitive)) {
          if (!QFile::remove(path)) throw JointStop(QStringLiteral("Не удалось удалить файл %1").arg(path));
        } else {
          keepOwnFile(path);
        }
      }
    // What an earlier click wrote and this one keeps (the out-of-region one-channel invoice)
    // stays on the list.
    written_ = earlier;
    // writeList prunes the names just deleted, so the list keeps only earlier files that still
    // exist.
    writeList();
  }

  // ---- copies ----

  // Copies a file of the subfolder into F unless F already holds one of that name; a file the
  // subfolder lacks is passed over. A workbook keeps its own extension.
  void copyIn(const QString& dir, const QString& name) {
    const QString source = fileIn(dir, name);
    // A file already in F is never replaced, so the first subfolder copied wins.
    if (source.isEmpty() || holds(f_, name)) return;
    QString targetName = name;
    // Example: name "sfakt1.xls" with source "SFAKT1.XLSX" is copied as "sfakt1.xlsx".
    if (isBook(name)) targetName = QFileInfo(name).completeBaseName() + QLatin1Char('.') + QFileInfo(source).suffix().toLower();
    const QString target = QDir(f_).filePath(targetName);
    QString error;
    if (!fs::copyFile(source, target, fs::Overwrite::Never, &error)) throw JointStop(error);
    record(target);
  }

  // The file of a name in a folder, which must be there: "Не найден файл " + shown + name.
  QString require(const QString& dir, const QString& shown, const QString& name) const {
    // shown is the subfolder's name in the message; an empty shown refers to F itself.
    const QString path = fileIn(dir, name);
    if (path.isEmpty())
      throw JointStop(QStringLiteral("Не найден файл ") + shown + QLatin1Char('\\') + name, kNotFoundCaption);
    return path;
  }

  QString joint(const QString& name) const { return fileIn(f_, name); }

  // ---- merges ----

  void mergeRegister(const QString& name, const QString& second, int firstRow, int versionShift) {
    // The file the merge returns is recorded, in case it differs from F's copy.
    record(MergeRegisterBooks(joint(name), second, firstRow, versionShift));
  }
  void mergeInvoice(InvoiceLayout layout, const QString& name, const QString& second) {
    record(MergeInvoiceBooks(layout, joint(name), second, attached_));
  }

  // Both hold it: the first's copy with the second merged; one holds it: its copy.
  void copyOrMerge(const QString& first, const QString& second, const QString& name,
                   const std::function<void(const QString&)>& merge) {
    // The first folder's copy is made before the second's file is merged into it.
    const bool inFirst = holds(first, name), inSecond = holds(second, name);
    if (inFirst && inSecond) {
      copyIn(first, name);
      merge(fileIn(second, name));
    } else if (inFirst) {
      copyIn(first, name);
    } else if (inSecond) {
      copyIn(second, name);
    }
  }

  void mergeSecondInsurer(const QString& first, const QString& second) {
    const QString shown1 = QStringLiteral("\\2778"), shown2 = QStringLiteral("\\2779");
    // Each main register, invoice and profile book is required in both folders before F's copy is
    // made, so a missing one stops before that merge starts.
    require(first, shown1, sreestr());
    const QString register2 = require(second, shown2, sreestr());
    copyIn(first, sreestr());
    mergeRegister(sreestr(), register2, 7, 4);

    const QString neprik = sreestr(QStringLiteral("_Neprik"));
    copyOrMerge(first, second, neprik, [&](const QString& s) { mergeRegister(neprik, s, 7, 4); });

    require(first, shown1, sfakt());
    const QString invoice2 = require(second, shown2, sfakt());
    copyIn(first, sfakt());
    mergeInvoice(InvoiceLayout::Main, sfakt(), invoice2);

    const QString oneChannel = sfakt(QStringLiteral("_ON"));
    // The one-channel invoice is taken only when the first folder holds it.
    if (holds(first, oneChannel)) {
      copyIn(first, oneChannel);
      record(MergeOneChannelInvoice(joint(oneChannel), fileIn(second, oneChannel), attached_));
    }

    const std::pair<QString, InvoiceLayout> invoices[] = {
        {sfakt(QStringLiteral("_Neprik")), InvoiceLayout::NonAttached},
        {sfakt(QStringLiteral("_FF")), InvoiceLayout::AdditionalTariff},
        {sfakt(QStringLiteral("_TF")), InvoiceLayout::AdditionalTariff},
        {sfakt(QStringLiteral("_TR")), InvoiceLayout::Tr}};
    for (const auto& [name, layout] : invoices)
      copyOrMerge(first, second, name, [&](const QString& s) { mergeInvoice(layout, name, s); });

    require(first, shown1, profils());
    const QString profiles2 = require(second, shown2, profils());
    copyIn(first, profils());
    record(MergeProfileBooks(joint(profils()), profiles2, true));

    AppendInsurerTables(f_, second, JointPart::Insurer2779);
  }

  void insurer2989(const QString& dir) {
    // Without a profile book in F, neither 2778 nor 2779 seeded the report, so 2989's files are
    // copied as its base.
    if (!holds(f_, profils())) {
      for (const QString& name :
           {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"),
            QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf"), sfakt(), profils(), sreestr(),
            sfakt(QStringLiteral("_FF")), sfakt(QStringLiteral("_TF")), sreestr(QStringLiteral("_Neprik")),
            sfakt(QStringLiteral("_Neprik"))})
        copyIn(dir, name);
      return;
    }
    const QString shown = QStringLiteral("\\2989");
    const QString register2 = require(dir, shown, sreestr());
    require(f_, QString(), sreestr());
    // The main register merge starts at row 8 with shift 7. The _Neprik register uses row 7 with
    // shift 4.
    mergeRegister(sreestr(), register2, 8, 7);

    const QString invoice2 = require(dir, shown, sfakt());
    require(f_, QString(), sfakt());
    mergeInvoice(InvoiceLayout::Main, sfakt(), invoice2);

    const QString neprik = sreestr(QStringLiteral("_Neprik"));
    // Optional books are merged only when F and the subfolder both hold them; a book found only in
    // 2989 is not copied.
    if (holds(f_, neprik) && holds(dir, neprik)) mergeRegister(neprik, fileIn(dir, neprik), 7, 4);
    const std::pair<QString, InvoiceLayout> invoices[] = {
        {sfakt(QStringLiteral("_Neprik")), InvoiceLayout::NonAttached},
        {sfakt(QStringLiteral("_FF")), InvoiceLayout::AdditionalTariff},
        {sfakt(QStringLiteral("_TF")), InvoiceLayout::AdditionalTariff},
        {sfakt(QStringLiteral("_TR")), InvoiceLayout::Tr}};
    for (const auto& [name, layout] : invoices)
      if (holds(f_, name) && holds(dir, name)) mergeInvoice(layout, name, fileIn(dir, name));

    const QString profiles2 = require(dir, shown, profils());
    require(f_, QString(), profils());
    // The last argument is false here and true in mergeSecondInsurer.
    record(MergeProfileBooks(joint(profils()), profiles2, false));

    AppendInsurerTables(f_, dir, JointPart::Insurer2989);
  }

  QString f_;
  QString n_;
  bool attached_;
  // Names of files in F that the builder wrote; this is what writeList saves.
  QStringList written_;
};

}  // namespace

// Each call uses a new builder, so written_ starts empty and clearJointFiles reloads it from the
// list.
void SeedJointReport(const QString& folder, int hospitalType, bool attachedVariant) {
  JointBuilder(folder, hospitalType, attachedVariant).run();
}

// Zeroes the report numbers, the institution, the error sums and the money and day totals, so the
// next run starts from zero.
void ResetRunNumbers(RunState& st) {
  st.LocalRepn = st.InogRepn = st.CurRepn = 0;
  st.CurLpuId = 0;
  st.ErrorSumLocal = st.AcceptableErrorSumLocal = st.ProgramErrorSumLocal = 0;
  st.ErrorSumInog = st.AcceptableErrorSumInog = st.ProgramErrorSumInog = 0;
  st.PricedCostTotal = st.LpuAmountLocal = st.LpuAmountInog = Money();
  st.ComputedAmountLocal = st.ComputedAmountInog = Money();
  st.InvoiceNetLocal = st.OneChannelSumLocal = st.InvoiceNetInog = st.OneChannelSumInog = Money();
  st.ComputedBedDaysLocal = st.ComputedBedDaysInog = 0;
  st.ReportCostLocal = st.ReportCostInog = st.OneChannelCostLocal = st.OneChannelCostInog = Money();
  st.MekSumLocal = st.MekSumInog = st.NczCostLocal = st.NczCostInog = Money();
  st.NczInvoiceLocal = st.NczInvoiceInog = st.BaseTariffLocal = st.BaseTariffInog = Money();
  st.IntensiveDaysLocal = st.IntensiveDaysInog = 0;
  st.IntensiveSumLocal = st.IntensiveSumInog = 0;
}

}  // namespace joint

bool obVornakClick(RunContext& ctx) {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;
  st.CurOplat = ctx.app.CurOplat;
  st.CurLpuId = in.LpuId;
  CalcRunPeriod(ctx);

  auto stop = [&](const QString& text, const QString& caption = QString(), MsgIcon icon = MsgIcon::Error) {
    ctx.op.message(text, caption, icon);
    return false;
  };
  try {
    // The attached variant applies only to hospital types above 1 with a non-zero LpuAttach. Each
    // caught type becomes a message, and the click returns false.
    joint::SeedJointReport(in.ReportFolder, in.HospitalType, in.HospitalType > 1 && in.LpuAttach != 0);
  } catch (const joint::JointStop& e) {
    return stop(e.text(), e.caption(), e.icon());
  } catch (const dbf::Error& e) {
    return stop(e.message());
  } catch (const workbook::Error& e) {
    return stop(e.text());
  } catch (const ConversionError& e) {
    return stop(e.message());
  } catch (const std::exception& e) {
    return stop(QString::fromUtf8(e.what()));
  }

  st.OperAnaliz = false;
  // The analysis file is made, and truncated, only for hospital type 1 when the option is checked.
  if (in.OperAnalizChecked && in.HospitalType == 1) {
    st.OperAnalizPath = QDir(in.ReportFolder).filePath(QStringLiteral("AnalizOperat.txt"));
    QFile f(st.OperAnalizPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return stop(QStringLiteral("Не удалось создать файл ") + st.OperAnalizPath, QStringLiteral("Ошибка"));
    st.OperAnaliz = true;
  }
  // A forming run names its folders by the payment kind, as after the accept/form button; both
  // modes write their scratch files and output below the report folder.
  if (!in.Accepting()) st.OplatName = OplatNameFor(st.CurOplat);
  try {
    // A RunError from the scratch folder stops the click before the report is processed.
    PrepareScratchFolder(ctx);
  } catch (const RunError& e) {
    return stop(e.text());
  }

  // The scratch release and the reset run only when ProcessLpuReport returns.
  ProcessLpuReport(ctx);
  ReleaseScratchFolder(ctx);
  joint::ResetRunNumbers(st);
  return true;
}

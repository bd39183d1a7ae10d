#include "packages/PackageLoader.h"

#include "common/Calendar.h"
#include "common/ConversionError.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "data/DataModule.h"
#include "packages/PackageLoaderCases.h"
#include "packages/PackageNames.h"
#include "packages/PackageSanctions.h"
#include "platform/fs/Fs.h"
#include "reception/RunContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>

namespace packages {

LoadDates LoadDatesFor(const QDate& monthFirst, const QDate& monthLast) {
  LoadDates d;
  d.MonthFirst = monthFirst;
  d.MonthLast = monthLast;
  int y = monthLast.year();
  int m = monthLast.month() - 1;
  if (m == 0) {
    m = 12;
    --y;
  }
  int last = 31;
  if (m == 4 || m == 6 || m == 9 || m == 11) last = 30;
  if (m == 2) last = y % 4 == 0 ? 29 : 28;
  d.PrevFirst = QDate(y, m, 1);
  d.PrevLast = QDate(y, m, last);
  return d;
}

QString NormalizedDocSeries(const QString& docType, const QString& series) {
  if (docType != QLatin1String("14")) return series;
  QString s = series;
  if (s.size() == 4 && s.at(2) != QLatin1Char(' ')) s.insert(2, QLatin1Char(' '));
  if (s.size() >= 6 && s.at(3) == QLatin1Char(' ')) s.remove(3, 1);
  return s;
}

QString WorkstationNameForReports(const QString& hostName) {
  return hostName.section(QLatin1Char('.'), 0, 0).toUpper().left(16);
}

namespace {

xml::Document loadDocument(const QString& path) {
  try {
    return xml::Document::load(path);
  } catch (const xml::Error& e) {
    throw RunError(e.text());
  }
}

// The file of that name in the folder, letter case ignored; RunError when there is none.
QString requireFile(const QString& folder, const QString& name) {
  const QString path = fs::findInFolder(folder, name);
  if (path.isEmpty()) throw RunError(QStringLiteral("Не найден файл ") + fs::join(folder, name));
  return path;
}

QDate personDate(const XmlNode& pers, const char* name) {
  const QString text = px::Text(pers, name);
  if (text.isEmpty()) return QDate(1900, 1, 1);
  const QDate d = px::PackageDate(text);
  if (!d.isValid()) throw ElementValueError(QLatin1String(name), text, ElementValueProblem::NotDate);
  return d;
}

QString joinedTexts(const XmlNode& pers, const char* name) {
  QString s;
  for (const XmlNode& e : pers.children(name)) s += TrimSpaces(e.text());
  return s;
}

// A date text of a directory as its statements take it: null when empty.
QVariant directoryDate(const QString& text) {
  if (text.isEmpty()) return QVariant(QMetaType::fromType<QDate>());
  QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
  if (!d.isValid()) d = px::PackageDate(text);
  if (!d.isValid()) throw ConversionError::notDate(text);
  return d;
}

QString storedDateText(const QVariant& v) {
  return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
}

// A statement with its values, as the messages show it (never executed).
QString statementText(const QString& head, const QVariantList& values) {
  QStringList parts;
  for (const QVariant& v : values) {
    if (v.isNull())
      parts << QStringLiteral("null");
    else if (v.typeId() == QMetaType::QString)
      parts << QLatin1Char('\'') + ClippedValue(v.toString()) + QLatin1Char('\'');
    else if (v.typeId() == QMetaType::QDate)
      parts << QLatin1Char('\'') + v.toDate().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char('\'');
    else
      parts << v.toString();
  }
  return head + QStringLiteral("values(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Moves a directory file from the package folder into OutputBaseDir + "temp" (a file of that name
// already there stays).
void passDirectoryOn(RunContext& ctx, const QString& path) {
  const QString target = fs::join(ctx.st.OutputBaseDir + QStringLiteral("temp"), QFileInfo(path).fileName());
  QString error;
  if (!fs::copyFile(path, target, fs::Overwrite::Never, &error)) throw RunError(error);
  QFile::remove(path);
}

}  // namespace

std::vector<rPers> ReadPersonalDataFile(const QString& path) { return ReadPersons(loadDocument(path), path); }

std::vector<rPers> ReadPersons(const xml::Document& doc, const QString& path) {
  std::vector<rPers> list;
  for (const XmlNode& e : doc.elements("PERS")) {
    rPers p;
    try {
      if (!e.firstChild("ID_PAC")) throw RunError(QStringLiteral("Нет элемента ID_PAC"));
      p.ID_PAC = TrimSpaces(e.firstChild("ID_PAC").text());
      p.FAM = px::Text(e, "FAM");
      p.IM = px::Text(e, "IM");
      p.OT = px::Text(e, "OT");
      p.W = quint8(px::Int(e, "W"));
      p.DR = personDate(e, "DR");
      p.MR = TrimSpaces(px::Text(e, "MR"));
      p.DOST = joinedTexts(e, "DOST");
      p.FAM_P = px::Text(e, "FAM_P");
      p.IM_P = px::Text(e, "IM_P");
      p.OT_P = px::Text(e, "OT_P");
      p.W_P = quint8(px::Int(e, "W_P"));
      p.DR_P = personDate(e, "DR_P");
      p.DOST_P = joinedTexts(e, "DOST_P");
      p.SNILS = px::Text(e, "SNILS");
      p.DOCTYPE = px::Text(e, "DOCTYPE");
      p.DOCSER = NormalizedDocSeries(p.DOCTYPE, px::Text(e, "DOCSER"));
      p.DOCNUM = px::Text(e, "DOCNUM");
      p.OKATOG = px::Text(e, "OKATOG");
      p.KLADRG = px::Text(e, "KLADRG");
      p.OKATOP = px::Text(e, "OKATOP");
    } catch (const ConversionError& err) {
      throw RunError(QStringLiteral("Файл %1, пациент %2: %3").arg(path, ClippedValue(p.ID_PAC), err.message()));
    } catch (const RunError& err) {
      throw RunError(QStringLiteral("Файл %1, запись %2: %3").arg(path).arg(list.size() + 1).arg(err.text()));
    }
    list.push_back(std::move(p));
  }
  return list;
}

void MergeStaffDirectory(RunContext& ctx, const QString& path) {
  QString empId;
  int index = 0;
  try {
    const xml::Document doc = loadDocument(path);
    const std::vector<XmlNode> employees = doc.elements("EMPLOYEE");
    LoadGauge gauge(ctx.op);
    gauge.reset(QStringLiteral("Загрузка справочника врачей..."), int(employees.size()));
    QSqlQuery find(ctx.db), update(ctx.db), insert(ctx.db);
    find.setForwardOnly(true);
    PrepareOrThrow(find, QStringLiteral("select * from vrachi v where v.emp_id=:id"));
    PrepareOrThrow(update, QStringLiteral("update vrachi v set v.end_date=:end_date, v.spec_code=:spec_code, "
                                          "v.MD_CODE=:md_code, v.SURNAME=:surname, v.NAME=:name, "
                                          "v.PATR_NAME=:patr_name, v.MCOD=:mcod, v.CATEGORY_CODE=:category_code, "
                                          "v.BIRTH_DT=:birth_dt, v.START_DATE=:start_date where v.emp_id=:id"));
    const QString insertHead = QStringLiteral("insert into vrachi (emp_id, spec_code, md_code, surname, name, "
                                              "patr_name, birth_dt, start_date, end_date, mcod, category_code) \r");
    PrepareOrThrow(insert, insertHead + QStringLiteral("values(:emp_id, :spec_code, :md_code, :surname, :name, "
                                                       ":patr_name, :birth_dt, :start_date, :end_date, :mcod, "
                                                       ":category_code)"));
    for (index = 0; index < int(employees.size()); ++index) {
      const XmlNode& e = employees[size_t(index)];
      empId = px::Text(e, "EMP_ID");
      const QString endDate = XmlDateToDmy(px::Text(e, "END_DATE"));
      const QString birth = XmlDateToDmy(px::Text(e, "BIRTH_DT"));
      const QString start = XmlDateToDmy(px::Text(e, "START_DATE"));
      bool ok = false;
      const qlonglong id = empId.toLongLong(&ok);
      if (!ok) throw ConversionError::notInteger(empId);
      find.bindValue(QStringLiteral(":id"), id);
      ExecOrThrow(find);
      if (find.next()) {
        const QSqlRecord r = find.record();
        const bool changed =
            !endDate.isEmpty() || px::Int(e, "MD_CODE") != r.value(QStringLiteral("MD_CODE")).toInt() ||
            px::Text(e, "SURNAME") != r.value(QStringLiteral("SURNAME")).toString() ||
            px::Text(e, "NAME") != r.value(QStringLiteral("NAME")).toString() ||
            px::Text(e, "PATR_NAME") != r.value(QStringLiteral("PATR_NAME")).toString() ||
            px::Int(e, "MCOD") != r.value(QStringLiteral("MCOD")).toInt() ||
            px::Int(e, "SPEC_CODE") != r.value(QStringLiteral("SPEC_CODE")).toInt() ||
            px::Int(e, "CATEGORY_CODE") != r.value(QStringLiteral("CATEGORY_CODE")).toInt() ||
            birth != storedDateText(r.value(QStringLiteral("BIRTH_DT"))) ||
            start != storedDateText(r.value(QStringLiteral("START_DATE")));
        find.finish();
        if (changed) {
          // A missing speciality is written as null here (0 in a new row).
          const QVariant spec = px::Text(e, "SPEC_CODE").isEmpty() ? QVariant(QMetaType::fromType<int>())
                                                                    : QVariant(px::Int(e, "SPEC_CODE"));
          update.bindValue(QStringLiteral(":end_date"), directoryDate(endDate));
          update.bindValue(QStringLiteral(":spec_code"), spec);
          update.bindValue(QStringLiteral(":md_code"), px::Int(e, "MD_CODE"));
          update.bindValue(QStringLiteral(":surname"), px::Text(e, "SURNAME"));
          update.bindValue(QStringLiteral(":name"), px::Text(e, "NAME"));
          update.bindValue(QStringLiteral(":patr_name"), px::Text(e, "PATR_NAME"));
          update.bindValue(QStringLiteral(":mcod"), px::Int(e, "MCOD"));
          update.bindValue(QStringLiteral(":category_code"), px::Int(e, "CATEGORY_CODE"));
          update.bindValue(QStringLiteral(":birth_dt"), directoryDate(birth));
          update.bindValue(QStringLiteral(":start_date"), directoryDate(start));
          update.bindValue(QStringLiteral(":id"), id);
          ExecOrThrow(update);
        }
      } else {
        find.finish();
        QVariantList values;
        QString failure;
        try {
          values = {id,
                    px::Int(e, "SPEC_CODE"),
                    px::Int(e, "MD_CODE"),
                    px::Text(e, "SURNAME"),
                    px::Text(e, "NAME"),
                    px::Text(e, "PATR_NAME"),
                    directoryDate(birth),
                    directoryDate(start),
                    directoryDate(endDate),
                    px::Int(e, "MCOD"),
                    px::Int(e, "CATEGORY_CODE")};
          for (int i = 0; i < values.size(); ++i) insert.bindValue(i, values[i]);
          if (!insert.exec()) failure = insert.lastError().text();
        } catch (const ConversionError& err) {
          failure = err.message();
        }
        if (!failure.isEmpty())
          ctx.op.message(statementText(insertHead, values) + QStringLiteral("\r") + failure);
      }
      gauge.step();
    }
  } catch (const std::exception&) {
    ctx.op.message(ClippedValue(empId) + QStringLiteral("\r") + QString::number(index));
    return;
  }
  passDirectoryOn(ctx, path);
}

void MergeDepartmentDirectory(RunContext& ctx, const QString& path) {
  QString depText;
  int index = 0;
  try {
    const xml::Document doc = loadDocument(path);
    const std::vector<XmlNode> departments = doc.elements("DEPARTMENT");
    LoadGauge gauge(ctx.op);
    gauge.reset(QStringLiteral("Загрузка справочника отделений.."), int(departments.size()));
    QSqlQuery find(ctx.db), update(ctx.db), insert(ctx.db), profiles(ctx.db), addProfile(ctx.db);
    find.setForwardOnly(true);
    profiles.setForwardOnly(true);
    PrepareOrThrow(find, QStringLiteral("select * from departament d where d.dep_code=:dep"));
    PrepareOrThrow(update, QStringLiteral("update departament d set d.name=:name, d.from_dt=:from_dt, "
                                          "d.to_dt=:to_dt, d.mcod=:mcod, d.type=:type, d.address=:adr\rwhere "
                                          "d.dep_code=:dep"));
    PrepareOrThrow(insert, QStringLiteral("insert into departament (dep_code, name, from_dt, to_dt, mcod, type, "
                                          "address)\rvalues(:dep_code, :name, :from_dt, :to_dt, :mcod, :type, "
                                          ":address)"));
    PrepareOrThrow(profiles, QStringLiteral("select pl.profile from profile_list pl where pl.dep_code=:dep"));
    PrepareOrThrow(addProfile,
                   QStringLiteral("insert into profile_list (profile, dep_code) values(:profile, :dep)"));
    for (index = 0; index < int(departments.size()); ++index) {
      const XmlNode& d = departments[size_t(index)];
      const int dep = px::Int(d, "DEP_CODE");
      depText = QString::number(dep);
      const QString from = XmlDateToDmy(px::Text(d, "FROM_DT"));
      const QString to = XmlDateToDmy(px::Text(d, "TO_DT"));
      const int mcod = px::Int(d, "MCOD");
      const int type = px::Int(d, "TYPE");
      const QString name = px::Text(d, "NAME");
      const QString address = px::Text(d, "ADDRESS");
      find.bindValue(QStringLiteral(":dep"), dep);
      ExecOrThrow(find);
      if (find.next()) {
        const QSqlRecord r = find.record();
        const QVariant storedFrom = r.value(QStringLiteral("FROM_DT"));
        const QVariant storedTo = r.value(QStringLiteral("TO_DT"));
        // Two filled dates count as equal whatever their values.
        const bool changed = storedFrom.isNull() != from.isEmpty() || storedTo.isNull() != to.isEmpty() ||
                             mcod != r.value(QStringLiteral("MCOD")).toInt() ||
                             type != r.value(QStringLiteral("TYPE")).toInt() ||
                             name != r.value(QStringLiteral("NAME")).toString() ||
                             address != r.value(QStringLiteral("ADDRESS")).toString();
        find.finish();
        if (changed) {
          update.bindValue(QStringLiteral(":name"), name);
          update.bindValue(QStringLiteral(":from_dt"), directoryDate(from));
          update.bindValue(QStringLiteral(":to_dt"), directoryDate(to));
          update.bindValue(QStringLiteral(":mcod"), mcod);
          update.bindValue(QStringLiteral(":type"), type);
          update.bindValue(QStringLiteral(":adr"), address);
          update.bindValue(QStringLiteral(":dep"), dep);
          ExecOrThrow(update);
        }
      } else {
        find.finish();
        insert.bindValue(QStringLiteral(":dep_code"), dep);
        insert.bindValue(QStringLiteral(":name"), name);
        insert.bindValue(QStringLiteral(":from_dt"), directoryDate(from));
        insert.bindValue(QStringLiteral(":to_dt"), directoryDate(to));
        insert.bindValue(QStringLiteral(":mcod"), mcod);
        insert.bindValue(QStringLiteral(":type"), type);
        insert.bindValue(QStringLiteral(":address"),
                         address.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(address));
        ExecOrThrow(insert);
      }

      // Care profiles: the listed ones are added, the stored ones not listed removed. A department
      // without a profile list keeps its stored profiles.
      const XmlNode list = d.firstChild("PROFILE_LIST");
      const std::vector<XmlNode> listed = list ? list.children("PROFILE") : std::vector<XmlNode>{};
      if (!listed.empty()) {
        QList<int> stored;
        profiles.bindValue(QStringLiteral(":dep"), dep);
        ExecOrThrow(profiles);
        while (profiles.next()) stored << profiles.value(0).toInt();
        profiles.finish();
        QSet<int> wanted;
        for (const XmlNode& p : listed) {
          const int profile = px::OwnInt(p);
          if (!stored.contains(profile) && !wanted.contains(profile)) {
            addProfile.bindValue(QStringLiteral(":profile"), profile);
            addProfile.bindValue(QStringLiteral(":dep"), dep);
            ExecOrThrow(addProfile);
          }
          wanted.insert(profile);
        }
        QList<int> gone;
        for (int s : stored)
          if (!wanted.contains(s)) gone << s;
        if (!gone.isEmpty()) {
          QStringList marks;
          for (int i = 0; i < gone.size(); ++i) marks << QStringLiteral(":p%1").arg(i);
          QSqlQuery del(ctx.db);
          PrepareOrThrow(del, QStringLiteral("delete from profile_list p where p.dep_code=:dep and p.profile in (") +
                                  marks.join(QLatin1Char(',')) + QLatin1Char(')'));
          del.bindValue(QStringLiteral(":dep"), dep);
          for (int i = 0; i < gone.size(); ++i) del.bindValue(marks[i], gone[i]);
          ExecOrThrow(del);
        }
      }
      gauge.step();
      ctx.op.processEvents();
    }
  } catch (const std::exception&) {
    ctx.op.message(QStringLiteral("dep\r") + depText + QStringLiteral("\r") + QString::number(index));
    return;
  }
  passDirectoryOn(ctx, path);
}

void RegisterPackageReports(RunContext& ctx, int kind) {
  RunState& st = ctx.st;
  std::vector<rRepn>& slots = st.ReportLists[size_t(kind)];
  const size_t count = std::min(slots.size(), size_t(std::max(0, st.ReportCounts[size_t(kind)])));
  const ReportPeriod period{st.PeriodBeg, st.PeriodEnd};
  const int senderNumber = st.Senders.empty() ? 0 : st.Senders.front().Number;
  const int lpuId = st.Senders.empty() ? 0 : st.Senders.front().LpuId;
  QSqlQuery files(ctx.db), report(ctx.db);
  PrepareOrThrow(files, QStringLiteral("insert into xml_files ( repn, smo_mcod, num, code, nschet, dschet, date_beg, "
                                       "lpu_mcod) values( :repn, :mcod, :num, :code, :nschet, :dschet, :dbeg, "
                                       ":lpu_mcod)"));
  PrepareOrThrow(report, QStringLiteral("insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, "
                                        "date_pr, see1, see2, see3, file_osh, sum_sf, xmlrep, who_prin) values "
                                        "(:repn, :lpu, :oplat, :tip_stac, :inogor, :date_beg, :date_end, :date_pr, 0, "
                                        "0, 0, :file_osh, :sum_sf, :xmlrep, :who_prin)"));
  const QDate dbeg(ctx.in.Year(), ctx.in.MonthIndex + 1, 1);
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime registered(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
  for (size_t i = 0; i < count; ++i) {
    const rRepn& slot = slots[i];
    for (const rSMOf& a : slot.SmoAccounts) {
      files.bindValue(QStringLiteral(":repn"), slot.Repn);
      files.bindValue(QStringLiteral(":mcod"), a.SmoMcod);
      files.bindValue(QStringLiteral(":num"), a.Num);
      files.bindValue(QStringLiteral(":code"), a.Code);
      files.bindValue(QStringLiteral(":nschet"), a.Nschet);
      files.bindValue(QStringLiteral(":dschet"), st.RegistrySource == 1 || !a.Dschet.isValid()
                                                     ? QVariant(QMetaType::fromType<QDateTime>())
                                                     : QVariant(QDateTime(a.Dschet.date(), QTime(0, 0))));
      files.bindValue(QStringLiteral(":dbeg"), dbeg);
      files.bindValue(QStringLiteral(":lpu_mcod"), senderNumber);
      ExecOrThrow(files);
    }
    report.bindValue(QStringLiteral(":repn"), slot.Repn);
    report.bindValue(QStringLiteral(":lpu"), lpuId);
    report.bindValue(QStringLiteral(":oplat"), st.CurOplat);
    report.bindValue(QStringLiteral(":tip_stac"), int(slot.Tip));
    report.bindValue(QStringLiteral(":inogor"), QString::number(kind));
    report.bindValue(QStringLiteral(":date_beg"), QDateTime(ReportMonthFirstDay(period), QTime(0, 0)));
    report.bindValue(QStringLiteral(":date_end"), QDateTime(ReportMonthLastDay(period), QTime(0, 0)));
    report.bindValue(QStringLiteral(":date_pr"), registered);
    report.bindValue(QStringLiteral(":file_osh"), st.ActFilePath);
    report.bindValue(QStringLiteral(":sum_sf"), slot.SumSf.toDouble());
    report.bindValue(QStringLiteral(":xmlrep"), st.RegistrySource == 2 ? 1 : 0);
    report.bindValue(QStringLiteral(":who_prin"), WorkstationNameForReports(QSysInfo::machineHostName()));
    ExecOrThrow(report);
  }
}

int LoadXmlRegistry(RunContext& ctx, int kind) {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;

  // Start.
  st.UnknownInsurerFound = false;
  st.XmlLoadErrors.clear();
  st.XmlLoadErrorsFound = false;
  (kind == 0 ? st.ErrorSumLocal : st.ErrorSumInog) = 0;
  const ReportPeriod period{st.PeriodBeg, st.PeriodEnd};
  const LoadDates dates = LoadDatesFor(ReportMonthFirstDay(period), ReportMonthLastDay(period));

  std::vector<rRepn>& slots = st.ReportLists[size_t(kind)];
  const size_t count = std::min(slots.size(), size_t(std::max(0, st.ReportCounts[size_t(kind)])));
  if (count == 0) return 0;
  const size_t patientsBefore = st.XmlPatients.size();

  // A report number per slot.
  int repn = 0;
  {
    QSqlQuery getRepn(ctx.db);
    getRepn.setForwardOnly(true);
    PrepareOrThrow(getRepn, QStringLiteral("select rrepn from getrepn"));
    for (size_t i = 0; i < count; ++i) {
      ExecOrThrow(getRepn);
      if (!getRepn.next()) throw RunError(QStringLiteral("Не получен номер отчета"));
      repn = getRepn.value(0).toInt();
      st.RegisteredRepns.push_back(repn);
      slots[i].Repn = repn;
      getRepn.finish();
    }
  }

  if (!st.Senders.empty()) {
    const rSender& sender = st.Senders.front();
    HolidayCalendar calendar;
    QString error;
    if (!calendar.load(ctx.db, &error)) throw RunError(error);
    SanctionSettings settings;
    settings.Accepting = in.Accepting();
    settings.WhoDetail = in.WhoDetail;
    settings.ActsDbEnabled = ctx.dm.ActsDbEnabled;
    settings.KelmarBasePath = ctx.dm.KelmarBasePath;
    settings.ReportMonthLastDay = dates.MonthLast;
    settings.SenderNumber = sender.Number;
    PackageSanctions sanctions(settings, ctx.dm.ActsDbEnabled ? &ctx.dm.Acts() : nullptr);
    PackageCaseLoader loader(ctx, calendar, sanctions);
    LoadGauge gauge(ctx.op);
    const QString temp = st.OutputBaseDir + QStringLiteral("temp");

    for (const rAdresat& recipient : sender.Adresats) {
      if ((kind == 1) != (recipient.Kind == kPartyFund) || recipient.Files.empty()) continue;
      const rFile& file = recipient.Files.front();
      const QString folder = fs::join(temp, file.ArchiveName);

      // Personal data and the header.
      const QString persPath = requireFile(folder, file.PersFileName + QStringLiteral(".xml"));
      const xml::Document persDoc = loadDocument(persPath);
      const std::vector<rPers> persons = ReadPersons(persDoc, persPath);
      QString name = QStringLiteral("???");
      if (kind == 1)
        name = QStringLiteral("иногор.");
      else if (recipient.InsurerIndex == 1)
        name = QStringLiteral("ВелнорМед");
      else if (recipient.InsurerIndex == 2)
        name = QStringLiteral("КРВ");
      gauge.reset(QStringLiteral("Загрузка данных (") + name + QStringLiteral(")..."), int(persons.size()));

      QString stem;
      {
        const XmlNode zglv = persDoc.first("ZGLV");
        if (!zglv) throw RunError(QStringLiteral("Нет заголовка ZGLV в файле ") + persPath);
        const XmlNode format = zglv.firstChild("DATA_FORMAT");
        st.RegistrySource = format && format.text() == QLatin1String("DBF") ? 1 : 2;
        // The producer's version is carried from October 2017 on.
        if (in.Accepting() && std::make_pair(in.Year(), in.MonthIndex + 1) >= std::make_pair(2017, 10)) {
          const XmlNode version = zglv.firstChild("VORNAK_VER");
          if (!version) throw RunError(QStringLiteral("Нет элемента VORNAK_VER в файле ") + persPath);
          st.ProducerVersionText = version.text();
        }
        const XmlNode fileName1 = zglv.firstChild("FILENAME1");
        if (!fileName1) throw RunError(QStringLiteral("Нет элемента FILENAME1 в файле ") + persPath);
        stem = TrimSpaces(fileName1.text());
        if (!IsOwnCaseFileName(stem, file.CaseFileName))
          throw RunError(QStringLiteral("Пакет %1 отклонён: FILENAME1 \"%2\" не является именем файла случаев пакета")
                             .arg(file.ArchiveName, ClippedValue(stem)));
      }

      // Cases.
      {
        const xml::Document cases = loadDocument(requireFile(folder, stem + QStringLiteral(".xml")));
        sanctions.SetRecipient(recipient.Kind, recipient.InsurerIndex);
        CaseLoadInput input;
        input.Kind = kind;
        input.Recipient = &recipient;
        input.SenderNumber = sender.Number;
        input.CaseStem = stem;
        input.Persons = &persons;
        input.Dates = dates;
        loader.LoadPackageCases(input, cases.root(), gauge);
      }

      // Folders of the payer documents.
      if (!in.Accepting()) {
        QString word;
        if (recipient.Kind == kPartyFund)
          word = QStringLiteral("Иногородние");
        else if (recipient.Code == QLatin1String("S45001"))
          word = QStringLiteral("2778");
        else if (recipient.Code == QLatin1String("S45002"))
          word = QStringLiteral("2779");
        if (!word.isEmpty() && !fs::makePath(fs::join(temp, word), &error)) throw RunError(error);
      }

      // Directories of the sender.
      const QString staff = fs::findInFolder(folder, EmpListFileName(sender.Number));
      if (!staff.isEmpty()) MergeStaffDirectory(ctx, staff);
      const QString departments = fs::findInFolder(folder, DepListFileName(sender.Number));
      if (!departments.isEmpty()) MergeDepartmentDirectory(ctx, departments);

      // Clean-up: a folder that still holds a file stays.
      QFile::remove(persPath);
      const QString casePath = fs::findInFolder(folder, file.CaseFileName + QStringLiteral(".xml"));
      if (!casePath.isEmpty()) QFile::remove(casePath);
      QDir().rmdir(folder);
    }
  }

  RegisterPackageReports(ctx, kind);
  if (st.XmlPatients.size() > patientsBefore) st.DataPresent = true;
  return repn;
}

}  // namespace packages

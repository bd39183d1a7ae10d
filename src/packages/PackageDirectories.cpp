/*
 * Merges the sender's staff and department directories, sent as XML files, into the tables vrachi,
 * departament and profile_list. MergeStaffDirectory and MergeDepartmentDirectory load the document
 * and walk its EMPLOYEE or DEPARTMENT elements under a progress gauge. Each element goes to a
 * merge helper that prepares its find, update and insert statements once for the whole file. The
 * helper looks the row up by its code, rewrites it only when the entry differs, and otherwise
 * inserts it. Dates come in as DD.MM.YYYY text and are turned into a QDate or a typed null only
 * when bound. A std::exception ends the merge with a message naming the last key and index, and
 * the file then stays in the package folder; after a clean pass it is moved to the temp folder.
 */
#include "packages/PackageDirectories.h"
#include "data/Statements.h"

#include "common/ConversionError.h"
#include "common/Dates.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "packages/PackageLoaderRows.h"
#include "packages/PackageLoaderXml.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>

namespace packages {

namespace {

// A date text of a directory as its statements take it: null when empty.
QVariant directoryDate(const QString& text) {
  // A typed null QDate is bound, so the column gets null and not an invalid date.
  if (text.isEmpty()) return QVariant(QMetaType::fromType<QDate>());
  QDate d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
  // DD.MM.YYYY is tried first, since XmlDateToDmy produces that form; px::PackageDate then covers
  // other forms of the text.
  if (!d.isValid()) d = px::PackageDate(text);
  // In insert this ConversionError is caught and shown. In update it is not caught and ends the
  // whole merge.
  if (!d.isValid()) throw ConversionError::notDate(text);
  return d;
}

// Renders the stored date with DateText so differs can compare it with the entry's text. A stored
// null becomes empty, so it matches an entry without that date.
QString storedDateText(const QVariant& v) {
  return v.isNull() ? QString() : DateText(v.toDate());
}

// A statement with its values, as the messages show it (never executed).
QString statementText(const QString& head, const QVariantList& values) {
  // Builds the message form of a statement. Text values are clipped and quoted, dates are quoted
  // DateText, nulls become null and other values use toString. For example, an id of 5 and a null
  // date give head + "values(5, null)".
  QStringList parts;
  for (const QVariant& v : values) {
    if (v.isNull())
      parts << QStringLiteral("null");
    else if (v.typeId() == QMetaType::QString)
      parts << QLatin1Char('\'') + ClippedValue(v.toString()) + QLatin1Char('\'');
    else if (v.typeId() == QMetaType::QDate)
      parts << QLatin1Char('\'') + DateText(v.toDate()) + QLatin1Char('\'');
    else
      parts << v.toString();
  }
  return head + QStringLiteral("values(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Moves a directory file from the package folder into OutputBaseDir + "temp" (a file of that name
// already there stays).
void passDirectoryOn(RunContext& ctx, const QString& path) {
  // The target keeps the source's file name and goes under OutputBaseDir + "temp".
  const QString target = fs::join(ctx.st.OutputBaseDir + QStringLiteral("temp"), QFileInfo(path).fileName());
  QString error;
  // A failed copy throws before the removal below, so the source is deleted only after the copy
  // step has returned true.
  if (!fs::copyFile(path, target, fs::Overwrite::Never, &error)) throw RunError(error);
  QFile::remove(path);
}

// ---- staff ----

const QString kInsertEmployeeHead = QStringLiteral(
    "insert into vrachi (emp_id, spec_code, md_code, surname, name, patr_name, birth_dt, start_date, end_date, mcod, "
    "category_code) \r");

// Holds three statements bound to ctx.db for the whole file and reused for each employee. find_ is
// finished before update or insert runs, so only one result is open at a time.
class StaffMerge {
 public:
  explicit StaffMerge(RunContext& ctx) : ctx_(ctx), find_(ctx.db), update_(ctx.db), insert_(ctx.db) {
    find_.prepare(QStringLiteral("select * from vrachi v where v.emp_id=:id"));
    update_.prepare(QStringLiteral("update vrachi v set v.end_date=:end_date, v.spec_code=:spec_code, "
                                   "v.MD_CODE=:md_code, v.SURNAME=:surname, v.NAME=:name, "
                                   "v.PATR_NAME=:patr_name, v.MCOD=:mcod, v.CATEGORY_CODE=:category_code, "
                                   "v.BIRTH_DT=:birth_dt, v.START_DATE=:start_date where v.emp_id=:id"));
    insert_.prepare(kInsertEmployeeHead + QStringLiteral("values(:emp_id, :spec_code, :md_code, :surname, "
                                                         ":name, :patr_name, :birth_dt, :start_date, "
                                                         ":end_date, :mcod, :category_code)"));
  }

  // A stored employee is updated when the entry differs, a new one inserted (a refused insert is
  // shown and skipped).
  void merge(const XmlNode& e, const QString& empId) {
    // The three dates are converted once and shared by differs, update and insert.
    const Dates dates{XmlDateToDmy(px::Text(e, "END_DATE")), XmlDateToDmy(px::Text(e, "BIRTH_DT")),
                      XmlDateToDmy(px::Text(e, "START_DATE"))};
    bool ok = false;
    const qlonglong id = empId.toLongLong(&ok);
    // An EMP_ID that is not a whole number raises ConversionError out of merge. This ends the
    // whole staff merge and not just this entry.
    if (!ok) throw ConversionError::notInteger(empId);
    find_.bind(QStringLiteral(":id"), id);
    find_.exec();
    if (find_.next()) {
      // The record is read before finish() releases the result.
      const bool changed = differs(e, find_.record(), dates);
      find_.finish();
      // An unchanged employee is not written at all.
      if (changed) update(e, id, dates);
    } else {
      find_.finish();
      insert(e, id, dates);
    }
  }

 private:
  struct Dates {
    QString end, birth, start;  // DD.MM.YYYY or empty
  };

  // Any filled END_DATE counts as a change, so an entry with an end date is rewritten on every
  // load. Other fields are compared as int or text. Birth and start dates are compared through
  // storedDateText.
  static bool differs(const XmlNode& e, const QSqlRecord& r, const Dates& d) {
    return !d.end.isEmpty() || px::Int(e, "MD_CODE") != r.value(QStringLiteral("MD_CODE")).toInt() ||
           px::Text(e, "SURNAME") != r.value(QStringLiteral("SURNAME")).toString() ||
           px::Text(e, "NAME") != r.value(QStringLiteral("NAME")).toString() ||
           px::Text(e, "PATR_NAME") != r.value(QStringLiteral("PATR_NAME")).toString() ||
           px::Int(e, "MCOD") != r.value(QStringLiteral("MCOD")).toInt() ||
           px::Int(e, "SPEC_CODE") != r.value(QStringLiteral("SPEC_CODE")).toInt() ||
           px::Int(e, "CATEGORY_CODE") != r.value(QStringLiteral("CATEGORY_CODE")).toInt() ||
           d.birth != storedDateText(r.value(QStringLiteral("BIRTH_DT"))) ||
           d.start != storedDateText(r.value(QStringLiteral("START_DATE")));
  }

  // A missing speciality is bound as null here, whereas insert writes px::Int's value. A bad date
  // raises ConversionError, which is not caught here.
  void update(const XmlNode& e, qlonglong id, const Dates& d) {
    // A missing speciality is written as null here (0 in a new row).
    const QVariant spec = px::Text(e, "SPEC_CODE").isEmpty() ? QVariant(QMetaType::fromType<int>())
                                                              : QVariant(px::Int(e, "SPEC_CODE"));
    update_.bind(QStringLiteral(":end_date"), directoryDate(d.end));
    update_.bind(QStringLiteral(":spec_code"), spec);
    update_.bind(QStringLiteral(":md_code"), px::Int(e, "MD_CODE"));
    update_.bind(QStringLiteral(":surname"), px::Text(e, "SURNAME"));
    update_.bind(QStringLiteral(":name"), px::Text(e, "NAME"));
    update_.bind(QStringLiteral(":patr_name"), px::Text(e, "PATR_NAME"));
    update_.bind(QStringLiteral(":mcod"), px::Int(e, "MCOD"));
    update_.bind(QStringLiteral(":category_code"), px::Int(e, "CATEGORY_CODE"));
    update_.bind(QStringLiteral(":birth_dt"), directoryDate(d.birth));
    update_.bind(QStringLiteral(":start_date"), directoryDate(d.start));
    update_.bind(QStringLiteral(":id"), id);
    update_.exec();
  }

  // The values are gathered into a list first so that statementText can show them if the insert is
  // refused. If a conversion throws while the list is being built, values stays empty and the
  // message shows "values()".
  void insert(const XmlNode& e, qlonglong id, const Dates& d) {
    QVariantList values;
    QString failure;
    try {
      values = {id,
                px::Int(e, "SPEC_CODE"),
                px::Int(e, "MD_CODE"),
                px::Text(e, "SURNAME"),
                px::Text(e, "NAME"),
                px::Text(e, "PATR_NAME"),
                directoryDate(d.birth),
                directoryDate(d.start),
                directoryDate(d.end),
                px::Int(e, "MCOD"),
                px::Int(e, "CATEGORY_CODE")};
      // Binding is by position, so the order of values must match the column list of
      // kInsertEmployeeHead.
      for (int i = 0; i < values.size(); ++i) insert_.bind(i, values[i]);
      // tryExec puts the database error into failure instead of throwing. A refused employee is
      // therefore shown and the loop goes on to the next one.
      insert_.tryExec(&failure);
    } catch (const ConversionError& err) {
      failure = err.message();
    }
    if (!failure.isEmpty()) reception::TellWhenNoRowsHeld(ctx_, statementText(kInsertEmployeeHead, values) + QStringLiteral("\r") + failure);
  }

  RunContext& ctx_;
  Statement find_, update_, insert_;
};

// ---- departments ----

struct Department {
  // dep is the department's code and the key for both departament and profile_list.
  int dep = 0;
  QString from, to;  // DD.MM.YYYY or empty
  int mcod = 0, type = 0;
  QString name, address;
};

// Holds five statements prepared once per file. Rows are found by dep_code, and the department's
// care profiles are read and added through profiles_ and addProfile_.
class DepartmentMerge {
 public:
  explicit DepartmentMerge(RunContext& ctx)
      : ctx_(ctx), find_(ctx.db), update_(ctx.db), insert_(ctx.db), profiles_(ctx.db), addProfile_(ctx.db) {
    find_.prepare(QStringLiteral("select * from departament d where d.dep_code=:dep"));
    update_.prepare(QStringLiteral("update departament d set d.name=:name, d.from_dt=:from_dt, "
                                   "d.to_dt=:to_dt, d.mcod=:mcod, d.type=:type, d.address=:adr\rwhere "
                                   "d.dep_code=:dep"));
    insert_.prepare(QStringLiteral("insert into departament (dep_code, name, from_dt, to_dt, mcod, type, "
                                   "address)\rvalues(:dep_code, :name, :from_dt, :to_dt, :mcod, :type, "
                                   ":address)"));
    profiles_.prepare(QStringLiteral("select pl.profile from profile_list pl where pl.dep_code=:dep"));
    addProfile_.prepare(QStringLiteral("insert into profile_list (profile, dep_code) values(:profile, :dep)"));
  }

  // A stored department is updated when the entry differs, a new one inserted; then its care
  // profiles follow the entry's list.
  void merge(const XmlNode& node, const Department& d) {
    find_.bind(QStringLiteral(":dep"), d.dep);
    find_.exec();
    if (find_.next()) {
      const bool changed = differs(find_.record(), d);
      find_.finish();
      // Profiles are synchronised below whether or not the row changed.
      if (changed) update(d);
    } else {
      find_.finish();
      insert(d);
    }
    syncProfiles(node, d.dep);
  }

 private:
  // Two filled dates count as equal whatever their values.
  static bool differs(const QSqlRecord& r, const Department& d) {
    const QVariant storedFrom = r.value(QStringLiteral("FROM_DT"));
    const QVariant storedTo = r.value(QStringLiteral("TO_DT"));
    // Only whether each date is filled is compared. A stored start date against any filled entry
    // start date gives no update. Stored values read as int or text, so a null ADDRESS and an
    // empty entry address count as equal.
    return storedFrom.isNull() != d.from.isEmpty() || storedTo.isNull() != d.to.isEmpty() ||
           d.mcod != r.value(QStringLiteral("MCOD")).toInt() || d.type != r.value(QStringLiteral("TYPE")).toInt() ||
           d.name != r.value(QStringLiteral("NAME")).toString() ||
           d.address != r.value(QStringLiteral("ADDRESS")).toString();
  }

  void update(const Department& d) {
    update_.bind(QStringLiteral(":name"), d.name);
    update_.bind(QStringLiteral(":from_dt"), directoryDate(d.from));
    update_.bind(QStringLiteral(":to_dt"), directoryDate(d.to));
    update_.bind(QStringLiteral(":mcod"), d.mcod);
    update_.bind(QStringLiteral(":type"), d.type);
    update_.bind(QStringLiteral(":adr"), d.address);
    update_.bind(QStringLiteral(":dep"), d.dep);
    update_.exec();
  }

  void insert(const Department& d) {
    insert_.bind(QStringLiteral(":dep_code"), d.dep);
    insert_.bind(QStringLiteral(":name"), d.name);
    insert_.bind(QStringLiteral(":from_dt"), directoryDate(d.from));
    insert_.bind(QStringLiteral(":to_dt"), directoryDate(d.to));
    insert_.bind(QStringLiteral(":mcod"), d.mcod);
    insert_.bind(QStringLiteral(":type"), d.type);
    // A new row gets null for an empty address, while update writes the empty text.
    insert_.bind(QStringLiteral(":address"),
                      d.address.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(d.address));
    insert_.exec();
  }

  // Care profiles: the listed ones are added, the stored ones not listed removed. A department
  // without a profile list keeps its stored profiles.
  void syncProfiles(const XmlNode& node, int dep) {
    // A missing PROFILE_LIST and an empty one both leave listed empty.
    const XmlNode list = node.firstChild("PROFILE_LIST");
    const std::vector<XmlNode> listed = list ? list.children("PROFILE") : std::vector<XmlNode>{};
    // Returning here, before stored is read, is what keeps the stored profiles of a department
    // without a list.
    if (listed.empty()) return;
    QList<int> stored;
    profiles_.bind(QStringLiteral(":dep"), dep);
    profiles_.exec();
    while (profiles_.next()) stored << profiles_.value(0).toInt();
    profiles_.finish();
    QSet<int> wanted;
    for (const XmlNode& p : listed) {
      // The profile code is the element's own integer text.
      const int profile = px::OwnInt(p);
      // wanted stops a profile listed twice from being inserted twice. For example, with stored
      // {1, 2} and listed {2, 3, 3}, profile 3 is added once and profile 1 is removed.
      if (!stored.contains(profile) && !wanted.contains(profile)) {
        addProfile_.bind(QStringLiteral(":profile"), profile);
        addProfile_.bind(QStringLiteral(":dep"), dep);
        addProfile_.exec();
      }
      wanted.insert(profile);
    }
    QList<int> gone;
    for (int s : stored)
      if (!wanted.contains(s)) gone << s;
    if (!gone.isEmpty()) removeProfiles(dep, gone);
  }

  // Builds one placeholder per removed profile (:p0, :p1, ...). The statement is prepared on each
  // call because the number of placeholders varies.
  void removeProfiles(int dep, const QList<int>& gone) {
    QStringList marks;
    for (int i = 0; i < gone.size(); ++i) marks << QStringLiteral(":p%1").arg(i);
    Statement del(ctx_.db);
    del.prepare(QStringLiteral("delete from profile_list p where p.dep_code=:dep and p.profile in (") +
                            marks.join(QLatin1Char(',')) + QLatin1Char(')'));
    del.bind(QStringLiteral(":dep"), dep);
    for (int i = 0; i < gone.size(); ++i) del.bind(marks[i], gone[i]);
    del.exec();
  }

  RunContext& ctx_;
  Statement find_, update_, insert_, profiles_, addProfile_;
};

}  // namespace

void MergeStaffDirectory(RunContext& ctx, const QString& path) {
  // empId and index live outside the try so the message can name the employee being merged. An
  // error before the loop shows an empty id and 0.
  QString empId;
  int index = 0;
  try {
    const xml::Document doc = LoadPackageDocument(path);
    const std::vector<XmlNode> employees = doc.elements("EMPLOYEE");
    Gauge gauge(ctx.op);
    gauge.start(QStringLiteral("Загрузка справочника врачей..."), int(employees.size()));
    StaffMerge staff(ctx);
    for (index = 0; index < int(employees.size()); ++index) {
      const XmlNode& e = employees[size_t(index)];
      empId = px::Text(e, "EMP_ID");
      staff.merge(e, empId);
      gauge.step();
    }
  } catch (const std::exception&) {
    reception::TellWhenNoRowsHeld(ctx, ClippedValue(empId) + QStringLiteral("\r") + QString::number(index));
    return;
  }
  // The file is passed on only after every employee has been merged.
  passDirectoryOn(ctx, path);
}

void MergeDepartmentDirectory(RunContext& ctx, const QString& path) {
  QString depText;
  int index = 0;
  try {
    const xml::Document doc = LoadPackageDocument(path);
    const std::vector<XmlNode> departments = doc.elements("DEPARTMENT");
    Gauge gauge(ctx.op);
    gauge.start(QStringLiteral("Загрузка справочника отделений.."), int(departments.size()));
    DepartmentMerge merge(ctx);
    for (index = 0; index < int(departments.size()); ++index) {
      const XmlNode& node = departments[size_t(index)];
      Department d;
      d.dep = px::Int(node, "DEP_CODE");
      // depText is set right after DEP_CODE is read. If a later field of this department fails,
      // the message names it; if DEP_CODE itself fails, the previous department's code is shown.
      depText = QString::number(d.dep);
      d.from = XmlDateToDmy(px::Text(node, "FROM_DT"));
      d.to = XmlDateToDmy(px::Text(node, "TO_DT"));
      d.mcod = px::Int(node, "MCOD");
      d.type = px::Int(node, "TYPE");
      d.name = px::Text(node, "NAME");
      d.address = px::Text(node, "ADDRESS");
      merge.merge(node, d);
      gauge.step();
      // Lets the window handle its events between departments.
      ctx.op.processEvents();
    }
  } catch (const std::exception&) {
    // Besides the department code and index, the message starts with the word dep, so it can be
    // told apart from a staff-merge message.
    reception::TellWhenNoRowsHeld(ctx, QStringLiteral("dep\r") + depText + QStringLiteral("\r") + QString::number(index));
    return;
  }
  passDirectoryOn(ctx, path);
}

}  // namespace packages

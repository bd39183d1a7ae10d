/*
 * Appends one payer subfolder's cases to the report folder's dBase tables. `stepsOf` gives each
 * part an ordered list of table steps, and each step has a bound selection over the subfolder.
 * `AppendInsurerTables` binds the parameters and runs the steps in order. It skips an optional
 * step when either folder lacks its table. `appendStep` opens the target table, runs the
 * selection, checks that the column count fits, appends the rows by position and saves.
 */
#include "joint/JointTables.h"

#include "joint/JointStop.h"
#include "platform/dbf/Dbf.h"
#include "platform/dbf/LocalSql.h"
#include "platform/fs/Fs.h"

#include <QFileInfo>

namespace joint {

namespace {

// Bound as :home in every selection. Insurer steps keep stays whose POL_OBL equals it;
// out-of-region steps keep those whose POL_OBL differs.
const QString kHomeRegion = QStringLiteral("1137");

struct Step {
  QString table;    // file of both folders
  QString sql;      // selection over the subfolder
  bool optional;    // runs only when both folders hold the table
  // True only for the out-of-region MTL step, where it turns off the column-count check in
  // appendStep.
  bool extraFieldsPassedOver;  // columns beyond the joint table's fields are left out
};

// Insurer parts select local residents of the insurer; the out-of-region part every patient of
// another region. Every value is bound.
QList<Step> stepsOf(JointPart part) {
  // Only this part's MTL step uses an inner JOIN, so its treatment records need a matching stay.
  if (part == JointPart::OutOfRegion)
    return {
        {QStringLiteral("stacion.dbf"), QStringLiteral("SELECT * FROM STACION WHERE (POL_OBL<>:home)"), false, false},
        {QStringLiteral("mtl.dbf"),
         QStringLiteral("SELECT MTL.* FROM MTL JOIN STACION ON MTL.ID=STACION.ID WHERE (STACION.POL_OBL<>:home) "
                        "ORDER BY MTL.ID, MTL.NOM_MTL"),
         false, true},
        {QStringLiteral("operat.dbf"),
         QStringLiteral("SELECT OPERAT.* FROM OPERAT LEFT JOIN STACION ON OPERAT.ID=STACION.ID "
                        "WHERE (STACION.POL_OBL<>:home)"),
         false, false},
        {QStringLiteral("parents.dbf"),
         QStringLiteral("SELECT PARENTS.* FROM PARENTS LEFT JOIN STACION ON PARENTS.ID=STACION.ID "
                        "WHERE (STACION.POL_OBL<>:home)"),
         true, false},
        {QStringLiteral("mtlusl.dbf"),
         QStringLiteral("SELECT MTLUSL.* FROM MTLUSL LEFT JOIN STACION ON MTLUSL.ID=STACION.ID "
                        "WHERE (STACION.POL_OBL<>:home)"),
         true, false},
    };
  // Shared by the four joined steps: a stay must match both the insurer's polis and the home
  // region.
  const QString local = QStringLiteral("(STACION.POLIS=:polis) AND (STACION.POL_OBL=:home)");
  return {
      {QStringLiteral("stacion.dbf"), QStringLiteral("SELECT * FROM STACION WHERE (POLIS=:polis) AND (POL_OBL=:home)"),
       false, false},
      {QStringLiteral("mtl.dbf"),
       QStringLiteral("SELECT MTL.* FROM MTL LEFT JOIN STACION ON MTL.ID=STACION.ID WHERE ") + local +
           QStringLiteral(" ORDER BY MTL.ID, MTL.NOM_MTL"),
       false, false},
      {QStringLiteral("operat.dbf"),
       QStringLiteral("SELECT OPERAT.* FROM OPERAT LEFT JOIN STACION ON OPERAT.ID=STACION.ID WHERE ") + local, false,
       false},
      {QStringLiteral("parents.dbf"),
       QStringLiteral("SELECT PARENTS.* FROM PARENTS LEFT JOIN STACION ON PARENTS.ID=STACION.ID WHERE ") + local, true,
       false},
      {QStringLiteral("mtlusl.dbf"),
       QStringLiteral("SELECT MTLUSL.* FROM MTLUSL LEFT JOIN STACION ON MTLUSL.ID=STACION.ID WHERE ") + local, true,
       false},
  };
}

QString existingFile(const QString& dir, const QString& name) {
  const QString path = fs::findInFolder(dir, name);
  // A name that resolves to something other than a regular file counts as absent.
  return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

void appendStep(const QString& folder, dbf::LocalSql& sql, const Step& step, const dbf::Params& params) {
  const QString targetPath = existingFile(folder, step.table);
  // A missing target table is an error; optional steps are filtered out before they get here.
  if (targetPath.isEmpty()) throw dbf::Error(QStringLiteral("Не найдена таблица %1").arg(fs::join(folder, step.table)));
  dbf::Table target = dbf::Table::open(targetPath);
  const dbf::RowSet rows = sql.select(step.sql, params);
  // Example: a target with 20 fields and a selection returning 22 columns fails here. Fewer
  // columns than fields passes.
  if (!step.extraFieldsPassedOver && rows.columnCount() > target.fields().size())
    throw dbf::Error(QStringLiteral("В таблице %1 меньше полей (%2), чем в добавляемой таблице %3 (%4)")
                         .arg(targetPath)
                         .arg(target.fields().size())
                         .arg(fs::join(sql.folder(), step.table))
                         .arg(rows.columnCount()));
  // Saved only after the whole row set is appended, so a throw from the selection or the append
  // leaves the table unsaved.
  dbf::appendByPosition(target, rows);
  target.save();
}

}  // namespace

void AppendInsurerTables(const QString& folder, const QString& subfolder, JointPart part) {
  dbf::LocalSql sql(subfolder);
  dbf::Params params;
  params.set(QStringLiteral("home"), kHomeRegion);
  // Any part other than Insurer2779 that reaches here is Insurer2989, so it binds "2989".
  // Out-of-region binds no :polis because its selections never use it.
  if (part != JointPart::OutOfRegion)
    params.set(QStringLiteral("polis"), part == JointPart::Insurer2779 ? QStringLiteral("2779") : QStringLiteral("2989"));

  for (const Step& step : stepsOf(part)) {
    // A missing optional table in either folder is not an error; the step is silently skipped.
    if (step.optional && (existingFile(folder, step.table).isEmpty() || existingFile(subfolder, step.table).isEmpty()))
      continue;
    // Every dbf::Error of this step, including a missing table or too many columns, becomes the
    // same JointStop, and the original message is dropped.
    if (part == JointPart::Insurer2779 && step.table == QLatin1String("mtl.dbf")) {
      try {
        appendStep(folder, sql, step, params);
      } catch (const dbf::Error&) {
        throw JointStop(QStringLiteral("Ошибка при объединении отчёта: 2779/MTL.dbf"),
                        QStringLiteral("Ошибка объединения"));
      }
      // Skips the general call below so the step is not appended a second time.
      continue;
    }
    appendStep(folder, sql, step, params);
  }
}

}  // namespace joint

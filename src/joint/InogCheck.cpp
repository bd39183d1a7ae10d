/*
 * btChIngClick writes the header of an error list into the report folder and then calls
 * CheckInogStays. That function needs stacion.dbf, mtl.dbf and parents.dbf, selects the month's
 * out-of-region stays of one hospital type through local SQL, and runs InogChecker on each stay.
 * Each stay is checked with its МТЛ records and its first representative row. Every failed check
 * adds one line naming the patient and marks the checker as having errors. Missing tables end with
 * the list shown, and a clean check ends with a message only. Errors lead to a RAR archive that is
 * offered for saving. An exception removes the half-written list and is thrown on.
 */
#include "joint/InogCheck.h"

#include "common/ActSave.h"
#include "common/AssociatedExe.h"
#include "common/Config.h"
#include "common/Dates.h"
#include "common/DocMasks.h"
#include "common/Operator.h"
#include "common/Text.h"
#include "platform/dbf/LocalSql.h"
#include "platform/fs/Fs.h"
#include "run/ActWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <optional>
#include <vector>

namespace {

const QString kCaption = QStringLiteral("Проверка иногородних");

// Picks stays whose POL_OBL differs from :home and whose date lies in [:ps, :pp]. That date is
// OUT_STAC when RES_LECEN is not 6 and DZ when it is 6. The stays must have МТЛ records of payment
// kind 1 and TIP_STAC :ts. Grouping by every selected column folds the repeated rows the join
// gives a stay with several records, so each stay is listed once.
const char kStaySql[] =
    "select POL,DR,DOKUMENT,POLIS,SOCIUM,IN_STAC,OUT_STAC,RES_LECEN,ISHOD_LECE,DZ,D_SERIA,D_NOMBER,"
    "POL_OBL,NUMBER,SERIA,F_STREET,F_NPUNKT,F_OKSM,F_DELEGAT,F_STATUS,F_DOCS,DATE_N,NOMIB,FAMILY,NAME,FATHER,"
    "TIP_STAC,OBL,ID,DATE_E,F_PLACEW,VPOLIS "
    "from stacion.dbf s join mtl.dbf m on m.id=s.id "
    "where (POL_OBL<>:home) and "
    "(((out_stac>=:ps) and (out_stac<=:pp) and (res_lecen<>6)) or "
    "((dz>=:ps) and (dz<=:pp) and (res_lecen=6))) and (m.oplat=1) and (tip_stac=:ts) "
    "group by POL,DR,DOKUMENT,POLIS,SOCIUM,IN_STAC,OUT_STAC,RES_LECEN,ISHOD_LECE,DZ,D_SERIA,D_NOMBER,"
    "POL_OBL,NUMBER,SERIA,F_STREET,F_NPUNKT,F_OKSM,F_DELEGAT,F_STATUS,F_DOCS,DATE_N,NOMIB,FAMILY,NAME,FATHER,"
    "TIP_STAC,OBL,ID,DATE_E,F_PLACEW,VPOLIS "
    "order by POL,DR,DOKUMENT,POLIS,SOCIUM,IN_STAC,OUT_STAC,RES_LECEN,ISHOD_LECE,DZ,D_SERIA,D_NOMBER,"
    "POL_OBL,NUMBER,SERIA,F_STREET,F_NPUNKT,F_OKSM,F_DELEGAT,F_STATUS,F_DOCS,DATE_N,NOMIB,FAMILY,NAME,FATHER,"
    "TIP_STAC,OBL,ID,DATE_E,F_PLACEW,VPOLIS";

using Row = dbf::RowSet::Row;

// Fields are read by name and trimmed of spaces, so an all-blank field counts as empty.
QString text(const Row& r, const char* field) { return TrimSpaces(r.toText(QString::fromLatin1(field))); }
qint64 integer(const Row& r, const char* field) { return r.toInt(QString::fromLatin1(field)); }

// A field read as an integer: blank counts 0; a text that is no number gives nothing.
std::optional<qint64> integerOrNothing(const Row& r, const char* field) {
  const QVariant v = r.value(QString::fromLatin1(field));
  if (v.isNull()) return 0;
  if (v.typeId() == QMetaType::QString) {
    const QString t = TrimSpaces(v.toString());
    if (t.isEmpty()) return 0;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
  }
  return dbf::toInt(v);
}

// Both bounds are inclusive.
bool between(qint64 v, qint64 lo, qint64 hi) { return v >= lo && v <= hi; }

QString fieldError(const QString& caption) {
  return QStringLiteral(": невозможное зн. поля \"") + caption + QStringLiteral("\" ");
}

// Does the МЭС code fit the stay's hospital type? Types other than 1-4 are not tested.
bool mesFitsType(const std::optional<qint64>& code, qint64 type) {
  if (type < 1 || type > 4) return true;
  if (!code) return false;
  const qint64 k = *code;
  switch (type) {
    case 1: return k > 2999999 && k < 6000001;
    case 2: return k > 6999999 && k < 8000000;
    case 3: return k > 5999999 && k < 7000000;
    default: return k > 7999999 && k < 9000000;
  }
}

// Keeps the inputs and the list by reference, so it must not outlive them. errors_ turns true at
// the first failed check and never back.
class InogChecker {
 public:
  InogChecker(const InogCheckInputs& in, ActWriter& list) : in_(in), list_(list) {}

  bool errors() const { return errors_; }

  void line(const Row& stay, const QString& message) {
    list_.line(QStringLiteral(" - ") + PatientRefText(stay) + message);
    errors_ = true;
  }

  // Called only for МТЛ records whose VIDMTL is 0.
  void checkRecord(const Row& stay, const Row& m) {
    struct RangeCheck {
      const char* field;
      qint64 lo, hi;
      const char* caption;
    };
    // Example: EXTREN 2 is outside 0..1 and adds one line naming "Экстренность". A blank field
    // reads as whatever integer gives for it.
    static const RangeCheck ranges[] = {
        {"STAN_OBSL", 1, 4, "Объём обследования"},
        {"STAN_LECEN", 1, 4, "Объём лечения"},
        {"KACH_MES", 1, 2, "Критерии качества стандарта медицинской помощи"},
        {"KURACIA", 1, 3, "Категория сложности курации"},
        {"EXTREN", 0, 1, "Экстренность"},
        {"INTERRUPT", 0, 1, "Законченность случая"},
        {"RES_LECHEN", 1, 6, "Результат госпитализации"},
        {"ISHOD_LECE", 1, 7, "Исход госпитализации"},
    };
    for (const RangeCheck& c : ranges)
      if (!between(integer(m, c.field), c.lo, c.hi)) line(stay, fieldError(QString::fromUtf8(c.caption)));
    if (integer(m, "PROFILE") == 0) line(stay, QStringLiteral(": Отсутствие профиля в МТЛ"));
    if (text(m, "STAC_DIAG").isEmpty()) line(stay, QStringLiteral(": Отсутствие диагноза в МТЛ"));
    if (!mesFitsType(integerOrNothing(m, "KOD_MES"), integer(stay, "TIP_STAC")))
      line(stay, QStringLiteral(": Несоответствие кода МЭС типу стационара "));
    // The limit on accompanying diseases applies only when UROV is "Г" or "Р". Any one of three
    // things lets the record pass: MES_ACC3 blank or zero, ACCOMP3 blank, or ACCOMP_L3 zero. A
    // non-numeric MES_ACC3 does not count as zero.
    const QString urov = TrimSpaces(in_.LpuUrov);
    if (urov == QStringLiteral("Г") || urov == QStringLiteral("Р")) {
      const bool allowed = integerOrNothing(m, "MES_ACC3") == 0 || text(m, "ACCOMP3").isEmpty() ||
                           integer(m, "ACCOMP_L3") == 0;
      if (!allowed) line(stay, QStringLiteral(": Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней"));
    }
    // Intensive-care days need a reanimation МЭС code.
    if (integer(m, "INTENSIV") > 0 && integer(m, "REANIM") == 0)
      line(stay, QStringLiteral(": Нет кода МЭС по реанимации"));
    if (text(m, "VR_SPEC").isEmpty()) line(stay, QStringLiteral(": У иногороднего больного не указана специальность врача"));
    if (integer(m, "APPEND") == 1 && integer(m, "APP_KD") <= 0)
      line(stay, QStringLiteral(": Не указано кол-во дней совместного нахождения с ребенком одного из родителей"));
  }

  // lastRecord is the stay's last МТЛ row in id and NOM_MTL order, or nothing when the stay has
  // none.
  void checkStay(const Row& s, const std::optional<Row>& lastRecord) {
    if (!between(integer(s, "DOKUMENT"), 0, 14)) line(s, fieldError(QStringLiteral("Тип документа")));
    if (!between(integer(s, "POL"), 1, 2)) line(s, fieldError(QStringLiteral("Биологический пол пациента")));
    if (text(s, "DR").isEmpty()) line(s, QStringLiteral(": Отсутствие даты рождения\" "));
    if (text(s, "NUMBER").isEmpty() && text(s, "D_NOMBER").isEmpty())
      line(s, QStringLiteral(": Не записан ни один документ\" "));
    const QString polis = text(s, "POLIS");
    // A POLIS of "0" counts the same as a blank one.
    if (polis.isEmpty() || polis == QStringLiteral("0")) line(s, QStringLiteral(": Отсутствует код страховой компании"));
    const qint64 status = integer(s, "F_STATUS");
    if (status == 0) line(s, QStringLiteral(": У иногороднего больного не указан социальный статус"));
    const qint64 docs = integer(s, "F_DOCS");
    // Citizenship is demanded only for F_DOCS values 1, 2, 8, 14 and 15.
    if (text(s, "F_OKSM").isEmpty() && (docs == 1 || docs == 2 || docs == 8 || docs == 14 || docs == 15))
      line(s, QStringLiteral(": У иногороднего больного не указано гражданство"));
    const qint64 vpolis = integer(s, "VPOLIS");
    // VPOLIS 3 skips both passport checks.
    if (vpolis != 3) {
      if (text(s, "D_SERIA").isEmpty() && text(s, "D_NOMBER").isEmpty())
        line(s, QStringLiteral(": Не записан паспорт у иногороднего больного "));
      const qint64 doc = integer(s, "DOKUMENT");
      if ((doc == 1 || doc == 3) && docs == 0) line(s, QStringLiteral(": У иногороднего больного не указан тип паспорта"));
    }
    if (docs == 1 || docs == 14) {
      // QDate::daysTo gives 0 when either date is invalid, so blank dates never raise the age
      // error. Example: 3000 days gives trunc(8.21) = 8 years, which is under 14, so a passport is
      // refused.
      const qint64 days = s.toDate(QStringLiteral("DR")).daysTo(s.toDate(QStringLiteral("IN_STAC")));
      const double years = std::trunc(double(days) / 365.25);
      if (days > 31 && years < 14) line(s, QStringLiteral(": У иногороднего больного до 14 лет не может быть паспорта."));
    }
    if ((status == 4 || status == 5) && text(s, "F_PLACEW").isEmpty())
      line(s, QStringLiteral(": У иногороднего больного не указано место работы/учёбы "));
    const QString number = text(s, "NUMBER");
    // The series and number are checked by document type F_DOCS only when NUMBER is filled and its
    // length is not 16.
    if (!number.isEmpty() && number.size() != 16) {
      const QString series = text(s, "D_SERIA"), docNumber = text(s, "D_NOMBER");
      if (!CheckDocSeriesNumber(int(docs), series, docNumber))
        line(s, QStringLiteral(": Ошибка в заполнении документа(№") + QString::number(docs) + QStringLiteral("): ") +
                    series + QLatin1Char(' ') + docNumber);
    }
    // Result and outcome are compared only when the last record has VIDMTL 0.
    if (lastRecord && integer(*lastRecord, "VIDMTL") == 0) {
      if (integer(s, "RES_LECEN") != integer(*lastRecord, "RES_LECHEN"))
        line(s, QStringLiteral(": Несоот.рез.леч.по стац.карте и посл.МТЛ. "));
      if (integer(s, "ISHOD_LECE") != integer(*lastRecord, "ISHOD_LECE"))
        line(s, QStringLiteral(": Несоот.исход.леч.по стац.карте и посл.МТЛ. "));
    }
  }

  void checkRepresentative(const Row& s, const Row& p) {
    if (text(p, "FAMILY").isEmpty()) line(s, QStringLiteral(": В данных представителя не заполнена фамилия"));
    if (text(p, "NAME").isEmpty()) line(s, QStringLiteral(": В данных представителя не заполнено имя "));
    if (text(p, "FATHER").isEmpty()) line(s, QStringLiteral(": В данных представителя не заполнено отчество"));
    if (text(p, "DR").isEmpty()) line(s, QStringLiteral(": В данных представителя не заполнена дата рождения"));
    if (text(p, "NUMBER").isEmpty()) line(s, QStringLiteral(": В данных представителя не заполнена серия, номер полиса"));
    if (text(p, "OBL").isEmpty()) line(s, QStringLiteral(": В данных представителя не указана область проживания"));
    // The OBL values are compared as raw text, without trimming.
    if (p.toText(QStringLiteral("OBL")) != s.toText(QStringLiteral("OBL")))
      line(s, QStringLiteral(": Несовпадение области проживания представителя и ребенка"));
  }

 private:
  const InogCheckInputs& in_;
  ActWriter& list_;
  bool errors_ = false;
};

// Rows of a table grouped by the stay's ID, in the order the statement returns them.
QHash<qint64, std::vector<int>> byStay(const dbf::RowSet& rows) {
  QHash<qint64, std::vector<int>> out;
  const int id = rows.requireColumn(QStringLiteral("ID"));
  for (const Row r : rows) out[r.toInt(id)].push_back(r.index());
  return out;
}

}  // namespace

// Example: FAMILY "Иванов", NAME "Пётр", FATHER "Ильич" and NOMIB 12 give "ИВАНОВ П.И. (№ ист.бол.
// 12)". NOMIB is left untrimmed.
QString PatientRefText(const Row& stay) {
  const QString name = TrimSpaces(stay.toText(QStringLiteral("NAME")));
  const QString father = TrimSpaces(stay.toText(QStringLiteral("FATHER")));
  return (TrimSpaces(stay.toText(QStringLiteral("FAMILY"))) + QLatin1Char(' ') + name.left(1) + QLatin1Char('.') +
          father.left(1))
             .toUpper() +
         QStringLiteral(". (№ ист.бол. ") + stay.toText(QStringLiteral("NOMIB")) + QLatin1Char(')');
}

namespace {

enum class InogOutcome { MissingTables, Clean, Errors };

// The report's tables checked into the list: a missing table listed, else every stay of the period.
InogOutcome CheckInogStays(const InogCheckInputs& in, ActWriter& list, Operator& op, const QDate& first,
                           const QDate& last) {
  bool missing = false;
  // Every table is checked before returning, so the list names each missing file and not just the
  // first.
  for (const QString& name : {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("parents.dbf")}) {
    const QString file = fs::findInFolder(in.Folder, name);
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
      list.line(QStringLiteral(" - не найден файл ") + name);
      missing = true;
    }
  }
  if (missing) return InogOutcome::MissingTables;

  dbf::LocalSql sql(in.Folder);
  dbf::Params params;
  // The :home value is fixed text; stays whose POL_OBL equals it are left out.
  params.set(QStringLiteral("home"), QStringLiteral("1137"));
  params.set(QStringLiteral("ps"), first);
  params.set(QStringLiteral("pp"), last);
  params.set(QStringLiteral("ts"), in.HospitalType);
  const dbf::RowSet stays = sql.select(QString::fromLatin1(kStaySql), params);
  // All payment-kind-1 records are loaded, but only those whose ID matches a selected stay are
  // ever looked at.
  const dbf::RowSet records =
      sql.select(QStringLiteral("select * from mtl.dbf where oplat=:oplat order by id, NOM_MTL"), {{"oplat", 1}});
  const dbf::RowSet parents = sql.select(QStringLiteral("select * from parents.dbf"));
  const QHash<qint64, std::vector<int>> recordsOf = byStay(records);
  const QHash<qint64, std::vector<int>> parentsOf = byStay(parents);

  op.progressShow(kCaption);
  InogChecker checker(in, list);
  const int total = stays.size();
  // For each stay: its VIDMTL-0 records are checked, then the stay, then the first representative.
  // A blank line closes each stay's block.
  for (const Row s : stays) {
    const qint64 id = s.toInt(QStringLiteral("ID"));
    const std::vector<int> own = recordsOf.value(id);
    for (const int r : own)
      if (records[r].toInt(QStringLiteral("VIDMTL")) == 0) checker.checkRecord(s, records[r]);
    checker.checkStay(s, own.empty() ? std::nullopt : std::optional<Row>(records[own.back()]));
    const auto p = parentsOf.constFind(id);
    if (p != parentsOf.constEnd() && !p->empty()) checker.checkRepresentative(s, parents[p->front()]);
    list.line();
    // Example: the stay at index 4 of 10 gives 50 percent. The guard covers a total of 0.
    op.progress(kCaption, total ? (s.index() + 1) * 100 / total : 100);
    op.processEvents();
  }
  op.progress(kCaption, 0);
  op.progressClose();

  list.line();
  if (!checker.errors()) list.line(QStringLiteral("Ошибок не обнаружено"));
  return checker.errors() ? InogOutcome::Errors : InogOutcome::Clean;
}

}  // namespace

QString btChIngClick(const InogCheckInputs& in, const Config& config, Operator& op) {
  const QString stamp = in.Now.toString(QStringLiteral("ddMMyyyyhhmmss"));
  const int month = in.MonthIndex + 1;
  const int year = in.YearText.trimmed().toInt();
  const QDate first(year, month, 1);
  // A year text that is not a valid year makes first invalid. last then falls back to day 1, and
  // the header shows day 0.
  const QDate last(year, month, first.isValid() ? first.daysInMonth() : 1);
  const QString m = QString::number(month), y = in.YearText.trimmed();

  ActWriter list;
  list.create(QDir(in.Folder).filePath(QStringLiteral("Инг_") + stamp + QStringLiteral(".txt")));
  const QString path = list.path();
  list.line(QStringLiteral("Проверка отчета по иногородним"));
  list.line(QStringLiteral("ЛПУ: ") + TrimSpaces(in.LpuName));
  list.line(QStringLiteral("Отчет за период с 01.") + m + QLatin1Char('.') + y + QStringLiteral(" по ") +
            QString::number(first.isValid() ? first.daysInMonth() : 0) + QLatin1Char('.') + m + QLatin1Char('.') + y);
  list.line(QStringLiteral("Дата проверки: ") + DateText(in.Now.date()) +
            QStringLiteral(". Время проверки: ") + in.Now.time().toString(QStringLiteral("H:mm:ss")) + QLatin1Char('.'));
  list.line();
  list.line(QStringLiteral("Обнаружены ошибки заполнения:"));
  list.line();

  // A check that stops part way leaves no half-written list: the caller tells why it stopped.
  InogOutcome outcome = InogOutcome::Clean;
  // Any exception closes the list and removes the file that unplaced() names, or the list path
  // when that is empty. A RunError from the close is swallowed, so the check's own exception is
  // the one thrown on.
  try {
    outcome = CheckInogStays(in, list, op, first, last);
  } catch (...) {
    try {
      list.close();
    } catch (const RunError&) {  // the check's own failure is the one told
    }
    QFile::remove(list.unplaced().isEmpty() ? path : list.unplaced());
    throw;
  }
  list.close();
  // Missing tables: the list naming them is shown, and no message or archive follows.
  if (outcome == InogOutcome::MissingTables) {
    op.showAct(path);
    return path;
  }
  // A clean check leaves the list file on disk and only tells the operator.
  if (outcome == InogOutcome::Clean) {
    op.message(QStringLiteral("Ошибок заполнения не обнаружено"), kCaption, MsgIcon::Information);
    return path;
  }

  // With no associated archiver no archive is made, but the viewer is still opened.
  const QString archiver = GetAssociatedExe(config, QStringLiteral("rar"));
  if (!archiver.isEmpty()) {
    // chopped(4) drops ".txt", so the archive takes the list's name with ".rar".
    const QString base = path.chopped(4);
    const QString archive = base + QStringLiteral(".rar");
    QString error;
    if (!CreateRarArchive(archiver, archive, {path}, &error)) {
      op.message(QStringLiteral("Не удалось создать архив %1.\n%2").arg(archive, error), kCaption, MsgIcon::Error);
    } else {
      // An empty choice skips the copy. The copy never overwrites, and an existing file is
      // reported as a warning.
      QString target = op.chooseSaveFile(QString(), QStringLiteral("Инг_") + stamp, QStringLiteral("Архивы RAR (*.rar)"));
      if (!target.isEmpty()) {
        target = WithDefaultSuffix(target, QStringLiteral("rar"));
        bool skipped = false;
        if (!fs::copyFile(archive, target, fs::Overwrite::Never, &error, &skipped))
          op.message(error, kCaption, MsgIcon::Error);
        else if (skipped)
          op.message(QStringLiteral("Файл %1 уже существует и не заменён.").arg(target), kCaption, MsgIcon::Warning);
      }
    }
  }
  op.showActOfferingRar(path);
  return path;
}

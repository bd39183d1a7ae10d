/*
 * Checks whether an out-of-region patient's record passes insurance identification against the
 * PACIENT register of the identification database. CheckIdentQuery fetches the register rows of
 * the patient, or of the representative for a newborn record. IdentificationError walks those rows
 * from the newest and returns the МЭК message. MakeIdentification ties both into a per-record hook
 * that adds МЭК 57. The query lives in the hook's shared state, so it is prepared once per pass,
 * and its column indexes are read at its first execution.
 */
#include "reception/Identification.h"

#include <QSqlRecord>
#include <QVariant>
#include <memory>

#include "checks/MekErrors.h"
#include "common/RunError.h"
#include "data/DataModule.h"
#include "reception/CheckRules.h"
#include "run/RunContext.h"

namespace {

// A missing date counts as the zero date.
QDate day(const QDate& d) { return d.isValid() ? d : QDate(1899, 12, 30); }

// A record insured in this territory matches a register row of the same territory without any
// policy or document comparison.
const QString kHomeTerritory = QStringLiteral("37000");

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

}  // namespace

std::optional<QString> IdentificationError(const CheckRow& row, const std::vector<IdentRow>& rows) {
  const QString smook = row.h_smook.trimmed();
  const QString S = row.SERIA.trimmed();
  const QString N = row.NUMBER.trimmed();
  const QString DS = row.h_docser.trimmed();
  const QString DN = row.h_docnum.trimmed();
  // day() turns a missing date into 1899-12-30. A missing admission therefore lies before any
  // valid DATE_1, and a missing DATE_2 closes every period before a real admission.
  const QDate admission = day(row.DIN_STAC);

  bool found = false;
  bool matched = false;  // once a row matches, the older rows count as matched too
  bool error = false;
  QString message;
  // The walk stops only when a row has identified the record with no error. While an error stands,
  // an older valid row that matches can still set found, clear the error and its message.
  for (auto it = rows.rbegin(); it != rows.rend() && !(found && !error); ++it) {
    const IdentRow& p = *it;
    const QString SP = p.SPOLIS.trimmed();
    const QString NP = p.NPOLIS.trimmed();
    const QString DSP = p.DOCSER.trimmed();
    const QString DNP = p.DOCNUM.trimmed();

    QString difference;
    if (p.TERR_OMS == smook && p.TERR_OMS == kHomeTerritory) {
      matched = true;
    } else if ((SP == S && NP == N && !(S + N).isEmpty()) || (DSP == DS && DNP == DN && !(DS + DN).isEmpty())) {
      matched = true;
    } else if (!matched && !error) {
      if (SP + NP == S + N && !S.isEmpty() && !N.isEmpty())
        difference += QStringLiteral("Ошибка идентификации: серия и №полиса указаны слитно;");
      if (DSP + DNP == DS + DN && !DS.isEmpty() && !DN.isEmpty())
        difference += QStringLiteral("Ошибка идентификации: серия и №док.УДЛ указаны слитно;");
      if (NP != N) difference += QStringLiteral("Ош.идентификации: указан полис № ") + N + QStringLiteral(" вместо ") + NP + u';';
      if (SP != S)
        difference += QStringLiteral("Ош.идент.:  указан полис серия ") + S + QStringLiteral(" вместо ") + SP + u';';
      if (DSP != DS)
        difference += QStringLiteral("Ош.идент.:  указан док.серия ") + DS + QStringLiteral(" вместо ") + DSP + u';';
      if (DNP != DN) difference += QStringLiteral("Ош.идент.:  указан док.№ ") + DN + QStringLiteral(" вместо ") + DNP + u';';
    }
    // Skipped rows are those seen after an error that do not match, and those whose four policy
    // and document fields are empty on both sides.
    if (!matched && difference.isEmpty()) continue;

    // A row holds for the admission if its DATE_1..DATE_2 period covers it, if ANSWER is 2 (at any
    // date), or if ANSWER is 3 and the admission is not after DATE_EDIT.
    const bool valid = (day(p.DATE_1) <= admission && admission <= day(p.DATE_2)) || p.ANSWER == 2 ||
                       (p.ANSWER == 3 && admission <= day(p.DATE_EDIT));
    if (!valid) continue;

    if (!matched) {
      message = difference;
      error = true;
    } else if (((p.ANSWER == 1 || p.ANSWER == 2) && p.TERR_OMS == smook) || p.ANSWER == 3) {
      found = true;
      // An ANSWER 1 row still errs when the record gives a policy whose joined series and number
      // differ from the row's, as a match carried over from a newer row allows.
      if (p.ANSWER == 1 && !(S + N).isEmpty() && SP + NP != S + N) {
        error = true;
        message = QStringLiteral("Ош.идентификации: указан полис ") + quoted(S) + u' ' + quoted(N) +
                  QStringLiteral(" вместо ") + quoted(SP) + u' ' + quoted(NP) + u';';
      } else {
        error = false;
        message.clear();
      }
    } else {
      error = true;
      message = QStringLiteral("Ош.идент.: терр.страхования ") + smook + QStringLiteral(" вместо ") + p.TERR_OMS;
    }
  }

  if (error) return message;
  // This also covers an empty row list, for instance when the birth date was missing.
  if (!found) return QStringLiteral("Запись не проходила страховую идентификацию в ТФ ОМС");
  return std::nullopt;
}

namespace {

const char* const kColumns[] = {"TERR_OMS", "SPOLIS", "NPOLIS", "DOCSER", "DOCNUM",
                                "ANSWER",   "DATE_1", "DATE_2", "DATE_EDIT"};

}  // namespace

// The representative's fields (fam_p, im_p, ot_p, dr_p) are searched when :novor is not 0. The
// register's null patronymic is coalesced to empty on the SQL side.
CheckIdentQuery::CheckIdentQuery(const QSqlDatabase& csBase) : qCheckIdent_(csBase, Refusal::DriverText()) {
  const QString sql = QStringLiteral(
      "select p.*, iif(p.name_reply like '%HT45%I%',1,0) stac from pacient p\n"
      "where (p.fam=:fam and p.im=:im and coalesce(p.ot,'')=:ot and p.dr=:dr and 0=:novor) or\n"
      "      (p.fam_p=:fam and p.im_p=:im and coalesce(p.ot_p,'')=:ot and p.dr_p=:dr and 0<>:novor)\n"
      "order by p.date_edit");
  qCheckIdent_.prepare(sql);
}

std::vector<IdentRow> CheckIdentQuery::Find(const CheckRow& row) {
  // Only a novor of exactly "0" after trimming looks the patient up. Any other text looks up the
  // representative through the pr_ fields and PR_DR.
  const bool patient = row.novor.trimmed() == QLatin1String("0");
  const QDate dr = patient ? row.DR : row.PR_DR;
  qCheckIdent_.bind(QStringLiteral(":fam"), (patient ? row.FAMILY : row.pr_fam).trimmed());
  qCheckIdent_.bind(QStringLiteral(":im"), (patient ? row.NAME : row.pr_im).trimmed());
  // A missing patronymic is matched as an empty one, whether the register holds it empty or null.
  const QString ot = (patient ? row.FATHER : row.pr_ot).trimmed();
  qCheckIdent_.bind(QStringLiteral(":ot"), ot.isNull() ? QStringLiteral("") : ot);
  // An invalid date is bound as a typed null. Since SQL null equals nothing, no rows come back and
  // the record gets the "not identified" message.
  qCheckIdent_.bind(QStringLiteral(":dr"), dr.isValid() ? QVariant(dr) : QVariant(QMetaType(QMetaType::QDate)));
  qCheckIdent_.bind(QStringLiteral(":novor"), row.novor.trimmed());
  qCheckIdent_.exec();

  // The indexes are looked up once, after the first exec, because the record's layout is known
  // only then. A column that is missing raises RunError naming it.
  if (columns_.empty()) {
    const QSqlRecord record = qCheckIdent_.record();
    for (const char* name : kColumns) {
      const int i = record.indexOf(QLatin1String(name));
      if (i < 0) throw RunError(QStringLiteral("В таблице PACIENT базы данных идентификации (CSbase) нет поля ") +
                              QLatin1String(name));
      columns_.push_back(i);
    }
  }

  std::vector<IdentRow> rows;
  while (qCheckIdent_.next()) {
    // v(k) reads the column named kColumns[k], so the reads below must follow the order of
    // kColumns.
    auto v = [&](int k) { return qCheckIdent_.value(columns_[static_cast<size_t>(k)]); };
    IdentRow r;
    r.TERR_OMS = v(0).toString();
    r.SPOLIS = v(1).toString();
    r.NPOLIS = v(2).toString();
    r.DOCSER = v(3).toString();
    r.DOCNUM = v(4).toString();
    r.ANSWER = v(5).toInt();
    r.DATE_1 = v(6).toDate();
    r.DATE_2 = v(7).toDate();
    r.DATE_EDIT = v(8).toDate();
    rows.push_back(std::move(r));
  }
  qCheckIdent_.checkRead();
  qCheckIdent_.finish();
  return rows;
}

std::function<void(const CheckRow&, MekState&)> MakeIdentification(RunContext& ctx) {
  // The hook is empty when it is off, so callers must test it before calling.
  if (!ctx.st.XmlPackagesFound) return {};
  const QSqlDatabase cs = ctx.dm.CS_base();
  if (!cs.isOpen()) return {};
  auto query = std::make_shared<CheckIdentQuery>(cs);
  // The hook keeps a raw pointer to the run state, so it must not outlive the RunContext.
  RunState* st = &ctx.st;
  return [query, st](const CheckRow& row, MekState& mek) {
    // The surname is stored before the lookup, which can raise RunError.
    st->CurrentSurname = row.FAMILY.trimmed();
    if (const auto message = IdentificationError(row, query->Find(row)))
      AddMekError(mek, *message, kIdentificationMekCode, row.ID_ILL);
  };
}

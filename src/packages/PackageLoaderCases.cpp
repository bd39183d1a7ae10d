// The case loader's statements, the reading of a main file a ZAP at a time and the writing of each
// admitted case inside its savepoint; a refused case undone and listed.

#include "packages/PackageLoaderCases.h"
#include "data/Statements.h"
#include "packages/PackageLoaderShared.h"

#include "common/Calendar.h"
#include "common/ConversionError.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "packages/PackageSanctions.h"
#include "platform/xml/XmlRecords.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

#include <QSqlRecord>

namespace packages {

namespace {

// The prefix shared by every listed refusal of a case that could not be loaded.
const QString kNotLoaded = QStringLiteral("Случай не загружен: ");

// One line of the load-error list.
QString oneLine(QString text) {
  // CRLF is replaced first so that it yields one space. simplified() then merges runs of spaces
  // and trims the ends.
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text.simplified();
}

// This lists a line without counting a refusal. refuseCase adds the count, while loaded cases with
// notes, such as an unknown insurer or refused sanctions, use this alone.
void addLoadError(RunState& st, const QString& message, const QVariant& nomib, const QVariant& family) {
  st.XmlLoadErrors.push_back({message, ClippedValue(nomib.toString()), ClippedValue(family.toString())});
  st.XmlLoadErrorsFound = true;
}

// The text of the loader's own error types is preferred. Any other exception gives its what() read
// as UTF-8.
QString errorText(const std::exception& e) {
  if (const auto* c = dynamic_cast<const CaseError*>(&e)) return c->text();
  if (const auto* r = dynamic_cast<const RunError*>(&e)) return r->text();
  if (const auto* v = dynamic_cast<const ConversionError*>(&e)) return v->message();
  return QString::fromUtf8(e.what());
}

}  // namespace

void refuseCase(RunState& st, const QString& message, const QVariant& nomib, const QVariant& family) {
  addLoadError(st, message, nomib, family);
  ++st.RefusedCases;
}

// The causes keep the order in which they were first seen, and a repeated cause only raises its
// count.
void NoteRefusalCause(RunState& st, const QString& cause) {
  for (auto& [text, count] : st.RefusalCauses)
    if (text == cause) {
      ++count;
      return;
    }
  st.RefusalCauses.push_back({cause, 1});
}

// Every statement is prepared once for the loader's life and rebound per case. The "\r" inside the
// SQL texts only separates clauses. The row writers take their column lists here, so the value
// lists built later must follow these orders.
PackageCaseLoader::PackageCaseLoader(RunContext& ctx, const HolidayCalendar& calendar, PackageSanctions& sanctions)
    : ctx_(ctx),
      calendar_(calendar),
      sanctions_(sanctions),
      savepoints_(ctx.tx),
      smo_(ctx.db),
      ishod_(ctx.db),
      result_(ctx.db),
      idIll_(ctx.db),
      mtlCount_(ctx.db),
      bedProfile_(ctx.db),
      group_(ctx.db),
      mtlId_(ctx.db) {
  smo_.prepare(QStringLiteral("select distinct s.o_cod comp_code, s.o_terr terr_code, s.smocod comp_okato, "
                              "s.terr_okato from smo s\rwhere s.smocod=:code"));
  // The discharge date is bound twice, as :out1 and :out2. A null start or end date in the
  // reference table counts as open.
  ishod_.prepare(QStringLiteral("select i.old_id from ishod_fed i\rwhere i.idiz=:code and (i.datebeg<=:out1 "
                                "or i.datebeg is null) and (i.dateend>=:out2 or i.dateend is null)"));
  result_.prepare(QStringLiteral("select r.old_result from result_fed r\rwhere r.idrmp=:code and "
                                 "((r.datebeg is null) or (r.datebeg<=:out1)) and ((r.dateend is null) or "
                                 "(r.dateend>=:out2))"));
  idIll_.prepare(QStringLiteral("select rid_ill from getid_ill"));
  mtlCount_.prepare(QStringLiteral("update stacion s set s.mtlcnt=:cnt where s.id_ill=:id"));
  bedProfile_.prepare(QStringLiteral("select l.oms, l.tip from profil_bed b join lst_koiki l on "
                                     "l.tip=b.old_bed\rwhere b.bed_id=:bed\rorder by b.old_bed, l.tip"));
  group_.prepare(QStringLiteral("select g.ksg_id from ksg16_group g\rwhere g.dop_mkb=:mkb and "
                                "g.dbeg<=:out1 and (g.dend>=:out2 or g.dend is null) and g.ts=:ts\rorder "
                                "by g.ksg_id"));
  mtlId_.prepare(QStringLiteral("select mtl_id from getmtl_id"));
  stacion_ = std::make_unique<TypedRowInsert>(ctx.db, QStringLiteral("STACION"),
                                              StayColumns());
  mtl_ = std::make_unique<TypedRowInsert>(ctx.db, QStringLiteral("MTL"), MtlColumns());
  parents_ = std::make_unique<TypedRowInsert>(
      ctx.db, QStringLiteral("PARENTS"),
      QStringList{"id_ill", "repn", "family", "name", "father", "DR", "pol", "seria", "number", "doc_s", "doc_n", "adr",
                  "obl", "dost"});
  diags_ = std::make_unique<TypedRowInsert>(ctx.db, QStringLiteral("DIAGS"),
                                            QStringList{"mtl_id", "diag", "mes", "vr_action", "status", "num"});
  lekar_ = std::make_unique<TypedRowInsert>(
      ctx.db, QStringLiteral("LEKAR"),
      QStringList{"mtl_id", "mnn", "tnn", "forma", "doz_ed", "doz_val", "kol_ed", "kol_val", "dbeg", "dend"});
  operat_ = std::make_unique<TypedRowInsert>(
      ctx.db, QStringLiteral("OPERAT"),
      QStringList{"ID_ILL", "REPN", "USLUG", "COMPLIC", "ANAESTHES", "DATE_OPER", "TIME_OPER", "APP_ENDOK", "APP_LASER",
                  "APP_KRIOG", "FIO", "PRVS", "IDDOKT", "NOM_MTL", "NPL"});
}

// The lines of the notice are separated by "\r", and it is told before the row is written column
// by column.
QString PackageCaseLoader::FallbackNotice(const CaseState& cs, const QString& error) {
  return QStringLiteral("id_ill = ") + QString::number(cs.idIll) + QStringLiteral("\rfam = ") +
         ClippedValue(cs.family.toString()) + QStringLiteral("\r") + error + QStringLiteral("\rзапуск резервной записи");
}

// A refused row raises CaseError with the table name, which makes LoadCase undo the case's
// savepoint and refuse the case.
void PackageCaseLoader::InsertRow(TypedRowInsert& table, const QVariantList& values) {
  QString error;
  if (!table.insert(values, &error)) throw CaseError(table.table() + QStringLiteral(": ") + error);
}

PackageCaseLoader::~PackageCaseLoader() = default;

// The id comes from a one-row select, and a select that returns no row raises RunError.
int PackageCaseLoader::NewId(Statement& proc, const char* column) {
  proc.exec();
  if (!proc.next()) throw RunError(QStringLiteral("Не получен новый ключ ") + QLatin1String(column));
  const int id = proc.value(0).toInt();
  proc.finish();
  return id;
}

// Only the first ReportCounts slots of the part are used, with a negative count taken as 0. For
// example, 3 slots with a count of 2 give 2. The first person of each ID_PAC wins. Admission
// errors of types CaseError and ConversionError refuse the ZAP, while other exceptions leave the
// load. The gauge advances for every ZAP, loaded or not.
void PackageCaseLoader::LoadPackageCases(const CaseLoadInput& in, const QString& path, Gauge& gauge) {
  RunState& st = ctx_.st;
  std::vector<rRepn>& slots = st.ReportLists[size_t(in.Kind)];
  const size_t slotCount = std::min(slots.size(), size_t(std::max(0, st.ReportCounts[size_t(in.Kind)])));
  QHash<QString, const rPers*> persons;
  for (const rPers& p : *in.Persons)
    if (!persons.contains(p.ID_PAC)) persons.insert(p.ID_PAC, &p);
  const CaseSources sources{persons, {slots.data(), slotCount}};

  const auto loadZap = [&](const XmlNode& zap) {
    CaseState cs;
    cs.zap = zap;
    bool admitted = false;
    try {
      admitted = AdmitCase(in, cs, sources);
    } catch (const CaseError& e) {
      refuseCase(st, kNotLoaded + oneLine(e.text()), cs.nomib, cs.family);
    } catch (const ConversionError& e) {
      refuseCase(st, kNotLoaded + oneLine(e.message()), cs.nomib, cs.family);
    }
    // LoadCase runs outside the try because it handles its own failures inside its savepoint.
    if (admitted) LoadCase(in, cs);
    gauge.step();
  };
  try {
    xml::readRecords(path, {"ZAP"}, loadZap);
  } catch (const xml::Error& e) {
    throw RunError(e.text());
  }
}

// Every write of the case happens under one savepoint. Any std::exception undoes them all, lists
// the case and, when accepting, adds the declared SUMV and SUMV_ONE to the refused totals of the
// part. The slot's sums and the patient list change only after release, so a refused case leaves
// no trace in them.
void PackageCaseLoader::LoadCase(const CaseLoadInput& in, CaseState& cs) {
  RunState& st = ctx_.st;
  QStringList refusedSanctions;
  Savepoint savepoint(savepoints_, QStringLiteral("PACKAGE_CASE"));
  try {
    cs.idIll = NewId(idIll_, "RID_ILL");
    cs.patient.CaseId = cs.idIll;
    cs.patient.IdPac = cs.person->ID_PAC;
    cs.patient.NHistory = cs.nomib.toString();

    QVariantList values = StayValues(in, cs);
    const CaseSanctionData sanctions = ReadCaseSanctions(sanctions_.settings(), cs.card);
    const SanctionColumns sc = SanctionColumnsFor(sanctions_.settings(), sanctions);
    values[S_SUM_MEK] = sc.SumMek;
    values[S_SUM_MEE] = sc.SumMee;
    values[S_SUM_EKMP] = sc.SumEkmp;
    values[S_EXPERT] = sc.Expert;
    values[S_MTLCOSTMTL] = sc.MtlCostMtl;
    // This must be set before the treatment records are written, because RecordAmounts fills
    // OCNCOST only when sanctions were taken.
    cs.sanctionsTaken = sc.Taken;

    // A case with an unknown insurer writes no stay, representative or treatment records. Its
    // sanctions are still posted and its patient is still kept, with zero amounts because
    // RecordAmounts never runs for it.
    if (!cs.unknownInsurer) {
      QString error;
      if (!stacion_->insert(values, &error)) {
        const auto tell = [this](const QString& text) { reception::TellWhenNoRowsHeld(ctx_, text); };
        tell(FallbackNotice(cs, error));
        WriteStayFieldByField(*stacion_, values, tell);
      }
      if (!cs.person->FAM_P.isEmpty()) WriteParents(in, cs);
      const int written = LoadTreatmentRecords(in, cs);
      // MTLCNT is set after the records because only then is their number known.
      mtlCount_.bind(QStringLiteral(":cnt"), written);
      mtlCount_.bind(QStringLiteral(":id"), cs.idIll);
      mtlCount_.exec();
    }

    try {
      refusedSanctions = sanctions_.Post(sanctions, cs.idIll, values[S_IDCASE].toInt(), cs.uslOk, cs.slot->Repn);
    } catch (const RunError& e) {
      NoteRefusalCause(st, e.text());
      throw CaseError(e.text());
    }
    savepoint.release();
  } catch (const std::exception& e) {
    savepoint.undo();
    refuseCase(st, kNotLoaded + oneLine(errorText(e)), cs.nomib, cs.family);
    if (ctx_.in.Accepting()) {
      const auto [sum, one] = DeclaredAmounts(cs);
      (in.Kind == 0 ? st.RefusedSumLocal : st.RefusedSumInog) += sum;
      (in.Kind == 0 ? st.RefusedOneLocal : st.RefusedOneInog) += one;
    }
    return;
  }

  st.XmlPatients.push_back(std::move(cs.patient));
  cs.slot->SumSf += cs.sumSf;
  cs.slot->SumOne += cs.sumOne;
  // The case stays loaded, and it is listed but not counted among the refused cases.
  if (cs.unknownInsurer) {
    st.UnknownInsurerFound = true;
    addLoadError(st, QStringLiteral("Неизвестная СМО;"), cs.nomib, cs.family);
  }
  for (const QString& note : refusedSanctions) addLoadError(st, note, cs.nomib, cs.family);
}

void PackageCaseLoader::WriteParents(const CaseLoadInput& in, const CaseState& cs) {
  const rPers& p = *cs.person;
  // The surname and names are trimmed and upper-cased. The address is always an empty string. The
  // obl column gets "1137" only in the local part.
  InsertRow(*parents_, {cs.idIll, cs.slot->Repn, TrimSpaces(p.FAM_P).toUpper(), TrimSpaces(p.IM_P).toUpper(),
                        TrimSpaces(p.OT_P).toUpper(), p.DR_P, int(p.W_P), px::Text(cs.pacient, "SPOLIS"),
                        px::Text(cs.pacient, "NPOLIS"), p.DOCSER, p.DOCNUM, QString(""),
                        in.Kind == 0 ? QStringLiteral("1137") : QString(""), nullIfEmpty(p.DOST_P)});
}

}  // namespace packages

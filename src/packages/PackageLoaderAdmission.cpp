// Which ZAP records are loaded: a case's insurer, person, stay card, report slot, account and
// payment kind.

#include "packages/PackageLoaderCases.h"
#include "data/Statements.h"
#include "packages/PackageLoaderShared.h"

#include "common/Text.h"
#include "run/RunContext.h"

#include <algorithm>

namespace packages {

// Checks the cache first, and caches a miss as an empty optional, so each code is queried at most
// once per loader. A code that is not an integer after trimming raises CaseError and is not
// cached. Only the first row of the query is used.
PackageCaseLoader::Insurer PackageCaseLoader::FindInsurer(const QString& smo, const QString& smoOk) {
  auto lookup = [this](const QString& code) -> std::optional<Insurer> {
    auto it = insurers_.constFind(code);
    if (it != insurers_.constEnd()) return *it;
    bool ok = false;
    const qlonglong n = code.trimmed().toLongLong(&ok);
    if (!ok) throw CaseError(QStringLiteral("Неверный код СМО: ") + ClippedValue(code));
    smo_.bind(QStringLiteral(":code"), n);
    smo_.exec();
    std::optional<Insurer> found;
    if (smo_.next())
      found = Insurer{smo_.value(0).toString(), smo_.value(1).toString(), smo_.value(2).toString()};
    smo_.finish();
    insurers_.insert(code, found);
    return found;
  };
  std::optional<Insurer> ins = lookup(smo);
  // When the patient's insurer is not found and SMO_OK is not "37000", the insurer of code "77011"
  // is used. For example, SMO "99999" with SMO_OK "45000" falls back, while SMO_OK "37000" does
  // not. An insurer found by neither lookup comes back with empty fields, which marks the case as
  // an unknown insurer.
  if (!ins && smoOk != QLatin1String("37000")) ins = lookup(QStringLiteral("77011"));
  return ins.value_or(Insurer{});
}

// The order matters. refuseCase is given cs.nomib and cs.family as they stand at that point, so a
// missing person is listed with both null, and a missing stay card is listed with the family only.
// A false return without a listing means the case is skipped quietly, because it has no slot of
// its type, is not of the run's payment kind or falls outside the report dates.
bool PackageCaseLoader::AdmitCase(const CaseLoadInput& in, CaseState& cs, const CaseSources& sources) {
  RunState& st = ctx_.st;
  // Insurer.
  cs.pacient = cs.zap.firstChild("PACIENT");
  if (!cs.pacient) throw CaseError(QStringLiteral("Нет элемента PACIENT"));
  const QString smo = px::Direct(cs.pacient, "SMO");
  const QString smoOk = px::Direct(cs.pacient, "SMO_OK");
  // The cause is counted for the run's cause messages, and the thrown CaseError makes the caller
  // list and count the case as refused.
  if (smo.isEmpty()) {
    NoteRefusalCause(st, QStringLiteral("Не указан код СМО (элемент SMO) у пациента."));
    throw CaseError(QStringLiteral("Не указан код СМО") +
                    (px::Has(cs.pacient, "ID_PAC")
                         ? QStringLiteral(" (ID_PAC ") + ClippedValue(cs.pacient.firstChild("ID_PAC").text()) + QStringLiteral(")")
                         : QString()));
  }
  cs.insurer = FindInsurer(smo, smoOk);
  cs.unknownInsurer = cs.insurer.CompOkato.isEmpty();

  // Person and stay card.
  const QString idPac = TrimSpaces(px::Direct(cs.pacient, "ID_PAC"));
  cs.person = sources.persons.value(idPac, nullptr);
  if (!cs.person) {
    refuseCase(st, QStringLiteral("Запись ") + ClippedValue(idPac) + QStringLiteral(" не найдена в файле PERS_LIST"),
                 cs.nomib, cs.family);
    return false;
  }
  cs.family = nullIfEmpty(cs.person->FAM.toUpper());
  cs.sluch = cs.zap.children("SLUCH");
  // The first SLUCH whose NUM_MTL is "0" is the stay card, and any other SLUCH is treated as a
  // treatment record.
  for (XmlNode s : cs.sluch) {
    if (px::Direct(s, "NUM_MTL") == QLatin1String("0")) {
      cs.card = s;
      break;
    }
  }
  if (!cs.card) {
    refuseCase(st, QStringLiteral("У пациента ") + ClippedValue(idPac) + QStringLiteral(" не заполнена стат.карта"),
                 cs.nomib, cs.family);
    return false;
  }
  cs.nomib = px::Text(cs.card, "NHISTORY");

  // Hospital type, slot and account.
  const int uslOk = px::Int(cs.card, "USL_OK");
  cs.uslOk = quint8(uslOk);
  cs.tip = HospitalTypeOfUslOk(uslOk);
  for (rRepn& slot : sources.slots)
    if (!cs.slot && slot.Tip == cs.tip) cs.slot = &slot;
  if (cs.slot) NoteAccount(in, cs);

  // Discharge, result, repeated presentation and the payment kind among the records.
  cs.discharge = px::DirectDate(cs.card, "DATE_2");
  const int rslt = px::Int(cs.card, "RSLT");
  const int prNov = px::Int(cs.zap, "PR_NOV");
  const int paymentKind = CasePaymentKind(cs);
  return cs.slot && paymentKind == st.CurOplat && CaseInReport(in.Dates, cs.discharge, rslt, prNov);
}

// The slot's account with the case's recipient, once per recipient.
void PackageCaseLoader::NoteAccount(const CaseLoadInput& in, CaseState& cs) {
  // In the out-of-region part, every case goes under the single fund recipient. In the local part,
  // a case goes under its SMO read as an integer. The account number comes from the stem, and the
  // invoice fields come from the recipient's first file, or are left default when it has none.
  const int recipientNumber = in.Kind == 1 ? kRecipientFund : px::DirectInt(cs.pacient, "SMO");
  auto& accounts = cs.slot->SmoAccounts;
  if (std::any_of(accounts.begin(), accounts.end(), [&](const rSMOf& a) { return a.SmoMcod == recipientNumber; }))
    return;
  rSMOf a;
  a.SmoMcod = recipientNumber;
  a.Num = PackageNumberOfStem(in.CaseStem);
  if (!in.Recipient->Files.empty()) {
    const rFile& file = in.Recipient->Files.front();
    a.Nschet = file.Nschet;
    a.Code = file.Code;
    a.Dschet = file.Dschet;
  }
  accounts.push_back(a);
}

// The run's payment kind when a treatment record of the case is of it, else 0.
int PackageCaseLoader::CasePaymentKind(const CaseState& cs) const {
  // The stay card is skipped. The first treatment record whose VIDPOM maps to the run's payment
  // kind decides the result, so AdmitCase's comparison amounts to asking whether any record is of
  // that kind.
  for (XmlNode s : cs.sluch) {
    if (s.node() == cs.card.node()) continue;
    const int kind = PaymentKindOfVidpom(px::Int(s, "VIDPOM"));
    if (kind == ctx_.st.CurOplat) return kind;
  }
  return 0;
}

}  // namespace packages

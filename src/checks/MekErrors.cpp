/*
 * Collects МЭК errors of a treatment record and posts them. Helpers decide whether posting is
 * admitted in the current work and report modes, derive the care-condition code and turn the
 * insurer code into a number. MekPosting writes one sanction per error to the acts database, when
 * that applies. It then updates the stay's SUM_MEK and EXPERT, keyed by the first error's case id.
 */
#include "checks/MekErrors.h"

#include "common/ConversionError.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "run/RunContext.h"

#include <QSqlError>
#include <QVariant>

void AddMekError(MekState& mek, const QString& prefix, const QString& text, quint16 code, qint32 caseId,
                 QString& outText) {
  // In the inline overload prefix and outText are the same string; the sum is built before the
  // assignment, so the text is appended correctly.
  outText = prefix + text;
  mek.MekErrors.push_back(rMEK{caseId, code, text});
}

bool MekPostingAdmitted(int whoDetail, int reportMode) {
  // Work mode 1 is admitted only with report mode 1; every other work mode only with report mode
  // 0.
  return (whoDetail != 1 && reportMode == 0) || (whoDetail == 1 && reportMode == 1);
}

int UslOkFor(int tipStac, int paymentKindPosition) {
  // Example: hospital type 1 with payment kind position 5 gives 11; type 1 with position 2 gives
  // 10.
  switch (tipStac) {
    case 1:
      switch (paymentKindPosition) {
        case 0: return 1;
        case 5: return 11;
        case 6: return 12;
        default: return 10;
      }
    case 2: return 22;
    case 3: return 23;
    case 4: return 24;
    default: return 0;
  }
}

int SmoNumber(const QString& smoCode) {
  // Example: " 05 " gives 5; a blank code gives 0 without an error.
  const QString t = smoCode.trimmed();
  if (t.isEmpty()) return 0;
  bool ok = false;
  const int n = t.toInt(&ok, 10);
  if (!ok) throw ConversionError::notInteger(smoCode);
  return n;
}

MekPosting::MekPosting(RunContext& ctx) : ctx_(ctx) {}

MekPosting::~MekPosting() = default;

void MekPosting::PostMekSanctions(const MekState& mek, const QString& smoCode, int repn, int mcod,
                                  const QDate& reportDate, int tipStac, Money sumMek) {
  // An empty list posts nothing and leaves the stay untouched.
  if (mek.MekErrors.empty()) return;
  const int whoDetail = ctx_.in.WhoDetail;
  if (!MekPostingAdmitted(whoDetail, ctx_.in.ReportMode)) return;
  const int smo = SmoNumber(smoCode);
  // CurOplat is a payment kind code, which is the list position plus one, so subtracting 1 gives
  // the position UslOkFor expects.
  const int uslOk = UslOkFor(tipStac, ctx_.st.CurOplat - 1);

  if (whoDetail != 1 && ctx_.dm.ActsDbEnabled) {
    SankParams p;
    p.UslOk = uslOk;
    p.IdReport = repn;
    p.DateReport = reportDate;
    p.Mcod = mcod;
    p.Smo = smo;
    p.Sumv = sumMek.toDouble();
    p.SPenalty = Money();
    p.STip = 1;
    p.SIst = whoDetail == 2 ? 2 : 1;
    p.IdAkt = -1;
    p.ParamGroup = 0;
    ActsDatabase& acts = ctx_.dm.Acts();
    bool first = true;
    for (const rMEK& e : mek.MekErrors) {
      p.IdCase = e.CaseId;
      // The first error carries the whole sumMek and the rest a default Money, so the amount is
      // stated once per record.
      p.SSum = first ? sumMek : Money();
      p.SOsn = e.MekCode;
      p.SCom = e.MekText;
      acts.SetSank(p);
      first = false;
    }
  }

  // Prepared on first use and reused for every later record posted through this object.
  if (!ibqSank_)
    ibqSank_ = std::make_unique<Statement>(
        ctx_.tx,
        QStringLiteral("update stacion s set s.sum_mek=:sum_mek, s.expert=4\n"
                       "--для вновь созданной записи может быть только МЭК (остальные экспертизы проводятся позднее)\n"
                       "where id_ill=:id_ill"),
        Refusal::DriverText());
  ibqSank_->bind(QStringLiteral(":sum_mek"), sumMek.toDouble());
  ibqSank_->bind(QStringLiteral(":id_ill"), mek.MekErrors.front().CaseId);
  ibqSank_->exec();
}

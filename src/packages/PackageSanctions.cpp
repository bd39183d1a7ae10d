/*
 * Reads the sanctions of a stay card from a package and posts them to the acts database and to a
 * sibling dBase store. ReadCaseSanctions collects SANK_IT and each SANK into CaseSanctionData as
 * far as the settings allow. SanctionColumnsFor derives the case row's column values from that
 * data. PackageSanctions::Post writes each sanction to the acts database, clears the case's rows
 * for the report date and inserts the sanctions into sank.dbf, returning messages for the rows the
 * table refuses. The dBase connection opens on first use and lives as long as the object.
 */
#include "packages/PackageSanctions.h"

#include "common/ConversionError.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "data/ActsDatabase.h"
#include "packages/PackageLoaderRows.h"
#include "platform/dbf/LocalSql.h"

namespace packages {

SanctionColumns SanctionColumnsFor(const SanctionSettings& s, const CaseSanctionData& data) {
  SanctionColumns c;
  const QVariant nullMoney = QVariant(QMetaType::fromType<double>());
  // Every column starts as a typed null, and a settings object that takes no sanctions returns
  // them all as null.
  c.SumMek = c.SumMee = c.SumEkmp = c.MtlCostMtl = nullMoney;
  c.Expert = QVariant(QMetaType::fromType<QString>());
  if (!s.takesSanctions()) return c;
  // SumMek follows SANK_IT whenever it is present, even with no SANK elements. For example,
  // SANK_IT 150 with no SANK gives SumMek 150, Taken false and MtlCostMtl null.
  if (data.SankIt) c.SumMek = data.SankIt->toDouble();
  c.Taken = s.readsSanks() && !data.Sanks.empty();
  if (c.Taken) {
    c.Expert = QStringLiteral("4");
    // With sanctions taken but no SANK_IT, the material cost is 0.0 rather than null.
    c.MtlCostMtl = data.SankIt ? data.SankIt->toDouble() : 0.0;
  }
  return c;
}

namespace {

Money amountOf(const QString& text, const char* element) {
  // The text is trimmed before parsing, but the error quotes it untrimmed.
  const std::optional<Money> m = Money::parse(TrimSpaces(text));
  if (!m) throw ElementValueError(QLatin1String(element), text, ElementValueProblem::NotAmount);
  return *m;
}

}  // namespace

CaseSanctionData ReadCaseSanctions(const SanctionSettings& s, const XmlNode& stayCard) {
  CaseSanctionData d;
  if (!s.takesSanctions()) return d;
  const XmlNode sankIt = stayCard.firstChild("SANK_IT");
  // SANK_IT is optional; when present, it must parse as an amount or NotAmount is raised.
  if (sankIt) d.SankIt = amountOf(sankIt.text(), "SANK_IT");
  if (!s.readsSanks()) return d;
  for (const XmlNode& k : stayCard.children("SANK")) {
    PackageSanction x;
    x.SCode = px::Int(k, "S_CODE");
    // S_SUM is required (Direct raises CaseError when it is missing), while the other SANK fields
    // default to 0 or "" through the px readers.
    x.SSum = amountOf(px::Direct(k, "S_SUM"), "S_SUM");
    x.STip = px::Int(k, "S_TIP");
    x.SOsn = qint16(px::Int(k, "S_OSN"));
    x.SCom = px::Text(k, "S_COM");
    x.SIst = qint16(px::Int(k, "S_IST"));
    d.Sanks.push_back(std::move(x));
  }
  return d;
}

PackageSanctions::PackageSanctions(SanctionSettings settings, ActsDatabase* acts)
    : s_(std::move(settings)), acts_(acts) {}

PackageSanctions::~PackageSanctions() = default;

dbf::LocalSql& PackageSanctions::sibling() {
  // Created once, on the first write that needs it, with the settings' KelmarBasePath.
  if (!sibling_) sibling_ = std::make_unique<dbf::LocalSql>(s_.KelmarBasePath);
  return *sibling_;
}

QStringList PackageSanctions::Post(const CaseSanctionData& data, int idIll, int idCase, int uslOk, int repn) {
  QStringList refused;
  if (!s_.takesSanctions()) return refused;
  const bool toSibling = s_.writesSibling();
  const bool toActs = s_.ActsDbEnabled && acts_;
  // The sibling program's report date: the first day of the report month.
  const QDate dateRep(s_.ReportMonthLastDay.year(), s_.ReportMonthLastDay.month(), 1);
  try {
    // The REPEAT_UPL reset runs even when the settings do not read SANK elements.
    if (toSibling)
      sibling().exec(QStringLiteral("update stacion.dbf s set s.REPEAT_UPL=null\rwhere s.id=:idcase"),
                     dbf::Params{{QStringLiteral("idcase"), idCase}});
    // Nothing is added or deleted when SANK elements are not read; refused is still empty at this
    // point.
    if (!s_.readsSanks()) return refused;
    bool first = true;
    for (const PackageSanction& sank : data.Sanks) {
      if (toActs) {
        SankParams p;
        p.UslOk = uslOk;
        p.IdReport = repn;
        p.DateReport = s_.ReportMonthLastDay;
        // The acts database gets idIll as the case id and a fixed STip of 1, while the sibling
        // rows below use idCase and the sanction's own S_TIP.
        p.IdCase = idIll;
        p.Mcod = s_.SenderNumber;
        p.Smo = s_.SmoNumber();
        p.SSum = sank.SSum;
        p.Sumv = data.SankIt ? data.SankIt->toDouble() : 0.0;
        p.SPenalty = Money();
        p.STip = 1;
        p.SOsn = sank.SOsn;
        p.SCom = sank.SCom;
        p.SIst = sank.SIst;
        p.IdAkt = -1;
        p.ParamGroup = 0;
        acts_->SetSank(p);
      }
      if (toSibling) {
        // The case's rows for this report date are deleted once, before the first insert; with no
        // sanctions at all, existing rows stay.
        if (first)
          sibling().exec(QStringLiteral("delete from sank.dbf where id=:id and daterep=:daterep"),
                         dbf::Params{{QStringLiteral("id"), idCase}, {QStringLiteral("daterep"), dateRep}});
        try {
          sibling().exec(
              QStringLiteral("insert into sank.dbf (id, s_code, s_sum, s_tip, s_osn, s_com, PENALTY, s_ist, usl_ok, "
                             "daterep)\rvalues(:id, :s_code, :s_sum, :s_tip, :s_osn, :s_com, 0, :s_ist, :usl_ok, "
                             ":daterep)"),
              dbf::Params{{QStringLiteral("id"), idCase},
                          {QStringLiteral("s_code"), sank.SCode},
                          {QStringLiteral("s_sum"), sank.SSum.toDouble()},
                          {QStringLiteral("s_tip"), sank.STip},
                          {QStringLiteral("s_osn"), int(sank.SOsn)},
                          {QStringLiteral("s_com"), sank.SCom},
                          {QStringLiteral("s_ist"), int(sank.SIst)},
                          {QStringLiteral("usl_ok"), uslOk},
                          {QStringLiteral("daterep"), dateRep}});
        } catch (const dbf::Error& e) {
          // A row the table refuses is left out and named; the next sanction follows.
          refused << QStringLiteral("Санкция %1 на сумму %2 не записана в sank.dbf: %3")
                         .arg(sank.SCode)
                         .arg(FormatMoney(sank.SSum), ClippedValue(e.message()));
        }
      }
      // Cleared after every sanction whether or not the sibling store is written.
      first = false;
    }
  } catch (const dbf::Error& e) {
    throw RunError(e.message());
  }
  return refused;
}

}  // namespace packages

#include "budget/BudgetRegisters.h"

#include "common/AppState.h"
#include "documents/ExcelHelpers.h"
#include "common/Text.h"
#include "documents/DocumentCommon.h"

#include <map>
#include <optional>
#include <vector>

using namespace budget;

namespace {

// Surname (its first 15 characters) and initials.
QString PatientName(const QString& family, const QString& name, const QString& father) {
  return TrimSpaces(family.left(15)) + QStringLiteral(" ") + TrimSpaces(name).left(1) + QStringLiteral(".") +
         TrimSpaces(father).left(1) + QStringLiteral(".");
}

// A stay of the register of treated patients.
struct TreatedStay {
  int idIll;
  QString family, name, father, nomib, seria, number, dSeria, dNomber;
  QDate dr;
};

// Bed-days (KD, KDOMS, KDMES, KDSVMES, KDNOT) and costs of a record, or summed over records.
struct TreatedSums {
  double days[5] = {};
  double ocn = 0, dop = 0, pomes = 0, svmes = 0;

  void add(const TreatedSums& t) {
    for (int c = 0; c < 5; ++c) days[c] += t.days[c];
    ocn += t.ocn;
    dop += t.dop;
    pomes += t.pomes;
    svmes += t.svmes;
  }
};

// A budget record of a stay, as the register shows it.
struct TreatedRecord {
  QString diagnosis, standard, profile, result;
  TreatedSums sums;
  struct Accompanying {
    QString diagnosis, standard, level;
    double cost;
  } acc[3];
};

std::vector<TreatedStay> ReadTreatedStays(const QSqlDatabase& db, int repn) {
  Statement q(db, QStringLiteral(
      "select s.ID_ILL, s.FAMILY, s.NAME, s.FATHER, s.DR, s.NOMIB, s.NUM_KARTA, s.SERIA, s.NUMBER, s.D_SERIA, "
      "s.D_NOMBER from stacion s where s.REPN=:repn "
      "and exists (select 1 from mtl m where m.id_ill=s.id_ill and m.oplat=2) "
      "order by s.FAMILY, s.NAME, s.FATHER, s.ID_ILL"));
  q.bind(QStringLiteral(":repn"), repn);
  q.exec();
  std::vector<TreatedStay> stays;
  const data::Fields f(q, "STACION");
  while (q.next())
    stays.push_back({f.toInt("ID_ILL"), f.text("FAMILY"), f.text("NAME"), f.text("FATHER"), f.text("NOMIB"),
                     f.text("SERIA"), f.text("NUMBER"), f.text("D_SERIA"), f.text("D_NOMBER"), f.value("DR").toDate()});
  return stays;
}

// The budget records of the stays, read one stay at a time.
class TreatedRecords {
 public:
  TreatedRecords(const QSqlDatabase& db, int repn)
      : repn_(repn),
        q_(db, QStringLiteral(
            "select m.STAC_DIAG, m.KOD_MES, m.KD, m.KDOMS, m.KDMES, m.KDSVMES, m.KDNOT, p.NAME as P_NAME, "
            "r.NAME as R_NAME, m.ACCOMP1, m.ACCOMP2, m.ACCOMP3, m.MES_ACC1, m.MES_ACC2, m.MES_ACC3, m.ACCOMP_L1, "
            "m.ACCOMP_L2, m.ACCOMP_L3, m.COP1COST, m.COP2COST, m.COP3COST, m.DOPCOST, m.OCNCOST, m.OCNCOSTPOMES, "
            "m.OCNCOSTSVMES, m.NOM_MTL "
            "from mtl m left join profil p on p.tip_prof=m.pr_oms left join res_lecen r on r.mykey=m.res_lechen "
            "where m.id_ill=:id_ill and m.repn=:repn and m.oplat=2 order by m.NOM_MTL")) {}

  std::vector<TreatedRecord> of(int idIll) {
    q_.bind(QStringLiteral(":id_ill"), idIll);
    q_.bind(QStringLiteral(":repn"), repn_);
    q_.exec();
    std::vector<TreatedRecord> recs;
    const data::Fields f(q_, "MTL");
    static const char* const kDays[5] = {"KD", "KDOMS", "KDMES", "KDSVMES", "KDNOT"};
    static const char* const kAcc[3][4] = {{"ACCOMP1", "MES_ACC1", "ACCOMP_L1", "COP1COST"},
                                           {"ACCOMP2", "MES_ACC2", "ACCOMP_L2", "COP2COST"},
                                           {"ACCOMP3", "MES_ACC3", "ACCOMP_L3", "COP3COST"}};
    while (q_.next()) {
      TreatedRecord m;
      m.diagnosis = f.text("STAC_DIAG");
      m.standard = f.text("KOD_MES");
      m.profile = TrimSpaces(f.text("P_NAME")).left(8);
      m.result = TrimSpaces(f.text("R_NAME")).left(8);
      for (int c = 0; c < 5; ++c) m.sums.days[c] = f.toDouble(kDays[c]);
      for (int a = 0; a < 3; ++a) {
        const QVariant level = f.value(kAcc[a][2]);
        m.acc[a] = {TrimSpaces(f.text(kAcc[a][0])), TrimSpaces(f.text(kAcc[a][1])),
                    level.isNull() ? QString() : AccompLevelText(level.toString()), f.toDouble(kAcc[a][3])};
      }
      m.sums.dop = f.toDouble("DOPCOST");
      m.sums.ocn = f.toDouble("OCNCOST");
      m.sums.pomes = f.toDouble("OCNCOSTPOMES");
      m.sums.svmes = f.toDouble("OCNCOSTSVMES");
      recs.push_back(m);
    }
    q_.finish();
    return recs;
  }

 private:
  int repn_;
  Statement q_;
};

// Writes the cells of the register of treated patients: texts trimmed, numbers in the general
// format.
class TreatedSheet {
 public:
  explicit TreatedSheet(workbook::Sheet& s) : s_(s) {}

  // The six rows of a record from row r.
  void record(int r, const TreatedStay& st, const QString& name, const TreatedRecord& m) {
    text(r, 1, st.seria);
    text(r, 2, st.nomib);
    text(r, 3, name);
    text(r, 4, DateText(st.dr));
    text(r + 1, 1, st.number);
    text(r + 1, 5, m.diagnosis);
    text(r + 1, 6, m.standard);
    days(r + 1, m.sums);
    text(r + 1, 12, m.profile);
    text(r + 1, 13, m.result);
    amounts(r, m.sums);
    text(r + 2, 1, st.dSeria);
    text(r + 3, 1, st.dNomber);
    for (int a = 0; a < 3; ++a) {
      const TreatedRecord::Accompanying& acc = m.acc[a];
      const int row = r + 3 + a;
      if (acc.diagnosis.isEmpty() || acc.standard.isEmpty() || acc.level.isEmpty() ||
          acc.standard == QLatin1String("0")) {
        text(row, 5, QString());
        text(row, 6, QString());
        text(row, 14, QString());
      } else {
        text(row, 5, acc.diagnosis);
        text(row, 6, acc.standard + acc.level);
        number(row, 14, acc.cost);
      }
    }
  }

  // The three subtotal rows of a stay of several records, from row r, set small and italic.
  void stayTotals(int r, const QString& name, const TreatedSums& t) {
    text(r, 2, QStringLiteral("ИТОГО"));
    text(r, 3, name);
    days(r, t);
    amounts(r, t);
    text(r + 1, 3, QStringLiteral("в т.ч. по основн."));
    text(r + 2, 3, QStringLiteral("в т.ч. по сопутств."));
    const workbook::Range sub(r, 1, r + 2, 19);
    s_.setFontSize(sub, 8);
    s_.setItalic(sub, true);
    GridCells(s_, r, 1, r + 2, 19);
  }

  // The three total rows of the register from row r, outlined.
  void grandTotals(int r, const TreatedSums& t) {
    text(r, 3, QStringLiteral("Итого:"));
    days(r, t);
    amounts(r, t);
    text(r + 1, 3, QStringLiteral("в т.ч. по основн."));
    s_.setText(r + 2, 3, QStringLiteral(" в т.ч. по сопутств."));
    OutlineRange(s_, QStringLiteral("A%1").arg(r), QStringLiteral("P%1").arg(r + 2));
  }

 private:
  void text(int row, int col, const QString& v) { s_.setText(row, col, TrimSpaces(v)); }
  void number(int row, int col, double v) { s_.setText(row, col, GeneralFloat(v)); }
  // The five bed-day columns of row r.
  void days(int r, const TreatedSums& t) {
    for (int c = 0; c < 5; ++c) number(r, 7 + c, t.days[c]);
  }
  // The cost in row r, its main part (with the parts within and beyond the standard) in the
  // row below and its accompanying part in the row after.
  void amounts(int r, const TreatedSums& t) {
    number(r, 14, t.ocn + t.dop);
    number(r + 1, 14, t.ocn);
    number(r + 1, 15, t.pomes);
    number(r + 1, 16, t.svmes);
    number(r + 2, 14, t.dop);
  }

  workbook::Sheet& s_;
};

}  // namespace

namespace budget {

// The register of treated patients (SreestrN): a block of six rows per record (the template's
// record block A8:P13 as the template has it, copied for each further record of a stay: never
// the row of the column numbers above it or a patient already written), three subtotal rows for
// a stay of several records, the template's stay block A8:S13 copied for the next stay, the
// totals and the version line. A stay that does not fit its sheet goes to the next sheet of the
// workbook (with the first sheet's headings), the last one with the totals and version line.
void WriteTreatedRegister(const RegisterFrame& f) {
  const QString output = QStringLiteral("Sreestr%1");
  const QString progress = QStringLiteral("Формирование реестра пролеченных больных...");
  const QString path = f.start(progress, output, QStringLiteral("sreestr.xls"));
  if (path.isEmpty()) return;
  const std::vector<TreatedStay> stays = ReadTreatedStays(f.ctx.db, f.repn);
  TreatedRecords records(f.ctx.db, f.repn);

  auto book = workbook::Workbook::open(path);
  workbook::Sheet& s = book->active();
  const TemplateBlock recordBlock(s, QStringLiteral("A8:P13")), stayBlock(s, QStringLiteral("A8:S13"));
  s.setText(1, 1, QStringLiteral("Реестр пролеченных больных с ") + f.period);
  s.setText(3, 1, f.lpu.NAME + QStringLiteral(" (") + f.phrase + QStringLiteral(")"));
  // The rows from the row after the last stay to the version line.
  constexpr int kTail = 7;
  documents::SheetRun run(s, documents::StaySheets::kBlockEnd, 19);
  documents::StaySheets sheets(run, kTail);
  // The records of the stays read so far and not yet written: a stay's rows are known before the
  // stay before it ends its sheet.
  std::map<size_t, std::vector<TreatedRecord>> ahead;
  auto recordsOf = [&](size_t i) -> const std::vector<TreatedRecord>& {
    auto it = ahead.find(i);
    if (it == ahead.end()) it = ahead.emplace(i, records.of(stays[i].idIll)).first;
    return it->second;
  };
  // The rows the next stay from i on that has records takes; none when no later stay has records.
  auto rowsOfNextStay = [&](size_t i) -> std::optional<int> {
    for (size_t k = i; k < stays.size(); ++k)
      if (const int n = int(recordsOf(k).size()); n > 0) return sheets.stayRows(n, k + 1 == stays.size());
    return std::nullopt;
  };
  TreatedSums grand;
  f.gauge.start(progress, int(stays.size()));
  int& r = sheets.P;
  for (size_t si = 0; si < stays.size(); ++si) {
    const TreatedStay& st = stays[si];
    const std::vector<TreatedRecord> recs = recordsOf(si);
    ahead.erase(si);
    if (recs.empty()) {
      f.gauge.step();
      continue;
    }
    TreatedSheet sheet(sheets.sheet());
    const QString name = PatientName(st.family, st.name, st.father);
    TreatedSums stay;
    for (size_t i = 0; i < recs.size(); ++i) {
      if (i > 0) {
        r += 6;
        recordBlock.copyTo(sheets.sheet(), r, 1);
      }
      sheet.record(r, st, name, recs[i]);
      stay.add(recs[i].sums);
    }
    if (recs.size() > 1) sheet.stayTotals(r + 6, name, stay);
    grand.add(stay);
    r += recs.size() > 1 ? 9 : 6;
    // The next stay's block: on this sheet, or standing on the next one.
    if (si + 1 < stays.size() && !sheets.startSheet(rowsOfNextStay(si + 1))) stayBlock.copyTo(sheets.sheet(), r, 1);
    f.gauge.step();
  }
  sheets.reserveTail();
  TreatedSheet(sheets.sheet()).grandTotals(r + 1, grand);
  sheets.sheet().setText(r + 6, 2, f.ctx.app.ReportVersionLine);
  f.save(*book, output);
}

}  // namespace budget

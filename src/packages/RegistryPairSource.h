#pragma once

// The source of an outgoing registry pair: its statements, the reports of a part, and the four
// source statements walked in step by stay.

#include "common/RunError.h"
#include "documents/ReportSets.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <array>
#include <utility>
#include <vector>

struct RunState;

namespace packages::pair {

// The source is read as four statements in step, each ordered by stay: the stays, their
// treatment records, and the operations and services of the records, which belong to the records
// of their number within the stay. Each takes the payer's stays of the reports; rows of a stay the
// stays statement leaves out are passed over.
const char* const kPayerStays =
    "where r.repn in (:repns) and\n"
    "  (s.polis=:smo or (1=:inogor and s.pol_obl<>'1137'))\n";

// The stays, a row for each of their representatives, the lowest id first: a stay is read from its
// first row.
const char* const kStays =
    "select s.id_ill sid, s.idcase, s.family, s.name, s.father, s.dr, s.pol, s.snils, s.f_docs, s.d_seria,\n"
    "  s.d_nomber, s.seria, s.number, s.nomib, s.okatog, s.okatop, s.vpolis, s.in_stac, s.out_stac, s.mcod,\n"
    "  s.podr sPODR, s.prik_start, s.prik_finish, s.rslt sRSLT, s.ishod sISHOD, s.kod_mess,\n"
    "  s.stac_diags, s.dise_time, s.vozrast, s.vozrastm, s.novor, s.vnov_d, s.vnov_m, s.sprav_date, s.sum_MEK,\n"
    "  s.dopfond, s.pol_obl, s.pr_nov, s.dz, coalesce(s.kl_reg,'') kl_reg, coalesce(s.kl_ray,'') kl_ray,\n"
    "  coalesce(s.kl_g,'') kl_g, coalesce(s.kl_punkt,'') kl_punkt, coalesce(s.kl_street,'') kl_street,\n"
    "  s.P_PER, s.TAL_D, s.TAL_P, s.napr_diag, s.pr_fed sPR_FED, s.rankin,\n"
    "  pr.pol W_p, pr.family p_FAM, pr.name p_IM, pr.father p_OT, pr.dr p_DR,\n"
    "  smo.ogrn smo_ogrn, smo.smocod smo_cod, smo.terr_okato smo_ok, lm.mcod lpu_mcod,\n"
    "  r.repn, r.tip_stac, r.date_end, coalesce(r.xmlrep,0) xmlrep\n"
    "from stacion s\n"
    "join reports r on r.repn=s.repn\n"
    "left join smo on smo.o_cod=s.polis\n"
    "join lpu_mcod lm on lm.lpu_id=r.lpu\n"
    "left join parents pr on pr.id_ill=s.id_ill\n"
    "%1"
    "order by s.id_ill, pr.id";

// The treatment records of the stays (the code of a record's ВМП method is looked up by method and
// discharge date).
const char* const kRecords =
    "select m.id_ill rsid, m.id mid, m.vid_pom, m.vidmtl, m.vmp_met, m.podr, m.pr_fed, m.profil_bed, m.startd,\n"
    "  m.finish, m.nom_mtl, m.stac_diag, m.kod_mes, m.vr_spec, m.vr_fio, m.kash_mes, m.rslt, m.ishod,\n"
    "  m.prvs, m.tip_vrspr, m.iddokt, m.stan_obsl, m.stan_lecen, m.app_kd, m.ocncost, m.cost_sf, m.onech_cost,\n"
    "  coalesce(m.oplat_rmis,0) oplat_rmis, coalesce(m.KURACIA,0) KURACIA, coalesce(m.telemed,0) telemed,\n"
    "  m.extren, m.pr_oms, m.kod_mes_it, m.dreanim, m.intensiv\n"
    "from mtl m\n"
    "join stacion s on s.id_ill=m.id_ill\n"
    "join reports r on r.repn=s.repn\n"
    "%1"
    "order by m.id_ill, m.nom_mtl, m.id";

// The operations and the services by stay, record number and id.
const char* const kOperations =
    "select o.id_ill osid, o.nom_mtl onom, o.id oID, o.anaesthes, o.date_oper, o.uslug oUSLUG, o.iddokt oIDDOKT,\n"
    "  o.prvs oPRVS, o.cost usl_cost, o.NPL\n"
    "from operat o\n"
    "join stacion s on s.id_ill=o.id_ill\n"
    "join reports r on r.repn=s.repn\n"
    "%1"
    "  and o.nom_mtl is not null\n"
    "order by o.id_ill, o.nom_mtl, o.id";

const char* const kServices =
    "select mu.id_ill usid, mu.nom_mtl unom, mu.id uID, mu.dokaz, mu.uslug, mu.kolvo\n"
    "from mtlusl mu\n"
    "join stacion s on s.id_ill=mu.id_ill\n"
    "join reports r on r.repn=s.repn\n"
    "%1"
    "  and mu.nom_mtl is not null\n"
    "order by mu.id_ill, mu.nom_mtl, mu.id";

// The bed days of the payer's stays by hospital type. Outer joins from the reports keep the
// engine from reading every treatment record of the database first.
const char* const kTotals =
    "select r.tip_stac, sum(m.kdoms) kdoms from reports r\n"
    "left join stacion s on s.repn=r.repn\n"
    "left join mtl m on m.id_ill=s.id_ill\n"
    "where r.repn in (:repns) and m.id is not null and\n"
    "  ((s.polis=:smo and 0=:inogor) or (1=:inogor and s.pol_obl<>'1137'))\n"
    "group by r.tip_stac";

// The further diagnoses of the payer's stays (status 12, 13) and of their records (22, 23), each
// stay's or record's in the order of their numbers. Read from the stays of the reports on, through
// the index of the diagnoses, not by a walk over every diagnosis of the database.
const char* const kReportDiags =
    "select d.mtl_id, d.status, d.num, d.id, d.mes, d.diag from stacion s\n"
    "join diags d on d.mtl_id=s.id_ill\n"
    "where s.repn in (:repns) and d.status in (12, 13) and\n"
    "  (s.polis=:smo or (1=:inogor and s.pol_obl<>'1137'))\n"
    "union all\n"
    "select d.mtl_id, d.status, d.num, d.id, d.mes, d.diag from stacion s\n"
    "join mtl m on m.id_ill=s.id_ill+0\n"
    "join diags d on d.mtl_id=m.id+0\n"
    "where s.repn in (:repns) and d.status in (22, 23) and\n"
    "  (s.polis=:smo or (1=:inogor and s.pol_obl<>'1137'))\n"
    "order by 1, 2, 3, 4";

// Whether any treatment record of the reports carries medicines: looked for from the reports'
// records on (m.id+0), not by a walk over every medicine of the database.
const char* const kAnyMedicines =
    "select first 1 l.mtl_id from mtl m join lekar l on l.mtl_id=m.id+0\n"
    "where m.repn in (:repns)";

const char* const kUploaded = "update reports r set r.uploaded=1 where r.repn in (:repns)";

inline QString sql(const char* text) { return QString::fromUtf8(text); }

// The reports of every slot of a part.
class SlotReports {
 public:
  SlotReports(const RunState& st, int list) : reports_(documents::ReportSet::Slots(st, list)) {}
  // The statement run with its reports bound and the further named values bound; a refusal
  // raises RunError with the driver's text.
  Statement run(const QSqlDatabase& db, const char* text,
                const std::vector<std::pair<QString, QVariant>>& more = {}) const {
    return run(db, sql(text), more);
  }
  Statement run(const QSqlDatabase& db, const QString& text,
                const std::vector<std::pair<QString, QVariant>>& more = {}) const {
    Statement q(db, reports_.sql(text), Refusal::DriverText());
    reports_.bind(q);
    for (const auto& [name, value] : more) q.bind(name, value);
    q.exec();
    return q;
  }

 private:
  documents::ReportSet reports_;
};

// The four source statements walked in step, each forward once.
class SourceReader {
 public:
  enum Part { Stays, Records, Operations, Services, kParts };

  explicit SourceReader(std::array<Statement*, kParts> parts) : parts_(parts) {}

  // Moves the part to its next row; false after its last. A failed fetch raises RunError.
  bool next(Part p) {
    if (ended_[p]) return false;
    if (parts_[p]->next()) return on_[p] = true;
    on_[p] = false;
    ended_[p] = true;
    parts_[p]->checkRead();
    return false;
  }
  // A column of the part's current row; null before its first and after its last.
  QVariant value(int part, int column) const {
    return on_[size_t(part)] ? parts_[size_t(part)]->value(column) : QVariant();
  }

 private:
  std::array<Statement*, kParts> parts_;
  std::array<bool, kParts> on_{}, ended_{};
};

// A source statement's rows as the writer walks them, ordered by stay (the first column) and,
// for the operations and services, by record number (the second).
class Cursor {
 public:
  void open(SourceReader& reader, SourceReader::Part part) {
    reader_ = &reader;
    part_ = part;
    next();
  }
  void next() { left_ = reader_->next(part_); }
  bool at(qint64 stay) const { return left_ && value(0).toLongLong() == stay; }
  // Passes over the rows before the stay (and number); whether a row of it is next.
  bool seek(qint64 stay) {
    while (left_ && value(0).toLongLong() < stay) next();
    return at(stay);
  }
  bool seek(qint64 stay, qint64 number) {
    const std::pair<qint64, qint64> to{stay, number};
    while (left_ && key() < to) next();
    return left_ && key() == to;
  }

 private:
  QVariant value(int column) const { return reader_->value(part_, column); }
  std::pair<qint64, qint64> key() const { return {value(0).toLongLong(), value(1).toLongLong()}; }

  SourceReader* reader_ = nullptr;
  SourceReader::Part part_ = SourceReader::Stays;
  bool left_ = false;
};

}  // namespace packages::pair

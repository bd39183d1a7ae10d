#include "packages/DbfForXml.h"

#include "common/Operator.h"
#include "common/RunError.h"
#include "packages/PackageNames.h"
#include "packages/PayerDocuments.h"
#include "platform/dbf/Dbf.h"
#include "platform/dbf/LocalSql.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "documents/DocumentCommon.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace packages {

namespace {

// One row per institution code and insurer of the report's stays that have treatment records;
// insurers other than 2778 and 2779 come as '45'.
// The stays with a treatment record: asked with exists, a join of MTL read the records of
// every report in the database.
const char* const kRecipients =
    "select distinct lm.mcod, l.id, l.name, r.date_beg,\n"
    "  iif(s.polis in ('2778','2779'), s.polis, '45') polis\n"
    "from stacion s\n"
    "join reports r on r.repn=s.repn\n"
    "join lpu l on l.id=r.lpu\n"
    "join lpu_mcod lm on lm.lpu_id=r.lpu\n"
    "where r.repn=:repn and exists (select 1 from mtl m where m.id_ill=s.id_ill)\n"
    "order by 1, 5";

// Packages stored for a recipient, institution and period.
const char* const kStoredPackages =
    "select xf.num, xf.code, xf.nschet from xml_files xf\n"
    "where xf.smo_mcod=:smo_mcod and xf.date_beg=:date_beg and xf.lpu_mcod=:lpu_mcod";

const char* const kInsertPackage =
    "insert into xml_files (repn,smo_mcod,num,dschet,nschet,code,date_beg,lpu_mcod)\n"
    "values(:repn,:smo_mcod,:num,:dschet,:nschet,:code,:date_beg,:lpu_mcod)";

// The row just written: a report has one package per recipient.
const char* const kPackageId = "select max(id) from xml_files where repn=:repn and smo_mcod=:smo_mcod";

// The numbers of a package written: unique per institution, recipient and period.
const char* const kClaimNumbers =
    "insert into xml_numbers (xml_file_id,lpu_mcod,smo_mcod,date_beg,num,nschet)\n"
    "values(:id,:lpu_mcod,:smo_mcod,:date_beg,:num,:nschet)";

const char* const kDropPackage = "delete from xml_files where id=:id";

// A number is tried this many times past the stored highest before the run gives up.
constexpr int kClaimAttempts = 1000;

struct RecipientKind {
  QString code;
  quint8 kind;
  qint32 insurerIndex;
  qint32 number;
  QString name;
  QString folder;
};

std::optional<RecipientKind> recipientFor(int part, const QString& polis) {
  if (part == 1)
    return RecipientKind{QStringLiteral("T45"), kPartyFund, 0, kRecipientFund, QStringLiteral("ТФОМС"),
                         QStringLiteral("Иногородние")};
  if (polis == QLatin1String("2778"))
    return RecipientKind{QStringLiteral("S45001"), kPartyInsurer, 1, kRecipientWelnor, QStringLiteral("ВелнорМед"),
                         QStringLiteral("2778")};
  if (polis == QLatin1String("2779"))
    return RecipientKind{QStringLiteral("S45002"), kPartyInsurer, 2, kRecipientKorsavin, QStringLiteral("КРВ"),
                         QStringLiteral("2779")};
  return std::nullopt;  // a local insurer of another region has no recipient of its own
}

bool sameNumber(const QVariant& a, const QVariant& b) { return !a.isNull() && !b.isNull() && a.toInt() == b.toInt(); }

// Whether the operation falls into the record's period: after its first day (on it unless the
// previous record took an operation on its own last day), before its last day (on it for the
// stay's last record or a record of payment kind 6). Blank dates never match.
bool inRecord(const RecordPeriod& r, const StayOperation& o, int selected) {
  if (!o.date.isValid()) return false;
  const bool afterStart = r.start.isValid() && (o.date > r.start || (o.date == r.start && selected != 1));
  const bool beforeEnd =
      r.finish.isValid() && (o.date < r.finish || (o.date == r.finish && (sameNumber(r.maxNom, r.nom) || r.oplat == 6)));
  return afterStart && beforeEnd;
}

void makeFolder(const QString& dir) {
  QString error;
  if (!fs::makePath(dir, &error)) throw RunError(error);
}

}  // namespace

qint64 HighestAccountNumber(const QStringList& stored) {
  qint64 best = 0;
  for (const QString& s : stored) {
    bool ok = false;
    const qint64 v = s.trimmed().toLongLong(&ok);
    if (ok) best = std::max(best, v);
  }
  return best;
}

namespace {

// The part's single slot for the report, the payment kind and the registries' kind name.
rRepn& startPart(RunContext& ctx, int repn, int list) {
  RunState& st = ctx.st;
  rRepn slot;
  slot.Repn = repn;
  slot.Tip = quint8(ctx.in.HospitalType);
  st.ReportLists[list] = {slot};
  st.ReportCounts[list] = 1;

  st.CurOplat = ctx.in.PaymentKindIndex + 1;
  switch (ctx.in.PaymentKindIndex) {
    case 0: st.RegistryKindName = QStringLiteral("ОМС"); break;
    case 5: st.RegistryKindName = QStringLiteral("ВМП"); break;
    case 6: st.RegistryKindName = QStringLiteral("Реабилитация"); break;
    default: break;
  }
  return st.ReportLists[list][0];
}

struct RecipientRow {
  QString mcod;
  int lpuId = 0;
  QString name;
  QDate dateBeg;
  QString polis;
};

std::vector<RecipientRow> recipientRows(const RunContext& ctx, int repn) {
  std::vector<RecipientRow> rows;
  Statement q(ctx.db, QString::fromUtf8(kRecipients));
  q.bind(QStringLiteral(":repn"), repn);
  q.exec();
  while (q.next())
    rows.push_back({q.value(QStringLiteral("mcod")).toString().trimmed(), q.value(QStringLiteral("id")).toInt(),
                    q.value(QStringLiteral("name")).toString(), q.value(QStringLiteral("date_beg")).toDate(),
                    q.value(QStringLiteral("polis")).toString().trimmed()});
  return rows;
}

// The report's institution as the sender, unless the run has one.
void noteSender(RunState& st, const std::vector<RecipientRow>& rows) {
  if (!st.Senders.empty() || rows.empty()) return;
  rSender sender;
  sender.Code = QStringLiteral("M") + rows.front().mcod;
  sender.Kind = kPartyInstitution;
  sender.Number = rows.front().mcod.toInt();
  sender.LpuId = rows.front().lpuId;
  sender.Name = rows.front().name;
  st.Senders.push_back(std::move(sender));
}

// The packages stored for a recipient, institution and period: the highest number (100 for a
// blank one), code and account number.
struct StoredPackages {
  std::optional<qint32> maxNum;
  qint32 maxCode = 0;
  qint32 maxNschet = 0;
};

StoredPackages storedPackages(Statement& stored, qint32 recipientNumber, const RecipientRow& row) {
  stored.bind(QStringLiteral(":smo_mcod"), recipientNumber)
      .bind(QStringLiteral(":date_beg"), row.dateBeg)
      .bind(QStringLiteral(":lpu_mcod"), row.mcod.toInt());
  stored.exec();
  StoredPackages r;
  QStringList accounts;
  while (stored.next()) {
    const QVariant num = stored.value(QStringLiteral("num"));
    const qint32 n = num.isNull() ? 100 : num.toInt();
    r.maxNum = std::max(r.maxNum.value_or(n), n);
    r.maxCode = std::max(r.maxCode, qint32(documents::IntOf(stored.value(QStringLiteral("code")))));
    accounts << stored.value(QStringLiteral("nschet")).toString();
  }
  r.maxNschet = qint32(HighestAccountNumber(accounts));
  return r;
}

// The recipient of the sender with its next package.
rAdresat newRecipient(const RunContext& ctx, const RecipientKind& kind, const rFile& file) {
  rAdresat recipient;
  recipient.Code = kind.code;
  recipient.Kind = kind.kind;
  recipient.InsurerIndex = kind.insurerIndex;
  recipient.Name = kind.name;
  const bool vmp = ctx.st.CurOplat == 6;
  recipient.KindFlags[kFlagVmp] = vmp ? 1 : 0;
  recipient.KindFlags[kFlagOms] = vmp ? 0 : 1;
  if (ctx.in.HospitalType >= 1 && ctx.in.HospitalType <= 4) recipient.KindFlags[kFlagTip1 + ctx.in.HospitalType - 1] = 1;
  recipient.Files.push_back(file);
  return recipient;
}

bool numberTaken(const QSqlError& e) {
  return e.nativeErrorCode() == QLatin1String("-803") ||
         e.databaseText().contains(QLatin1String("UNIQUE KEY"), Qt::CaseInsensitive);
}

Refusal packageWriteRefusal() { return Refusal::Captioned(QStringLiteral("Ошибка записи счета пакета")); }

// Writes the XML_FILES rows of a report's packages and takes their numbers. A number that another
// run has taken (committed before, or while this run waited for it) moves the package number,
// account number and code on by one, so that runs at the same time never share a number and
// runs one after another number consecutively.
class PackageNumbers {
 public:
  PackageNumbers(const RunContext& ctx, int repn, const QDateTime& now, const QDate& dateBeg)
      : repn_(repn), now_(now), dateBeg_(dateBeg), sender_(ctx.st.Senders.front().Number),
        insert_(ctx.db, QString::fromUtf8(kInsertPackage), packageWriteRefusal()),
        id_(ctx.db, QString::fromUtf8(kPackageId), packageWriteRefusal()),
        claim_(ctx.db, QString::fromUtf8(kClaimNumbers), packageWriteRefusal()),
        drop_(ctx.db, QString::fromUtf8(kDropPackage), packageWriteRefusal()) {}

  // The package of the recipient next after the stored ones, numbered firstNum + step, named
  // by make(step); *step tells how many numbers were found taken.
  template <class Make>
  rFile take(qint32 recipientNumber, qint32 firstNum, const Make& make, int* step) {
    for (*step = 0; *step < kClaimAttempts; ++*step) {
      const rFile file = make(*step);
      const qint32 num = firstNum + *step;
      insert_.bind(QStringLiteral(":repn"), repn_);
      insert_.bind(QStringLiteral(":smo_mcod"), recipientNumber);
      insert_.bind(QStringLiteral(":num"), num);
      insert_.bind(QStringLiteral(":dschet"), now_);
      insert_.bind(QStringLiteral(":nschet"), file.Nschet);
      insert_.bind(QStringLiteral(":code"), file.Code);
      insert_.bind(QStringLiteral(":date_beg"), dateBeg_);
      insert_.bind(QStringLiteral(":lpu_mcod"), sender_);
      insert_.exec();
      id_.bind(QStringLiteral(":repn"), repn_);
      id_.bind(QStringLiteral(":smo_mcod"), recipientNumber);
      id_.exec();
      const QVariant id = id_.next() ? id_.value(0) : QVariant();
      id_.finish();
      claim_.bind(QStringLiteral(":id"), id);
      claim_.bind(QStringLiteral(":lpu_mcod"), sender_);
      claim_.bind(QStringLiteral(":smo_mcod"), recipientNumber);
      claim_.bind(QStringLiteral(":date_beg"), dateBeg_);
      claim_.bind(QStringLiteral(":num"), num);
      claim_.bind(QStringLiteral(":nschet"), file.Nschet);
      if (claim_.query().exec()) return file;
      if (!numberTaken(claim_.query().lastError()))
        claim_.fail(Refusal::Captioned(QStringLiteral("Ошибка записи номера пакета")));
      drop_.bind(QStringLiteral(":id"), id);
      drop_.exec();
    }
    throw RunError(QStringLiteral("Не удалось получить свободный номер пакета: все номера с %1 заняты").arg(firstNum));
  }

 private:
  int repn_;
  QDateTime now_;
  QDate dateBeg_;
  qint32 sender_;
  Statement insert_, id_, claim_, drop_;
};

}  // namespace

namespace {

// The run's transaction, begun here when the caller has none open, so that the package rows and
// their numbers are written together: committed by commit(), rolled back when left before.
class OwnTransaction {
 public:
  explicit OwnTransaction(RunTransaction& tx) : tx_(tx), own_(!tx.isOpen()) {
    if (own_) tx.begin();
  }
  ~OwnTransaction() {
    if (own_) tx_.rollback();
  }
  void commit() {
    if (own_) tx_.commitAtEnd(QStringLiteral("Ошибка записи счета пакета: "));
    own_ = false;
  }

 private:
  RunTransaction& tx_;
  bool own_;
};

}  // namespace

void PrepareDbfReportForXml(RunContext& ctx, int repn, int part, bool operationsAssigned) {
  RunState& st = ctx.st;
  OwnTransaction transaction(ctx.tx);
  const QString temp = fs::join(ctx.in.ReportFolder, QStringLiteral("temp"));
  makeFolder(temp);
  rRepn& target = startPart(ctx, repn, part == 0 ? 0 : 1);

  const std::vector<RecipientRow> rows = recipientRows(ctx, repn);
  noteSender(st, rows);
  const QDate dateBeg = rows.empty() ? QDate() : rows.front().dateBeg;
  const QString letter = PackageLetter(st.CurOplat);
  const QString yy = YearDigits(ctx.in.YearText);
  const QString mm = MonthDigits(dateBeg.month());
  const QDateTime now = QDateTime::currentDateTime();
  std::vector<rSMOf> added;

  Statement stored(ctx.db, QString::fromUtf8(kStoredPackages));
  std::optional<PackageNumbers> numbers;
  for (const RecipientRow& row : rows) {
    const std::optional<RecipientKind> kind = recipientFor(part, row.polis);
    if (!kind || st.Senders.empty()) continue;
    rSender& sender = st.Senders.front();
    if (part == 1 && std::any_of(added.begin(), added.end(), [&](const rSMOf& a) { return a.SmoMcod == kind->number; }))
      continue;  // one out-of-region recipient per call

    const StoredPackages before = storedPackages(stored, kind->number, row);
    if (!numbers) numbers.emplace(ctx, repn, now, dateBeg);
    const qint32 firstNum = before.maxNum.value_or(100) + 1;
    int step = 0;
    const rFile file = numbers->take(
        kind->number, firstNum,
        [&](int s) {
          const std::optional<qint32> maxNum = s == 0 ? before.maxNum : std::optional<qint32>(firstNum - 1 + s);
          return DbfPackageFile(letter, sender.Code, kind->code, yy, mm, maxNum, before.maxNschet + s,
                                before.maxCode + s);
        },
        &step);
    sender.Adresats.push_back(newRecipient(ctx, *kind, file));

    rSMOf account;
    account.SmoMcod = kind->number;
    account.Num = firstNum + step;
    account.Nschet = file.Nschet;
    account.Code = file.Code;
    account.Dschet = now;
    target.SmoAccounts.push_back(account);
    added.push_back(account);
    makeFolder(fs::join(temp, kind->folder));
  }

  Statement novor(ctx.db, QStringLiteral("update stacion s set s.novor=0 where s.novor is null and s.repn=:repn"));
  novor.bind(QStringLiteral(":repn"), repn).exec();
  Statement convert(ctx.db, QStringLiteral("execute procedure sp_conv_dbftoxml(:repn)"));
  convert.bind(QStringLiteral(":repn"), repn).exec();
  if (!operationsAssigned) AssignOperationsToRecords(ctx, repn);
  transaction.commit();
}

namespace {

// The report's treatment records of stays with operations, by stay and number, with their stays.
struct ReportRecords {
  std::vector<int> idIll;
  std::vector<RecordPeriod> records;
};

ReportRecords recordsWithOperations(RunContext& ctx, int repn) {
  Statement q(ctx.db, QStringLiteral(
      "select m.id_ill, m.nom_mtl, m.startd, m.finish, m.oplat,\n"
      "  (select max(m2.nom_mtl) from mtl m2 where m2.id_ill=m.id_ill) max_nom from mtl m\n"
      "join reports r on r.repn=m.repn\n"
      "where r.repn=:repn and exists (select 1 from operat o where o.id_ill=m.id_ill)\n"
      "order by m.id_ill, m.nom_mtl"), Refusal::Captioned(QStringLiteral("Ошибка выбора операций отчета")));
  q.bind(QStringLiteral(":repn"), repn);
  q.exec();
  ReportRecords out;
  const QSqlRecord c = q.record();
  const int idIll = c.indexOf(QStringLiteral("id_ill")), nom = c.indexOf(QStringLiteral("nom_mtl")),
            start = c.indexOf(QStringLiteral("startd")), finish = c.indexOf(QStringLiteral("finish")),
            oplat = c.indexOf(QStringLiteral("oplat")), maxNom = c.indexOf(QStringLiteral("max_nom"));
  while (q.next()) {
    out.idIll.push_back(q.value(idIll).toInt());
    RecordPeriod r;
    r.nom = q.value(nom);
    r.start = q.value(start).toDate();
    r.finish = q.value(finish).toDate();
    r.oplat = q.value(oplat).toInt();
    r.maxNom = q.value(maxNom);
    out.records.push_back(std::move(r));
  }
  return out;
}

// The operations of the report's stays by stay, in date order; read from the report's stays
// (an outer join keeps that order): the engine read every operation of the database the other way round.
std::unordered_map<int, std::vector<StayOperation>> operationsOfStays(RunContext& ctx, int repn) {
  Statement q(ctx.db, QStringLiteral(
      "select o.id_ill, o.id, o.date_oper from stacion s\n"
      "left join operat o on o.id_ill=s.id_ill\n"
      "where s.repn=:repn and o.id is not null\n"
      "order by o.id_ill, o.date_oper, o.id"), Refusal::Captioned(QStringLiteral("Ошибка выбора операций отчета")));
  q.bind(QStringLiteral(":repn"), repn);
  q.exec();
  std::unordered_map<int, std::vector<StayOperation>> operations;
  const QSqlRecord c = q.record();
  const int idIll = c.indexOf(QStringLiteral("id_ill")), id = c.indexOf(QStringLiteral("id")),
            date = c.indexOf(QStringLiteral("date_oper"));
  while (q.next()) operations[q.value(idIll).toInt()].push_back({q.value(id).toInt(), q.value(date).toDate()});
  return operations;
}

}  // namespace

// For each record of a stay's records [first, end) (each number, taken as often as it occurs),
// the operations of its period in date order; the last of them tells whether the next record
// may take the operations of its first day.
void AssignStayOperations(const std::vector<RecordPeriod>& records, std::size_t first, std::size_t end,
                          const std::vector<StayOperation>& ops, std::map<int, int>& assigned) {
  int selected = 0;
  for (size_t k = first; k < end; ++k) {
    const QVariant& nom = records[k].nom;
    if (nom.isNull()) continue;
    struct Row {
      const StayOperation* op;
      QDate finish;
    };
    std::vector<Row> rows;
    for (size_t j = first; j < end; ++j) {
      if (!sameNumber(records[j].nom, nom)) continue;
      const size_t before = rows.size();
      for (const StayOperation& o : ops)
        if (inRecord(records[j], o, selected)) rows.push_back({&o, records[j].finish});
      if (rows.size() == before) rows.push_back({nullptr, records[j].finish});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      if (!a.op || !b.op) return !a.op && b.op;
      return a.op->date != b.op->date ? a.op->date < b.op->date : a.op->id < b.op->id;
    });
    for (const Row& r : rows) {
      if (r.op) assigned[r.op->id] = nom.toInt();
      selected = r.op && r.finish.isValid() && r.op->date == r.finish ? 1 : 0;
    }
  }
}

void AssignOperationsToRecords(RunContext& ctx, int repn) {
  // The records and operations are read once; the assignment is worked out in one pass.
  const ReportRecords report = recordsWithOperations(ctx, repn);
  const std::vector<RecordPeriod>& records = report.records;
  const std::unordered_map<int, std::vector<StayOperation>> operations = operationsOfStays(ctx, repn);

  std::map<int, int> assigned;  // operation id -> record number
  static const std::vector<StayOperation> none;
  size_t i = 0;
  while (i < records.size()) {
    const int idIll = report.idIll[i];
    size_t end = i;
    while (end < records.size() && report.idIll[end] == idIll) ++end;
    const auto found = operations.find(idIll);
    AssignStayOperations(records, i, end, found == operations.end() ? none : found->second, assigned);
    i = end;
  }

  Statement update(ctx.db, QStringLiteral("update operat o set o.nom_mtl=:nom_mtl where o.id=:id"),
                   Refusal::Captioned(QStringLiteral("Ошибка записи номера МТЛ операции")));
  for (const auto& [id, nom] : assigned) {
    update.bind(QStringLiteral(":nom_mtl"), nom);
    update.bind(QStringLiteral(":id"), id);
    update.exec();
  }
}

void SplitReportForInsurer(RunContext& ctx, const QString& folderWord, int insurerCode) {
  RunState& st = ctx.st;
  QString workFolder = ctx.in.ReportFolder;
  if (!st.XmlPackagesFound) {
    const QString text = insurerCode == 2778   ? QStringLiteral("Выборка для Велнор-МЕД МС...")
                         : insurerCode == 2779 ? QStringLiteral("Выборка для ООО \"Корсавинмедицина\"...")
                                               : QStringLiteral("Выборка...");
    int step = 0;
    auto advance = [&]() {
      ctx.op.progress(text, step * 100 / 6);
      ctx.op.processEvents();
      ++step;
    };
    advance();
    const QString target =
        fs::join({ctx.in.ReportFolder, QStringLiteral("Отчет по стационару"), st.StacTypeName, folderWord});
    // A missing folder fails on the first statement.
    if (!QFileInfo(target).isDir())
      throw RunError(QStringLiteral("Не найдена папка ") + fs::nativePath(target));
    const QString code = QString::number(insurerCode);
    const dbf::Params params{{QStringLiteral("code"), code}};
    const QString others = QStringLiteral(" WHERE ID in (SELECT ID FROM STACION WHERE POLIS<>:code or POLIS is null)");
    {
      dbf::LocalSql sql(target);
      sql.exec(QStringLiteral("DELETE FROM MTL") + others, params);
      advance();
      sql.exec(QStringLiteral("DELETE FROM OPERAT") + others, params);
      advance();
      if (sql.hasTable(QStringLiteral("parents.dbf"))) sql.exec(QStringLiteral("DELETE FROM PARENTS") + others, params);
      advance();
      if (sql.hasTable(QStringLiteral("mtlusl.dbf"))) sql.exec(QStringLiteral("DELETE FROM MTLUSL") + others, params);
      advance();
      sql.exec(QStringLiteral("DELETE FROM STACION WHERE POLIS<>:code or polis is null"), params);
    }
    advance();
    for (const QString& table : {QStringLiteral("Operat.dbf"), QStringLiteral("MTL.dbf"), QStringLiteral("Stacion.dbf")})
      dbf::PackDbfTable(target, table);
    for (const QString& table : {QStringLiteral("Parents.dbf"), QStringLiteral("mtlusl.dbf")})
      if (!fs::findInFolder(target, table).isEmpty()) dbf::PackDbfTable(target, table);
    ctx.op.progress(text, 100);
    workFolder = target;
  }
  WritePayerDocuments(ctx, PayerCondition::ForInsurer(insurerCode), 0, workFolder);
}

}  // namespace packages

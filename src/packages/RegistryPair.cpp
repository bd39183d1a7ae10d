// The outgoing registry pair of a payer: PERS_LIST and ZL_LIST built from the run's reports in
// one pass over the stays, their treatment records, operations and services; the elements
// themselves come from RegistryPairRecords.

#include "packages/RegistryPair.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "packages/PackageNames.h"
#include "packages/RegistryPairRecords.h"
#include "packages/RegistryPairSource.h"
#include "packages/XmlPackage.h"
#include "platform/fs/Fs.h"
#include "platform/xml/XmlStream.h"
#include "platform/zip/Zip.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"
#include "documents/DocumentCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>

using documents::IntOf;

namespace packages {

namespace {

using namespace pair;

// The unzipped received package of the pair's name gives way to the pair.
void removeUnzippedPackage(const QString& outputBaseDir, const rFile& package) {
  const QString unzipped = UnzippedPackageFolder(outputBaseDir, package.ArchiveName);
  if (package.ArchiveName.isEmpty() || !QFileInfo(unzipped).isDir()) return;
  QFile::remove(unzipped + package.PersFileName + QStringLiteral(".xml"));
  QFile::remove(unzipped + package.CaseFileName + QStringLiteral(".xml"));
  QDir().rmdir(unzipped);
}

class PairWriter {
 public:
  PairWriter(RunContext& ctx, const PayerCondition& cond, int mode) : ctx_(ctx), cond_(cond), mode_(mode) {}
  PairWriter(const PairWriter&) = delete;
  PairWriter& operator=(const PairWriter&) = delete;

  bool write(const QStringList& documentFiles) {
    if (!begin()) return true;
    Made made = Made::Nothing;
    try {
      made = make();
    } catch (...) {
      end(std::current_exception(), made, documentFiles);
      throw;
    }
    return end(nullptr, made, documentFiles);
  }

  // False when there is nothing to write.
  bool begin();
  enum class Made { Nothing, Stopped, Written };
  // The pair's files.
  Made make();
  // The reports marked as uploaded and the files zipped with the documents; failure, when given,
  // is raised instead. Returns false when a message ended the pair before saving.
  bool end(std::exception_ptr failure, Made made, const QStringList& documentFiles);
  // The files make() wrote, and the folder it made for them, for an abandoned pair.
  void removeFiles() const {
    if (!persPath_.isEmpty()) QFile::remove(persPath_);
    if (!casePath_.isEmpty()) QFile::remove(casePath_);
    if (folderMade_) QDir().rmdir(folder_);  // only when empty
  }

 private:
  struct Sums {
    Money stayCost, stayInvoice, staySanctions, recordCost, recordInvoice, recordOneChannel;
  };

  const rAdresat* recipient() const;
  bool formingAtDesk() const { return !ctx_.in.Accepting() && ctx_.in.WhoDetail >= 2; }
  std::vector<std::pair<QString, QVariant>> payer() const;
  SchetRecord account(const SlotReports& repns, const rFile& package, const QString& today);
  void startSource(const SlotReports& repns);
  void openSource();
  bool nextStay();
  bool writeCases(const xml::Element& persList, const xml::Element& zlList);
  std::optional<QString> patientId();
  std::optional<pair::Insurer> insurer();
  bool newStay(const xml::Element& persList, const xml::Element& zlList);
  void newRecord();
  void addOperationsAndServices(qint64 stay);
  void addOperation();
  void addService();
  void closeTreatment();
  void closeStay();
  void readLookups(const SlotReports& repns);
  void zip(const QStringList& documentFiles);

  RunContext& ctx_;
  PayerCondition cond_;
  int mode_;
  rFile package_;
  std::optional<SlotReports> repns_;
  QString folder_, persPath_, casePath_;
  bool sourceFound_ = false;
  bool folderMade_ = false;  // the outgoing folder did not exist before make()
  // The source statements; the row reads the current stay, record, operation and service.
  Statement stays_, recordRows_, operationRows_, serviceRows_;
  std::optional<SourceReader> reader_;
  Cursor records_, operations_, services_;
  std::optional<qint64> lastStay_;
  std::optional<pair::SourceRow> row_;
  std::optional<pair::Lookups> lookups_;
  pair::Source source_ = pair::Source::Dbf;

  Sums sums_;
  Money accountTotal_;  // the stays' SUMV as written, for SUMMAV
  SluchElements staySluch_, treatmentSluch_;
  bool stayOpen_ = false, treatmentOpen_ = false;
  xml::Element zap_, lastSluch_;
  xml::RootStream* casesOut_ = nullptr;  // the cases file, written a stay at a time
  int nZap_ = 0, idServ_ = 0;
  std::unordered_map<qint32, size_t> patientOfCase_;  // the run's received patients by case, found once
  QVariant recordId_;
};

const rAdresat* PairWriter::recipient() const {
  const RunState& st = ctx_.st;
  if (st.Senders.empty()) return nullptr;
  for (const rAdresat& a : st.Senders.front().Adresats) {
    if (mode_ == 1) {
      if (a.Kind == kPartyFund) return &a;
    } else if (a.Kind == kPartyInsurer &&
               ((cond_.insurer() == 2778 && a.InsurerIndex == 1) || (cond_.insurer() == 2779 && a.InsurerIndex == 2))) {
      return &a;
    }
  }
  return nullptr;
}

// The payer's values of the source and total statements.
std::vector<std::pair<QString, QVariant>> PairWriter::payer() const {
  const QString smo = mode_ == 0 ? cond_.insurerText() : QStringLiteral("0");
  return {{QStringLiteral(":smo"), smo}, {QStringLiteral(":inogor"), mode_}};
}

// SCHET of the first source row, with the bed days of each hospital type; SUMMAV is filled in
// after the stays.
SchetRecord PairWriter::account(const SlotReports& repns, const rFile& package, const QString& today) {
  SchetRecord schet;
  {
    Statement totals = repns.run(ctx_.db, kTotals, payer());
    while (totals.next()) {
      const int tip = IntOf(totals.value(QStringLiteral("tip_stac")));
      if (tip >= 1 && tip <= 4) schet.BedDays[size_t(tip - 1)] = IntOf(totals.value(QStringLiteral("kdoms")));
    }
  }
  schet.Code = QString::number(package.Code);
  schet.CodeMo = row_->trimmed("lpu_mcod");
  const QDate end = row_->value("date_end").toDate();
  schet.Year = QString::number(end.year());
  schet.Month = QString::number(end.month());
  schet.Nschet = package.Nschet;
  schet.Dschet = source_ == pair::Source::Xml ? XmlDate(package.Dschet.date()) : today;
  return schet;
}

// ID_PAC: the stay's id, or for a received package at the receiving desk the patient's id in
// that package (nothing after a message when it is not there).
std::optional<QString> PairWriter::patientId() {
  const QVariant sid = row_->value("sid");
  if (formingAtDesk() || source_ == pair::Source::Dbf) return sid.toString();
  if (patientOfCase_.empty()) {
    // The first patient of each case, as a search from the front finds it.
    const std::vector<oPacient>& patients = ctx_.st.XmlPatients;
    for (size_t i = 0; i < patients.size(); ++i) patientOfCase_.emplace(patients[i].CaseId, i);
  }
  const auto it = patientOfCase_.find(sid.toInt());
  if (it == patientOfCase_.end()) {
    reception::TellWhenNoRowsHeld(ctx_, QStringLiteral("Запись не найдена в архиве: ") + sid.toString());
    return std::nullopt;
  }
  return ctx_.st.XmlPatients[it->second].IdPac;
}

// A line added to the run's act, which may have been closed and shown already.
void NoteInAct(RunContext& ctx, const QString& text) {
  if (ctx.st.ActFilePath.isEmpty()) return;
  try {
    const bool wasOpen = ctx.act.isOpen();
    if (!wasOpen) ctx.act.reopen(ctx.st.ActFilePath);
    ctx.act.line(text);
    if (!wasOpen) ctx.act.close();
  } catch (const RunError&) {
    // The act is not writable any more: the message still tells it.
  }
}

// The stay's insurer, or else the insurer of its territory of insurance (nothing after a
// message when the territory is unknown).
std::optional<pair::Insurer> PairWriter::insurer() {
  const pair::SourceRow& r = *row_;
  if (!r.trimmed("smo_cod").isEmpty()) return pair::Insurer{r.trimmed("smo_ok"), r.trimmed("smo_cod"), r.trimmed("smo_ogrn")};
  if (const pair::Insurer* found = lookups_->territoryInsurer(r.trimmed("pol_obl"))) return *found;
  const QString patient = QStringList{r.trimmed("family"), r.trimmed("name"), r.trimmed("father")}.join(u' ').simplified();
  const QString territory = r.trimmed("pol_obl");
  const QString text = QStringLiteral("Не определена территория страхования! Пациент %1 (история болезни %2), "
                                      "код территории страхования \"%3\" не найден в справочнике СМО.")
                           .arg(patient, r.trimmed("nomib"), territory);
  NoteInAct(ctx_, text);
  reception::TellWhenNoRowsHeld(ctx_, text);
  return std::nullopt;
}

// Runs the source statements.
void PairWriter::startSource(const SlotReports& repns) {
  const std::array<Statement*, SourceReader::kParts> queries{&stays_, &recordRows_, &operationRows_, &serviceRows_};
  const std::array<const char*, SourceReader::kParts> parts{kStays, kRecords, kOperations, kServices};
  const QString payerStays = sql(kPayerStays);
  for (size_t p = 0; p < SourceReader::kParts; ++p)
    *queries[p] = repns.run(ctx_.db, sql(parts[p]).arg(payerStays), payer());
  reader_.emplace(queries);
}

// The source's rows from the first on.
void PairWriter::openSource() {
  // The columns are found before the rows are read.
  row_.emplace(std::vector<const QSqlQuery*>{&stays_.query(), &recordRows_.query(), &operationRows_.query(),
                                            &serviceRows_.query()},
               [this](int part, int column) { return reader_->value(part, column); });
  records_.open(*reader_, SourceReader::Records);
  operations_.open(*reader_, SourceReader::Operations);
  services_.open(*reader_, SourceReader::Services);
}

// Moves to the next stay that has treatment records, with its records at the first; false after
// the last. The rows of a stay after its first (its other representatives, several insurers of
// one code) are passed over.
bool PairWriter::nextStay() {
  while (reader_->next(SourceReader::Stays)) {
    const qint64 sid = reader_->value(SourceReader::Stays, 0).toLongLong();
    if (lastStay_ == sid) continue;
    lastStay_ = sid;
    if (records_.seek(sid)) return true;
  }
  return false;
}

// The rows come by stay and treatment record: a new stay opens PERS and ZAP, each record adds its
// sums and medicines (a main record opens its SLUCH), and the first record of a number writes the
// operations and services of that number.
bool PairWriter::writeCases(const xml::Element& persList, const xml::Element& zlList) {
  do {
    const qint64 sid = *lastStay_;
    if (!newStay(persList, zlList)) return false;
    for (; records_.at(sid); records_.next()) {
      recordId_ = row_->value("mid");
      newRecord();
      addOperationsAndServices(sid);
    }
  } while (nextStay());
  if (treatmentOpen_) closeTreatment();
  if (stayOpen_) closeStay();
  return true;
}

bool PairWriter::newStay(const xml::Element& persList, const xml::Element& zlList) {
  const pair::SourceRow& r = *row_;
  const std::optional<QString> idPac = patientId();
  if (!idPac) return false;
  const std::optional<pair::Insurer> stayInsurer = insurer();
  if (!stayInsurer) return false;
  const bool addressCode = ctx_.in.YearText >= QLatin1String("2016") && ctx_.in.Month() != 1;
  AppendPers(persList, pair::PersOf(r, *idPac, addressCode));

  ++nZap_;
  if (treatmentOpen_) closeTreatment();
  if (stayOpen_) closeStay();
  sums_ = Sums();
  if (formingAtDesk()) sums_.staySanctions = r.money("sum_MEK");

  PacientRecord pacient = pair::PacientOf(r, *idPac, *stayInsurer, ctx_.in.Month());
  StaySluchRecord stay = pair::StayOf(r, *lookups_, source_);
  if (formingAtDesk()) pair::AddStayPayment(stay, ctx_, r, sums_.staySanctions);
  // The stays before this one are complete: out to the file they go.
  casesOut_->writeChildren();
  zap_ = AppendZap(zlList, QString::number(nZap_), r.text("pr_nov"));
  AppendPacient(zap_, pacient);
  staySluch_ = AppendStaySluch(zap_, stay);
  lastSluch_ = staySluch_.Sluch;
  stayOpen_ = true;
  treatmentOpen_ = false;
  return true;
}

void PairWriter::newRecord() {
  const pair::SourceRow& r = *row_;
  if (r.number("vidmtl") == 0) {
    if (treatmentOpen_) closeTreatment();
    sums_.recordCost = sums_.recordInvoice = sums_.recordOneChannel = Money();
    treatmentSluch_ = AppendTreatmentSluch(zap_, pair::TreatmentOf(r, *lookups_, source_, formingAtDesk()));
    lastSluch_ = treatmentSluch_.Sluch;
    treatmentOpen_ = true;
  }
  const Money ocn = r.money("ocncost"), sf = r.money("cost_sf"), one = r.money("onech_cost");
  sums_.stayCost += ocn;
  sums_.recordCost += ocn;
  sums_.stayInvoice += sf;
  sums_.recordInvoice += sf;
  sums_.recordOneChannel += one;
  for (const LekarRecord& medicine : lookups_->medicines(recordId_)) AppendLekar(lastSluch_, medicine);
}

// The operations and services of the record's number not written yet, in the order the joined
// rows of the record would give them: the first operation, all the services, the other operations.
void PairWriter::addOperationsAndServices(qint64 stay) {
  const QVariant number = row_->value("nom_mtl");
  if (number.isNull()) return;
  const qint64 n = number.toLongLong();
  if (operations_.seek(stay, n)) {
    addOperation();
    operations_.next();
  }
  for (; services_.seek(stay, n); services_.next()) addService();
  for (; operations_.seek(stay, n); operations_.next()) addOperation();
}

void PairWriter::addOperation() {
  if (row_->value("oID").toLongLong() != 0)
    AppendUsl(lastSluch_, pair::OperationOf(*row_, ++idServ_));
}

void PairWriter::addService() {
  if (row_->value("uID").toLongLong() != 0)
    AppendUsl(lastSluch_, pair::ServiceOf(*row_, ++idServ_));
}

void PairWriter::closeTreatment() {
  const bool atDesk = formingAtDesk();
  treatmentSluch_.Sumv.setText(FormatMoney(atDesk ? sums_.recordInvoice : sums_.recordCost));
  treatmentSluch_.SumvOne.setText(FormatMoney(sums_.recordOneChannel));
  if (atDesk)
    treatmentSluch_.Sump.setText(sums_.staySanctions > Money() ? QStringLiteral("0") : FormatMoney(sums_.recordCost));
  treatmentOpen_ = false;
}

void PairWriter::closeStay() {
  const Money sumv = formingAtDesk() ? sums_.stayInvoice : sums_.stayCost;
  staySluch_.Sumv.setText(FormatMoney(sumv));
  if (formingAtDesk()) staySluch_.Sump.setText(FormatMoney(sums_.stayCost - sums_.staySanctions));
  accountTotal_ += RoundToKopecks(sumv);
  stayOpen_ = false;
}

// The look-ups of the reports read at once: the further diagnoses of the payer's stays, and whether
// any record has medicines.
void PairWriter::readLookups(const SlotReports& repns) {
  lookups_.emplace(ctx_.db);
  Statement diagnoses = repns.run(ctx_.db, kReportDiags, payer());
  Statement medicines = repns.run(ctx_.db, kAnyMedicines);
  lookups_->preload(diagnoses, medicines.next());
}

// The saved pair zipped with the directory files and the payer's documents (the run's extra
// files for the out-of-region patients).
void PairWriter::zip(const QStringList& documentFiles) {
  const RunState& st = ctx_.st;
  std::vector<zipfile::Input> inputs{{persPath_, QFileInfo(persPath_).fileName()},
                                     {casePath_, QFileInfo(casePath_).fileName()}};
  QStringList extra;
  const QString scratch = ScratchFolder(st.OutputBaseDir);
  if (!st.Senders.empty()) {
    extra << scratch + EmpListFileName(st.Senders.front().Number) << scratch + DepListFileName(st.Senders.front().Number);
  }
  extra += mode_ == 1 ? st.ExtraZipFiles : documentFiles;
  for (const QString& path : extra)
    if (QFileInfo(path).isFile()) inputs.push_back({path, QFileInfo(path).fileName()});
  zipfile::create(OutgoingZipPath(folder_, package_), inputs);
  QFile::remove(persPath_);
  QFile::remove(casePath_);
}

bool PairWriter::begin() {
  RunState& st = ctx_.st;
  if (mode_ == 0 && cond_.insurer() != 2778 && cond_.insurer() != 2779) return false;
  const rAdresat* to = recipient();
  if (!to || to->Files.empty()) return false;
  package_ = to->Files.front();
  repns_.emplace(st, mode_ == 0 ? 0 : 1);
  startSource(*repns_);
  return true;
}

PairWriter::Made PairWriter::make() {
  const SlotReports& repns = *repns_;
  readLookups(repns);
  openSource();
  if (!nextStay()) return Made::Nothing;
  source_ = row_->number("xmlrep") != 0 ? pair::Source::Xml : pair::Source::Dbf;
  sourceFound_ = true;

  // The pair goes into the payer's outgoing folder.
  folder_ = OutgoingFolder(ctx_.st.OutputBaseDir, mode_ == 1 ? QStringLiteral("Иногородние") : cond_.insurerText());
  QString error;
  folderMade_ = !QFileInfo(folder_).isDir();
  if (!fs::makePath(folder_, &error)) throw RunError(error);
  persPath_ = OutgoingPersPath(folder_, package_);
  casePath_ = OutgoingCasePath(folder_, package_);

  const QString today = XmlDate(QDate::currentDate());
  xml::Document pers = NewPersList(
      {source_ == pair::Source::Dbf, today, package_.PersFileName, package_.CaseFileName, ctx_.app.VersionText});
  xml::Document cases = NewZlList({today, package_.CaseFileName});
  // The account total is the sum of the stays' SUMV as written; it is filled in after the stays.
  const xml::Element summav = AppendSchet(cases.root(), account(repns, package_, today)).firstChild("SUMMAV");
  // The cases of a large month would not fit in memory as one document.
  xml::RootStream casesOut(cases, casePath_);
  casesOut_ = &casesOut;
  const bool written = writeCases(pers.root(), cases.root());
  casesOut_ = nullptr;
  reader_.reset();
  if (!written) return Made::Stopped;
  summav.setText(FormatMoney(accountTotal_));
  casesOut.close();
  pers.save(persPath_);
  return Made::Written;
}

bool PairWriter::end(std::exception_ptr failure, Made made, const QStringList& documentFiles) {
  // The unzipped received package of the pair's name gives way to the pair.
  removeUnzippedPackage(ctx_.st.OutputBaseDir, package_);
  if (sourceFound_) ctx_.st.RegistrySource = int(source_);
  if (failure) std::rethrow_exception(failure);
  if (made == Made::Nothing) return true;
  if (made == Made::Stopped) return false;
  try {
    repns_->run(ctx_.db, kUploaded);
  } catch (...) {
    removeFiles();  // nothing half-made stays in the outgoing folder
    throw;
  }
  zip(documentFiles);
  return true;
}

}  // namespace

bool WriteRegistryPair(RunContext& ctx, const PayerCondition& condition, int mode, const QStringList& documentFiles) {
  PairWriter writer(ctx, condition, mode);
  return writer.write(documentFiles);
}

}  // namespace packages

/*
 * Finds the registry packages of a run and lets the operator pick what to form or receive.
 * PackageSearch::run clears the run state's report slots and senders. It then either lists the
 * database reports that can be formed for one recipient, or scans the report folder for incoming
 * archives: it names their sender and recipients, unzips them and reads each case file to enable
 * hospital types and payment buttons. After the operator confirms, applyChoice drops the archives
 * and slots that do not match the chosen payment and types. The RegistryPackages functions at the
 * end forward to the packages namespace.
 */
#include "packages/RegistryPackages.h"

#include "common/ConversionError.h"
#include "common/RunError.h"
#include "data/Statements.h"
#include "packages/DbfForXml.h"
#include "packages/PackageLoader.h"
#include "packages/PackageNames.h"
#include "packages/PayerCondition.h"
#include "packages/PayerDocuments.h"
#include "packages/XmlPackage.h"
#include "platform/fs/Fs.h"
#include "platform/xml/XmlRecords.h"
#include "platform/zip/Zip.h"
#include "run/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool ClearFolder(const QString& folder, QString* error) { return fs::clearFolder(folder, error); }

// Only the first sender is shown: its name as the source and its recipients' names joined by
// carriage returns. Both texts stay empty when there is no sender.
void ShowPackageParties(const std::vector<rSender>& senders, PackageChoice& choice) {
  choice.SourceText.clear();
  choice.RecipientsText.clear();
  if (senders.empty()) return;
  QStringList names;
  for (const rAdresat& a : senders.front().Adresats) names << a.Name;
  choice.RecipientsText = names.join(QLatin1Char('\r'));
  choice.SourceText = senders.front().Name;
}

// Two sender codes give key "7" whatever the case code is. Otherwise the trimmed CODE_MES1
// decides: a code shorter than 16 characters gives its first character, and a longer one gives its
// first two, upper-cased. For example, "1.2.3" gives "1".
QString PackageCaseKey(const QString& codeMes1, const QString& senderCode) {
  if (senderCode == QLatin1String("M450092") || senderCode == QLatin1String("M450100")) return QStringLiteral("7");
  const QString code = codeMes1.trimmed();
  return code.size() < 16 ? code.left(1) : code.left(2).toUpper();
}

int PackageCaseType(const QString& key, int vidpom) {
  int digit = -1;
  if (key.size() == 1) {
    // A one-character key must be an ASCII digit, or ConversionError is thrown; so a single letter
    // fails here instead of giving type 0.
    if (!key[0].isDigit() || key[0].unicode() > 127) throw ConversionError::notInteger(key);
    digit = key[0].unicode() - '0';
  }
  // VIDPOM 32 is tested first, so it gives type 1 even for a key of "ДД". Digit 9, an empty key or
  // an unlisted two-letter key gives 0.
  if ((digit >= 0 && digit < 6) || key == QStringLiteral("КС") || vidpom == 32) return 1;
  if (digit == 6 || key == QStringLiteral("ДД")) return 3;
  if (digit == 7 || key == QStringLiteral("ДП")) return 2;
  if (digit == 8 || key == QStringLiteral("ДС")) return 4;
  return 0;
}

// Prefers the button that matches the run's current payment kind when it is enabled, and otherwise
// the first enabled of the three. For example, kind 7 with buttons 0 and 1 enabled checks button
// 1.
void CheckPreferredPayment(PackageChoice& c, int curOplat) {
  // Buttons: 0 ОМС основная (kind 1), 1 Реабилитация (kind 7), 2 ВМП (kind 6).
  int pick = -1;
  if (c.PaymentEnabled[0] && curOplat == 1)
    pick = 0;
  else if (c.PaymentEnabled[1] && curOplat == 7)
    pick = 1;
  else if (c.PaymentEnabled[2] && curOplat == 6)
    pick = 2;
  else
    for (int i = 0; i < 3 && pick < 0; ++i)
      if (c.PaymentEnabled[size_t(i)]) pick = i;
  // With no button enabled, the checked flags are left as they were; otherwise exactly one ends up
  // checked.
  if (pick < 0) return;
  c.PaymentChecked = {};
  c.PaymentChecked[size_t(pick)] = true;
}

namespace {

// Returned by identifyFiles when the folder holds archives of a second sender, or a repeated
// archive for one recipient.
const QString kSeveralSenders = QStringLiteral(
    "Каталог содержит несколько получателей.\rОставьте в каталоге только необходимые файлы и запустите приём "
    "отчётов повторно.");
const QString kSameRecipients = QStringLiteral(
    "Каталог содержит несколько одинаковых получаетелей.\rОставьте в каталоге только необходимые файлы и "
    "запустите приём отчётов повторно.");

// The institution of a registration code, when exactly one matches.
LpuLookup LpuByCode(const QSqlDatabase& db) {
  // Each call runs its own query. A code that matches no row, or more than one row, gives nullopt,
  // so an ambiguous code counts as unknown.
  return [db](const QString& digits) -> std::optional<LpuByMcod> {
    Statement q(db,
                QStringLiteral("select lm.mcod, l.id, l.name from lpu l\r"
                               "join lpu_mcod lm on lm.lpu_id=l.id\r"
                               "where lm.mcod=:mcod"),
                Refusal::Captioned(QStringLiteral("Поиск медицинской организации")));
    q.bind(QStringLiteral(":mcod"), digits);
    q.exec();
    if (!q.next()) return std::nullopt;
    // The stored MCOD text is trimmed before it is parsed; text that is not a number parses to 0.
    LpuByMcod lpu{q.value(0).toString().trimmed().toInt(), q.value(1).toInt(), q.value(2).toString()};
    if (q.next()) return std::nullopt;
    return lpu;
  };
}

// Deletes the person and case XML files of a package from its unzipped folder, skipping stems that
// were never found in the archive, then tries to remove the folder.
void RemovePackageFiles(const QString& folder, const rFile& f) {
  for (const QString& stem : {f.PersFileName, f.CaseFileName}) {
    if (stem.isEmpty()) continue;
    const QString file = fs::findInFolder(folder, stem + QStringLiteral(".xml"));
    if (!file.isEmpty()) QFile::remove(file);
  }
  QDir().rmdir(folder);  // stays when other files remain
}

// One search over the run state it fills: report slots, senders, the current payment kind and the
// type flags. It also holds the year and month digits used in package file names and the choice
// shown to the operator. A mode other than 0 stops after the search without asking the operator.
class PackageSearch {
 public:
  PackageSearch(RunContext& ctx, int mode) : ctx_(ctx), st_(ctx.st), mode_(mode) {}

  void run(bool& found, bool& confirmed);

 private:
  // True when the archives were unzipped into output folders, so applyChoice must also delete the
  // extracted files of the archives it drops.
  bool receiving() const { return ctx_.in.Accepting() || ctx_.in.WhoDetail == 1; }
  void listFormableReports(bool& found, bool& confirmed, bool& stop);
  void noteFormingSender(const Statement& q);
  void noteFormableReport(const Statement& q, const FormedRecipient& to, int& previousRepn);
  void scanIncomingPackages(bool& found, bool& stop);
  QString identifyFiles(const QStringList& files);
  void unzipAndClassify();
  void classifyFile(rAdresat& recipient, rFile& file, int part);
  void classifyCase(const xml::Element& sluch, bool hFile, bool tFile, const QString& senderCode, int part);
  void applyChoice(bool& confirmed);

  RunContext& ctx_;
  RunState& st_;
  int mode_;
  QString yy_, mm_;
  PackageChoice choice_;
};

void PackageSearch::run(bool& found, bool& confirmed) {
  // Start: empty records, the scratch folder ready.
  st_.ReportLists[0].clear();
  st_.ReportLists[1].clear();
  st_.ReportCounts = {0, 0};
  st_.Senders.clear();
  st_.XmlPatients.clear();
  // Both search paths append to the lists cleared above, so the lists must be empty before either
  // path runs.
  PrepareScratchFolder(ctx_);
  yy_ = YearDigits(ctx_.in.YearText);
  mm_ = MonthDigits(ctx_.in.Month());

  // Only applyChoice sets these flags again, so a search that ends early leaves both false.
  st_.RoundClockSelected = false;
  st_.DayCareSelected = false;

  bool stop = false;
  // Forming with a recipient detail of 2 or more lists database reports. Accepting, or a detail
  // below 2, reads archives from the report folder.
  if (!ctx_.in.Accepting() && ctx_.in.WhoDetail >= 2)
    listFormableReports(found, confirmed, stop);
  else
    scanIncomingPackages(found, stop);
  // The operator is asked only in mode 0 when something was found. A cancelled dialog sets
  // confirmed to false and keeps what the search found in the state.
  if (stop || mode_ != 0 || !found) return;
  if (!ctx_.op.choosePackages(choice_)) {
    confirmed = false;
    return;
  }
  applyChoice(confirmed);
}

void PackageSearch::listFormableReports(bool& found, bool& confirmed, bool& stop) {
  // PaymentKindIndex is zero-based, so index 0 means payment kind 1.
  st_.CurOplat = ctx_.in.PaymentKindIndex + 1;
  choice_.TypeEnabled = {};
  choice_.TypeChecked = {};
  // A detail with no formed recipient stops the search and leaves found and confirmed as the
  // caller passed them.
  const std::optional<FormedRecipient> to = FormedRecipientFor(ctx_.in.WhoDetail);
  if (!to) {
    stop = true;
    return;
  }

  // Rows are ordered by hospital type, then report number. The left join gives a row per account
  // the report has with the recipient in XML_FILES, or a single row with zero number, account and
  // code when it has none.
  Statement q(ctx_.db, QStringLiteral(
      "select lm.mcod, l.name, r.tip_stac, r.inogor, r.repn, coalesce(xf.num,0) num, xf.dschet, "
      "coalesce(xf.nschet,0) nschet, coalesce(xf.code,0) code from reports r\r"
      "left join xml_files xf on xf.repn=r.repn and xf.smo_mcod=:mcod\r"
      "join lpu_mcod lm on lm.lpu_id=r.lpu     \r"
      "join lpu l on l.id=r.lpu\r"
      "where r.see1=1 and r.see2=1 and r.lpu=:lpu and r.date_beg=:dbeg and r.oplat=:oplat and r.inogor=:inog\r"
      "order by r.tip_stac, r.repn"), Refusal::Captioned(QStringLiteral("Поиск отчётов для выгрузки")));
  q.bind(QStringLiteral(":mcod"), to->Number);
  q.bind(QStringLiteral(":lpu"), st_.CurLpuId);
  // A report matches by the first day of the run's month at midnight.
  q.bind(QStringLiteral(":dbeg"), QDateTime(QDate(ctx_.in.Year(), ctx_.in.Month(), 1), QTime(0, 0)));
  q.bind(QStringLiteral(":oplat"), st_.CurOplat);
  // INOGOR is compared with the recipient's list number as text.
  q.bind(QStringLiteral(":inog"), QString::number(to->List));
  q.exec();

  // Holds the last report number seen, so that a report with several account rows opens only one
  // slot.
  int previousRepn = 0;
  bool any = false;
  while (q.next()) {
    // The sender comes from the first row; every row is of the institution st_.CurLpuId.
    if (!any) {
      noteFormingSender(q);
      any = true;
    }
    noteFormableReport(q, *to, previousRepn);
  }
  if (!any) {
    ctx_.op.message(QStringLiteral("Не найдены данные для выгрузки.\rВнимательно проверьте указанные параметры."));
    confirmed = false;
    stop = true;
    return;
  }
  ShowPackageParties(st_.Senders, choice_);
  choice_.PaymentEnabled = {};
  choice_.PaymentChecked = {};
  // Only the button of the current payment kind is enabled and checked. Kinds other than 1, 7 and
  // 6 leave every button off; for example, kind 6 turns on button 2.
  const int button = st_.CurOplat == 1 ? 0 : st_.CurOplat == 7 ? 1 : st_.CurOplat == 6 ? 2 : -1;
  if (button >= 0) choice_.PaymentEnabled[size_t(button)] = choice_.PaymentChecked[size_t(button)] = true;
  found = true;
}

// The institution of the first formable report as the sender.
void PackageSearch::noteFormingSender(const Statement& q) {
  // The sender code is "M" and the parsed MCOD: for example, " 12345 " gives Number 12345 and code
  // "M12345".
  const qint32 mcod = q.value(QStringLiteral("mcod")).toString().trimmed().toInt();
  rSender s;
  s.Code = QStringLiteral("M") + QString::number(mcod);
  s.Kind = kPartyInstitution;
  s.Number = mcod;
  s.LpuId = st_.CurLpuId;
  s.Name = q.value(QStringLiteral("name")).toString().trimmed();
  st_.Senders.push_back(std::move(s));
}

// A formable report's row: a slot per report, its account with the recipient, the recipient's
// package (one per case file) and the hospital type offered.
void PackageSearch::noteFormableReport(const Statement& q, const FormedRecipient& to, int& previousRepn) {
  // The slot list is the recipient's list: 0 for local residents, 1 for the fund.
  auto& slots = st_.ReportLists[size_t(to.List)];
  const qint32 mcod = q.value(QStringLiteral("mcod")).toString().trimmed().toInt();
  const int tip = q.value(QStringLiteral("tip_stac")).toInt();
  const int repn = q.value(QStringLiteral("repn")).toInt();
  // The first row always opens a slot. Later rows open one only when the report number changes;
  // otherwise their account joins the last slot.
  if (slots.empty() || repn != previousRepn) {
    AddReportSlot(st_.ReportLists, st_.ReportCounts, to.List, tip);
    slots.back().Repn = repn;
    previousRepn = repn;
  }
  rSMOf account;
  account.SmoMcod = to.Number;
  account.Num = q.value(QStringLiteral("num")).toInt();
  account.Dschet = q.value(QStringLiteral("dschet")).toDateTime();
  account.Nschet = q.value(QStringLiteral("nschet")).toString().trimmed();
  account.Code = q.value(QStringLiteral("code")).toInt();
  slots.back().SmoAccounts.push_back(account);
  // A hospital type outside 1 to 4 enables no type button and sets no recipient flag.
  if (tip >= 1 && tip <= 4) choice_.TypeEnabled[size_t(tip - 1)] = choice_.TypeChecked[size_t(tip - 1)] = true;

  const rFile file = DatabasePackageFile(PackageLetter(st_.CurOplat), to.Code, mcod, yy_, mm_, account.Num,
                                         account.Nschet, account.Code, account.Dschet);
  // The front sender exists because noteFormingSender ran on the first row.
  rSender& sender = st_.Senders.front();
  // Recipients are matched by case file name. An account whose file name is already listed only
  // adds its type flag to that recipient. A new name adds a recipient of the fund kind for list 1
  // and of the insurer kind otherwise.
  auto it = std::find_if(sender.Adresats.begin(), sender.Adresats.end(), [&](const rAdresat& a) {
    return !a.Files.empty() && a.Files.front().CaseFileName == file.CaseFileName;
  });
  if (it == sender.Adresats.end()) {
    rAdresat a;
    a.Code = to.Code;
    a.Kind = to.List == 1 ? kPartyFund : kPartyInsurer;
    a.InsurerIndex = to.InsurerIndex;
    a.Name = to.Name;
    a.Files.push_back(file);
    sender.Adresats.push_back(std::move(a));
    it = std::prev(sender.Adresats.end());
  }
  if (tip >= 1 && tip <= 4) it->KindFlags[size_t(kFlagTip1 + tip - 1)] = 1;
}

// No matching archive ends the search with found false and no message.
void PackageSearch::scanIncomingPackages(bool& found, bool& stop) {
  const QStringList files = FindPackageFiles(
      ctx_.in.ReportFolder, PackageSearchMasks(ctx_.in.Accepting(), ctx_.in.WhoDetail, yy_, mm_));
  if (files.isEmpty()) {
    found = false;
    stop = true;
    return;
  }
  found = true;
  // The parties are shown even when identification failed, as far as the archives read before the
  // failure.
  const QString error = identifyFiles(files);
  ShowPackageParties(st_.Senders, choice_);
  if (!error.isEmpty()) {
    ctx_.op.message(error);
    stop = true;
    return;
  }
  // Identification does not touch slots or buttons; they start from zero here and are filled from
  // the case files.
  st_.ReportCounts = {0, 0};
  choice_.PaymentEnabled = choice_.PaymentChecked = {};
  choice_.TypeEnabled = choice_.TypeChecked = {};
  unzipAndClassify();
}

// Returns the first error text, or an empty one when every archive has a known sender and
// recipient.
QString PackageSearch::identifyFiles(const QStringList& files) {
  const LpuLookup lookup = LpuByCode(ctx_.db);
  for (const QString& name : files) {
    const SenderRecipient parties =
        PackageSenderRecipient(SplitPackageParties(name), ctx_.in.Accepting(), ctx_.in.WhoDetail);
    auto& senders = st_.Senders;
    const bool known = std::any_of(senders.begin(), senders.end(),
                                   [&](const rSender& s) { return s.Code == parties.Sender; });
    if (!known) {
      rSender s;
      s.Code = parties.Sender;
      IdentifySender(s, lookup);
      senders.push_back(std::move(s));
      // A second distinct sender ends the search, so all archives in the folder must come from one
      // sender.
      if (senders.size() > 1) return kSeveralSenders;
      if (senders.back().Kind == kPartyUnknown)
        return QStringLiteral("Не определён тип источника: ") + parties.Sender;
      // A sender whose kind is known but whose number stays 0 is also refused.
      if (senders.back().Number == 0) return QStringLiteral("Не определён источник: ") + parties.Sender;
    }
    auto& recipients = senders.back().Adresats;
    auto it = std::find_if(recipients.begin(), recipients.end(),
                           [&](const rAdresat& a) { return a.Code == parties.Recipient; });
    if (it != recipients.end()) {
      // A recipient seen before may take a second archive only when it has one so far whose first
      // letter differs, such as an H and a T archive. A third archive, or a second with the same
      // letter, counts as a duplicate.
      if (it->Files.size() != 1 || it->Files.front().ArchiveName.left(1) == name.left(1)) return kSameRecipients;
    } else {
      rAdresat a;
      a.Code = parties.Recipient;
      recipients.push_back(std::move(a));
      it = std::prev(recipients.end());
    }
    rFile f;
    f.ArchiveName = name;
    it->Files.push_back(f);
    // The recipient is identified again after each archive is added to it.
    IdentifyRecipient(*it, lookup);
    if (it->Kind == kPartyUnknown) return QStringLiteral("Не определён тип адресата: ") + parties.Recipient;
    if (it->InsurerIndex == 0) return QStringLiteral("Не определён адресат: ") + parties.Recipient;
  }
  return {};
}

// For each archive of the single sender, extracts into its own folder only the person file, the
// case file and the sender's two list files. It notes which of the first two were present, then
// reads the case file. Recipients of the fund kind fill the out-of-region slot list (part 1).
void PackageSearch::unzipAndClassify() {
  rSender& sender = st_.Senders.front();
  for (rAdresat& recipient : sender.Adresats) {
    const int part = recipient.Kind == kPartyFund ? 1 : 0;
    for (rFile& file : recipient.Files) {
      const QString folder = UnzippedPackageFolder(st_.OutputBaseDir, file.ArchiveName);
      QString error;
      if (!fs::makePath(folder, &error)) throw RunError(error);
      const QString stem = CaseEntryStem(file.ArchiveName);
      const QString pers = PersEntryStem(stem);
      const QString emp = EmpListFileName(sender.Number);
      const QString dep = DepListFileName(sender.Number);
      // The stem must match exactly; only the extension may be ".XML" or ".xml".
      const auto isXml = [](const QString& entry, const QString& s) {
        return entry == s + QStringLiteral(".XML") || entry == s + QStringLiteral(".xml");
      };
      const QString zipPath = QDir(ctx_.in.ReportFolder).filePath(file.ArchiveName);
      QStringList extracted;
      // The case file is read a case at a time: like a workbook's sheet it may pass the part bound.
      zipfile::Limits limits;
      // Only the case entry is marked large, so the extraction limits treat it apart from the
      // other entries.
      limits.large = [&](const QString& entry) { return isXml(entry, stem); };
      try {
        extracted = zipfile::extract(zipPath, folder, [&](const QString& entry) {
          return isXml(entry, pers) || isXml(entry, stem) || entry == emp || entry == dep;
        }, limits);
      } catch (const zipfile::Error& e) {
        throw RunError(e.text());
      }
      for (const QString& entry : extracted) {
        if (isXml(entry, pers)) file.PersFileName = pers;
        if (isXml(entry, stem)) file.CaseFileName = stem;
      }
      classifyFile(recipient, file, part);
      // Checked again after each archive, because each one may enable more buttons.
      CheckPreferredPayment(choice_, st_.CurOplat);
    }
  }
}

// An archive without its case file fails the run. Only the first SCHET fills the file's code,
// account number and date, and a file without SCHET fails. XML and conversion errors become
// RunError.
void PackageSearch::classifyFile(rAdresat&, rFile& file, int part) {
  const QString folder = UnzippedPackageFolder(st_.OutputBaseDir, file.ArchiveName);
  const QString path = file.CaseFileName.isEmpty()
                           ? QString()
                           : fs::findInFolder(folder, file.CaseFileName + QStringLiteral(".xml"));
  if (path.isEmpty())
    throw RunError(QStringLiteral("В архиве %1 нет файла реестра %2.xml")
                       .arg(file.ArchiveName, CaseEntryStem(file.ArchiveName)));
  try {
    // The file is read once, a case at a time: the account first, then every SLUCH.
    const bool hFile = file.ArchiveName.startsWith(QLatin1Char('H'));
    const bool tFile = file.ArchiveName.startsWith(QLatin1Char('T'));
    const QString& senderCode = st_.Senders.front().Code;
    bool accountRead = false;
    xml::readRecords(path, {"SCHET", "SLUCH"}, [&](const xml::Element& e) {
      if (e.name() == QLatin1String("SCHET")) {
        if (accountRead) return;
        const PackageAccount account = ReadPackageAccount(e);
        file.Code = account.Code;
        file.Nschet = account.Nschet;
        file.Dschet = account.Dschet;
        accountRead = true;
        return;
      }
      classifyCase(e, hFile, tFile, senderCode, part);
    });
    if (!accountRead) throw xml::Error(QStringLiteral("В файле реестра нет элемента SCHET"));
  } catch (const xml::Error& e) {
    throw RunError(e.text());
  } catch (const ConversionError& e) {
    throw RunError(e.message());
  }
}

void PackageSearch::classifyCase(const xml::Element& sluch, bool hFile, bool tFile, const QString& senderCode,
                                 int part) {
  const xml::Element mes = sluch.firstChild("CODE_MES1");
  const QString codeMes = mes.text().trimmed();
  // A case counts when it has a CODE_MES1 that is neither empty nor "0"; every case of a T package
  // counts.
  const bool takesPart = (mes && !codeMes.isEmpty() && codeMes != QLatin1String("0")) || tFile;
  if (!takesPart) return;
  const QString vidpomText = sluch.childText("VIDPOM").trimmed();
  // An empty VIDPOM counts as 0.
  const int vidpom = vidpomText.isEmpty() ? 0 : XmlIntValue(vidpomText);
  // A case of a T package marks a type only through VIDPOM 32.
  const QString key = hFile ? PackageCaseKey(codeMes, senderCode) : QString();
  const int tip = PackageCaseType(key, vidpom);
  // Each type found enables and checks its button, and the part's list gets a slot of that type
  // only if it has none yet.
  if (tip > 0) {
    choice_.TypeEnabled[size_t(tip - 1)] = choice_.TypeChecked[size_t(tip - 1)] = true;
    const auto& list = st_.ReportLists[size_t(part)];
    if (std::none_of(list.begin(), list.end(), [tip](const rRepn& r) { return r.Tip == tip; }))
      AddReportSlot(st_.ReportLists, st_.ReportCounts, part, tip);
  }
  // VMP (button 2) comes only from T packages with VIDPOM 32. Main OMS (button 0) comes from H
  // packages with VIDPOM 31, 1, 3 or 13, and rehabilitation (button 1) from H packages with VIDPOM
  // 5.
  if (tFile && vidpom == 32) choice_.PaymentEnabled[2] = true;
  if (hFile && (vidpom == 31 || vidpom == 1 || vidpom == 3 || vidpom == 13)) choice_.PaymentEnabled[0] = true;
  if (hFile && vidpom == 5) choice_.PaymentEnabled[1] = true;
}

// Copies the checked types into the run state, then keeps the archives of the chosen payment. Main
// OMS drops a recipient's last archive when it is a T archive, VMP drops the first when it is an H
// archive, and rehabilitation drops a last T archive from the list alone. With no payment checked,
// CurOplat stays 0 and the run is refused below.
void PackageSearch::applyChoice(bool& confirmed) {
  st_.RoundClockSelected = choice_.TypeChecked[0];
  st_.DayCareSelected = choice_.TypeChecked[1] || choice_.TypeChecked[2] || choice_.TypeChecked[3];
  st_.ExtraZipFiles.clear();
  st_.CurOplat = 0;

  const bool unzipped = receiving();
  auto& recipients = st_.Senders.front().Adresats;
  const auto letter = [](const rFile& f) { return f.ArchiveName.left(1); };
  if (choice_.PaymentChecked[0]) {
    ctx_.in.PaymentKindIndex = 0;
    st_.CurOplat = 1;
    st_.RegistryKindName = QStringLiteral("ОМС");
    for (rAdresat& a : recipients)
      if (!a.Files.empty() && letter(a.Files.back()) == QLatin1String("T")) {
        // Extracted files exist only when receiving; listing formable reports unzips nothing.
        if (unzipped) RemovePackageFiles(UnzippedPackageFolder(st_.OutputBaseDir, a.Files.back().ArchiveName),
                                         a.Files.back());
        a.Files.pop_back();
      }
  } else if (choice_.PaymentChecked[2]) {
    ctx_.in.PaymentKindIndex = 5;
    st_.CurOplat = 6;
    st_.RegistryKindName = QStringLiteral("ВМП");
    for (rAdresat& a : recipients) {
      if (a.Files.empty() || letter(a.Files.front()) != QLatin1String("H")) continue;
      // The H archive's files are deleted only when the recipient has another archive, but the
      // entry is erased in both cases.
      if (a.Files.size() > 1 && unzipped)
        RemovePackageFiles(UnzippedPackageFolder(st_.OutputBaseDir, a.Files.front().ArchiveName), a.Files.front());
      a.Files.erase(a.Files.begin());
    }
  } else if (choice_.PaymentChecked[1]) {
    ctx_.in.PaymentKindIndex = 6;
    st_.CurOplat = 7;
    st_.RegistryKindName = QStringLiteral("Реабилитация");
    for (rAdresat& a : recipients)
      if (!a.Files.empty() && letter(a.Files.back()) == QLatin1String("T")) a.Files.pop_back();
  }

  // Recipients left without archives are removed.
  CompactList(recipients, [](const rAdresat& a) { return !a.Files.empty(); });
  // Slots of unchecked types are cleared before the lists are compacted.
  for (int tip = 1; tip <= 4; ++tip)
    if (!choice_.TypeChecked[size_t(tip - 1)]) ClearReportTip(st_.ReportLists, tip);
  CompactReportSlots(st_.ReportLists, st_.ReportCounts);
  // A list whose kind of recipient is gone loses all its slots: with no fund recipient the
  // out-of-region list empties, and with no other recipient the local one does.
  const bool anyLocal =
      std::any_of(recipients.begin(), recipients.end(), [](const rAdresat& a) { return a.Kind != kPartyFund; });
  const bool anyFund =
      std::any_of(recipients.begin(), recipients.end(), [](const rAdresat& a) { return a.Kind == kPartyFund; });
  if (!anyLocal) st_.ReportLists[0].clear();
  if (!anyFund) st_.ReportLists[1].clear();
  // The counts are recomputed from the list sizes after compacting and clearing.
  st_.ReportCounts = {int(st_.ReportLists[0].size()), int(st_.ReportLists[1].size())};

  // Confirmed only with a payment kind set and at least one slot left; otherwise the operator sees
  // a message.
  if (st_.CurOplat != 0 && (st_.ReportCounts[0] > 0 || st_.ReportCounts[1] > 0)) {
    confirmed = true;
  } else {
    ctx_.op.message(QStringLiteral("Отсутствуют данные для формирования/приёма реестров"));
    confirmed = false;
  }
}

}  // namespace

// Each call runs a new search; its results stay in ctx.st.
void RegistryPackages::PrepareXmlPackages(RunContext& ctx, int mode, bool& found, bool& confirmed) {
  PackageSearch(ctx, mode).run(found, confirmed);
}

int RegistryPackages::LoadXmlRegistry(RunContext& ctx, const QString&, int kind) {
  return packages::LoadXmlRegistry(ctx, kind);
}

void RegistryPackages::PrepareDbfReportForXml(RunContext& ctx, int repn, int kind) {
  packages::PrepareDbfReportForXml(ctx, repn, kind);
}

void RegistryPackages::SplitReportForInsurer(RunContext& ctx, const QString& folderWord, int insurerCode) {
  packages::SplitReportForInsurer(ctx, folderWord, insurerCode);
}

// Writes the documents of the out-of-region patients' condition, with the report folder as the
// work folder; mode is passed on unchanged.
void RegistryPackages::WriteOutOfRegionPayerDocuments(RunContext& ctx, int, int, int mode) {
  packages::WritePayerDocuments(ctx, PayerCondition::OutOfRegionPatients(), mode, ctx.in.ReportFolder);
}


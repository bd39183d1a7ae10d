/*
 * Builds and reads the names of registry packages. It covers search masks per mode, matching files
 * in a folder, splitting a name into two party codes, ordering them as sender and recipient, and
 * identifying each party from its code. It also names the packages the program forms and their
 * files under the scratch folder. The outputs chain together: masks feed FindPackageFiles,
 * SplitPackageParties feeds PackageSenderRecipient, and a formed rFile feeds the Outgoing*Path
 * helpers. The functions keep no state, and institution lookups go through the caller's LpuLookup.
 */
#include "packages/PackageNames.h"

#include "platform/fs/Fs.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

// Takes characters 2 and 3 whatever the text's length; a shorter text gives fewer characters.
QString YearDigits(const QString& yearText) { return yearText.mid(2, 2); }

// Width 2 is a minimum with '0' fill: 3 gives "03", while 123 stays "123".
QString MonthDigits(int month) { return QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')); }

QString PackageLetter(int paymentKind) {
  switch (paymentKind) {
    case 1:
    case 7:
      return QStringLiteral("H");
    case 6:
      return QStringLiteral("T");
    default:
      return {};
  }
}

QStringList PackageSearchMasks(bool accepting, int whoDetail, const QString& yy, const QString& mm) {
  QString a, b;
  if (accepting) {
    a = QStringLiteral("???*");
    if (whoDetail == 1)
      b = QStringLiteral("M??*");
    else if (whoDetail == 2)
      b = QStringLiteral("?*");
    else if (whoDetail == 2778)
      b = QStringLiteral("S45001");
    else if (whoDetail == 2779)
      b = QStringLiteral("S45002");
    else
      return {};
  } else if (whoDetail == 1) {
    a = QStringLiteral("M??*");
    b = QStringLiteral("?*");
  } else {
    // Not accepting and whoDetail other than 1 gives no masks, as does accepting with an unlisted
    // whoDetail.
    return {};
  }
  // ".ZIP" is matched case-blind by maskPattern, so ".zip" names match too.
  const QString tail = a + b + QLatin1Char('_') + yy + mm + QStringLiteral("*.ZIP");
  return {QStringLiteral("H") + tail, QStringLiteral("T") + tail};
}

namespace {

// A mask as a whole-name, case-blind pattern: '?' one character, '*' any run; every other
// character, '[' included, stands for itself.
QRegularExpression maskPattern(const QString& mask) {
  QString wildcard = mask;
  // wildcardToRegularExpression reads "[...]" as a character class; "[[]" is a class holding only
  // '[', so a literal '[' in a mask matches itself.
  wildcard.replace(QLatin1Char('['), QStringLiteral("[[]"));
  return QRegularExpression(QRegularExpression::wildcardToRegularExpression(wildcard),
                            QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

// Compiles a new pattern per call; FindPackageFiles instead compiles one per mask and reuses it
// over all names.
bool MatchesMask(const QString& name, const QString& mask) { return maskPattern(mask).match(name).hasMatch(); }

QStringList FindPackageFiles(const QString& folder, const QStringList& masks) {
  // Hidden and system files are listed too, sorted by name as QDir does.
  const QStringList names =
      QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  QStringList found;
  // A name matching several masks is kept once, at the place of its first matching mask, so with H
  // masks first every H match precedes every T match.
  QSet<QString> seen;
  for (const QString& mask : masks) {
    const QRegularExpression pattern = maskPattern(mask);
    for (const QString& name : names)
      if (!seen.contains(name) && pattern.match(name).hasMatch()) {
        seen.insert(name);
        found << name;
      }
  }
  return found;
}

// Example "HM450001S45001_17031.ZIP": text is "M450001S45001", First "M450001", Second "S45001".
// The first character is always taken, whatever it is. Without "_", text runs to the end of the
// name, extension included. A name too short to leave any text gives two empty codes.
PackageParties SplitPackageParties(const QString& fileName) {
  const qsizetype bar = fileName.indexOf(QLatin1Char('_'));
  const QString text = bar < 0 ? fileName.mid(1) : fileName.mid(1, bar - 1);
  if (text.isEmpty()) return {};
  qsizetype i = 1;
  while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) ++i;
  return {text.left(i), text.mid(i)};
}

SenderRecipient PackageSenderRecipient(const PackageParties& p, bool accepting, int whoDetail) {
  // In accept mode with whoDetail 1 or 2, the second code becomes the sender. Only whoDetail 2
  // with a second code of "T45" keeps the name's order.
  if (accepting && (whoDetail == 1 || whoDetail == 2)) {
    if (whoDetail == 2 && p.Second == QLatin1String("T45")) return {p.First, p.Second};
    return {p.Second, p.First};
  }
  return {p.First, p.Second};
}

namespace {

// Empty gives false, unlike allDigits in the loader, so a bare "M" or "S" counts as neither kind
// of code.
bool AllDigits(QStringView s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// "M" followed by digits: the digits, else nothing.
std::optional<QString> InstitutionDigits(const QString& code) {
  if (code.startsWith(QLatin1Char('M')) && AllDigits(QStringView(code).mid(1))) return code.mid(1);
  return std::nullopt;
}

// Reached only after the fixed "S45001" and "S45002" checks, so it marks any other "S" plus digits
// as an insurer with no number.
bool UnknownInsurerCode(const QString& code) {
  return code.startsWith(QLatin1Char('S')) && AllDigits(QStringView(code).mid(1));
}

}  // namespace

// Kind and Number are reset first, so an unrecognised code ends as kPartyUnknown with Number 0;
// LpuId and Name are written only by the branches that set them.
void IdentifySender(rSender& s, const LpuLookup& lookup) {
  s.Kind = kPartyUnknown;
  s.Number = 0;
  if (const auto digits = InstitutionDigits(s.Code)) {
    s.Kind = kPartyInstitution;
    // An empty lookup, or one that finds no single row, leaves an institution with Kind set but
    // Number 0.
    if (const auto lpu = lookup ? lookup(*digits) : std::nullopt) {
      s.Number = lpu->Mcod;
      s.LpuId = lpu->Id;
      // The sender's name is trimmed; IdentifyRecipient stores the looked-up name as given.
      s.Name = lpu->Name.trimmed();
    }
  } else if (s.Code == QLatin1String("S45001")) {
    s.Kind = kPartyInsurer;
    s.Number = 1;
    s.Name = QStringLiteral("ВелнорМед");
  } else if (s.Code == QLatin1String("S45002")) {
    s.Kind = kPartyInsurer;
    s.Number = 2;
    s.Name = QStringLiteral("КРВ");
  } else if (s.Code == QLatin1String("T45")) {
    s.Kind = kPartyFund;
    s.Number = 1;
    s.Name = QStringLiteral("ТТФОМС");
  } else if (UnknownInsurerCode(s.Code)) {
    s.Kind = kPartyInsurer;
  }
}

// Same dispatch as IdentifySender, but the number goes into InsurerIndex, which for an institution
// holds its Mcod.
void IdentifyRecipient(rAdresat& a, const LpuLookup& lookup) {
  a.Kind = kPartyUnknown;
  a.InsurerIndex = 0;
  if (const auto digits = InstitutionDigits(a.Code)) {
    a.Kind = kPartyInstitution;
    if (const auto lpu = lookup ? lookup(*digits) : std::nullopt) {
      a.InsurerIndex = lpu->Mcod;
      a.Name = lpu->Name;
    }
  } else if (a.Code == QLatin1String("S45001")) {
    a.Kind = kPartyInsurer;
    a.InsurerIndex = 1;
    a.Name = QStringLiteral("ВелнорМед-МС");
  } else if (a.Code == QLatin1String("S45002")) {
    a.Kind = kPartyInsurer;
    a.InsurerIndex = 2;
    a.Name = QStringLiteral("Корсавин медицина");
  } else if (a.Code == QLatin1String("T45")) {
    a.Kind = kPartyFund;
    a.InsurerIndex = 1;
    a.Name = QStringLiteral("ТФОМС (иногородние)");
  } else if (UnknownInsurerCode(a.Code)) {
    a.Kind = kPartyInsurer;
  }
}

// Drops the last four characters whatever they are, e.g. ".ZIP" from "HM450001S45001_17031.ZIP".
QString CaseEntryStem(const QString& zipName) { return zipName.left(zipName.size() - 4); }

// "HM450001S45001_17031" gives "LM450001S45001_17031".
QString PersEntryStem(const QString& caseStem) { return QStringLiteral("L") + caseStem.mid(1); }

bool IsOwnCaseFileName(const QString& fileName1, const QString& caseFileName) {
  // Any name with a separator or ".." is rejected before comparing, so it cannot match even if the
  // rest equals the case file name.
  if (fileName1.isEmpty() || fileName1.contains(QLatin1Char('/')) || fileName1.contains(QLatin1Char('\\')) ||
      fileName1.contains(QLatin1String("..")))
    return false;
  return fileName1.compare(caseFileName, Qt::CaseInsensitive) == 0;
}

QString EmpListFileName(qint32 senderNumber) {
  return QStringLiteral("EMP_LIST_") + QString::number(senderNumber) + QStringLiteral(".XML");
}

QString DepListFileName(qint32 senderNumber) {
  return QStringLiteral("DEP_LIST_") + QString::number(senderNumber) + QStringLiteral(".XML");
}

// Fields follow FormedRecipient's order: Code, Number, Kind, InsurerIndex, Name, List. whoDetail 2
// is the only one with List 1, and every other whoDetail, 1 included, gives nothing.
std::optional<FormedRecipient> FormedRecipientFor(int whoDetail) {
  switch (whoDetail) {
    case 2:
      return FormedRecipient{QStringLiteral("T45"), kRecipientFund, kPartyFund, 3, QStringLiteral("ТТФОМС"), 1};
    case 2778:
      return FormedRecipient{QStringLiteral("S45001"), kRecipientWelnor, kPartyInsurer, 1,
                             QStringLiteral("ВелнорМед"), 0};
    case 2779:
      return FormedRecipient{QStringLiteral("S45002"), kRecipientKorsavin, kPartyInsurer, 2, QStringLiteral("КРВ"),
                             0};
    default:
      return std::nullopt;
  }
}

// Example: letter "H", recipient "S45001", mcod 450001, yy "17", mm "03", num 5 gives stem
// "S45001M450001_17035" and ArchiveName "HS45001M450001_17035.xml". num is not padded, so 5 and 15
// give stems of different lengths.
rFile DatabasePackageFile(const QString& letter, const QString& recipientCode, qint32 mcod, const QString& yy,
                          const QString& mm, qint32 num, const QString& nschet, qint32 code,
                          const QDateTime& dschet) {
  const QString stem = recipientCode + QLatin1Char('M') + QString::number(mcod) + QLatin1Char('_') + yy + mm +
                       QString::number(num);
  rFile f;
  f.ArchiveName = letter + stem + QStringLiteral(".xml");
  f.CaseFileName = letter + stem;
  f.PersFileName = QStringLiteral("L") + stem;
  f.Nschet = nschet.trimmed();
  f.Code = code;
  f.Dschet = dschet;
  return f;
}

// The sender code goes in as given, with no "M" added. maxNum nullopt gives number 101, while 7
// gives 8. Dschet keeps rFile's default.
rFile DbfPackageFile(const QString& letter, const QString& senderCode, const QString& recipientCode,
                     const QString& yy, const QString& mm, std::optional<qint32> maxNum, qint32 maxNschet,
                     qint32 maxCode) {
  const QString tail =
      senderCode + recipientCode + QLatin1Char('_') + yy + mm + QString::number(maxNum.value_or(100) + 1);
  rFile f;
  f.ArchiveName = letter + tail;
  f.CaseFileName = f.ArchiveName;
  f.PersFileName = QStringLiteral("L") + tail;
  f.Nschet = QString::number(maxNschet + 1);
  f.Code = maxCode + 1;
  return f;
}

QString ScratchFolder(const QString& outputBaseDir) {
  // fs::join then withSlash, so the helpers below can append names directly to the result.
  return fs::withSlash(fs::join(outputBaseDir, QStringLiteral("temp")));
}

QString UnzippedPackageFolder(const QString& outputBaseDir, const QString& archiveName) {
  return fs::withSlash(ScratchFolder(outputBaseDir) + archiveName);
}

QString OutgoingFolder(const QString& outputBaseDir, const QString& folderWord) {
  return fs::withSlash(ScratchFolder(outputBaseDir) + folderWord);
}

QString OutgoingPersPath(const QString& folder, const rFile& file) {
  return fs::withSlash(folder) + file.PersFileName + QStringLiteral(".xml");
}

QString OutgoingCasePath(const QString& folder, const rFile& file) {
  return fs::withSlash(folder) + file.CaseFileName + QStringLiteral(".xml");
}

QString OutgoingZipPath(const QString& folder, const rFile& file) {
  // The zip takes CaseFileName, so it sits beside the case XML with the same stem.
  return fs::withSlash(folder) + file.CaseFileName + QStringLiteral(".zip");
}

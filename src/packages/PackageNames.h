#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "run/PackageRecords.h"

// Names of registry packages: search masks, party codes taken from a name, the parties'
// identities and the names of packages formed by the program.

// Third and fourth character of the year text ("2017" -> "17").
QString YearDigits(const QString& yearText);
// Month number with two digits.
QString MonthDigits(int month);
// "H" for payment kinds 1 (ОМС) and 7 (rehabilitation), "T" for 6 (ВМП), empty for the rest.
QString PackageLetter(int paymentKind);

// Masks of the received packages of a period, without folder: all "H" masks, then all "T"
// masks. Empty for a report mode and work mode that receive no packages.
QStringList PackageSearchMasks(bool accepting, int whoDetail, const QString& yy, const QString& mm);
// A file name (no folder) against a mask of '?' (one character) and '*' (any run), the whole
// name, letter case ignored; any other character of the mask matches itself.
bool MatchesMask(const QString& name, const QString& mask);
// File names of the folder that match the masks: mask by mask, each in name order, no repeats.
QStringList FindPackageFiles(const QString& folder, const QStringList& masks);

// The two party codes of a package name: party 1 is the first character after the letter with
// the digits that follow it, party 2 the rest up to the first "_".
struct PackageParties {
  QString First;
  QString Second;
};
PackageParties SplitPackageParties(const QString& fileName);

// Which party is the sender and which the recipient.
struct SenderRecipient {
  QString Sender;
  QString Recipient;
};
SenderRecipient PackageSenderRecipient(const PackageParties& parties, bool accepting, int whoDetail);

// An institution found by its registration code.
struct LpuByMcod {
  qint32 Mcod = 0;
  qint32 Id = 0;  // LPU.ID
  QString Name;
};
// Looks an institution up by the digits of its code; nothing unless exactly one row matches.
using LpuLookup = std::function<std::optional<LpuByMcod>(const QString& mcodDigits)>;

// Fills Kind, Number, LpuId and Name of a sender from its Code.
void IdentifySender(rSender& sender, const LpuLookup& lookup);
// Fills Kind, InsurerIndex and Name of a recipient from its Code.
void IdentifyRecipient(rAdresat& recipient, const LpuLookup& lookup);

// Files inside a received zip.
QString CaseEntryStem(const QString& zipName);    // zip name without its last four characters
QString PersEntryStem(const QString& caseStem);   // "L" + the stem without its first character
// Does a personal-data header's FILENAME1 name the package's own case file (letter case ignored)?
// A name holding a path ("/", "\\", "..") never does.
bool IsOwnCaseFileName(const QString& fileName1, const QString& caseFileName);
QString EmpListFileName(qint32 senderNumber);     // "EMP_LIST_" + number + ".XML"
QString DepListFileName(qint32 senderNumber);     // "DEP_LIST_" + number + ".XML"

// The recipient of packages formed from the database in work mode 2, 2778 or 2779.
struct FormedRecipient {
  QString Code;         // "T45", "S45001", "S45002"
  qint32 Number = 0;    // 45, 45001, 45002
  quint8 Kind = 0;      // 3 fund, 2 insurer
  qint32 InsurerIndex = 0;
  QString Name;
  int List = 0;         // slot list: 1 out-of-region, 0 local
};
std::optional<FormedRecipient> FormedRecipientFor(int whoDetail);

// Package formed from the database: stem = recipient code + "M" + mcod + "_" + yy + mm + num;
// ArchiveName = letter + stem + ".xml", CaseFileName = letter + stem, PersFileName = "L" + stem.
rFile DatabasePackageFile(const QString& letter, const QString& recipientCode, qint32 mcod, const QString& yy,
                          const QString& mm, qint32 num, const QString& nschet, qint32 code,
                          const QDateTime& dschet);

// Package formed from a dBase report: letter + sender + recipient + "_" + yy + mm + (maxNum + 1),
// maxNum 100 when no package was stored; no extension. Account number and code are the stored
// maxima + 1 (0 + 1 when none); the account date is not set.
rFile DbfPackageFile(const QString& letter, const QString& senderCode, const QString& recipientCode,
                     const QString& yy, const QString& mm, std::optional<qint32> maxNum, qint32 maxNschet,
                     qint32 maxCode);

// OutputBaseDir + "temp/": the run's scratch folder.
QString ScratchFolder(const QString& outputBaseDir);
// Scratch folder + zip name + "/": where a received package is unzipped.
QString UnzippedPackageFolder(const QString& outputBaseDir, const QString& archiveName);
// Scratch folder + folder word ("2778", "2779", "Иногородние") + "/": where the outgoing pair goes.
QString OutgoingFolder(const QString& outputBaseDir, const QString& folderWord);
// The outgoing pair and zip in that folder: PersFileName + ".xml", CaseFileName + ".xml" and ".zip".
QString OutgoingPersPath(const QString& folder, const rFile& file);
QString OutgoingCasePath(const QString& folder, const rFile& file);
QString OutgoingZipPath(const QString& folder, const rFile& file);

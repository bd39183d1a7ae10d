#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

#include "common/Money.h"

// One case that the registry-package loader failed to load.
struct rOsh {
  QString Message;  // the error text
  QString Nomib;    // case-history number of the faulty case
  QString Family;   // the patient's surname
};

// The institution's amounts of one treatment record of a loaded case.
struct PatientSheet {
  qint16 NomMtl = 0;
  double Sumv = 0;
  double SumvOne = 0;
};

// One patient case loaded from a registry package.
struct oPacient {
  qint32 CaseId = 0;   // the stay id (ID_ILL) given to the case
  QString IdPac;       // the person's id in the package
  QString NHistory;    // case-history number
  std::vector<PatientSheet> Sheets;
};

// Recipient numbers stored in XML_FILES.SMO_MCOD.
inline constexpr qint32 kRecipientWelnor = 45001;   // insurer of work mode 2778
inline constexpr qint32 kRecipientKorsavin = 45002; // insurer of work mode 2779
inline constexpr qint32 kRecipientFund = 45;        // the fund's desk for other territories

// Party kinds of senders and recipients.
inline constexpr quint8 kPartyUnknown = 0;
inline constexpr quint8 kPartyInstitution = 1;
inline constexpr quint8 kPartyInsurer = 2;
inline constexpr quint8 kPartyFund = 3;

// One account of a report for one recipient (one XML_FILES row).
struct rSMOf {
  qint32 SmoMcod = 0;  // recipient number 45001, 45002 or 45
  qint32 Num = 0;      // package number that ends the file name
  QString Nschet;      // account number
  qint32 Code = 0;     // account code
  QDateTime Dschet;    // account date
};

// One report slot of a run's population.
struct rRepn {
  qint32 Repn = 0;  // REPORTS.REPN; 0 until registered or found
  quint8 Tip = 0;   // hospital type 1-4; 0 marks a cleared slot
  std::vector<rSMOf> SmoAccounts;
  Money SumSf;      // invoice total (sum of the cases' SUMV)
  Money SumOne;     // sum of the cases' SUMV_ONE
};

// One package file of a recipient.
struct rFile {
  QString ArchiveName;   // package name, with or without extension as built
  QString Nschet;        // account number
  qint32 Code = 0;       // account code
  QDateTime Dschet;      // account date
  QString PersFileName;  // stem of the personal-data file ("L" + tail)
  QString CaseFileName;  // stem of the cases file ("H" or "T" + tail); names the outgoing zip
};

// Indexes into rAdresat::KindFlags.
inline constexpr int kFlagVmp = 0;
inline constexpr int kFlagOms = 1;
inline constexpr int kFlagTip1 = 2;  // hospital type t is at kFlagTip1 + t - 1

// One recipient of the sender's packages.
struct rAdresat {
  QString Code;                // party code
  quint8 Kind = kPartyUnknown; // 1 institution, 2 insurer, 3 fund's desk
  // Insurer: 1 (S45001) or 2 (S45002). T45: 1 received, 3 formed from the database, 0 formed
  // from a dBase report. Institution: its mcod. 0 unknown.
  qint32 InsurerIndex = 0;
  QString Name;
  std::vector<rFile> Files;   // at most an H package and a T package
  std::array<quint8, 6> KindFlags{};  // ВМП, ОМС, hospital types 1-4 present
};

// The sender of the packages.
struct rSender {
  QString Code;                // party code
  quint8 Kind = kPartyUnknown; // 1 institution, 2 insurer, 3 fund
  // Institution: its mcod; insurer 1 (S45001) or 2 (S45002); T45: 1. 0 unknown.
  qint32 Number = 0;
  qint32 LpuId = 0;            // LPU.ID of the institution
  QString Name;
  std::vector<rAdresat> Adresats;
};

// Slot lists of a run: index 0 the local part, 1 the out-of-region part, each with its count.
using ReportSlotLists = std::array<std::vector<rRepn>, 2>;
using ReportSlotCounts = std::array<int, 2>;

// Appends a slot of that hospital type to list 0 or 1; its count grows by one.
void AddReportSlot(ReportSlotLists& lists, ReportSlotCounts& counts, int list, int tip);
// In list 0 and then list 1, the first slot of that hospital type gets type 0 (it stays listed).
void ClearReportTip(ReportSlotLists& lists, int tip);
// Removes the slots of type 0 from both lists by CompactionOrder; the counts follow the lists.
void CompactReportSlots(ReportSlotLists& lists, ReportSlotCounts& counts);

// Which entries remain, in their new order, when the gaps of a list are closed: trailing gaps are
// dropped, then the lowest entry of the topmost run of filled entries moves into the first gap,
// until no gap is left. filled[i] tells whether entry i is kept; the result holds old indexes.
std::vector<size_t> CompactionOrder(const std::vector<bool>& filled);

template <class T, class Filled>
void CompactList(std::vector<T>& list, Filled filled) {
  std::vector<bool> keep(list.size());
  for (size_t i = 0; i < list.size(); ++i) keep[i] = filled(list[i]);
  std::vector<T> out;
  const std::vector<size_t> order = CompactionOrder(keep);
  out.reserve(order.size());
  for (size_t i : order) out.push_back(std::move(list[i]));
  list = std::move(out);
}

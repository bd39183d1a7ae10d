#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "common/Money.h"
#include "platform/xml/Xml.h"

// The XML documents of a registry package: the personal-data list PERS_LIST and the case list
// ZL_LIST, version "2.1", Windows-1251. Writers take values already in their text form (see the
// value-form functions) and put the elements in the order of the format, leaving out an optional
// element whose text is empty; forced elements are always written, empty or not.

inline constexpr const char* kRegistryVersion = "2.1";
inline constexpr const char* kRegistryEncoding = "windows-1251";

// Value forms.
QString XmlDate(const QDate& d);              // YYYY-MM-DD; empty for an invalid date
QString XmlDateTime(const QDateTime& dt);     // YYYY-MM-DD hh:mm:ss; empty for an invalid value
QString XmlMoney(Money m);                    // two decimals with a point
// A package date: YYYY-MM-DD, optionally followed by a blank and a time. Raises ConversionError
// for any other text.
QDate XmlDateValue(const QString& text);
// A whole number of a package (blanks around allowed). Raises ConversionError for other text.
qint32 XmlIntValue(const QString& text);

// Appends the element always (forced), or only when its text is not empty (optional).
xml::Element AppendForced(const xml::Element& parent, const char* name, const QString& text);
void AppendOptional(const xml::Element& parent, const char* name, const QString& text);

// ---- PERS_LIST ----

struct PersListHeader {
  bool DbfFormat = false;  // DATA_FORMAT "DBF": a package made from dBase tables
  QString Data;            // date of writing
  QString FileName;        // stem of this file
  QString FileName1;       // stem of the paired case file
  QString VornakVer;       // version text of the producing program
};
// A new PERS_LIST document with its ZGLV.
xml::Document NewPersList(const PersListHeader& h);

struct PersRecord {
  QString IdPac;
  QString Fam, Im, Ot;        // optional
  QString W, Dr;              // forced
  QString FamP, ImP, OtP;     // representative, optional
  QString WP, DrP;            // optional
  QString DocType, DocSer, DocNum, Snils;  // optional
  QString Okatog;             // forced
  std::optional<QString> Kladrg;  // written (forced) only when set
  QString Okatop;             // optional
};
xml::Element AppendPers(const xml::Element& persList, const PersRecord& p);

// ---- ZL_LIST ----

struct ZlListHeader {
  QString Data;
  QString FileName;
};
// A new ZL_LIST document with its ZGLV.
xml::Document NewZlList(const ZlListHeader& h);

struct SchetRecord {
  QString Code, CodeMo, Year, Month, Nschet, Dschet, Summav;
  std::array<qint64, 4> BedDays{};  // hospital types 1-4
};
// SCHET with its four KOL_KD: bed days with TS = type, or an empty element when there are none.
xml::Element AppendSchet(const xml::Element& zlList, const SchetRecord& s);

// ZAP with N_ZAP and PR_NOV; PACIENT and the SLUCH elements go into it.
xml::Element AppendZap(const xml::Element& zlList, const QString& nZap, const QString& prNov);

struct PacientRecord {
  QString IdPac;
  QString Vpolis, Spolis, Npolis;           // forced
  QString StOkato, Smo, SmoOgrn, SmoOk;     // forced
  QString Mcod, PrDate1, PrDate2;           // optional
  QString Novor;                            // forced
  QString VnovD;                            // only when neither empty nor "0"
};
xml::Element AppendPacient(const xml::Element& zap, const PacientRecord& p);

// A sanction of a stay.
struct SankRecord {
  QString SCode, SSum, STip, SOsn, SCom, SIst;  // S_COM optional
};

// Sums of a SLUCH are written after its records are known: the elements are created (empty) in
// their place and handed back.
struct SluchElements {
  xml::Element Sluch;
  xml::Element Sumv;
  xml::Element SumvOne;  // treatment SLUCH only
  xml::Element Sump;     // registries formed at the fund's or the insurers' desks only
};

// The stay SLUCH (NUM_MTL "0").
struct StaySluchRecord {
  QString IdCase, UslOk, Vidpom;
  std::optional<QString> Dz;          // package made from dBase tables only; optional
  QString ForPom, Extr, Lpu, Podr, Profil, Det;
  QString TalD, TalP;                 // optional
  QString NHistory, PPer, Date1, Date2;
  QString Ds0;                        // optional
  QString Ds1;
  QStringList Ds2;                    // CODE_DS of each DS2
  QStringList Ds3;
  QString VnovM;                      // only when neither empty nor "0"
  QString RefCostDate;                // only when not empty
  QString CodeMes1;                   // only when not empty
  QString Rslt, Rankin, Ishod, Prvs;
  QString VersSpec;                   // left out when "V004"
  QString Iddokt, Idsp;
  QString DiseTime;                   // optional
  // Registries formed at the fund's other-territory or the insurers' desks: OPLATA, SUMP and,
  // when set, SANK_IT followed by the SANK elements.
  bool PaymentBlock = false;
  QString Oplata;
  std::optional<QString> SankIt;
  std::vector<SankRecord> Sank;
  std::optional<QString> Dopfond;     // package made from dBase tables only; optional
};
SluchElements AppendStaySluch(const xml::Element& zap, const StaySluchRecord& s);

struct Ds2Record {
  QString CodeDs;
  QString CodeMes;  // only when not empty
};

// A treatment SLUCH (one per main treatment record).
struct TreatmentSluchRecord {
  QString IdCase, NumMtl, UslOk, Vidpom, ForPom;
  QString VidHmp, MetodHmp;          // written (optional) only for VIDPOM 32
  QString Extr, Lpu, Podr, Profil, ProfilBed, Det, NHistory, Date1, Date2, Ds1;
  std::vector<Ds2Record> Ds2;
  QStringList Ds3;
  QString CodeMes1, QualityMes1;
  QString MesIt, DsIt, KdIt;         // optional
  QString Telemed, Rslt, Ishod, Curation;
  // Doctor: in a package received as XML PRVS, VERS_SPEC (left out when "V004") and IDDOKT; in a
  // package made from dBase tables PRVS "0", IDDOKT "0", VR_SPEC and VR_FIO.
  bool DoctorAsText = false;
  QString Prvs, VersSpec, Iddokt, VrSpec, VrFio;
  QString Idsp;
  QString StanObsl, StanLecen;       // optional
  QString SovmP;                     // optional; the caller leaves it empty unless above 0
  QString Funding;                   // only when neither empty nor "0"
  bool PaymentBlock = false;         // SUMP, as for the stay
};
SluchElements AppendTreatmentSluch(const xml::Element& zap, const TreatmentSluchRecord& s);

struct LekarRecord {
  QString Mnn, Tnn, Forma, DozEd, DozValue, KolEd, KolValue, Date1, Date2;
};
xml::Element AppendLekar(const xml::Element& sluch, const LekarRecord& l);

// An operation or a service.
struct UslRecord {
  QString Idserv, Lpu, Podr, Profil, Det, DateIn, DateOut, Ds, CodeUsl;
  QString CodeAnest;              // operations with an anaesthesia only; optional
  QString KolUsl, Tarif, SumvUsl, SumvUslOne, Prvs, CodeMd;
  std::optional<QString> Npl;     // operations only
};
xml::Element AppendUsl(const xml::Element& sluch, const UslRecord& u);

// ---- Reading ----

// The account header of a case file: the first SCHET's CODE, NSCHET (trimmed, "0" when empty)
// and DSCHET. Raises ConversionError for a CODE or DSCHET of the wrong form, xml::Error when the
// document has no SCHET.
struct PackageAccount {
  qint32 Code = 0;
  QString Nschet;
  QDateTime Dschet;
};
PackageAccount ReadPackageAccount(const xml::Document& caseFile);
PackageAccount ReadPackageAccount(const xml::Element& schet);

/*
 * Builds and reads the XML of a registry package. The value-form helpers turn dates, times and
 * money into the text the writers expect. They also parse package dates and integers back, raising
 * ConversionError on bad text. NewPersList and NewZlList create a document with its ZGLV header,
 * and callers nest elements by passing each returned element on: ZL_LIST takes SCHET and ZAP, ZAP
 * takes PACIENT and SLUCH, and the element passed as sluch takes LEKAR and USL. Each Append
 * function writes its children in a fixed order, so the document order follows the order of the
 * calls. ReadPackageAccount reads the account header back from a case file.
 */
#include "packages/XmlPackage.h"

#include "common/ConversionError.h"
#include "common/Dates.h"

#include <QRegularExpression>

QString XmlDate(const QDate& d) { return DateDigits(d, false); }

QString XmlDateTime(const QDateTime& dt) {
  // An invalid value gives an empty string, so AppendOptional leaves out an optional element built
  // from it.
  if (!dt.isValid()) return {};
  QString out = XmlDate(dt.date());
  const QTime t = dt.time();
  out += QLatin1Char(' ');
  // After the date and a blank, hour, minute and second are each padded to two digits and joined
  // by colons, giving the YYYY-MM-DD hh:mm:ss form.
  AppendNumbers(out, {{t.hour(), 2}, {t.minute(), 2}, {t.second(), 2}}, QLatin1Char(':'));
  return out;
}

QString XmlMoney(Money m) { return FormatMoney(m); }

QDate XmlDateValue(const QString& text) {
  // Anchored on the trimmed text, the pattern matches four digits, a blank, colon or dash, any
  // non-digits and two digits, then the same again. An optional separator and any tail (such as a
  // time) may follow, and DotMatchesEverything lets that tail span line breaks. The static object
  // is compiled once and reused by later calls.
  static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})[ :-]\D*(\d{2})[ :-]\D*(\d{2})(?:[ :-].*)?$)"),
                                      QRegularExpression::DotMatchesEverythingOption);
  const QString t = text.trimmed();
  QDate d;
  // Text that fits the pattern is built from its three numbers, and anything else is tried as
  // dd.MM.yyyy. Text that matches the pattern but has a month of 13 gives an invalid QDate and is
  // not retried in the other form.
  if (const auto m = iso.match(t); m.hasMatch())
    d = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  else
    d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
  // Both paths meet this check, so an impossible date or unparsed text raises ConversionError
  // carrying the untrimmed input.
  if (!d.isValid()) throw ConversionError::notDate(text);
  return d;
}

qint32 XmlIntValue(const QString& text) {
  bool ok = false;
  // toInt accepts an optional sign. Any other character, an empty string or a value outside qint32
  // leaves ok false.
  const qint32 v = text.trimmed().toInt(&ok);
  if (!ok) throw ConversionError::notInteger(text);
  return v;
}

// The new element is returned so callers can set attributes on it or keep it as a placeholder to
// fill later.
xml::Element AppendForced(const xml::Element& parent, const char* name, const QString& text) {
  return parent.append(name, text);
}

void AppendOptional(const xml::Element& parent, const char* name, const QString& text) {
  // Only the empty string is skipped; text of blanks alone is still written.
  if (!text.isEmpty()) parent.append(name, text);
}

namespace {

// Any text other than empty or exactly "0" counts, so values such as " 0" or "0.00" are still
// written by the callers that check this.
bool Meaningful(const QString& v) { return !v.isEmpty() && v != QLatin1String("0"); }

// Every SLUCH, stay or treatment, writes this fixed ED_KOL.
const QString kEdKol = QStringLiteral("1.00");

void AppendDoctorSpeciality(const xml::Element& e, const QString& versSpec) {
  // Every value but exactly "V004" is written, an empty one included, because the element is
  // forced.
  if (versSpec != QLatin1String("V004")) AppendForced(e, "VERS_SPEC", versSpec);
}

}  // namespace

xml::Document NewPersList(const PersListHeader& h) {
  xml::Document doc = xml::Document::create("PERS_LIST");
  const xml::Element z = doc.root().append("ZGLV");
  AppendForced(z, "VERSION", QString::fromLatin1(kRegistryVersion));
  // DATA_FORMAT is written only for a package flagged as made from dBase tables, and it sits
  // between VERSION and DATA.
  if (h.DbfFormat) AppendForced(z, "DATA_FORMAT", QStringLiteral("DBF"));
  AppendForced(z, "DATA", h.Data);
  AppendForced(z, "FILENAME", h.FileName);
  AppendForced(z, "FILENAME1", h.FileName1);
  AppendForced(z, "VORNAK_VER", h.VornakVer);
  return doc;
}

xml::Element AppendPers(const xml::Element& persList, const PersRecord& p) {
  const xml::Element e = persList.append("PERS");
  AppendForced(e, "ID_PAC", p.IdPac);
  AppendOptional(e, "FAM", p.Fam);
  AppendOptional(e, "IM", p.Im);
  AppendOptional(e, "OT", p.Ot);
  AppendForced(e, "W", p.W);
  AppendForced(e, "DR", p.Dr);
  AppendOptional(e, "FAM_P", p.FamP);
  AppendOptional(e, "IM_P", p.ImP);
  AppendOptional(e, "OT_P", p.OtP);
  AppendOptional(e, "W_P", p.WP);
  AppendOptional(e, "DR_P", p.DrP);
  AppendOptional(e, "DOCTYPE", p.DocType);
  AppendOptional(e, "DOCSER", p.DocSer);
  AppendOptional(e, "DOCNUM", p.DocNum);
  AppendOptional(e, "SNILS", p.Snils);
  AppendForced(e, "OKATOG", p.Okatog);
  // An unset Kladrg leaves KLADRG out; a set but empty one still writes an empty element.
  if (p.Kladrg) AppendForced(e, "KLADRG", *p.Kladrg);
  AppendOptional(e, "OKATOP", p.Okatop);
  return e;
}

xml::Document NewZlList(const ZlListHeader& h) {
  xml::Document doc = xml::Document::create("ZL_LIST");
  const xml::Element z = doc.root().append("ZGLV");
  // This is the same version text as PERS_LIST, so both files of a package carry one VERSION.
  AppendForced(z, "VERSION", QString::fromLatin1(kRegistryVersion));
  AppendForced(z, "DATA", h.Data);
  AppendForced(z, "FILENAME", h.FileName);
  return doc;
}

xml::Element AppendSchet(const xml::Element& zlList, const SchetRecord& s) {
  const xml::Element e = zlList.append("SCHET");
  AppendForced(e, "CODE", s.Code);
  AppendForced(e, "CODE_MO", s.CodeMo);
  AppendForced(e, "YEAR", s.Year);
  AppendForced(e, "MONTH", s.Month);
  AppendForced(e, "NSCHET", s.Nschet);
  AppendForced(e, "DSCHET", s.Dschet);
  AppendForced(e, "SUMMAV", s.Summav);
  // Four KOL_KD are always written, one per hospital type 1 to 4 in that order. With BedDays {5,
  // 0, 0, 2} the output is KOL_KD TS="1" with 5, two empty KOL_KD, then KOL_KD TS="4" with 2. A
  // zero or negative count gives an empty element without TS.
  for (int tip = 1; tip <= 4; ++tip) {
    const qint64 days = s.BedDays[size_t(tip - 1)];
    if (days > 0)
      AppendForced(e, "KOL_KD", QString::number(days)).setAttribute("TS", QString::number(tip));
    else
      AppendForced(e, "KOL_KD", QString());
  }
  return e;
}

xml::Element AppendZap(const xml::Element& zlList, const QString& nZap, const QString& prNov) {
  const xml::Element e = zlList.append("ZAP");
  // N_ZAP and PR_NOV come first, so the PACIENT and SLUCH elements appended later follow them.
  AppendForced(e, "N_ZAP", nZap);
  AppendForced(e, "PR_NOV", prNov);
  return e;
}

xml::Element AppendPacient(const xml::Element& zap, const PacientRecord& p) {
  const xml::Element e = zap.append("PACIENT");
  AppendForced(e, "ID_PAC", p.IdPac);
  AppendForced(e, "VPOLIS", p.Vpolis);
  AppendForced(e, "SPOLIS", p.Spolis);
  AppendForced(e, "NPOLIS", p.Npolis);
  AppendForced(e, "ST_OKATO", p.StOkato);
  AppendForced(e, "SMO", p.Smo);
  AppendForced(e, "SMO_OGRN", p.SmoOgrn);
  AppendForced(e, "SMO_OK", p.SmoOk);
  AppendOptional(e, "MCOD", p.Mcod);
  AppendOptional(e, "PR_DATE_1", p.PrDate1);
  AppendOptional(e, "PR_DATE_2", p.PrDate2);
  AppendForced(e, "NOVOR", p.Novor);
  // VNOV_D is left out entirely when empty or "0", rather than written empty.
  if (Meaningful(p.VnovD)) AppendForced(e, "VNOV_D", p.VnovD);
  return e;
}

SluchElements AppendStaySluch(const xml::Element& zap, const StaySluchRecord& s) {
  SluchElements out;
  // The SLUCH element is handed back in the result so the caller can append further children to
  // it.
  const xml::Element e = out.Sluch = zap.append("SLUCH");
  AppendForced(e, "IDCASE", s.IdCase);
  // The stay SLUCH always writes NUM_MTL "0", whatever the record holds.
  AppendForced(e, "NUM_MTL", QStringLiteral("0"));
  AppendForced(e, "USL_OK", s.UslOk);
  AppendForced(e, "VIDPOM", s.Vidpom);
  // DZ needs both a set optional and non-empty text.
  if (s.Dz) AppendOptional(e, "DZ", *s.Dz);
  AppendForced(e, "FOR_POM", s.ForPom);
  AppendForced(e, "EXTR", s.Extr);
  AppendForced(e, "LPU", s.Lpu);
  AppendForced(e, "PODR", s.Podr);
  AppendForced(e, "PROFIL", s.Profil);
  AppendForced(e, "DET", s.Det);
  AppendOptional(e, "TAL_D", s.TalD);
  AppendOptional(e, "TAL_P", s.TalP);
  AppendForced(e, "NHISTORY", s.NHistory);
  AppendForced(e, "P_PER", s.PPer);
  AppendForced(e, "DATE_1", s.Date1);
  AppendForced(e, "DATE_2", s.Date2);
  AppendOptional(e, "DS0", s.Ds0);
  AppendForced(e, "DS1", s.Ds1);
  // Each DS2 is a wrapper element holding one CODE_DS, whereas each DS3 below is a flat element
  // with the code as its text.
  for (const QString& d : s.Ds2) AppendForced(e.append("DS2"), "CODE_DS", d);
  for (const QString& d : s.Ds3) AppendForced(e, "DS3", d);
  if (Meaningful(s.VnovM)) AppendForced(e, "VNOV_M", s.VnovM);
  AppendOptional(e, "REF_COST_DATE", s.RefCostDate);
  AppendOptional(e, "CODE_MES1", s.CodeMes1);
  AppendForced(e, "RSLT", s.Rslt);
  AppendForced(e, "RANKIN", s.Rankin);
  AppendForced(e, "ISHOD", s.Ishod);
  AppendForced(e, "PRVS", s.Prvs);
  AppendDoctorSpeciality(e, s.VersSpec);
  AppendForced(e, "IDDOKT", s.Iddokt);
  AppendForced(e, "IDSP", s.Idsp);
  AppendForced(e, "ED_KOL", kEdKol);
  AppendOptional(e, "DISE_TIME", s.DiseTime);
  // SUMV is created empty here and returned in Sumv for the caller to fill once the sums are
  // known. Its place in the element order is fixed at this point.
  out.Sumv = AppendForced(e, "SUMV", QString());
  // Without PaymentBlock no OPLATA, SUMP or sanction is written, and Sump stays a default element.
  if (s.PaymentBlock) {
    AppendForced(e, "OPLATA", s.Oplata);
    out.Sump = AppendForced(e, "SUMP", QString());
    // The SANK elements are written only when SankIt is set; otherwise the entries in Sank are
    // ignored.
    if (s.SankIt) {
      AppendForced(e, "SANK_IT", *s.SankIt);
      for (const SankRecord& k : s.Sank) {
        const xml::Element se = e.append("SANK");
        AppendForced(se, "S_CODE", k.SCode);
        AppendForced(se, "S_SUM", k.SSum);
        AppendForced(se, "S_TIP", k.STip);
        AppendForced(se, "S_OSN", k.SOsn);
        AppendOptional(se, "S_COM", k.SCom);
        AppendForced(se, "S_IST", k.SIst);
      }
    }
  }
  if (s.Dopfond) AppendOptional(e, "DOPFOND", *s.Dopfond);
  return out;
}

SluchElements AppendTreatmentSluch(const xml::Element& zap, const TreatmentSluchRecord& s) {
  SluchElements out;
  const xml::Element e = out.Sluch = zap.append("SLUCH");
  AppendForced(e, "IDCASE", s.IdCase);
  // Unlike the stay SLUCH, NUM_MTL comes from the record here.
  AppendForced(e, "NUM_MTL", s.NumMtl);
  AppendForced(e, "USL_OK", s.UslOk);
  AppendForced(e, "VIDPOM", s.Vidpom);
  AppendForced(e, "FOR_POM", s.ForPom);
  // VIDPOM is compared after trimming, so " 32" also enables VID_HMP and METOD_HMP. For any other
  // value both are dropped even when filled.
  if (s.Vidpom.trimmed() == QLatin1String("32")) {
    AppendOptional(e, "VID_HMP", s.VidHmp);
    AppendOptional(e, "METOD_HMP", s.MetodHmp);
  }
  AppendForced(e, "EXTR", s.Extr);
  AppendForced(e, "LPU", s.Lpu);
  AppendForced(e, "PODR", s.Podr);
  AppendForced(e, "PROFIL", s.Profil);
  AppendForced(e, "PROFIL_BED", s.ProfilBed);
  AppendForced(e, "DET", s.Det);
  AppendForced(e, "NHISTORY", s.NHistory);
  AppendForced(e, "DATE_1", s.Date1);
  AppendForced(e, "DATE_2", s.Date2);
  AppendForced(e, "DS1", s.Ds1);
  // Each DS2 holds its CODE_DS and, when not empty, a CODE_MES.
  for (const Ds2Record& d : s.Ds2) {
    const xml::Element de = e.append("DS2");
    AppendForced(de, "CODE_DS", d.CodeDs);
    AppendOptional(de, "CODE_MES", d.CodeMes);
  }
  for (const QString& d : s.Ds3) AppendForced(e, "DS3", d);
  AppendForced(e, "CODE_MES1", s.CodeMes1);
  AppendForced(e, "QUALITY_MES1", s.QualityMes1);
  AppendOptional(e, "MES_IT", s.MesIt);
  AppendOptional(e, "DS_IT", s.DsIt);
  AppendOptional(e, "KD_IT", s.KdIt);
  AppendForced(e, "TELEMED", s.Telemed);
  AppendForced(e, "RSLT", s.Rslt);
  AppendForced(e, "ISHOD", s.Ishod);
  AppendForced(e, "CURATION", s.Curation);
  // With DoctorAsText, PRVS and IDDOKT are the literal "0" followed by VR_SPEC and VR_FIO, and
  // VERS_SPEC is never written. Otherwise the record's PRVS and IDDOKT are written, with VERS_SPEC
  // between them unless it is "V004".
  if (s.DoctorAsText) {
    AppendForced(e, "PRVS", QStringLiteral("0"));
    AppendForced(e, "IDDOKT", QStringLiteral("0"));
    AppendForced(e, "VR_SPEC", s.VrSpec);
    AppendForced(e, "VR_FIO", s.VrFio);
  } else {
    AppendForced(e, "PRVS", s.Prvs);
    AppendDoctorSpeciality(e, s.VersSpec);
    AppendForced(e, "IDDOKT", s.Iddokt);
  }
  AppendForced(e, "IDSP", s.Idsp);
  AppendForced(e, "ED_KOL", kEdKol);
  AppendOptional(e, "STAN_OBSL", s.StanObsl);
  AppendOptional(e, "STAN_LECEN", s.StanLecen);
  AppendOptional(e, "SOVM_P", s.SovmP);
  // SUMV and SUMV_ONE are both empty placeholders handed back for the caller to fill; FUNDING,
  // when written, lands after them.
  out.Sumv = AppendForced(e, "SUMV", QString());
  out.SumvOne = AppendForced(e, "SUMV_ONE", QString());
  if (Meaningful(s.Funding)) AppendForced(e, "FUNDING", s.Funding);
  // Here PaymentBlock adds only SUMP, with no OPLATA or sanctions.
  if (s.PaymentBlock) out.Sump = AppendForced(e, "SUMP", QString());
  return out;
}

xml::Element AppendLekar(const xml::Element& sluch, const LekarRecord& l) {
  const xml::Element e = sluch.append("LEKAR");
  AppendForced(e, "MNN", l.Mnn);
  AppendForced(e, "TNN", l.Tnn);
  AppendForced(e, "FORMA", l.Forma);
  // DOZ and KOL each nest an ED and a VALUE child.
  const xml::Element doz = e.append("DOZ");
  AppendForced(doz, "ED", l.DozEd);
  AppendForced(doz, "VALUE", l.DozValue);
  const xml::Element kol = e.append("KOL");
  AppendForced(kol, "ED", l.KolEd);
  AppendForced(kol, "VALUE", l.KolValue);
  AppendForced(e, "DATE_1", l.Date1);
  AppendForced(e, "DATE_2", l.Date2);
  return e;
}

xml::Element AppendUsl(const xml::Element& sluch, const UslRecord& u) {
  const xml::Element e = sluch.append("USL");
  AppendForced(e, "IDSERV", u.Idserv);
  AppendForced(e, "LPU", u.Lpu);
  AppendForced(e, "PODR", u.Podr);
  AppendForced(e, "PROFIL", u.Profil);
  AppendForced(e, "DET", u.Det);
  AppendForced(e, "DATE_IN", u.DateIn);
  AppendForced(e, "DATE_OUT", u.DateOut);
  AppendForced(e, "DS", u.Ds);
  AppendForced(e, "CODE_USL", u.CodeUsl);
  AppendOptional(e, "CODE_ANEST", u.CodeAnest);
  AppendForced(e, "KOL_USL", u.KolUsl);
  AppendForced(e, "TARIF", u.Tarif);
  AppendForced(e, "SUMV_USL", u.SumvUsl);
  AppendForced(e, "SUMV_USL_ONE", u.SumvUslOne);
  AppendForced(e, "PRVS", u.Prvs);
  AppendForced(e, "CODE_MD", u.CodeMd);
  // NPL appears only when set; a set but empty value writes an empty element.
  if (u.Npl) AppendForced(e, "NPL", *u.Npl);
  return e;
}

PackageAccount ReadPackageAccount(const xml::Document& caseFile) {
  // Only the first SCHET is read. A missing one raises xml::Error before any value is converted.
  const xml::Element schet = caseFile.first("SCHET");
  if (!schet) throw xml::Error(QStringLiteral("В файле реестра нет элемента SCHET"));
  return ReadPackageAccount(schet);
}

PackageAccount ReadPackageAccount(const xml::Element& schet) {
  PackageAccount a;
  // CODE must be a whole number; empty or other text makes XmlIntValue raise ConversionError.
  a.Code = XmlIntValue(schet.childText("CODE"));
  a.Nschet = schet.childText("NSCHET").trimmed();
  // An empty or blank NSCHET becomes "0", so the account number is never empty.
  if (a.Nschet.isEmpty()) a.Nschet = QStringLiteral("0");
  // DSCHET is parsed by XmlDateValue and placed at midnight, so any time in the text is dropped.
  a.Dschet = QDateTime(XmlDateValue(schet.childText("DSCHET")), QTime(0, 0));
  return a;
}

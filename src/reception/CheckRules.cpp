/*
 * Applies the check rules to one record of a received report and collects its findings in a
 * CheckOutcome. There are three kinds of finding: МЭК errors with a code and case id, passed to
 * AddMekError; blocking errors, which set RowErrorFlag; and warnings, which set RowWarningFlag.
 * Blocking errors and warnings append their text to MekErrorText. ApplyCheckRules builds a
 * RuleWalk over the record, the pricing cursor row, the stay's facts, the run environment and the
 * optional lookups, then runs its groups in a fixed order that is also the order of the texts in
 * the act. Standards are tested by WalkMesRules through caller-supplied verbs. NameFindings and
 * YearFindings return texts that the walk adds as warnings or blocks.
 */
#include "reception/CheckRules.h"

#include <QSqlQuery>
#include <QVariant>

#include <array>

#include "common/ConversionError.h"
#include "common/Dates.h"
#include "common/ReportPeriod.h"
#include "common/Text.h"

namespace {

// A whole number of a text column; blank gives 0.
int textInteger(const QString& text) {
  // " 12 " gives 12; "1a" throws ConversionError rather than reading as 0.
  const QString t = text.trimmed();
  if (t.isEmpty()) return 0;
  bool ok = false;
  const int n = t.toInt(&ok);
  if (!ok) throw ConversionError::notInteger(text);
  return n;
}

// Collects the findings of one record.
class Findings {
 public:
  explicit Findings(CheckOutcome& out) : out_(out) {}
  void mek(quint16 code, const QString& text, int caseId) { AddMekError(out_.mek, text, code, caseId); }
  void block(const QString& text) {
    // Blocking errors and warnings append their text directly, with no separator, so each text
    // carries its own closing punctuation.
    out_.RowErrorFlag = true;
    out_.mek.MekErrorText += text;
  }
  void info(const QString& text) {
    out_.RowWarningFlag = true;
    out_.mek.MekErrorText += text;
  }

 private:
  CheckOutcome& out_;
};

}  // namespace

bool MesLevelIs(const QString& mesCode, QChar first, QChar twelfth) {
  const QString t = mesCode.trimmed();
  // A code passes a level test when its trimmed text starts with the first character or has the
  // twelfth character at position 11; a code shorter than 12 characters is tested only on its
  // first character.
  return t.startsWith(first) || (t.size() >= 12 && t.at(11) == twelfth);
}

namespace {

// The three level tests of a standard against the bed profile's level columns: each that holds
// and whose column is "-" gives one finding.
void levelFindings(const QString& code, const std::array<QString, 3>& columns, const std::function<void()>& found) {
  // The pairs line up with the columns in order (first with UR_R or ACC_URR, and so on). Each pair
  // is tested on its own, so one code can give up to three findings.
  const std::pair<QChar, QChar> levels[] = {{u'3', u'1'}, {u'4', u'2'}, {u'5', u'3'}};
  for (size_t i = 0; i < columns.size(); ++i)
    if (MesLevelIs(code, levels[i].first, levels[i].second) && IsDash(columns[i])) found();
}

}  // namespace

void WalkMesRules(const CheckRow& row, bool mesGiven, const QString& mainCode, bool licenceDuplicatesFound,
                  const MesVerbs& verbs) {
  const QString mes = row.KOD_MES.trimmed();
  const QString nozolog = row.NOZOLOG.trimmed();
  // The main standard is tested only when one is given and the payment kind is 1 or 7.
  if (mesGiven && (row.OPLAT == 1 || row.OPLAT == 7)) {
    if (nozolog.isEmpty()) verbs.fault(QStringLiteral("Несущ.МЭС.по осн.заб.(") + mes + QStringLiteral(")."));
    // The level tests are skipped when licence duplicates were found, when OSH32 is not zero or
    // when the standard has no nosology list.
    if (!licenceDuplicatesFound && IsZero(row.OSH32) && !nozolog.isEmpty())
      levelFindings(row.KOD_MES, {row.UR_R, row.UR_G, row.UR_K}, [&] {
        verbs.level(QStringLiteral("Несоот.ур.проф.койки МЭСу по осн.заб.(") + mes + QStringLiteral(")."));
      });
    // The optional hook runs between the level tests and the diagnosis test of the main standard;
    // an empty hook is skipped.
    if (verbs.afterMainLevels) verbs.afterMainLevels();
    const QString stacDiag = row.STAC_DIAG.trimmed();
    if (!nozolog.isEmpty() && !DiagnosisInCodeList(stacDiag, nozolog))
      verbs.fault(QStringLiteral("Несоот.диаг.МЭСу по осн.заб.(") + mainCode + QStringLiteral(", ") + stacDiag +
                  QStringLiteral(")."));
  }

  const QString mesAcc = row.MES_ACC.trimmed();
  // Accompanying standards are walked only when both MES_ACC and ACCOMP are non-blank.
  if (mesAcc.isEmpty() || row.ACCOMP.trimmed().isEmpty()) return;
  const QString accNoz = row.ACC_NOZ.trimmed();
  const int n = AccompanyingMesCount(mesAcc);
  for (int i = 1; i <= n; ++i) {
    const QString m = AccompanyingValue(mesAcc, i);
    const QString noz = AccompanyingValue(accNoz, i);
    const QString number = QString::number(i);
    // A missing standard or nosology list is reported and the loop goes on; the tests below are
    // then skipped by their own emptiness checks.
    if (noz.isEmpty() || m.isEmpty())
      verbs.noAccompanying(QStringLiteral("Несущ.МЭС.по соп.заб.№") + number + QStringLiteral("(") + m +
                           QStringLiteral(")."));
    if (!m.isEmpty() && !licenceDuplicatesFound && IsZero(row.OSH32) && !noz.isEmpty())
      levelFindings(m,
                    {AccompanyingValue(row.ACC_URR, i), AccompanyingValue(row.ACC_URG, i),
                     AccompanyingValue(row.ACC_URK, i)},
                    [&] {
                      verbs.level(QStringLiteral("Несоот.ур.проф.койки МЭСу по соп.заб.№") + number +
                                  QStringLiteral("(") + m + QStringLiteral(")."));
                    });
    const QString acc = AccompanyingValue(row.ACCOMP, i);
    if (!noz.isEmpty() && !DiagnosisInCodeList(acc, noz))
      verbs.fault(QStringLiteral("Несоот.диаг.МЭСу по соп.заб.№") + number + QStringLiteral("(") + m +
                  QStringLiteral(", ") + acc + QStringLiteral(")."));
  }
}

int AccompanyingMesCount(const QString& mesAcc) {
  QString n;
  // The count is the text between the tags "_" and "="; a value that does not parse as a number
  // gives 0, and the loop is skipped.
  ExtractTaggedValue(QStringLiteral("_"), QStringLiteral("="), mesAcc, true, n);
  bool ok = false;
  const int count = n.trimmed().toInt(&ok);
  return ok ? count : 0;
}

QString AccompanyingValue(const QString& column, int i) {
  QString value;
  // Item i is the text tagged "_i=" up to ";", so item 2 is looked up under "_2=".
  ExtractTaggedValue(QStringLiteral("_%1=").arg(i), QStringLiteral(";"), column, false, value);
  return value;
}

namespace {

// One record's rules, in the order their findings reach the act.
struct RuleWalk {
  const CheckRow& row;
  const CursorRow& cursor;
  const StayFacts& stay;
  const CheckEnv& env;
  const CheckLookups& lookups;
  CheckOutcome& out;
  Findings f{out};
  // Population 0 marks local residents; most rules below differ between local and out-of-region
  // records.
  bool local = env.Population == 0;
  bool xmlRoute = env.XmlPackagesFound && env.RegistrySource == 2;
  int id = row.ID_ILL;
  int cursorId = env.CurrentCaseId;
  // Payment kinds 1 and 7 are tested together by several rules.
  bool omsOrRehab = row.OPLAT == 1 || row.OPLAT == 7;

  // Dates of registry packages, read from the pricing cursor.
  void packageDates() {
    // Package dates are tested only for a present cursor row on the XML route whose end date is 1
    // January 2017 or later.
    if (cursor.present && xmlRoute && cursor.date_end.isValid() && cursor.date_end >= QDate(2017, 1, 1)) {
      if (env.CurOplat == 6 && !cursor.TAL_D.isValid())
        f.mek(52, QStringLiteral("Не указана дата выдачи талона на ВМП."), cursorId);
      if (env.CurOplat == 6 && !cursor.TAL_P.isValid())
        f.mek(52, QStringLiteral("Не указана дата план.госп. по ВМП."), cursorId);
      const QString pPer = cursor.P_PER.trimmed();
      if (pPer.isEmpty()) {
        f.mek(52, QStringLiteral("Не указан признак перевода."), cursorId);
      } else {
        bool ok = false;
        const int v = pPer.toInt(&ok);
        // P_PER must be an integer from 1 to 4: "5" or "x" gives МЭК 53, while a blank value
        // already gave МЭК 52 above.
        if (!ok || v < 1 || v > 4)
          f.mek(53, QStringLiteral("Недопустимое значение(") + cursor.P_PER + QStringLiteral(") признака перевода."),
                cursorId);
      }
    }
  }

  // Repeat cases in the fund's database.
  void repeatsAndCodedFields() {
    // Repeat cases are looked up only when SUM_MEK is -1 rouble and a lookup is supplied.
    if ((env.WhoDetail < 2 || env.ReportMode == 0) && row.SUM_MEK == Money::fromRoubles(-1) && lookups.RepeatCases)
      lookups.RepeatCases(env.Population, row, out.mek);

    // Coded fields of a record with a standard.
    if (!row.KOD_MES.trimmed().isEmpty()) {
      // For local residents these coded-field flags are МЭК 52 errors; for out-of-region records
      // they are blocking errors.
      const std::pair<const Flag*, const char*> coded[] = {
          {&row.OSH2, "Невозм.зн.поля STAN_OBSL."}, {&row.OSH3, "Невозм.зн.поля STAN_LECEN."},
          {&row.OSH4, "Невозм.зн.поля KASH_MES."},  {&row.OSH7, "Невозм.зн.поля KURACIA."},
          {&row.OSH8, "Невозм.зн.поля EXTREN."},    {&row.OSH10, "Невозм.зн.поля INTERRUPT."}};
      for (const auto& [flag, text] : coded) {
        if (!IsSet(*flag)) continue;
        if (local)
          f.mek(52, QString::fromUtf8(text), id);
        else
          f.block(QString::fromUtf8(text));
      }
    }

    // Identification runs only for out-of-region records with registry packages and a supplied
    // lookup.
    if (!local && env.XmlPackagesFound && lookups.Identify) lookups.Identify(row, out.mek);
  }

  // Registry packages: speciality, bed profile, medicines.
  void packageFields() {
    if (env.XmlPackagesFound) {
      // prvs_err 1 gives МЭК 69; -1 (speciality not in V004) gives a blocking error.
      if (row.prvs_err == 1)
        f.mek(69, QStringLiteral("спец.(код: ") + row.prvs + QStringLiteral(") недопустима в системе ОМС"), id);
      if (row.prvs_err == -1)
        f.block(QStringLiteral("спец.(код: ") + row.prvs + QStringLiteral(") не найдена в справочнике V004"));
      if (row.prof_err == 1) f.block(QStringLiteral("Проф.койки не указан или не оплачивается по ОМС"));
      if (row.prof_err == 2)
        f.mek(53,
              QStringLiteral("Проф.койки(код: ") + row.p_bed + QStringLiteral(") не соотв.профилю мед.пом.(код: ") +
                  QString::number(row.pr_fed) + QStringLiteral(")"),
              id);
      // Medicine errors count only for reports dated 1 February 2017 or later.
      if (!row.Lekar_err.trimmed().isEmpty() && row.date_rep.isValid() && row.date_rep >= QDate(2017, 2, 1))
        f.mek(53, row.Lekar_err, id);
    }
  }

  // Attachment of local residents; documents of out-of-region patients of registry packages.
  void attachmentAndDocuments() {
    if (local) {
      if (row.mcod.trimmed().isEmpty()) f.mek(57, QStringLiteral("Отсутствует код прикрепления"), id);
    } else if (env.XmlPackagesFound) {
      const bool noDocument = row.h_docser.trimmed().isEmpty() && row.h_docnum.trimmed().isEmpty();
      // Policy type 3 exempts the patient from both document tests.
      if (row.h_vpolis != 3 && noDocument) f.mek(53, QStringLiteral("Не записан паспорт у иногороднего больного"), id);
      if (row.h_vpolis != 3 && !noDocument && row.h_fdocs == 0)
        f.mek(53, QStringLiteral("У иногороднего больного не указан тип паспорта"), id);
      if ((row.h_fdocs == 1 || row.h_fdocs == 14) && row.DR.isValid() && row.DIN_STAC.isValid()) {
        const qint64 days = row.DR.daysTo(row.DIN_STAC);
        // Document types 1 and 14 are refused under 14 whole years of age: 1826 days is 4.99
        // years, truncated to 4, which gives the finding. The first 31 days are exempt.
        if (days > 31 && static_cast<qint64>(days / 365.25) < 14)
          f.mek(53, QStringLiteral("У иногороднего больного до 14 лет не может быть паспорта."), id);
      }
    }
  }

  // Fields of the record and the stay.
  void recordFields() {
    if (omsOrRehab && row.DIAGGRP_ERR == 1) f.mek(53, QStringLiteral("Отсутствует подрубрика для диагноза"), id);
    // This finding and the package-date findings use the cursor's case id, not the record's.
    if (IsSet(row.TALON_ERR)) f.mek(53, QStringLiteral("Талон на ВМП выдан позже госп.более чем на день"), cursorId);
    if (IsSet(row.osh47)) f.mek(53, QStringLiteral("Не указан МЭС по осн.заболеванию"), id);
    if (IsSet(row.osh48)) f.mek(53, QStringLiteral("В стат.карте не указан МКБ по осн.заболеванию"), id);
    if (IsSet(row.OSH5)) f.mek(53, QStringLiteral("Невозм.зн.поля \"Результат лечения\"."), id);
    if (IsSet(row.OSH6))
      f.mek(53,
            QStringLiteral("Невозм.зн.поля \"Исход лечения\".(Исход лечения \"продолжает лечение в отделении\" может "
                           "заполняться только на на койках фтизиатрического, психиатрического и наркологического "
                           "профиля)"),
            id);
    if (IsSet(row.OSH11)) f.mek(53, QStringLiteral("Отс.проф.в МТЛ."), id);
    if (IsSet(row.OSH12)) f.mek(53, QStringLiteral("Отс.диаг.в МТЛ."), id);
    if (IsSet(row.OSH14)) f.block(QStringLiteral("Отс.зак.сл.в МТЛ."));
    if (IsSet(row.OSH15)) f.mek(53, QStringLiteral("Отс.рез.леч.в МТЛ."), id);
    if (IsSet(row.OSH16)) f.mek(53, QStringLiteral("Отс.исх.леч.в МТЛ."), id);
    if (IsSet(row.OSH17)) f.block(QStringLiteral("Невозм.зн.поля DOKUMENT."));
    if (IsSet(row.OSH18)) f.mek(53, QStringLiteral("Невозм.зн.поля POL."), id);
    if (IsSet(row.OSH19)) f.mek(53, QStringLiteral("Отс.дата рожд."), id);
    if (IsSet(row.OSH27)) f.mek(57, QStringLiteral("Не зап.ни один док."), id);
    if (IsSet(row.OSH20)) f.mek(53, QStringLiteral("Несоот.стр.комп. и обл.стр.комп."), id);
  }

  // The main and the three accompanying diagnoses against the directory.
  void diagnoses() {
    // Main diagnosis: both unknown codes and mismatches are МЭК 53. First accompanying diagnosis:
    // unknown is МЭК 53, mismatches block. Second and third: both block.
    struct DiagFlags {
      const Flag *unknown, *notPaid, *sex, *age;
      QString place;
      bool unknownBlocks;
      bool mismatchBlocks;
    };
    const DiagFlags diags[] = {
        {&row.OSH21_1, &row.OSH21_2, &row.OSH21_3, &row.OSH21_4, QStringLiteral("по осн.заб."), false, false},
        {&row.OSH22_1, &row.OSH22_2, &row.OSH22_3, &row.OSH22_4, QStringLiteral("по соп.заб.№1."), false, true},
        {&row.OSH23_1, &row.OSH23_2, &row.OSH23_3, &row.OSH23_4, QStringLiteral("по соп.заб.№2."), true, true},
        {&row.OSH24_1, &row.OSH24_2, &row.OSH24_3, &row.OSH24_4, QStringLiteral("по соп.заб.№3."), true, true},
    };
    for (const DiagFlags& d : diags) {
      const QString unknown = QStringLiteral("Несущ.шифр МКБ ") + d.place;
      if (IsSet(*d.unknown)) {
        if (d.unknownBlocks)
          f.block(unknown);
        else
          f.mek(53, unknown, id);
      }
      // Payment, sex and age are tested only when the unknown-code flag is zero.
      if (!IsZero(*d.unknown)) continue;
      if (IsSet(*d.notPaid)) f.mek(61, QStringLiteral("Не оплач.диаг.по ОМС ") + d.place, id);
      const QString sex = QStringLiteral("Несоот.нозол. и пола ") + d.place;
      const QString age = QStringLiteral("Несоот.нозол. и возр.") + d.place;
      for (const auto& [flag, text] : {std::pair{d.sex, sex}, std::pair{d.age, age}}) {
        if (!IsSet(*flag)) continue;
        if (d.mismatchBlocks)
          f.block(text);
        else
          f.mek(53, text, id);
      }
    }
  }

  // Tariffs, licences, repeats, days off, newborns, IVF stages, plans, insurer.
  void tariffsAndPlans() {
    if (local && IsSet(row.RANKIN_ERR))
      f.mek(65, QStringLiteral("Несоответствие тарифа за оказанную медицинскую помощь (Rankin)."), id);
    // A start date like the pricing's date switches: August 2017 and every month after it.
    if (local && IsSet(row.CNT_USL_ERR) && FromMonthOf2017(env.Year, env.Month, 8))
      f.mek(118, QStringLiteral("Отсутствуют услуги \"A16.12.004.009\" по данному методу ВМП"), cursorId);
    // MES_ERR holds the stay type in its first character and the code from its third character: "2
    // 123" gives code "123" and type "2".
    if (!row.KOD_MES.trimmed().isEmpty() && !row.MES_ERR.isEmpty())
      f.mek(53,
            QStringLiteral("Несоот.кода МЭС(") + row.MES_ERR.mid(2) + QStringLiteral(") типу стац(") +
                row.MES_ERR.left(1) + QStringLiteral(")."),
            id);
    if (IsSet(row.OSH32)) f.mek(66, QStringLiteral("Отс.лиц."), id);
    // This repeat test applies only to WhoDetail 2 outside January.
    if (env.WhoDetail == 2 && env.Month != 1 && row.osh_povtor == 1)
      f.mek(55, QStringLiteral("Повторно предъявленный случай не предъявлялся в прошлом месяце!"), id);
    if (row.osh_povtor == 2) f.mek(62, QStringLiteral("На повторно предъявленный случай не было санкций!"), id);
    if (IsSet(row.OSH49))
      f.mek(53, QStringLiteral("Дата поступления (перевода, выписки) в выходные (праздничные)дни;"), id);
    if (textInteger(row.novor) > 0 && row.DR.isValid() && row.DIN_STAC.isValid() && row.DR.daysTo(row.DIN_STAC) > 60)
      f.mek(53, QStringLiteral("У ребёнка старше двух месяцев не может стоять признак новорожденного."), id);
    if (!row.eco_err.isEmpty()) {
      // eco_err "N 3" gives "Пропущен этап ЭКО №3."; a first letter other than N, R or E gives no
      // finding.
      const QString stage = row.eco_err.mid(2, 1);
      switch (row.eco_err.at(0).unicode()) {
        case u'N':
          f.mek(65, QStringLiteral("Пропущен этап ЭКО №") + stage + QStringLiteral("."), id);
          break;
        case u'R':
          f.mek(65, QStringLiteral("Повторное предъявление этапа ЭКО №") + stage + QStringLiteral("."), id);
          break;
        case u'E':
          f.mek(65, QStringLiteral("Все этапы ЭКО должны быть внутри одного случая"), id);
          break;
        default:
          break;
      }
    }
    if (IsSet(row.plan_err))
      f.mek(66, QStringLiteral("На данный профиль (") + cursor.PR_OMS + QStringLiteral(") нет плана."), id);
    if (IsSet(row.plan_err2))
      f.mek(66,
            QStringLiteral("На данный уровень (") + QString::number(MesCodeLevel(row.KOD_MES)) +
                QStringLiteral(") нет плана."),
            id);
    if (IsSet(row.OSH33)) f.mek(66, QStringLiteral("Кол-во соп.заб.прев.допуст.кол-во для город.и район.уровней"), id);
    if (row.h_smook.trimmed() == QLatin1String("37000") && row.h_smocod.trimmed().isEmpty())
      f.mek(53, QStringLiteral("Неизвестная СМО"), id);
  }

  // The standards of the main and the accompanying diseases.
  void standards() {
    const QString mes = row.KOD_MES.trimmed();
    // For local records the standard counts as given when the untrimmed code is non-empty, and the
    // trimmed code is shown. For out-of-region records the test uses the trimmed code, and the
    // untrimmed code is shown. The hook after the main levels is left empty.
    WalkMesRules(row, local ? !row.KOD_MES.isEmpty() : !mes.isEmpty(), local ? mes : row.KOD_MES,
                 env.LicenceDuplicatesFound,
                 {[this](const QString& text) { f.block(text); }, [this](const QString& text) { f.info(text); },
                  [this](const QString& text) { f.mek(52, text, id); }, {}});
  }

  // Results against the stay card, district, dates, policy, names.
  void resultsAndPatient() {
    // Both card comparisons are skipped for stays that have a record of VID_MTL 1.
    if (IsSet(row.OSH34) && !stay.HasVidMtl1) f.block(QStringLiteral("Несоот.рез.леч.по стац.карте и посл.МТЛ."));
    if (IsSet(row.OSH35) && !stay.HasVidMtl1) f.block(QStringLiteral("Несоот.исх.леч.по стац.карте и посл.МТЛ."));
    if (IsSet(row.OSH39)) f.info(QStringLiteral("Нет кода МЭС по реанимации"));
    // RAION is required only for local records without registry packages and with registry source
    // 0.
    if (local && !env.XmlPackagesFound && env.RegistrySource == 0 && row.RAION.trimmed().isEmpty())
      f.block(QStringLiteral("Не зап.поле RAION."));
    for (const QString& text : YearFindings(row)) f.block(text);
    if (row.COMP_NAME.contains(kUninsured) && !row.SERIA.trimmed().isEmpty() && !row.NUMBER.trimmed().isEmpty())
      f.block(QStringLiteral("Запол.полис у не застр.бол."));
    if (!local) {
      if (row.COMP_NAME.contains(QStringLiteral("ДРУГИЕ ГОСУДАРСТВА")))
        f.block(QStringLiteral("Население из \"Других государств\" не принимается к оплате по ОМС."));
      if (env.XmlPackagesFound && row.pr_fed == 0) f.block(QStringLiteral("Отсутствие профиля в МТЛ"));
      if (row.STAC_DIAG.trimmed().isEmpty()) f.block(QStringLiteral("Отсутствие диагноза по основному заболеванию"));
      if (row.pol != 1 && row.pol != 2) f.block(QStringLiteral("Невозможное значение \"пол пациента\""));
      const QString number = row.NUMBER.trimmed();
      // A missing policy blocks only when the stay's age lookup is supplied and gives more than
      // two months.
      if (!row.COMP_NAME.contains(kUninsured) && (number.isEmpty() || number == QLatin1String("0")) &&
          lookups.StayAgeMonths && lookups.StayAgeMonths(id) > 2)
        f.block(QStringLiteral("Не запол.полис у застр.бол."));
    }
    for (const QString& text : NameFindings(row)) f.info(text);
  }

  // Also for budget records: insurer, ages, dates, representatives, services, veterans.
  void everyKind() {
    if (IsSet(row.OSH41)) f.block(QStringLiteral("Отсутствует код страховой компании."));
    if (IsSet(row.OSH42)) f.block(QStringLiteral("Несоотв.возраста профилю койки."));
    if (IsSet(row.OSH36)) f.block(QStringLiteral("Несоот.дат по стац.карте и МТЛ."));
    if (row.STARTD.isValid() && row.FINISH.isValid() && row.STARTD > row.FINISH)
      f.block(QStringLiteral("Дата окончания лечения по МТЛ меньше даты начала лечения."));
    if (IsSet(row.OSH38) && !stay.HasVidMtl1)
      f.mek(53, QStringLiteral("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ."), id);
    const std::pair<int, const char*> parents[] = {
        {row.OSH_PAR0, "У ребенка в возрасте до 3 месяцев не заполнены данные о родителе."},
        {row.OSH_PAR1, "В данных представителя не заполнена фамилия."},
        {row.OSH_PAR2, "В данных представителя не заполнено имя."},
        {row.OSH_PAR3, "В данных представителя не заполнено отчество."},
        {row.OSH_PAR4, "В данных представителя не заполнена дата рождения."},
        {row.OSH_PAR5, "В данных представителя не заполнена серия,номер полиса."},
        {row.OSH_PAR6, "В данных представителя не указана область проживания"},
        {row.OSH_PAR7, "Несовпадение области проживания представителя и ребенка"}};
    for (const auto& [flag, text] : parents)
      if (flag == 1) f.block((local ? QString() : QStringLiteral(" ")) + QString::fromUtf8(text));
    if (local && stay.HasVidMtl1 && lookups.FirstService) {
      // The first service is checked only for local stays with a VID_MTL 1 record; an empty result
      // gives no finding.
      if (const std::optional<ServiceCheck> s = lookups.FirstService(id, row.NOMMTL)) {
        if (s->Err == 1) f.block(QStringLiteral("Несуществующий код услуги ") + s->Uslug);
        if (s->Err == 2) f.block(QStringLiteral("Не указано кол-во оказанных услуг ") + s->Uslug);
      }
    }
    if (IsSet(row.OSH43))
      f.block(QStringLiteral("Не указано кол-во дней совместного нахождения с ребенком одного из родителей"));
    if (local && IsSet(row.OSH_VOV)) f.block(QStringLiteral("Не найден в реестре ветеранов ВОВ"));
    if (local && IsSet(row.OSH45))
      f.block(QStringLiteral("Не указана медицинская организация, к которой прикриплен пациент"));
  }
};

}  // namespace

CheckOutcome ApplyCheckRules(const CheckRow& row, const CursorRow& cursor, const StayFacts& stay, const CheckEnv& env,
                             const CheckLookups& lookups) {
  CheckOutcome out;
  RuleWalk w{row, cursor, stay, env, lookups, out};
  // Package dates and load-time document failures are recorded before the kind test, so they also
  // reach the outcome of a passed-over stay.
  w.packageDates();
  // Identity documents that failed the load.
  if (env.DocumentErrorCases.contains(QString::number(row.ID_ILL)))
    w.f.block(QStringLiteral("Нарушение заполнения док.уд.лич."));

  // A stay with no records of this kind is marked PassedOver and gets no further rules.
  if (!stay.HasRecordsOfKind) {
    out.PassedOver = true;
    return out;
  }
  // Budget records (OPLAT 2) skip straight to the rules shared by every kind.
  if (row.OPLAT != 2) {
    w.repeatsAndCodedFields();
    w.packageFields();
    w.attachmentAndDocuments();
    w.recordFields();
    w.diagnoses();
    w.tariffsAndPlans();
    w.standards();
    w.resultsAndPatient();
  }
  w.everyKind();
  return out;
}

QStringList NameFindings(const CheckRow& row) {
  QStringList out;
  const std::pair<const QString*, const char*> separators[] = {{&row.FAMILY, "В фамилии бол.есть недоп.символы("},
                                                               {&row.NAME, "В имени бол.есть недоп.символы("},
                                                               {&row.FATHER, "В отчестве бол.есть недоп.символы("}};
  for (const auto& [name, text] : separators) {
    const QString found = FindSeparators(name->trimmed());
    if (!found.isEmpty()) out << QString::fromUtf8(text) + found + QStringLiteral(").");
  }
  const std::pair<const QString*, const char*> oneLetter[] = {
      {&row.FAMILY, "Фамилия не может состоять из одного символа("},
      {&row.NAME, "Имя не может состоять из одного символа("},
      {&row.FATHER, "Отчество не может состоять из одного символа("}};
  for (const auto& [name, text] : oneLetter) {
    const QString t = name->trimmed();
    // A one-letter name is reported independently of the separator test, so one name can give two
    // findings.
    if (t.size() == 1) out << QString::fromUtf8(text) + t + QStringLiteral(").");
  }
  return out;
}

QStringList YearFindings(const CheckRow& row) {
  QStringList found;
  const QString dr = DateText(row.DR);
  // In the dd.mm.yyyy date text, characters 6-7 are the century: a birth date of 15.04.1875 gives
  // "18" and both findings.
  const QString drCentury = dr.mid(6, 2);
  if (dr.isEmpty() || drCentury == QLatin1String("18")) found << QStringLiteral("Не введена или не корректная дата рождения.");
  if (drCentury != QLatin1String("19") && drCentury != QLatin1String("20"))
    found << QStringLiteral("Год рожд.долж.нач.на 19 или 20.");
  // The current year is "20" + the discharge's two-digit year, the previous one that year less
  // one; without a discharge date neither year is known.
  const QString out = DateText(row.DOUT_STAC);
  QStringList years;
  if (!out.isEmpty()) {
    const QString yy = out.mid(8, 2);
    const int previous = textInteger(yy) - 1;
    // A discharge on 05.01.2018 gives years "2018" and "2017"; for 2010 the previous year is "20"
    // + "0" + "9" = "2009"; for 2005 it is "2004".
    years << QStringLiteral("20") + yy
          << out.mid(6, 2) + (textInteger(yy) <= 10 ? QStringLiteral("0") : QString()) + QString::number(previous);
  }
  // With no discharge date the list is empty, so both the admission test and the discharge test
  // give findings.
  if (!years.contains(DateText(row.DIN_STAC).mid(6, 4)))
    found << QStringLiteral("Год даты пост.в стац.дол.быть текущ.или предыд.");
  if (!years.contains(out.mid(6, 4))) found << QStringLiteral("Год даты вып.из стац.дол.быть текущ.или предыд.");
  return found;
}

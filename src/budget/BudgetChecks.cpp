/*
 * Turns one row of SP_PROVERKI_B into error messages for a given pass. ApplyBudgetRules picks the
 * rule groups: the formation pass looks only at OSH1 and OSH37, while the other passes run GroupA
 * for rows with OPLAT 2, GroupB always and GroupC only in the blocking pass. Every rule appends
 * its message to one text and sets the blocking or the acceptable flag through Add, so a row can
 * carry both kinds; the callers decide which table lists it. StandardRules repeats the same checks
 * for the main standard and each accompanying one.
 */
#include "budget/BudgetChecks.h"

#include "budget/BudgetHelpers.h"
#include "common/ConversionError.h"
#include "common/Text.h"


namespace {

// A flag is on only when its text is exactly "1"; empty, "0" or any other text is off.
bool On(const QString& flag) { return flag == QLatin1String("1"); }

// Messages are joined with no separator; the trailing period of each message is what divides them.
void Add(BudgetRuleResult& r, bool blocking, const QString& text) {
  (blocking ? r.blocking : r.acceptable) = true;
  r.text += text;
}

// Each known type accepts one range of seven-digit codes: type 2 accepts 7000000 to 7999999, so
// 6500000 is outside it. Any other type never flags a code.
bool OutsideTypeRange(int code, int hospitalType) {
  switch (hospitalType) {
    case 1: return !(code > 2999999 && code < 6000000);
    case 2: return !(code > 6999999 && code < 8000000);
    case 3: return !(code > 5999999 && code < 7000000);
    case 4: return !(code > 7999999 && code < 9000000);
    default: return false;
  }
}

// Rules 25-30 of one standard: the main disease (which = empty) or accompanying disease 1-3.
void StandardRules(BudgetRuleResult& r, const BudgetCheckRow::Mes& mes, const QString& osh32, int which) {
  // The code is used as decimal text: its first character picks the level rule and its fourth
  // character is the age digit. Callers pass only non-zero codes.
  const QString m = QString::number(mes.code);
  const QString n = TrimSpaces(mes.NOZOLOG);
  const QString diag = TrimSpaces(mes.diagnosis);
  const QString place = which == 0 ? QStringLiteral("по осн.заб.") : QStringLiteral("по соп.заб.№%1").arg(which);
  // An empty NOZOLOG is a blocking error, and it also turns off the level, age and diagnosis rules
  // below.
  if (n.isEmpty()) Add(r, true, QStringLiteral("Несущ.МЭС.") + place + QStringLiteral("(") + m + QStringLiteral(")."));
  const QString level = QStringLiteral("Несоот.ур.проф.койки МЭСу ") + place + QStringLiteral("(") + m + QStringLiteral(").");
  const QChar first = m.at(0);
  // Level rules apply only when OSH32 is "0". Example: code 4123456 with UR_G "-" adds an
  // acceptable level message.
  if (osh32 == QLatin1String("0") && !n.isEmpty()) {
    if (first == QLatin1Char('3') && mes.UR_R == QLatin1String("-")) Add(r, false, level);
    if (first == QLatin1Char('4') && mes.UR_G == QLatin1String("-")) Add(r, false, level);
    if (first == QLatin1Char('5') && mes.UR_K == QLatin1String("-")) Add(r, false, level);
  }
  const QString subject = QStringLiteral("(") + m + QStringLiteral(", ") + diag + QStringLiteral(").");
  // For code 3015000, mid(3, 1) is "5", which must equal VOZ.
  if (m.mid(3, 1) != mes.VOZ && !n.isEmpty())
    Add(r, false, QStringLiteral("Несоот.возр.МЭСу ") + place + subject);
  if (!n.isEmpty() && !DiagnosisInCodeList(diag, n))
    Add(r, true, QStringLiteral("Несоот.диаг.МЭСу ") + place + subject);
}

// A main code of 0 turns off the flags marked needsMes and the main standard's rules.
void GroupA(BudgetRuleResult& r, const BudgetCheckRow& row, BudgetCheckPass pass, const BudgetRuleContext& c) {
  const bool mes = row.main.code != 0;
  struct Flag {
    bool needsMes;
    const QString* flag;
    const char* text;
  };
  const Flag flags[] = {
      {true, &row.OSH2, "Невозм.зн.поля STAN_OBSL."},     {true, &row.OSH3, "Невозм.зн.поля STAN_LECEN."},
      {true, &row.OSH4, "Невозм.зн.поля KASH_MES."},      {true, &row.OSH7, "Невозм.зн.поля KURACIA."},
      {true, &row.OSH8, "Невозм.зн.поля EXTREN."},        {true, &row.OSH10, "Невозм.зн.поля INTERRUPT."},
      {false, &row.OSH5, "Невозм.зн.поля RES_LECHEN."},   {false, &row.OSH6, "Невозм.зн.поля ISHOD_LECE."},
      {false, &row.OSH11, "Отс.проф.в МТЛ."},             {false, &row.OSH12, "Отс.диаг.в МТЛ."},
      {false, &row.OSH13, "Отс.интен.тер.в МТЛ."},        {false, &row.OSH14, "Отс.зак.сл.в МТЛ."},
      {false, &row.OSH15, "Отс.рез.леч.в МТЛ."},          {false, &row.OSH16, "Отс.исх.леч.в МТЛ."},
      {false, &row.OSH17, "Невозм.зн.поля DOKUMENT."},    {false, &row.OSH18, "Невозм.зн.поля POL."},
      {false, &row.OSH19, "Отс.дата рожд."},
  };
  for (const Flag& f : flags)
    if ((!f.needsMes || mes) && On(*f.flag)) Add(r, true, QString::fromUtf8(f.text));
  // OSH27 is checked only in the acceptable pass.
  if (pass == BudgetCheckPass::Acceptable && On(row.OSH27)) Add(r, true, QStringLiteral("Не зап.ни один док."));
  if (On(row.OSH22_3)) Add(r, true, QStringLiteral("Несоот.нозол. и пола по соп.заб.№1."));
  if (On(row.OSH23_3)) Add(r, true, QStringLiteral("Несоот.нозол. и пола по соп.заб.№2."));
  if (On(row.OSH24_3)) Add(r, true, QStringLiteral("Несоот.нозол. и пола по соп.заб.№3."));
  if (row.main.code > 0 && OutsideTypeRange(row.main.code, c.hospitalType))
    Add(r, true, QStringLiteral("Несоот.кода МЭСа типу стац.(") + QString::number(row.main.code) + QStringLiteral(")"));
  // The licence rule is skipped when duplicate licences were found for the run.
  if (!c.licenceDuplicatesFound && On(row.OSH32)) Add(r, true, QStringLiteral("Отс.лиц."));
  if (On(row.OSH33)) Add(r, true, QStringLiteral("Кол-во соп.заб.прев.допуст.кол-во."));
  if (mes) StandardRules(r, row.main, row.OSH32, 0);
  // An accompanying standard is checked only when its code is non-zero and its trimmed diagnosis
  // is not empty.
  for (int i = 0; i < 3; ++i)
    if (row.acc[i].code != 0 && !TrimSpaces(row.acc[i].diagnosis).isEmpty()) StandardRules(r, row.acc[i], row.OSH32, i + 1);
  if (On(row.OSH34) && !c.stayHasServicesRecord) Add(r, true, QStringLiteral("Несоот.рез.леч.по стац.карте и посл.МТЛ."));
  if (On(row.OSH35) && !c.stayHasServicesRecord) Add(r, true, QStringLiteral("Несоот.исх.леч.по стац.карте и посл.МТЛ."));
  if (On(row.OSH39)) Add(r, false, QStringLiteral("Нет кода МЭС по реанимации"));
  if (On(row.OSH40)) Add(r, false, QStringLiteral("Срок интенсивной терапии > срока по МЭС интенсивной терапии"));
  if (TrimSpaces(row.RAION).isEmpty()) Add(r, true, QStringLiteral("Не зап.поле RAION."));
  // For "05.03.1987" the century text is "19". An empty date gives an empty century, so it adds
  // both date messages; a year starting with 18 also adds both.
  const QString dr = TrimSpaces(DateText(row.DR));
  const QString century = dr.mid(6, 2);
  if (dr.isEmpty() || century == QLatin1String("18"))
    Add(r, true, QStringLiteral("Не введена или не корректная дата рождения."));
  if (century != QLatin1String("19") && century != QLatin1String("20"))
    Add(r, true, QStringLiteral("Год рожд.долж.нач.на 19 или 20."));
  // A year that does not read as a number raises ConversionError, which leaves ApplyBudgetRules
  // and reaches the caller.
  if (!DischargeYearValid(DateText(row.DOUT_STAC)))
    Add(r, true, QStringLiteral("Год даты вып.из стац.дол.быть текущ.или предыд."));
  struct Name {
    const QString* value;
    const char* separators;
    const char* single;
  };
  const Name names[] = {
      {&row.FAMILY, "В фамилии бол.есть недоп.символы(", "Фамилия не может состоять из одного символа("},
      {&row.NAME, "В имени бол.есть недоп.символы(", "Имя не может состоять из одного символа("},
      {&row.FATHER, "В отчестве бол.есть недоп.символы(", "Отчество не может состоять из одного символа("},
  };
  // All separator messages come first, then the one-character messages, because these are two
  // separate loops over the names.
  for (const Name& n : names) {
    const QString found = FindSeparators(TrimSpaces(*n.value));
    if (!found.isEmpty()) Add(r, false, QString::fromUtf8(n.separators) + found + QStringLiteral(")."));
  }
  for (const Name& n : names) {
    const QString v = TrimSpaces(*n.value);
    if (v.size() == 1) Add(r, false, QString::fromUtf8(n.single) + v + QStringLiteral(")."));
  }
}

void GroupB(BudgetRuleResult& r, const BudgetCheckRow& row, const BudgetRuleContext& c) {
  // OSH36 and OSH38 are skipped for stays whose first record is of the services kind; the order of
  // the treatment dates is always checked.
  if (On(row.OSH36) && !c.servicesKindStay) Add(r, true, QStringLiteral("Несоот.дат по стац.карте и МТЛ."));
  if (row.STARTD > row.FINISH) Add(r, true, QStringLiteral("Дата окончания лечения по МТЛ меньше даты начала лечения."));
  if (On(row.OSH38) && !c.servicesKindStay)
    Add(r, true, QStringLiteral("Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ."));
}

void GroupC(BudgetRuleResult& r, const BudgetCheckRow& row, const BudgetRuleContext& c) {
  const std::pair<int, const char*> errs[] = {
      {row.ERR1, "Невозм.зн.поля NUM_KARTA"},          {row.ERR2, "Невозм.зн.поля NOM_MTL"},
      {row.ERR3, "Отсут.дата нач.леч.отпуска"},        {row.ERR4, "Отсут.дата оконч.леч.отпуска"},
      {row.ERR5, "Несоот.дат по МТЛ и леч.отпуску"},   {row.ERR7, "Несущ.шифр МКБ по осн.забол."},
      {row.ERR8, "Не оплач.по бюдж.диаг по осн. забол."}, {row.ERR9, "Несоот.нозол. и возр.по осн.заб.по бюд."},
  };
  // An ERR column counts only when it is exactly 1.
  for (const auto& e : errs)
    if (e.first == 1) Add(r, true, QString::fromUtf8(e.second));
  // An empty function means no query runs; only the blocking pass sets it.
  if (c.leavesOverlap && c.leavesOverlap()) Add(r, true, QStringLiteral("Перекрытие сроков леч.отпуска."));
}

}  // namespace

// Example: for "15.06.2023", yy is 23, current is "2023", previous is "20" + "22" = "2022", and
// the year "2023" matches. For "05.01.2010", previous is "20" + "0" + "9" = "2009".
bool DischargeYearValid(const QString& dateText) {
  const QString t = dateText;
  bool ok = false;
  const int yy = t.mid(8, 2).toInt(&ok);
  // Characters 9 and 10 of the text must read as an integer; a shorter text or non-digits there
  // raise the error.
  if (!ok) throw ConversionError::notInteger(t.mid(8, 2));
  const QString current = QStringLiteral("20") + t.mid(8, 2);
  const QString previous = t.mid(6, 2) + (yy <= 10 ? QStringLiteral("0") : QString()) + QString::number(yy - 1);
  const QString year = TrimSpaces(t).mid(6, 4);
  return year == current || year == previous;
}

// The formation pass gives at most one message, and OSH1 takes precedence over OSH37.
BudgetRuleResult ApplyBudgetRules(const BudgetCheckRow& row, BudgetCheckPass pass, const BudgetRuleContext& ctx) {
  BudgetRuleResult r;
  if (pass == BudgetCheckPass::Formation) {
    if (On(row.OSH1)) {
      r.formation = true;
      r.text += QStringLiteral("Невозм.ном.МТЛ.");
    } else if (On(row.OSH37)) {
      r.formation = true;
      r.text += QStringLiteral("Наруш.нумер.МТЛов.");
    }
    return r;
  }
  // Only records with OPLAT 2 get the GroupA rules; GroupB runs for every record in the blocking
  // and acceptable passes.
  if (row.OPLAT == 2) GroupA(r, row, pass, ctx);
  GroupB(r, row, ctx);
  if (pass == BudgetCheckPass::Blocking) GroupC(r, row, ctx);
  return r;
}

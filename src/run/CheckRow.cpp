/*
 * Maps CheckRow fields to column names through one static table of member pointers and fills rows
 * from SQL results. CheckRowReader finds each column's record index once in its constructor. read
 * then converts each value by the field's type in assign. When the record has a FLAGS column, flag
 * fields are not looked up; they are filled from FLAGS one character each, in table order. That is
 * the same order in which CheckRowColumnList leaves them out. Text values go through share, so
 * equal short texts of many rows hold one copy.
 */
#include "run/CheckRow.h"

#include <QSqlQuery>
#include <QVariant>
#include <variant>

#include "common/RunError.h"

namespace {

using Member =
    std::variant<QString CheckRow::*, Flag CheckRow::*, int CheckRow::*, QDate CheckRow::*, Money CheckRow::*>;

// Pairs a column name with the CheckRow field it fills.
struct Column {
  const char* name;
  Member member;
};

// The name comes from the member's own spelling, so each column name equals its field name.
#define COL(m) \
  Column { #m, &CheckRow::m }

// clang-format off
const std::vector<Column>& columns() {
  // The order of the flag entries here sets each flag's position in the FLAGS column.
  static const std::vector<Column> kColumns = {
      COL(FAMILY),   COL(NAME),       COL(FATHER),    COL(ID_ILL),    COL(NOMMTL),    COL(NOMIB),
      COL(DR),       COL(DIN_STAC),   COL(DOUT_STAC), COL(STARTD),    COL(FINISH),    COL(OPLAT),
      COL(KOL),      COL(SUM_MEK),    COL(cost_sf),   COL(repn),      COL(lpu_mcod),  COL(p_TS),
      COL(date_rep), COL(mcod),       COL(h_smocod),  COL(h_smook),   COL(h_vpolis),  COL(h_fdocs),
      COL(h_docser), COL(h_docnum),   COL(pr_fed),    COL(pol),       COL(prvs),      COL(p_bed),
      COL(prvs_err), COL(prof_err),   COL(DIAGGRP_ERR), COL(osh_povtor), COL(RAION), COL(COMP_NAME),
      COL(SERIA),    COL(NUMBER),     COL(novor),     COL(pr_fam),    COL(pr_im),     COL(pr_ot),
      COL(PR_DR),    COL(KOD_MES),    COL(MES_ERR),   COL(Lekar_err), COL(eco_err),   COL(NOZOLOG),
      COL(VOZ),      COL(UR_G),       COL(UR_R),      COL(UR_K),      COL(STAC_DIAG), COL(MES_ACC),
      COL(ACCOMP),   COL(ACC_NOZ),    COL(ACC_URG),   COL(ACC_URR),   COL(ACC_URK),   COL(TALON_ERR),
      COL(RANKIN_ERR), COL(CNT_USL_ERR), COL(osh47),  COL(osh48),     COL(plan_err),  COL(plan_err2),
      COL(OSH1),     COL(OSH2),       COL(OSH3),      COL(OSH4),      COL(OSH5),      COL(OSH6),
      COL(OSH7),     COL(OSH8),       COL(OSH10),     COL(OSH11),     COL(OSH12),     COL(OSH14),
      COL(OSH15),    COL(OSH16),      COL(OSH17),     COL(OSH18),     COL(OSH19),     COL(OSH20),
      COL(OSH25),    COL(OSH27),      COL(OSH32),     COL(OSH33),     COL(OSH34),     COL(OSH35),
      COL(OSH36),    COL(OSH37),      COL(OSH38),     COL(OSH39),     COL(OSH40),     COL(OSH41),
      COL(OSH42),    COL(OSH43),      COL(OSH45),     COL(OSH49),     COL(OSH_VOV),   COL(OSH21_1),
      COL(OSH21_2),  COL(OSH21_3),    COL(OSH21_4),   COL(OSH22_1),   COL(OSH22_2),   COL(OSH22_3),
      COL(OSH22_4),  COL(OSH23_1),    COL(OSH23_2),   COL(OSH23_3),   COL(OSH23_4),   COL(OSH24_1),
      COL(OSH24_2),  COL(OSH24_3),    COL(OSH24_4),   COL(MTRERR4),   COL(MTRERR5),   COL(MTRERR7),
      COL(MTRERR10), COL(OSH_PAR0),   COL(OSH_PAR1),  COL(OSH_PAR2),  COL(OSH_PAR3),  COL(OSH_PAR4),
      COL(OSH_PAR5), COL(OSH_PAR6),   COL(OSH_PAR7),
  };
  return kColumns;
}
// clang-format on

#undef COL

// A null value gives the field type's default: a null text, an empty Flag, 0, an invalid date or a
// default Money.
void assign(CheckRow& row, const Member& member, const QVariant& v) {
  std::visit(
      [&](auto m) {
        using T = std::remove_reference_t<decltype(row.*m)>;
        if constexpr (std::is_same_v<T, QString>) {
          row.*m = v.isNull() ? QString() : v.toString();
        } else if constexpr (std::is_same_v<T, Flag>) {
          if (v.isNull())
            row.*m = Flag();
          else if (v.metaType() == QMetaType::fromType<QString>())
            row.*m = Flag(*static_cast<const QString*>(v.constData()));
          else
            row.*m = Flag(v.toString());
        } else if constexpr (std::is_same_v<T, int>) {
          row.*m = v.isNull() ? 0 : v.toInt();
        } else if constexpr (std::is_same_v<T, QDate>) {
          row.*m = v.isNull() ? QDate() : v.toDate();
        } else {
          // The remaining type is Money, converted through a double.
          row.*m = v.isNull() ? Money() : Money::fromDouble(v.toDouble());
        }
      },
      member);
}

bool isFlag(const Column& c) { return std::holds_alternative<Flag CheckRow::*>(c.member); }

}  // namespace

// Blanks around the text are dropped: " 1 " gives '1', and an empty or all-blank text gives an
// empty flag. "10" gives U+FFFD. A lone NUL also gives U+FFFD, so it is never taken for the empty
// flag.
Flag::Flag(const QString& text) {
  qsizetype from = 0, to = text.size();
  while (from < to && text.at(from).isSpace()) ++from;
  while (to > from && text.at(to - 1).isSpace()) --to;
  if (to - from == 1 && text.at(from).unicode() != 0)
    c_ = text.at(from).unicode();
  else if (to > from)
    c_ = 0xFFFD;
}

Flag Flag::fromChar(QChar c) {
  Flag f;
  // A blank is an empty flag. A NUL becomes U+FFFD because c_ == 0 means empty.
  if (!c.isSpace()) f.c_ = c.unicode() != 0 ? c.unicode() : char16_t(0xFFFD);
  return f;
}

// The result lists every non-flag column in table order, then "FLAGS", for example "FAMILY, NAME,
// ..., OSH_PAR7, FLAGS".
QString CheckRowColumnList() {
  QStringList names;
  for (const Column& c : columns())
    if (!isFlag(c)) names << QString::fromLatin1(c.name);
  names << QStringLiteral("FLAGS");
  return names.join(QStringLiteral(", "));
}

bool CheckRow::set(const QString& column, const QVariant& value) {
  for (const Column& c : columns()) {
    // This is a linear search over the table; the first case-insensitive match wins.
    if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
      assign(*this, c.member, value);
      return true;
    }
  }
  return false;
}

CheckRowReader::CheckRowReader(const QSqlRecord& record) {
  const auto& cols = columns();
  // flagsAt_ stays -1 when the record has no FLAGS column, and each flag is then read from its own
  // column.
  flagsAt_ = record.indexOf(QStringLiteral("FLAGS"));
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
    if (flagsAt_ >= 0 && isFlag(cols[static_cast<size_t>(i)])) continue;
    const int at = record.indexOf(QLatin1String(cols[static_cast<size_t>(i)].name));
    // Any missing column throws, so a constructed reader can fill every field it reads.
    if (at < 0)
      throw RunError(
          QStringLiteral("В результате SP_PROVERKI нет поля %1").arg(QLatin1String(cols[static_cast<size_t>(i)].name)));
    // Each pair holds the record index and the table position; read uses the position to find the
    // member.
    columns_.emplace_back(at, i);
  }
  // One last-text slot for each table column, indexed by table position.
  lastTexts_.resize(cols.size());
}

void CheckRowReader::share(QString& text, size_t column) const {
  const qsizetype size = text.size();
  if (size == 0) {
    // The first empty text seen becomes the single shared empty copy; read passes only non-null
    // texts here.
    if (emptyText_.isNull()) emptyText_ = text;
    text = emptyText_;
  } else if (size == 1 && text.front().unicode() < asciiChars_.size()) {
    QString& one = asciiChars_[text.front().unicode()];
    if (one.isNull()) one = text;
    text = one;
  } else if (size <= 4) {
    QString& last = lastTexts_[column];
    // A text of up to four characters equal to the previous row's value in this column takes that
    // copy. Otherwise it becomes the new remembered value. Longer texts are left as they are.
    if (last == text)
      text = last;
    else
      last = text;
  }
}

CheckRow CheckRowReader::read(const QSqlQuery& q) const {
  CheckRow row;
  read(q, row);
  return row;
}

void CheckRowReader::read(const QSqlQuery& q, CheckRow& row) const {
  const auto& cols = columns();
  for (const auto& [at, i] : columns_) {
    const Member& member = cols[static_cast<size_t>(i)].member;
    assign(row, member, q.value(at));
    if (const auto* text = std::get_if<QString CheckRow::*>(&member)) {
      QString& value = row.**text;
      // Null texts skip sharing and stay null.
      if (!value.isNull()) share(value, static_cast<size_t>(i));
    }
  }
  if (flagsAt_ >= 0) {
    // the flags in the order of the columns
    const QVariant v = q.value(flagsAt_);
    // A null FLAGS is read as an empty text, so every flag becomes empty.
    const QString flags = v.isNull() ? QString() : v.toString();
    qsizetype at = 0;
    for (const Column& c : cols) {
      if (!isFlag(c)) continue;
      // The character position moves on once per flag column. With FLAGS "10", the first flag gets
      // '1', the second '0', and every later flag is empty; extra characters are ignored.
      row.*std::get<Flag CheckRow::*>(c.member) = at < flags.size() ? Flag::fromChar(flags.at(at)) : Flag();
      ++at;
    }
  }
}

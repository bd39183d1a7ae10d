/*
 * Rewrites cell references inside formula text without evaluating it. walk scans left to right,
 * copies string literals, bracketed parts and quoted sheet names unchanged, remembers a sheet
 * qualifier seen just before a token, and passes each cell or range reference to a callback whose
 * text replaces it. translate moves relative parts for a copied formula, shiftRows adjusts rows
 * after inserting or deleting rows on a given sheet, and shiftRefList applies that to a
 * space-separated list; references pushed out of bounds or deleted become #REF!.
 */
#include "platform/workbook/Formula.h"

#include "platform/workbook/Workbook.h"

#include <QStringList>

#include <functional>

namespace workbook::formula {

namespace {

struct Ref {
  bool absCol = false, absRow = false;
  // col 0 marks a whole-row part such as "3" in "3:5", which refText then prints without a column.
  int col = 0, row = 0;  // 0: the part is missing (whole rows)
};

// '$' keeps "$A$1" as one token; '.', '_' and '\\' keep longer names in one piece so they are not
// split into references.
bool identChar(QChar c) { return c.isLetterOrNumber() || c == '_' || c == '.' || c == '$' || c == '\\'; }

// "$A$1", "B7": a cell reference; false otherwise.
bool parseCell(const QString& t, Ref* r) {
  int i = 0, n = t.size();
  Ref out;
  if (i < n && t[i] == '$') {
    out.absCol = true;
    ++i;
  }
  int letters = 0;
  while (i < n && t[i].unicode() < 128 && t[i].isLetter()) {
    out.col = out.col * 26 + (t[i].toUpper().unicode() - 'A' + 1);
    ++i;
    ++letters;
  }
  if (letters == 0 || letters > 3) return false;
  if (i < n && t[i] == '$') {
    out.absRow = true;
    ++i;
  }
  int digits = 0;
  while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
    out.row = out.row * 10 + (t[i].unicode() - '0');
    ++i;
    if (++digits > 7) return false;
  }
  // Unlike parseCellName, rows are limited only by the seven-digit count and must be at least 1.
  if (digits == 0 || i != n || out.row < 1 || out.col > kMaxCols) return false;
  *r = out;
  return true;
}

// "$5", "12": a whole-row part.
bool parseRowOnly(const QString& t, Ref* r) {
  int i = 0;
  Ref out;
  if (i < t.size() && t[i] == '$') {
    out.absRow = true;
    ++i;
  }
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i) {
    if (!t[i].isDigit() || t[i].unicode() >= 128) return false;
    out.row = out.row * 10 + (t[i].unicode() - '0');
    // Checked while reading, so an overlong row fails before it can overflow.
    if (out.row > kMaxRows) return false;
  }
  if (out.row < 1) return false;
  *r = out;
  return true;
}

QString refText(const Ref& r) {
  QString s;
  if (r.col) {
    if (r.absCol) s += '$';
    s += columnName(r.col);
  }
  if (r.absRow) s += '$';
  s += QString::number(r.row);
  return s;
}

// Calls f for every reference of the formula (a cell or a range), with the sheet qualifier seen
// before it ("" when none); f returns the replacement of the reference text (without qualifier)
// or a null QString to keep it.
using RefFn = std::function<QString(const QString& sheet, Ref& a, Ref* b)>;

QString walk(const QString& f, const RefFn& fn) {
  QString out;
  out.reserve(f.size() + 8);
  const int n = f.size();
  int i = 0;
  QString sheet;
  while (i < n) {
    const QChar c = f[i];
    // A doubled quote inside a literal is an escaped quote; an unclosed literal is copied to the
    // end.
    if (c == '"') {  // string literal
      int j = i + 1;
      while (j < n) {
        if (f[j] == '"') {
          if (j + 1 < n && f[j + 1] == '"') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out += f.mid(i, j + 1 - i);
      i = j + 1;
      sheet.clear();
      continue;
    }
    if (c == '[') {  // structured reference or external book index: copied
      int depth = 0, j = i;
      for (; j < n; ++j) {
        // Nested brackets are counted so the whole structured reference is copied as is.
        if (f[j] == '[') ++depth;
        else if (f[j] == ']' && --depth == 0) break;
      }
      out += f.mid(i, j + 1 - i);
      i = j + 1;
      continue;
    }
    // '' inside the name is an escaped quote; the name becomes the qualifier only if '!' follows,
    // as in "'My Sheet'!A1".
    if (c == '\'') {  // quoted sheet name
      int j = i + 1;
      QString name;
      while (j < n) {
        if (f[j] == '\'') {
          if (j + 1 < n && f[j + 1] == '\'') {
            name += '\'';
            j += 2;
            continue;
          }
          break;
        }
        name += f[j++];
      }
      out += f.mid(i, j + 1 - i);
      i = j + 1;
      if (i < n && f[i] == '!') {
        out += '!';
        ++i;
        sheet = name;
      }
      continue;
    }
    if (identChar(c)) {
      int j = i;
      while (j < n && identChar(f[j])) ++j;
      const QString tok = f.mid(i, j - i);
      // A token followed by '!' is a sheet name, as in "Sheet2!B3".
      if (j < n && f[j] == '!') {
        out += tok + '!';
        sheet = tok;
        i = j + 1;
        continue;
      }
      // A range "A1:B2" or "3:5"?
      Ref a, b;
      bool isRef = false, isRange = false;
      int end = j;
      // A token glued to a letter, digit or '_' before it, or followed by '(', is not a reference,
      // so "LOG10(" stays a function name.
      const bool prevOk = i == 0 || !(f[i - 1].isLetterOrNumber() || f[i - 1] == '_');
      if (prevOk && (j >= n || f[j] != '(')) {
        if (parseCell(tok, &a)) {
          isRef = true;
          if (j < n && f[j] == ':') {
            int k = j + 1;
            while (k < n && identChar(f[k])) ++k;
            if (parseCell(f.mid(j + 1, k - j - 1), &b)) {
              isRange = true;
              end = k;
            }
          }
        } else if (j < n && f[j] == ':' && parseRowOnly(tok, &a)) {
          int k = j + 1;
          while (k < n && identChar(f[k])) ++k;
          if (parseRowOnly(f.mid(j + 1, k - j - 1), &b)) {
            isRef = isRange = true;
            end = k;
          }
        }
      }
      if (isRef) {
        const QString rep = fn(sheet, a, isRange ? &b : nullptr);
        // A null replacement keeps the original text, including the whole range span.
        out += rep.isNull() ? f.mid(i, end - i) : rep;
        i = end;
      } else {
        out += tok;
        i = j;
      }
      // A qualifier applies only to the reference directly after it.
      sheet.clear();
      continue;
    }
    out += c;
    ++i;
    sheet.clear();
  }
  return out;
}

const QString kRefError = QStringLiteral("#REF!");

}  // namespace

// Adjusts span r1..r2 for inserting delta rows at row at, or for deleting -delta rows from at;
// returns false when the span is wholly deleted.
bool shiftSpan(int& r1, int& r2, int at, int delta) {
  if (delta > 0) {
    if (r1 >= at) r1 += delta;
    if (r2 >= at) r2 += delta;
    return true;
  }
  const int n = -delta, last = at + n - 1;
  const int n1 = r1 < at ? r1 : (r1 > last ? r1 - n : at);
  // Ends inside the deleted block move to its edges: span 3..8 with rows 5 and 6 deleted becomes
  // 3..6, while span 5..6 gives n1 5 and n2 4 and fails.
  const int n2 = r2 < at ? r2 : (r2 > last ? r2 - n : at - 1);
  if (n2 < n1) return false;
  r1 = n1;
  r2 = n2;
  return true;
}

QString translate(const QString& f, int dRow, int dCol) {
  if (dRow == 0 && dCol == 0) return f;
  return walk(f, [&](const QString&, Ref& a, Ref* b) -> QString {
    bool bad = false;
    // Absolute parts stay put and a row-only part moves only its row: "A1+$B$2" moved by one row
    // and one column gives "B2+$B$2".
    auto move = [&](Ref& r) {
      if (!r.absRow) r.row += dRow;
      if (r.col && !r.absCol) r.col += dCol;
      if (r.row < 1 || r.row > kMaxRows || (r.col && (r.col < 1 || r.col > kMaxCols))) bad = true;
    };
    move(a);
    if (b) move(*b);
    // One part out of bounds turns the whole reference into #REF!; a sheet qualifier before it is
    // kept.
    if (bad) return kRefError;
    return b ? refText(a) + ':' + refText(*b) : refText(a);
  });
}

QString shiftRows(const QString& f, int at, int delta, const QString& sheetName, bool ownSheet) {
  if (delta == 0) return f;
  return walk(f, [&](const QString& sheet, Ref& a, Ref* b) -> QString {
    // Unqualified references count as the edited sheet only when ownSheet is set; qualified names
    // compare case-insensitively. Absolute rows shift too.
    const bool mine = sheet.isEmpty() ? ownSheet : sheet.compare(sheetName, Qt::CaseInsensitive) == 0;
    if (!mine) return {};
    if (!b) {
      int r1 = a.row, r2 = a.row;
      // A single cell in a deleted row becomes #REF!.
      if (!shiftSpan(r1, r2, at, delta) || r1 != r2) return kRefError;
      a.row = r1;
      return refText(a);
    }
    int r1 = std::min(a.row, b->row), r2 = std::max(a.row, b->row);
    if (!shiftSpan(r1, r2, at, delta)) return kRefError;
    // A range written bottom-first, like "A5:A2", keeps its order.
    if (a.row <= b->row) {
      a.row = r1;
      b->row = r2;
    } else {
      a.row = r2;
      b->row = r1;
    }
    return refText(a) + ':' + refText(*b);
  });
}

QString shiftRefList(const QString& list, int at, int delta) {
  QStringList out;
  // Each part counts as an own-sheet reference; parts that become #REF! are dropped, so deleting
  // row 10 from "A1:A3 A10" leaves "A1:A3".
  for (const QString& part : list.split(' ', Qt::SkipEmptyParts)) {
    const QString moved = shiftRows(part, at, delta, QString(), true);
    if (moved != kRefError) out << moved;
  }
  return out.join(' ');
}

}  // namespace workbook::formula

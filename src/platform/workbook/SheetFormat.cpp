// Cells formatted: borders, fonts, alignment, number formats, row heights.

#include "platform/workbook/SheetInternal.h"

#include <charconv>

namespace workbook {

namespace {

// Writes the shortest text that reads back to the same double, for example 12 as "12" and 10.5 as
// "10.5"; 40 bytes hold any double.
void appendNumber(QByteArray& out, double v) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr - buf);
}

}  // namespace

// ---- formatting ----

namespace {

// Gives every cell of the range the style made from its current one by the change named;
// each distinct style is made once per change in the workbook's life.
template <class Make>
void restyle(Sheet::Data& d, Styles& st, const QByteArray& change, const Range& rg, Make&& make) {
  // The memo maps an old style index to its new one under the change key. Cells with styles 3, 3
  // and 5 make make() run twice, and the second cell reuses the result.
  checkRange(rg);
  checkKept(d, rg.row1, rg.row2);
  d.dirty = true;
  QHash<int, int>& memo = st.changeMemo(change);
  for (int r = rg.row1; r <= rg.row2; ++r) {
    Row& row = d.rows[r];
    for (int c = rg.col1; c <= rg.col2; ++c) {
      // Missing cells are created with the row's or column's base style, so formatting an empty
      // range fills it with styled cells.
      Cell& cell = cellIn(d, row, c);
      auto it = memo.find(cell.xf);
      if (it == memo.end()) it = memo.insert(cell.xf, make(cell.xf));
      cell.xf = *it;
    }
  }
}

// Maps a line style and weight to the style name stored in a border. No line gives empty text,
// which clears the edge. For example, dash with thick weight gives "mediumDashed", and dot with
// hairline gives "hair".
QByteArray borderStyle(int lineStyle, int weight) {
  if (lineStyle == xlLineStyleNone) return {};
  const bool medium = weight == xlMedium, thick = weight == xlThick, hair = weight == xlHairline;
  switch (lineStyle) {
    case xlContinuous: return hair ? "hair" : medium ? "medium" : thick ? "thick" : "thin";
    case xlDash: return medium || thick ? "mediumDashed" : "dashed";
    case xlDot: return hair ? "hair" : "dotted";
    case xlDouble: return "double";
    default: throw Error(QStringLiteral("Неизвестный тип линии %1").arg(lineStyle));
  }
}

}  // namespace

// Each edge case restyles only the cells that carry that edge. The colour argument is accepted but
// ignored.
void Sheet::setBorder(const Range& range, int index, int lineStyle, int weight, int colorIndex) {
  (void)colorIndex;  // automatic colour: no colour stored
  checkRange(range);
  const QByteArray style = borderStyle(lineStyle, weight);
  Styles& st = book_->d_->styles;
  Data& dd = d();
  auto apply = [&](const Range& rg, const char* edge, auto&& edit) {
    // The key holds both edge and style, so left-thin and left-thick keep separate memos.
    restyle(dd, st, "border:" + QByteArray(edge) + ':' + style, rg, [&](int xf) {
      Xf x = st.xf(xf);
      Border b = st.border(x.borderId);
      edit(b);
      x.borderId = st.addBorder(b);
      setAttr(x.attrs, "applyBorder", "1");
      return st.addXf(x);
    });
  };
  auto setEdge = [&](BorderEdge Border::*edge) {
    // The edge is captured by value because this lambda outlives the call that made it; style is
    // captured by reference to setBorder's local and is used only while setBorder runs.
    return [&, edge](Border& b) {
      (b.*edge).style = style;
      (b.*edge).color.clear();
    };
  };
  const Range& g = range;
  switch (index) {
    case xlEdgeLeft: apply(Range(g.row1, g.col1, g.row2, g.col1), "left", setEdge(&Border::left)); break;
    case xlEdgeRight: apply(Range(g.row1, g.col2, g.row2, g.col2), "right", setEdge(&Border::right)); break;
    case xlEdgeTop: apply(Range(g.row1, g.col1, g.row1, g.col2), "top", setEdge(&Border::top)); break;
    case xlEdgeBottom: apply(Range(g.row2, g.col1, g.row2, g.col2), "bottom", setEdge(&Border::bottom)); break;
    // Inside lines are the right edges of all columns but the last plus the left edges of all but
    // the first. For columns 2-4, right goes on 2-3 and left on 3-4.
    case xlInsideVertical:
      if (g.cols() < 2) return;  // a single column has no inside lines
      apply(Range(g.row1, g.col1, g.row2, g.col2 - 1), "right", setEdge(&Border::right));
      apply(Range(g.row1, g.col1 + 1, g.row2, g.col2), "left", setEdge(&Border::left));
      break;
    case xlInsideHorizontal:
      if (g.rows() < 2) return;
      apply(Range(g.row1, g.col1, g.row2 - 1, g.col2), "bottom", setEdge(&Border::bottom));
      apply(Range(g.row1 + 1, g.col1, g.row2, g.col2), "top", setEdge(&Border::top));
      break;
    case xlDiagonalDown:
    case xlDiagonalUp: {
      const bool down = index == xlDiagonalDown;
      apply(g, down ? "diagonalDown" : "diagonalUp", [&](Border& b) {
        (down ? b.diagDown : b.diagUp) = !style.isEmpty();
        if (!style.isEmpty()) {
          b.diagonal.style = style;
          b.diagonal.color.clear();
        } else if (!b.diagDown && !b.diagUp) {
          b.diagonal = BorderEdge();
        }
      });
      break;
    }
    default: throw Error(QStringLiteral("Неизвестная граница %1").arg(index));
  }
}

namespace {

void fontChange(Sheet::Data& d, Styles& st, const Range& rg, const QByteArray& tag, const QByteArray& xmlText) {
  // The key holds the tag and its full element text, so bold on and bold off are different
  // changes.
  restyle(d, st, "font:" + tag + ':' + xmlText, rg, [&](int xf) {
    Xf x = st.xf(xf);
    Font f = st.font(x.fontId);
    Styles::setChild(f, tag, xmlText);
    x.fontId = st.addFont(f);
    setAttr(x.attrs, "applyFont", "1");
    return st.addXf(x);
  });
}

void alignmentChange(Sheet::Data& d, Styles& st, const Range& rg, const QByteArray& name, const QByteArray& value) {
  restyle(d, st, "alignment:" + name + ':' + value, rg, [&](int xf) {
    Xf x = st.xf(xf);
    // An empty value removes the attribute, and the reader then falls back to General or Bottom.
    if (value.isEmpty()) removeAttr(x.alignment, name);
    else setAttr(x.alignment, name, value);
    setAttr(x.attrs, "applyAlignment", "1");
    return st.addXf(x);
  });
}

}  // namespace

void Sheet::setBold(const Range& range, bool on) {
  Styles& st = book_->d_->styles;
  // Turning bold off passes empty text for the b element.
  fontChange(d(), st, range, "b", on ? st.element("b") : QByteArray());
}

void Sheet::setItalic(const Range& range, bool on) {
  Styles& st = book_->d_->styles;
  fontChange(d(), st, range, "i", on ? st.element("i") : QByteArray());
}

void Sheet::setFontSize(const Range& range, double points) {
  // The negated test also rejects NaN, leaving 1 to 409 points.
  if (!(points >= 1 && points <= 409)) throw Error(QStringLiteral("Недопустимый размер шрифта %1").arg(points));
  QByteArray v;
  appendNumber(v, points);
  Styles& st = book_->d_->styles;
  // For example, 10.5 gives an sz element with val="10.5".
  fontChange(d(), st, range, "sz", st.element("sz", " val=\"" + v + '"'));
}

void Sheet::setWrap(const Range& range, bool on) {
  alignmentChange(d(), book_->d_->styles, range, "wrapText", on ? "1" : QByteArray());
}

void Sheet::setHorizontalAlignment(const Range& range, int a) {
  QByteArray v;
  switch (a) {
    // General leaves v empty, which removes the horizontal setting.
    case xlGeneral: break;
    case xlLeft: v = "left"; break;
    case xlCenter: v = "center"; break;
    case xlRight: v = "right"; break;
    case xlJustify: v = "justify"; break;
    default: throw Error(QStringLiteral("Неизвестное выравнивание %1").arg(a));
  }
  alignmentChange(d(), book_->d_->styles, range, "horizontal", v);
}

void Sheet::setVerticalAlignment(const Range& range, int a) {
  QByteArray v;
  switch (a) {
    // Bottom is the default, so it removes the vertical setting.
    case xlBottom: break;
    case xlTop: v = "top"; break;
    case xlCenter: v = "center"; break;
    case xlJustify: v = "justify"; break;
    default: throw Error(QStringLiteral("Неизвестное выравнивание %1").arg(a));
  }
  alignmentChange(d(), book_->d_->styles, range, "vertical", v);
}

void Sheet::setNumberFormat(const Range& range, const QString& code) {
  Styles& st = book_->d_->styles;
  const int id = st.addNumFmt(code);
  // The key uses the format's id, so the same code gives the same key and reuses the memo.
  restyle(d(), st, "numFmt:" + QByteArray::number(id), range, [&](int xf) {
    Xf x = st.xf(xf);
    x.numFmtId = id;
    setAttr(x.attrs, "applyNumberFormat", "1");
    return st.addXf(x);
  });
}

void Sheet::setRowHeight(int row, double points) {
  // Column 1 is passed only so the row number is checked.
  checkCell(row, 1);
  // Zero is allowed; NaN fails the test.
  if (!(points >= 0 && points <= 409)) throw Error(QStringLiteral("Недопустимая высота строки %1").arg(points));
  Data& dd = d();
  checkKept(dd, row, row);
  Row& r = dd.rows[row];
  r.ht = points;
  r.customHeight = true;
  dd.dirty = true;
}

}  // namespace workbook

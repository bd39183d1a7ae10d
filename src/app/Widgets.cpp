#include "app/Widgets.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>

#include <algorithm>

namespace {
// The act's size on paper, and the smallest it is made to fit a portrait page.
constexpr double kPrintPointSize = 8;
constexpr double kSmallestPrintPointSize = 6.5;
// The act's margins on paper, in millimetres: clear of the edge that printers leave blank, and room
// to file the sheet on the left.
const QMarginsF kActMargins(15, 12, 10, 12);
}  // namespace

QFont MonoFont(int pointSize) {
  QFont mono;
  mono.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
  mono.setStyleHint(QFont::TypeWriter);
  mono.setFixedPitch(true);
  mono.setPointSize(pointSize);
  return mono;
}

void SetUpTextPane(QPlainTextEdit* pane, int pointSize) {
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane->setFont(MonoFont(pointSize));
}

void PrintMonoText(const QString& text, QPrinter* printer) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  printer->setPageMargins(kActMargins, QPageLayout::Millimeter);
  QFont font = MonoFont(kPrintPointSize);
  const auto widestLine = [&](const QFont& f) {
    const QFontMetricsF fm(f, printer);
    double widest = 0;
    for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
  };
  const auto pageWidth = [&] { return printer->pageLayout().paintRectPixels(printer->resolution()).width(); };
  // The widest line sets the size: a line too wide for a portrait page even at the smallest
  // readable size turns the page; the text is never cut.
  double widest = widestLine(font);
  if (widest * kSmallestPrintPointSize / kPrintPointSize > pageWidth() &&
      printer->pageLayout().orientation() == QPageLayout::Portrait)
    printer->setPageOrientation(QPageLayout::Landscape);
  for (int i = 0; i < 8 && widest > pageWidth(); ++i) {
    font.setPointSizeF(font.pointSizeF() * pageWidth() / widest * 0.995);
    widest = widestLine(font);
  }
  QPainter painter;
  if (!painter.begin(printer)) return;
  painter.setFont(font);
  const QFontMetricsF fm(font, printer);
  const double lineHeight = fm.lineSpacing();
  const double pageHeight = printer->pageLayout().paintRectPixels(printer->resolution()).height();
  const int perPage = std::max(1, int(pageHeight / lineHeight));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0 && i % perPage == 0) printer->newPage();
    painter.drawText(QPointF(0, double(i % perPage) * lineHeight + fm.ascent()), lines[i]);
  }
  painter.end();
}

void PrintPlainText(QPlainTextEdit* pane, QPrinter* printer) {
  printer->setDocName(QString());
  PrintMonoText(pane->toPlainText(), printer);
}

void PrintPlainTextAsked(QPlainTextEdit* pane, QWidget* parent) {
  QPrinter printer;
  QPrintDialog dlg(&printer, parent);
  if (dlg.exec() == QDialog::Accepted) PrintPlainText(pane, &printer);
}

void AddRadioButtons(QButtonGroup* group, QWidget* box, QBoxLayout* layout, const QStringList& texts) {
  for (int i = 0; i < texts.size(); ++i) {
    auto* rb = new QRadioButton(texts[i], box);
    group->addButton(rb, i);
    layout->addWidget(rb);
  }
}

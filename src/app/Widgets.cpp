#include "app/Widgets.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>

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

void PrintPlainText(QPlainTextEdit* pane, QPrinter* printer) {
  printer->setDocName(QString());
  pane->document()->print(printer);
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

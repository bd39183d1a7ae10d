#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QButtonGroup;
class QPlainTextEdit;
class QPrinter;
class QWidget;

// Building blocks the windows share.

// The widget with its objectName set, for building a window in one expression.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The fixed-pitch font of the act texts.
QFont MonoFont(int pointSize);

// A pane of act texts: no wrapping, both scroll bars always shown, the fixed-pitch font.
void SetUpTextPane(QPlainTextEdit* pane, int pointSize);
// A fixed-pitch text printed line by line, its widest line fitting the page: the size is made smaller,
// and a text too wide for a portrait page even so is printed on landscape pages.
void PrintMonoText(const QString& text, QPrinter* printer);
// The pane's text printed without a document name, as PrintMonoText.
void PrintPlainText(QPlainTextEdit* pane, QPrinter* printer);
// The print dialog over parent; the pane is printed when the operator accepts it.
void PrintPlainTextAsked(QPlainTextEdit* pane, QWidget* parent);

// One radio button per text, numbered from 0 in the group, in the box and its layout.
void AddRadioButtons(QButtonGroup* group, QWidget* box, QBoxLayout* layout, const QStringList& texts);

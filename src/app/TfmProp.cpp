/*
 * Edits TDM's KelmarBasePath. Each show copies the current path into the edit. "..." picks a file
 * through dlgOpen1 and keeps only its folder. "Принять" writes the text back to TDM, raises
 * KelmarPathChanged when the text differs, and accepts. "Отмена" rejects and leaves TDM as it was.
 */
#include "app/TfmProp.h"

#include "data/DataModule.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfmProp::TfmProp(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("fmProp"));
  setWindowTitle(QStringLiteral("Настройки программы"));
  auto* label = new QLabel(QStringLiteral("Путь к базе \"Кельмара\""), this);
  lbledt1 = new QLineEdit(this);
  lbledt1->setObjectName(QStringLiteral("lbledt1"));
  label->setBuddy(lbledt1);
  btn1 = new QPushButton(QStringLiteral("..."), this);
  btn1->setObjectName(QStringLiteral("btn1"));
  btn1->setFixedWidth(30);
  btn2 = new QPushButton(QStringLiteral("Принять"), this);
  btn2->setObjectName(QStringLiteral("btn2"));
  btn3 = new QPushButton(QStringLiteral("Отмена"), this);
  btn3->setObjectName(QStringLiteral("btn3"));
  auto* g = new QGridLayout(this);
  g->addWidget(label, 0, 0, 1, 3);
  g->addWidget(lbledt1, 1, 0, 1, 2);
  g->addWidget(btn1, 1, 2);
  g->addWidget(btn2, 2, 0, Qt::AlignRight);
  g->addWidget(btn3, 2, 1, Qt::AlignLeft);
  resize(422, 94);
  // By default the file dialog starts in the folder typed in the edit. Assigning another function
  // replaces the dialog with anything that returns a path or an empty string.
  dlgOpen1 = [this](const QString& startDir) { return QFileDialog::getOpenFileName(this, QString(), startDir); };
  connect(btn1, &QPushButton::clicked, this, &TfmProp::btn1Click);
  connect(btn2, &QPushButton::clicked, this, &TfmProp::btn2Click);
  connect(btn3, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmProp::showEvent(QShowEvent* e) {
  FormActivate();
  QDialog::showEvent(e);
}

// Runs on every show, so text left by a cancelled edit is replaced by the stored path the next
// time.
void TfmProp::FormActivate() { lbledt1->setText(dm_.KelmarBasePath); }

QString TfmProp::FolderOfFile(const QString& file) {
  // Uses whichever separator comes last. For example, "C:\db\a.gdb" gives "C:\db\". A bare "a.gdb"
  // gives -1 and so an empty string.
  int cut = std::max(file.lastIndexOf('/'), file.lastIndexOf('\\'));
  return cut < 0 ? QString() : file.left(cut + 1);
}

void TfmProp::btn1Click() {
  const QString file = dlgOpen1(lbledt1->text());
  // A cancelled dialog returns an empty string and leaves the edit as it was.
  if (!file.isEmpty()) lbledt1->setText(FolderOfFile(file));
}

void TfmProp::btn2Click() {
  const QString text = lbledt1->text();
  // This line only ever sets the flag to true. Accepting unchanged text keeps whatever value the
  // flag had before.
  if (text != dm_.KelmarBasePath) dm_.KelmarPathChanged = true;
  dm_.KelmarBasePath = text;
  accept();
}

#include "app/TfmUnCorr.h"

#include "common/Operator.h"
#include "platform/codepage/Codepage.h"
#include "platform/fs/Fs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

TfmUnCorr::TfmUnCorr(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("fmUnCorr"));
  setWindowTitle(QStringLiteral("Обнаружены некорректные записи"));
  re = new QPlainTextEdit(this);
  re->setObjectName(QStringLiteral("re"));
  re->setReadOnly(true);
  re->setLineWrapMode(QPlainTextEdit::NoWrap);
  re->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  re->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSize(8);
  re->setFont(mono);
  bbPrint = new QPushButton(QStringLiteral("Печать"), this);
  bbPrint->setObjectName(QStringLiteral("bbPrint"));
  btSaveas = new QPushButton(QStringLiteral("Сохранить"), this);
  btSaveas->setObjectName(QStringLiteral("btSaveas"));
  join_act_bt = new QPushButton(QStringLiteral("Объединенный акт"), this);
  join_act_bt->setObjectName(QStringLiteral("join_act_bt"));
  join_act_bt->hide();
  bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
  bbClose->setObjectName(QStringLiteral("bbClose"));
  auto* bar = new QHBoxLayout;
  bar->addWidget(bbPrint);
  bar->addWidget(btSaveas);
  bar->addWidget(join_act_bt);
  bar->addStretch();
  bar->addWidget(bbClose);
  auto* l = new QVBoxLayout(this);
  l->addWidget(re);
  l->addLayout(bar);
  resize(739, 395);
  connect(bbPrint, &QPushButton::clicked, this, &TfmUnCorr::bbPrintClick);
  connect(btSaveas, &QPushButton::clicked, this, &TfmUnCorr::btSaveasClick);
  connect(bbClose, &QPushButton::clicked, this, &TfmUnCorr::bbCloseClick);
  FormCreate();
}

void TfmUnCorr::FormCreate() { OfferRar = false; }

void TfmUnCorr::FormShow() {
  bool ok = false;
  const QString text = codepage::readCp1251File(ActFilePath, &ok);
  re->clear();
  if (!ok) {
    if (operator_)
      operator_->message(ActFilePath, QStringLiteral("Ошибка открытия файла."), MsgIcon::Error);
    else
      QMessageBox::critical(this, QStringLiteral("Ошибка открытия файла."), ActFilePath);
    return;
  }
  re->setPlainText(text);
}

void TfmUnCorr::showAct(const QString& path) {
  ActFilePath = path;
  FormShow();
  exec();
}

void TfmUnCorr::bbPrintClick() {
  QPrinter printer;
  QPrintDialog dlg(&printer, this);
  if (dlg.exec() == QDialog::Accepted) re->print(&printer);
}

void TfmUnCorr::btSaveasClick() {
  QString name = QFileInfo(ActFilePath).fileName();
  QString filter = QStringLiteral("Текстовые файлы (*.txt)");
  if (OfferRar) {
    filter = QStringLiteral("Архивы RAR (*.rar)");
    const int dot = name.indexOf('.');
    name = (dot < 0 ? name + "." : name.left(dot + 1)) + QStringLiteral("rar");
    OfferRar = false;
  }
  const QString target = QFileDialog::getSaveFileName(this, QString(), name, filter);
  if (target.isEmpty()) return;
  const QString source = fs::join(QFileInfo(ActFilePath).absolutePath(), name);
  QString error;
  if (!fs::copyFile(source, target, fs::Overwrite::Always, &error)) {
    if (operator_) operator_->message(error, QStringLiteral("Ошибка"), MsgIcon::Error);
  }
}

void TfmUnCorr::bbCloseClick() { accept(); }

/*
 * Shows an act text file read-only in a monospaced pane. showAct stores the path, loads it through
 * FormShow, centres the dialog and runs it modally. The buttons print the pane, save the act (as a
 * RAR archive when OfferRar was set before the save), or close the dialog. The combined-act button
 * stays hidden unless other code shows it. Messages and the save dialog go through the Operator
 * when one is set, and through plain Qt dialogs otherwise.
 */
#include "app/TfmUnCorr.h"

#include "app/Widgets.h"
#include "common/ActSave.h"
#include "common/AppState.h"
#include "documents/CombinedAct.h"
#include "common/Operator.h"
#include "platform/codepage/Codepage.h"

#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfmUnCorr::TfmUnCorr(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("fmUnCorr"));
  setWindowTitle(QStringLiteral("Обнаружены некорректные записи"));
  re = new QPlainTextEdit(this);
  re->setObjectName(QStringLiteral("re"));
  re->setReadOnly(true);
  SetUpTextPane(re, 8);
  re->document()->setDefaultFont(MonoFont(8));
  bbPrint = new QPushButton(QStringLiteral("Печать"), this);
  bbPrint->setObjectName(QStringLiteral("bbPrint"));
  btSaveas = new QPushButton(QStringLiteral("Сохранить"), this);
  btSaveas->setObjectName(QStringLiteral("btSaveas"));
  join_act_bt = new QPushButton(QStringLiteral("Объединенный акт"), this);
  join_act_bt->setObjectName(QStringLiteral("join_act_bt"));
  // Hidden at creation; nothing in this class shows it.
  join_act_bt->hide();
  bbClose = new QPushButton(QStringLiteral("Закрыть"), this);
  bbClose->setObjectName(QStringLiteral("bbClose"));
  // Enter closes the act; printing is asked for by its button only.
  for (QPushButton* b : {bbPrint, btSaveas, join_act_bt}) b->setAutoDefault(false);
  bbClose->setDefault(true);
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
  connect(join_act_bt, &QPushButton::clicked, this, &TfmUnCorr::join_act_btClick);
  FormCreate();
}

// Only clears the one-use archive offer.
void TfmUnCorr::FormCreate() { OfferRar = false; }

void TfmUnCorr::error(const QString& text, const QString& caption) {
  if (operator_)
    operator_->message(text, caption, MsgIcon::Error);
  else
    QMessageBox::critical(this, caption, text);
}

void TfmUnCorr::FormShow() {
  bool ok = false;
  // The read reports success through ok instead of through the returned text.
  const QString text = codepage::readCp1251File(ActFilePath, &ok);
  // Cleared before the check, so a failed read leaves an empty pane rather than the previous act.
  re->clear();
  if (!ok) {
    // The path is passed as the message text and the failure as the caption.
    error(ActFilePath, QStringLiteral("Ошибка открытия файла."));
    return;
  }
  re->setPlainText(text);
}

void TfmUnCorr::showAct(const QString& path) {
  ActFilePath = path;
  FormShow();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // frameGeometry includes the window frame, so the whole window is centred on the available
    // area, which leaves out taskbars.
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  // Blocks until the dialog is closed.
  exec();
}

void TfmUnCorr::PrintTo(QPrinter* printer) { PrintPlainText(re, printer); }

void TfmUnCorr::bbPrintClick() { PrintPlainTextAsked(re, this); }

QString TfmUnCorr::chooseSaveFile(const QString& suggested, const QString& filter) {
  if (operator_) return operator_->chooseSaveFile(QString(), suggested, filter);
  return QFileDialog::getSaveFileName(this, QString(), suggested, filter);
}

void TfmUnCorr::btSaveasClick() {
  // The flag is read and cleared at once, so only this save offers the archive, even if making the
  // archive fails below.
  ActSaveOffer offer = ActSaveOfferFor(ActFilePath, OfferRar);
  OfferRar = false;
  const QString folder = QFileInfo(ActFilePath).absolutePath();
  QString source = QDir(folder).filePath(offer.name);
  // An archive already present beside the act is reused without being rebuilt.
  if (offer.rar && !QFileInfo::exists(source)) {
    // The archive is made beside the act when it is not there yet; without it the text is offered.
    const QString archiver = app_ ? app_->config.ArchiverPath : QStringLiteral("rar");
    QString why;
    if (!CreateRarArchive(archiver, source, {QFileInfo(ActFilePath).absoluteFilePath()}, &why)) {
      error(QStringLiteral("Не удалось создать архив %1.\n%2\nАкт будет сохранён текстовым файлом.").arg(source, why),
            QStringLiteral("Ошибка"));
      // On failure the offer is rebuilt without the archive, so the name, filter and suffix are
      // those of the text file.
      offer = ActSaveOfferFor(ActFilePath, false);
      source = QDir(folder).filePath(offer.name);
    }
  }
  QString target = chooseSaveFile(offer.name, offer.filter);
  // An empty name from a cancelled dialog copies nothing.
  if (target.isEmpty()) return;
  target = WithDefaultSuffix(target, offer.defaultSuffix);
  QString why;
  // Copies the archive or the act itself to the chosen place, and shows the reason if the copy
  // fails.
  if (!CopyActFile(source, target, &why)) error(why, QStringLiteral("Ошибка"));
}

void TfmUnCorr::bbCloseClick() { accept(); }

void TfmUnCorr::join_act_btClick() {
  // Without an Operator or a source callback the click does nothing, with no message.
  if (!operator_ || !combinedActSource_) return;
  const CombinedActSource source = combinedActSource_();
  std::optional<FileOshQuery> fileOsh;
  // The query is created on the first lookup and reused for later ones, so no query is built if
  // BuildCombinedAct never asks for a path.
  const ActPathLookup lookup = [&](int ts) -> std::optional<QString> {
    if (!fileOsh) fileOsh.emplace(source.db);
    return fileOsh->find(source.LpuId, source.MonthFirstDay, 1, ts);
  };
  // Without AppState the template folder passed is empty.
  BuildCombinedAct(*operator_, lookup, app_ ? app_->ExcelTemplateDir : QString(), source.MonthFirstDay);
}

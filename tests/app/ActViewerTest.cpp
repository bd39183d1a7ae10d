/*
 * Drives the act viewer TfmUnCorr through a scripted operator, with no real dialogs. Each test
 * builds a Viewer that writes a CP1251 act into a temporary folder, connects the operator and
 * application state, and calls FormShow before any button handler runs. The save tests check what
 * RecordingOperator was asked to suggest and filter, then compare file bytes. The OfferRar tests
 * cover copying a ready archive, running the configured archiver, and falling back to the text
 * when the archiver is absent. The printing tests render to PDF and, where pdftotext is installed,
 * read the text and word boxes back to check layout and margins.
 */
#include "app/TfmUnCorr.h"
#include "common/AppState.h"
#include "platform/codepage/Codepage.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

// Records what the save dialog was asked to offer.
struct RecordingOperator : ScriptedOperator {
  // Each chooseSaveFile call appends one entry to both lists, so index 0 belongs to a test's first
  // save dialog and index 1 to its second.
  QStringList suggested, filters;
  // Records the suggested name and filter, then lets the base operator answer from its scripted
  // file list.
  QString chooseSaveFile(const QString& caption, const QString& name, const QString& filter) override {
    suggested << name;
    filters << filter;
    return ScriptedOperator::chooseSaveFile(caption, name, filter);
  }
};

// ASSERT_TRUE works here because the helper returns void. A failed open skips the rest of the
// helper, but the calling test keeps running. The executable flag adds only the owner-execute bit,
// which the archiver script needs.
void writeFile(const QString& path, const QByteArray& data, bool executable = false) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  f.close();
  if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Returns an empty array when the file cannot be opened, so comparing against a missing file fails
// rather than aborting.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines end in CRLF, as an act on disk does. The dash rule is what makes the text too wide for the
// pane in the first test.
const QString kActText = QStringLiteral(
    "АКТ первичного технологического контроля\r\n"
    "ЛПУ: ГБУЗ Областная клиническая больница\r\n"
    "-------------------------------------------------------------------------------------------------------------------\r\n"
    "Ист.бол.       Фамилия             Сумма     Ошибка                                                             \r\n");

// Members are destroyed in reverse order, so the temporary folder outlives the viewer and
// operator. The operator and state are set before FormShow reads the act.
struct Viewer {
  QTemporaryDir tmp;
  AppState app;
  RecordingOperator op;
  TfmUnCorr v;
  QString act;

  Viewer() {
    // The act's file name is what the save dialog suggests, and its base name gives the .rar name
    // in the archive tests.
    act = tmp.filePath("Инг_123.txt");
    // The act is stored in CP1251, so the pane matching kActText shows that the viewer decodes
    // that code page.
    writeFile(act, codepage::toCp1251(kActText));
    v.setOperator(&op);
    v.setAppState(&app);
    v.ActFilePath = act;
    v.FormShow();
  }
};

}  // namespace

TEST(ActViewer, ShowsTheActReadOnlyWithoutWrapping) {
  Viewer t;
  EXPECT_EQ(t.v.windowTitle(), "Обнаружены некорректные записи");
  // The pane holds LF line ends only: the CRLF from the file is turned into LF.
  EXPECT_EQ(t.v.re->toPlainText(), QString(kActText).replace("\r\n", "\n"));
  EXPECT_TRUE(t.v.re->isReadOnly());
  EXPECT_EQ(t.v.re->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(t.v.join_act_bt->isHidden());
  EXPECT_FALSE(t.v.windowFlags() & Qt::WindowCloseButtonHint);
  // Enter closes the act, never prints it.
  EXPECT_TRUE(t.v.bbClose->isDefault());
  // None of the other buttons may become default on focus, or Enter could print or save instead of
  // closing.
  for (const QPushButton* b : {t.v.bbPrint, t.v.btSaveas, t.v.join_act_bt}) EXPECT_FALSE(b->autoDefault());
  t.v.show();
  // Processing events lets the layout settle, so the scroll bar's range reflects the pane's real
  // width.
  QApplication::processEvents();
  EXPECT_GT(t.v.re->horizontalScrollBar()->maximum(), 0);  // the 115-character rule does not fit
  t.v.hide();

  // A missing act: the path in an error box, an empty pane.
  t.v.ActFilePath = t.tmp.filePath("missing.txt");
  // FormShow runs again on the same viewer. It must report the missing file and also clear the
  // text left from the first act.
  t.v.FormShow();
  ASSERT_EQ(t.op.messages.size(), 1u);
  EXPECT_EQ(t.op.messages[0].text, t.tmp.filePath("missing.txt"));
  EXPECT_EQ(t.op.messages[0].caption, "Ошибка открытия файла.");
  EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Error);
  EXPECT_TRUE(t.v.re->toPlainText().isEmpty());
}

TEST(ActViewer, SaveReplacesAnExistingFileAndReportsAFailedCopy) {
  Viewer t;
  const QString target = t.tmp.filePath("saved.txt");
  writeFile(target, "an older act");
  // The scripted operator answers the save dialog from this list. By the last click below the list
  // is used up, and that click counts as a cancelled dialog.
  t.op.files = {target};
  t.v.btSaveasClick();
  EXPECT_EQ(t.op.suggested.value(0), "Инг_123.txt");
  EXPECT_EQ(t.op.filters.value(0), "Текстовые файлы (*.txt)");
  // The older file is replaced with the act's exact bytes.
  EXPECT_EQ(readFile(target), readFile(t.act));
  EXPECT_TRUE(t.op.messages.empty());

  // A target inside a folder that does not exist makes the copy fail, and the error text names the
  // target file.
  t.op.files = {t.tmp.filePath("no/such/folder/saved.txt")};
  t.v.btSaveasClick();
  ASSERT_EQ(t.op.messages.size(), 1u);
  EXPECT_EQ(t.op.messages[0].caption, "Ошибка");
  EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Error);
  EXPECT_TRUE(t.op.messages[0].text.contains("saved.txt"));

  // Cancelled dialog: nothing happens.
  t.v.btSaveasClick();
  EXPECT_EQ(t.op.messages.size(), 1u);
}

TEST(ActViewer, OfferRarSavesTheArchiveOnceAndMakesItWithTheArchiver) {
  Viewer t;
  // The archive made beside the act by its caller is copied as it is.
  writeFile(t.tmp.filePath("Инг_123.rar"), "prepared archive");
  // An archiver path that does not exist shows that an archive already beside the act is copied
  // without running any archiver.
  t.app.config.ArchiverPath = t.tmp.filePath("no-archiver");  // not needed here
  t.v.OfferRar = true;
  // The chosen path has no extension, so the save appends .rar and the copy lands at out/copy.rar.
  // The out folder is made first because a missing folder would fail the copy.
  t.op.files = {t.tmp.filePath("out/copy")};
  QDir().mkpath(t.tmp.filePath("out"));
  t.v.btSaveasClick();
  EXPECT_EQ(t.op.suggested.value(0), "Инг_123.rar");
  EXPECT_EQ(t.op.filters.value(0), "Архивы RAR (*.rar)");
  EXPECT_EQ(readFile(t.tmp.filePath("out/copy.rar")), "prepared archive");  // default extension
  // The save itself resets OfferRar, so the offer lasts for one save.
  EXPECT_FALSE(t.v.OfferRar);
  EXPECT_TRUE(t.op.messages.empty());

  // One use only: the next save offers the text.
  t.op.files = {t.tmp.filePath("out/again.txt")};
  t.v.btSaveasClick();
  EXPECT_EQ(t.op.suggested.value(1), "Инг_123.txt");
  EXPECT_EQ(readFile(t.tmp.filePath("out/again.txt")), readFile(t.act));

  // No archive yet: the archiver makes it from the act.
  QFile::remove(t.tmp.filePath("Инг_123.rar"));
  const QString script = t.tmp.filePath("fake-rar");
  // The script succeeds only when its first three arguments are a, -ep and -y; otherwise it exits
  // with 9. It writes RAR: followed by the contents of its fifth argument into its fourth. The
  // output therefore proves the act was passed as the source and the chosen path as the archive.
  writeFile(script, "#!/bin/sh\n[ \"$1\" = a ] && [ \"$2\" = -ep ] && [ \"$3\" = -y ] || exit 9\n"
                    "{ printf 'RAR:'; cat \"$5\"; } > \"$4\"\n", true);
  t.app.config.ArchiverPath = script;
  t.v.OfferRar = true;
  t.op.files = {t.tmp.filePath("out/made.rar")};
  t.v.btSaveasClick();
  EXPECT_TRUE(t.op.messages.empty());
  EXPECT_EQ(readFile(t.tmp.filePath("out/made.rar")), "RAR:" + readFile(t.act));
}

TEST(ActViewer, MissingArchiverIsReportedAndTheTextIsSavedInstead) {
  Viewer t;
  t.app.config.ArchiverPath = t.tmp.filePath("no-archiver");
  t.v.OfferRar = true;
  const QString target = t.tmp.filePath("saved.txt");
  t.op.files = {target};
  // With the archiver missing, one message mentions the ArchiverPath setting, and the dialog then
  // offers the text file.
  t.v.btSaveasClick();
  ASSERT_EQ(t.op.messages.size(), 1u);
  EXPECT_TRUE(t.op.messages[0].text.startsWith("Не удалось создать архив")) << t.op.messages[0].text.toStdString();
  EXPECT_TRUE(t.op.messages[0].text.contains("ArchiverPath"));
  EXPECT_EQ(t.op.suggested.value(0), "Инг_123.txt");
  EXPECT_EQ(readFile(target), readFile(t.act));
  EXPECT_TRUE(QFile::exists(t.act));
  // No archive is left beside the act, and the act itself remains.
  EXPECT_FALSE(QFile::exists(t.tmp.filePath("Инг_123.rar")));
}

TEST(ActViewer, PrintsTheActToPdf) {
  Viewer t;
  const QString pdf = t.tmp.filePath("act.pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  t.v.PrintTo(&printer);
  const QByteArray bytes = readFile(pdf);
  ASSERT_TRUE(bytes.startsWith("%PDF")) << bytes.left(20).toStdString();
  // The content checks need pdftotext. Without it, only the PDF header is checked.
  if (QFile::exists("/usr/bin/pdftotext")) {
    QProcess p;
    p.start("/usr/bin/pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished());
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains("АКТ первичного технологического контроля")) << text.toStdString();
    EXPECT_TRUE(text.contains("Ист.бол.       Фамилия")) << text.toStdString();  // fixed pitch, unwrapped
    // The act keeps its margins: nothing within 15 mm of the left edge or 12 mm of the top.
    QProcess b;
    // The -bbox output lists each word with its box in points, which the regular expression reads.
    b.start("/usr/bin/pdftotext", {"-bbox", pdf, "-"});
    ASSERT_TRUE(b.waitForFinished());
    const QString html = QString::fromUtf8(b.readAllStandardOutput());
    const QRegularExpression word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"");
    int words = 0;
    for (auto it = word.globalMatch(html); it.hasNext(); ++words) {
      const QRegularExpressionMatch m = it.next();
      // 15 mm is 15 / 25.4 * 72, about 42.5 points, and 12 mm is about 34.0 points. Half a point
      // is allowed for rounding.
      EXPECT_GE(m.captured(1).toDouble(), 15 / 25.4 * 72 - 0.5) << m.captured(0).toStdString();
      EXPECT_GE(m.captured(2).toDouble(), 12 / 25.4 * 72 - 0.5) << m.captured(0).toStdString();
    }
    // More than five matched words shows that the loop found boxes, so the margin checks actually
    // ran.
    EXPECT_GT(words, 5);
  }
}

// The widest lines of an act (116 characters) reach the paper whole: the text read back from the PDF
// holds each of them up to its last character, on as many pages as the act needs.
TEST(ActViewer, PrintedActKeepsItsWidestLinesWhole) {
  if (!QFile::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  QString rule;
  // Builds 115 characters of the digits 0 to 9, repeated, then a Cyrillic letter as the 116th. A
  // line cut short loses that letter and no longer matches.
  for (int i = 0; i < 115; ++i) rule += QChar(u'0' + i % 10);
  rule += QStringLiteral("Я");
  // The refusal line is padded with 73 dots and ends in a word, so its tail shows whether the end
  // was clipped.
  const QString refused = QStringLiteral("Прием отчета Н Е В О З М О Ж Е Н ! ! !") + QString(73, QLatin1Char('.')) +
                          QStringLiteral("КОНЕЦ");
  ASSERT_EQ(rule.size(), 116);
  ASSERT_GE(refused.size(), 116);
  QString text;
  // Builds 150 lines alternating between the two, 75 of each, with CRLF line ends.
  for (int i = 0; i < 150; ++i) text += (i % 2 ? refused : rule) + QStringLiteral("\r\n");
  // Each orientation builds a fresh Viewer, so no state carries over between passes.
  for (const auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
    Viewer t;
    writeFile(t.act, codepage::toCp1251(text));
    // FormShow runs again to load the rewritten act, because the constructor loaded the short one.
    t.v.FormShow();
    const QString pdf = t.tmp.filePath("act.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(orientation);
    t.v.PrintTo(&printer);
    QProcess p;
    p.start("/usr/bin/pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished());
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    // Each line must appear whole exactly 75 times. A wrapped or clipped line would not match at
    // all.
    EXPECT_EQ(printed.count(rule), 75) << printed.left(2000).toStdString();
    EXPECT_EQ(printed.count(refused), 75) << printed.left(2000).toStdString();
    // pdftotext separates pages with form feeds, so two of them mean the 150 lines span several
    // pages.
    EXPECT_GE(printed.count(QChar(u'\f')), 2);  // several pages
  }
}

/*
 * Google Test cases for saving an act file, either as a plain copy or as a RAR archive. The offer
 * helpers turn an act path into the name, filter and suffix offered to the user. CopyActFile
 * copies bytes onto a target and reports failures through an error string. CreateRarArchive runs
 * an external archiver, which here is a shell script built on the fly, and checks its exit code
 * and its output file.
 */
#include "common/ActSave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The ASSERT inside a void helper only returns from this helper on failure. The executable flag
// adds the owner execute bit so the generated shell script can be started.
void write(const QString& path, const QByteArray& data, bool executable = false) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  f.close();
  if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// contents.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The offered name keeps the act's base name up to the first point. Only the archive offer sets a
// default suffix.
TEST(ActSave, OfferIsTheTextOrTheArchiveOfTheSameName) {
  const ActSaveOffer text = ActSaveOfferFor("/acts/Инг_1234.txt", false);
  EXPECT_EQ(text.name, "Инг_1234.txt");
  EXPECT_EQ(text.filter, "Текстовые файлы (*.txt)");
  EXPECT_EQ(text.defaultSuffix, "");
  EXPECT_FALSE(text.rar);
  const ActSaveOffer rar = ActSaveOfferFor("/acts/Инг_1234.txt", true);
  EXPECT_EQ(rar.name, "Инг_1234.rar");
  EXPECT_EQ(rar.filter, "Архивы RAR (*.rar)");
  EXPECT_EQ(rar.defaultSuffix, "rar");
  EXPECT_EQ(ActSaveOfferFor("/acts/act.1.txt", true).name, "act.rar");  // up to the first point
  EXPECT_EQ(ActSaveOfferFor("/acts/act", true).name, "act.rar");
  // WithDefaultSuffix appends the suffix only when the name has none. An empty suffix leaves the
  // path unchanged.
  EXPECT_EQ(WithDefaultSuffix("/home/u/copy", "rar"), "/home/u/copy.rar");
  EXPECT_EQ(WithDefaultSuffix("/home/u/copy.zip", "rar"), "/home/u/copy.zip");
  EXPECT_EQ(WithDefaultSuffix("/home/u/copy", ""), "/home/u/copy");
}

TEST(ActSave, CopyReplacesAnExistingFileAndReportsFailures) {
  QTemporaryDir tmp;
  const QString act = tmp.filePath("act.txt"), target = tmp.filePath("saved.txt");
  // Non-ASCII bytes and CRLF line ends check that the copy is byte-for-byte.
  write(act, "\xC0\xCA\xD2\r\nline 2\r\n");
  // The old target is longer than the act, so a copy that did not truncate would leave trailing
  // bytes and fail the next comparison.
  write(target, "old contents that are longer than the act");
  QString error;
  ASSERT_TRUE(CopyActFile(act, target, &error)) << error.toStdString();
  EXPECT_EQ(read(target), read(act));

  // Copying a file onto itself keeps it.
  EXPECT_TRUE(CopyActFile(act, act, &error));
  EXPECT_EQ(read(act), QByteArray("\xC0\xCA\xD2\r\nline 2\r\n"));

  // Missing source: reported, the target stays as it was.
  error.clear();
  // The error text names the missing source, and the earlier copy in the target is untouched.
  EXPECT_FALSE(CopyActFile(tmp.filePath("missing.txt"), target, &error));
  EXPECT_TRUE(error.contains("missing.txt"));
  EXPECT_EQ(read(target), read(act));

  // Target folder missing: reported.
  error.clear();
  // When the target folder is missing, the message names the target file.
  EXPECT_FALSE(CopyActFile(act, tmp.filePath("no/such/folder/saved.txt"), &error));
  EXPECT_TRUE(error.contains("saved.txt"));
}

TEST(ActSave, ArchiverIsRunWithArgumentsAndItsExitCodeChecked) {
  QTemporaryDir tmp;
  // The name has spaces, parentheses and Cyrillic letters, to check that each path reaches the
  // archiver as one unsplit argument.
  const QString act = tmp.filePath("Инг_77 (копия).txt");
  write(act, "act");
  // Stand-in archiver: records its arguments one per line; the environment picks its behaviour.
  const QString log = tmp.filePath("args.log");
  const QString script = tmp.filePath("fake rar");
  // The script logs each argument on its own line. FAKE_RAR=fail prints a message and exits with
  // 5, and none exits 0 without writing anything. Any other value writes the marker into $4, which
  // is the archive path given the argument order a, -ep, -y, archive, file.
  write(script,
        QString("#!/bin/sh\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\n"
                "case \"$FAKE_RAR\" in\n"
                "  fail) echo 'ERROR: disk full' ; exit 5 ;;\n"
                "  none) exit 0 ;;\n"
                "esac\n"
                "printf 'Rar!' > \"$4\"\n")
            .toUtf8(),
        true);
  const QString archive = tmp.filePath("Инг_77 (копия).rar");

  qputenv("FAKE_RAR", "ok");
  QString error;
  ASSERT_TRUE(CreateRarArchive(script, archive, {act}, &error)) << error.toStdString();
  EXPECT_EQ(read(archive), "Rar!");
  EXPECT_EQ(QString::fromUtf8(read(log)).split('\n', Qt::SkipEmptyParts),
            (QStringList{"a", "-ep", "-y", archive, act}));

  qputenv("FAKE_RAR", "fail");
  error.clear();
  // A nonzero exit is reported with its code and the archiver's own output.
  EXPECT_FALSE(CreateRarArchive(script, tmp.filePath("b.rar"), {act}, &error));
  EXPECT_TRUE(error.contains("кодом 5")) << error.toStdString();
  EXPECT_TRUE(error.contains("disk full")) << error.toStdString();

  qputenv("FAKE_RAR", "none");
  error.clear();
  // A zero exit that leaves no archive file still counts as failure, and the error names the
  // expected archive.
  EXPECT_FALSE(CreateRarArchive(script, tmp.filePath("c.rar"), {act}, &error));
  EXPECT_TRUE(error.contains("c.rar")) << error.toStdString();
  // The variable is removed so it cannot steer the later cases or other tests.
  qunsetenv("FAKE_RAR");

  error.clear();
  // A missing archiver program gives an error that points at the ArchiverPath setting.
  EXPECT_FALSE(CreateRarArchive(tmp.filePath("no-such-archiver"), tmp.filePath("d.rar"), {act}, &error));
  EXPECT_TRUE(error.contains("ArchiverPath")) << error.toStdString();
  // A blank archiver path fails as well, and no failing case removes the source act.
  EXPECT_FALSE(CreateRarArchive("  ", tmp.filePath("d.rar"), {act}, &error));
  EXPECT_TRUE(QFile::exists(act));
}

/*
 * Exercises the XML document wrapper and the zip wrapper on files in temporary folders. Documents
 * are built, saved in Windows-1251 and loaded back, parsed from bytes, or written one root child
 * at a time through RootStream. Archives are packed, listed and extracted with a name filter and
 * size bounds. RawZip calls libzip directly, so archives with names the wrapper would not write
 * itself (climbing, absolute, DOS code page) can be fed to extraction. One test installs a deflate
 * fault hook and clears it straight after, so the tests that follow pack normally.
 */
#include "platform/codepage/Codepage.h"
#include "platform/xml/Xml.h"
#include "platform/xml/XmlStream.h"
#include "platform/zip/Zip.h"

#include <new>
#include <atomic>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zip.h>

namespace {

// Gives an empty array when the file cannot be opened, so a missing output compares unequal to any
// non-empty expectation instead of failing here.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT returns only from this helper on failure; the calling test carries on with the next
// line.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A zip written entry by entry with raw names, as other programs may write it.
void RawZip(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
  // err receives libzip's error code if zip_open fails; ZIP_TRUNCATE empties an archive already at
  // that path.
  int err = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& [name, data] : entries) {
    // With 0 as the last argument libzip does not free the buffer and reads it only at zip_close,
    // so entries, taken by reference, must outlive the loop.
    zip_source_t* s = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
    // ZIP_FL_ENC_RAW is passed so the name bytes go in as given, which is how the cp866 name and
    // the climbing names below reach the archive.
    ASSERT_GE(zip_file_add(za, name.constData(), s, ZIP_FL_ENC_RAW), 0);
  }
  // Entries are written out at zip_close; a non-zero result means no archive was produced.
  ASSERT_EQ(zip_close(za), 0);
}

}  // namespace

TEST(Xml, BuiltDocumentSavesInWindows1251AndReadsBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.xml"));
  xml::Document doc = xml::Document::create("PERS_LIST");
  const xml::Element pers = doc.root().append("PERS");
  pers.append("FAM", QStringLiteral("Иванов-Петров"));
  pers.append("NOTE", QStringLiteral("A & B < C > \"D\" Ω"));  // Ω is not in Windows-1251
  // Left without text, so the file must show it as the empty element checked at 198.
  const xml::Element empty = pers.append("KOL_KD");
  // Text set through a handle after appending still reaches the saved file.
  const xml::Element later = pers.append("SUMV");
  later.setText(QStringLiteral("12.50"));
  // A second KOL_KD, this one with an attribute, so children("KOL_KD") later finds two and only
  // the second has TS.
  pers.append("KOL_KD", QStringLiteral("5")).setAttribute("TS", QStringLiteral("1"));
  doc.save(path);

  const QByteArray bytes = ReadAll(path);
  EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
  EXPECT_TRUE(bytes.contains(codepage::toCp1251(QStringLiteral("<FAM>Иванов-Петров</FAM>"))));
  EXPECT_TRUE(bytes.contains("&amp;"));
  // Ω has no Windows-1251 byte, so it must go out as a numeric character reference and not as a
  // replacement mark.
  EXPECT_TRUE(bytes.contains("&#937;"));
  EXPECT_TRUE(bytes.contains("<KOL_KD/>"));
  EXPECT_TRUE(bytes.contains("<KOL_KD TS=\"1\">5</KOL_KD>"));

  // Reading back, the escaped &, < and > and the reference turn into the original text again.
  const xml::Document back = xml::Document::load(path);
  const xml::Element p = back.first("PERS");
  EXPECT_EQ(p.childText("FAM"), QStringLiteral("Иванов-Петров"));
  EXPECT_EQ(p.childText("NOTE"), QStringLiteral("A & B < C > \"D\" Ω"));
  EXPECT_EQ(p.childText("SUMV"), QStringLiteral("12.50"));
  const auto kd = p.children("KOL_KD");
  ASSERT_EQ(kd.size(), 2u);
  EXPECT_FALSE(kd[0].hasAttribute("TS"));
  EXPECT_EQ(kd[1].attribute("TS"), QStringLiteral("1"));
  // empty is a handle into doc, not into back, so this reads the built tree.
  EXPECT_TRUE(empty.text().isEmpty());
  // A missing child yields a null element and an empty childText, with no exception.
  EXPECT_TRUE(p.firstChild("MISSING").isNull());
  EXPECT_TRUE(p.childText("MISSING").isEmpty());
}

TEST(Xml, ReadsNestedElementsInDocumentOrder) {
  const xml::Document doc = xml::Document::parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZL_LIST><ZAP><SLUCH><ID>1</ID><SLUCH><ID>2</ID></SLUCH></SLUCH>"
      "<SLUCH><ID>3</ID></SLUCH></ZAP><ZAP><SLUCH><ID>4</ID></SLUCH></ZAP></ZL_LIST>",
      QStringLiteral("test"));
  QStringList ids;
  // elements walks all descendants in document order, so the nested SLUCH with ID 2 comes after
  // its parent 1 and before 3.
  for (const xml::Element& s : doc.elements("SLUCH")) ids << s.childText("ID");
  EXPECT_EQ(ids, (QStringList{"1", "2", "3", "4"}));
  // children sees only direct children: the first ZAP has SLUCH 1 and 3, not the nested 2.
  EXPECT_EQ(doc.first("ZAP").children("SLUCH").size(), 2u);
  EXPECT_EQ(doc.first("ZAP").nextSibling("ZAP").firstDescendant("ID").text(), QStringLiteral("4"));
}

TEST(Xml, RefusesDoctypeEntitiesAndBrokenDocuments) {
  QTemporaryDir dir;
  // The file exists, so a refusal can come only from the DOCTYPE, never from a missing target.
  WriteFile(dir.filePath("secret.txt"), "secret");
  const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" +
                              QFile::encodeName(dir.filePath("secret.txt")) + "\">]><a>&x;</a>";
  const QByteArray laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;\">]><a>&l2;</a>";
  // An external entity, an entity built from other entities, mismatched tags and empty input. Each
  // must throw an error naming the file passed to parse; ADD_FAILURE records a parse that
  // returned.
  for (const QByteArray& bad : {external, laughs, QByteArray("<a><b></a>"), QByteArray()}) {
    try {
      xml::Document::parse(bad, QStringLiteral("HM1.xml"));
      ADD_FAILURE() << bad.constData();
    } catch (const xml::Error& e) {
      EXPECT_TRUE(e.text().contains(QStringLiteral("HM1.xml")));
    }
  }
  EXPECT_THROW(xml::Document::load(dir.filePath("none.xml")), xml::Error);
}

TEST(Zip, PacksAndExtractsChosenEntriesIntoTheFolderOnly) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("HM1T45_1702101.xml"), "<ZL_LIST/>");
  WriteFile(dir.filePath("LM1T45_1702101.xml"), "<PERS_LIST/>");
  WriteFile(dir.filePath("Реестр.xlsx"), QByteArray(100000, 'x'));
  const QString archive = dir.filePath("HM1T45_1702101.zip");
  // Each pair is a source path and the name inside the archive; the Cyrillic name checks non-ASCII
  // names.
  zipfile::create(archive, {{dir.filePath("HM1T45_1702101.xml"), "HM1T45_1702101.xml"},
                            {dir.filePath("LM1T45_1702101.xml"), "LM1T45_1702101.xml"},
                            {dir.filePath("Реестр.xlsx"), QStringLiteral("Реестр.xlsx")}});
  EXPECT_EQ(zipfile::entryNames(archive),
            (QStringList{"HM1T45_1702101.xml", "LM1T45_1702101.xml", QStringLiteral("Реестр.xlsx")}));
  // The files are deflated apart and taken in as they are: no archive of one of them stays behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"HM1T45_1702101.xml", "HM1T45_1702101.zip", "LM1T45_1702101.xml", QStringLiteral("Реестр.xlsx")}));

  const QString out = dir.filePath("out");
  ASSERT_TRUE(QDir().mkpath(out));
  // The filter receives each entry name, and only .xml entries are written; extract returns the
  // names of the files it wrote.
  const QStringList got =
      zipfile::extract(archive, out, [](const QString& n) { return n.endsWith(QLatin1String(".xml")); });
  EXPECT_EQ(got, (QStringList{"HM1T45_1702101.xml", "LM1T45_1702101.xml"}));
  // Nothing beyond the returned names lands in out.
  EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), got);
  EXPECT_EQ(ReadAll(QDir(out).filePath("LM1T45_1702101.xml")), QByteArray("<PERS_LIST/>"));

  // A stored folder is not recreated; a name in the DOS code page is read as such.
  const QString foreign = dir.filePath("foreign.zip");
  // The entry under sub/ must come out straight into out (273, 275); the second name is raw cp866
  // bytes.
  RawZip(foreign, {{"sub/HM1.xml", "1"}, {codepage::toCp866(QStringLiteral("Счёт.txt")), "2"}});
  EXPECT_EQ(zipfile::entryNames(foreign), (QStringList{"sub/HM1.xml", QStringLiteral("Счёт.txt")}));
  // A null filter takes every entry.
  zipfile::extract(foreign, out, nullptr);
  EXPECT_EQ(ReadAll(QDir(out).filePath("HM1.xml")), QByteArray("1"));
  EXPECT_EQ(ReadAll(QDir(out).filePath(QStringLiteral("Счёт.txt"))), QByteArray("2"));
  EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath("sub")));

  // A missing source makes create throw and leave no partial x.zip behind.
  EXPECT_THROW(zipfile::create(dir.filePath("x.zip"), {{dir.filePath("none.xml"), "none.xml"}}), zipfile::Error);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.zip")));
}

// A file of several pieces (repeats across their bounds, bytes that do not compress, a size that
// is no multiple of a piece) and an empty file come back byte for byte, their checksums right.
TEST(Zip, FilesDeflatedInPiecesComeBackWhole) {
  QTemporaryDir dir;
  QByteArray big;
  // A fixed seed gives the same bytes on every run.
  QRandomGenerator random(21);
  // Lines are added until at least 3,500,000 bytes. N_ZAP repeats every 977 lines. On i = 0, 5000,
  // 10000 and so on, 20000 random bytes are added that deflate cannot shrink.
  for (int i = 0; big.size() < 3'500'000; ++i) {
    big += "<ZAP><N_ZAP>" + QByteArray::number(i % 977) + "</N_ZAP><SUMV>" + QByteArray::number(i * 7) + "</SUMV></ZAP>\n";
    if (i % 5000 == 0)
      for (int k = 0; k < 20000; ++k) big += char(random.bounded(256));
  }
  big += "end";
  WriteFile(dir.filePath("HM.xml"), big);
  WriteFile(dir.filePath("empty.txt"), QByteArray());
  const QString archive = dir.filePath("pair.zip");
  zipfile::create(archive, {{dir.filePath("HM.xml"), "HM.xml"}, {dir.filePath("empty.txt"), "empty.txt"}});
  // An archive under a quarter of the input shows the text parts were compressed despite the
  // random runs.
  EXPECT_LT(QFileInfo(archive).size(), big.size() / 4);
  const QString out = dir.filePath("out");
  ASSERT_TRUE(QDir().mkpath(out));
  EXPECT_EQ(zipfile::extract(archive, out, nullptr), (QStringList{"HM.xml", "empty.txt"}));
  // == inside EXPECT_TRUE keeps a failure from printing both multi-megabyte arrays.
  EXPECT_TRUE(ReadAll(QDir(out).filePath("HM.xml")) == big);
  EXPECT_EQ(QFileInfo(QDir(out).filePath("empty.txt")).size(), 0);
  // Only the inputs and the archive remain: no piece or temporary file is left.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"HM.xml", "empty.txt", "pair.zip"}));
}

// Out of memory on an archive worker: the archive is not made, nothing of it is left beside the
// files, and the error reaches the caller.
TEST(Zip, OutOfMemoryOnAWorkerLeavesNoArchive) {
  QTemporaryDir dir;
  QByteArray big;
  for (int i = 0; big.size() < 3'500'000; ++i) big += "<ZAP><N_ZAP>" + QByteArray::number(i) + "</N_ZAP></ZAP>\n";
  WriteFile(dir.filePath("HM.xml"), big);
  WriteFile(dir.filePath("LM.xml"), "<PERS_LIST/>");
  // Atomic because the hook is called on worker threads.
  std::atomic<int> pieces{0};
  // The hook counts its calls and throws std::bad_alloc on the second, after one piece has gone
  // through.
  zipfile::SetDeflateFault([&pieces] {
    if (++pieces == 2) throw std::bad_alloc();
  });
  // The exception reaches the caller as std::bad_alloc itself, not as zipfile::Error.
  EXPECT_THROW(zipfile::create(dir.filePath("pair.zip"), {{dir.filePath("HM.xml"), "HM.xml"}, {dir.filePath("LM.xml"), "LM.xml"}}),
               std::bad_alloc);
  // Cleared before the checks so later packing is not hit by the fault.
  zipfile::SetDeflateFault(nullptr);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"HM.xml", "LM.xml"}));
}

TEST(Zip, RefusesUnsafeArchivesBeforeWritingAnything) {
  QTemporaryDir dir;
  struct Case {
    const char* what;
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    // The three numbers are the per-entry size, the total size and the entry count. 5000 bytes
    // passes 1000 only in the first case, 600 + 600 = 1200 passes 1000 only in the second, and
    // three entries pass 2.
    zipfile::Limits limits;
  } cases[] = {
      {"climbing name", {{"HM1.xml", "1"}, {"../evil.xml", "2"}}, {}},
      {"absolute name", {{"HM1.xml", "1"}, {"/tmp/evil.xml", "2"}}, {}},
      {"drive name", {{"HM1.xml", "1"}, {"C:evil.xml", "2"}}, {}},
      {"same file name twice", {{"HM1.xml", "1"}, {"a/HM1.xml", "2"}}, {}},
      {"entry too large", {{"HM1.xml", "1"}, {"big.xml", QByteArray(5000, 'a')}}, {1000, 1LL << 30, 100}},
      {"total too large", {{"HM1.xml", QByteArray(600, 'a')}, {"b.xml", QByteArray(600, 'a')}}, {1000, 1000, 100}},
      {"too many entries", {{"HM1.xml", "1"}, {"b.xml", "2"}, {"c.xml", "3"}}, {1000, 1000, 2}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Numbered names give each case its own archive and output folder.
    const QString archive = dir.filePath(QStringLiteral("a%1.zip").arg(n));
    const QString out = dir.filePath(QStringLiteral("out%1").arg(n++));
    RawZip(archive, c.entries);
    ASSERT_TRUE(QDir().mkpath(out));
    EXPECT_THROW(zipfile::extract(archive, out, nullptr, c.limits), zipfile::Error) << c.what;
    // Every case starts with a valid HM1.xml, so an empty folder shows that all entries are
    // checked before any is written.
    EXPECT_TRUE(QDir(out).isEmpty()) << c.what;
  }
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("evil.xml")));
  EXPECT_FALSE(QFileInfo::exists("/tmp/evil.xml"));
  // Starts with the zip signature letters but is not an archive.
  WriteFile(dir.filePath("notzip.zip"), "PK no zip");
  EXPECT_THROW(zipfile::extract(dir.filePath("notzip.zip"), dir.path(), nullptr), zipfile::Error);
}

// A document whose root gets many large children is written a child at a time, into the very
// file that saving the whole document gives; a stream not closed leaves no file.
TEST(Xml, StreamedRootChildrenGiveTheSavedFile) {
  QTemporaryDir dir;
  // Builds the same records in both documents. The FAM text carries markup characters, quotes, a
  // tab and a newline that must be escaped alike on both paths.
  auto fill = [](const xml::Element& zap, int i) {
    zap.append("N_ZAP", QString::number(i));
    const xml::Element sluch = zap.append("SLUCH");
    sluch.append("FAM", QStringLiteral("Ёжиков-Петров %1 <ё> & \"Я\" 'а'\tб\nв").arg(i));
    sluch.append("EMPTY");
    sluch.append("USL").append("CODE_USL", QStringLiteral("A16.12"));
    // Ω is not in Windows-1251; a return and an attribute are written otherwise.
    if (i == 2) sluch.append("IM", QStringLiteral("Ω\rx")).setAttribute("TS", QStringLiteral("1"));
  };
  xml::Document whole = xml::Document::create("ZL_LIST");
  whole.root().append("ZGLV").append("VERSION", QStringLiteral("3.1"));
  for (int i = 1; i <= 4; ++i) fill(whole.root().append("ZAP"), i);
  whole.save(dir.filePath(QStringLiteral("whole.xml")));

  // The head may still change while the children go out: a total filled in at the end.
  xml::Document streamed = xml::Document::create("ZL_LIST");
  // The handle is kept so VERSION can be filled after the children are out (382).
  const xml::Element version = streamed.root().append("ZGLV").append("VERSION");
  {
    // Nothing is final until close; the output must equal whole.xml byte for byte.
    xml::RootStream out(streamed, dir.filePath(QStringLiteral("streamed.xml")));
    for (int i = 1; i <= 4; ++i) {
      fill(streamed.root().append("ZAP"), i);
      // At i == 2 nothing is written, so the call at i == 3 writes ZAP 2 and 3 together.
      if (i != 2) out.writeChildren();  // two children may go out together
    }
    version.setText(QStringLiteral("3.1"));
    out.close();
  }
  EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("streamed.xml"))), ReadAll(dir.filePath(QStringLiteral("whole.xml"))));

  xml::Document unfinished = xml::Document::create("ZL_LIST");
  unfinished.root().append("ZGLV");
  {
    // Left without close: leaving the scope must remove what was written.
    xml::RootStream out(unfinished, dir.filePath(QStringLiteral("unfinished.xml")));
    fill(unfinished.root().append("ZAP"), 1);
    out.writeChildren();
  }
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("unfinished.xml"))));
  // No temporary file of either stream is left.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"streamed.xml", "whole.xml"}));
}

// A package's case file may pass the entry bound when it packs like text; a file that packs like
// a bomb, or any other file past the bound, is refused with its sizes named.
TEST(Zip, OnlyTheLargeFileThatPacksLikeTextPassesTheEntryBound) {
  QTemporaryDir dir;
  QByteArray text;
  QRandomGenerator random(5);
  while (text.size() < 5000) text += QByteArray::number(random.generate());
  const QString archive = dir.filePath("p.zip");
  RawZip(archive, {{"HM1.xml", text}, {"LM1.xml", QByteArray(5000, ' ')}, {"HM2.xml", QByteArray(5000, ' ')}});
  zipfile::Limits limits;
  // maxEntry is 1000 bytes; large marks names that may pass it, and both HM entries match.
  limits.maxEntry = 1000;
  limits.large = [](const QString& name) { return name.startsWith(QLatin1String("HM")); };
  const QString out = dir.filePath("out");
  ASSERT_TRUE(QDir().mkpath(out));
  // only builds a filter that accepts one exact name.
  const auto only = [](const char* name) { return [name](const QString& n) { return n == QLatin1String(name); }; };
  EXPECT_EQ(zipfile::extract(archive, out, only("HM1.xml"), limits), QStringList{"HM1.xml"});
  EXPECT_EQ(ReadAll(QDir(out).filePath("HM1.xml")), text);
  for (const char* name : {"LM1.xml", "HM2.xml"}) {
    try {
      // LM1 is not large, and HM2 is large but its spaces pack like a bomb, so both are refused.
      zipfile::extract(archive, out, only(name), limits);
      ADD_FAILURE() << name;
    } catch (const zipfile::Error& e) {
      EXPECT_TRUE(e.text().contains(QStringLiteral("слишком велик: 1 МБ в распакованном виде, допустимо не более 1 МБ")))
          << e.text().toStdString();
    }
  }
}

#include "reception/documents/DocumentsFixture.h"
#include "reception/documents/InstitutionDocuments.h"

#include <QSqlQuery>

using namespace documents;
using namespace doctest;

namespace {

class DocumentSetsTest : public DocumentsTest {};

}  // namespace

// A forming run of a dBase report: the first set writes into the report folder; after the
// out-of-region pass every document goes to the package folder and the report folder keeps only
// the training invoice and the out-of-region additional-tariff invoices.
TEST_F(DocumentSetsTest, FormingRunOfADbaseReport) {
  addLocalReport();
  // Bed days the run has written and not committed yet: the bed-profile register counts them.
  ctx->tx.begin();
  QSqlQuery update(ctx->db);
  ASSERT_TRUE(update.exec(QStringLiteral("update mtl set kdoms = kdoms + 1000 where repn = %1").arg(localRepn)));
  ASSERT_TRUE(WriteInstitutionDocuments(*ctx, 0));
  // The bed days of a bed-profile register's total line.
  auto profileDays = [&](const QString& path) {
    auto profiles = open(path);
    double total = -1;
    for (int r = 7; profiles && r < 40; ++r)
      if (text(profiles->active(), r, 1) == QStringLiteral("Итого:")) total = number(profiles->active(), r, 3);
    return total;
  };
  EXPECT_EQ(profileDays(work(QStringLiteral("Profils1.xlsx"))), 26 + 5 * 1000);  // five records, 26 bed days before
  EXPECT_EQ(files(report), (QStringList{QStringLiteral("Profils1.xlsx"), QStringLiteral("Profils_NCZ1.xlsx"),
                                        QStringLiteral("Sfakt1.xlsx"), QStringLiteral("Sfakt1_FF.xlsx"),
                                        QStringLiteral("Sfakt1_ON.xlsx"), QStringLiteral("Sfakt1_TR.xlsx"),
                                        QStringLiteral("Sfakt_NSZ1.xlsx"), QStringLiteral("Sreestr1.xlsx")}));
  EXPECT_EQ(files(report + QStringLiteral("/temp")), QStringList());
  EXPECT_TRUE(op.messages.empty());
  QStringList expectedProgress{QStringLiteral("Формирование счет-фактуры..."),
                               QStringLiteral("Формирование реестра профилей коек..."),
                               QStringLiteral("Формирование реестра пролеченных больных...")};
  EXPECT_EQ(op.progressTexts, expectedProgress);
  auto invoiceDays = [&](const QString& path) {
    auto invoice = open(path);
    return invoice ? number(invoice->active(), 16, 3) : -1;
  };
  const double firstInvoiceDays = invoiceDays(report + QStringLiteral("/Sfakt1.xlsx"));
  EXPECT_GT(firstInvoiceDays, 5000);

  // The out-of-region pass has run: its report is priced and the route is the package's.
  addOutOfRegionReports();
  ctx->st.XmlPackagesFound = true;
  ctx->st.SavedInogRepn = inogRepn1;
  ctx->st.CurRepn = inogRepn1;
  ctx->tx.begin();
  ASSERT_TRUE(update.exec(QStringLiteral("update mtl set kdoms = kdoms + 1000 where repn = %1").arg(inogRepn1)));
  ASSERT_TRUE(update.exec(QStringLiteral("update mtl set kdoms = kdoms + 1 where repn = %1").arg(localRepn)));
  ASSERT_TRUE(WriteInstitutionDocuments(*ctx, 1));
  EXPECT_TRUE(op.messages.empty());
  // Read ahead too, the out-of-region register counts what the run wrote.
  EXPECT_GT(profileDays(inog(QStringLiteral("Profilsi(ОМС).xlsx"))), 1000);
  EXPECT_EQ(files(report), (QStringList{QStringLiteral("Sfakt1_TR.xlsx"), QStringLiteral("Sfakti1_FF.xlsx")}));
  EXPECT_EQ(files(report + QStringLiteral("/temp")),
            (QStringList{QStringLiteral("Profils(ОМС).xlsx"), QStringLiteral("Profils_NCZ(ОМС).xlsx"),
                         QStringLiteral("Sfakt(ОМС).xlsx"), QStringLiteral("Sfakt(ОМС)_ON.xlsx"),
                         QStringLiteral("Sfakt_NSZ(ОМС).xlsx"), QStringLiteral("Sreestr(ОМС).xlsx")}));
  EXPECT_EQ(files(report + QStringLiteral("/temp/Иногородние")),
            (QStringList{QStringLiteral("Profilsi(ОМС).xlsx"), QStringLiteral("Sfakti(ОМС)_ON.xlsx"),
                         QStringLiteral("Sfakti1(ОМС).xlsx"), QStringLiteral("Sfakti2(ОМС).xlsx"),
                         QStringLiteral("Sreestri1(ОМС).xlsx"), QStringLiteral("Sreestri2(ОМС).xlsx")}));
  EXPECT_EQ(ctx->st.ExtraZipFiles.size(), 2);
  EXPECT_EQ(ctx->st.CurRepn, localRepn);

  // The second local invoice takes the care text of the registries; read ahead, its sums count
  // what the run wrote.
  EXPECT_EQ(invoiceDays(temp(QStringLiteral("Sfakt(ОМС).xlsx"))), firstInvoiceDays + 5);
  auto book = open(temp(QStringLiteral("Sfakt(ОМС).xlsx")));
  ASSERT_TRUE(book);
  EXPECT_EQ(S(text(book->active(), 3, 2)), "ОБУЗ \"Областная больница\" (стационарная медицинская помощь)");
}

TEST_F(DocumentSetsTest, PackageRouteWritesEveryLocalDocumentIntoThePackageFolder) {
  addLocalReport();
  ctx->st.XmlPackagesFound = true;
  ctx->st.RoundClockSelected = true;
  ctx->st.DayCareSelected = true;
  ASSERT_TRUE(WriteInstitutionDocuments(*ctx, 0));
  EXPECT_EQ(files(report), (QStringList{QStringLiteral("Sfakt1_FF.xlsx"), QStringLiteral("Sfakt1_TR.xlsx")}));
  EXPECT_EQ(files(report + QStringLiteral("/temp")),
            (QStringList{QStringLiteral("Profils(ОМС).xlsx"), QStringLiteral("Profils_NCZ(ОМС).xlsx"),
                         QStringLiteral("Sfakt(ОМС).xlsx"), QStringLiteral("Sfakt(ОМС)_ON.xlsx"),
                         QStringLiteral("Sfakt_NSZ(ОМС).xlsx"), QStringLiteral("Sreestr(ОМС).xlsx")}));
  // The first local invoice keeps the text of the hospital type, the registers take the
  // registries' one.
  auto invoice = open(temp(QStringLiteral("Sfakt(ОМС).xlsx")));
  ASSERT_TRUE(invoice);
  EXPECT_EQ(S(text(invoice->active(), 3, 2)), "ОБУЗ \"Областная больница\" (стационарная медицинская помощь)");
  auto oneChannel = open(temp(QStringLiteral("Sfakt(ОМС)_ON.xlsx")));
  ASSERT_TRUE(oneChannel);
  EXPECT_EQ(S(text(oneChannel->active(), 3, 2)), "ОБУЗ \"Областная больница\" (Круглосуточный и дневные стационары)");
  auto reg = open(temp(QStringLiteral("Sreestr(ОМС).xlsx")));
  ASSERT_TRUE(reg);
  EXPECT_EQ(S(text(reg->active(), 3, 1)),
            "Областная больница (Круглосуточный и дневные стационары, местное население)");
}

TEST_F(DocumentSetsTest, NothingInAcceptModeAndTheRunEndsOnAMissingTemplate) {
  addLocalReport();
  ctx->in.ReportMode = 0;
  ASSERT_TRUE(WriteInstitutionDocuments(*ctx, 0));
  ASSERT_TRUE(WriteInstitutionDocuments(*ctx, 1));
  EXPECT_EQ(files(report), QStringList());
  EXPECT_TRUE(op.progressTexts.isEmpty());

  // A template folder without the bed-profile template: the invoices are made, then the run
  // ends with the message.
  ctx->in.ReportMode = 1;
  QTemporaryDir partial;
  for (const char* name : {"sfakt.xlsx", "sfakt_on.xlsx", "sfaktM.xlsx", "sreestr.xlsx"})
    ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(VORNAK_TEMPLATES_DIR)).filePath(QString::fromLatin1(name)),
                            QDir(partial.path()).filePath(QString::fromLatin1(name))));
  app.ExcelTemplateDir = partial.path();
  op.progressVisible = true;
  EXPECT_FALSE(WriteInstitutionDocuments(*ctx, 0));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(S(op.messages[0].text), S(QStringLiteral("Не найден файл-шаблон ") + partial.path() +
                                      QStringLiteral("/profils.xlsx (папка шаблонов задана ключом ExcelPath файла Vornak.ini).")));
  EXPECT_FALSE(op.progressVisible);
  EXPECT_TRUE(QFileInfo::exists(work(QStringLiteral("Sfakt1.xlsx"))));
  EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("Sreestr1.xlsx"))));
}

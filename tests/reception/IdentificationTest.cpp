/*
 * Checks the insurance identification of a case record against rows of an identification register.
 * IdentificationError is a pure comparison: given the record and the rows for one person, oldest
 * edit first, it returns nothing when some row identifies the record, or otherwise the error text,
 * and a table of cases drives it. MakeIdentification builds a hook from the run context over the
 * register database that TDM connects. The hook finds the rows by the patient's or the
 * representative's names and birth date and appends a MEK error to a MekState. The hook is empty
 * without packages or a connection. The last test runs the hook inside RunErrorChecks and reads
 * the act.
 */
#include "reception/Identification.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "checks/MekErrors.h"
#include "common/AppState.h"
#include "common/RunError.h"
#include "data/DataModule.h"
#include "fixtures/CaseRows.h"
#include "fixtures/IdentDb.h"
#include "reception/CheckRules.h"
#include "reception/ErrorChecks.h"
#include "run/RunContext.h"
#include "support/RunHarness.h"
#include "support/ScriptedOperator.h"

namespace {

// The text expected whenever no row identifies the record; the last test also searches the act's
// lines for it.
const QString kNotIdentified = "Запись не проходила страховую идентификацию в ТФ ОМС";

// An out-of-region patient admitted on 06.03.2017, insured in territory 45000.
CheckRow record() {
  // The base record that every case copies and then changes through its tune function. The names
  // and birth date are what the hook looks the rows up by. SERIA/NUMBER, h_docser/h_docnum and
  // h_smook are compared with the row. DIN_STAC is checked against the row's period and its edit
  // date. novor "0" goes with a lookup by the patient's own names; the newborn case below sets it
  // together with the pr_* fields.
  CheckRow r;
  r.ID_ILL = 71;
  r.FAMILY = "ПЕТРОВ";
  r.NAME = "ИВАН";
  r.FATHER = "СЕРГЕЕВИЧ";
  r.DR = QDate(1980, 5, 15);
  r.novor = "0";
  r.SERIA = "45";
  r.NUMBER = "1234567";
  r.h_docser = "4510";
  r.h_docnum = "123456";
  r.h_smook = "45000";
  r.DIN_STAC = QDate(2017, 3, 6);
  return r;
}

// A register row answering for the record: same territory, policy and document, answer 1,
// valid for the whole year 2017, edited on 10.01.2017.
IdentRow answer() {
  // Agrees with record() in territory, policy and document, and its period covers the admission on
  // 06.03.2017, so a case that changes one field tests only that field.
  IdentRow p;
  p.TERR_OMS = "45000";
  p.SPOLIS = "45";
  p.NPOLIS = "1234567";
  p.DOCSER = "4510";
  p.DOCNUM = "123456";
  p.ANSWER = 1;
  p.DATE_1 = QDate(2017, 1, 1);
  p.DATE_2 = QDate(2017, 12, 31);
  p.DATE_EDIT = QDate(2017, 1, 10);
  return p;
}

// A case with an empty tune uses record() unchanged, and an empty expected means the record is
// identified. rows builds the vector again on every call.
struct Case {
  const char* name;
  std::function<void(CheckRow&)> tune;
  std::function<std::vector<IdentRow>()> rows;  // oldest edit first
  std::optional<QString> expected;
};

// Copies the matching row and applies one edit, so each row differs from answer() only where its
// lambda says.
IdentRow with(std::function<void(IdentRow&)> f) {
  IdentRow p = answer();
  f(p);
  return p;
}

// Both halves are blanked together; the cases below show that a side with neither part gives
// nothing to compare on that key.
void noPolicy(CheckRow& r) { r.SERIA = r.NUMBER = ""; }
void noDocument(CheckRow& r) { r.h_docser = r.h_docnum = ""; }
void rowNoPolicy(IdentRow& p) { p.SPOLIS = p.NPOLIS = ""; }
void rowNoDocument(IdentRow& p) { p.DOCSER = p.DOCNUM = ""; }

// The table is built once on the first call and then reused; each entry is one scenario for
// IdentificationError.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"no register row", {}, [] { return std::vector<IdentRow>{}; }, kNotIdentified},
      {"matched by policy and document", {}, [] { return std::vector<IdentRow>{answer()}; }, std::nullopt},
      {"matched by policy, other document", {},
       [] { return std::vector<IdentRow>{with([](IdentRow& p) { p.DOCNUM = "999999"; })}; }, std::nullopt},
      {"blanks around the values are ignored",
       [](CheckRow& r) {
         // Blanks around the values, on both sides and in the territory, still give a match by
         // policy and document.
         r.SERIA = " 45 ";
         r.NUMBER = "1234567  ";
         r.h_smook = "45000 ";
       },
       [] {
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.SPOLIS = "45  ";
           p.NPOLIS = " 1234567";
         })};
       },
       std::nullopt},
      {"matched by document, answer 1 names the policy given instead",
       {},
       [] { return std::vector<IdentRow>{with([](IdentRow& p) { p.NPOLIS = "7654321"; })}; },
       QString("Ош.идентификации: указан полис \"45\" \"1234567\" вместо \"45\" \"7654321\";")},
      {"matched by document, answer 1, the record has no policy", noPolicy,
       [] { return std::vector<IdentRow>{with([](IdentRow& p) { p.NPOLIS = "7654321"; })}; }, std::nullopt},
      {"matched by document, answer 2 accepts another policy", {},
       [] {
         // With answer 2, a match by document alone identifies the record even though the policy
         // number differs. With answer 1 the same row gives an error naming the policy.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.NPOLIS = "7654321";
           p.ANSWER = 2;
         })};
       },
       std::nullopt},
      {"both policies empty do not match", noPolicy,
       [] { return std::vector<IdentRow>{with([](IdentRow& p) {
             // Two empty policies are not a match, so the row is compared by document and its
             // document number difference is reported. The double space in the expected text is
             // part of the format.
             rowNoPolicy(p);
             p.DOCNUM = "654321";
           })}; },
       QString("Ош.идент.:  указан док.№ 123456 вместо 654321;")},
      {"home territory 37000 matches without policy or document",
       [](CheckRow& r) { r.h_smook = "37000"; },
       [] {
         // A record and a row both in territory 37000 are identified although the policy, the
         // document and the answer all differ.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.TERR_OMS = "37000";
           p.SPOLIS = "37";
           p.NPOLIS = "111";
           p.DOCSER = "1111";
           p.DOCNUM = "111111";
           p.ANSWER = 3;
         })};
       },
       std::nullopt},
      {"home territory of the row only does not match",
       {},
       [] {
         // Only the row is in 37000, so its empty fields are reported as four differences, in the
         // fixed order: policy number, policy series, document series, document number.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.TERR_OMS = "37000";
           rowNoPolicy(p);
           rowNoDocument(p);
         })};
       },
       QString("Ош.идентификации: указан полис № 1234567 вместо ;Ош.идент.:  указан полис серия 45 вместо ;"
               "Ош.идент.:  указан док.серия 4510 вместо ;Ош.идент.:  указан док.№ 123456 вместо ;")},
      {"answer 1 from another territory", {},
       [] { return std::vector<IdentRow>{with([](IdentRow& p) { p.TERR_OMS = "46000"; })}; },
       QString("Ош.идент.: терр.страхования 45000 вместо 46000")},
      {"answer 2 from another territory", {},
       [] {
         // Answer 2 from another territory gives the same territory message as answer 1. The next
         // case shows that answer code 4 gives that message even within the same territory.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.TERR_OMS = "46000";
           p.ANSWER = 2;
         })};
       },
       QString("Ош.идент.: терр.страхования 45000 вместо 46000")},
      {"another answer code", {},
       [] { return std::vector<IdentRow>{with([](IdentRow& p) { p.ANSWER = 4; })}; },
       QString("Ош.идент.: терр.страхования 45000 вместо 45000")},
      {"answer 3 from another territory, admitted on its edit day outside the period", {},
       [] {
         // Answer 3 outside its 2016 period still identifies when the row was edited on the
         // admission day, here 06.03.2017, even from another territory.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.TERR_OMS = "46000";
           p.ANSWER = 3;
           p.DATE_1 = QDate(2016, 1, 1);
           p.DATE_2 = QDate(2016, 12, 31);
           p.DATE_EDIT = QDate(2017, 3, 6);
         })};
       },
       std::nullopt},
      {"answer 3 edited before the admission, outside the period", {},
       [] {
         // The same answer 3 row, edited one day before the admission (05.03.2017), no longer
         // identifies.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.ANSWER = 3;
           p.DATE_1 = QDate(2016, 1, 1);
           p.DATE_2 = QDate(2016, 12, 31);
           p.DATE_EDIT = QDate(2017, 3, 5);
         })};
       },
       kNotIdentified},
      {"answer 1 outside its period", {},
       [] { return std::vector<IdentRow>{with([](IdentRow& p) { p.DATE_2 = QDate(2017, 3, 5); })}; }, kNotIdentified},
      {"answer 1 from the admission day", {},
       [] { return std::vector<IdentRow>{with([](IdentRow& p) { p.DATE_1 = QDate(2017, 3, 6); })}; }, std::nullopt},
      {"answer 1 without an end of its period", {},
       [] { return std::vector<IdentRow>{with([](IdentRow& p) { p.DATE_2 = QDate(); })}; }, kNotIdentified},
      {"answer 1 without a start of its period", {},
       [] { return std::vector<IdentRow>{with([](IdentRow& p) { p.DATE_1 = QDate(); })}; }, std::nullopt},
      {"answer 2 outside its period", {},
       [] {
         // Answer 2 identifies even when its period ends before the admission. The answer 1 cases
         // above need the admission inside the period: an empty end fails, while an empty start is
         // left open.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.ANSWER = 2;
           p.DATE_2 = QDate(2016, 12, 31);
         })};
       },
       std::nullopt},
      {"policy number", noDocument,
       [] { return std::vector<IdentRow>{with([](IdentRow& p) {
             // Documents are blanked on both sides, so only the policy number can differ and it is
             // the only message.
             rowNoDocument(p);
             p.NPOLIS = "7654321";
           })}; },
       QString("Ош.идентификации: указан полис № 1234567 вместо 7654321;")},
      {"policy series", noDocument,
       [] { return std::vector<IdentRow>{with([](IdentRow& p) {
             // Only the series differs; its message uses the shorter prefix with the double space.
             rowNoDocument(p);
             p.SPOLIS = "46";
           })}; },
       QString("Ош.идент.:  указан полис серия 45 вместо 46;")},
      {"document series", noPolicy,
       [] { return std::vector<IdentRow>{with([](IdentRow& p) {
             // Policies are blanked, so the row is compared by document and only the document
             // series is reported.
             rowNoPolicy(p);
             p.DOCSER = "4511";
           })}; },
       QString("Ош.идент.:  указан док.серия 4510 вместо 4511;")},
      {"every difference, in order", {},
       [] {
         // All four fields differ; the messages follow the same fixed order as the "home
         // territory" case, with no separator beyond each message's own semicolon.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.SPOLIS = "46";
           p.NPOLIS = "7654321";
           p.DOCSER = "4511";
           p.DOCNUM = "654321";
         })};
       },
       QString("Ош.идентификации: указан полис № 1234567 вместо 7654321;Ош.идент.:  указан полис серия 45 вместо 46;"
               "Ош.идент.:  указан док.серия 4510 вместо 4511;Ош.идент.:  указан док.№ 123456 вместо 654321;")},
      {"policy series and number written as one", noDocument,
       [] {
         // The row's NPOLIS "451234567" equals the record's series "45" followed by the number
         // "1234567", and SPOLIS is empty. This adds the written-together notice before the
         // ordinary number and series differences.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           rowNoDocument(p);
           p.SPOLIS = "";
           p.NPOLIS = "451234567";
         })};
       },
       QString("Ошибка идентификации: серия и №полиса указаны слитно;"
               "Ош.идентификации: указан полис № 1234567 вместо 451234567;Ош.идент.:  указан полис серия 45 вместо ;")},
      {"policy written as one needs both parts in the record",
       [](CheckRow& r) {
         // Reversed, with the record written as one and the row split, there is no
         // written-together notice, only the two differences.
         noDocument(r);
         r.SERIA = "";
         r.NUMBER = "451234567";
       },
       [] {
         return std::vector<IdentRow>{with([](IdentRow& p) {
           rowNoDocument(p);
           p.SPOLIS = "45";
           p.NPOLIS = "1234567";
         })};
       },
       QString("Ош.идентификации: указан полис № 451234567 вместо 1234567;Ош.идент.:  указан полис серия  вместо 45;")},
      {"document series and number written as one", noPolicy,
       [] {
         // DOCSER "451" followed by DOCNUM "0123456" gives "4510123456", the same as the record's
         // "4510" followed by "123456", so the document notice comes first.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           rowNoPolicy(p);
           p.DOCSER = "451";
           p.DOCNUM = "0123456";
         })};
       },
       QString("Ошибка идентификации: серия и №док.УДЛ указаны слитно;"
               "Ош.идент.:  указан док.серия 4510 вместо 451;Ош.идент.:  указан док.№ 123456 вместо 0123456;")},
      {"a row with nothing to compare is passed over",
       [](CheckRow& r) {
         // Neither side has a policy or a document, so the row is skipped and the plain
         // not-identified text results.
         noPolicy(r);
         noDocument(r);
       },
       [] { return std::vector<IdentRow>{with([](IdentRow& p) {
             rowNoPolicy(p);
             rowNoDocument(p);
           })}; },
       kNotIdentified},
      {"a difference outside the row's period is passed over", {},
       [] {
         // The row's period ends on 01.03.2017, before the admission on 06.03, so its differences
         // are not reported.
         return std::vector<IdentRow>{with([](IdentRow& p) {
           p.NPOLIS = "7654321";
           p.DOCNUM = "654321";
           p.DATE_2 = QDate(2017, 3, 1);
         })};
       },
       kNotIdentified},
      // Two rows: the newer one with another policy and valid dates, the older one with the
      // record's policy and answer 1.
      {"older matching row valid: identified", {},
       [] {
         // The older row (edited 10.01) matches by policy and is valid, which identifies the
         // record; the newer row (01.02) with its differences does not count.
         return std::vector<IdentRow>{with([](IdentRow& p) { p.DOCNUM = "654321"; }), with([](IdentRow& p) {
                                        p.NPOLIS = "7654321";
                                        p.DOCNUM = "654321";
                                        p.DATE_EDIT = QDate(2017, 2, 1);
                                      })};
       },
       std::nullopt},
      {"older matching row outside its period: the newer row's differences", {},
       [] {
         // The older row matches by policy but its period ended on 01.03, so the newer row's two
         // differences are the result.
         return std::vector<IdentRow>{with([](IdentRow& p) {
                                        p.DOCNUM = "654321";
                                        p.DATE_2 = QDate(2017, 3, 1);
                                      }),
                                      with([](IdentRow& p) {
                                        p.NPOLIS = "7654321";
                                        p.DOCNUM = "654321";
                                        p.DATE_EDIT = QDate(2017, 2, 1);
                                      })};
       },
       QString("Ош.идентификации: указан полис № 1234567 вместо 7654321;Ош.идент.:  указан док.№ 123456 вместо 654321;")},
      {"once an error is recorded older rows build no difference", {},
       [] {
         // The older row differs in series, but the newer row's error has already been recorded,
         // so the older row adds no messages.
         return std::vector<IdentRow>{with([](IdentRow& p) {
                                        p.SPOLIS = "47";
                                        p.DOCSER = "4747";
                                      }),
                                      with([](IdentRow& p) {
                                        p.NPOLIS = "7654321";
                                        p.DOCNUM = "654321";
                                        p.DATE_EDIT = QDate(2017, 2, 1);
                                      })};
       },
       QString("Ош.идентификации: указан полис № 1234567 вместо 7654321;Ош.идент.:  указан док.№ 123456 вместо 654321;")},
      {"a match makes the older rows count as matched", {},
       [] {
         // The newer row matches the record but expired on 01.03; the older answer 3 row, with
         // another series and document series, then counts as matched and identifies.
         return std::vector<IdentRow>{with([](IdentRow& p) {
                                        p.SPOLIS = "47";
                                        p.DOCSER = "4747";
                                        p.ANSWER = 3;
                                        p.DATE_EDIT = QDate(2017, 1, 10);
                                      }),
                                      with([](IdentRow& p) {
                                        p.DATE_2 = QDate(2017, 3, 1);
                                        p.DATE_EDIT = QDate(2017, 2, 1);
                                      })};
       },
       std::nullopt},
      {"a territory error goes on to the older rows", {},
       [] {
         // The newer row's territory error does not stop the search; the older row, edited
         // 01.12.2016 and valid, identifies the record.
         return std::vector<IdentRow>{with([](IdentRow& p) { p.DATE_EDIT = QDate(2016, 12, 1); }),
                                      with([](IdentRow& p) { p.TERR_OMS = "46000"; })};
       },
       std::nullopt},
      {"the policy named by answer 1 is corrected by an older answer 3", {},
       [] {
         // The newer answer 1 row (01.04) names another policy; the older answer 3 row, edited
         // 10.03 after the admission, identifies.
         return std::vector<IdentRow>{with([](IdentRow& p) {
                                        p.NPOLIS = "0000001";
                                        p.ANSWER = 3;
                                        p.DATE_EDIT = QDate(2017, 3, 10);
                                      }),
                                      with([](IdentRow& p) {
                                        p.NPOLIS = "7654321";
                                        p.DATE_EDIT = QDate(2017, 4, 1);
                                      })};
       },
       std::nullopt},
      {"the last error stands when no row identifies", {},
       [] {
         // Neither row identifies, and the result is the territory error of the older row, the
         // last one examined.
         return std::vector<IdentRow>{with([](IdentRow& p) { p.TERR_OMS = "47000"; }),
                                      with([](IdentRow& p) {
                                        p.NPOLIS = "7654321";
                                        p.DATE_EDIT = QDate(2017, 4, 1);
                                      })};
       },
       QString("Ош.идент.: терр.страхования 45000 вместо 47000")},
  };
  return table;
}

}  // namespace

// Each case starts from a fresh record. Presence and text are compared separately, and
// "<identified>" stands in for an empty result so that a mismatch shows readable text next to
// c.name.
TEST(Identification, RecordAgainstRegisterRows) {
  for (const Case& c : cases()) {
    CheckRow r = record();
    if (c.tune) c.tune(r);
    const std::optional<QString> got = IdentificationError(r, c.rows());
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    EXPECT_EQ(got.value_or("<identified>").toStdString(), c.expected.value_or("<identified>").toStdString()) << c.name;
  }
}

namespace {

// The hook over a Firebird identification database connected as CS_base.
class IdentificationHookTest : public ::testing::Test {
 protected:
  // The context gets an empty QSqlDatabase because the hook reads through dm's CS base.
  // XmlPackagesFound must be true or MakeIdentification returns an empty hook. The name is set
  // before ConnectCSBase.
  void SetUp() override {
    ASSERT_TRUE(ident.ok());
    ctx = std::make_unique<RunContext>(app, dm, op, QSqlDatabase());
    ctx->st.XmlPackagesFound = true;
    dm.SetCsDatabaseName(ident.path());
    ASSERT_TRUE(dm.ConnectCSBase());
  }

  // Declared first, so it is constructed before dm and destroyed after it, and the connection
  // closes before the register's database goes away.
  IdentDb ident;
  AppState app;
  TDM dm;
  ScriptedOperator op;
  std::unique_ptr<RunContext> ctx;
};

}  // namespace

TEST_F(IdentificationHookTest, LooksUpThePatientOrTheRepresentative) {
  // The patient: the newer row (added first) names another policy; the older one is valid.
  ident.add({{"FAM", "ПЕТРОВ"}, {"IM", "ИВАН"}, {"OT", "СЕРГЕЕВИЧ"}, {"DR", QDate(1980, 5, 15)},
             {"TERR_OMS", "45000"}, {"SPOLIS", "45"}, {"NPOLIS", "7654321"}, {"DOCSER", "4510"},
             {"DOCNUM", "654321"}, {"ANSWER", 1}, {"DATE_1", QDate(2017, 1, 1)}, {"DATE_2", QDate(2018, 12, 31)},
             {"NAME_REPLY", "HT45_2017_I"}, {"DATE_EDIT", QDateTime(QDate(2017, 2, 1), QTime(10, 0))}});
  // The older row: edited on 10.01.2017, with the record's policy, valid through 2017. The newer
  // row above names another policy and is valid to the end of 2018.
  ident.add({{"FAM", "ПЕТРОВ"}, {"IM", "ИВАН"}, {"OT", "СЕРГЕЕВИЧ"}, {"DR", QDate(1980, 5, 15)},
             {"TERR_OMS", "45000"}, {"SPOLIS", "45"}, {"NPOLIS", "1234567"}, {"DOCSER", "4510"},
             {"DOCNUM", "654321"}, {"ANSWER", 1}, {"DATE_1", QDate(2017, 1, 1)}, {"DATE_2", QDate(2017, 12, 31)},
             {"DATE_EDIT", QDateTime(QDate(2017, 1, 10), QTime(9, 0))}});
  // A namesake born on another day, and a person without a patronymic.
  ident.add({{"FAM", "ПЕТРОВ"}, {"IM", "ИВАН"}, {"OT", "СЕРГЕЕВИЧ"}, {"DR", QDate(1981, 5, 15)},
             {"TERR_OMS", "46000"}, {"SPOLIS", "45"}, {"NPOLIS", "1234567"}, {"ANSWER", 1},
             {"DATE_1", QDate(2016, 1, 1)}, {"DATE_2", QDate(2018, 12, 31)}, {"DATE_EDIT", QDateTime(QDate(2016, 6, 1), QTime())}});
  // A null patronymic, matched below both by an empty string and by a null QString.
  ident.add({{"FAM", "ОГЛЫ"}, {"IM", "АЛИ"}, {"OT", QVariant()}, {"DR", QDate(1975, 1, 2)}, {"TERR_OMS", "45000"},
             {"SPOLIS", "45"}, {"NPOLIS", "1234567"}, {"ANSWER", 2}, {"DATE_EDIT", QDateTime(QDate(2017, 1, 1), QTime())}});
  // A newborn's row under its representative, and the representative's own row with another
  // territory (found only by her own names).
  ident.add({{"FAM", "СИДОРОВ"}, {"IM", "НЕТ"}, {"OT", ""}, {"DR", QDate(2017, 3, 1)}, {"FAM_P", "СИДОРОВА"},
             {"IM_P", "АННА"}, {"OT_P", "ПЕТРОВНА"}, {"DR_P", QDate(1990, 7, 1)}, {"TERR_OMS", "45000"},
             {"SPOLIS", "45"}, {"NPOLIS", "1234567"}, {"ANSWER", 1}, {"DATE_1", QDate(2017, 1, 1)},
             {"DATE_2", QDate(2017, 12, 31)}, {"DATE_EDIT", QDateTime(QDate(2017, 1, 5), QTime())}});
  ident.add({{"FAM", "ОГЛЫ"}, {"IM", "НЕТ"}, {"OT", ""}, {"DR", QDate(2017, 3, 1)}, {"FAM_P", "ОГЛЫ"},
             {"IM_P", "ЛЕЙЛА"}, {"OT_P", QVariant()}, {"DR_P", QDate(1995, 2, 2)}, {"TERR_OMS", "45000"},
             {"SPOLIS", "45"}, {"NPOLIS", "1234567"}, {"ANSWER", 1}, {"DATE_1", QDate(2017, 1, 1)},
             {"DATE_2", QDate(2017, 12, 31)}, {"DATE_EDIT", QDateTime(QDate(2017, 1, 5), QTime())}});
  // The mother's own row in territory 47000; she is also the representative in the newborn row
  // above.
  ident.add({{"FAM", "СИДОРОВА"}, {"IM", "АННА"}, {"OT", "ПЕТРОВНА"}, {"DR", QDate(1990, 7, 1)},
             {"TERR_OMS", "47000"}, {"SPOLIS", "45"}, {"NPOLIS", "1234567"}, {"ANSWER", 1},
             {"DATE_1", QDate(2017, 1, 1)}, {"DATE_2", QDate(2017, 12, 31)}, {"DATE_EDIT", QDateTime(QDate(2017, 1, 5), QTime())}});

  // Built once with packages found and a live connection; the same callable serves every record
  // below.
  const auto identify = MakeIdentification(*ctx);
  ASSERT_TRUE(identify);

  // Each call starts from a MekState already holding text, so the tests can check that an error is
  // appended and that success leaves the text as it was.
  auto run = [&](const CheckRow& r) {
    MekState mek;
    mek.MekErrorText = "Прежняя ошибка.";
    identify(r, mek);
    return mek;
  };

  CheckRow patient = record();
  // The blanks around the surname are dropped both for the lookup and in CurrentSurname.
  patient.FAMILY = " ПЕТРОВ ";
  MekState m = run(patient);
  EXPECT_TRUE(m.MekErrors.empty());
  EXPECT_EQ(m.MekErrorText, "Прежняя ошибка.");
  EXPECT_EQ(ctx->st.CurrentSurname, "ПЕТРОВ");

  CheckRow noPatronymic = record();
  noPatronymic.FAMILY = "ОГЛЫ";
  noPatronymic.NAME = "АЛИ";
  noPatronymic.FATHER = "";
  noPatronymic.DR = QDate(1975, 1, 2);
  EXPECT_TRUE(run(noPatronymic).MekErrors.empty());
  // A null patronymic in the record matches just as the empty one did.
  noPatronymic.FATHER = QString();  // the check row's null text
  EXPECT_TRUE(run(noPatronymic).MekErrors.empty());

  // The older row is no longer valid: the newer row's difference.
  patient.DIN_STAC = QDate(2018, 1, 10);
  // An admission on 10.01.2018 falls outside the older row's period but inside the newer one's, so
  // the newer row's differences are reported.
  m = run(patient);
  ASSERT_EQ(m.MekErrors.size(), 1u);
  // The error carries code 57 and the record's ID_ILL, 71.
  EXPECT_EQ(m.MekErrors[0].MekCode, 57);
  EXPECT_EQ(m.MekErrors[0].CaseId, 71);
  const QString difference =
      "Ош.идентификации: указан полис № 1234567 вместо 7654321;Ош.идент.:  указан док.№ 123456 вместо 654321;";
  EXPECT_EQ(m.MekErrors[0].MekText, difference);
  // The difference is appended straight after the existing text with no separator.
  EXPECT_EQ(m.MekErrorText, "Прежняя ошибка." + difference);

  CheckRow newborn = record();
  newborn.FAMILY = "СИДОРОВ";
  newborn.NAME = "НЕТ";
  newborn.FATHER = "";
  newborn.DR = QDate(2017, 3, 1);
  // A non-zero novor switches the lookup to the representative's fields; the trailing blank of
  // pr_fam does not prevent the match.
  newborn.novor = "215031701";
  newborn.pr_fam = "СИДОРОВА ";
  newborn.pr_im = "АННА";
  newborn.pr_ot = "ПЕТРОВНА";
  newborn.PR_DR = QDate(1990, 7, 1);
  EXPECT_TRUE(run(newborn).MekErrors.empty());
  // A representative without a patronymic, held null in the register.
  CheckRow orphan = newborn;
  orphan.pr_fam = "ОГЛЫ";
  orphan.pr_im = "ЛЕЙЛА";
  orphan.pr_ot = QString();
  orphan.PR_DR = QDate(1995, 2, 2);
  EXPECT_TRUE(run(orphan).MekErrors.empty());
  // CurrentSurname holds the patient's surname, not the representative's.
  EXPECT_EQ(ctx->st.CurrentSurname, "СИДОРОВ");
  // The mother as a patient: her own row, from another territory.
  CheckRow mother = record();
  // As a patient, the mother is found by her own row, not by the newborn's row that names her, so
  // its territory error results.
  mother.FAMILY = "СИДОРОВА";
  mother.NAME = "АННА";
  mother.FATHER = "ПЕТРОВНА";
  mother.DR = QDate(1990, 7, 1);
  m = run(mother);
  ASSERT_EQ(m.MekErrors.size(), 1u);
  EXPECT_EQ(m.MekErrors[0].MekText, "Ош.идент.: терр.страхования 45000 вместо 47000");

  CheckRow unknown = record();
  // No register row has this surname, so the not-identified text becomes the error and is appended
  // to the earlier text.
  unknown.FAMILY = "НЕИЗВЕСТНЫЙ";
  m = run(unknown);
  ASSERT_EQ(m.MekErrors.size(), 1u);
  EXPECT_EQ(m.MekErrors[0].MekText, kNotIdentified);
  EXPECT_EQ(m.MekErrorText, "Прежняя ошибка." + kNotIdentified);
}

// The hook is empty without packages, present once they are found, and empty again after the
// connection is closed.
TEST_F(IdentificationHookTest, SkippedWithoutPackagesOrConnection) {
  ctx->st.XmlPackagesFound = false;
  EXPECT_FALSE(MakeIdentification(*ctx));
  ctx->st.XmlPackagesFound = true;
  EXPECT_TRUE(MakeIdentification(*ctx));
  dm.CS_base().close();
  EXPECT_FALSE(MakeIdentification(*ctx));
}

TEST_F(IdentificationHookTest, MissingTableEndsTheRun) {
  QSqlQuery drop(ident.db());
  // Without the pacient table, MakeIdentification throws RunError instead of returning an empty
  // hook.
  ASSERT_TRUE(drop.exec("drop table pacient")) << drop.lastError().text().toStdString();
  EXPECT_THROW(MakeIdentification(*ctx), RunError);
}

// The out-of-region pass of a package report runs the identification for each record.
TEST(IdentificationInErrorChecks, OutOfRegionPassOfAPackageReport) {
  RunHarness h;
  ASSERT_TRUE(h.fund.ok());
  // The lpu tables are emptied so that only the rows from seedReference are present.
  h.fund.exec("delete from lpu_mcod; delete from lpu;");
  CaseRows rows{h.fund.db()};
  rows.seedReference();
  h.in.YearText = "2017";
  h.in.MonthIndex = 2;
  // One report with INOGOR 1 and two stays; the register below holds only an ИВАНОВ, so the ПЕТРОВ
  // stay is the one expected not to be identified.
  const int repn = rows.addReport({{"INOGOR", "1"}});
  rows.addRecord(rows.addStay(repn, {{"FAMILY", "ИВАНОВ"}}));
  rows.addRecord(rows.addStay(repn, {{"FAMILY", "ПЕТРОВ"}}));

  IdentDb ident;
  ASSERT_TRUE(ident.ok());
  ident.add({{"FAM", "ИВАНОВ"}, {"IM", "ИВАН"}, {"OT", "ИВАНОВИЧ"}, {"DR", QDate(1980, 5, 15)}, {"TERR_OMS", "45000"},
             {"SPOLIS", ""}, {"NPOLIS", "3755210812345678"}, {"ANSWER", 3},
             {"DATE_EDIT", QDateTime(QDate(2017, 4, 1), QTime())}});
  h.dm.SetCsDatabaseName(ident.path());
  ASSERT_TRUE(h.dm.ConnectCSBase());

  QTemporaryDir folder;
  RunContext& run = h.newRun(folder.path());
  run.st.PeriodBeg = QDate(2017, 3, 1);
  run.st.PeriodEnd = QDate(2017, 3, 31);
  run.st.CurOplat = 1;
  run.st.XmlPackagesFound = true;
  // The report is placed in list 1 with a count of 1, matching the pass number given to
  // RunErrorChecks.
  run.st.ReportLists[1].push_back(rRepn{repn, 1, {}, {}, {}});
  run.st.ReportCounts[1] = 1;
  // The act must be open while the checks write to it; it is closed before the harness reads it
  // back.
  run.act.create(folder.filePath("act.txt"));
  run.st.ActFilePath = run.act.path();
  // RunErrorChecks is called inside an open transaction.
  ASSERT_TRUE(run.tx.begin());
  EXPECT_TRUE(RunErrorChecks(run, 1));
  run.act.close();

  const QStringList hits = h.actLines().filter(kNotIdentified);
  ASSERT_EQ(hits.size(), 1) << h.actText().toStdString();
  EXPECT_TRUE(hits[0].contains("ПЕТРОВ"));
  // CurrentSurname is left at the last record the pass identified.
  EXPECT_EQ(run.st.CurrentSurname, "ПЕТРОВ");
}

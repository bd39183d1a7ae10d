/*
 * Checks the package-choice dialog in three stages on one object: its fixed captions and widgets,
 * then a PackageChoice set with setChoice and read back with choice(), then modal runs through
 * exec(). Each stage starts from the state the one before left behind. Payment index i maps to
 * RadioButton(i+1) and type index i maps to CheckBox(i+3).
 */
#include "app/TF_XML_load.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

TEST(PackageDialog, ShowsTheSearchResultAndReturnsTheMarks) {
  TF_XML_load dlg;
  EXPECT_EQ(dlg.objectName(), "F_XML_load");
  EXPECT_EQ(dlg.windowTitle(), "Выбор файла с данными");
  EXPECT_EQ(dlg.size(), QSize(418, 245));
  EXPECT_TRUE(dlg.Label1->font().bold());
  EXPECT_EQ(dlg.Label1->text(), "Источник:");
  EXPECT_EQ(dlg.Label2->text(), "Получатели:");
  EXPECT_EQ(dlg.Label3->text(), "Вид оплаты:");
  EXPECT_EQ(dlg.Label4->text(), "Типы стационаров:");
  EXPECT_EQ(dlg.Button1->text(), "Продолжить");
  EXPECT_EQ(dlg.Button2->text(), "Отмена");
  // Widgets without their own caption check are still looked up by object name, so a renamed one
  // fails with its name in the message.
  for (const char* name : {"Label5", "Label6", "RadioButton1", "RadioButton2", "RadioButton3", "CheckBox3",
                           "CheckBox4", "CheckBox5", "CheckBox6", "Button1", "Button2"})
    EXPECT_NE(dlg.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;

  PackageChoice c;
  c.SourceText = "Больница 1";
  // The recipients come separated by a carriage return. The label shows them on separate lines
  // with a line feed, yet choice() gives the original text back unchanged.
  c.RecipientsText = "ВелнорМед-МС\rКорсавин медицина";
  // Index 1 disabled turns off RadioButton2. TypeEnabled index 1 turns off CheckBox4, and
  // TypeChecked index 3 ticks CheckBox6.
  c.PaymentEnabled = {true, false, true};
  c.PaymentChecked = {true, false, false};
  c.TypeEnabled = {true, false, false, true};
  c.TypeChecked = {true, false, false, true};
  dlg.setChoice(c);
  EXPECT_EQ(dlg.Label6->text(), "Больница 1");
  EXPECT_EQ(dlg.Label5->text(), "ВелнорМед-МС\nКорсавин медицина");
  EXPECT_FALSE(dlg.RadioButton2->isEnabled());
  EXPECT_FALSE(dlg.CheckBox4->isEnabled());
  EXPECT_TRUE(dlg.CheckBox6->isChecked());
  const PackageChoice same = dlg.choice();
  EXPECT_EQ(same.RecipientsText, c.RecipientsText);
  EXPECT_EQ(same.PaymentChecked, c.PaymentChecked);
  EXPECT_EQ(same.TypeChecked, c.TypeChecked);

  // The operator picks ВМП (one kind only) and drops type 4, then continues.
  dlg.RadioButton3->click();
  // Clicking RadioButton3 unchecks RadioButton1 because radio buttons are exclusive, which gives
  // {false,false,true}. Clicking CheckBox6 clears the fourth type.
  dlg.CheckBox6->click();
  // exec() blocks in its own event loop, so the click is queued with a zero timer and runs once
  // that loop has started.
  QTimer::singleShot(0, dlg.Button1, &QPushButton::click);
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  const PackageChoice chosen = dlg.choice();
  EXPECT_EQ(chosen.PaymentChecked, (std::array<bool, 3>{false, false, true}));
  EXPECT_EQ(chosen.TypeChecked, (std::array<bool, 4>{true, false, false, false}));

  // No kind offered: every payment button cleared; "Отмена" rejects.
  c.PaymentEnabled = {};
  c.PaymentChecked = {};
  dlg.setChoice(c);
  // With no kind offered, all three payment flags read back as false.
  EXPECT_EQ(dlg.choice().PaymentChecked, (std::array<bool, 3>{}));
  QTimer::singleShot(0, dlg.Button2, &QPushButton::click);
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

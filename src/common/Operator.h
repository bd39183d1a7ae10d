#pragma once

#include <QString>
#include <QStringList>
#include <array>

// Everything a run shows to the operator or asks of them. The windows implement it with real
// dialogs; tests use a scripted implementation that records what was shown.
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

// The package dialog: the parties shown, and the payment kind and hospital types offered (enabled)
// and chosen (checked). Payment kinds in the order ОМС основная, Реабилитация, ВМП.
struct PackageChoice {
  QString SourceText;      // the sender's name
  QString RecipientsText;  // the recipients' names, one per line
  std::array<bool, 3> PaymentEnabled{}, PaymentChecked{};
  std::array<bool, 4> TypeEnabled{}, TypeChecked{};  // hospital types 1-4
};

class Operator {
 public:
  virtual ~Operator() = default;

  // A message box; caption empty means the program's plain message dialog.
  virtual MsgAnswer message(const QString& text, const QString& caption = QString(), MsgIcon icon = MsgIcon::None,
                            MsgButtons buttons = MsgButtons::Ok) = 0;

  // The modal act viewer on an act file (Windows-1251 text).
  virtual void showAct(const QString& actPath) = 0;
  // Makes the act viewer's combined-act button visible (the joint report is in use).
  virtual void showJoinActButton() {}

  // The progress window: shown with a text, advanced with a text and percent, closed.
  virtual void progressShow(const QString& text) = 0;
  virtual void progress(const QString& text, int percent) = 0;
  virtual void progressClose() = 0;

  // Lets pending window messages be processed (paint only during a run).
  virtual void processEvents() {}
  virtual void beep() {}

  // Asks for a file to open or save; empty when cancelled.
  virtual QString chooseOpenFile(const QString& caption, const QString& dir, const QString& filter) = 0;
  virtual QString chooseSaveFile(const QString& caption, const QString& suggested, const QString& filter) = 0;

  // The modal package dialog; true when closed with OK, the choice then holds the operator's marks.
  virtual bool choosePackages(PackageChoice& choice) = 0;

  // Opens a document in the desktop's program for it (a finished workbook, say).
  virtual bool openDocument(const QString& path) = 0;

  // The main window minimised while a run loads, and restored for its messages.
  virtual void minimizeMainWindow() {}
  virtual void restoreMainWindow() {}
};

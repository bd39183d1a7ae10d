#pragma once

#include "common/Operator.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

// Operator for tests: records what a run shows and answers from a script.
class ScriptedOperator : public Operator {
 public:
  struct Message {
    QString text;
    QString caption;
    MsgIcon icon;
    MsgButtons buttons;
  };

  MsgAnswer message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) override;
  void showAct(const QString& actPath) override { acts.push_back(actPath); }
  void showActOfferingRar(const QString& actPath) override {
    acts.push_back(actPath);
    rarOffered.push_back(actPath);
  }
  void showJoinActButton() override { joinActShown = true; }
  void progressShow(const QString& text) override;
  void progress(const QString& text, int percent) override;
  void progressClose() override { progressVisible = false; }
  void beep() override { ++beeps; }
  QString chooseOpenFile(const QString&, const QString&, const QString&) override;
  QString chooseSaveFile(const QString&, const QString&, const QString&) override;
  bool choosePackages(PackageChoice& choice) override;
  bool openDocument(const QString& path) override {
    opened.push_back(path);
    return true;
  }

  // Answers given in order to the next message boxes; Ok (or Yes) when the script is empty.
  std::deque<MsgAnswer> answers;
  std::deque<QString> files;  // answers to the file dialogs
  // Answers the package dialog (may change the marks); OK with the marks as shown when unset.
  std::function<bool(PackageChoice&)> packageAnswer;
  std::vector<PackageChoice> packageDialogs;  // the dialogs as shown
  // Called with every progress text shown: a test looks at the run at that point or makes the
  // run fail there by throwing.
  std::function<void(const QString& text, int percent)> onProgress;
  // Called as each message box shows, after it is recorded.
  std::function<void(const Message&)> onMessage;

  std::vector<Message> messages;
  QStringList acts;
  QStringList rarOffered;  // acts shown with the archive offered on saving
  QStringList progressTexts;
  QStringList opened;
  int beeps = 0;
  bool joinActShown = false;
  int lastPercent = 0;
  bool progressVisible = false;

  bool sawMessage(const QString& part) const;
};

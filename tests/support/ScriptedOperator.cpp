/*
 * Stands in for the operator in tests. It records every message, progress text and package dialog,
 * and answers from queues the test fills beforehand. When a queue is empty, it falls back to fixed
 * defaults.
 */
#include "support/ScriptedOperator.h"

MsgAnswer ScriptedOperator::message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) {
  messages.push_back({text, caption, icon, buttons});
  if (onMessage) onMessage(messages.back());
  if (!answers.empty()) {
    const MsgAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  // With no queued answer, Yes/No dialogs get Yes and all others get Ok.
  return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgAnswer::Yes : MsgAnswer::Ok;
}

void ScriptedOperator::progressShow(const QString& text) {
  progressVisible = true;
  // Consecutive repeats are stored once, so texts A, A, B leave the list as A, B.
  if (progressTexts.isEmpty() || progressTexts.back() != text) progressTexts << text;
  if (onProgress) onProgress(text, 0);
}

void ScriptedOperator::progress(const QString& text, int percent) {
  progressVisible = true;
  lastPercent = percent;
  if (progressTexts.isEmpty() || progressTexts.back() != text) progressTexts << text;
  if (onProgress) onProgress(text, percent);
}

QString ScriptedOperator::chooseOpenFile(const QString&, const QString&, const QString&) {
  if (files.empty()) return {};
  QString f = files.front();
  files.pop_front();
  return f;
}

// Save dialogs take from the same files queue as open dialogs, in call order across both.
QString ScriptedOperator::chooseSaveFile(const QString& a, const QString& b, const QString& c) {
  return chooseOpenFile(a, b, c);
}

bool ScriptedOperator::sawMessage(const QString& part) const {
  for (const auto& m : messages)
    if (m.text.contains(part)) return true;
  return false;
}

bool ScriptedOperator::choosePackages(PackageChoice& choice) {
  packageDialogs.push_back(choice);
  // Without a packageAnswer callback, the dialog is accepted and the choice is left as given.
  return packageAnswer ? packageAnswer(choice) : true;
}

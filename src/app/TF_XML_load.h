#pragma once

#include <QDialog>

// Package dialog: the registry packages found and the choice of what to load or form.
class TF_XML_load : public QDialog {
  Q_OBJECT
 public:
  explicit TF_XML_load(QWidget* parent = nullptr);
};

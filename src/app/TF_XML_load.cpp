#include "app/TF_XML_load.h"

TF_XML_load::TF_XML_load(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("F_XML_load"));
  setWindowTitle(QStringLiteral("Выбор файла с данными"));
}

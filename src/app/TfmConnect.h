#pragma once

#include <QWidget>

// Borderless start-up splash: a picture, "Подключение..." and "Пожалуйста, подождите".
class TfmConnect : public QWidget {
  Q_OBJECT
 public:
  explicit TfmConnect(QWidget* parent = nullptr);
};

/*
 * Builds a borderless splash that stays on top: a picture scaled into 56×56 with its proportions
 * kept, a bold "Подключение..." line and a wait line. The window is sized and then centred on the
 * primary screen at construction.
 */
#include "app/TfmConnect.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

TfmConnect::TfmConnect(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fmConnect"));
  auto* pic = new QLabel(this);
  pic->setPixmap(QPixmap(QStringLiteral(":/connect.png")).scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  auto* title = new QLabel(QStringLiteral("Подключение..."), this);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  auto* wait = new QLabel(QStringLiteral("Пожалуйста, подождите"), this);
  auto* texts = new QVBoxLayout;
  texts->addWidget(title);
  texts->addWidget(wait);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(8, 8, 8, 8);
  l->addWidget(pic);
  l->addLayout(texts);
  // The width is at least 206 and grows to the layout's size hint for longer texts. The height is
  // always 74.
  setFixedSize(std::max(206, sizeHint().width()), 74);
  // Centring uses rect(), so it must come after the size is fixed. Without a primary screen the
  // window stays where Qt puts it.
  if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

/*
 * Builds a small tool window holding a text line and a 0..100 percent gauge, and places it near
 * the top right corner of the primary screen. setText changes the line and widens the window to
 * fit while keeping its right edge fixed. Each show sets the caption through FormShow, which asks
 * the IsForming callback.
 */
#include "app/TfmPrgs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

TfmPrgs::TfmPrgs(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fmPrgs"));
  // Showing the window does not take the focus from the window that is working.
  setAttribute(Qt::WA_ShowWithoutActivating);
  Label1 = new QLabel(QStringLiteral("Загрузка данных..."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  pb = new QProgressBar(this);
  pb->setObjectName(QStringLiteral("pb"));
  pb->setRange(0, 100);
  pb->setValue(0);
  pb->setFormat(QStringLiteral("%p%"));
  pb->setAlignment(Qt::AlignCenter);
  pb->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #7a7a7a; background: white; height: 18px; }"
                                   "QProgressBar::chunk { background-color: #1e5bd8; }"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(6, 4, 6, 4);
  l->setSpacing(3);
  l->addWidget(Label1);
  l->addWidget(pb);
  setFixedSize(kMinWidth, kHeight);
  // Must follow setFixedSize because the position is worked out from width().
  FormCreate();
}

void TfmPrgs::setText(const QString& text) {
  // The same text returns early, so repeated calls cost no resize or repaint.
  if (Label1->text() == text) return;
  Label1->setText(text);
  // Wide enough for the whole text, never narrower than at creation; the right edge stays.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  const QMargins m = layout()->contentsMargins();
  // The width is the label's hint plus the margins plus 8. For example, a hint of 300 gives 300 +
  // 6 + 6 + 8 = 320. A hint of 200 gives 220, which is raised to kMinWidth 260. The upper limit is
  // the available screen width minus 30.
  const int w = std::clamp(Label1->sizeHint().width() + m.left() + m.right() + 8, kMinWidth, screenWidth - 30);
  if (w != width()) {
    // The right edge stays put. For example, with x 749 and width 260 the right edge is 1009, and
    // a new width of 320 moves x to 689.
    const int right = x() + width();
    setFixedSize(w, std::max(kHeight, sizeHint().height()));
    move(right - w, y());
  }
  // Repaints at once rather than waiting for the event loop, so the text shows while the caller is
  // still busy.
  if (isVisible()) Label1->repaint();
}

void TfmPrgs::FormCreate() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->geometry().width() : 1024;
  // Sits 15 pixels from the right and top, measured on the full screen geometry rather than the
  // available one used by setText.
  move(screenWidth - width() - 15, 15);
}

void TfmPrgs::FormShow() {
  // An unset IsForming counts as accepting.
  const bool forming = IsForming && IsForming();
  setWindowTitle(forming ? QStringLiteral("Формирование отчета") : QStringLiteral("Прием отчета"));
}

void TfmPrgs::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

/*
 * Shows a short message in a small window that removes itself. Show builds the alert, places it in
 * the corner of the primary screen and returns; the timer started in the constructor later closes
 * it, and closing deletes it.
 */
#include "DesktopAlert.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "QivClient.h"

namespace {
constexpr int kStrCaption = 4210;

// The pack's word for the caption; the built-in one before any pack is read.
QString Caption() {
  const std::string text = theApp.mLangMan.GetString(kStrCaption);
  return text.empty() ? QStringLiteral("Message") : QString::fromStdString(text);
}
}  // namespace

DesktopAlert::DesktopAlert(const QString& text)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // Closing frees the object, so it must be made with new, and a pointer from Show is good only
  // until then.
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(Caption());
  setWindowOpacity(kOpacity / 255.0);
  setStyleSheet(QStringLiteral("background:rgb(53,71,86);color:rgb(202,208,213);"));
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel(windowTitle(), this);
  caption->setStyleSheet(QStringLiteral("background:rgb(31,41,50);font-weight:bold;padding:2px;"));
  auto* body = new QLabel(text, this);
  body->setWordWrap(true);
  layout->addWidget(caption);
  layout->addWidget(body, 1);
  resize(300, 120);
  // With the alert as its context, the timer is dropped if the alert is gone earlier.
  QTimer::singleShot(kCloseMs, this, &QWidget::close);
}

DesktopAlert* DesktopAlert::Show(const QString& text) {
  auto* alert = new DesktopAlert(text);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1: on an area 1920 wide, 1919 - 300 + 1 =
    // 1620, flush with the edge.
    alert->move(area.right() - alert->width() + 1, area.bottom() - alert->height() + 1);
  }
  alert->show();
  return alert;
}

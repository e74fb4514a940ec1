/*
 * Composes a button picture in layers: the background lent by another window, the normal image,
 * the hover and pressed images, then the text. The mouse handlers only change the two state flags
 * and ask for a repaint, and paintEvent picks the layers from those flags and the option bits. The
 * background is fetched by message at each paint, so no copy of it is kept here.
 */
#include "imagebutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <cinttypes>

#include "debugtrace.h"
#include "platform/qt/qtwinmsg.h"
#include "widgetmsg.h"

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {
  // Without tracking, Qt sends moves only while a button is held, and mouseMoveEvent could not
  // notice a hover by itself.
  setMouseTracking(true);
  // The owner's click reaches the parent the way a button's does.
  connect(this, &QAbstractButton::clicked, this, [this] { vyrui::SendCommandToParent(this, BN_CLICKED); });
}

void ImageButton::SetImages(const std::string& normal, const std::string& hover, const std::string& pressed) {
  if (!m_normal.LoadFile(normal)) {
    update();
    return;
  }
  m_hover.LoadFile(hover);
  m_pressed.LoadFile(pressed);
  resize(m_normal.Image().size());
  update();
}

void ImageButton::DrawBackground(QPainter& dc) {
  if (m_pBkSource.isNull()) return;
  vyrui::BKBITMAPINFO info;
  // The payload wraps the local record, which the source window fills in during SendMessage. The
  // picture stays the source's own and is used only within this call.
  RecordPayload<vyrui::BKBITMAPINFO> payload(&info);
  const HWND source = platform::qt::FindWindowFor(m_pBkSource);
  if (source != 0) platform::SendMessage(source, vyrui::kMsgGetBkBitmap, 0, 0, &payload, nullptr);
  if (info.pImage == nullptr || info.pImage->isNull()) {
    CDT_TRACE(3)("bmpBK=0x%" PRIxPTR, reinterpret_cast<uintptr_t>(info.pImage));
    return;
  }
  // The button's place inside the source, found through screen coordinates so the two need not be
  // parent and child. A button at (110, 60) over a source at (100, 50) copies from (10, 10).
  const QPoint offset = mapToGlobal(QPoint(0, 0)) - m_pBkSource->mapToGlobal(QPoint(0, 0));
  dc.drawImage(QPoint(0, 0), *info.pImage, QRect(offset, size()));
}

void ImageButton::paintEvent(QPaintEvent*) {
  if (width() < 1 || height() < 1) return;
  // Composed off screen, drawn once.
  QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
  buffer.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the buffer is drawn to the screen.
    QPainter dc(&buffer);
    DrawBackground(dc);
    const QRect client = rect();
    if (!m_normal.IsNull()) dc.drawImage(client, m_normal.Image());
    if (m_bHover && !(m_nOptions & kNoHover) && !m_hover.IsNull()) dc.drawImage(client, m_hover.Image());
    if (m_bPressed && !(m_nOptions & kNoPressed) && !m_pressed.IsNull()) dc.drawImage(client, m_pressed.Image());
    if (m_nOptions & kDrawText) {
      QFont font(vyrui::kSongFont);
      font.setPointSize(10);
      dc.setFont(font);
      dc.setPen(Qt::white);
      dc.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
  }
  QPainter screen(this);
  screen.drawImage(0, 0, buffer);
}

void ImageButton::enterEvent(QEnterEvent* e) {
  QAbstractButton::enterEvent(e);
  m_bHover = true;
  update();
}

void ImageButton::leaveEvent(QEvent* e) {
  QAbstractButton::leaveEvent(e);
  m_bHover = false;
  update();
}

void ImageButton::mouseMoveEvent(QMouseEvent* e) {
  // Catches a pointer that is already inside when no enter event has set the flag.
  if (!m_bHover && rect().contains(e->position().toPoint())) {
    m_bHover = true;
    update();
  }
  QAbstractButton::mouseMoveEvent(e);
}

void ImageButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    m_bPressed = true;
    update();
  }
  QAbstractButton::mousePressEvent(e);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // Cleared before the base call, which may emit clicked(), so click handlers see the button as
    // released.
    m_bPressed = false;
    update();
  }
  QAbstractButton::mouseReleaseEvent(e);
}

/*
 * Prepares a four-image strip once at load time, then paints by copying one quarter of it.
 * SetBitmapFile recolours the pixels and makes the key colour see-through, so paintEvent needs
 * just the index from ImageIndex. That index is worked out from the lock, Qt's own down state and
 * the hover flag, which the enter and leave handlers maintain.
 */
#include "lsbutton.h"

#include <QMouseEvent>
#include <QPainter>

#include "syscolor.h"
#include "widgetmsg.h"

CLSButton::CLSButton(QWidget* parent) : QAbstractButton(parent) {
  connect(this, &QAbstractButton::clicked, this, [this] { vyrui::SendCommandToParent(this, BN_CLICKED); });
}

void CLSButton::SetBitmapFile(const std::string& path, COLORREF transparent, bool latched) {
  m_clrTransparent = transparent;
  // A latched button starts in the hover look, before the pointer has ever entered it.
  m_bHover = m_bLatched = latched;
  QImage img;
  if (path.empty() || !img.load(QString::fromStdString(path))) {
    m_strip = QImage();
    m_szImage = QSize();
    update();
    return;
  }
  img = img.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent));
  // The system's colour mapping of loaded bitmaps: 128, 192 and 223 greys.
  const QRgb shadow = vyrui::GetSysColor(palette(), vyrui::COLOR_BTNSHADOW).rgb();
  const QRgb face = vyrui::GetSysColor(palette(), vyrui::COLOR_BTNFACE).rgb();
  const QRgb light = vyrui::GetSysColor(palette(), vyrui::COLOR_3DLIGHT).rgb();
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // Alpha is forced to opaque so the comparisons below depend on colour alone; the key from
      // qRgb is opaque too.
      QRgb p = row[x] | 0xFF000000u;
      if (p == qRgb(128, 128, 128)) p = shadow;
      else if (p == qRgb(192, 192, 192)) p = face;
      else if (p == qRgb(223, 223, 223)) p = light;
      // The key is compared after the grey mapping, so it is matched against the palette colour
      // that replaced a grey.
      row[x] = (p == key) ? 0u : p;
    }
  }
  m_strip = img;
  // Integer division: a strip 130 wide gives images of 32, and its last 2 columns are not drawn.
  // Under 4 pixels the width is 0 and paintEvent draws nothing.
  m_szImage = QSize(img.width() / 4, img.height());
  resize(m_szImage);
  update();
}

void CLSButton::SetCustomCursor(const QCursor& cursor) {
  m_bCustomCursor = true;
  setCursor(cursor);
}

void CLSButton::UseDefaultCursor() {
  m_bCustomCursor = false;
  unsetCursor();
}

int CLSButton::ImageIndex() const {
  // The order sets the priority: a locked button shows image 3 even while hovered, and a pressed
  // one shows 2 rather than 1.
  if (m_bLocked) return 3;
  if (isDown()) return 2;
  if (m_bHover) return 1;
  return 0;
}

void CLSButton::paintEvent(QPaintEvent*) {
  if (m_strip.isNull() || m_szImage.isEmpty()) return;
  // What lies under the see-through pixels is the parent's own painting.
  QPainter dc(this);
  // With images 32 wide, index 2 copies the columns 64 to 95.
  dc.drawImage(QPoint(0, 0), m_strip, QRect(QPoint(ImageIndex() * m_szImage.width(), 0), m_szImage));
}

void CLSButton::enterEvent(QEnterEvent* e) {
  QAbstractButton::enterEvent(e);
  m_bHover = true;
  update();
}

void CLSButton::leaveEvent(QEvent* e) {
  QAbstractButton::leaveEvent(e);
  if (!m_bLatched) m_bHover = false;
  update();
}

void CLSButton::mousePressEvent(QMouseEvent* e) {
  // Without the base call Qt does not set the down state, so this press leads to no click.
  if (m_bLocked) return;
  QAbstractButton::mousePressEvent(e);
}

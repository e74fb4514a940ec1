/*
 * Draws a button in the shape of a region and tracks its hover, pushed and disabled looks.
 * CreateWithRgn sets m_region, which the window mask, the hit test and the painting share, so it
 * has to run before the button can be seen or clicked. The mouse handlers keep the flags,
 * CurrentState turns them into one state, and paintEvent shows the picture DrawState made for it.
 */
#include "colorbutton.h"

#include <QMouseEvent>
#include <QPainter>

#include "syscolor.h"
#include "widgetmsg.h"

namespace {

void FillRegion(QPainter& dc, const QRegion& region, const QColor& c) {
  for (const QRect& r : region) dc.fillRect(r, c);
}

// The edge of width d: the region less itself shifted by (d, d) (top-left)
// or by (-d, -d) (bottom-right).
QRegion Edge(const QRegion& region, int d) { return region.subtracted(region.translated(d, d)); }

}  // namespace

ColorButton::ColorButton(QWidget* parent) : QAbstractButton(parent) {
  // Hover needs move events while no button is held, which Qt sends only with tracking on.
  setMouseTracking(true);
  m_colors.fill(vyrui::GetSysColor(palette(), vyrui::COLOR_BTNFACE));
  connect(this, &QAbstractButton::clicked, this, [this] { vyrui::SendCommandToParent(this, BN_CLICKED); });
}

bool ColorButton::CreateWithRgn(const QString& caption, const QRegion& region, QWidget* parent, unsigned id, int dx,
                                int dy) {
  if (parent == nullptr) return false;
  const QRect box = region.boundingRect();
  // The region becomes relative to the widget: a box at (10, 20) moves the copy by (-10, -20). The
  // untouched box still gives the place in the parent, so dx 5 and dy 0 put the button at (15,
  // 20).
  m_region = region.translated(-box.topLeft());
  m_ptCentre = QPoint(box.width() / 2, box.height() / 2);
  setParent(parent);
  setObjectName(QString::number(id));
  setText(caption);
  setGeometry(box.translated(dx, dy));
  if (!m_region.isEmpty()) setMask(m_region);
  show();
  return true;
}

// The order ranks the states: disabled hides a press, and a press hides the hover look.
ColorButton::State ColorButton::CurrentState() const {
  if (!isEnabled()) return kDisabled;
  if (isDown()) return kPushed;
  if (m_bHover) return kHover;
  return kNormal;
}

QImage ColorButton::DrawState(State state) const {
  QImage img(size(), QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter dc(&img);
  FillRegion(dc, m_region, m_colors[state]);
  QFont font(vyrui::kSongFont);
  font.setPixelSize(13);
  dc.setFont(font);
  const QFontMetrics fm(font);
  const int shift = state == kPushed ? m_nBevel : 0;
  // Centred on x, bottom at centre + half the text height.
  const QPoint ref(m_ptCentre.x() + shift, m_ptCentre.y() + fm.height() / 2 + shift);
  // The cell reaches 2000 pixels to both sides of the centre, so a caption wider than the button
  // stays centred. With a centre at y 20 and a font height of 16, the cell runs from 12 to 28.
  const QRect cell(ref.x() - 2000, ref.y() - fm.height(), 4000, fm.height());
  const QPalette& pal = palette();
  if (state == kDisabled) {
    // A light copy one pixel down and right, then the shadow colour over it, gives the engraved
    // look of a disabled caption.
    dc.setPen(vyrui::GetSysColor(pal, vyrui::COLOR_BTNHIGHLIGHT));
    dc.drawText(cell.translated(1, 1), Qt::AlignHCenter | Qt::AlignBottom, text());
    dc.setPen(vyrui::GetSysColor(pal, vyrui::COLOR_BTNSHADOW));
  } else {
    dc.setPen(vyrui::GetSysColor(pal, vyrui::COLOR_BTNTEXT));
  }
  dc.drawText(cell, Qt::AlignHCenter | Qt::AlignBottom, text());
  auto c = [&](int index) { return vyrui::GetSysColor(pal, index); };
  using namespace vyrui;
  const bool pushed = state == kPushed;
  if (m_nBevel == 2) {
    // The edges 2 wide come first and the edges 1 wide then cover their outer half, leaving two
    // rings. On a 10 x 10 square, Edge 2 is rows and columns 0 and 1, and Edge -2 is rows and
    // columns 8 and 9. A pushed button swaps light and dark sides.
    FillRegion(dc, Edge(m_region, 2), c(pushed ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT));
    FillRegion(dc, Edge(m_region, -2), c(pushed ? COLOR_3DLIGHT : COLOR_BTNSHADOW));
    FillRegion(dc, Edge(m_region, 1), c(pushed ? COLOR_BTNSHADOW : COLOR_3DLIGHT));
    FillRegion(dc, Edge(m_region, -1), c(pushed ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW));
  } else {
    FillRegion(dc, Edge(m_region, 1), c(pushed ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT));
    FillRegion(dc, Edge(m_region, -1), c(pushed ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW));
  }
  return img;
}

void ColorButton::paintEvent(QPaintEvent*) {
  // All four pictures are built anew, as the look may change between paints.
  std::array<QImage, 4> states;
  for (int s = kNormal; s <= kDisabled; ++s) states[s] = DrawState(static_cast<State>(s));
  QPainter dc(this);
  dc.setClipRegion(m_region);
  dc.drawImage(0, 0, states[CurrentState()]);
}

void ColorButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) m_bButtonDown = true;
  QAbstractButton::mousePressEvent(e);
}

void ColorButton::mouseReleaseEvent(QMouseEvent* e) {
  // The base class goes first, so the down state has ended before the repaint; otherwise
  // CurrentState would still say kPushed.
  QAbstractButton::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton) return;
  m_bButtonDown = false;
  m_bHover = true;
  repaint();
}

void ColorButton::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void ColorButton::mouseMoveEvent(QMouseEvent* e) {
  QAbstractButton::mouseMoveEvent(e);
  // While the left button is held the hover flag stays as it is.
  if (m_bButtonDown) return;
  m_bHover = true;
  repaint();
}

void ColorButton::leaveEvent(QEvent* e) {
  QAbstractButton::leaveEvent(e);
  m_bHover = false;
  update();
}

/*
 * Puts a one-line message strip at the top of a host widget and makes room for it in the host's
 * top margin. Attach joins a StripWnd child that paints and takes clicks, an event filter that
 * follows the host's size, and BarProcedure, which answers HeightMessage for the host. ShowBar and
 * Recalc turn text and visibility into m_nHeight, which painting and hit testing then read, so a
 * change that affects the height must end in Recalc. Detach takes the hooks off again.
 */
#include "ctrlmessagebar.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "platform/qt/qtwinmsg.h"
#include "widgetmsg.h"

namespace {

// The close glyph stands in for a 9-point symbol glyph: 12 x 12 pixels.
constexpr int kGlyph = 12;
constexpr int kHideCommand = 1;
// Marks a host that already has BarProcedure as its handler, so a second Attach does not set it
// again.
constexpr char kHookedProperty[] = "vyr.msgbar.hooked";

// The strip along the host's top edge.
class StripWnd : public QWidget {
 public:
  StripWnd(QWidget* host, CCtrlMessageBar* bar) : QWidget(host), bar_(bar) {
    setObjectName(QStringLiteral("CtrlMessageBar"));
    // Qt does not clear the strip before painting, so PaintStrip has to fill all of it, even when
    // there is no text.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (bar_.isNull()) return;
    // Composed off screen, drawn once.
    QImage image(size(), QImage::Format_RGB32);
    QPainter dc(&image);
    bar_->PaintStrip(dc);
    // The painter must let go of the image before the image is drawn onto the widget.
    dc.end();
    QPainter(this).drawImage(0, 0, image);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (!bar_.isNull()) bar_->OnStripMouse(e->button(), e->position().toPoint());
  }

 private:
  // The strip belongs to the host, not to the bar, so the pointer is guarded and both handlers
  // test it.
  QPointer<CCtrlMessageBar> bar_;
};

// The host's procedure while a bar is hooked: the host's own handling first,
// then the height question for the bar that the host's property names.
class BarProcedure : public platform::IWindowHandler {
 public:
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    QWidget* host = platform::qt::WidgetFor(msg.hwnd);
    int64_t result = 0;
    // The host sees the height message as well, but its answer to that one is replaced by the
    // bar's.
    if (auto* own = dynamic_cast<platform::IWindowHandler*>(host)) result = own->OnWindowMessage(msg);
    if (host == nullptr) return result;
    const QVariant v = host->property(CCtrlMessageBar::kInstanceProperty);
    auto* bar = qobject_cast<CCtrlMessageBar*>(v.value<QPointer<QObject>>().data());
    if (bar == nullptr) return result;  // not ours, or gone
    if (msg.message == CCtrlMessageBar::HeightMessage()) return bar->GetHeight();
    return result;
  }
};

// One handler serves all hosts, as it keeps no state and finds the bar through the host's
// property. It is never deleted, so no host is left with a dangling handler.
BarProcedure* Procedure() {
  static BarProcedure* proc = new BarProcedure;
  return proc;
}

QColor FromColorRef(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

// Registered once, before any bar answers it.
static const uint32_t g_heightMessage = CCtrlMessageBar::HeightMessage();

CCtrlMessageBar::CCtrlMessageBar() = default;

CCtrlMessageBar::~CCtrlMessageBar() {
  // A null m_host means the host went first and took the strip, its child, along; nothing is left
  // to unhook.
  if (!m_host.isNull()) Detach();
}

uint32_t CCtrlMessageBar::HeightMessage() {
  static const uint32_t id = vyrui::RegisterWindowMessage("CtrlMessageBar_GetMessageBarHeight");
  return id;
}

bool CCtrlMessageBar::Attach(QWidget* host, CCtrlMessageBar* bar) {
  if (host == nullptr || bar == nullptr) return false;
  bar->m_host = host;
  if (!host->property(kHookedProperty).toBool()) {
    platform::qt::SetWidgetHandler(host, Procedure());
    host->setProperty(kHookedProperty, true);
  }
  host->setProperty(kInstanceProperty, QVariant::fromValue(QPointer<QObject>(bar)));
  if (!bar->m_bHooked) {
    // Read before Recalc adds the bar's height, and only when hooking. With a margin of 4 and a
    // bar of 20 the host gets 24; reading the margin then would count the bar twice.
    bar->m_nBaseMargin = host->contentsMargins().top();
    host->installEventFilter(bar);
    bar->m_bHooked = true;
  }
  bar->EnsureStrip();
  bar->Recalc();
  return true;
}

QWidget* CCtrlMessageBar::Detach() {
  QWidget* host = m_host;
  if (host == nullptr) return nullptr;
  // Must run while m_host is still set: it gives back the margin and, with m_bResizeHost, the
  // host's height.
  ShowBar(false);
  if (host->property(kHookedProperty).toBool()) {
    // The host's own procedure again: the widget itself when it handles messages.
    platform::qt::SetWidgetHandler(host, dynamic_cast<platform::IWindowHandler*>(host));
    host->setProperty(kHookedProperty, QVariant());
  }
  host->removeEventFilter(this);
  m_bHooked = false;
  delete m_strip.data();
  m_host = nullptr;
  return host;
}

void CCtrlMessageBar::EnsureStrip() {
  if (m_host.isNull() || !m_strip.isNull()) return;
  m_strip = new StripWnd(m_host, this);
  m_strip->hide();
}

void CCtrlMessageBar::SetImageList(const QImage& strip, int cx, QRgb mask) {
  m_imageList.clear();
  if (strip.isNull() || cx <= 0) return;
  // Only whole icons are cut: a strip 50 wide with cx 16 gives three, at 0, 16 and 32, and the
  // last 2 columns are dropped.
  for (int x = 0; x + cx <= strip.width(); x += cx) {
    QPixmap icon = QPixmap::fromImage(strip.copy(x, 0, cx, strip.height()));
    icon.setMask(icon.createMaskFromColor(QColor::fromRgb(mask), Qt::MaskInColor));
    m_imageList.push_back(icon);
  }
}

void CCtrlMessageBar::SetColors(COLORREF background, COLORREF text) {
  m_clrBk = background;
  m_clrText = text;
  if (m_strip) m_strip->update();
}

QColor CCtrlMessageBar::Background() const {
  // The default is looked up at each call, so a new tooltip palette shows at the next paint.
  return m_clrBk == kDefaultColor ? QToolTip::palette().color(QPalette::ToolTipBase) : FromColorRef(m_clrBk);
}

QColor CCtrlMessageBar::Foreground() const {
  return m_clrText == kDefaultColor ? QToolTip::palette().color(QPalette::ToolTipText) : FromColorRef(m_clrText);
}

void CCtrlMessageBar::SetText(const QString& text, int image, bool show) {
  m_text = text;
  m_nImage = image;
  ShowBar(show);
}

int CCtrlMessageBar::ComputeHeight() const {
  if (!m_bVisible || m_text.isEmpty() || m_host.isNull()) return 0;
  int minimum = 0;
  // An index outside the image list, such as the default -1, means no icon and is no error.
  const QPixmap* icon = (m_nImage >= 0 && m_nImage < static_cast<int>(m_imageList.size())) ? &m_imageList[m_nImage]
                                                                                            : nullptr;
  if (icon != nullptr) minimum = icon->height() + 2;
  if (m_bCloseButton) minimum = std::max(minimum, kGlyph + 2);
  const int text_height = QFontMetrics(m_host->font()).height();
  // With a font height of 16 and the close glyph, the larger of 14 and 18 plus 2 gives 20; an icon
  // 24 high raises that to 28.
  return std::max(minimum, text_height + 2) + 2;
}

void CCtrlMessageBar::Recalc() {
  m_nHeight = ComputeHeight();
  if (m_host.isNull()) return;
  QMargins margins = m_host->contentsMargins();
  // Built from the base margin and not from the present one, so repeated calls do not add up.
  margins.setTop(m_nBaseMargin + m_nHeight);
  m_host->setContentsMargins(margins);
  if (m_strip.isNull()) return;
  m_strip->setGeometry(0, 0, m_host->width(), m_nHeight);
  m_strip->setVisible(m_nHeight > 0);
  if (m_nHeight > 0) m_strip->raise();
  m_strip->update();
}

void CCtrlMessageBar::ShowBar(bool show) {
  if (m_host.isNull()) return;
  EnsureStrip();
  // The host changes size only when the visibility really changes, so showing a visible bar again
  // does not grow it. m_bVisible is set before Recalc because ComputeHeight answers 0 for a hidden
  // bar. A host 300 high with a bar of 20 goes to 320 and back to 300.
  if (m_bResizeHost) {
    QRect rc = m_host->geometry();
    if (show && !m_bVisible) {
      m_bVisible = true;
      Recalc();
      rc.setBottom(rc.bottom() + m_nHeight);
    } else if (!show && m_bVisible) {
      // Kept first, as Recalc sets m_nHeight to 0 once the bar is hidden.
      const int height = m_nHeight;
      m_bVisible = false;
      Recalc();
      rc.setBottom(rc.bottom() - height);
    }
    m_host->setGeometry(rc);
  }
  m_bVisible = show;
  Recalc();
  m_host->update();
}

QRect CCtrlMessageBar::CloseRect() const {
  const int w = m_strip ? m_strip->width() : 0;
  // Without the glyph the rectangle is empty and lies at the right edge. With it, a strip 200 wide
  // gives x 184, 16 wide and 14 high.
  if (!m_bCloseButton) return QRect(w, 0, 0, 0);
  return QRect(w - (kGlyph + 4), 0, kGlyph + 4, kGlyph + 2);
}

int CCtrlMessageBar::HitTest(QPoint point) const {
  if (m_strip.isNull() || m_nHeight == 0) return 0;
  // As on the strip's frame: the last two columns and rows are no part of it.
  if (point.x() < 0 || point.y() < 0 || point.x() >= m_strip->width() - 2 || point.y() >= m_nHeight - 2) return 0;
  // The glyph is tested before the strip that surrounds it. The frame test above has already cut
  // its last two columns, so at a width of 200 it answers to x 184 to 197.
  if (m_bCloseButton && CloseRect().contains(point)) return kHitClose;
  return kHitStrip;
}

void CCtrlMessageBar::PaintStrip(QPainter& dc) {
  const QRect strip(0, 0, m_strip->width(), m_nHeight);
  dc.fillRect(m_strip->rect(), Background());
  if (m_nHeight == 0 || m_text.isEmpty()) return;
  dc.setFont(m_host->font());
  QRect text_area = strip.adjusted(2, 0, -1, 0);
  if (m_nImage >= 0 && m_nImage < static_cast<int>(m_imageList.size())) {
    text_area.setTop(text_area.top() + 2);
    dc.drawPixmap(text_area.topLeft(), m_imageList[m_nImage]);
    // The text starts 2 pixels after the icon: one 16 wide, drawn at x 2, puts it at 20.
    text_area.setLeft(text_area.left() + m_imageList[m_nImage].width() + 2);
  }
  if (m_bCloseButton) {
    const QRect close = CloseRect();
    const QRect glyph(close.center().x() - kGlyph / 2 + 3, close.center().y() - kGlyph / 2 + 3, kGlyph - 6,
                      kGlyph - 6);
    dc.setPen(QPen(Foreground(), 1.5));
    dc.drawLine(glyph.topLeft(), glyph.bottomRight());
    dc.drawLine(glyph.topRight(), glyph.bottomLeft());
    text_area.setRight(close.left() - 2);
  }
  // A host narrower than the icon and glyph would give a negative width, so it is held at 0.
  const QString shown = dc.fontMetrics().elidedText(m_text, Qt::ElideRight, std::max(0, text_area.width()));
  dc.setPen(Foreground());
  dc.drawText(text_area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
  // Found while painting, so IsTruncated tells how the text fitted at the last paint.
  m_bTruncated = shown != m_text;
  // The full text as the strip's tip while it is cut; none while it fits.
  m_strip->setToolTip(m_bTruncated ? m_text : QString());
}

void CCtrlMessageBar::OnStripMouse(Qt::MouseButton button, QPoint point) {
  const int hit = HitTest(point);
  if (hit == 0 || (button != Qt::LeftButton && button != Qt::RightButton)) return;
  // A left click on the glyph hides the bar without asking the click handler. A right click there
  // goes on to the handler with kHitClose.
  if (button == Qt::LeftButton && hit == kHitClose) {
    ShowBar(false);
    return;
  }
  const QPoint screen = m_strip->mapToGlobal(point);
  // The menu opens when there is no handler or when it answers 0.
  if (m_onClick && m_onClick(this, m_host, hit, screen) != 0) return;
  QMenu menu(m_host);
  QAction* hide = menu.addAction(QStringLiteral("隐藏"));
  hide->setData(kHideCommand);
  QAction* chosen = menu.exec(screen);
  // exec returns null when the menu is closed without a choice, and the bar then stays.
  if (chosen != nullptr && chosen->data().toInt() == kHideCommand) ShowBar(false);
}

bool CCtrlMessageBar::eventFilter(QObject* watched, QEvent* e) {
  if (watched != m_host) return false;
  switch (e->type()) {
    case QEvent::Resize:
      // The strip is in no layout, so its width has to be set again when the host's changes.
      Recalc();
      break;
    case QEvent::ChildAdded:
      // Stays over the host's other children.
      if (m_strip && static_cast<QChildEvent*>(e)->child() != m_strip) m_strip->raise();
      break;
    default:
      break;
  }
  // The bar just watches; false lets the host handle the event as usual.
  return false;
}

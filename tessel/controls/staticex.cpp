/*
 * Provides a static control whose style bits choose what it paints: tiled or plain images, a
 * colour bar or text. It can also serve as a sizing frame: a press records the pointer, the target
 * window's rectangle and the zone hit, and each later move derives the new rectangle from that
 * record. Clicks and double clicks go to the message receiver as WM_COMMAND. Image sources are
 * remembered so that a base colour change can reload and tint them again. Child widgets get their
 * colours from here once they are polished.
 */
#include "tessel/staticex.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>

#include "platform/qt/qtwinmsg.h"

namespace {

constexpr COLORREF kKey = 0xFF00FF;
// The sizing frame's width: the platform frame metric (a fixed 4 pixels here) x 1.5.
constexpr int kFrameMetric = 4;

// Draw-text flags read by the text mode.
constexpr DWORD DT_CENTER = 0x1;
constexpr DWORD DT_RIGHT = 0x2;
constexpr DWORD DT_VCENTER = 0x4;
constexpr DWORD DT_BOTTOM = 0x8;
constexpr DWORD DT_WORDBREAK = 0x10;
constexpr DWORD DT_SINGLELINE = 0x20;
constexpr DWORD DT_END_ELLIPSIS = 0x8000;

// A top-level widget's geometry is already in screen coordinates, while a child's is relative to
// its parent and has to be mapped.
QRect ScreenRect(const QWidget* w) {
  if (w->isWindow()) return w->geometry();
  return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Moves a window to a rectangle in screen coordinates.
void MoveToScreenRect(QWidget* w, const QRect& r) {
  if (w->isWindow() || w->parentWidget() == nullptr) {
    w->setGeometry(r);
    return;
  }
  w->setGeometry(QRect(w->parentWidget()->mapFromGlobal(r.topLeft()), r.size()));
}

// The window class a child stands for.
QString WindowClassOf(QWidget* child) {
  // The cast also accepts subclasses, so a class derived from QLabel still counts as Static. Types
  // outside these three keep their own Qt class name.
  if (qobject_cast<QLabel*>(child) != nullptr) return "Static";
  if (qobject_cast<QAbstractButton*>(child) != nullptr) return "Button";
  if (qobject_cast<QComboBox*>(child) != nullptr) return "ComboBox";
  return QString::fromLatin1(child->metaObject()->className());
}

// A sample point's colour, or false when the image does not reach it.
bool Sample(const CBitmap& img, int x, int y, QColor* out) {
  // On failure the output colour is left untouched, so callers must test the result before using
  // it.
  if (img.isNull() || !img.rect().contains(x, y)) return false;
  *out = QColor(img.pixel(x, y));
  return true;
}

}  // namespace

CStaticEx::CStaticEx() { m_strClassName = "StaticEx"; }

CStaticEx::~CStaticEx() = default;

BOOL CStaticEx::LoadImages(const std::array<ImageSource, 3>& sources) {
  for (CBitmap& b : m_bmpImage) b = CBitmap();
  // Without a first source the control ends up with no images, while the remembered sources stay
  // as they were.
  if (sources[0].empty()) return FALSE;
  auto load = [this](const ImageSource& s) { return s.is_file ? LoadImageA(s.file.c_str()) : LoadImageA(s.id); };
  m_bmpImage[0] = load(sources[0]);
  // Kept for OnBaseColorChanged, which needs the sources to get untinted pixels back.
  m_nImageSrc = sources;
  for (int i = 1; i < 3; ++i) {
    if (!sources[i].empty()) m_bmpImage[i] = load(sources[i]);
  }
  if (!(m_dwBaseWndStyle & SES_NORECOLOR)) ApplyBaseColor();
  return TRUE;
}

BOOL CStaticEx::SetImage(UINT src0, UINT src1, UINT src2) {
  std::array<ImageSource, 3> s;
  s[0].id = src0;
  s[1].id = src1;
  s[2].id = src2;
  return LoadImages(s);
}

BOOL CStaticEx::SetImage(const char* file0, const char* file1, const char* file2) {
  std::array<ImageSource, 3> s;
  const char* files[3] = {file0, file1, file2};
  for (int i = 0; i < 3; ++i) {
    s[i].is_file = true;
    // A null name leaves the source's file name empty.
    if (files[i] != nullptr) s[i].file = files[i];
  }
  return LoadImages(s);
}

CSize CStaticEx::GetImageSize() const {
  if (m_bmpImage[0].isNull()) return CSize{0, 0};
  return CSize{m_bmpImage[0].width(), m_bmpImage[0].height()};
}

void CStaticEx::SetSizeFlags(DWORD dwFlags, HWND hWnd) {
  m_dwSizeFlags = dwFlags;
  if (hWnd == 0) {
    // A zero handle selects the main window as the one to be sized.
    QWidget* main = MainWindow();
    hWnd = main != nullptr ? platform::qt::WindowFor(main) : 0;
  }
  m_hWndSize = hWnd;
  // The style bit is added but not removed here. With flags of 0 the mouse handlers stop at their
  // own test of m_dwSizeFlags, and HitTest reports no edges.
  if (dwFlags != 0) m_dwBaseWndStyle |= SES_SIZEFRAME;
}

void CStaticEx::OnBaseColorChanged() {
  // LoadImages takes its argument by reference and writes m_nImageSrc, so it is given a separate
  // copy.
  const std::array<ImageSource, 3> sources = m_nImageSrc;
  LoadImages(sources);
  CBaseWnd::OnBaseColorChanged();
}

void CStaticEx::ApplyBaseColor() {
  // Tinting changes the bitmaps in place, so a further hue change goes through LoadImages and does
  // not call this twice on the same pixels.
  if ((m_dwBaseWndStyle & SES_NORECOLOR) || m_bmpImage[0].isNull()) return;
  const tagHLS base = CColor::Rgb2Hls(GetSystemColor(SYSCLR_BASE));
  for (CBitmap& img : m_bmpImage) {
    if (!img.isNull()) CColor::ReplaceHls(&img, 0, 0, -1, -1, base.hue, 0, kKey, 1);
  }
}

void CStaticEx::Draw(CDC* pDC) {
  // The colour bar comes before text, and text before images, when several style bits are set.
  if (m_dwBaseWndStyle & SES_COLORBAR) return DrawColorBar(pDC);
  if (m_dwBaseWndStyle & SES_TEXT) return DrawStaticText(pDC);
  const CBitmap& img0 = m_bmpImage[0];
  if (img0.isNull()) return;
  const int w = width(), h = height();
  CPainter painter(pDC);
  const CRect whole;
  const bool htile = (m_dwBaseWndStyle & SES_HTILE3) != 0;
  const bool vtile = (m_dwBaseWndStyle & SES_VTILE) != 0;
  if (htile) {
    // Without a right end its width counts as 0.
    const int right_w = m_bmpImage[2].isNull() ? 0 : m_bmpImage[2].width();
    if (!m_bmpImage[2].isNull()) painter.HorTile(m_bmpImage[2], CRect(w - right_w, 0, w, h), whole, kKey);
    if (!m_bmpImage[1].isNull()) {
      painter.HorTile(img0, CRect(0, 0, img0.width(), img0.height()), whole, kKey);
      // The middle image fills what the two ends leave free. With a width of 200, a left end of 10
      // and a right end of 15, it runs from x 10 to 185.
      painter.HorTile(m_bmpImage[1], CRect(img0.width(), 0, w - right_w, h), whole, kKey);
    } else {
      // Without a middle image the first one is tiled over the full width.
      painter.HorTile(img0, CRect(0, 0, w, h), whole, kKey);
    }
  }
  if (vtile) painter.VerTile(img0, CRect(0, 0, w, h), whole, kKey);
  // Either tiling style replaces the plain drawing below.
  if (htile || vtile) return;
  if (m_dwBaseWndStyle & BWS_DRAWBK) {
    const CRect rc(0, 0, img0.width(), img0.height());
    // Both rectangles are the image's own size, so nothing is scaled here.
    painter.TransparentDraw(img0, rc, GetSystemColor(SYSCLR_TRANSPARENT), rc);
  } else {
    painter.Draw(img0, CPoint(0, 0), whole);
  }
}

void CStaticEx::DrawColorBar(CDC* pDC) {
  const int w = width(), bottom = height();
  QColor fill, c1, c2;
  // A sample point the image does not reach leaves that part undrawn.
  if (Sample(m_bmpImage[0], 32, 30, &fill)) pDC->fillRect(QRect(0, 0, w, bottom), fill);
  // A null second image has height 0, which makes both sample rows negative; Sample then fails and
  // the lines are left out.
  const int h = m_bmpImage[1].height();
  const bool has_c1 = Sample(m_bmpImage[1], 32, h - 1, &c1);
  const bool has_c2 = Sample(m_bmpImage[1], 32, h - 2, &c2);
  // The three bottom rows form a stripe: the last and third last take one colour and the row
  // between takes the other. With a height of 30, rows 29 and 27 use c2 and row 28 uses c1.
  if (has_c2) pDC->fillRect(QRect(0, bottom - 1, w, 1), c2);
  if (has_c1) pDC->fillRect(QRect(0, bottom - 2, w, 1), c1);
  if (has_c2) pDC->fillRect(QRect(0, bottom - 3, w, 1), c2);
}

void CStaticEx::DrawStaticText(CDC* pDC) {
  const QString text = GetWindowText();
  if (text.isEmpty()) return;
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(18);
  font.setBold(true);
  pDC->save();
  pDC->setFont(font);
  const COLORREF colour = CColor::Hls2Rgb(CColor::Rgb2Hls(GetSystemColor(SYSCLR_BASE)));
  pDC->setPen(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
  const DWORD f = m_dwDrawTextFlags;
  // Centre wins over right if both are set, and left is the fallback.
  int align = (f & DT_CENTER) ? Qt::AlignHCenter : (f & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  if (f & DT_SINGLELINE) {
    // Vertical placement is honoured for single-line text only; other text starts at the top.
    align |= (f & DT_VCENTER) ? Qt::AlignVCenter : (f & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  } else {
    align |= Qt::AlignTop;
    if (f & DT_WORDBREAK) align |= Qt::TextWordWrap;
  }
  QString shown = text;
  if (f & DT_SINGLELINE) shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Shortening comes after the line breaks were replaced and uses the drawing font, so the
  // measured width matches what is painted.
  if (f & DT_END_ELLIPSIS) shown = QFontMetrics(font).elidedText(shown, Qt::ElideRight, width());
  pDC->drawText(QRect(0, 0, width(), height()), align, shown);
  pDC->restore();
}

// Maps a point to a sizing code, limited to the sides that m_dwSizeFlags enables. Corners are
// tried before edges, because a corner square also lies within two edge bands.
int CStaticEx::HitTest(CPoint pt) const {
  const int w = width(), h = height();
  if (!CRect(0, 0, w, h).PtInRect(pt)) return HTNOWHERE;
  // 1.5 times 4 gives a band of 6 pixels.
  const int b = static_cast<int>(1.5 * kFrameMetric);
  const bool l = m_dwSizeFlags & SZF_LEFT, r = m_dwSizeFlags & SZF_RIGHT;
  const bool t = m_dwSizeFlags & SZF_TOP, bo = m_dwSizeFlags & SZF_BOTTOM;
  // A corner with one side enabled acts as that side: at (3, 3) with only the left flag the result
  // is HTLEFT. With neither enabled, the edge tests below end in HTCLIENT.
  if (CRect(0, 0, b, b).PtInRect(pt)) {
    if (l && t) return HTTOPLEFT;
    if (l) return HTLEFT;
    if (t) return HTTOP;
  } else if (CRect(w - b, 0, w, b).PtInRect(pt)) {
    if (r && t) return HTTOPRIGHT;
    if (r) return HTRIGHT;
    if (t) return HTTOP;
  } else if (CRect(0, h - b, b, h).PtInRect(pt)) {
    if (bo && l) return HTBOTTOMLEFT;
    if (bo) return HTBOTTOM;
    if (l) return HTLEFT;
  } else if (CRect(w - b, h - b, w, h).PtInRect(pt)) {
    if (bo && r) return HTBOTTOMRIGHT;
    if (bo) return HTBOTTOM;
    if (r) return HTRIGHT;
  }
  const int x = pt.x(), y = pt.y();
  if (x < b) return l ? HTLEFT : HTCLIENT;
  if (w - b < x && x < w) return r ? HTRIGHT : HTCLIENT;
  if (y < b) return t ? HTTOP : HTCLIENT;
  if (h - b < y && y < h) return bo ? HTBOTTOM : HTCLIENT;
  return HTCLIENT;
}

int CStaticEx::HitTest() const { return HitTest(mapFromGlobal(QCursor::pos())); }

BOOL CStaticEx::OnSetCursor(CPoint point) {
  QWidget* main = MainWindow();
  // A maximised main window cannot be sized, so no sizing cursor is offered then.
  const bool armed = (m_dwBaseWndStyle & SES_SIZEFRAME) && !(main != nullptr && main->isMaximized());
  if (!armed) {
    unsetCursor();
    return FALSE;
  }
  const int code = HitTest(point);
  Qt::CursorShape shape;
  switch (code) {
    case HTNOWHERE:
      // Outside the control the current cursor is left alone.
      return FALSE;
    case HTCLIENT:
      shape = Qt::ArrowCursor;
      break;
    case HTLEFT:
    case HTRIGHT:
      shape = Qt::SizeHorCursor;
      break;
    case HTTOP:
    case HTBOTTOM:
      shape = Qt::SizeVerCursor;
      break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      // This arrow runs from top left to bottom right, so those two corners share it; the other
      // two share the opposite diagonal.
      shape = Qt::SizeFDiagCursor;
      break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      shape = Qt::SizeBDiagCursor;
      break;
    default:
      unsetCursor();
      return FALSE;
  }
  setCursor(shape);
  return TRUE;
}

void CStaticEx::OnLButtonDown(UINT nFlags, CPoint point) {
  if (m_dwSizeFlags != 0) {
    // Screen coordinates are needed because this control may move along with the window being
    // sized, which would shift local ones during the drag.
    m_ptStart = mapToGlobal(point);
    QWidget* sized = platform::qt::WidgetFor(m_hWndSize);
    m_rcStart = sized != nullptr ? CRect(ScreenRect(sized)) : CRect();
    // The zone is fixed at the press, so the drag keeps its direction even when the pointer leaves
    // the narrow band.
    m_nHitStart = HitTest(point);
  }
  CBaseWnd::OnLButtonDown(nFlags, point);
}

void CStaticEx::OnMouseMove(UINT nFlags, CPoint point) {
  QWidget* main = MainWindow();
  if (m_bPressed && HasCapture() && m_dwSizeFlags != 0 && main != nullptr && !main->isMaximized()) {
    const QPoint d = mapToGlobal(point) - m_ptStart;
    // Each move starts again from the rectangle at the press and applies the whole distance.
    // Rounding cannot add up, and an edge stopped at the minimum follows again once the pointer
    // returns.
    CRect r = m_rcStart;
    const int dx = d.x(), dy = d.y();
    bool left = false, right = false, top = false, bottom = false;
    switch (m_nHitStart) {
      case HTCLIENT:
        // Dragging the inner area moves the window without changing its size.
        r = CRect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
        break;
      case HTLEFT: left = true; break;
      case HTRIGHT: right = true; break;
      case HTTOP: top = true; break;
      case HTBOTTOM: bottom = true; break;
      case HTTOPLEFT: left = top = true; break;
      case HTTOPRIGHT: right = top = true; break;
      case HTBOTTOMLEFT: left = bottom = true; break;
      case HTBOTTOMRIGHT: right = bottom = true; break;
      default: break;
    }
    QWidget* sized = platform::qt::WidgetFor(m_hWndSize);
    // Stop at the sized window's minimum size; never turn it inside out.
    const int min_w = sized != nullptr ? std::max(sized->minimumWidth(), 1) : 1;
    const int min_h = sized != nullptr ? std::max(sized->minimumHeight(), 1) : 1;
    // Only the dragged edge moves. With left 100, right 400 and a minimum width of 200, a move of
    // 150 would give 250, so left stops at 200.
    if (left) r.left = std::min(r.left + dx, r.right - min_w);
    if (right) r.right = std::max(r.right + dx, r.left + min_w);
    if (top) r.top = std::min(r.top + dy, r.bottom - min_h);
    if (bottom) r.bottom = std::max(r.bottom + dy, r.top + min_h);
    // The target is looked up on each move, and nothing is moved if its handle no longer leads to
    // a widget.
    if ((m_dwBaseWndStyle & SES_SIZEFRAME) && sized != nullptr) MoveToScreenRect(sized, r.ToQRect());
  }
  CBaseWnd::OnMouseMove(nFlags, point);
}

void CStaticEx::OnLButtonUp(UINT nFlags, CPoint point) {
  if (m_bPressed) {
    update();
    // The click counts only when the release is over the static itself.
    if (m_hMsgReceiver != 0 && IsOverSelf(point)) {
      // The receiver gets the control id in the low word, cut to 16 bits, and the click code in
      // the high word.
      SendToReceiver(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), BN_CLICKED), GetSafeHwnd(),
                     nullptr);
    }
  }
  CBaseWnd::OnLButtonUp(nFlags, point);
}

void CStaticEx::OnLButtonDblClk(UINT nFlags, CPoint point) {
  if (m_hMsgReceiver != 0) {
    SendToReceiver(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), BN_DOUBLECLICKED), GetSafeHwnd(),
                   nullptr);
  }
  CBaseWnd::OnLButtonDblClk(nFlags, point);
}

CtlColor CStaticEx::OnCtlColor(QWidget* child) {
  const QString cls = WindowClassOf(child);
  // Labels and buttons get white text over whatever the parent paints; combo boxes get a solid
  // black background instead.
  if (cls == QLatin1String("Static") || cls == QLatin1String("Button")) return CtlColor::kTransparentWhiteText;
  if (cls == QLatin1String("ComboBox")) return CtlColor::kBlackBrush;
  return CtlColor::kDefault;
}

void CStaticEx::ApplyChildColours(QWidget* child) {
  QPalette pal = child->palette();
  switch (OnCtlColor(child)) {
    case CtlColor::kTransparentWhiteText:
      // With no fill of its own and no window brush, the child lets this control's picture show
      // through.
      child->setAutoFillBackground(false);
      for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        pal.setColor(role, Qt::white);
      }
      pal.setBrush(QPalette::Window, Qt::NoBrush);
      child->setPalette(pal);
      break;
    case CtlColor::kBlackBrush:
      // The black brush for the window role has an effect only if Qt fills the background.
      child->setAutoFillBackground(true);
      for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        pal.setBrush(role, Qt::black);
      }
      child->setPalette(pal);
      break;
    case CtlColor::kDefault:
      break;
  }
}

bool CStaticEx::event(QEvent* e) {
  // A child is asked for its colours once it is fully built (polished).
  if (e->type() == QEvent::ChildPolished) {
    QObject* child = static_cast<QChildEvent*>(e)->child();
    // Children can be plain objects without a palette, and the cast is valid only for widgets.
    if (child->isWidgetType()) ApplyChildColours(static_cast<QWidget*>(child));
  }
  // The base class still receives the event, including the one handled above.
  return CBaseWnd::event(e);
}

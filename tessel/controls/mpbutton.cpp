/*
 * Paints a push button from three bitmaps and reports a click to the parent window. The mouse
 * handlers record whether the pointer is in, where it hit and whether the button is held, then ask
 * for a repaint. Draw turns those shared flags into an image index. A release over the button
 * posts a WM_COMMAND to the parent.
 */
#include "tessel/mpbutton.h"

#include "bmpfile.h"
#include "platform/qt/qtwinmsg.h"
#include "tessel/painter.h"
#include "tessel/tesselapp.h"

namespace {
constexpr DWORD kKey = 0xFF00FF;
}

CMPButton::CMPButton() = default;

CMPButton::~CMPButton() = default;

BOOL CMPButton::Create(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle) {
  return CreateChild(pParentWnd, rect, nID, dwStyle);
}

BOOL CMPButton::RegisterClassA() {
  // Once per process; our class table always takes it.
  static bool registered = false;
  registered = true;
  return registered ? TRUE : FALSE;
}

BOOL CMPButton::PreCreateWindow(CREATESTRUCT& cs) {
  if (!RegisterClassA()) return FALSE;
  cs.lpszClass = "CMPButton";
  return TRUE;
}

int CMPButton::SetImage(const std::string& normal, const std::string& hover, const std::string& pressed) {
  // An empty normal name keeps the stored names. OnBaseColorChanged relies on this to reload the
  // files, so the new hue goes onto fresh pixels and not onto already tinted ones.
  if (!normal.empty()) m_strImage = {normal, hover, pressed};
  const std::string skin = TesselApp().GetSkinPath();
  for (size_t i = 0; i < 3; ++i) {
    m_bmpState[i] = m_strImage[i].empty() ? CBitmap() : tessel::LoadBitmapFile(skin + m_strImage[i]);
  }
  // Only an empty rectangle is filled from the bitmap, so one set through SetImageRect survives a
  // reload.
  if (m_rcImage.IsRectEmpty()) m_rcImage = CRect(0, 0, m_bmpState[0].width(), m_bmpState[0].height());
  const tagHLS base = CColor::Rgb2Hls(GetSystemColor(SYSCLR_BASE));
  for (CBitmap& img : m_bmpState) CColor::ReplaceHls(&img, 0, 0, -1, -1, base.hue, 0, kKey, 1);
  return 1;
}

void CMPButton::SetImageRect(CRect rc) {
  m_rcImage = rc.IsRectEmpty() ? CRect(0, 0, m_bmpState[0].width(), m_bmpState[0].height()) : rc;
  resize(m_rcImage.Width(), m_rcImage.Height());
}

int CMPButton::Init() {
  const std::string skin = TesselApp().GetSkinPath();
  const char* files[3] = {"4008.bmp", "4010.bmp", "4009.bmp"};
  for (size_t i = 0; i < 3; ++i) m_bmpState[i] = tessel::LoadBitmapFile(skin + files[i]);
  return 1;
}

int CMPButton::HitTest(CPoint point) const { return rect().contains(point) ? 1 : -1; }

void CMPButton::paintEvent(QPaintEvent*) {
  // Its own paint: no borrowed background, straight into the window.
  QPainter dc(this);
  Draw(&dc);
}

void CMPButton::Draw(CDC* pDC) {
  size_t index = 0;
  // Dragging off the button while it is held shows image 0 again; coming back shows image 2.
  if (m_nHit != -1 && m_bMouseIn) index = m_bLButtonDown ? 2 : 1;
  QImage temp(size(), QImage::Format_RGB32);
  // A zero-sized widget gives a null image, which cannot be painted on.
  if (temp.isNull()) return;
  temp.fill(Qt::black);
  {
    QPainter p(&temp);
    CPainter(&p).Draw(m_bmpState[index], CPoint(0, 0), m_rcImage);
  }
  pDC->drawImage(0, 0, temp);
}

LRESULT CMPButton::OnMouseHover(WPARAM, LPARAM) {
  update();
  return 0;
}

LRESULT CMPButton::OnMouseLeave(WPARAM, LPARAM) {
  // m_nHit may still say inside here, which is why Draw tests both flags.
  m_bMouseIn = FALSE;
  update();
  return 0;
}

void CMPButton::OnMouseMove(UINT nFlags, CPoint point) {
  if (!m_bMouseIn) {
    m_bMouseIn = TRUE;
    TrackMouseLeave();
    OnMouseHover(0, 0);
  }
  const int hit = HitTest(point);
  if (hit != m_nHit) {
    m_nHit = hit;
    update();
  }
  CBaseWnd::OnMouseMove(nFlags, point);
}

void CMPButton::OnLButtonDown(UINT nFlags, CPoint point) {
  if (!m_bLButtonDown) {
    m_bLButtonDown = TRUE;
    update();
  }
  CBaseWnd::OnLButtonDown(nFlags, point);
}

void CMPButton::OnLButtonUp(UINT nFlags, CPoint point) {
  if (m_bLButtonDown) {
    m_bLButtonDown = FALSE;
    HWND parent = platform::qt::WindowFor(parentWidget());
    // Releasing outside the button cancels the click. The id is cut to 16 bits, so 70000 would
    // arrive as 4464.
    if (HitTest(point) == 1 && parent != 0) {
      platform::PostMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), BN_CLICKED),
                            GetSafeHwnd());
    }
    update();
  }
  CBaseWnd::OnLButtonUp(nFlags, point);
}

void CMPButton::OnBaseColorChanged() {
  SetImage("", "", "");
  CBaseWnd::OnBaseColorChanged();
}

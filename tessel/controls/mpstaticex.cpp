/*
 * Shows a caption strip by tiling one skin bitmap over the whole widget, composed in an off-screen
 * image and then copied to the window. Create sets up the parent, geometry and window handle, and
 * then loads the bitmap that each paint uses.
 */
#include "tessel/mpstaticex.h"

#include "bmpfile.h"
#include "platform/qt/qtwinmsg.h"
#include "tessel/tesselapp.h"

namespace {
constexpr DWORD kWsChild = 0x40000000;
constexpr DWORD kWsVisible = 0x10000000;
}  // namespace

CMPStaticEx::CMPStaticEx() {
  // Draw covers the whole widget, so Qt need not erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

CMPStaticEx::~CMPStaticEx() {
  Empty();
  platform::qt::ReleaseWindowFor(this);
}

BOOL CMPStaticEx::RegisterClassA() {
  static bool registered = false;  // once per process
  registered = true;
  return registered ? TRUE : FALSE;
}

BOOL CMPStaticEx::PreCreateWindow() { return RegisterClassA(); }

BOOL CMPStaticEx::Create(QWidget* pParentWnd, CRect rect, UINT nID, DWORD dwStyle) {
  BOOL ok = PreCreateWindow();
  // A child style needs a parent, and an object that already has a handle cannot be created again.
  if (ok && ((dwStyle & kWsChild) && pParentWnd == nullptr)) ok = FALSE;
  if (ok && m_hWnd != 0) ok = FALSE;
  if (ok) {
    if (pParentWnd != nullptr) setParent(pParentWnd);
    setGeometry(rect.ToQRect());
    setObjectName(QString::number(nID));
    m_hWnd = platform::qt::WindowFor(this);
    // This must follow setParent, because Qt hides a widget when its parent is set.
    setVisible((dwStyle & kWsVisible) != 0);
    ok = m_hWnd != 0;
  }
  Init();
  return ok;
}

BOOL CMPStaticEx::Init() {
  m_bmpCaption = tessel::LoadBitmapFile(TesselApp().GetSkinPath() + "3961_CaptionBar.bmp");
  return TRUE;
}

void CMPStaticEx::Empty() { m_bmpCaption = CBitmap(); }

void CMPStaticEx::Draw(CDC* pDC) {
  QImage memory(size(), QImage::Format_RGB32);
  if (memory.isNull()) return;
  memory.fill(Qt::black);  // what the key leaves visible
  {
    QPainter p(&memory);
    CPainter(&p).HorTile(m_bmpCaption, CRect(0, 0, width(), height()), CRect(), 0xFF00FF);
  }
  pDC->drawImage(0, 0, memory);
}

void CMPStaticEx::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  Draw(&dc);
}

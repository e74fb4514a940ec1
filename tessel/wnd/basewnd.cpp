/*
 * Runs a skinned control on top of QWidget: creation, painting, mouse state and the shared base
 * colour. Create passes through PreCreateWindow, makes the message handle and then calls OnCreate;
 * Qt events later reach virtual handlers that keep the hover, pressed and capture flags and ask
 * for a repaint. A paint prepares an image, lets the background window fill it through WM_DRAWBK,
 * calls Draw and copies the result to the screen. The background window answers from its own
 * cached image, so it needs a BWS_BMPCACHE paint first. A base colour change walks the static list
 * of live controls.
 */
#include "tessel/basewnd.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"
#include "tessel/resmodule.h"
#include "tesseltrace.h"

std::list<CBaseWnd*> CBaseWnd::m_spBaseWndList;
HINSTANCE CBaseWnd::m_sInstResource = 0;

namespace {

constexpr char kColorSection[] = "Setting\\SystemColor";
constexpr char kColorKey[] = "clrBase";
constexpr uint32_t kWmMouseHover = 0x02A1;
constexpr uint32_t kWmMouseLeave = 0x02A3;

// The window classes registered in this process (the stand-in for the
// platform's class table): a name registered before is accepted again.
bool RegisterWindowClass(const std::string& name) {
  // Never deleted, so the set stays usable while other statics are being destroyed.
  static std::set<std::string>* classes = new std::set<std::string>;
  classes->insert(name);
  return true;
}

// A whole decimal number, blanks around it allowed; false for anything else.
bool ParseInt(const std::string& text, int* out) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  std::string t = text.substr(b, e - b + 1);
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  long v = std::strtol(t.c_str(), &end, 10);
  // The INT_MIN and INT_MAX tests matter where long is wider than int.
  if (end == t.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

UINT KeyFlags(const QMouseEvent* e) {
  UINT flags = 0;
  // Qt leaves the released button out of buttons(), so a left release arrives without this flag.
  if (e->buttons() & Qt::LeftButton) flags |= 0x0001;   // MK_LBUTTON
  if (e->buttons() & Qt::RightButton) flags |= 0x0002;  // MK_RBUTTON
  if (e->modifiers() & Qt::ShiftModifier) flags |= 0x0004;
  if (e->modifiers() & Qt::ControlModifier) flags |= 0x0008;
  return flags;
}

}  // namespace

CBaseWnd::CBaseWnd() {
  // Every pixel comes from the double buffer: no background erase.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Without tracking, Qt sends moves only while a button is held, and hovering could not start
  // from a plain move.
  setMouseTracking(true);
  m_spBaseWndList.push_back(this);
}

CBaseWnd::~CBaseWnd() {
  // Once off the list, this control is passed over by a broadcast that still holds it in its copy.
  auto it = std::find(m_spBaseWndList.begin(), m_spBaseWndList.end(), this);
  if (it != m_spBaseWndList.end()) m_spBaseWndList.erase(it);
  m_pBmpCache.reset();
  // The handle's handler is this object: it goes before the QWidget part.
  platform::qt::ReleaseWindowFor(this);
}

void CBaseWnd::OnBaseColorChanged() {
  if (m_hWnd != 0) update();
}

BOOL CBaseWnd::Create(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle) {
  BOOL ok = CreateChild(pParentWnd, rect, nID, dwStyle);
  if (m_hMsgReceiver == 0 && pParentWnd != nullptr) m_hMsgReceiver = platform::qt::WindowFor(pParentWnd);
  return ok;
}

BOOL CBaseWnd::CreateChild(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle) {
  CREATESTRUCT cs;
  cs.hwndParent = pParentWnd;
  cs.rect = rect;
  cs.id = nID;
  cs.style = dwStyle;
  cs.lpszClass = m_strClassName;
  // An override may change cs: the parent, rectangle, id and style are read back from it below.
  if (!PreCreateWindow(cs)) return FALSE;
  if ((cs.style & WS_CHILD) && cs.hwndParent == nullptr) return FALSE;  // a child needs a parent
  if (m_hWnd != 0) return FALSE;                                         // made once
  if (cs.hwndParent != nullptr) setParent(cs.hwndParent);
  setGeometry(cs.rect.ToQRect());
  m_nID = cs.id;
  // AddToolTip finds a child by this name.
  setObjectName(QString::number(cs.id));
  // The handle exists before OnCreate runs, so OnCreate can already use it.
  m_hWnd = platform::qt::WindowFor(this);
  if (m_hWnd == 0) return FALSE;
  platform::qt::SetWidgetHandler(this, this);
  setEnabled((cs.style & WS_DISABLED) == 0);
  UpdateOpaque();
  // A refusal drops the handle, and with m_hWnd back at 0 creation may be tried again. The parent,
  // geometry and name set above stay.
  if (OnCreate() == -1) {
    platform::qt::ReleaseWindowFor(this);
    m_hWnd = 0;
    return FALSE;
  }
  // Shown last, after OnCreate has had its turn; setParent also hides a widget, so the visibility
  // has to be set after it.
  setVisible((cs.style & WS_VISIBLE) != 0);
  return TRUE;
}

int CBaseWnd::OnCreate() { return 0; }

bool CBaseWnd::IsOverSelf(CPoint point) const { return rect().contains(point) && childAt(point) == nullptr; }

void CBaseWnd::ModifyBaseWndStyle(DWORD dwRemove, DWORD dwAdd, DWORD) {
  // Removal comes first, so a bit named in both arguments ends up set: style 1 with remove 3 and
  // add 2 gives 2.
  m_dwBaseWndStyle = (m_dwBaseWndStyle & ~dwRemove) | dwAdd;
  UpdateOpaque();
}

void CBaseWnd::UpdateOpaque() {
  // Qt does not paint a window that opaque children cover: one that lends
  // its picture to a child covering it whole would keep none to lend.
  setAttribute(Qt::WA_OpaquePaintEvent, (m_dwBaseWndStyle & BWS_DRAWBK) == 0);
}

void CBaseWnd::SetWindowText(const QString& text) {
  m_strText = text;
  update();
}

QImage CBaseWnd::LoadImageA(UINT id) {
  HINSTANCE module = m_hPrivateResource != 0 ? m_hPrivateResource : m_sInstResource;
  std::string file = tessel::ResourceModuleBitmapFile(module, id);
  QImage img;
  if (!file.empty() && img.load(QString::fromStdString(file), "BMP") && !img.isNull()) {
    return img.convertToFormat(QImage::Format_RGB32);
  }
  TESSEL_TRACE(tessel::kTraceLevelInfo, "Fail LoadImage:%d", static_cast<int>(id));
  return QImage();
}

void CBaseWnd::AddToolTip(const UINT* ids, int count) {
  if (ids == nullptr) return;
  const HINSTANCE module = m_hPrivateResource != 0 ? m_hPrivateResource : m_sInstResource;
  for (int i = 0; i + 1 < count; i += 2) {
    // Direct children only: a grandchild with the same id is not matched.
    QWidget* child = findChild<QWidget*>(QString::number(ids[i]), Qt::FindDirectChildrenOnly);
    std::string text;
    if (child == nullptr || !tessel::ResourceModuleString(module, ids[i + 1], &text)) continue;
    child->setToolTip(QString::fromStdString(text));
  }
}

QImage CBaseWnd::LoadImageA(const char* file) {
  QImage img;
  if (file != nullptr && *file != '\0' && img.load(QString::fromUtf8(file), "BMP") && !img.isNull()) {
    return img.convertToFormat(QImage::Format_RGB32);
  }
  TESSEL_TRACE(tessel::kTraceLevelFile, "Fail LoadImage:%s", file != nullptr ? file : "");
  return QImage();
}

QRegion CBaseWnd::Bmp2Rgn(const QImage& bitmap, CRect rect, COLORREF transparent) {
  if (rect.IsRectEmpty()) rect = CRect(0, 0, bitmap.width(), bitmap.height());
  QRegion rgn(0, 0, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
  // COLORREF keeps red in the low byte and QRgb keeps it in the third, so the key is rebuilt
  // channel by channel: 0x7FB691 becomes 0x91B67F. The mask drops the alpha that qRgb adds.
  const QRgb key = qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent)) & 0x00FFFFFFu;
  auto is_key = [&](int x, int y) {
    // A point outside the bitmap is no key pixel, so a rectangle larger than the bitmap keeps that
    // part in the region.
    return x >= 0 && y >= 0 && x < bitmap.width() && y < bitmap.height() && (bitmap.pixel(x, y) & 0x00FFFFFFu) == key;
  };
  // One rectangle per run of key pixels instead of one per pixel: the same region.
  for (int y = rect.top; y < rect.bottom; ++y) {
    int x = rect.left;
    while (x < rect.right) {
      if (!is_key(x, y)) {
        ++x;
        continue;
      }
      int run = x;
      while (run < rect.right && is_key(run, y)) ++run;
      // The region starts at the rectangle's corner, not the bitmap's: with rect.left 1, key
      // pixels 3 to 5 remove x 2, width 3.
      rgn -= QRegion(x - rect.left, y - rect.top, run - x, 1);
      x = run;
    }
  }
  return rgn;
}

void CBaseWnd::BroadcastMessage(UINT message, WPARAM, LPARAM) {
  if (message != WM_BASECOLORCHANGED) return;
  // A handler may create or destroy controls: walk a copy, calling only those still listed.
  std::vector<CBaseWnd*> snapshot(m_spBaseWndList.begin(), m_spBaseWndList.end());
  // A control constructed by a handler is not in the copy and gets no call in this round.
  for (CBaseWnd* w : snapshot) {
    if (std::find(m_spBaseWndList.begin(), m_spBaseWndList.end(), w) != m_spBaseWndList.end()) {
      w->OnBaseColorChanged();
    }
  }
}

COLORREF CBaseWnd::GetSystemColor(int index, void*) {
  switch (index) {
    case SYSCLR_BASE: {
      std::string text;
      int value = 0;
      if (platform::AppProfile().GetString(kColorSection, kColorKey, &text) && ParseInt(text, &value)) {
        return static_cast<COLORREF>(value);
      }
      return CColor::Hls2Rgb(217, 105, 200);
    }
    case SYSCLR_TRANSPARENT:
      return 0xFF00FF;
    case SYSCLR_FIXED:
      return 0x7FB691;
    default:
      return 0;
  }
}

void CBaseWnd::SetSystemColor(int index, COLORREF color, void*) {
  if (index != SYSCLR_BASE) return;
  // Written before the broadcast, because GetSystemColor reads the profile at each call and a
  // handler asking for the colour must get the new one. The cast keeps the value in the range
  // ParseInt accepts.
  platform::AppProfile().WriteInt(kColorSection, kColorKey, static_cast<int>(color));
  BroadcastMessage(WM_BASECOLORCHANGED, 0, 0);
}

BOOL CBaseWnd::SetZOrder(CWnd** windows, int count) {
  if (windows == nullptr || count < 2) return TRUE;
  bool ok = true;
  for (int i = 1; i < count; ++i) {
    CWnd* front = windows[i - 1];
    CWnd* back = windows[i];
    // A null entry breaks the chain: for A, null, B both pairs are skipped, and A and B keep their
    // order with TRUE returned.
    if (front == nullptr || back == nullptr) continue;
    // Qt stacks siblings only.
    if (front == back || back->parentWidget() == nullptr || back->parentWidget() != front->parentWidget()) {
      // The remaining pairs are still stacked after a failure.
      ok = false;
      continue;
    }
    back->stackUnder(front);
  }
  if (!ok) {
    TESSEL_TRACE(tessel::kTraceLevelInfo, "CBaseWnd::SetZOrder fail");
    return FALSE;
  }
  return TRUE;
}

void CBaseWnd::Draw(CDC*) {}

BOOL CBaseWnd::RegisterClassA() {
  if (m_bClassRegistered) return TRUE;
  // An empty class name passes without setting the flag, so a name given later is still
  // registered.
  if (!m_strClassName.empty()) m_bClassRegistered = RegisterWindowClass(m_strClassName) ? TRUE : FALSE;
  return (m_bClassRegistered || m_strClassName.empty()) ? TRUE : FALSE;
}

BOOL CBaseWnd::PreCreateWindow(CREATESTRUCT&) { return RegisterClassA() ? TRUE : FALSE; }

LRESULT CBaseWnd::OnDrawBk(WPARAM wParam, LPARAM lParam) {
  auto* info = reinterpret_cast<DRAWBKINFO*>(lParam);
  // Without a cache the asking control's image stays as it was.
  if (!m_pBmpCache || info == nullptr || info->pImage == nullptr) return 0;
  QWidget* asking = platform::qt::WidgetFor(static_cast<HWND>(wParam));
  if (asking == nullptr) return 0;
  // The asking control's origin through screen coordinates into ours.
  const QPoint s = mapFromGlobal(asking->mapToGlobal(info->rect.TopLeft()));
  QPainter p(info->pImage);
  // For a child at (30, 10) with rect at (0, 0), s is (30, 10): the copy starts there in the cache
  // and lands at the child's origin.
  p.drawImage(info->rect.TopLeft(), *m_pBmpCache, QRect(s, QSize(info->rect.Width(), info->rect.Height())));
  return 0;
}

LRESULT CBaseWnd::OnMouseHover(WPARAM, LPARAM) {
  m_bHover = TRUE;
  update();
  return 0;
}

LRESULT CBaseWnd::OnMouseLeave(WPARAM, LPARAM) {
  m_bHover = FALSE;
  update();
  return 0;
}

void CBaseWnd::OnLButtonDown(UINT, CPoint) {
  m_bPressed = TRUE;
  m_bCapture = true;
  update();
}

void CBaseWnd::OnLButtonUp(UINT, CPoint) {
  m_bPressed = FALSE;
  m_bCapture = false;
  update();
}

void CBaseWnd::OnLButtonDblClk(UINT, CPoint) {}

void CBaseWnd::OnMouseMove(UINT, CPoint) {
  // The flag is set at once, so further moves do not queue another hover notice.
  if ((m_dwBaseWndStyle & BWS_TRACKHOVER) && !m_bHover) {
    m_bHover = TRUE;
    m_bTrackingLeave = true;
    update();
    // The hover notice with a hover time of 0 comes as a posted message.
    QTimer::singleShot(0, this, [this] {
      // The cursor may have left before the timer fires; a hover then would set m_bHover again
      // with no leave to follow. Passing this as context drops the call when the control is
      // destroyed.
      if (m_bTrackingLeave) OnMouseHover(0, 0);
    });
  }
}

void CBaseWnd::OnCancelMode() {
  m_bPressed = FALSE;
  m_bCapture = false;
  update();
}

BOOL CBaseWnd::OnSetCursor(CPoint) { return FALSE; }

void CBaseWnd::UpdateBmpCache() {
  const QSize size = this->size();
  if (size.width() < 1 || size.height() < 1) return;
  // A cache of the right size is kept with its old picture, so such a paint starts from the
  // previous result, not from black.
  if (m_pBmpCache && m_pBmpCache->size() == size) return;
  m_pBmpCache = std::make_unique<QImage>(size, QImage::Format_RGB32);
  m_pBmpCache->fill(Qt::black);
}

QWidget* CBaseWnd::MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(w) != nullptr) return w;
  }
  return nullptr;
}

bool CBaseWnd::SendToReceiver(uint32_t message, WPARAM wParam, LPARAM lParam, platform::MessagePayload* payload) {
  if (m_hMsgReceiver == 0) return false;
  return platform::SendMessage(m_hMsgReceiver, message, wParam, lParam, payload, nullptr);
}

void CBaseWnd::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  if (w < 1 || h < 1) return;
  QImage temp;
  QImage* target = &temp;
  if (m_dwBaseWndStyle & BWS_BMPCACHE) {
    UpdateBmpCache();
    // Not null here: the size was checked above, so UpdateBmpCache has made or kept an image.
    target = m_pBmpCache.get();
  } else {
    temp = QImage(w, h, QImage::Format_RGB32);
    temp.fill(Qt::black);
  }
  if (m_dwBaseWndStyle & BWS_DRAWBK) {
    HWND bk = m_hBkWnd != 0 ? m_hBkWnd : platform::qt::FindWindowFor(parentWidget());
    if (bk != 0) {
      // The record and its payload live on this stack frame, which is enough because the
      // receiver's handler runs before SendMessage returns.
      DRAWBKINFO info;
      info.pImage = target;
      info.rect = CRect(0, 0, w, h);
      RecordPayload<DRAWBKINFO> payload(&info);
      platform::SendMessage(bk, WM_DRAWBK, m_hWnd, 0, &payload, nullptr);
    }
  }
  {
    // The inner scope ends this painter before the image is drawn to the screen.
    QPainter dc(target);
    Draw(&dc);
  }
  QPainter screen(this);
  screen.drawImage(0, 0, *target);
}

void CBaseWnd::mousePressEvent(QMouseEvent* e) {
  // QWidget's default ignores the event, so Qt offers other buttons to the parent.
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  OnLButtonDown(KeyFlags(e), e->position().toPoint());
}

void CBaseWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  OnLButtonUp(KeyFlags(e), e->position().toPoint());
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so OnLButtonDown
// does not run for it, while the release that follows still reaches OnLButtonUp.
void CBaseWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
  OnLButtonDblClk(KeyFlags(e), e->position().toPoint());
}

void CBaseWnd::mouseMoveEvent(QMouseEvent* e) {
  const CPoint pt = e->position().toPoint();
  OnSetCursor(pt);
  OnMouseMove(KeyFlags(e), pt);
}

void CBaseWnd::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (!m_bTrackingLeave) return;
  // Cleared before the call, so that a handler can ask for the next leave with TrackMouseLeave.
  m_bTrackingLeave = false;
  OnMouseLeave(0, 0);
}

void CBaseWnd::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() != QEvent::EnabledChange) return;
  // A disabled widget gets no mouse events, so the release would not arrive to clear the pressed
  // state.
  if (!isEnabled() && m_bCapture) OnCancelMode();
  update();
}

void CBaseWnd::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (m_bCapture) OnCancelMode();
}

int64_t CBaseWnd::OnWindowMessage(platform::WindowMessage& msg) {
  switch (msg.message) {
    case WM_DRAWBK: {
      // The record travels in the payload and lparam is 0 from paintEvent; OnDrawBk receives its
      // address as lParam.
      auto* payload = static_cast<RecordPayload<DRAWBKINFO>*>(msg.payload);
      if (payload == nullptr) return 0;
      return OnDrawBk(msg.wparam, reinterpret_cast<LPARAM>(payload->record()));
    }
    case kWmMouseHover:
      return OnMouseHover(msg.wparam, msg.lparam);
    case kWmMouseLeave:
      return OnMouseLeave(msg.wparam, msg.lparam);
    default:
      return 0;
  }
}

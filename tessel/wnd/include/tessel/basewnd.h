#pragma once
// CBaseWnd: the base of every skinned control. A QWidget that keeps the
// window-shaped interface the host program derives from:
//  - creation as a child with an id (its objectName) and style bits, through
//    the overridable RegisterClassA / PreCreateWindow / Create chain;
//  - double-buffered painting into an image of the client size, with the
//    control's content drawn by the virtual Draw;
//  - a borrowed background: with BWS_DRAWBK the control asks its background
//    window (default: its parent) with WM_DRAWBK to fill its image from that
//    window's last painted image (kept with BWS_BMPCACHE);
//  - hover and leave tracking, the pressed flag and the mouse capture (Qt's
//    implicit grab);
//  - one skin base colour for all controls, kept in the application profile
//    ("Setting\SystemColor" / "clrBase"); changing it calls
//    OnBaseColorChanged on every live control.
// Each control has a message-window handle (platform/qt) from Create on;
// notifications go to its receiver handle with platform::SendMessage, which
// runs the receiver's handler at once on the UI thread.
// Everything here runs on the UI thread.
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <list>
#include <memory>
#include <string>

#include "tessel/color.h"
#include "tessel/painter.h"
#include "tessel/tesselexport.h"
#include "tessel/wintypes.h"

using CWnd = QWidget;

// Base style bits (m_dwBaseWndStyle); 0x00010000 and above belong to the
// control classes.
inline constexpr DWORD BWS_BMPCACHE = 0x00000001;
inline constexpr DWORD BWS_DRAWBK = 0x00000002;
inline constexpr DWORD BWS_TRACKHOVER = 0x00000004;

// Window style bits that Create reads.
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;

inline constexpr uint32_t WM_BASECOLORCHANGED = 0x07E9;  // never sent as a window message
inline constexpr uint32_t WM_DRAWBK = 0x07EA;

// System colour indexes.
inline constexpr int SYSCLR_BASE = 0;
inline constexpr int SYSCLR_TRANSPARENT = 2;
inline constexpr int SYSCLR_FIXED = 3;

// Carried by WM_DRAWBK (wparam: the asking control's handle; payload: a
// RecordPayload<DRAWBKINFO> borrowed for the send): the asking control's
// image and its client rectangle.
struct DRAWBKINFO {
  QImage* pImage = nullptr;
  CRect rect;
};

struct CREATESTRUCT {
  CWnd* hwndParent = nullptr;
  CRect rect;
  UINT id = 0;
  DWORD style = 0;
  std::string lpszClass;
};

class TESSEL_API CBaseWnd : public QWidget, public platform::IWindowHandler {
 public:
  CBaseWnd();
  ~CBaseWnd() override;
  CBaseWnd(const CBaseWnd&) = delete;
  CBaseWnd& operator=(const CBaseWnd&) = delete;

  // Its base handling invalidates the window when it exists; controls reload
  // and recolour their images first.
  virtual void OnBaseColorChanged();
  // Makes the child window: PreCreateWindow (FALSE stops it), then the
  // parent, geometry, id and style (WS_VISIBLE shows it, WS_DISABLED disables
  // it; WS_CHILD needs a parent). Afterwards, when no receiver is set and a
  // parent was given, the parent's handle becomes the receiver, also when
  // creation failed.
  virtual BOOL Create(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle);

  DWORD GetBaseWndStyle() const { return m_dwBaseWndStyle; }
  // Removes, then adds style bits; nothing is repainted.
  void ModifyBaseWndStyle(DWORD dwRemove, DWORD dwAdd, DWORD dwUnused = 0);
  void SetBkWnd(HWND hWnd) { m_hBkWnd = hWnd; }
  void SetMsgReceiver(HWND hWnd) { m_hMsgReceiver = hWnd; }
  void SetPrivateResourceHandle(HINSTANCE hInst) { m_hPrivateResource = hInst; }

  // The control's handle; 0 before Create.
  HWND GetSafeHwnd() const { return m_hWnd; }
  UINT GetDlgCtrlID() const { return m_nID; }
  // The window text (what a text control draws).
  void SetWindowText(const QString& text);
  QString GetWindowText() const { return m_strText; }

  // Tool tips for children: `count` entries in pairs (child id, string id).
  // Each child found by its id among this control's children gets the text of
  // the string id from the control's resource module (the private one, else
  // the library's) as its tool tip; Qt shows it on hover. A pair whose child
  // or string is missing adds nothing; a last unpaired entry is ignored.
  void AddToolTip(const UINT* ids, int count);

  // A bitmap by id from the private resource module, else the library's
  // (SetResourceHandle). A null image and the trace "Fail LoadImage:%d"
  // (level 4096) when it does not load.
  QImage LoadImageA(UINT id);
  QImage LoadImageA(int id) { return LoadImageA(static_cast<UINT>(id)); }
  // A bitmap file. A null image and "Fail LoadImage:%s" (level 256) when it
  // does not load.
  QImage LoadImageA(const char* file);

  // The window region of a bitmap: its rectangle (the whole bitmap when
  // empty) without the pixels of the transparent colour.
  static QRegion Bmp2Rgn(const QImage& bitmap, CRect rect, COLORREF transparent);
  // For WM_BASECOLORCHANGED, OnBaseColorChanged of every listed control, in
  // construction order; other codes do nothing.
  static void BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The colour table: SYSCLR_BASE reads the application profile at each
  // call (default Hls2Rgb(217, 105, 200); a value that is missing or not a
  // number gives the default), SYSCLR_TRANSPARENT 0xFF00FF, SYSCLR_FIXED
  // 0x7FB691, others 0.
  static COLORREF GetSystemColor(int index, void* unused = nullptr);
  // SYSCLR_BASE only: writes the profile, then broadcasts the change.
  static void SetSystemColor(int index, COLORREF color, void* unused = nullptr);
  static void SetResourceHandle(HINSTANCE hInst) { m_sInstResource = hInst; }
  // Stacks the windows front to back (each behind the one before it; they
  // must be siblings). TRUE when fewer than two or every placement worked;
  // else traces "CBaseWnd::SetZOrder fail" and returns FALSE. Null entries
  // are skipped.
  static BOOL SetZOrder(CWnd** windows, int count);

  // Every constructed, not yet destroyed control, in construction order.
  static std::list<CBaseWnd*> m_spBaseWndList;
  static HINSTANCE m_sInstResource;

 protected:
  virtual void Draw(CDC* pDC);
  virtual BOOL RegisterClassA();
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // WM_DRAWBK: wParam the asking control's handle, lParam the address of its
  // DRAWBKINFO. Copies the part of this window's cached image that lies under
  // the asking control; nothing without a cache. Returns 0.
  virtual LRESULT OnDrawBk(WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnMouseHover(WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);

  // Mouse handlers with client coordinates; derived controls override them
  // and call the base's.
  virtual void OnLButtonDown(UINT nFlags, CPoint point);
  virtual void OnLButtonUp(UINT nFlags, CPoint point);
  virtual void OnLButtonDblClk(UINT nFlags, CPoint point);
  virtual void OnMouseMove(UINT nFlags, CPoint point);
  virtual void OnCancelMode();
  // Called with the widget's own cursor position on every mouse move;
  // returns TRUE when it set the cursor.
  virtual BOOL OnSetCursor(CPoint point);

  // The window's creation without the receiver rule: PreCreateWindow, the
  // parent, geometry, id and style, then OnCreate. For controls whose Create
  // sets no receiver.
  BOOL CreateChild(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle);
  // Runs once the window exists (the window's creation message); -1 undoes
  // the creation and makes Create fail.
  virtual int OnCreate();
  // Asks for one OnMouseLeave when the cursor next leaves the window.
  void TrackMouseLeave() { m_bTrackingLeave = true; }
  // True when a client point lies on this window itself (not on a child).
  bool IsOverSelf(CPoint point) const;

  void UpdateBmpCache();
  // A control that borrows its background (BWS_DRAWBK) is not opaque to Qt,
  // so that the window behind it paints first; the others are.
  void UpdateOpaque();
  // True while this control holds the capture (from press to release).
  bool HasCapture() const { return m_bCapture; }
  // The main window of the application: the first top-level QMainWindow.
  static QWidget* MainWindow();
  // Sends a message to the receiver; false when there is none.
  bool SendToReceiver(uint32_t message, WPARAM wParam, LPARAM lParam, platform::MessagePayload* payload);

  // Qt events mapped to the handlers above.
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void hideEvent(QHideEvent* e) override;

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  std::string m_strClassName;
  std::unique_ptr<QImage> m_pBmpCache;  // the last BWS_BMPCACHE paint
  DWORD m_dwBaseWndStyle = 0;
  BOOL m_bClassRegistered = FALSE;
  HWND m_hMsgReceiver = 0;
  HWND m_hBkWnd = 0;  // 0: the parent
  BOOL m_bHover = FALSE;
  BOOL m_bPressed = FALSE;
  HINSTANCE m_hPrivateResource = 0;  // 0: m_sInstResource

 private:
  HWND m_hWnd = 0;
  UINT m_nID = 0;
  QString m_strText;
  bool m_bCapture = false;
  bool m_bTrackingLeave = false;
};

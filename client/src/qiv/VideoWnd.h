#pragma once
// VideoWnd: one video pane. Whatever draws into it (a camera device, a camera
// item, a player: an IDrawVideo) is asked to redraw on every paint; without
// one, or when it has nothing to draw, the pane shows the grid's no-video
// picture with a status text. The pane is a QWidget bound to a message-window
// handle (the window given to SetVideoWindow) whose frame sink is the pane
// itself: the drawing engines present BGRA pictures into it. It carries a
// record and an alarm icon, tells its owner about focus, menu, double click,
// drop and keys (messages 1224-1228, sent at once on the UI thread), and shows
// the connection state of the camera bound to it. UI thread, except Present.
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <map>
#include <mutex>

#include "cameradevice.h"
#include "platform/drawcounts.h"
#include "platform/winmsg.h"

class CIconWnd;
class VideoWndCB;
class VideoWndFrame;

class VideoWnd : public QWidget, public CameraDeviceCB, public platform::IFrameSink, public platform::IWindowHandler {
 public:
  static constexpr uint32_t kRecordKey = 0x005EA2A0;
  static constexpr uint32_t kAlarmKey = 0x006D51D0;
  static constexpr int kFocusClickMs = 1000;

  explicit VideoWnd(QWidget* parent = nullptr);
  ~VideoWnd() override;

  // The message-window handle: the window to draw into.
  HWND GetSafeHwnd() const { return mHwnd; }

  // The value stored under key; -1 when absent. Key 0: the bound device id
  // (-1: the pane is free); key 1: the playback page's channel row.
  int GetValue(int key) const;
  void SetValue(int key, int value) { mValues[key] = value; }
  void SetDeviceId(int id) { SetValue(0, id); }

  // Binds (borrowed) or, with null, unbinds what draws into the pane.
  // Unbinding clears the title, hides both icons and repaints when a source
  // was bound.
  void SetDrawVideo(IDrawVideo* source);
  IDrawVideo* GetDrawVideo() const { return mDrawVideo; }

  // which 0: the record icon, 1: the alarm icon, 2: the record icon while
  // recording is held (where the record icon stands); made on first use.
  void ShowIndicator(int which, bool show);
  CIconWnd* Indicator(int which) const {
    return which == 0 ? mRecordIcon : which == 1 ? mAlarmIcon : which == 2 ? mHeldIcon : nullptr;
  }

  // Index in the frame's pane list; -1 without a frame or outside it.
  int GetIndex() const;

  // The camera item shown in the pane hands on its device's events (UI thread).
  void OnDeviceEvent(CameraDevice* device, CStringEx text) override;

  // Notifications go to the owner's window; none while it is 0.
  void SetOwner(HWND owner) { mOwner = owner; }
  void SetFrame(VideoWndFrame* frame) { mFrame = frame; }
  VideoWndFrame* GetFrame() const { return mFrame; }
  // The no-video picture (borrowed from the grid).
  void SetBackgroundImage(const QImage* image) { mBackground = image; }
  void SetCallback(VideoWndCB* cb) { mCallback = cb; }
  VideoWndCB* GetCallback() const { return mCallback; }
  const QString& GetTitle() const { return mTitle; }
  // Stores the title; repaints only when it changed.
  void SetTitle(const QString& title);
  // A title that is the language string `id`: it follows a change of the
  // language at once (RetranslateTitle), not at the next status.
  void SetTitleString(int id);
  void RetranslateTitle();
  // Where the no-video picture draws the title, and the title as drawn
  // there: cut at its end to the pane's width (its start stays readable in
  // the small panes of the 16- and 64-pane layouts).
  QRect TitleRect() const;
  QString ShownTitle() const;
  // The whole title, as the pane's tool tip, while the last paint drew it
  // cut; "" otherwise.
  QString TitleTip() const;
  // The grid's control id (its index at creation, swapped by drops).
  int GetCtrlId() const { return mCtrlId; }
  void SetCtrlId(int id);
  // Where the last drag ended, in global coordinates (read by the grid's drop).
  QPoint GetDropPoint() const { return mDropPoint; }

  // A line shown over the pane's pictures as well as over its no-video
  // picture (the title shows only without pictures); empty: none. Repaints
  // when it changed.
  void SetNotice(const QString& notice);
  const QString& GetNotice() const { return mNotice; }
  // The strip along the pane's foot that carries the notice, where its text
  // goes (the strip less a margin at each side), and the notice as drawn
  // there: cut at its end like the title.
  QRect NoticeStrip() const;
  QRect NoticeRect() const;
  QString ShownNotice() const;
  // The whole notice while the last paint drew it cut; "" otherwise.
  QString NoticeTip() const;

  // A copy of the last picture presented (null before the first).
  QImage GetPicture();
  // Pictures the source presented so far (redraws for a paint of ours not
  // counted). Any thread.
  uint64_t PresentedCount();

  // Benches: from now on each new picture the pane draws adds to slot's
  // counts (borrowed; null stops). Pictures the source draws again for a
  // paint of ours are not new. UI thread.
  void CountDrawnPictures(platform::DrawCountSlot* slot) { mDrawCount = slot; }

  // ---- platform::IFrameSink, on the drawing thread: copies the picture and
  // queues a repaint, unless the pane's own paint asked for it.
  bool Present(const platform::FrameBGRA& frame) override;
  // ---- platform::IWindowHandler: messages posted to the pane's window.
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  // Qt key to the virtual-key code the grid compares; 0 when none.
  static int VirtualKeyOf(int qtKey);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent* e) override;

  void Notify(uint32_t message, uint64_t wparam);
  void DrawNoVideo(QPainter& dc);
  void DrawNotice(QPainter& dc);
  // The paint drew mPicture: counts it when it is new. mFrameLock held.
  void CountDrawn();
  // For a pane that goes: forgets the source without SetDrawVideo's title,
  // icons and repaint, so no widget is made while the windows above it may
  // be tearing down.
  void ForgetDrawVideo() { mDrawVideo = nullptr; }

 private:
  CIconWnd* mRecordIcon = nullptr;
  CIconWnd* mAlarmIcon = nullptr;
  CIconWnd* mHeldIcon = nullptr;
  int mAlarmIconMade = 0;
  QString mTitle;
  QString mNotice;
  int mTitleStringId = 0;  // the language string the title shows, 0 for other text
  bool mTitleDrawn = false;  // the last paint drew the title (no picture)
  bool mNoticeDrawn = false;  // the last paint drew the notice
  uint64_t mFocusTick = 0;
  HWND mOwner = 0;
  bool mDragging = false;
  // The held button went at least the drag distance from the press: only
  // then is the release a drop.
  bool mDragMoved = false;
  QPoint mDragStart;
  QPoint mDropPoint;
  std::map<int, int> mValues;
  const QImage* mBackground = nullptr;
  VideoWndFrame* mFrame = nullptr;
  IDrawVideo* mDrawVideo = nullptr;
  VideoWndCB* mCallback = nullptr;
  int mCtrlId = -1;
  HWND mHwnd = 0;
  platform::DrawCountSlot* mDrawCount = nullptr;
  uint64_t mDrawnNumber = 0;  // mPresented when the paint last drew a picture
  uint64_t mDrawnHash = 0;

  // guards mPicture, mPictureDest, mInPaint, mRepaintQueued, mPictureFresh, mPresented
  std::mutex mFrameLock;
  QImage mPicture;        // the last picture presented
  QRect mPictureDest;
  bool mInPaint = false;
  bool mRepaintQueued = false;
  // A picture the drawing thread presented for the current size and no paint
  // has shown yet: the paint draws it without asking the source again.
  bool mPictureFresh = false;
  // Pictures the drawing thread presented on its own (not for our paint).
  uint64_t mPresented = 0;
};

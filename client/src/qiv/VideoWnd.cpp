#include "VideoWnd.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <utility>

#include "VideoWndCB.h"
#include "VideoWndFrame.h"
#include "LiveMessages.h"
#include "debugtrace.h"
#include "iconwnd.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/resdir.h"
#include "platform/secrets.h"
#include "textprotocol.h"

namespace {

const QEvent::Type kRepaintEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr int kStrConnecting = 163;
constexpr int kStrAuthFail = 164;
constexpr int kStrTimeout = 165;
constexpr int kStrConnectFail = 166;
constexpr int kTitleMargin = 4;  // pixels left free at each side of the title

}  // namespace

VideoWnd::VideoWnd(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  mHwnd = platform::qt::WindowFor(this);
  platform::SetWindowHandler(mHwnd, this);
  platform::AttachFrameSink(mHwnd, this);
}

VideoWnd::~VideoWnd() {
  // Waits for a Present in progress; no picture reaches this pane afterwards.
  platform::DetachFrameSink(mHwnd);
  platform::qt::ReleaseWindowFor(this);
}

int VideoWnd::GetValue(int key) const {
  auto it = mValues.find(key);
  return it == mValues.end() ? -1 : it->second;
}

void VideoWnd::SetCtrlId(int id) {
  mCtrlId = id;
  setObjectName(QString::number(id));
}

void VideoWnd::SetTitleString(int id) {
  SetTitle(id == 0 ? QString() : QString::fromStdString(LiveString(id)));
  mTitleStringId = id;
}

void VideoWnd::RetranslateTitle() {
  if (mTitleStringId != 0) SetTitleString(mTitleStringId);
}

void VideoWnd::SetTitle(const QString& title) {
  mTitleStringId = 0;
  if (title == mTitle) return;
  mTitle = title;
  update();
}

QRect VideoWnd::TitleRect() const {
  const QRect client = rect();
  return QRect(kTitleMargin, client.height() / 2, std::max(0, client.width() - 2 * kTitleMargin),
               client.height() - client.height() / 2);
}

QString VideoWnd::ShownTitle() const {
  return fontMetrics().elidedText(mTitle, Qt::ElideRight, TitleRect().width());
}

QString VideoWnd::TitleTip() const { return mTitleDrawn && ShownTitle() != mTitle ? mTitle : QString(); }

QRect VideoWnd::NoticeStrip() const {
  const QRect client = rect();
  const int line = fontMetrics().height() + 4;
  return QRect(0, client.height() - line, client.width(), line);
}

QRect VideoWnd::NoticeRect() const {
  const QRect strip = NoticeStrip();
  return QRect(kTitleMargin, strip.top(), std::max(0, strip.width() - 2 * kTitleMargin), strip.height());
}

QString VideoWnd::ShownNotice() const {
  return fontMetrics().elidedText(mNotice, Qt::ElideRight, NoticeRect().width());
}

QString VideoWnd::NoticeTip() const { return mNoticeDrawn && ShownNotice() != mNotice ? mNotice : QString(); }

void VideoWnd::SetNotice(const QString& notice) {
  if (notice == mNotice) return;
  mNotice = notice;
  update();
}

void VideoWnd::SetDrawVideo(IDrawVideo* source) {
  const bool repaint = mDrawVideo != nullptr && source == nullptr;
  mDrawVideo = source;
  {
    std::lock_guard<std::mutex> lock(mFrameLock);
    mPictureFresh = false;
  }
  if (source == nullptr) {
    SetTitle(QString());
    mNotice.clear();
    ShowIndicator(0, false);
    ShowIndicator(1, false);
    ShowIndicator(2, false);
  }
  if (repaint) update();
}

void VideoWnd::ShowIndicator(int which, bool show) {
  CIconWnd* icon = nullptr;
  if (which == 0) {
    if (mRecordIcon == nullptr) {
      mRecordIcon = new CIconWnd(this);
      mRecordIcon->Create(platform::ResourcePath("icon/record.png"), kRecordKey, QRect(0, 0, 30, 20), this);
    }
    icon = mRecordIcon;
  } else if (which == 1) {
    if (mAlarmIcon == nullptr) {
      mAlarmIcon = new CIconWnd(this);
      mAlarmIcon->Create(platform::ResourcePath("icon/alarm.png"), kAlarmKey, QRect(30, 0, 30, 20), this);
      mAlarmIcon->raise();
      mAlarmIconMade = 1;
    }
    icon = mAlarmIcon;
  } else if (which == 2) {
    if (!show && mHeldIcon == nullptr) return;
    if (mHeldIcon == nullptr) {
      mHeldIcon = new CIconWnd(this);
      mHeldIcon->Create(platform::ResourcePath("icon/record_held.png"), kRecordKey, QRect(0, 0, 30, 20), this);
    }
    icon = mHeldIcon;
  } else {
    return;
  }
  icon->setVisible(show);
}

int VideoWnd::GetIndex() const { return mFrame == nullptr ? -1 : mFrame->GetVideoWndIndex(const_cast<VideoWnd*>(this)); }

void VideoWnd::OnDeviceEvent(CameraDevice* device, CStringEx text) {
  if (GetValue(0) == -1) return;
  CDT_TRACE(6)("%s:%s", "VideoWnd::OnDeviceEvent", platform::MaskSecrets(text.c_str()).c_str());
  CTextProtocol msg(text.c_str(), '=');
  const CStringEx event = msg.GetString("event", "");
  if (event == CStringEx("EVT_DeviceStatusChanged")) {
    if (device == nullptr) return;
    int id = 0;
    switch (device->GetDeviceStatus()) {
      case deviceStatus_Connecting:
        id = kStrConnecting;
        break;
      case deviceStatus_Disconnected:
        switch (device->GetDisconnectReason()) {
          case disconnectReason_ConnectTimeout:
            id = kStrTimeout;
            break;
          case disconnectReason_AuthFail:
            id = kStrAuthFail;
            break;
          default:
            id = kStrConnectFail;
            break;
        }
        break;
      default:
        break;
    }
    SetTitleString(id);
  } else if (event == CStringEx("EVT_QivAlarm")) {
    ShowIndicator(1, true);
  }
}

// ---------------------------------------------------------------- painting

bool VideoWnd::Present(const platform::FrameBGRA& frame) {
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4) return false;
  bool queue = false;
  {
    std::lock_guard<std::mutex> lock(mFrameLock);
    if (mPicture.width() != frame.width || mPicture.height() != frame.height)
      mPicture = QImage(frame.width, frame.height, QImage::Format_RGB32);
    for (int y = 0; y < frame.height; ++y)
      memcpy(mPicture.scanLine(y), frame.pixels + static_cast<size_t>(y) * frame.stride, static_cast<size_t>(frame.width) * 4);
    mPictureDest = QRect(frame.dest.left, frame.dest.top, frame.dest.Width(), frame.dest.Height());
    // A picture asked for by our own paint is drawn by that paint; one
    // repaint queued serves any number of pictures.
    if (!mInPaint) {
      ++mPresented;
      mPictureFresh = true;
      if (!mRepaintQueued) queue = mRepaintQueued = true;
    }
  }
  if (queue) QCoreApplication::postEvent(this, new QEvent(kRepaintEvent));
  return true;
}

QImage VideoWnd::GetPicture() {
  std::lock_guard<std::mutex> lock(mFrameLock);
  return mPicture.copy();
}

uint64_t VideoWnd::PresentedCount() {
  std::lock_guard<std::mutex> lock(mFrameLock);
  return mPresented;
}

bool VideoWnd::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    // Only a text drawn cut has a tip: the whole of it. Over the notice
    // strip a cut notice wins; elsewhere the title does, then the notice.
    const QHelpEvent* help = static_cast<QHelpEvent*>(e);
    const QString notice = NoticeTip();
    QString tip = !notice.isEmpty() && NoticeStrip().contains(help->pos()) ? notice : TitleTip();
    if (tip.isEmpty()) tip = notice;
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, this);
    return true;
  }
  if (e->type() == kRepaintEvent) {
    {
      std::lock_guard<std::mutex> lock(mFrameLock);
      mRepaintQueued = false;
    }
    update();
    return true;
  }
  return QWidget::event(e);
}

void VideoWnd::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  mTitleDrawn = false;
  mNoticeDrawn = false;
  QPainter dc(this);
  if (mDrawVideo != nullptr) {
    {
      std::lock_guard<std::mutex> lock(mFrameLock);
      // The newest picture is already here: asking the source to draw it
      // again would convert every picture twice and hold this thread on the
      // drawing thread.
      if (mPictureFresh && !mPicture.isNull()) {
        mPictureFresh = false;
        dc.fillRect(rect(), Qt::black);
        dc.drawImage(mPictureDest, mPicture);
        CountDrawn();
        DrawNotice(dc);
        return;
      }
      mInPaint = true;
    }
    // The drawing thread presents into our sink while we wait here.
    const int r = mDrawVideo->RedrawVideo();
    std::lock_guard<std::mutex> lock(mFrameLock);
    mInPaint = false;
    if (r == 0) {
      dc.fillRect(rect(), Qt::black);
      if (!mPicture.isNull()) {
        dc.drawImage(mPictureDest, mPicture);
        CountDrawn();
      }
      DrawNotice(dc);
      return;
    }
  }
  DrawNoVideo(dc);
  DrawNotice(dc);
}

void VideoWnd::DrawNotice(QPainter& dc) {
  if (mNotice.isEmpty()) return;
  dc.fillRect(NoticeStrip(), QColor(0, 0, 0, 160));
  dc.setPen(QColor(255, 255, 255));
  // Centred while it fits; a longer one keeps its start and ends in "…".
  dc.drawText(NoticeRect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, ShownNotice());
  mNoticeDrawn = true;
}

void VideoWnd::CountDrawn() {
  if (mDrawCount == nullptr || mPresented == mDrawnNumber) return;
  mDrawnNumber = mPresented;
  const uint64_t hash = platform::PictureRowsHash(mPicture.constBits(), mPicture.width(), mPicture.height(),
                                                  static_cast<int>(mPicture.bytesPerLine()));
  if (hash == mDrawnHash) mDrawCount->unchanged.fetch_add(1, std::memory_order_relaxed);
  mDrawnHash = hash;
  mDrawCount->drawn.fetch_add(1, std::memory_order_relaxed);
}

void VideoWnd::DrawNoVideo(QPainter& dc) {
  const QRect client = rect();
  if (mBackground != nullptr && !mBackground->isNull()) {
    dc.drawImage(client, *mBackground);
  } else {
    dc.fillRect(client, Qt::black);
  }
  if (mTitle.isEmpty()) return;
  dc.setPen(QColor(255, 255, 255));
  // Centred while it fits; a longer one keeps its start and ends in "…".
  dc.drawText(TitleRect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, ShownTitle());
  mTitleDrawn = true;
}

void VideoWnd::resizeEvent(QResizeEvent* e) {
  {
    // A picture drawn for the old size is not shown as it is.
    std::lock_guard<std::mutex> lock(mFrameLock);
    mPictureFresh = false;
  }
  // The engines draw into the client rectangle inside their margin.
  platform::SetClientRect(mHwnd, platform::Rect{0, 0, width(), height()});
  QWidget::resizeEvent(e);
}

// ---------------------------------------------------------------- input

void VideoWnd::Notify(uint32_t message, uint64_t wparam) {
  if (mOwner == 0) return;
  platform::SendMessage(mOwner, message, wparam, 0);
}

void VideoWnd::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  mFocusTick = platform::NowMs();
  Notify(kMsgPaneFocus, mHwnd);
}

void VideoWnd::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  // A double click (handed on here by the base) starts no drag: it changes
  // the layout while the button is down.
  if (e->button() == Qt::LeftButton && e->type() == QEvent::MouseButtonPress && mFrame != nullptr &&
      mFrame->IsDragEnabled() && !mDragging) {
    mDragStart = e->position().toPoint();
    mDragging = true;
    mDragMoved = false;
  }
  QWidget::mousePressEvent(e);
}

void VideoWnd::mouseMoveEvent(QMouseEvent* e) {
  if (mDragging && (e->buttons() & Qt::LeftButton)) {
    const QPoint d = e->position().toPoint() - mDragStart;
    const int limit = QApplication::startDragDistance();
    if (std::abs(d.x()) >= limit || std::abs(d.y()) >= limit) mDragMoved = true;
    // Once a drag, it stays one until the release: the cursor says a drop is armed.
    setCursor(mDragMoved ? Qt::SizeAllCursor : Qt::ArrowCursor);
  }
  QWidget::mouseMoveEvent(e);
}

void VideoWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && mDragging) {
    mDragging = false;
    unsetCursor();
    mDropPoint = e->globalPosition().toPoint();
    // Only a press that went the drag distance drops (a double click that
    // changed the layout under the button lets the release land on another
    // pane without any move), and not one that only took the focus.
    const bool moved = std::exchange(mDragMoved, false);
    if (moved && platform::NowMs() - mFocusTick > static_cast<uint64_t>(kFocusClickMs)) Notify(kMsgPaneDrop, mHwnd);
  }
  QWidget::mouseReleaseEvent(e);
}

void VideoWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // The drag its press began is over: the grid changes its layout now and
    // the release lands wherever the pane went.
    mDragging = false;
    mDragMoved = false;
    unsetCursor();
    Notify(kMsgPaneDblClk, mHwnd);
  }
  QWidget::mouseDoubleClickEvent(e);
}

void VideoWnd::contextMenuEvent(QContextMenuEvent*) { Notify(kMsgPaneContextMenu, mHwnd); }

int VideoWnd::VirtualKeyOf(int key) {
  switch (key) {
    case Qt::Key_PageUp: return kVkPrior;
    case Qt::Key_PageDown: return kVkNext;
    case Qt::Key_End: return kVkEnd;
    case Qt::Key_Home: return kVkHome;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Delete: return 46;
    default: break;
  }
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 112 + (key - Qt::Key_F1);
  return 0;
}

void VideoWnd::keyPressEvent(QKeyEvent* e) {
  if (int vk = VirtualKeyOf(e->key())) Notify(kMsgPaneKey, static_cast<uint64_t>(vk));
  QWidget::keyPressEvent(e);
}

// Every key, Tab included, goes to the focused pane.
bool VideoWnd::focusNextPrevChild(bool) { return false; }

void VideoWnd::showEvent(QShowEvent* e) {
  if (mCallback != nullptr) mCallback->OnVideoWndShow(true);
  QWidget::showEvent(e);
}

void VideoWnd::hideEvent(QHideEvent* e) {
  if (mCallback != nullptr) mCallback->OnVideoWndShow(false);
  QWidget::hideEvent(e);
}

int64_t VideoWnd::OnWindowMessage(platform::WindowMessage&) { return 0; }

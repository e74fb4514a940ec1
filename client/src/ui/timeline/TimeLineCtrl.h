#pragma once
// The time line: one calendar day of recordings, a ruler row on top and one
// row per channel below. The operator drags the time area to pan, zooms (by
// the owner or a double-click on the ruler), clicks a row to select it and
// double-clicks to play what lies under the mouse. The control keeps the
// geometry, the time arithmetic, scrolling and painting; the rows keep their
// records and draw into the bands the control gives them. Notifications are
// posted to the parent's window (1624-1629). UI thread.
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "TimeLineRows.h"
#include "TimeLineTime.h"
#include "platform/winmsg.h"

class CDBMan;
class QScrollBar;
class VodVideoWndFrame;

class TimeLineCtrl : public QWidget, public platform::IWindowHandler {
 public:
  struct ZoomLevel {
    int64_t spanMs;
    int width;
    int ticks;
  };
  static constexpr int kLevels = 14;
  static constexpr int kStartLevel = 10;
  static constexpr uint32_t kMsgViewMoved = 1624;
  static constexpr uint32_t kMsgZoomChanged = 1625;
  static constexpr uint32_t kMsgDblClick = 1626;
  static constexpr uint32_t kMsgContextMenu = 1627;
  static constexpr uint32_t kMsgSelChanged = 1628;
  static constexpr uint32_t kMsgRulerDblClick = 1629;
  static constexpr unsigned kTimerPlayPosition = 100;
  static constexpr int64_t kTenMinutesMs = 600'000;
  static constexpr int64_t kTwoHoursMs = 7'200'000;

  // ctrlId: the control id in the notifications' wParam (and its objectName).
  explicit TimeLineCtrl(QWidget* parent = nullptr, int ctrlId = 0);
  ~TimeLineCtrl() override;

  virtual void OnViewMoved();
  virtual void OnZoomChanged();
  virtual void OnAfterMouseMove() {}
  virtual TimeLine_Header* CreateHeaderRow();

  int SetTimeLimits(time_t low, time_t high);
  int SetZoomSpan(int64_t spanMs);
  void SetZoomLevel(int index);
  int SetViewTime(time_t t);
  time_t GetHoverTime() const { return timeline::ScaleToTimeT(mHoverTime); }
  int GetSelectedRowIndex() const;
  void SelectRow(TimeLineRowBase* row);
  int EnsureRowVisible(int index);
  // Back-buffer x of a time; -1 before the view start.
  int64_t XOfTime(uint64_t t) const;
  int64_t XOfTime(time_t t) const;
  // The time at x of the visible time area (client x minus the name width).
  uint64_t TimeAtX(int x) const;
  time_t ViewStartTime() const { return timeline::ScaleToTimeT(mViewStart); }
  time_t ViewEndTime() const;
  // One drag step to x of the visible time area; 0, or -1 when refused.
  int DragTo(int x);
  // The band of a row; empty above the first visible row or out of range.
  TlRect RowRect(int index) const;
  int MaxFirstRow() const;
  // Scrolls the rows down by n: -1 with fewer than 2 rows, else 0.
  int ScrollDown(int n);
  void OnTimer(unsigned id);

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  int Level() const { return mLevel; }
  int64_t SpanMs() const { return mZoom[mLevel].spanMs; }
  uint64_t Span() const { return static_cast<uint64_t>(mZoom[mLevel].spanMs) * 10'000; }
  int SpanWidth() const { return mZoom[mLevel].width; }
  const ZoomLevel& Zoom(int level) const { return mZoom[level]; }
  int ScrollOffset() const { return mScrollOffset; }
  uint64_t ViewStart() const { return mViewStart; }
  uint64_t HoverTime() const { return mHoverTime; }
  int FirstVisibleRow() const { return mFirstRow; }
  int LastVisibleRow() const { return mLastRow; }
  int ClientWidth() const;
  int RulerHeight() const { return mHeader ? mHeader->mHeight : 0; }
  bool IsDragging() const { return mDragging; }
  QScrollBar* VScrollBar() const { return mScrollBar; }
  TimeLineRowBase* HoverRow() const { return mHoverRow; }
  TimeLineRowBase* SelectedRow() const { return mSelectedRow; }

  int mNameWidth = 80;
  TimeLine_Header* mHeader = nullptr;  // owned
  std::vector<TimeLineRowBase*> mRows;
  VodVideoWndFrame* mPaneGrid = nullptr;  // borrowed, set by the player page

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void PostToParent(uint32_t message, uint64_t wparam) const;
  void UpdateScrollBar();
  int mCtrlId;

 private:
  // The 10-minute and 2-hour levels fill the visible area with 12 spans.
  void FitWholeDay();
  void OnScrollBar(int action);
  void UpdateCursor(QPoint p);
  TimeLineRowBase* RowAt(QPoint p) const;
  int AvailableHeight() const { return height() - RulerHeight(); }
  double PixelsPerSecond() const;

  std::array<ZoomLevel, kLevels> mZoom;
  int mLevel = kStartLevel;
  uint64_t mViewStart = 0;
  int mScrollOffset = 0;
  bool mDragging = false;
  uint64_t mHoverTime = 0;
  bool mLimits = false;
  uint64_t mLow = 0, mHigh = 0;
  int mFirstRow = 0;
  int mLastRow = -1;
  TimeLineRowBase* mHoverRow = nullptr;
  TimeLineRowBase* mSelectedRow = nullptr;
  bool mMouseInside = false;
  QImage mNameBuf;
  QImage mTimeBuf;
  QScrollBar* mScrollBar;
  bool mScrollBarShown = false;
};

// The player page's time line: 64 channel rows and the loading of records.
class FileTimeLineCtrl : public TimeLineCtrl {
 public:
  static constexpr int kChannels = 64;
  static constexpr int kStrChannel = 142;

  // One remote record of a search result.
  struct RemoteRecord {
    time_t begin = 0;
    time_t end = 0;
    std::string fileName;
    int source = 0;
  };

  using TimeLineCtrl::TimeLineCtrl;

  int CreateChannelRows();
  // Every row cleared, then the day's recordings of the database that can be
  // read (a file still being written is left out) on channels 0 to 63.
  void ReloadLocalRecords(CDBMan& db);
  void AddRemoteRecords(int channelIndex, const std::vector<RemoteRecord>& list);
  void OnCheckBox(int channel);
  TimeLineRow_Channel* ChannelRow(int index) const;
  int SourceValue() const { return mSource; }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  int mSource = 0;
};

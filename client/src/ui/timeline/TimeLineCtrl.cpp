/*
 * Pans, zooms, scrolls and paints a time axis above a stack of rows. The view is fixed by
 * mViewStart, a time, and mScrollOffset, the pixels scrolled past it; the current level's span and
 * width convert between times and pixels. Mouse handlers turn positions into mHoverTime, DragTo
 * moves the view around that time, and OnViewMoved tells the parent and has the rows load records.
 * paintEvent draws labels and time area into two images, hands the rows their bands and copies the
 * shown part. FileTimeLineCtrl adds channel rows filled from the database or remote lists.
 */
#include "TimeLineCtrl.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "DBMan.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"

namespace {

const QColor kText(39, 65, 129);
const QColor kNameFill(222, 237, 254);
const QColor kGridLine(158, 182, 206);
const QColor kHoverLine(51, 153, 255);

time_t Today() {
  timeline::LocalTime lt = timeline::Local(time(nullptr));
  lt.hour = lt.minute = lt.second = 0;
  return timeline::ToTimeT(lt);
}

// Readable and not held by a writer (a recorder holds its file locked).
bool Readable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB makes a held file fail at once instead of blocking the UI thread. Closing the
  // descriptor drops the shared lock again.
  const bool ok = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Each zoom entry is a span in milliseconds, its width in pixels and its tick count. The start
// level, index 10, puts four hours on 240 pixels, so one pixel is one minute.
TimeLineCtrl::TimeLineCtrl(QWidget* parent, int ctrlId)
    : QWidget(parent),
      mCtrlId(ctrlId),
      mZoom{{{1'000, 240, 10},
             {60'000, 240, 6},
             {120'000, 240, 6},
             {300'000, 240, 5},
             {600'000, 240, 10},
             {900'000, 240, 3},
             {1'800'000, 240, 6},
             {3'600'000, 240, 12},
             {7'200'000, 240, 12},
             {10'800'000, 240, 12},
             {14'400'000, 240, 12},
             {21'600'000, 240, 6},
             {43'200'000, 240, 12},
             {86'400'000, 640, 24}}} {
  setObjectName(QString::number(ctrlId));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer erases the background, so paintEvent has to cover the area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  mViewStart = timeline::ToScale(Today());
  mScrollBar = new QScrollBar(Qt::Vertical, this);
  mScrollBar->hide();
  connect(mScrollBar, &QScrollBar::actionTriggered, this, &TimeLineCtrl::OnScrollBar);
  platform::qt::SetWidgetHandler(this, this);
}

// Rows go while the control is still whole: a channel row's destructor reads mPaneGrid through it
// and deletes a check box that is the control's child. Left to the QWidget destructor, those boxes
// would be gone before their rows. Rows without mOwned belong to someone else.
TimeLineCtrl::~TimeLineCtrl() {
  platform::qt::ReleaseWindowFor(this);
  for (TimeLineRowBase* row : mRows)
    if (row->mOwned) delete row;
  mRows.clear();
  delete mHeader;
}

TimeLine_Header* TimeLineCtrl::CreateHeaderRow() { return new TimeLine_Header(this); }

void TimeLineCtrl::PostToParent(uint32_t message, uint64_t wparam) const {
  if (QWidget* parent = parentWidget()) platform::PostMessage(platform::qt::WindowFor(parent), message, wparam, 0);
}

void TimeLineCtrl::OnViewMoved() {
  PostToParent(kMsgViewMoved, static_cast<uint64_t>(mCtrlId));
  for (TimeLineRowBase* row : mRows) row->LoadRecords();
}

void TimeLineCtrl::OnZoomChanged() { PostToParent(kMsgZoomChanged, static_cast<uint64_t>(mCtrlId)); }

int TimeLineCtrl::ClientWidth() const { return width() - (mScrollBarShown ? mScrollBar->width() : 0); }

double TimeLineCtrl::PixelsPerSecond() const { return SpanWidth() * 1000.0 / static_cast<double>(SpanMs()); }

// Counts from mViewStart and ignores mScrollOffset, which paintEvent applies when it copies the
// buffer. Multiplying before dividing keeps the fraction of a span: one hour at the start level is
// a quarter of 240, so 60.
int64_t TimeLineCtrl::XOfTime(uint64_t t) const {
  if (t < mViewStart) return -1;
  return static_cast<int64_t>((t - mViewStart) * static_cast<uint64_t>(SpanWidth()) / Span());
}

int64_t TimeLineCtrl::XOfTime(time_t t) const { return XOfTime(timeline::ToScale(t)); }

// The inverse, but for the visible area, so the scroll offset is added first. At the start level,
// x 90 with offset 30 is 120 pixels, two hours after mViewStart. A negative x gives an earlier
// time, held at 0.
uint64_t TimeLineCtrl::TimeAtX(int x) const {
  const double units = (x + mScrollOffset) * static_cast<double>(timeline::kSecond) / PixelsPerSecond();
  const int64_t at = static_cast<int64_t>(mViewStart) + static_cast<int64_t>(units);
  return at < 0 ? 0 : static_cast<uint64_t>(at);
}

// The buffer is two spans wider than the client area, and only its whole spans count. A client
// width of 1000 with 240-pixel spans gives 1480 / 240 = 6 spans, 24 hours at the start level.
time_t TimeLineCtrl::ViewEndTime() const {
  const int bufferWidth = ClientWidth() + 2 * SpanWidth();
  return timeline::ScaleToTimeT(mViewStart + static_cast<uint64_t>(bufferWidth / SpanWidth()) * Span());
}

int TimeLineCtrl::SetTimeLimits(time_t low, time_t high) {
  mLimits = true;
  mLow = timeline::ToScale(low);
  mHigh = timeline::ToScale(high);
  // The limits bound the start of the view here; DragTo also checks its end against mHigh.
  if (mViewStart < mLow) mViewStart = mLow;
  if (mViewStart > mHigh) mViewStart = mHigh;
  return 0;
}

void TimeLineCtrl::FitWholeDay() {
  if (mZoom[mLevel].spanMs != kTenMinutesMs && mZoom[mLevel].spanMs != kTwoHoursMs) return;
  if (mNameWidth >= ClientWidth()) return;
  // Twelve two-hour spans make a day, twelve ten-minute spans two hours. With 1040 pixels and an
  // 80-pixel name column each span gets 80. Division rounds down, so up to 11 pixels stay over at
  // the right.
  mZoom[mLevel].width = (ClientWidth() - mNameWidth) / 12;
  mScrollOffset = 0;
}

int TimeLineCtrl::SetZoomSpan(int64_t spanMs) {
  for (int i = 0; i < kLevels; ++i) {
    if (mZoom[i].spanMs != spanMs) continue;
    SetZoomLevel(i);
    return 0;
  }
  return -1;
}

void TimeLineCtrl::SetZoomLevel(int index) {
  if (index < 0 || index >= kLevels) return;
  // The level is set first because SpanMs, Span and SpanWidth read it from here on.
  mLevel = index;
  // The two-hour level starts at midnight so that its twelve spans show one day.
  if (SpanMs() == kTwoHoursMs) {
    timeline::LocalTime day = timeline::FromScale(mViewStart);
    day.hour = day.minute = day.second = 0;
    SetViewTime(timeline::ToTimeT(day));
  } else if (SpanMs() == kTenMinutesMs) {
    // The ten-minute level opens on the even hour around the mouse time: 13:40 gives 12:00, and
    // the twelve spans reach 14:00.
    timeline::LocalTime at = timeline::FromScale(mHoverTime);
    at.hour = at.hour / 2 * 2;
    at.minute = at.second = 0;
    SetViewTime(timeline::ToTimeT(at));
  }
  FitWholeDay();
  OnZoomChanged();
  // DragTo works from mHoverTime, so taking the time at the left edge and dragging it to 0 keeps
  // the view in place and only realigns its start to the new span. The width must be fitted before
  // this, as both calls depend on it.
  mHoverTime = TimeAtX(0);
  DragTo(0);
  update();
}

// Times before November 2015 are refused with -1 and leave the view untouched. An accepted time is
// clamped to the limits before OnViewMoved, so the rows load for the final start.
int TimeLineCtrl::SetViewTime(time_t t) {
  const timeline::LocalTime lt = timeline::Local(t);
  if (lt.year < 2015 || (lt.year == 2015 && lt.month < 11)) {
    CDT_TRACE(3)("not support");
    return -1;
  }
  mViewStart = timeline::ToScale(lt);
  mScrollOffset = 0;
  if (mLimits) mViewStart = std::clamp(mViewStart, mLow, mHigh);
  OnViewMoved();
  update();
  return 0;
}

// Moves the view so that mHoverTime lies at x. The wanted left edge is split into a start on a
// span boundary and a remainder in pixels. At the start level, dragging 10:00 to x 300 wants 05:00
// at the left; with a boundary at 04:00 that becomes start 04:00 and offset 60.
int TimeLineCtrl::DragTo(int x) {
  const double p = PixelsPerSecond();
  const uint64_t shift = static_cast<uint64_t>(std::abs(x) * static_cast<double>(timeline::kSecond) / p);
  uint64_t start = x >= 0 ? (mHoverTime > shift ? mHoverTime - shift : 0) : mHoverTime + shift;
  const uint64_t r = start % Span();
  int offset = 0;
  if (r == 0) {
    if (mLimits && (start < mLow || start > mHigh)) return -1;
  } else {
    start -= r;
    if (mLimits && (start < mLow || start > mHigh)) {
      // A refusal on this path drops the pixel offset, so the view rests exactly on the unchanged
      // mViewStart.
      mScrollOffset = 0;
      return -1;
    }
    offset = static_cast<int>(static_cast<double>(r) * p / static_cast<double>(timeline::kSecond));
  }
  // The whole spans that fit the client width may not reach past mHigh.
  if (mLimits && start + static_cast<uint64_t>(ClientWidth() / SpanWidth()) * Span() > mHigh) {
    CDT_TRACE(6)("limit end");
    return -1;
  }
  mScrollOffset = offset;
  mViewStart = start;
  OnViewMoved();
  return 0;
}

int TimeLineCtrl::GetSelectedRowIndex() const {
  for (size_t i = 0; i < mRows.size(); ++i)
    if (mRows[i] == mSelectedRow) return static_cast<int>(i);
  return -1;
}

// A null row clears the selection. The old row is told before the new one, and choosing the same
// row again posts nothing.
void TimeLineCtrl::SelectRow(TimeLineRowBase* row) {
  if (row == mSelectedRow) return;
  if (mSelectedRow) mSelectedRow->SetSelected(false);
  mSelectedRow = row;
  if (row) row->SetSelected(true);
  update();
  PostToParent(kMsgSelChanged, 0);
}

// Bands stack downward from the ruler, starting with mFirstRow. They are as wide as the time
// buffer, not the client area.
TlRect TimeLineCtrl::RowRect(int index) const {
  if (index < 0 || index >= static_cast<int>(mRows.size()) || index < mFirstRow) return {};
  int top = RulerHeight();
  for (int i = mFirstRow; i < index; ++i) top += mRows[i]->mHeight;
  return {0, top, ClientWidth() + 2 * SpanWidth(), top + mRows[index]->mHeight};
}

// Adds heights from the bottom up until the space is used. Ten rows of 30 pixels in 100 available
// reach 120 at row 6, so 7 is returned and rows 7 to 9 fit whole.
int TimeLineCtrl::MaxFirstRow() const {
  const int available = AvailableHeight();
  int sum = 0;
  for (int i = static_cast<int>(mRows.size()) - 1; i >= 0; --i) {
    sum += mRows[i]->mHeight;
    if (sum >= available) return i + 1;
  }
  return 0;
}

void TimeLineCtrl::UpdateScrollBar() {
  int total = 0;
  for (const TimeLineRowBase* row : mRows) total += row->mHeight;
  const int available = AvailableHeight();
  const bool show = available < total;
  if (show != mScrollBarShown) {
    mScrollBarShown = show;
    mScrollBar->setVisible(show);
    mScrollBar->setGeometry(width() - mScrollBar->sizeHint().width(), 0, mScrollBar->sizeHint().width(), height());
    // Showing or hiding the bar changes ClientWidth, which the fitted span width depends on.
    FitWholeDay();
  }
  if (!show) return;
  mScrollBar->setGeometry(width() - mScrollBar->width(), 0, mScrollBar->width(), height());
  const QSignalBlocker quiet(mScrollBar);
  mScrollBar->setRange(0, total - available);
  mScrollBar->setPageStep(available);
  const int maxFirst = MaxFirstRow();
  // The bar runs in pixels while mFirstRow counts rows, so the value is proportional. With total
  // 300, 100 available and maxFirst 7, row 7 maps to 199.
  mScrollBar->setValue(maxFirst > 0 ? (total - 1 - available) * mFirstRow / maxFirst : 0);
}

// actionTriggered comes before the bar takes over its new value, so the slider position set at the
// end replaces the one Qt proposed and snaps the thumb to a whole row.
void TimeLineCtrl::OnScrollBar(int action) {
  const int maxFirst = MaxFirstRow();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      CDT_TRACE(5)("SB_LINEUP");
      if (mFirstRow > 0) --mFirstRow;
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      CDT_TRACE(5)("SB_LINEDOWN");
      if (mFirstRow < maxFirst) ++mFirstRow;
      break;
    case QAbstractSlider::SliderMove: {
      const int pos = mScrollBar->sliderPosition();
      CDT_TRACE(5)("nSBCode=%d,pos=%d", 5, pos);
      const int range = mScrollBar->maximum() - 1;
      // The inverse of the mapping in UpdateScrollBar: position 100 of a maximum of 200 with
      // maxFirst 7 gives 700 / 199 = 3. The clamp covers the ends.
      mFirstRow = std::clamp(range > 0 ? maxFirst * pos / range : 0, 0, maxFirst);
      break;
    }
    default: return;
  }
  int total = 0;
  for (const TimeLineRowBase* row : mRows) total += row->mHeight;
  if (maxFirst > 0) mScrollBar->setSliderPosition((total - 1 - AvailableHeight()) * mFirstRow / maxFirst);
  update();
}

int TimeLineCtrl::ScrollDown(int n) {
  if (mRows.size() < 2) return -1;
  const int last = static_cast<int>(mRows.size()) - 1;
  if (mFirstRow >= last) return 0;
  const int first = std::min(std::min(last, mFirstRow + n), MaxFirstRow());
  if (first != mFirstRow) {
    mFirstRow = first;
    UpdateScrollBar();
    update();
  }
  return 0;
}

// Moves by pages, not by the least distance. The page size takes the first visible row's height
// for all rows. With 5 rows a page, row 13 puts row 10 on top, unless MaxFirstRow is lower.
// Without a usable row height it returns -1.
int TimeLineCtrl::EnsureRowVisible(int index) {
  if (index < 0 || index >= static_cast<int>(mRows.size())) return -1;
  const int firstHeight = mFirstRow < static_cast<int>(mRows.size()) ? mRows[mFirstRow]->mHeight : 0;
  if (firstHeight == 0) return -1;
  const int perPage = AvailableHeight() / firstHeight;
  if (perPage <= 0) return -1;
  if (index < mFirstRow) {
    mFirstRow = index - index % perPage;
  } else if (index < mFirstRow + perPage) {
    return 0;
  } else {
    mFirstRow = std::min(MaxFirstRow(), index - index % perPage);
  }
  UpdateScrollBar();
  update();
  return 0;
}

void TimeLineCtrl::OnTimer(unsigned id) {
  for (TimeLineRowBase* row : mRows) row->OnTimer(id);
}

int64_t TimeLineCtrl::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == platform::WM_TIMER && msg.wparam == kTimerPlayPosition) OnTimer(kTimerPlayPosition);
  return 0;
}

void TimeLineCtrl::paintEvent(QPaintEvent*) {
  const int cw = ClientWidth(), ch = height();
  if (mHeader) mHeader->SetRect(0, 0, cw, mHeader->mHeight);
  const QSize nameSize(std::max(mNameWidth, 1), std::max(ch, 1));
  // The buffers are reallocated only when their size changes, not at each repaint.
  if (mNameBuf.size() != nameSize) mNameBuf = QImage(nameSize, QImage::Format_RGB32);
  const QSize timeSize(std::max(cw + 2 * SpanWidth(), 1), std::max(ch, 1));
  if (mTimeBuf.size() != timeSize) mTimeBuf = QImage(timeSize, QImage::Format_RGB32);
  const QPen gridPen(kGridLine, 1);
  const int ruler = RulerHeight();
  {
    QPainter dc(&mNameBuf);
    QFont font(QStringLiteral("新宋体"));
    font.setPointSize(10);
    dc.setFont(font);
    dc.fillRect(mNameBuf.rect(), kNameFill);
    dc.setPen(gridPen);
    if (mHeader) mHeader->DrawLabel(dc, {0, 0, mNameWidth, ruler});
    for (int i = mFirstRow; i < static_cast<int>(mRows.size()); ++i) {
      const TlRect band = RowRect(i);
      mRows[i]->DrawLabel(dc, {0, band.top, mNameWidth, band.bottom});
      dc.drawLine(0, band.top, mNameWidth, band.top);
      dc.drawLine(0, band.bottom, mNameWidth, band.bottom);
    }
    dc.drawLine(mNameWidth - 1, 0, mNameWidth - 1, ch);
  }
  {
    QPainter dc(&mTimeBuf);
    dc.fillRect(mTimeBuf.rect(), Qt::white);
    dc.setPen(gridPen);
    if (mHeader) mHeader->DrawTimeArea(dc, {mScrollOffset, 0, mTimeBuf.width(), ruler});
    mLastRow = -1;
    for (int i = 0; i < static_cast<int>(mRows.size()); ++i) {
      TimeLineRowBase* row = mRows[i];
      // Rows scrolled off the top still get an empty band: RowAt then skips them and a channel row
      // hides its check box.
      if (i < mFirstRow) {
        row->SetRect(0, 0, 0, 0);
        row->DrawTimeArea(dc, {});
        continue;
      }
      const TlRect band = RowRect(i);
      row->SetRect(band.left, band.top, band.right, band.bottom);
      row->DrawTimeArea(dc, band);
      dc.setPen(gridPen);
      dc.drawLine(band.left, band.top, band.right, band.top);
      dc.drawLine(band.left, band.bottom, band.right, band.bottom);
      // Ends up as the last row that fits completely, or -1.
      if (band.bottom <= ch) mLastRow = i;
    }
    // XOfTime gives -1 for times before the view start, so such a hover time draws no line.
    if (mMouseInside && mHoverTime >= mViewStart) {
      const int x = static_cast<int>(XOfTime(mHoverTime));
      dc.setPen(QPen(kHoverLine, 3));
      dc.drawLine(x, 12, x, ch);
    }
  }
  QPainter out(this);
  out.drawImage(0, 0, mNameBuf);
  out.setClipRect(mNameWidth, 0, std::max(cw - mNameWidth, 0), ch);
  // Reading the buffer from mScrollOffset is what shifts the picture by part of a span.
  out.drawImage(QPoint(mNameWidth, 0), mTimeBuf, QRect(mScrollOffset, 0, cw, ch));
}

void TimeLineCtrl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FitWholeDay();
  mFirstRow = std::min(mFirstRow, MaxFirstRow());
  if (mScrollBarShown) mScrollBar->setGeometry(width() - mScrollBar->width(), 0, mScrollBar->width(), height());
  UpdateScrollBar();
}

TimeLineRowBase* TimeLineCtrl::RowAt(QPoint p) const {
  for (int i = mFirstRow; i < static_cast<int>(mRows.size()); ++i) {
    const TlRect& band = mRows[i]->mBand;
    if (!band.IsEmpty() && p.y() >= band.top && p.y() < band.bottom && p.x() >= 0 && p.x() < ClientWidth())
      return mRows[i];
  }
  return nullptr;
}

void TimeLineCtrl::UpdateCursor(QPoint p) {
  setCursor(p.x() > mNameWidth ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TimeLineCtrl::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (e->button() != Qt::LeftButton) return;
  const QPoint p = e->position().toPoint();
  if (!mDragging && p.x() > mNameWidth) {
    // This time is the anchor of the drag: moves leave it alone while mDragging is set, and DragTo
    // keeps it under the mouse.
    mHoverTime = TimeAtX(p.x() - mNameWidth);
    mDragging = true;
  }
  // The press picks the row under it, even without a move before it.
  TimeLineRowBase* hover = RowAt(p);
  if (hover != mHoverRow) {
    if (mHoverRow) mHoverRow->mHover = false;
    mHoverRow = hover;
    if (hover) hover->mHover = true;
  }
  // A press on the ruler or below the rows finds no row and so clears the selection.
  if (mHoverRow != mSelectedRow) SelectRow(mHoverRow);
}

void TimeLineCtrl::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  mMouseInside = true;
  UpdateCursor(p);
  if (mDragging) DragTo(p.x() - mNameWidth);
  else mHoverTime = TimeAtX(p.x() - mNameWidth);
  TimeLineRowBase* hover = RowAt(p);
  if (hover != mHoverRow) {
    if (mHoverRow) mHoverRow->mHover = false;
    mHoverRow = hover;
    if (hover) hover->mHover = true;
  }
  update();
}

void TimeLineCtrl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) mDragging = false;
}

void TimeLineCtrl::leaveEvent(QEvent* e) {
  mMouseInside = false;
  update();
  QWidget::leaveEvent(e);
}

void TimeLineCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // A selected row comes before the ruler. The ruler branch is still reached because the first
  // press of a double-click there has cleared the selection.
  if (mSelectedRow) {
    mSelectedRow->OnDblClick();
    PostToParent(kMsgDblClick, static_cast<uint64_t>(mCtrlId));
  } else if (mHeader && p.y() >= 0 && p.y() < RulerHeight() && p.x() >= 0 && p.x() < ClientWidth()) {
    mHeader->OnDblClick();
    PostToParent(kMsgRulerDblClick, static_cast<uint64_t>(mCtrlId));
  } else {
    PostToParent(kMsgDblClick, static_cast<uint64_t>(mCtrlId));
  }
}

void TimeLineCtrl::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  // A usual wheel notch is 120 units and moves three rows; 40 units move one and 30 none.
  const int n = std::abs(delta) * 3 / 120;
  if (delta > 0) {
    mFirstRow = std::max(0, mFirstRow - n);
    UpdateScrollBar();
    update();
  } else if (delta < 0) {
    ScrollDown(n);
  }
}

// ---- the player page's form

int FileTimeLineCtrl::CreateChannelRows() {
  for (int channel = 1; channel <= kChannels; ++channel) {
    auto* row = new TimeLineRow_Channel(this, channel);
    char name[128];
    std::snprintf(name, sizeof name, "%s %02d", LiveString(kStrChannel).c_str(), channel);
    row->mName = name;
    // Qt emits clicked for the user's clicks but not for setChecked, so rows can set their box
    // from code without starting playback.
    connect(row->CheckBox(), &QCheckBox::clicked, this, [this, channel] { OnCheckBox(channel); });
    mRows.push_back(row);
  }
  if (isVisible()) UpdateScrollBar();
  return 0;
}

TimeLineRow_Channel* FileTimeLineCtrl::ChannelRow(int index) const {
  if (index < 0 || index >= static_cast<int>(mRows.size())) return nullptr;
  return dynamic_cast<TimeLineRow_Channel*>(mRows[index]);
}

void FileTimeLineCtrl::OnCheckBox(int channel) {
  for (TimeLineRowBase* row : mRows) {
    auto* ch = dynamic_cast<TimeLineRow_Channel*>(row);
    if (ch && ch->Channel() == channel) ch->TogglePlay(mSource);
  }
}

// Clearing a row also stops and releases its pane. The day is that of the view start, and database
// channels count from 0, which matches the row index rather than the channel number.
void FileTimeLineCtrl::ReloadLocalRecords(CDBMan& db) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  for (TimeLineRowBase* row : mRows) row->Clear();
  timeline::LocalTime day = timeline::FromScale(ViewStart());
  day.hour = day.minute = day.second = 0;
  RecordRows records;
  db.QueryRecords(timeline::ToTimeT(day), records);
  for (const RecordRow& r : records) {
    if (r.channel < 0 || r.channel >= kChannels || !Readable(r.filePath)) continue;
    if (TimeLineRow_Channel* row = ChannelRow(r.channel))
      row->AddSegment({RecordKindOf(r.recordType), static_cast<time_t>(r.start), static_cast<time_t>(r.stop), r.filePath});
  }
  update();
  QGuiApplication::restoreOverrideCursor();
}

void FileTimeLineCtrl::AddRemoteRecords(int channelIndex, const std::vector<RemoteRecord>& list) {
  TimeLineRow_Channel* row = ChannelRow(channelIndex);
  if (!row) return;
  const time_t viewStart = ViewStartTime();
  for (const RemoteRecord& item : list) {
    // The source of the last item is kept and becomes the play mode at the next check box click.
    // Records that end before the view starts are skipped, but one that reaches into it is kept
    // whole.
    mSource = item.source;
    if (item.end >= viewStart) row->AddSegment({0, item.begin, item.end, item.fileName});
  }
  update();
}

void FileTimeLineCtrl::mouseMoveEvent(QMouseEvent* e) {
  TimeLineCtrl::mouseMoveEvent(e);
  // Runs after the base handler so that the hook sees the updated hover time and row.
  OnAfterMouseMove();
}

void FileTimeLineCtrl::contextMenuEvent(QContextMenuEvent*) { PostToParent(kMsgContextMenu, 0); }

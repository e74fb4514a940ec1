/*
 * Draws the ruler and the channel rows, and ties a channel's records to a video pane. AddSegment
 * keeps mSegments sorted by begin time, and drawing, lookup and playing on to the next file rely
 * on that order. Ticking the check box leads to TogglePlay, which finds a pane, binds it and
 * starts the first record; the pane then reports through OnVideoWndEvent, and a timer reads the
 * player's progress into mPlayPos. BindPane and UnbindPane change mPane, the pane's value 1 and
 * the box together.
 */
#include "TimeLineRows.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "TimeLineCtrl.h"
#include "UnplayableRecordSet.h"
#include "VodVideoWnd.h"
#include "VodVideoWndFrame.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"
#include "textprotocol.h"

namespace {

const QColor kPlayPosition(255, 0, 255);

void Line(QPainter& dc, int x1, int y1, int x2, int y2) { dc.drawLine(x1, y1, x2, y2); }

// Midnight at the start of t's local day.
time_t DayStart(time_t t) {
  timeline::LocalTime lt = timeline::Local(t);
  lt.hour = lt.minute = lt.second = 0;
  return timeline::ToTimeT(lt);
}

// A file of this machine rather than a remote record's name.
bool IsLocalPath(const std::string& path) {
  // Local means a leading slash or a colon after the first character, as in "D:/a.mp4".
  return (!path.empty() && path[0] == '/') || path.find(':', 1) != std::string::npos;
}

}  // namespace

// ---- the base

void TimeLineRowBase::DrawFrameLines(QPainter& dc, const TlRect& r) const {
  QColor color;
  // Hover wins over selection, but only for rows with mHoverHighlight. A row with neither state
  // gets no frame.
  if (mHover && mHoverHighlight) color = mHoverColor;
  else if (mSelected) color = mSelectedColor;
  else return;
  const QPen old = dc.pen();
  dc.setPen(QPen(color, 3));
  Line(dc, r.left, r.top + 1, r.right, r.top + 1);
  Line(dc, r.left, r.bottom - 1, r.right, r.bottom - 1);
  // Callers go on drawing with the pen they had set.
  dc.setPen(old);
}

void TimeLineRowBase::DrawTimeArea(QPainter& dc, const TlRect& r) {
  dc.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), mBackground);
  DrawFrameLines(dc, r);
}

void TimeLineRowBase::DrawLabel(QPainter& dc, const TlRect& r) {
  if (r.IsEmpty()) return;
  DrawFrameLines(dc, r);
  const QPen line = dc.pen();
  dc.setPen(QColor(39, 65, 129));
  dc.drawText(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::AlignCenter | Qt::TextSingleLine,
              QString::fromStdString(mName));
  dc.setPen(line);
  Line(dc, r.left, r.top, r.left, r.bottom);
}

void TimeLineRowBase::SetSelected(bool selected) {
  // OnSelectChanged runs on real changes only.
  if (selected == mSelected) return;
  mSelected = selected;
  OnSelectChanged(selected);
}

// ---- the ruler

void TimeLine_Header::OnDblClick() {
  // Switches between the day and the two-hour view; from any other level it goes to the day.
  mCtrl->SetZoomSpan(mCtrl->SpanMs() == TimeLineCtrl::kTwoHoursMs ? TimeLineCtrl::kTenMinutesMs
                                                                  : TimeLineCtrl::kTwoHoursMs);
}

// Runs in two passes: the first draws the ticks and collects the labels that fall in the shown
// part, the second thins them out and draws the text. r.left is the scroll offset, so it marks the
// left edge of what is visible.
void TimeLine_Header::DrawTimeArea(QPainter& dc, const TlRect& r) {
  dc.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::white);
  const int w = mCtrl->SpanWidth();
  if (w <= 0) return;
  const int bottom = r.top + mHeight;
  const int cellBottom = bottom - 10;
  const uint64_t start = mCtrl->ViewStart();
  const QPen line = dc.pen();
  // What the control shows of the buffer: a label is kept inside it, or a
  // label at its edge would be cut in half ("02:00" centred on the left edge
  // when zoomed in, the last one past the right edge).
  const int shownLeft = r.left;
  const int shownRight = r.left + std::max(mCtrl->ClientWidth() - mCtrl->mNameWidth, 0);
  const QFontMetrics metrics = dc.fontMetrics();
  struct Label {
    QString text;
    int left;
    int width;
  };
  std::vector<Label> labels;
  for (int x = 0; x < r.right; x += w) {
    const timeline::LocalTime lt = timeline::FromScale(start + static_cast<uint64_t>(x / w) * mCtrl->Span());
    QString label = QString::asprintf("%02u:%02u", static_cast<unsigned>(lt.hour), static_cast<unsigned>(lt.minute));
    const bool midnight = label == QLatin1String("00:00");
    // Midnight at x 0 opens the day and stays "00:00". A later midnight closes it, is written
    // "24:00" and ends the ruler.
    const bool first = midnight && x == 0;
    const bool last = midnight && x > 0;
    if (last) label = QStringLiteral("24:00");
    dc.setPen(line);
    Line(dc, x, bottom - 12, x, bottom);
    const QRect cell(QPoint(x - w / 2, r.top), QPoint(x + w / 2 - 1, cellBottom - 1));
    Line(dc, cell.left(), cellBottom - 6, cell.left(), cellBottom + 2);
    const int width = metrics.horizontalAdvance(label);
    int left = x - width / 2;
    if (first) left = x;
    else if (last && mCtrl->SpanMs() >= TimeLineCtrl::kTwoHoursMs) left = cell.left();
    if (x >= shownLeft && x <= shownRight) {
      // With the shown part ending at 960 and a label 40 wide, the text starts at 920 at the
      // latest. The left edge is applied last and wins when both cannot hold.
      left = std::max(std::min(left, shownRight - width), shownLeft);
      labels.push_back({label, left, width});
    }
    if (last) break;
  }
  // Where spans are narrower than their labels, a label that would run into
  // the one before it is left out; the last shown one always stays.
  const int gap = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
  std::vector<Label> kept;
  // With ticks 20 pixels apart, labels 30 wide and a gap of 8, a label needs 38 pixels from the
  // previous start, so every second one stays.
  for (size_t i = 0; i < labels.size(); ++i) {
    const Label& label = labels[i];
    if (i + 1 == labels.size()) {
      while (!kept.empty() && kept.back().left + kept.back().width + gap > label.left) kept.pop_back();
    } else if (!kept.empty() && kept.back().left + kept.back().width + gap > label.left) {
      continue;
    }
    kept.push_back(label);
  }
  dc.setPen(QColor(39, 65, 129));
  for (const Label& label : kept) {
    dc.drawText(QRect(label.left, r.top, label.width, cellBottom - r.top),
                Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip, label.text);
  }
  dc.setPen(line);
}

void TimeLine_Header::DrawLabel(QPainter& dc, const TlRect& r) {
  Line(dc, r.left, r.top, r.right, r.top);
  Line(dc, r.left, r.top, r.left, r.bottom);
  const QPen line = dc.pen();
  dc.setPen(QColor(39, 65, 129));
  dc.drawText(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::AlignCenter | Qt::TextSingleLine,
              QString::fromStdString(mName));
  dc.setPen(line);
}

// ---- segments

int RecordKindOf(const std::string& recordType) {
  if (recordType == "schedule") return 1;
  if (recordType == "motionAlarm") return 2;
  if (recordType == "ioAlarm") return 3;
  // An unknown type falls back to kind 0, which AddRemoteRecords also gives to remote records.
  return 0;
}

QColor RecordKindColor(int kind) {
  switch (kind) {
    case 0: return {38, 228, 23};
    case 1: return {8, 165, 222};
    case 2: return {255, 0, 255};
    case 3: return {255, 0, 0};
    default: return Qt::black;
  }
}

// ---- the channel row

TimeLineRow_Channel::TimeLineRow_Channel(TimeLineCtrl* ctrl, int channel) : TimeLineRowBase(ctrl), mChannel(channel) {
  mHoverHighlight = true;
  timeline::LocalTime y2000;
  y2000.year = 2000;
  // A position this old lies before the earliest view SetViewTime accepts, so no play marker shows
  // at first.
  mPlayPos = timeline::ToTimeT(y2000);
  mCheck = new QCheckBox(ctrl);
  mCheck->setObjectName(QString::number(channel));
  mCheck->setFixedSize(16, 16);
  mCheck->setFocusPolicy(Qt::NoFocus);
  mCheck->show();
}

TimeLineRow_Channel::~TimeLineRow_Channel() {
  // A pane outlives its row's binding as long as it keeps it as callback.
  if (VodVideoWndFrame* grid = mCtrl->mPaneGrid) {
    // UnbindPane leaves the callback set, so panes this row used earlier can still point to it,
    // not just mPane.
    for (int i = 0; i < grid->GetVideoWndCount(); ++i) {
      VideoWnd* pane = grid->GetVideoWndAt(i);
      if (pane && pane->GetCallback() == this) pane->SetCallback(nullptr);
    }
  }
  // Covers a bound pane that the loop did not reach, for instance when there is no grid.
  if (mPane && mPane->GetCallback() == this) mPane->SetCallback(nullptr);
  // The box is a child of the control, which must therefore still exist here.
  delete mCheck;
}

void TimeLineRow_Channel::SetChecked(bool checked) {
  if (mCheck) mCheck->setChecked(checked);
}

bool TimeLineRow_Channel::IsChecked() const { return mCheck && mCheck->isChecked(); }

void TimeLineRow_Channel::DrawTimeArea(QPainter& dc, const TlRect& r) {
  if (mCheck) {
    if (r.IsEmpty()) {
      mCheck->hide();
    } else {
      // The box is a real widget, so painting the row is also what places it: 4 pixels from the
      // left, centred in the band.
      const QPoint at(4, r.top + (r.Height() - mCheck->height()) / 2);
      if (mCheck->pos() != at) mCheck->move(at);
      mCheck->show();
    }
  }
  const time_t viewStart = mCtrl->ViewStartTime(), viewEnd = mCtrl->ViewEndTime();
  for (const RecordSegment& s : mSegments) {
    // The segments are sorted by begin, so the rest start even later.
    if (s.begin > viewEnd) break;
    if (s.end < viewStart) continue;
    // Clamping to the view keeps XOfTime from returning -1 for a record that began earlier.
    const int64_t x1 = mCtrl->XOfTime(std::max(s.begin, viewStart));
    int64_t x2 = mCtrl->XOfTime(std::min(s.end, viewEnd));
    // A short record stays visible: 20 seconds at one pixel a minute would otherwise have no
    // width.
    if (x2 <= x1) x2 = x1 + 1;
    dc.fillRect(QRect(static_cast<int>(x1), r.top, static_cast<int>(x2 - x1), r.Height()), RecordKindColor(s.kind));
  }
  DrawFrameLines(dc, r);
  if (mPlayPos >= viewStart && mPlayPos <= viewEnd) {
    const int x = static_cast<int>(mCtrl->XOfTime(mPlayPos));
    dc.fillRect(QRect(x - 1, r.top, 2, r.Height()), kPlayPosition);
  }
}

// Inserts behind all segments that begin no later, which keeps the order. Files known as
// unplayable and records already present with the same begin and path are dropped, so loading the
// same list twice adds nothing.
void TimeLineRow_Channel::AddSegment(const RecordSegment& segment) {
  if (UnplayableRecordSet::Instance().Contains(segment.path)) return;
  for (const RecordSegment& s : mSegments)
    if (s.begin == segment.begin && s.path == segment.path) return;
  auto at = std::find_if(mSegments.begin(), mSegments.end(),
                         [&](const RecordSegment& s) { return s.begin > segment.begin; });
  mSegments.insert(at, segment);
}

// Both ends count as inside, so where two files touch, the earlier one wins. With files
// 10:00-10:30 and 11:00-11:30, 10:45 gives the first file, while 09:00 and 12:00 give -1.
int TimeLineRow_Channel::FindRecordAt(time_t t, RecordSegment* out) const {
  for (size_t i = 0; i < mSegments.size(); ++i) {
    const RecordSegment& s = mSegments[i];
    if (s.begin <= t && t <= s.end) {
      if (out) *out = s;
      return 0;
    }
    if (t < s.begin) {
      if (i == 0) return -1;
      // In the gap after the previous file: that file, played past its end.
      if (out) *out = mSegments[i - 1];
      return 0;
    }
  }
  return -1;
}

int TimeLineRow_Channel::FindNextSegment(const std::string& path, RecordSegment* out) const {
  for (size_t i = 0; i < mSegments.size(); ++i) {
    // The path from the player only has to be part of the stored one. The first match decides, and
    // the last segment has no successor.
    if (mSegments[i].path.find(path) == std::string::npos) continue;
    if (i + 1 >= mSegments.size()) return -1;
    if (out) *out = mSegments[i + 1];
    return 0;
  }
  return -1;
}

void TimeLineRow_Channel::StopPane(VodVideoWnd* pane) { pane->ClosePlayer(); }

void TimeLineRow_Channel::BindPane(VodVideoWnd* pane) {
  // Value 1 of a pane holds the channel it plays; -1 marks it as free.
  pane->SetValue(1, mChannel);
  mPane = pane;
  pane->SetCallback(this);
  SetChecked(true);
}

void TimeLineRow_Channel::UnbindPane() {
  if (mPane) {
    StopPane(mPane);
    // The channel is off: Play does not bring its record back.
    mPane->ForgetLastOpen();
    mPane->SetValue(1, -1);
    mPane = nullptr;
  }
  SetChecked(false);
}

// A free selected pane comes first, then the visible ones in order. With first visible item 4 and
// window mode 4, panes 4 to 7 are tried.
VodVideoWnd* TimeLineRow_Channel::FindFreePane() const {
  VodVideoWndFrame* grid = mCtrl->mPaneGrid;
  if (!grid) return nullptr;
  if (auto* selected = dynamic_cast<VodVideoWnd*>(grid->GetSelectedVideoWnd()); selected && selected->GetValue(1) == -1)
    return selected;
  const int first = grid->GetFirstVisibleItem();
  const int end = std::min(grid->GetVideoWndCount(), first + grid->GetWindowMode());
  for (int i = std::max(first, 0); i < end; ++i) {
    auto* pane = dynamic_cast<VodVideoWnd*>(grid->GetVideoWndAt(i));
    if (pane && pane->GetValue(1) == -1) return pane;
  }
  return nullptr;
}

// The box already has its new state when this runs: checked means start, unchecked means release
// the pane. The row becomes the selected one either way.
void TimeLineRow_Channel::TogglePlay(int mode) {
  mCtrl->SelectRow(this);
  mPlayMode = mode;
  if (!IsChecked()) {
    if (mPane) UnbindPane();
    return;
  }
  if (mSegments.empty()) {
    SetChecked(false);
    LiveShowDesktopAlert(LiveString(kStrNoRecord));
    return;
  }
  VodVideoWnd* pane = FindFreePane();
  if (!pane && mCtrl->mPaneGrid) {
    // With no free pane the selected one is taken over. Its channel is one more than the row
    // index, so channel 5 is row 4; that row unbinds itself, which also clears its box.
    pane = dynamic_cast<VodVideoWnd*>(mCtrl->mPaneGrid->GetSelectedVideoWnd());
    const int taken = pane ? pane->GetValue(1) : -1;
    if (taken != -1 && taken - 1 >= 0 && taken - 1 < static_cast<int>(mCtrl->mRows.size())) {
      if (auto* other = dynamic_cast<TimeLineRow_Channel*>(mCtrl->mRows[taken - 1])) other->UnbindPane();
    }
  }
  if (!pane) {
    // No pane to play in: the box does not stay checked for nothing.
    SetChecked(false);
    return;
  }
  StopPane(pane);
  BindPane(pane);
  PlayFirst();
}

// A local file that runs over midnight starts 3 seconds before the day in which it ends. From
// 23:50 to 00:10 the offset is 600 - 3 = 597 seconds. Other records start at 0.
void TimeLineRow_Channel::PlayFirst() {
  const RecordSegment first = mSegments.front();
  double offset = 0;
  if (timeline::Local(first.begin).day != timeline::Local(first.end).day && IsLocalPath(first.path))
    offset = static_cast<double>(DayStart(first.end) - first.begin - 3);
  PlayRecord(first, mPlayMode, offset);
}

int TimeLineRow_Channel::Replay() {
  if (!mPane || !IsChecked() || mSegments.empty()) return -1;
  PlayFirst();
  return 0;
}

// Returns 0 after a failure too, so callers cannot tell from the result. Having no pane counts as
// a failure.
int TimeLineRow_Channel::PlayRecord(const RecordSegment& segment, int mode, double offsetSeconds) {
  if (mPane && mPane->Open(CStringEx(segment.path.c_str()), mode, segment.begin) == 0) {
    if (LocalFilePlayer* player = mPane->GetPlayer()) {
      player->Seek(offsetSeconds, true);
      player->Play();
    }
    return 0;
  }
  // Only the first record is remembered as unplayable, and only if others follow it. AddSegment
  // then refuses it at the next load, so PlayFirst gets another file.
  if (mSegments.size() > 1 && mSegments.front().begin == segment.begin && mSegments.front().path == segment.path)
    UnplayableRecordSet::Instance().Add(segment.path);
  LiveShowDesktopAlert(LiveString(kStrPlayFailed) + " " + segment.path);
  SetChecked(false);
  if (QWidget* parent = mCtrl->parentWidget())
    platform::PostMessage(platform::qt::WindowFor(parent), 1025, 0, 0);
  return 0;
}

void TimeLineRow_Channel::OnDblClick() {
  if (!mPane) return;
  const time_t hot = mCtrl->GetHoverTime();
  const timeline::LocalTime lt = timeline::Local(hot);
  CDT_TRACE(5)("%s,hotTime=%4d.%02d.%02d %02d:%02d:%02d", "TimeLineRow_Channel::OnDblClick", lt.year, lt.month, lt.day,
               lt.hour, lt.minute, lt.second);
  RecordSegment s;
  if (FindRecordAt(hot, &s) != 0) {
    mPane->ClosePlayer();
    return;
  }
  CDT_TRACE(6)("total seconds=%" PRId64 ",offset = %" PRId64 ",file=%s", static_cast<int64_t>(s.end - s.begin),
               static_cast<int64_t>(hot - s.begin), s.path.c_str());
  // In a gap FindRecordAt gives the previous file, so the offset can exceed its length: 10:45 on a
  // file from 10:00 to 10:30 asks for 2700 of 1800 seconds.
  PlayRecord(s, mPlayMode, static_cast<double>(hot - s.begin));
}

void TimeLineRow_Channel::OnVideoWndEvent(CStringEx text) {
  CTextProtocol p(text.c_str(), '=');
  const std::string event = p.GetString("event", "").c_str();
  // The error case must come before the plain end of a file, or a broken file would lead on to the
  // next. A missing error field means success here, but failure for EVT_SnapAck.
  if (event == "EVT_PlayDone" && p.GetInt("error", 0) != 0) {
    // A file that cannot be decoded: said once, and nothing plays on.
    LiveShowDesktopAlert(LiveString(kStrPlayFailed) + " " + p.GetString("filePath", "").c_str());
    if (mPane) mPane->ClosePlayer();
  } else if (event == "EVT_PlayDone") {
    RecordSegment next;
    const std::string path = p.GetString("filePath", "").c_str();
    // The next file goes straight to the pane, with mode 0 instead of mPlayMode.
    if (FindNextSegment(path, &next) == 0 && mPane) mPane->Open(CStringEx(next.path.c_str()), 0, next.begin);
    else if (mPane) mPane->ClosePlayer();
  } else if (event == "EVT_SnapAck" && p.GetInt("error", -1) == 0) {
    LiveShowDesktopAlert(LiveString(kStrSnapDone) + "\r\n" + p.GetString("filePath", "").c_str());
  }
}

int TimeLineRow_Channel::Play() {
  LocalFilePlayer* player = mPane ? mPane->GetPlayer() : nullptr;
  // Play, Pause and Snapshot all give -1 while no pane is bound or the pane has no player.
  return player ? player->Play() : -1;
}

int TimeLineRow_Channel::Pause() {
  LocalFilePlayer* player = mPane ? mPane->GetPlayer() : nullptr;
  return player ? player->Pause() : -1;
}

int TimeLineRow_Channel::StopPlayback() {
  if (mPane) UnbindPane();
  return 0;
}

int TimeLineRow_Channel::Snapshot(const std::string& path) {
  LocalFilePlayer* player = mPane ? mPane->GetPlayer() : nullptr;
  return player ? player->Snap(CStringEx(path.c_str())) : -1;
}

void TimeLineRow_Channel::OnTimer(unsigned id) {
  if (id == TimeLineCtrl::kTimerPlayPosition) UpdatePlayPosition();
}

void TimeLineRow_Channel::UpdatePlayPosition() {
  // A hidden pane leaves the last position as it was.
  if (mPane && !mPane->isVisible()) return;
  time_t position = 0;
  LocalFilePlayer* player = mPane ? mPane->GetPlayer() : nullptr;
  if (player && player->GetPlayStatus() != 0) {
    CTextProtocol status(player->GetVodProgressInfo().c_str(), '=');
    const int64_t begin = player->GetBeginTime();
    // The position is the file's begin time plus the seconds played. Without a begin time or a
    // running player it stays 0.
    if (begin != 0) position = static_cast<time_t>(begin + status.GetInt("curSecond", 0));
  }
  SetPlayPosition(position);
}

void TimeLineRow_Channel::SetPlayPosition(time_t t) {
  // The timer calls this for each row, so an unchanged position must not cause a repaint.
  if (t == mPlayPos) return;
  mPlayPos = t;
  if (t >= mCtrl->ViewStartTime() && t <= mCtrl->ViewEndTime()) mCtrl->update();
}

void TimeLineRow_Channel::Clear() {
  if (mCheck) {
    // Unchecking first makes TogglePlay take its release branch instead of starting playback. It
    // also selects the row and resets the play mode to 0.
    SetChecked(false);
    TogglePlay(0);
  }
  mSegments.clear();
}

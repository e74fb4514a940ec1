#pragma once
// The rows of the time line: the common base, the ruler row with the hour
// labels and the channel row, which holds the recorded files of the shown
// day, draws them as bars, plays its channel in a playback pane through its
// check box and follows the pane's player. UI thread.
#include <QColor>

#include <ctime>
#include <string>
#include <vector>

#include "VideoWndCB.h"

class QCheckBox;
class QPainter;
class TimeLineCtrl;
class VodVideoWnd;

// Left, top, right, bottom; right and bottom exclusive.
struct TlRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
  int Height() const { return bottom - top; }
};

class TimeLineRowBase {
 public:
  explicit TimeLineRowBase(TimeLineCtrl* ctrl) : mCtrl(ctrl) {}
  virtual ~TimeLineRowBase() = default;

  virtual void OnTimer(unsigned id) { (void)id; }
  virtual void Clear() {}
  virtual void OnDblClick() {}
  virtual void LoadRecords() {}
  // The band in the time area: the background, then the frame lines.
  virtual void DrawTimeArea(QPainter& dc, const TlRect& r);
  // The cell in the name column: frame lines, the name centred, a line along
  // the left edge; nothing for an empty rectangle.
  virtual void DrawLabel(QPainter& dc, const TlRect& r);
  virtual void SetRect(int left, int top, int right, int bottom) { mBand = {left, top, right, bottom}; }
  virtual void SetSelected(bool selected);
  virtual void OnSelectChanged(bool selected) { (void)selected; }

  bool mOwned = true;
  TimeLineCtrl* mCtrl;
  int mHeight = 30;
  QColor mBackground = Qt::white;
  QColor mHoverColor{255, 0, 0};
  QColor mSelectedColor{0, 255, 0};
  bool mSelected = false;
  bool mHover = false;
  bool mHoverHighlight = false;
  TlRect mBand;
  std::string mName;

 protected:
  // 3-pixel lines at top + 1 and bottom - 1 in the hover colour (when hovered
  // and shown) or else the selected colour (when selected).
  void DrawFrameLines(QPainter& dc, const TlRect& r) const;
};

// The ruler row: hour labels at every span boundary; a double-click toggles
// the 2-hour and the 10-minute level.
class TimeLine_Header : public TimeLineRowBase {
 public:
  explicit TimeLine_Header(TimeLineCtrl* ctrl) : TimeLineRowBase(ctrl) {}
  void OnDblClick() override;
  void DrawTimeArea(QPainter& dc, const TlRect& r) override;
  void DrawLabel(QPainter& dc, const TlRect& r) override;
};

// One recorded file on a channel row.
struct RecordSegment {
  int kind = 0;  // 0 manual, 1 schedule, 2 motion alarm, 3 I/O alarm
  time_t begin = 0;
  time_t end = 0;
  std::string path;  // a local file, or a remote record's file name
};

// The database's record type text as a segment kind ("manual" and any
// unknown text 0).
int RecordKindOf(const std::string& recordType);
// The bar colour of a kind (black for an unknown one).
QColor RecordKindColor(int kind);

class TimeLineRow_Channel : public TimeLineRowBase, public VideoWndCB {
 public:
  static constexpr int kStrPlayFailed = 171;
  static constexpr int kStrNoRecord = 172;
  static constexpr int kStrSnapDone = 120;

  // channel: 1 to 64, also the check box's command id.
  TimeLineRow_Channel(TimeLineCtrl* ctrl, int channel);
  ~TimeLineRow_Channel() override;

  void OnTimer(unsigned id) override;
  void Clear() override;
  void OnDblClick() override;
  void DrawTimeArea(QPainter& dc, const TlRect& r) override;

  virtual int Play();
  virtual int Pause();
  virtual int StopPlayback();
  virtual int Snapshot(const std::string& path);

  void OnVideoWndEvent(CStringEx text) override;

  // Keeps the list ordered by begin (equal begins in arrival order); an
  // unplayable path or a repeat of the same begin and path is not added.
  void AddSegment(const RecordSegment& segment);
  // 0 and the segment under t (or the one before the gap t lies in); -1.
  int FindRecordAt(time_t t, RecordSegment* out) const;
  // The segment after the first one whose path holds the text; -1 when there
  // is none.
  int FindNextSegment(const std::string& path, RecordSegment* out) const;
  void TogglePlay(int mode);
  // Plays the first record again in the bound pane, as ticking the box does
  // (the page's Play after its Stop closed the pane's player); -1 without a
  // bound pane, a tick or a record.
  int Replay();
  int PlayRecord(const RecordSegment& segment, int mode, double offsetSeconds);
  void BindPane(VodVideoWnd* pane);
  void UnbindPane();
  VodVideoWnd* FindFreePane() const;
  void UpdatePlayPosition();
  void SetPlayPosition(time_t t);

  int Channel() const { return mChannel; }
  QCheckBox* CheckBox() const { return mCheck; }
  VodVideoWnd* BoundPane() const { return mPane; }
  time_t PlayPosition() const { return mPlayPos; }
  const std::vector<RecordSegment>& Segments() const { return mSegments; }

 private:
  // Stops the pane's player (if any), repaints it and clears what it draws.
  static void StopPane(VodVideoWnd* pane);
  // The first record, from its part in the shown day when it began the day
  // before.
  void PlayFirst();
  void SetChecked(bool checked);
  bool IsChecked() const;

  int mChannel;
  QCheckBox* mCheck = nullptr;
  VodVideoWnd* mPane = nullptr;
  int mPlayMode = 0;
  time_t mPlayPos;
  std::vector<RecordSegment> mSegments;
};

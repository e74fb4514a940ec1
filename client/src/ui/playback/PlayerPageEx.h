#pragma once
// The playback page (dialog 375): a calendar to pick a day, the time line of
// that day's recordings, a grid of up to 16 playback panes, a control strip
// (source, layout, speed, apply-to, open/play/pause/stop/snapshot/mute) and a
// progress bar with its slider and text. One page per playback source; the
// page copies the application's source when it is made. It drives the
// panes' players only through LocalFilePlayer. Remote pages search each
// channel's day with one PlaybackDevice; a search's callback only posts 1026,
// and the page reads the results on the UI thread. UI thread, except the
// search callback.
#include <QWidget>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "PlaybackChannelInfo.h"
#include "PlayerPageHost.h"
#include "VodConfigCB.h"
#include "platform/winmsg.h"

class CSliderCtrlEx;
struct PlayerPageSearchTicket;
class CStaticEx;
class CWzdToolTipCtrl;
class DeviceTreeCtrl;
class LocalFilePlayer;
class FileTimeLineCtrl;
class ImageButton;
class QCalendarWidget;
class QComboBox;
class QDate;
class QLabel;
class QMenu;
class StaticBK;
class TimeLineRow_Channel;
class VideoWnd;
class VodVideoWnd;
class VodVideoWndFrame;

class PlayerPageEx : public QWidget, public platform::IWindowHandler, public VodConfigCB {
 public:
  // Control ids.
  static constexpr int kDialogId = 375;
  static constexpr int kCalendar = 1143;
  static constexpr int kPlaceholder = 1140;
  static constexpr int kFirstIcon = 3037;  // 3037-3040: manual, motion, IO, schedule
  static constexpr int kGrid = 3034;
  static constexpr int kTimeLine = 100;
  static constexpr int kProgressBar = 101;
  static constexpr int kTrack = 102;
  static constexpr int kStrip = 103;
  static constexpr int kSlider = 100;
  static constexpr int kProgressText = 201;
  static constexpr int kLayoutCombo = 300;
  static constexpr int kApplyCombo = 308;
  static constexpr int kSourceCombo = 309;
  static constexpr int kSpeedCombo = 311;
  static constexpr int kOpenButton = 303;
  static constexpr int kPlayButton = 304;
  static constexpr int kPauseButton = 305;
  static constexpr int kStopButton = 306;
  static constexpr int kCloseButton = 307;
  static constexpr int kMuteButton = 310;
  static constexpr int kCollapseButton = 312;
  static constexpr int kSnapButton = 33802;
  static constexpr int kOpenFolder = 33904;

  // Messages and timers.
  static constexpr uint32_t kMsgRowPlayFailed = 1025;
  static constexpr uint32_t kMsgSearchDone = 1026;
  static constexpr uint32_t kMsgPaneSelChanged = 1375;
  static constexpr unsigned kTimerProgress = 100;
  static constexpr unsigned kTimerFirstSearch = 101;
  static constexpr unsigned kProgressMs = 500;

  static constexpr int kMaxPanes = 16;
  static constexpr int kSliderMax = 32000;
  static constexpr int kCollapseShift = 187;
  static constexpr int kBarHeight = 25;
  static constexpr int kDefaultSpeed = 65537;  // 1/1
  static constexpr const char* kSection = "PlayerPage";
  static constexpr const char* kGridSection = "Setting\\PlayerPageEx\\VideoWndFrame";
  static constexpr const char* kPlacement = "PlayerPageEx";
  // The skinned controls' resource module and base colour.
  static constexpr const char* kPlayerRes = "playerres";

  // One item of the speed combo.
  struct SpeedItem {
    std::string text;
    uint32_t data;  // (numerator << 16) | denominator
  };
  // The 22 items: eleven forward speeds, then the same backward.
  static std::vector<SpeedItem> SpeedItems();
  // ((data >> 16) & 0xFF) / (data & 0xFF).
  static double SpeedOf(uint32_t data);
  // The progress text of position p of t seconds, the clock from base + p in
  // local time; "" when t is 0.
  static std::string ProgressText(int p, int t, int64_t base);

  // Copies the application's playback source (LivePlaybackPage).
  explicit PlayerPageEx(QWidget* parent = nullptr);
  ~PlayerPageEx() override;

  // Binds the host; before Create.
  void SetHost(PlayerPageHost host) { mHost = std::move(host); }
  // Makes the page's window as a child of parent and initialises it; true on
  // success.
  bool Create(unsigned dialogId, QWidget* parent);
  // Saves the page's state and ends its searches (the window's destruction);
  // once, also from the destructor.
  virtual void DestroyWindow();

  double GetPlaySpeed() override;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  // What the page acts on: with "Apply To All Channels" and a layout above 1
  // the first panes of the layout, else the selected pane (none when none is
  // selected); the rows likewise.
  std::vector<VideoWnd*> ActOnPanes() const;
  std::vector<TimeLineRow_Channel*> ActOnRows() const;

  // The day shown, as the calendar's selection would choose it.
  void SelectDay(const QDate& day);

  int Source() const { return mSource; }
  bool IsCollapsed() const { return mCollapsed; }
  bool IsClosing() const { return mClosing; }
  bool IsMuted() const { return mMute; }
  bool HasSkin() const { return mStrip != nullptr; }
  VodVideoWndFrame* Grid() const { return mGrid; }
  FileTimeLineCtrl* TimeLine() const { return mTimeLine; }
  QCalendarWidget* Calendar() const { return mCalendar; }
  CSliderCtrlEx* Slider() const { return mSlider; }
  std::string ProgressTextShown() const;
  QComboBox* Combo(int id) const;
  ImageButton* Button(int id) const;
  // Every search started, detached ones too, in start order.
  std::vector<PlaybackDevice*> Searches() const;

  // Tests: runs instead of the context menu's exec; returns the chosen
  // command (0: none).
  static void SetMenuHook(std::function<int(QMenu*)> hook);

  DeviceTreeCtrl* mDeviceTree = nullptr;  // borrowed, set before Create
  std::vector<PlaybackChannelInfo> mChannels;  // filled by the console page after Create

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // Escape leaves the page as its close button does.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  struct Search {
    uint32_t id;
    PlaybackDevice* device;  // owned
    bool current;            // false once the day changed
    PlayerPageSearchTicket* ticket;  // owned: the callback's context
  };

  bool OnInitDialog();
  void CreateGrid();
  void CreateTimeLine();
  bool LoadSkin();
  void CreateControls();
  void FillCombos();
  void Layout();

  void OnTimer(unsigned id);
  void OnFirstSearch();
  void OnCommand(int id);
  void OnSliderNotify(unsigned code, int pos);
  void OnSearchDone(uint64_t wparam, int64_t lparam);
  void OnPaneSelChanged();
  void OnRowSelChanged();
  void OnRowDblClick();
  void OnContextMenu();
  void OnOpenFolder();
  void UpdateProgress();

  void OnPlayPause(bool play);
  // A pane whose player Stop closed: its channel row plays again, or else
  // the record it played is opened again; false for a pane with its record
  // open.
  bool PlayAgain(VodVideoWnd* pane);
  void OnStop();
  void OnClose();
  void OnOpenFile();
  void OnSnapshot();
  void OnMute();
  void OnCollapse();
  void OnLayoutChanged();
  void OnSourceChanged();
  void OnSpeedChanged();

  void StartSearches(const QDate& day);
  void DetachSearches();
  void DeleteSearches();
  void ReloadLocal();
  void SetMuteLook();
  bool ApplyToAll() const;
  LocalFilePlayer* SelectedPlayer() const;
  int IniInt(const char* key, int def) const;
  void IniWrite(const char* key, int value);
  ImageButton* MakeButton(QWidget* parent, int id, const std::string& image, int tip, QRect rect);
  QComboBox* MakeCombo(QWidget* parent, int id, int tip);
  int& SourceRef() { return mHost.playbackSource ? *mHost.playbackSource : mOwnSource; }

  PlayerPageHost mHost;
  int mSource = 0;
  int mOwnSource = 0;
  bool mCollapsed = false;
  bool mDragging = false;
  bool mClosing = false;
  bool mMute = false;
  bool mDestroyed = false;
  bool mCreated = false;
  platform::WindowHandle mHwnd = 0;

  QCalendarWidget* mCalendar = nullptr;
  QWidget* mPlaceholder = nullptr;
  std::vector<QLabel*> mIcons;
  VodVideoWndFrame* mGrid = nullptr;
  FileTimeLineCtrl* mTimeLine = nullptr;
  StaticBK* mBar = nullptr;
  StaticBK* mStrip = nullptr;
  StaticBK* mTrack = nullptr;
  CSliderCtrlEx* mSlider = nullptr;
  CStaticEx* mText = nullptr;
  std::vector<ImageButton*> mStripButtons;  // 303, 304, 305, 306, 33802, 310
  ImageButton* mCloseButton = nullptr;
  ImageButton* mCollapseButton = nullptr;
  CWzdToolTipCtrl* mTips = nullptr;

  std::vector<Search> mSearches;
  uint32_t mNextSearchId = 1;
};

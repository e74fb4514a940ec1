// The playback page in a test host: the real pane grid and time line,
// scripted players in the panes (NVR and cloud pages), scripted record
// searches that call back from threads of their own, a real database and
// vyr.ini, and the page's skin from the build's resources.
#include <QCalendarWidget>
#include <QComboBox>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DBMan.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "PlayerPageEx.h"
#include "TimeLineCtrl.h"
#include "VodVideoWnd.h"
#include "VodVideoWndFrame.h"
#include "client/qiv/support/scripted_player.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/support/text_fit.h"
#include "client/ui/qt_test_app.h"
#include "imagebutton.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"
#include "support/fake_trace_viewer.h"
#include "tessel/basewnd.h"
#include "tessel/sliderctrlex.h"
#include "tessel/staticex.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// A pane's player that also records what the scripted one leaves out.
class PagePlayer : public ScriptedNvrPlayer {
 public:
  int EndSeek() override {
    extra.push_back("EndSeek");
    return 0;
  }
  void EnablePlayAudio() override { extra.push_back("Audio:on"); }
  void DisablePlayAudio() override { extra.push_back("Audio:off"); }
  int Snap(CStringEx path) override {
    extra.push_back(std::string("Snap:") + path.c_str());
    return 0;
  }
  std::vector<std::string> extra;  // UI thread
};

class PageCloudPlayer : public ScriptedCloudPlayer {};

// What a search did, kept after the page deleted it.
struct SearchLog {
  PlaybackChannelInfo info;
  bool started = false;
  bool stopped = false;
  bool deleted = false;
};

// A record search whose results the test sets and delivers from a thread of
// its own, as the library's searches do.
class FakeSearch : public PlaybackDevice {
 public:
  explicit FakeSearch(std::shared_ptr<SearchLog> log) : log_(std::move(log)) {}
  ~FakeSearch() override { log_->deleted = true; }
  void SetChannelInfo(const PlaybackChannelInfo& info) override {
    info_ = info;
    log_->info = info;
    clips.clear();
  }
  PlaybackChannelInfo* GetChannelInfo() override { return &info_; }
  int Start() override {
    log_->started = true;
    return 0;
  }
  int Stop() override {
    log_->stopped = true;
    return 0;
  }
  void SetCallback(void* user, PlaybackDeviceCallback callback) override {
    std::lock_guard<std::mutex> lock(mu_);
    user_ = user;
    callback_ = callback;
    if (callback) {
      staleUser_ = user;
      staleCallback_ = callback;
    }
  }
  std::vector<PlaybackRecordClip>* GetRecordList() override { return &clips; }

  // The callback as it stands now.
  void Fire() {
    std::thread([this] {
      std::lock_guard<std::mutex> lock(mu_);
      if (callback_) callback_(user_, this);
    }).join();
  }
  // The callback as it stood before any detach: a result already on its way.
  void FireStale() {
    std::thread([this] {
      if (staleCallback_) staleCallback_(staleUser_, this);
    }).join();
  }
  void AddClip(int64_t begin, int64_t end, const std::string& text) {
    PlaybackRecordClip clip;
    clip.beginTime = begin;
    clip.endTime = end;
    clip.text = text.c_str();
    clips.push_back(clip);
  }

  std::vector<PlaybackRecordClip> clips;

 private:
  std::shared_ptr<SearchLog> log_;
  PlaybackChannelInfo info_;
  std::mutex mu_;
  void* user_ = nullptr;
  PlaybackDeviceCallback callback_ = nullptr;
  void* staleUser_ = nullptr;
  PlaybackDeviceCallback staleCallback_ = nullptr;
};

time_t LocalAt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

time_t Today() {
  const QDate d = QDate::currentDate();
  return LocalAt(d.year(), d.month(), d.day());
}

// The level-3 trace lines with exactly that message.
int TraceHits(const FakeTraceViewer& viewer, const std::string& message) {
  int hits = 0;
  for (const std::string& line : viewer.Lines()) {
    FakeTraceViewer::Line parsed;
    if (FakeTraceViewer::Parse(line, &parsed) && parsed.message == message && parsed.level == 3) ++hits;
  }
  return hits;
}

class PlayerPageTest : public ::testing::Test {
 protected:
  PlayerPageTest() { EnsureQtApp(); }

  void SetUp() override {
    oldTz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
    hadTz_ = std::getenv("TZ") != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const std::string src = std::getenv("VYR_SOURCE_DIR");
    fs::create_directories(env_.res() + "/lang");
    for (const char* pack : {"1033.lng", "2052.lng"})
      fs::copy_file(src + "/client/res/lang/" + pack, env_.res() + "/lang/" + pack);
    fs::copy(src + "/client/res/playback", env_.res() + "/playback", fs::copy_options::recursive);
    fs::copy(src + "/client/res/red", env_.res() + "/red", fs::copy_options::recursive);
    lang_.LoadLanguages(1033);
    LiveHost host;
    host.showDesktopAlert = [this](const std::string& t) { alerts_.push_back(t); };
    host.playbackPage = [this] { return source_; };
    host.langMan = [this] { return &lang_; };
    SetLiveHost(host);
    NvrFilePlayer::SetMaker([] { return static_cast<NvrFilePlayer*>(new PagePlayer); });
    VumoCloudPlayer::SetMaker([] { return static_cast<VumoCloudPlayer*>(new PageCloudPlayer); });
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    ini_.path = env_.ini();
  }

  void TearDown() override {
    ClosePage();
    NvrFilePlayer::SetMaker({});
    VumoCloudPlayer::SetMaker({});
    PlayerPageEx::SetMenuHook({});
    ResetLiveHost();
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  // The skinned controls' bitmaps, as the program finds them.
  void AddPlayerRes() {
    fs::copy(std::string(std::getenv("VYR_SOURCE_DIR")) + "/tessel/res/playerres", env_.res() + "/playerres",
             fs::copy_options::recursive);
  }

  PlayerPageHost Host() {
    PlayerPageHost host;
    host.playbackSource = &source_;
    host.db = &db_;
    host.ini = &ini_;
    host.preClose = [this] { ++preCloses_; };
    host.showPlayerPage = [this](int n) { shown_.push_back(n); };
    host.snapDir = [this] { return env_.root() + "/snaps"; };
    host.snapshotPath = [](const std::string& folder, const std::string& ext, int pane) {
      return folder + "/pane" + std::to_string(pane) + ext;
    };
    host.openFolder = [this](const std::string& folder) { folders_.push_back(folder); };
    host.chooseMp4File = [this] { return chosenFile_; };
    host.createSearch = [this]() -> PlaybackDevice* {
      auto log = std::make_shared<SearchLog>();
      auto* search = new FakeSearch(log);
      searches_.push_back({search, log});
      return search;
    };
    return host;
  }

  // A page of the source, shown 1200 x 800, its channels set before the
  // first search runs.
  PlayerPageEx* OpenPage(int source, std::vector<PlaybackChannelInfo> channels = {}) {
    source_ = source;
    page_ = new PlayerPageEx(nullptr);
    page_->SetHost(Host());
    EXPECT_TRUE(page_->Create(PlayerPageEx::kDialogId, nullptr));
    page_->mChannels = std::move(channels);
    page_->resize(1200, 800);
    page_->show();
    Pump();
    return page_;
  }
  void ClosePage() {
    if (!page_) return;
    page_->DestroyWindow();
    delete page_;
    page_ = nullptr;
  }

  static void Pump() {
    for (int i = 0; i < 4; ++i) {
      platform::qt::PumpNow();
      QApplication::processEvents();
    }
  }
  template <class Cond>
  static bool PumpUntil(Cond cond) {
    for (int i = 0; i < 2000 && !cond(); ++i) {
      Pump();
      QTest::qWait(1);
    }
    return cond();
  }

  platform::WindowHandle PageWnd() const { return platform::qt::WindowFor(page_); }
  void Command(int id, uint16_t code = 0) {
    platform::SendMessage(PageWnd(), WM_COMMAND, (static_cast<uint64_t>(code) << 16) | static_cast<uint16_t>(id), 0);
  }
  // A user's choice in a combo: the selection, then its activation.
  void Choose(int comboId, int index) {
    QComboBox* combo = page_->Combo(comboId);
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  void Slider(unsigned code, int pos) {
    NMSLIDEREX nm;
    nm.hdr.hwndFrom = page_->Slider()->GetSafeHwnd();
    nm.hdr.idFrom = PlayerPageEx::kSlider;
    nm.hdr.code = code;
    nm.nPos = pos;
    NotifyPayload payload(&nm.hdr);
    platform::SendMessage(PageWnd(), WM_NOTIFY, PlayerPageEx::kSlider, 0, &payload);
  }
  void Tick() { platform::SendMessage(PageWnd(), platform::WM_TIMER, PlayerPageEx::kTimerProgress, 0); }

  VodVideoWnd* Pane(int i) { return dynamic_cast<VodVideoWnd*>(page_->Grid()->GetVideoWndAt(i)); }
  PagePlayer* PlayerIn(int i) { return Pane(i) ? dynamic_cast<PagePlayer*>(Pane(i)->GetPlayer()) : nullptr; }
  // Gives the pane a scripted player that plays.
  PagePlayer* StartPlayer(int i) {
    Pane(i)->Open("clip", 0, 0);
    PagePlayer* player = PlayerIn(i);
    if (player) player->playStatus = 1;
    return player;
  }
  std::vector<int> ActOnIndexes() {
    std::vector<int> out;
    for (VideoWnd* pane : page_->ActOnPanes()) out.push_back(page_->Grid()->GetVideoWndIndex(pane));
    return out;
  }
  PlaybackChannelInfo Channel(const char* address, int paneIndex) {
    PlaybackChannelInfo info;
    info.address = address;
    info.port = 6036;
    info.nvrPort = 6036;
    info.channel = paneIndex + 1;
    info.paneIndex = paneIndex;
    return info;
  }
  std::vector<std::string> RowPaths(int row) {
    std::vector<std::string> out;
    for (const RecordSegment& s : page_->TimeLine()->ChannelRow(row)->Segments()) out.push_back(s.path);
    return out;
  }

  struct MadeSearch {
    FakeSearch* search;  // the page's; valid until it deletes it
    std::shared_ptr<SearchLog> log;
  };

  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  CIniConfig ini_;
  CLangMan lang_;
  int source_ = 0;
  PlayerPageEx* page_ = nullptr;
  std::vector<std::string> alerts_;
  int preCloses_ = 0;
  std::vector<int> shown_;
  std::vector<std::string> folders_;
  std::string chosenFile_;
  std::vector<MadeSearch> searches_;
  std::string oldTz_;
  bool hadTz_ = false;
};

TEST_F(PlayerPageTest, InitialisationBuildsGridTimeLineStripAndDefaults) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  ASSERT_TRUE(page->HasSkin());
  EXPECT_EQ(page->Grid()->GetVideoWndCount(), 16);
  EXPECT_EQ(page->Grid()->GetWindowMode(), 4);
  EXPECT_EQ(page->Grid()->objectName(), "3034");
  EXPECT_EQ(page->Grid()->GetSelectedIndex(), 0);
  // The panes beyond the layout stay hidden when the page shows.
  EXPECT_TRUE(Pane(3)->isVisible());
  for (int i = 4; i < 16; ++i) EXPECT_FALSE(Pane(i)->isVisible()) << i;
  FileTimeLineCtrl* line = page->TimeLine();
  EXPECT_EQ(line->objectName(), "100");
  EXPECT_EQ(line->mNameWidth, 120);
  EXPECT_EQ(line->SpanMs(), TimeLineCtrl::kTwoHoursMs);
  EXPECT_NE(line->ChannelRow(63), nullptr);
  EXPECT_EQ(line->ChannelRow(64), nullptr);
  EXPECT_EQ(line->ViewStartTime(), Today());
  EXPECT_EQ(page->findChild<QWidget*>("1140"), nullptr);  // the placeholder is gone
  EXPECT_EQ(page->Calendar()->selectedDate(), QDate::currentDate());
  EXPECT_EQ(CBaseWnd::GetSystemColor(SYSCLR_BASE), RGB(18, 149, 205));

  // The six strip buttons from x 500 (or right of the lists, when their
  // texts need more room), 52 x 21, 4 pixels apart.
  const int ids[] = {303, 304, 305, 306, 33802, 310};
  const int first = page->Button(303)->x();
  EXPECT_EQ(first, std::max(500, page->Combo(308)->geometry().right() + 5));
  for (int i = 0; i < 6; ++i) {
    ImageButton* b = page->Button(ids[i]);
    ASSERT_NE(b, nullptr) << ids[i];
    EXPECT_EQ(b->geometry(), QRect(first + i * 56, 4, 52, 21)) << ids[i];
    EXPECT_EQ(b->parentWidget()->objectName(), "103");
  }
  EXPECT_EQ(page->Button(304)->toolTip(), "Play");
  EXPECT_EQ(page->Button(310)->toolTip(), "Mute");
  EXPECT_EQ(page->Button(307)->parentWidget()->objectName(), "101");
  EXPECT_FALSE(page->Button(303)->isEnabled());  // a remote page opens no file

  QComboBox* layout = page->Combo(300);
  ASSERT_EQ(layout->count(), 4);
  EXPECT_EQ(layout->currentText(), "4 Windows");
  EXPECT_EQ(page->Combo(309)->currentIndex(), 1);
  EXPECT_EQ(page->Combo(309)->itemText(3), "Playback cloude");
  EXPECT_EQ(page->Combo(308)->currentText(), "Apply To All Channels");
  EXPECT_EQ(page->Combo(311)->count(), 22);
  EXPECT_EQ(page->Combo(311)->currentText(), "1X");
  EXPECT_EQ(page->Slider()->GetRangeMax(), 32000);
  EXPECT_FALSE(page->IsMuted());

  // The layout's pixels: calendar bottom-left, the time line 27 right of it
  // and 55 below its top, the strip above the time line, the bar above it,
  // the grid above the bar.
  const QRect cal = page->Calendar()->geometry();
  EXPECT_EQ(cal.bottom(), 799);
  EXPECT_EQ(cal.left(), 0);
  EXPECT_EQ(line->geometry(), QRect(QPoint(cal.right() + 28, cal.top() + 55), QPoint(1197, 797)));
  QWidget* strip = page->findChild<QWidget*>("103");
  QWidget* bar = page->findChild<QWidget*>("101");
  EXPECT_EQ(strip->geometry(), QRect(line->x() - 25, line->y() - 30, 1198 - (line->x() - 25), 30));
  EXPECT_EQ(bar->geometry(), QRect(strip->x(), cal.top(), strip->width(), 25));
  EXPECT_EQ(page->Grid()->geometry(), QRect(0, 0, 1200, cal.top() - 1));
  EXPECT_EQ(page->findChild<QWidget*>("3040")->geometry(),
            QRect(line->x() - 23, line->y() + 38 + 90, 21, 20));

  // The strip's picture: the play button's face and glyph, the strip's own
  // background beside the buttons.
  const QImage shot = strip->grab().toImage();
  const int play = page->Button(304)->x();
  EXPECT_EQ(QColor(shot.pixel(play + 3, 4 + 3)), QColor(60, 72, 84));
  EXPECT_EQ(QColor(shot.pixel(play + 23, 4 + 10)), QColor(226, 233, 238));
  EXPECT_NE(QColor(shot.pixel(first - 2, 15)), QColor(60, 72, 84));
}

// The slider and the progress text lie on pictures: where they draw
// nothing, the track's and the bar's own pictures show, not black.
TEST_F(PlayerPageTest, TheTrackAndTheBarShowTheirPicturesUnderTheSliderAndText) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  ASSERT_TRUE(page->HasSkin());
  auto* track = page->findChild<CStaticEx*>("102");
  auto* bar = page->findChild<CStaticEx*>("101");
  auto* text = page->findChild<CStaticEx*>("201");
  ASSERT_NE(track, nullptr);
  ASSERT_NE(text, nullptr);
  CSliderCtrlEx* slider = page->Slider();
  ASSERT_EQ(slider->parentWidget(), track);
  ASSERT_GT(track->width(), 100);
  slider->SetPos(0);  // the thumb at the left end: the rest is the track's

  // What the screen shows, first: a control that covers its background
  // window whole must not keep that window from painting the picture it
  // lends (a grab below would paint it).
  auto OnScreen = [&](QWidget* w) {
    page->repaint();
    Pump();
    const QPoint at = w->mapTo(page, QPoint(0, 0));
    return page->screen()->grabWindow(page->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const QImage withSlider = OnScreen(track);
  const QImage withText = OnScreen(bar);
  // Each picture alone, its control on top hidden.
  auto Grab = [](QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  slider->hide();
  const QImage trackAlone = Grab(track);
  slider->show();
  text->hide();
  const QImage barAlone = Grab(bar);
  text->show();
  ASSERT_EQ(withSlider.size(), trackAlone.size());

  // Over a grid of points: how many were looked at, black in the picture
  // alone, and shown otherwise with the control on top.
  struct Seen {
    int checked = 0, black = 0, other = 0;
  };
  auto Compare = [](const QImage& alone, const QImage& shown, int x0, int x1, int dx, const std::vector<int>& ys) {
    Seen seen;
    for (int x = x0; x < x1; x += dx) {
      for (int y : ys) {
        ++seen.checked;
        seen.black += alone.pixel(x, y) == qRgb(0, 0, 0);
        seen.other += shown.pixel(x, y) != alone.pixel(x, y);
      }
    }
    return seen;
  };
  const Seen beside = Compare(trackAlone, withSlider, track->width() / 4, track->width() - 8, 7, {1, 4, 8, 11});
  EXPECT_GT(beside.checked, 40);
  EXPECT_EQ(beside.black, 0) << "the track's own picture";
  EXPECT_EQ(beside.other, 0) << "of " << beside.checked << " pixels beside the thumb";
  // The groove's two shades, recoloured to the skin's hue: lighter above.
  EXPECT_GT(qGray(trackAlone.pixel(track->width() / 2, 3)), qGray(trackAlone.pixel(track->width() / 2, 9)));

  // Empty text: the bar's picture where it stands.
  ASSERT_TRUE(text->GetWindowText().isEmpty());
  const QRect area = text->geometry();
  std::vector<int> rows;
  for (int y = area.top() + 2; y < area.bottom(); y += 5) rows.push_back(y);
  const Seen under = Compare(barAlone, withText, area.left() + 2, area.right(), 9, rows);
  EXPECT_GT(under.checked, 40);
  EXPECT_EQ(under.black, 0) << "the bar's own picture";
  EXPECT_EQ(under.other, 0) << "of " << under.checked << " pixels under the empty text";
}

// Each pack's texts are whole in the strip's lists at the program's own
// window size, and the lists stay clear of one another and of the buttons.
TEST_F(PlayerPageTest, EveryListTextFitsInBothLanguages) {
  AddPlayerRes();
  // The time line's channel rows show their names beside their check boxes.
  std::vector<QString> rowBoxes;
  for (int row = 1; row <= 64; ++row) rowBoxes.push_back(QString::number(row));
  for (int lcid : {1033, 2052}) {
    for (int source : {1, 2}) {
      SCOPED_TRACE(std::to_string(lcid) + " source " + std::to_string(source));
      ASSERT_EQ(lang_.SelectLanguage(lcid), 1);
      PlayerPageEx* page = OpenPage(source);
      ASSERT_TRUE(page->HasSkin());
      page->resize(1600, 860);
      Pump();
      EXPECT_EQ(clienttest::TextFaults(page, rowBoxes), std::vector<std::string>{});
      int right = 0;
      for (int id : {309, 300, 311, 308}) {
        const QRect r = page->Combo(id)->geometry();
        EXPECT_GE(r.left(), right + 4) << id;
        right = r.right();
      }
      // The buttons follow at their own spacing, from x 500 where the lists
      // leave room.
      const int first = std::max(500, right + 1 + 4);
      const int ids[] = {303, 304, 305, 306, 33802, 310};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(page->Button(ids[i])->geometry(), QRect(first + i * 56, 4, 52, 21)) << ids[i];
      ClosePage();
    }
  }
}

TEST_F(PlayerPageTest, CloudPageOffersOnlyOneWindow) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(2);
  ASSERT_EQ(page->Combo(300)->count(), 1);
  EXPECT_EQ(page->Combo(300)->itemText(0), "1 Window");
  EXPECT_EQ(page->Grid()->GetWindowMode(), 1);
  EXPECT_NE(dynamic_cast<PageCloudPlayer*>((Pane(0)->Open("x", 0, 0), Pane(0)->GetPlayer())), nullptr);
}

TEST_F(PlayerPageTest, SpeedItemsAndTheirData) {
  const auto items = PlayerPageEx::SpeedItems();
  ASSERT_EQ(items.size(), 22u);
  struct Case {
    int index;
    const char* text;
    uint32_t data;
    double speed;
  } cases[] = {
      {0, "1/32X", 65568, 1.0 / 32}, {4, "1/2X", 65538, 0.5},      {5, "1X", 65537, 1.0},
      {6, "2X", 131073, 2.0},        {10, "32X", 2097153, 32.0},   {11, "-1/32X", 65568, 1.0 / 32},
      {16, "-1X", 65537, 1.0},       {17, "-2X", 131073, 2.0},     {21, "-32X", 2097153, 32.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(items[c.index].text, c.text) << c.index;
    EXPECT_EQ(items[c.index].data, c.data) << c.index;
    EXPECT_DOUBLE_EQ(PlayerPageEx::SpeedOf(items[c.index].data), c.speed) << c.index;
  }
}

TEST_F(PlayerPageTest, ProgressTexts) {
  const int64_t base = LocalAt(2026, 3, 10, 8, 0, 0);
  struct Case {
    int p, t;
    const char* text;
  } cases[] = {
      {0, 0, ""},
      {61, 3599, "01:01 / 59:59\r\n(2026.03.10 08:01:01)"},
      {5, 3600, "00:00:05 / 01:00:00\r\n(2026.03.10 08:00:05)"},
      {3725, 7200, "01:02:05 / 02:00:00\r\n(2026.03.10 09:02:05)"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayerPageEx::ProgressText(c.p, c.t, base), c.text) << c.t;
}

TEST_F(PlayerPageTest, ProgressFollowsTheSelectedPanesPlayerAndTheSliderSeeks) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  Choose(308, 0);  // only the current channel
  // Nothing plays: empty text, slider 0.
  Tick();
  EXPECT_EQ(page->ProgressTextShown(), "");
  EXPECT_EQ(page->Slider()->GetPos(), 0);

  PagePlayer* player = StartPlayer(0);
  ASSERT_NE(player, nullptr);
  player->beginTime = LocalAt(2026, 3, 10, 8, 0, 0);
  player->progress = "totalSecond=600\r\ncurSecond=150\r\ncurDuration=0\r\n";
  Tick();
  EXPECT_EQ(page->Slider()->GetPos(), 8000);
  EXPECT_EQ(page->ProgressTextShown(), "02:30 / 10:00\r\n(2026.03.10 08:02:30)");

  // Dragging to the middle seeks to 300 s and shows it at once; the player's
  // own position does not move the slider while dragging.
  page->Slider()->SetPos(16000);  // where the thumb went
  Slider(TB_THUMBTRACK, 16000);
  EXPECT_EQ(player->Calls().back(), "Seek:300:0");
  EXPECT_EQ(page->ProgressTextShown(), "05:00 / 10:00\r\n(2026.03.10 08:05:00)");
  Tick();
  EXPECT_EQ(page->Slider()->GetPos(), 16000);
  Slider(TB_ENDTRACK, 16000);
  EXPECT_EQ(player->extra.back(), "EndSeek");
  Tick();
  EXPECT_EQ(page->Slider()->GetPos(), 8000);

  // A total of 0: no text, slider at 0; a stopped player likewise.
  player->progress = "totalSecond=0\r\ncurSecond=0\r\n";
  Tick();
  EXPECT_EQ(page->ProgressTextShown(), "");
  EXPECT_EQ(page->Slider()->GetPos(), 0);
  player->progress = "totalSecond=600\r\ncurSecond=150\r\n";
  player->playStatus = 0;
  Tick();
  EXPECT_EQ(page->ProgressTextShown(), "");

  // A selected pane without a player: the slider does nothing.
  page->Grid()->SelectVideoWnd(Pane(3));
  const size_t before = player->Calls().size();
  Slider(TB_THUMBTRACK, 100);
  EXPECT_EQ(player->Calls().size(), before);
}

TEST_F(PlayerPageTest, ActOnSetsFollowTheApplyItemAndTheLayout) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  page->Grid()->SelectVideoWnd(Pane(0));
  struct Case {
    int apply;
    int layoutIndex;
    std::vector<int> panes;
  } cases[] = {
      {0, 0, {0}}, {0, 1, {0}}, {0, 3, {0}},  // the selected pane only
      {1, 0, {0}},                            // one pane shown: the selected one
      {1, 1, {0, 1, 2, 3}},
      {1, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {1, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    Choose(308, c.apply);
    Choose(300, c.layoutIndex);
    EXPECT_EQ(ActOnIndexes(), c.panes) << c.apply << "/" << c.layoutIndex;
    if (c.apply == 1) {
      EXPECT_EQ(page->ActOnRows().size(), 64u);
    }
  }

  // The buttons act on that set: play and pause on the first four of
  // layout 4; stop closes and unbinds them.
  Choose(300, 1);
  std::vector<PagePlayer*> players;
  for (int i = 0; i < 5; ++i) players.push_back(StartPlayer(i));
  // The slider's release ends the seek of each, traced per pane.
  {
    ScopedRuntimeDir rt;
    FakeTraceViewer viewer;
    ASSERT_TRUE(viewer.listening());
    Slider(TB_THUMBTRACK, 8000);
    Slider(TB_ENDTRACK, 8000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(players[i]->extra.back(), "EndSeek") << i;
    EXPECT_TRUE(players[4]->extra.empty());
    ASSERT_FALSE(viewer.WaitForLine("i = 3", 3000).empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TraceHits(viewer, "i = " + std::to_string(i)), 1) << i;
  }
  QTest::mouseClick(page->Button(304), Qt::LeftButton);
  QTest::mouseClick(page->Button(305), Qt::LeftButton);
  for (int i = 0; i < 4; ++i) {
    const Calls calls = players[i]->Calls();
    EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"Play", "Pause"})) << i;
  }
  EXPECT_NE(players[4]->Calls().back(), "Pause");
  Choose(311, 14);  // "-1/4X": played forward at a quarter
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(players[i]->speed, 0.25) << i;
  EXPECT_DOUBLE_EQ(page->GetPlaySpeed(), 0.25);
  QTest::mouseClick(page->Button(306), Qt::LeftButton);
  EXPECT_EQ(players[0]->Calls().back(), "Close");
  EXPECT_EQ(Pane(0)->GetPlayer(), players[0]);  // kept for the next file

  // Only the current channel: just the selected pane.
  Choose(308, 0);
  page->Grid()->SelectVideoWnd(Pane(4));
  QTest::mouseClick(page->Button(304), Qt::LeftButton);
  EXPECT_EQ(players[4]->Calls().back(), "Play");
  EXPECT_EQ(players[1]->Calls().back(), "Close");
}

TEST_F(PlayerPageTest, ALayoutBelowTheSelectedPaneSelectsPaneZeroAndTheFirstRow) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  Choose(300, 3);
  page->Grid()->SelectVideoWnd(Pane(6));
  Choose(300, 1);
  EXPECT_EQ(page->Grid()->GetWindowMode(), 4);
  EXPECT_EQ(page->Grid()->GetSelectedIndex(), 0);
  EXPECT_EQ(page->TimeLine()->GetSelectedRowIndex(), 0);
  // A pane inside the layout stays selected.
  page->Grid()->SelectVideoWnd(Pane(2));
  Choose(300, 2);
  EXPECT_EQ(page->Grid()->GetSelectedIndex(), 2);
}

TEST_F(PlayerPageTest, SettingsAreSavedOnDestroyAndABackwardSpeedComesBackForward) {
  AddPlayerRes();
  OpenPage(1);
  Choose(311, 14);  // "-1/4X"
  Choose(308, 0);
  Choose(300, 2);
  ClosePage();
  EXPECT_EQ(ini_.GetInt("PlayerPage", "speed", 0), 65540);
  EXPECT_EQ(ini_.GetInt("PlayerPage", "applyAllChannels", 1), 0);
  PlayerPageEx* page = OpenPage(1);
  EXPECT_EQ(page->Combo(311)->currentIndex(), 3);  // "1/4X"
  EXPECT_EQ(page->Combo(308)->currentIndex(), 0);
  EXPECT_EQ(page->Grid()->GetWindowMode(), 4);  // the page's default, whatever was saved
  ClosePage();
  ini_.WriteString("PlayerPage", "speed", "65539");  // no such item (1/3X): "1X"
  page = OpenPage(0);
  EXPECT_EQ(page->Combo(311)->currentText(), "1X");
}

TEST_F(PlayerPageTest, DayChangeDetachesOldSearchesAndFillsOnlyTheNewDay) {
  PlayerPageEx* page = OpenPage(1, {Channel("10.0.0.5", 0), Channel("10.0.0.5", 3)});
  ASSERT_TRUE(PumpUntil([&] { return searches_.size() == 2; }));
  const time_t today = Today();
  for (const MadeSearch& s : searches_) {
    EXPECT_TRUE(s.log->started);
    EXPECT_EQ(s.log->info.beginTime, today);
    EXPECT_EQ(s.log->info.endTime, LocalAt(QDate::currentDate().year(), QDate::currentDate().month(),
                                            QDate::currentDate().day(), 23, 59, 59));
    EXPECT_EQ(s.log->info.cloud, 0);
  }
  searches_[0].search->AddClip(today + 3600, today + 4000, "URL=a");
  searches_[1].search->AddClip(today + 7200, today + 7300, "URL=b");
  searches_[0].search->Fire();
  searches_[1].search->Fire();
  ASSERT_TRUE(PumpUntil([&] { return !RowPaths(3).empty(); }));
  EXPECT_EQ(RowPaths(0), Calls{"URL=a"});
  EXPECT_EQ(RowPaths(3), Calls{"URL=b"});

  // Another day: the rows are emptied, the old searches detached and
  // stopped (kept until the page goes), one new search per channel.
  const QDate yesterday = QDate::currentDate().addDays(-1);
  const time_t y0 = LocalAt(yesterday.year(), yesterday.month(), yesterday.day());
  page->SelectDay(yesterday);
  EXPECT_TRUE(RowPaths(0).empty());
  EXPECT_EQ(page->TimeLine()->ViewStartTime(), y0);
  ASSERT_EQ(searches_.size(), 4u);
  EXPECT_TRUE(searches_[0].log->stopped);
  EXPECT_FALSE(searches_[0].log->deleted);
  EXPECT_EQ(searches_[2].log->info.beginTime, y0);
  EXPECT_EQ(page->Searches().size(), 4u);

  // A result of the old day already on its way is dropped; the new day's
  // results arrive.
  searches_[0].search->clips.clear();
  searches_[0].search->AddClip(y0 + 60, y0 + 120, "URL=late");
  searches_[0].search->FireStale();
  searches_[0].search->Fire();  // detached: calls nothing
  searches_[2].search->AddClip(y0 + 600, y0 + 700, "URL=new");
  searches_[2].search->Fire();
  ASSERT_TRUE(PumpUntil([&] { return !RowPaths(0).empty(); }));
  Pump();
  EXPECT_EQ(RowPaths(0), Calls{"URL=new"});

  // Destroying the page stops and deletes every search, the silent ones too.
  ClosePage();
  for (const MadeSearch& s : searches_) EXPECT_TRUE(s.log->deleted && s.log->stopped);
}

TEST_F(PlayerPageTest, CloseStopsEveryPaneAndLaterResultsAreIgnored) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(3, {Channel("cloud-id", 0)});
  ASSERT_TRUE(PumpUntil([&] { return searches_.size() == 1; }));
  EXPECT_EQ(searches_[0].log->info.cloud, 1);  // cloud storage on a source-3 page
  auto* player = dynamic_cast<PageCloudPlayer*>((Pane(0)->Open("x", 0, 0), Pane(0)->GetPlayer()));
  ASSERT_NE(player, nullptr);
  QTest::mouseClick(page->Button(307), Qt::LeftButton);
  EXPECT_EQ(preCloses_, 1);
  EXPECT_TRUE(page->IsClosing());
  EXPECT_EQ(player->Calls().back(), "Close");
  searches_[0].search->AddClip(Today() + 60, Today() + 120, "URL=c");
  searches_[0].search->Fire();
  Pump();
  EXPECT_TRUE(RowPaths(0).empty());
  // Buttons after the close do no harm.
  QTest::mouseClick(page->Button(304), Qt::LeftButton);
  Tick();
}

// Escape leaves the page as the close button does, wherever the focus is on
// it; the page takes the focus when it shows.
TEST_F(PlayerPageTest, EscapeClosesLikeTheCloseButton) {
  AddPlayerRes();
  struct Case {
    const char* name;
    std::function<QWidget*(PlayerPageEx*)> target;
  } cases[] = {
      {"the page", [](PlayerPageEx* p) { return static_cast<QWidget*>(p); }},
      {"a pane", [this](PlayerPageEx*) { return static_cast<QWidget*>(Pane(0)); }},
      {"the grid", [](PlayerPageEx* p) { return static_cast<QWidget*>(p->Grid()); }},
      {"the calendar", [](PlayerPageEx* p) { return p->Calendar()->focusProxy() ? p->Calendar()->focusProxy() : p->Calendar(); }},
      {"the time line", [](PlayerPageEx* p) { return static_cast<QWidget*>(p->TimeLine()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preCloses_ = 0;
    PlayerPageEx* page = OpenPage(1);
    EXPECT_TRUE(page->focusWidget() == page || page->isAncestorOf(page->focusWidget()));
    auto* player = StartPlayer(0);
    ASSERT_NE(player, nullptr);
    QTest::keyClick(c.target(page), Qt::Key_Escape);
    EXPECT_EQ(preCloses_, 1);
    EXPECT_TRUE(page->IsClosing());
    EXPECT_EQ(player->Calls().back(), "Close");
    ClosePage();
  }
  // Other keys and Escape with a modifier do not close it.
  PlayerPageEx* page = OpenPage(1);
  preCloses_ = 0;
  QTest::keyClick(page, Qt::Key_X);
  QTest::keyClick(page, Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_EQ(preCloses_, 0);
  EXPECT_FALSE(page->IsClosing());
}

TEST_F(PlayerPageTest, RemotePageWithoutChannelsSearchesNothing) {
  PlayerPageEx* page = OpenPage(1);
  Pump();
  page->SelectDay(QDate::currentDate().addDays(-2));
  EXPECT_TRUE(searches_.empty());
  EXPECT_TRUE(page->Searches().empty());
}

TEST_F(PlayerPageTest, MuteAndSelectionLeaveOnlyTheSelectedPaneHeard) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  Choose(308, 0);
  PagePlayer* a = StartPlayer(0);
  PagePlayer* b = StartPlayer(1);
  page->Grid()->SelectVideoWnd(Pane(1));
  platform::SendMessage(PageWnd(), PlayerPageEx::kMsgPaneSelChanged, 0, 0);
  EXPECT_EQ(a->extra.back(), "Audio:off");
  EXPECT_EQ(b->extra.back(), "Audio:on");
  QTest::mouseClick(page->Button(310), Qt::LeftButton);
  EXPECT_TRUE(page->IsMuted());
  EXPECT_EQ(b->extra.back(), "Audio:off");
  EXPECT_EQ(ini_.GetInt("PlayerPage", "mute", 0), 1);
  EXPECT_EQ(page->Button(310)->toolTip(), "Unmute");
  page->Grid()->SelectVideoWnd(Pane(0));
  platform::SendMessage(PageWnd(), PlayerPageEx::kMsgPaneSelChanged, 0, 0);
  EXPECT_EQ(a->extra.back(), "Audio:off");  // muted
  QTest::mouseClick(page->Button(310), Qt::LeftButton);
  EXPECT_EQ(a->extra.back(), "Audio:on");
  EXPECT_EQ(page->Button(310)->toolTip(), "Mute");
}

TEST_F(PlayerPageTest, SelectingAPaneSelectsTheRowOfItsChannelAndBack) {
  PlayerPageEx* page = OpenPage(1);
  Pane(2)->SetValue(1, 6);  // plays channel 6
  page->Grid()->SelectVideoWnd(Pane(2));
  platform::SendMessage(PageWnd(), PlayerPageEx::kMsgPaneSelChanged, 0, 0);
  EXPECT_EQ(page->TimeLine()->GetSelectedRowIndex(), 5);
  page->TimeLine()->ChannelRow(9)->BindPane(Pane(3));
  page->TimeLine()->SelectRow(page->TimeLine()->ChannelRow(9));
  platform::SendMessage(PageWnd(), TimeLineCtrl::kMsgSelChanged, 0, 0);
  EXPECT_EQ(page->Grid()->GetSelectedIndex(), 3);
}

TEST_F(PlayerPageTest, ADoubleClickOnOneRowPlaysEveryChannelFromThatTimeWithApplyToAll) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  FileTimeLineCtrl* line = page->TimeLine();
  const time_t day = Today();
  for (int i = 0; i < 3; ++i) {
    StartPlayer(i);
    line->ChannelRow(i)->BindPane(Pane(i));
    line->ChannelRow(i)->AddSegment({0, day, day + 86400, "/rec/" + std::to_string(i) + ".mp4"});
  }
  line->SelectRow(line->ChannelRow(1));
  QTest::mouseMove(line, QPoint(400, line->RowRect(1).top + 5));
  auto Opened = [&](int i) {
    const Calls calls = PlayerIn(i)->Calls();
    return std::count(calls.begin(), calls.end(), "Open:/rec/" + std::to_string(i) + ".mp4:0:" + std::to_string(day));
  };
  Choose(308, 0);  // only the current channel: the others stay
  platform::SendMessage(PageWnd(), TimeLineCtrl::kMsgDblClick, 100, 0);
  EXPECT_EQ(Opened(0) + Opened(2), 0);
  Choose(308, 1);
  platform::SendMessage(PageWnd(), TimeLineCtrl::kMsgDblClick, 100, 0);
  EXPECT_EQ(Opened(0), 1);
  EXPECT_EQ(Opened(1), 0);  // the selected row played on its own double-click
  EXPECT_EQ(Opened(2), 1);
}

// Stop closes the players; Play then plays again what each stopped pane
// played: a ticked channel from its first record, as ticking it does, and a
// file opened in the pane. Panes still playing only resume, an unticked
// channel stays off.
TEST_F(PlayerPageTest, PlayAfterStopPlaysTheTickedChannelsAndFilesAgain) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  FileTimeLineCtrl* line = page->TimeLine();
  const time_t day = Today();
  TimeLineRow_Channel* row = line->ChannelRow(0);
  row->AddSegment({0, day + 60, day + 120, "/rec/first.mp4"});
  row->AddSegment({0, day + 120, day + 180, "/rec/second.mp4"});
  page->Grid()->SelectVideoWnd(Pane(0));
  QTest::mouseClick(row->CheckBox(), Qt::LeftButton);
  ASSERT_EQ(row->BoundPane(), Pane(0));
  PlayerIn(0)->Fire("event=EVT_PlayDone\r\nerror=0\r\nfilePath=/rec/first.mp4\r\n");
  Pump();  // the row moved on to its second record
  page->Grid()->SelectVideoWnd(Pane(1));
  chosenFile_ = "/clips/own.mp4";
  Command(PlayerPageEx::kOpenButton);
  ASSERT_NE(PlayerIn(1), nullptr);
  auto Count = [&](int pane, const std::string& call) {
    const Calls calls = PlayerIn(pane)->Calls();
    return std::count(calls.begin(), calls.end(), call);
  };
  const std::string first = "Open:/rec/first.mp4:0:" + std::to_string(day + 60);
  const std::string own = "Open:/clips/own.mp4:0:";
  auto OwnOpens = [&] {
    const Calls calls = PlayerIn(1)->Calls();
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(own, 0) == 0; });
  };
  ASSERT_EQ(Count(0, first), 1);
  ASSERT_EQ(OwnOpens(), 1);

  Command(PlayerPageEx::kStopButton);  // all four panes
  EXPECT_FALSE(Pane(0)->HasOpenRecord());
  EXPECT_EQ(row->BoundPane(), Pane(0)) << "Stop keeps the channel ticked";
  Command(PlayerPageEx::kPlayButton);
  EXPECT_EQ(Count(0, first), 2) << "the channel from its first record";
  EXPECT_EQ(Count(0, "Seek:0:1"), 2);
  EXPECT_EQ(OwnOpens(), 2);
  EXPECT_TRUE(Pane(0)->HasOpenRecord());
  EXPECT_EQ(Pane(0)->GetDrawVideo(), PlayerIn(0));
  EXPECT_EQ(PlayerIn(2), nullptr) << "a pane that never played stays empty";

  // Playing: Play only resumes.
  const int plays = static_cast<int>(Count(0, "Play"));
  Command(PlayerPageEx::kPlayButton);
  EXPECT_EQ(Count(0, first), 2);
  EXPECT_EQ(OwnOpens(), 2);
  EXPECT_EQ(Count(0, "Play"), plays + 1);

  // Unticked, the channel stays off.
  QTest::mouseClick(row->CheckBox(), Qt::LeftButton);
  EXPECT_EQ(row->BoundPane(), nullptr);
  Command(PlayerPageEx::kStopButton);
  Command(PlayerPageEx::kPlayButton);
  EXPECT_EQ(Count(0, first), 2);
  EXPECT_EQ(OwnOpens(), 3);
}

TEST_F(PlayerPageTest, SnapshotOfTheSelectedPaneAddsItsRow) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  Choose(308, 0);
  PagePlayer* player = StartPlayer(2);
  page->Grid()->SelectVideoWnd(Pane(2));
  QTest::mouseClick(page->Button(33802), Qt::LeftButton);
  const std::string path = env_.root() + "/snaps/pane3.jpg";
  EXPECT_EQ(player->extra.back(), "Snap:" + path);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT deviceId || ',' || filePath FROM SnapTable"), "-1.3," + path);
}

TEST_F(PlayerPageTest, OpeningAFileUnbindsThePanesRowFirst) {
  PlayerPageEx* page = OpenPage(1);
  TimeLineRow_Channel* row = page->TimeLine()->ChannelRow(4);
  row->BindPane(Pane(0));
  page->Grid()->SelectVideoWnd(Pane(0));
  chosenFile_ = env_.root() + "/my \"clip\" 1.mp4";
  const int64_t before = std::time(nullptr);
  Command(PlayerPageEx::kOpenButton);
  EXPECT_EQ(row->BoundPane(), nullptr);
  PagePlayer* player = PlayerIn(0);
  ASSERT_NE(player, nullptr);
  const Calls calls = player->Calls();
  const std::string open = "Open:" + chosenFile_ + ":0:";
  auto it = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(open, 0) == 0; });
  ASSERT_NE(it, calls.end());
  EXPECT_GE(std::stoll(it->substr(open.size())), before);
  // Cancelled: nothing.
  chosenFile_.clear();
  const size_t n = player->Calls().size();
  Command(PlayerPageEx::kOpenButton);
  EXPECT_EQ(player->Calls().size(), n);
}

TEST_F(PlayerPageTest, OpenFolderNeedsARowARecordAndItsFile) {
  PlayerPageEx* page = OpenPage(0);
  int menus = 0;
  PlayerPageEx::SetMenuHook([&](QMenu* menu) {
    ++menus;
    EXPECT_EQ(menu->actions().at(0)->text(), "Open Folder");
    return PlayerPageEx::kOpenFolder;
  });
  FileTimeLineCtrl* line = page->TimeLine();
  const std::string folder = env_.root() + "/rec dir \"q\"";
  fs::create_directories(folder);
  const std::string file = folder + "/a b.mp4";
  ClientEnv::WriteFile(file, "x");
  const time_t day = Today();
  QTest::mouseMove(line, QPoint(400, line->RowRect(1).top + 5));

  // No row selected.
  platform::SendMessage(PageWnd(), TimeLineCtrl::kMsgContextMenu, 0, 0);
  EXPECT_TRUE(folders_.empty());
  // A row without a record at the hover time.
  line->SelectRow(line->ChannelRow(0));
  platform::SendMessage(PageWnd(), TimeLineCtrl::kMsgContextMenu, 0, 0);
  EXPECT_TRUE(folders_.empty());
  // A record whose file is gone.
  line->ChannelRow(0)->AddSegment({0, day, day + 86400, folder + "/gone.mp4"});
  platform::SendMessage(PageWnd(), TimeLineCtrl::kMsgContextMenu, 0, 0);
  EXPECT_TRUE(folders_.empty());
  // Its file there: the folder opens.
  line->ChannelRow(0)->Clear();
  line->ChannelRow(0)->AddSegment({0, day, day + 86400, file});
  platform::SendMessage(PageWnd(), TimeLineCtrl::kMsgContextMenu, 0, 0);
  EXPECT_EQ(folders_, Calls{folder});
  EXPECT_EQ(menus, 4);
}

TEST_F(PlayerPageTest, LocalPageLoadsTheDaysRecordsAndAFailedRowReloads) {
  const std::string folder = env_.root() + "/rec";
  fs::create_directories(folder);
  const time_t day = Today();
  RecordRow row;
  row.channel = 2;
  row.filePath = folder + "/a.mp4";
  row.recordType = "schedule";
  row.start = day + 60;
  row.stop = day + 120;
  ASSERT_EQ(db_.AddRecord(row), 0);
  ClientEnv::WriteFile(row.filePath, "x");
  PlayerPageEx* page = OpenPage(0);
  ASSERT_TRUE(PumpUntil([&] { return !RowPaths(2).empty(); }));
  EXPECT_EQ(RowPaths(2), Calls{row.filePath});
  page->TimeLine()->ChannelRow(2)->Clear();
  platform::SendMessage(PageWnd(), PlayerPageEx::kMsgRowPlayFailed, 0, 0);
  EXPECT_EQ(RowPaths(2), Calls{row.filePath});
  // A day without records, picked in the calendar.
  const QDate other = QDate::currentDate().addDays(-3);
  page->Calendar()->setSelectedDate(other);  // not a pick: nothing changes
  EXPECT_EQ(RowPaths(2), Calls{row.filePath});
  emit page->Calendar()->clicked(other);
  EXPECT_TRUE(RowPaths(2).empty());
  EXPECT_EQ(page->TimeLine()->ViewStartTime(), LocalAt(other.year(), other.month(), other.day()));
}

TEST_F(PlayerPageTest, SourceComboShowsThatSourcesPage) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(0);
  EXPECT_EQ(page->Combo(309)->currentIndex(), 0);
  Choose(309, 2);
  EXPECT_EQ(source_, 2);
  EXPECT_EQ(shown_, std::vector<int>{2});
  // Shown again, the combo follows the application's source.
  page->hide();
  page->show();
  EXPECT_EQ(page->Combo(309)->currentIndex(), 2);
}

TEST_F(PlayerPageTest, CollapseHidesTheLowerAreaAndMovesTheBarDown) {
  AddPlayerRes();
  PlayerPageEx* page = OpenPage(1);
  QWidget* bar = page->findChild<QWidget*>("101");
  const QRect barBefore = bar->geometry();
  const QRect gridBefore = page->Grid()->geometry();
  QTest::mouseClick(page->Button(312), Qt::LeftButton);
  EXPECT_TRUE(page->IsCollapsed());
  EXPECT_EQ(bar->geometry(), QRect(0, barBefore.top() + 187, barBefore.right() + 1, 25));
  EXPECT_EQ(bar->geometry().bottom(), 799);  // at the page's bottom edge
  EXPECT_EQ(page->Grid()->height(), gridBefore.height() + 187);
  EXPECT_FALSE(page->Calendar()->isVisible());
  EXPECT_FALSE(page->TimeLine()->isVisible());
  EXPECT_FALSE(page->Button(304)->isVisible());
  EXPECT_TRUE(page->Button(307)->isVisible());
  EXPECT_EQ(page->Button(312)->toolTip(), "Pop");
  // The picture: where the calendar stood, the bar's own colours now.
  const QImage shot = page->grab().toImage();
  const QColor barPixel(shot.pixel(5, bar->y() + 12));
  EXPECT_NE(barPixel, page->palette().color(QPalette::Window));
  QTest::mouseClick(page->Button(312), Qt::LeftButton);
  EXPECT_EQ(bar->geometry(), barBefore);
  EXPECT_TRUE(page->Calendar()->isVisible());
  EXPECT_EQ(page->Button(312)->toolTip(), "Push");
}

TEST_F(PlayerPageTest, WithoutThePlayerResourcesGridCalendarAndTimeLineStillWork) {
  ScopedRuntimeDir rt;
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  PlayerPageEx* page = OpenPage(0);
  EXPECT_FALSE(page->HasSkin());
  ASSERT_FALSE(viewer.WaitForLine("load wmploc.dll fail!", 3000).empty());
  EXPECT_EQ(TraceHits(viewer, "load wmploc.dll fail!"), 1);
  EXPECT_EQ(page->Combo(300), nullptr);
  EXPECT_EQ(page->Button(304), nullptr);
  EXPECT_EQ(page->Slider(), nullptr);
  EXPECT_EQ(page->Grid()->GetVideoWndCount(), 16);
  EXPECT_EQ(page->Grid()->GetWindowMode(), 4);
  EXPECT_DOUBLE_EQ(page->GetPlaySpeed(), 1.0);
  EXPECT_EQ(page->ActOnPanes().size(), 1u);
  const QDate day = QDate::currentDate().addDays(-1);
  page->SelectDay(day);
  EXPECT_EQ(page->TimeLine()->ViewStartTime(), LocalAt(day.year(), day.month(), day.day()));
  Tick();
  Command(PlayerPageEx::kSnapButton);
  page->resize(900, 700);
  EXPECT_EQ(page->Calendar()->geometry().bottom(), 699);
}

// Started from any folder, the page finds every picture in the resource
// folder: no "Fail LoadImage" in the trace, the strips have their tiles.
TEST_F(PlayerPageTest, PicturesComeFromTheResourceFolderWhateverTheWorkingFolder) {
  ScopedRuntimeDir rt;
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  AddPlayerRes();
  const fs::path before = fs::current_path();
  fs::create_directories(env_.root() + "/elsewhere");
  fs::current_path(env_.root() + "/elsewhere");
  PlayerPageEx* page = OpenPage(1);
  fs::current_path(before);
  ASSERT_TRUE(page->HasSkin());
  for (const char* id : {"101", "102", "103"}) {
    auto* strip = page->findChild<CStaticEx*>(id);
    ASSERT_NE(strip, nullptr) << id;
    EXPECT_GT(strip->GetImageSize().cx, 0) << id;
  }
  // The end of what the page traced: a failure of our own.
  CBaseWnd probe;
  EXPECT_TRUE(probe.LoadImageA("end-of-page").isNull());
  ASSERT_NE(viewer.WaitForLine("Fail LoadImage:end-of-page", 5000), "");
  for (const std::string& line : viewer.Lines()) {
    if (line.find("end-of-page") != std::string::npos) continue;
    EXPECT_EQ(line.find("Fail LoadImage"), std::string::npos) << line;
  }
}

}  // namespace

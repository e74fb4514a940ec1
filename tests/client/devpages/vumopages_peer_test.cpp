// The cloud camera pages against the loopback cloud endpoint: the selected
// pane's camera hands their commands to a cloud command worker, which runs
// them through the cloud streaming library; the answers come back to the
// pages as message 1724.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PageKit.h"
#include "TreeItemData_IPCam.h"
#include "VumoAlarm.h"
#include "VumoCmdWorker.h"
#include "VumoDeviceInfo.h"
#include "VumoOsd.h"
#include "VumoRecordPlan.h"
#include "VumoTime.h"
#include "ZelkoraPullStream.h"
#include "client/console/support/tree_fakes.h"
#include "client/devpages/support/page_controls.h"
#include "client/devpages/support/page_env.h"
#include "zelk_fake.h"

namespace {

using clienttest::PumpUntil;
using pagetest::Child;
using pagetest::Checked;
using pagetest::Tip;
using pagetest::PageEnv;
using pagetest::TestSheet;

// The worker, the device row, the fake's replies and the filter in Commands() all have to use this
// same id, or a command would miss its prepared reply or its place in the log.
constexpr char kCameraId[] = "CLOUDCAM1";
constexpr char kQxp[] = "DataServicesByQXP";

// A cloud camera's stream device as far as the pages use it: its settings
// commands go to the worker while it is connected, and a queued command
// answers 1, as the cloud devices do.
class CloudDevice : public RecordingDevice {
 public:
  // Turns the worker's 0 for a queued command into 1 and any other answer into -1. A disconnected
  // device refuses before the worker sees the command, so nothing reaches the endpoint.
  int SubmitVumoCmdAsync(unsigned cmd, void* data, unsigned length, HWND window) override {
    if (!connected) return -1;
    return worker.Submit(static_cast<int>(cmd), 0, data, length, window) == 0 ? 1 : -1;
  }
  bool connected = true;
  VumoCmdWorker worker{kCameraId};
};

// A page that counts the results it was given.
template <class Page>
class Counted : public Page {
 public:
  // The page handles the result before the count goes up, so a test that has waited for a count
  // can read the controls and the tip straight away.
  void OnVumoCmdResult(VumoCmdResult* result) override {
    Page::OnVumoCmdResult(result);
    ++results;
  }
  int results = 0;
};

// The result is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
std::string QxpReply(const std::string& result) {
  return "{\"code\":200,\"data\":{\"result\":\"" + result + "\"}}";
}

class VumoPagesTest : public ::testing::Test {
 protected:
  // Opening the session is itself a call on the endpoint, so Calls() already stands at 1 before a
  // page asks for anything.
  void SetUp() override {
    Zelk_Stream_Init();
    fake_ = zelkfake_start();
    ASSERT_NE(fake_, nullptr);
    Oauth2SessionInfo info{};
    std::strcpy(info.openId, "open-1");
    ASSERT_EQ(Zelk_Stream_CreateSessionByOauth2(&info), 1);
    DeviceRow row;
    row.deviceType = "p2p_ipc";
    row.deviceAddress = kCameraId;
    row.deviceName = "Yard";
    row.devicePort = -1;
    camera_ = std::make_unique<TreeItemData_IPCam>(row);
    // The item only borrows the fixture's device; TearDown takes the pointer back before the item
    // is destroyed.
    camera_->mMainDevice = &device_;
    camera_->mPaneIndex = 0;  // shown in the first pane
    // The source reads selected_ at each call, so a test can drop the selection at any time by
    // changing the flag. It captures the fixture and must not outlive it, hence the reset in
    // TearDown.
    devpage::SetSelectedCameraSource([this] { return selected_ ? camera_.get() : nullptr; });
    sheet_.resize(800, 600);
    sheet_.show();
  }
  // The streaming library is shut down while the endpoint it talks to is still running; the
  // endpoint stops last.
  void TearDown() override {
    devpage::SetSelectedCameraSource({});
    camera_->mMainDevice = nullptr;
    Zelk_Stream_Exit();
    if (fake_) zelkfake_stop(fake_);
  }

  // Showing the page is what sends its queries, so a test sets the replies it wants to see before
  // it calls this.
  template <class Page>
  std::unique_ptr<Counted<Page>> Open() {
    auto page = std::make_unique<Counted<Page>>();
    page->Create(&sheet_);
    page->resize(800, 600);
    page->show();
    return page;
  }
  // One reply serves every text command to this camera, whatever its words, until the next call
  // replaces it. Tests therefore wait for the answer under way before they set another.
  void SetQxpResult(const std::string& result) {
    zelkfake_set_thing_reply(fake_, kCameraId, kQxp, QxpReply(result).c_str());
  }
  // The device commands sent so far, in order.
  std::vector<std::string> Commands() {
    // Picks the text commands out of the fake's call log and skips the other calls, such as the
    // session or the quality property. A line ending in {"qxpParams":"mdmbcfg -act list"} yields
    // mdmbcfg -act list.
    std::vector<std::string> out;
    char line[1024];
    const std::string prefix = std::string("thing.service ") + kCameraId + " " + kQxp + " ";
    for (int i = 0; zelkfake_call(fake_, i, line, sizeof line); ++i) {
      const std::string l = line;
      if (l.rfind(prefix, 0) != 0) continue;
      const std::string json = l.substr(prefix.size());  // {"qxpParams":"..."}
      // The value starts after the first colon that a quote follows and ends at the last quote.
      // Colons inside a time such as 08:30:00 have no quote after them and do no harm.
      const size_t from = json.find(":\"") + 2;
      out.push_back(json.substr(from, json.rfind('"') - from));
    }
    return out;
  }
  // A null name counts calls of every kind, not just text commands.
  int Calls() { return zelkfake_call_count(fake_, nullptr); }
  // The count is the total since the page was made, not the number of new results, so successive
  // waits in a test ask for 1, 2, 3. Pumping is what delivers the posted answers to the page.
  template <class Page>
  bool WaitResults(const Counted<Page>& page, int count) {
    return PumpUntil([&] { return page.results >= count; });
  }
  // Qt sends no show event to a widget that is already visible, so the page is hidden first to
  // make it ask again.
  static void Reshow(QWidget* page) {
    page->hide();
    page->show();
  }

  PageEnv env_;
  ZelkFake* fake_ = nullptr;
  CloudDevice device_;
  std::unique_ptr<TreeItemData_IPCam> camera_;
  bool selected_ = true;
  // Its device and event source stay null: these pages reach their camera through the selected
  // camera source.
  TestSheet sheet_;
};

// The cases sit on both sides of each limit: 19 is the last value of the first step, 20 to 49 the
// second, 50 to 79 the third, and 80 starts the fourth. With enable=0 the first step is chosen
// even at 95.
TEST_F(VumoPagesTest, MotionSensitivityChoosesItsStep) {
  struct Case {
    const char* result;
    int button;
  };
  const Case cases[] = {
      {"[Success]enable=1;thresh=19;", 3077}, {"[Success]enable=1;thresh=20;", 3078},
      {"[Success]enable=1;thresh=49;", 3078}, {"[Success]enable=1;thresh=50;", 3079},
      {"[Success]enable=1;thresh=79;", 3079}, {"[Success]enable=1;thresh=80;", 3080},
      {"[Success]enable=0;thresh=95;", 3077},
  };
  SetQxpResult(cases[0].result);
  auto page = Open<VumoAlarm>();
  // The sound controls stay hidden.
  EXPECT_FALSE(Child(page.get(), 3086)->isVisibleTo(page.get()));
  EXPECT_FALSE(Child(page.get(), 3081)->isVisibleTo(page.get()));
  // Also marks the first round: the query for the first case went out when the page was opened, so
  // only later cases show the page again.
  int results = 0;
  for (const Case& c : cases) {
    SetQxpResult(c.result);
    if (results > 0) Reshow(page.get());  // every show asks again
    ASSERT_TRUE(WaitResults(*page, ++results)) << c.result;
    EXPECT_TRUE(Checked(page.get(), c.button)) << c.result;
    EXPECT_TRUE(Checked(page.get(), 3081)) << c.result;  // sound: off
  }
  EXPECT_EQ(Commands(), std::vector<std::string>(std::size(cases), "mdmbcfg -act list"));
}

TEST_F(VumoPagesTest, MotionSaveSendsTheStepAndShowsTheAnswer) {
  SetQxpResult("[Error]");  // the list is refused: no result, nothing changes
  auto page = Open<VumoAlarm>();
  // A refused list brings the page no result to wait for, so the test watches the endpoint's log
  // instead. The first result counted below is then the save's.
  ASSERT_TRUE(PumpUntil([&] { return Commands().size() == 1; }));
  page->OnSave();  // no step chosen
  ASSERT_TRUE(WaitResults(*page, 1));
  EXPECT_EQ(Tip(page.get()), "Fail to process");
  SetQxpResult("[Success]");
  Child<QRadioButton>(page.get(), 3080)->setChecked(true);
  page->OnSave();
  // This is still the first save's tip: the fake clock has not moved, and the new save leaves the
  // tip alone until its answer comes.
  EXPECT_EQ(Tip(page.get()), "Fail to process");  // no tip of its own before the answer
  ASSERT_TRUE(WaitResults(*page, 2));
  EXPECT_EQ(Tip(page.get()), "Save Success");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"mdmbcfg -act list", "mdmbcfg -act set -enable 0 -thresh 0",
                                                  "mdmbcfg -act set -enable 1 -thresh 80"}));
}

// The week flags run from Sunday to Saturday, so 1,0,0,0,0,0,1 marks both ends of the list. Saving
// the untouched page must give back the same flags and times, which shows that reading and writing
// use the same day order.
TEST_F(VumoPagesTest, RecordPlanDaysRoundTripSundayAndSaturday) {
  SetQxpResult("[Success]week=1,0,0,0,0,0,1;start_time=08:30:00;end_time=18:00:05;");
  auto page = Open<VumoRecordPlan>();
  ASSERT_TRUE(WaitResults(*page, 1));
  for (int id = 3005; id <= 3011; ++id) EXPECT_EQ(Checked(page.get(), id), id == 3010 || id == 3011) << id;
  EXPECT_EQ(Child<QDateTimeEdit>(page.get(), 3092)->time(), QTime(8, 30, 0));
  EXPECT_EQ(Child<QDateTimeEdit>(page.get(), 3093)->time(), QTime(18, 0, 5));
  SetQxpResult("[Success]");
  Child<QAbstractButton>(page.get(), 3104)->click();
  EXPECT_EQ(Tip(page.get()), QString());  // nothing before the device's answer
  ASSERT_TRUE(WaitResults(*page, 2));
  EXPECT_EQ(Tip(page.get()), "Save Success");
  EXPECT_EQ(Commands().back(), "recplan -act set -enable 1 -start_time 08:30:00 -end_time 18:00:05 -week 1,0,0,0,0,0,1");
}

TEST_F(VumoPagesTest, RecordPlanOfMoreThanSevenDaysClearsTheDaysOnly) {
  auto page = Open<VumoRecordPlan>();
  Child<QCheckBox>(page.get(), 3007)->setChecked(true);
  // The result is built by hand and given straight to the page. A dayCount of 8 makes the page
  // clear its day boxes and ignore the rest of the record: the start time 01:02:03 is not taken
  // over, and the times stay at 00:00:00 and 23:59:59.
  VumoRecordPlanRecord r{};
  r.dayCount = 8;
  std::strcpy(r.startTime, "01:02:03");
  VumoCmdResult result;
  result.cmd = kVumoRecordPlanList;
  result.data.assign(reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + sizeof r);
  page->OnVumoCmdResult(&result);
  EXPECT_FALSE(Checked(page.get(), 3007));
  EXPECT_EQ(Child<QDateTimeEdit>(page.get(), 3092)->time(), QTime(0, 0, 0));
  EXPECT_EQ(Child<QDateTimeEdit>(page.get(), 3093)->time(), QTime(23, 59, 59));
}

TEST_F(VumoPagesTest, OsdAndQualityFillAndSave) {
  SetQxpResult("[Success]nameen=1;nameleft=12;nametop=34;timeen=0;timeleft=56;timetop=78;");
  zelkfake_set_thing_reply(fake_, kCameraId, "property.get",
                           "{\"code\":200,\"data\":{\"StreamVideoQuality\":{\"value\":2}}}");
  zelkfake_set_thing_reply(fake_, kCameraId, "property.set", "{\"code\":200}");
  auto page = Open<VumoOsd>();
  // Opening this page asks two things, the text positions and the picture quality, and each brings
  // its own result.
  ASSERT_TRUE(WaitResults(*page, 2));
  EXPECT_FALSE(Child(page.get(), 1133)->isVisibleTo(page.get()));
  EXPECT_TRUE(Checked(page.get(), 3005));
  EXPECT_FALSE(Checked(page.get(), 3006));
  EXPECT_EQ(Child<QLineEdit>(page.get(), 1101)->text(), "12");
  EXPECT_EQ(Child<QLineEdit>(page.get(), 1104)->text(), "78");
  // Quality 2 belongs to this button; the one after it, 3125, is saved further down as 1.
  EXPECT_TRUE(Checked(page.get(), 3124));

  // Saved: the tip comes once, with the device's answer.
  SetQxpResult("[Success]");
  Child<QLineEdit>(page.get(), 1103)->setText("60");
  Child<QAbstractButton>(page.get(), 3103)->click();
  EXPECT_EQ(Tip(page.get()), QString());
  // The clock moves before the messages are served, so the answer's tip starts at 2000 ms however
  // quickly the answer comes. At 4000 ms it is 2000 ms old and still shown; at 5001 ms it is 3001
  // ms old and gone.
  PageEnv::Advance(2000);
  ASSERT_TRUE(WaitResults(*page, 3));
  EXPECT_EQ(Tip(page.get()), "Save Success");
  PageEnv::Advance(2000);  // 4 s after the save: the answer's tip still shows
  EXPECT_EQ(Tip(page.get()), "Save Success");
  PageEnv::Advance(1001);
  EXPECT_EQ(Tip(page.get()), QString());
  EXPECT_EQ(Commands().back(), "osdcfg -act set -timeen 0 -timeleft 60 -timetop 78 -nameen 1 -nameleft 12 -nametop 34");

  Child<QRadioButton>(page.get(), 3125)->setChecked(true);
  Child<QAbstractButton>(page.get(), 1055)->click();
  EXPECT_EQ(Tip(page.get()), QString());
  ASSERT_TRUE(WaitResults(*page, 4));
  EXPECT_EQ(Tip(page.get()), "Save Success");
  // The quality is saved as a device property, not as a text command, so it is looked for under
  // thing.set and does not appear in Commands().
  ASSERT_TRUE(PumpUntil([&] { return zelkfake_call_count(fake_, "thing.set") == 1; }));
  char line[256];
  for (int i = 0; zelkfake_call(fake_, i, line, sizeof line); ++i) {
    if (std::string(line).rfind("thing.set", 0) == 0) {
      EXPECT_STREQ(line, "thing.set CLOUDCAM1 {\"StreamVideoQuality\":1}");
    }
  }
}

// A refused query gives no result, but a refused save does. The overlay page therefore counts the
// quality first and its save second, while the plan page's first result is already its save.
TEST_F(VumoPagesTest, ARefusedSaveShowsTheFailureWithTheAnswerOnly) {
  SetQxpResult("[Error]");  // the text queries are refused too: no results
  zelkfake_set_thing_reply(fake_, kCameraId, "property.get",
                           "{\"code\":200,\"data\":{\"StreamVideoQuality\":{\"value\":2}}}");
  auto osd = Open<VumoOsd>();
  auto plan = Open<VumoRecordPlan>();
  ASSERT_TRUE(WaitResults(*osd, 1));  // the quality
  // The refused query filled in no positions, and text that is no integer would stop the save
  // before anything is sent.
  for (int id = 1101; id <= 1104; ++id) Child<QLineEdit>(osd.get(), id)->setText("10");
  osd->OnSaveOsd();
  plan->OnSave();
  EXPECT_EQ(Tip(osd.get()), QString());
  EXPECT_EQ(Tip(plan.get()), QString());
  ASSERT_TRUE(WaitResults(*osd, 2));
  ASSERT_TRUE(WaitResults(*plan, 1));
  EXPECT_EQ(Tip(osd.get()), "Fail to process");
  EXPECT_EQ(Tip(plan.get()), "Fail to process");
}

TEST_F(VumoPagesTest, OsdSaveStopsAtTextThatIsNoInteger) {
  auto page = Open<VumoOsd>();
  // The quality query has to be in the log before the calls are counted, or its late arrival would
  // look like a call made by the save.
  ASSERT_TRUE(PumpUntil([&] { return zelkfake_call_count(fake_, "thing.get") == 1; }));
  std::vector<std::string> messages;
  SetLiveMessageBox([&](const std::string& text, bool) {
    messages.push_back(text);
    return true;
  });
  for (int id = 1101; id <= 1104; ++id) Child<QLineEdit>(page.get(), id)->setText("10");
  // The second character is the letter o. One bad field holds back the whole save: a single
  // message, no tip and no call.
  Child<QLineEdit>(page.get(), 1102)->setText("1o");
  const int before = Calls();
  page->OnSaveOsd();
  EXPECT_EQ(messages, std::vector<std::string>{VumoOsd::kNotIntegerText});
  EXPECT_EQ(Tip(page.get()), QString());
  EXPECT_EQ(Calls(), before);
}

TEST_F(VumoPagesTest, DeviceInfoShowsTheCameraItemAndTheDevicesStorage) {
  SetQxpResult("[Success]serverver=V2.1.7;disktotal0=30528;diskfree0=1024;");
  auto page = Open<VumoDeviceInfo>();
  // One result covers both commands listed below. The fake gives each the same reply, so the
  // version and the disk sizes can come from one prepared text.
  ASSERT_TRUE(WaitResults(*page, 1));
  auto text = [&](int id) { return Child<QLineEdit>(page.get(), id)->text(); };
  EXPECT_EQ(text(1101), kCameraId);
  EXPECT_EQ(text(1010), "Yard");
  EXPECT_EQ(text(1104), "IPCamera");
  EXPECT_EQ(text(1102), "V2.1.7");
  EXPECT_EQ(text(1105), "0");
  EXPECT_EQ(text(1106), "30528 M");
  EXPECT_EQ(text(1107), "1024 M");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"version -act list", "devrecordcfg -act list"}));

  // Switched off, the page shows the item's fields and asks nothing; a channel
  // of an NVR shows as such.
  camera_->row.subDeviceCount = 2;
  page->SetQueryDevice(false);
  const int before = Calls();
  Reshow(page.get());
  EXPECT_EQ(text(1104), "NVR");
  EXPECT_EQ(Calls(), before);
}

TEST_F(VumoPagesTest, AnswerForAPageThatIsGoneIsDropped) {
  SetQxpResult("[Success]enable=1;thresh=50;");
  Open<VumoAlarm>().reset();  // asked, and gone before the answer
  // The worker answers in order: once the next page has its answer, the
  // first one was posted (and dropped) before it.
  auto next = Open<VumoAlarm>();
  ASSERT_TRUE(WaitResults(*next, 1));
  // Two commands but one result: both questions reached the device, and the first answer was lost
  // only on its way back to the destroyed page.
  EXPECT_EQ(next->results, 1);
  EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(VumoPagesTest, NoUsableCameraSendsNothing) {
  SetQxpResult("[Success]");
  struct Case {
    bool selected;
    int pane;
    bool connected;
  };
  // Each round breaks one condition and keeps the others: no camera selected, a camera shown in no
  // pane, a device that is not connected. A save that cannot be handed over leaves no tip.
  for (const Case c : {Case{false, 0, true}, Case{true, -1, true}, Case{true, 0, false}}) {
    selected_ = c.selected;
    camera_->mPaneIndex = c.pane;
    device_.connected = c.connected;
    auto alarm = Open<VumoAlarm>();
    auto osd = Open<VumoOsd>();
    auto plan = Open<VumoRecordPlan>();
    alarm->OnSave();
    osd->OnSaveOsd();
    osd->OnSaveQuality();
    plan->OnSave();
    EXPECT_EQ(Tip(osd.get()), QString());
    EXPECT_EQ(Tip(plan.get()), QString());
  }
  EXPECT_EQ(Calls(), 1);  // the session only
}

TEST_F(VumoPagesTest, TimeFollowsThePcWhileTickedAndSavesWhatItShows) {
  auto page = Open<VumoTime>();
  auto* date = Child<QDateEdit>(page.get(), 1037);
  auto* time = Child<QTimeEdit>(page.get(), 1038);
  EXPECT_EQ(date->date(), QDate::currentDate());
  const QDate past(2001, 2, 3);
  date->setDate(past);
  Child<QAbstractButton>(page.get(), 1052)->click();  // ticked
  // The fake clock only makes the page's timer fall due; the date it then fills in is the PC's
  // real one. One period is enough while the box is ticked, and three change nothing once it is
  // cleared.
  PageEnv::Advance(VumoTime::kSyncMs);
  EXPECT_EQ(date->date(), QDate::currentDate());
  Child<QAbstractButton>(page.get(), 1052)->click();  // cleared
  date->setDate(past);
  time->setTime(QTime(4, 5, 6));
  PageEnv::Advance(3 * VumoTime::kSyncMs);
  EXPECT_EQ(date->date(), past);

  SetQxpResult("[Success]");
  Child<QAbstractButton>(page.get(), 1054)->click();
  ASSERT_TRUE(WaitResults(*page, 1));
  EXPECT_EQ(Tip(page.get()), "Save Success");
  // QDateTime takes the date and time as local time here, so the page has to send the local time
  // it shows as seconds since the Unix epoch.
  const qint64 seconds = QDateTime(past, QTime(4, 5, 6)).toSecsSinceEpoch();
  EXPECT_EQ(Commands(), std::vector<std::string>{"timecfg -act set -time " + std::to_string(seconds)});
}

}  // namespace

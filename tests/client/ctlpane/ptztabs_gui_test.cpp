// The preset, track, pattern and auto-pan pages offscreen: the command of
// every button from the page's choices, the preset display that follows the
// camera's list, and the right.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../outside/DeviceConfig/include/DeviceConfig.h"  // before its control header
#include "PtzPan.h"
#include "PtzPattern.h"
#include "PtzPreset.h"
#include "PtzTrack.h"
#include "device_config_control.h"
#include "support/pane_rig.h"

namespace {

using panetest::CameraRig;
using panetest::PaneWorld;
using Commands = std::vector<std::string>;

// Four pages share one camera selector here, and a test switches them all by assigning selected_
// before it attaches or clicks. The pages start with no camera, so a test that needs one makes a
// CameraRig and points selected_ at its item.
class PtzTabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DCTest_Reset();
    // Captures this and reads selected_ at the time of the call, so a camera assigned after SetUp
    // is seen by pages that were built earlier.
    auto camera = [this] { return selected_; };
    preset_ = std::make_unique<PtzPreset>(3013, camera);
    track_ = std::make_unique<PtzTrack>(3014, camera);
    pattern_ = std::make_unique<PtzPattern>(3015, camera);
    pan_ = std::make_unique<PtzPan>(3016, camera);
    for (QWidget* w : Pages()) w->show();
  }
  void TearDown() override {
    preset_.reset();
    track_.reset();
    pattern_.reset();
    pan_.reset();
  }
  std::vector<QWidget*> Pages() { return {preset_.get(), track_.get(), pattern_.get(), pan_.get()}; }
  // The cast is unchecked, so T must be the real class of the control. Ids are looked up within a
  // page and repeat between pages: 1002 is a button on the preset, the track and the pan page
  // alike.
  template <class T>
  T* Get(QWidget* page, int id) {
    return static_cast<T*>(ctlpane::Control(page, id));
  }
  void Click(QWidget* page, int id) { QTest::mouseClick(ctlpane::Control(page, id), Qt::LeftButton); }
  // Reads the first column of the preset page's list in display order, to be compared with an
  // expected list in one step.
  QStringList Rows() {
    QStringList rows;
    auto* list = Get<QTreeWidget>(preset_.get(), 3057);
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(0);
    return rows;
  }
  // The same reading from the track page's combo box, so that one expected list can check both
  // displays.
  QStringList TrackPresets() {
    QStringList rows;
    auto* box = Get<QComboBox>(track_.get(), 3060);
    for (int i = 0; i < box->count(); ++i) rows << box->itemText(i);
    return rows;
  }

  // Declared before the pages because its constructor ensures the Qt application that widgets
  // need. Members are destroyed in reverse order, so it also outlasts them.
  PaneWorld world_;
  TreeItemData_IPCam* selected_ = nullptr;
  std::unique_ptr<PtzPreset> preset_;
  std::unique_ptr<PtzTrack> track_;
  std::unique_ptr<PtzPattern> pattern_;
  std::unique_ptr<PtzPan> pan_;
};

// Sets a distinct choice in the pages' controls first, then presses the buttons one by one and
// compares the complete command texts. The double spaces in some of the expected commands are part
// of that comparison.
TEST_F(PtzTabsTest, EveryButtonSendsItsCommandWithThePagesChoices) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  // The track page's presets come from a list reply.
  rig.camera.AddListener(track_.get());
  rig.Reply(kPresetListCommand, "[Success]num=2;3:door;12:gate;");
  // Index 1 is the second entry of the reply, preset 12, and this is why buttons 3062 and 1002 of
  // the track page send -data1 12: the preset's number goes out and not its position.
  Get<QComboBox>(track_.get(), 3060)->setCurrentIndex(1);
  Get<QComboBox>(track_.get(), 1145)->setCurrentIndex(2);
  // The preset page sends the index plus one, so index 6 becomes -data2 7. The track, pattern and
  // pan pages send their index unchanged.
  Get<QComboBox>(preset_.get(), 1145)->setCurrentIndex(6);
  Get<QLineEdit>(preset_.get(), 1101)->setText("5");
  Get<QLineEdit>(preset_.get(), 1102)->setText("Front door");
  Get<QComboBox>(pattern_.get(), 3066)->setCurrentIndex(3);
  Get<QLineEdit>(pattern_.get(), 3074)->setText("round");
  Get<QComboBox>(pan_.get(), 3075)->setCurrentIndex(1);
  Get<QLineEdit>(pan_.get(), 1101)->setText("25");
  Get<QLineEdit>(pan_.get(), 1102)->setText("yard");
  // Drops whatever the setup caused to be sent, so that the first case sees its own command alone.
  rig.TakeCommands();

  struct Case {
    QWidget* page;
    int id;
    Commands sent;
  } cases[] = {
      {preset_.get(), 1002, {"pelcod20ctrl -type 2 -cmd 1 -data2 7"}},
      {preset_.get(), 1003, {"pelcod20ctrl -type 2 -cmd 2 -data2 5"}},
      {preset_.get(), 1004, {"pelcod20ctrl -type 2 -cmd 3 -data2 5", "pelcod20ctrl -type 9 -cmd 17 -data2 0"}},
      {preset_.get(), 3058, {"pelcod20ctrl -type 14 -cmd 7 -packet \"5-Front door\""}},
      {track_.get(), 1134, {"pelcod20ctrl -type 3 -cmd 1  -data2 2"}},
      {track_.get(), 1135, {"pelcod20ctrl -type 1 -cmd 9"}},
      {track_.get(), 1004, {"pelcod20ctrl -type 3 -cmd 3  -data2 2"}},
      {track_.get(), 3062, {"pelcod20ctrl -type 3 -cmd 5 -data1 12 -data2 2"}},
      {track_.get(), 1002, {"pelcod20ctrl -type 3 -cmd 6 -data1 12 -data2 2"}},
      {pattern_.get(), 3067, {"pelcod20ctrl -type 5 -cmd 1  -data2 3"}},
      {pattern_.get(), 3068, {"pelcod20ctrl -type 5 -cmd 2  -data2 3"}},
      {pattern_.get(), 3069, {"pelcod20ctrl -type 5 -cmd 3  -data2 3"}},
      {pattern_.get(), 3070, {"pelcod20ctrl -type 5 -cmd 4  -data2 3"}},
      {pattern_.get(), 3071, {"pelcod20ctrl -type 5 -cmd 5  -data2 3"}},
      {pan_.get(), 3076, {"pelcod20ctrl -type 4 -cmd 1  -data2 1"}},
      {pan_.get(), 1002, {"pelcod20ctrl -type 4 -cmd 2  -data2 1"}},
      {pan_.get(), 1003, {"pelcod20ctrl -type 4 -cmd 3  -data2 1"}},
      {pan_.get(), 1134, {"pelcod20ctrl -type 4 -cmd 4  -data2 1"}},
      {pan_.get(), 1135, {"pelcod20ctrl -type 4 -cmd 5  -data2 1"}},
      {pan_.get(), 3065, {"pelcod20ctrl -type 4 -cmd 7 -data1 25  -data2 1"}},
  };
  for (const Case& c : cases) {
    // The cases run on the same pages without resetting the choices. TakeCommands empties the
    // record after a click, so a command sent twice or late would show up in the comparison.
    Click(c.page, c.id);
    EXPECT_EQ(rig.TakeCommands(), c.sent) << c.page->objectName().toStdString() << " " << c.id;
  }
  // The hidden title buttons: not clickable, their commands when pressed.
  pattern_->OnButton(3072);
  pan_->OnButton(3058);
  // Number and title are joined inside the quoted packet: pattern index 3 with "round" gives
  // 3-round, and pan index 1 with "yard" gives 1-yard.
  EXPECT_EQ(rig.TakeCommands(), (Commands{"pelcod20ctrl -type 14 -cmd 10 -packet \"3-round\"",
                                          "pelcod20ctrl -type 14 -cmd 8 -packet \"1-yard\""}));
  EXPECT_TRUE(world_.alerts.empty());
}

// A combo box without a choice has index -1. The preset page adds one and sends 0, while the
// others send -1 as it is. The track page sends preset 0 for its empty list, and the empty pan
// field leaves nothing between -data1 and the two spaces before -data2.
TEST_F(PtzTabsTest, NothingChosenSendsTheIndexOfNoChoice) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  Click(preset_.get(), 1002);
  Click(track_.get(), 3062);
  Click(pattern_.get(), 3067);
  Click(pan_.get(), 3065);
  EXPECT_EQ(rig.TakeCommands(),
            (Commands{"pelcod20ctrl -type 2 -cmd 1 -data2 0", "pelcod20ctrl -type 3 -cmd 5 -data1 0 -data2 -1",
                      "pelcod20ctrl -type 5 -cmd 1  -data2 -1", "pelcod20ctrl -type 4 -cmd 7 -data1   -data2 -1"}));
}

TEST_F(PtzTabsTest, TitlesAndNumbersTakeOnlyWhatTheirCommandCanCarry) {
  auto* title = Get<QLineEdit>(preset_.get(), 1102);
  // Typed key by key, because setText would bypass a validator. The quote has to be dropped since
  // the title travels inside a quoted -packet argument, which it would end too early.
  QTest::keyClicks(title, "a\"b");
  EXPECT_EQ(title->text(), "ab");
  auto* id = Get<QLineEdit>(preset_.get(), 1101);
  // Of these eight characters the digits 1 and 3 remain. With the space and the dash kept, the
  // text would add an argument of its own to the command.
  QTest::keyClicks(id, "1 -cmd 3");
  EXPECT_EQ(id->text(), "13");
}

TEST_F(PtzTabsTest, ThePresetDisplaysFollowTheCamerasList) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  preset_->AttachCamera();
  track_->AttachCamera();
  EXPECT_EQ(rig.TakeCommands(), (Commands{kPresetListCommand, kPresetListCommand}));
  // Three entries give two rows: numbers are padded to three digits, preset 2 keeps its row
  // although its name is empty, and 210 is left out of both displays.
  rig.Reply(kPresetListCommand, "[Success]num=3;1:door;2:;210:over;");
  EXPECT_EQ(Rows(), (QStringList{"001 door", "002 "}));
  EXPECT_EQ(TrackPresets(), (QStringList{"001 door", "002 "}));
  // A row chosen in the list fills the ID.
  auto* list = Get<QTreeWidget>(preset_.get(), 3057);
  list->setCurrentItem(list->topLevelItem(1));
  // The field gets the plain number 2, not the padded 002 of the row.
  EXPECT_EQ(Get<QLineEdit>(preset_.get(), 1101)->text(), "2");

  // Only changes the camera took ask again, once by each page.
  const struct {
    const char* command;
    const char* ack;
    // True where the reply must make both pages request the list again. Clearing a preset sends
    // two commands, and it is the success of the second, type 9 cmd 17, that asks; the first one's
    // success does not.
    bool asks;
  } replies[] = {
      {"pelcod20ctrl -type 2 -cmd 3 -data2 2", "[Success]", false},
      {"pelcod20ctrl -type 9 -cmd 17 -data2 0", "[Failed]", false},
      {"pelcod20ctrl -type 9 -cmd 17 -data2 0", "[Success]", true},
      {"pelcod20ctrl -type 2 -cmd 1 -data2 4", "[Success]", true},
      {"pelcod20ctrl -type 14 -cmd 7 -packet \"4-hall\"", "[Success]", true},
  };
  for (const auto& r : replies) {
    rig.Reply(r.command, r.ack);
    const Commands expected = r.asks ? Commands{kPresetListCommand, kPresetListCommand} : Commands{};
    EXPECT_EQ(rig.TakeCommands(), expected)
        << r.command << " " << r.ack;
  }
  // A failed list changes nothing; a list without a count empties it.
  rig.Reply(kPresetListCommand, "[Failed]num=1;9:x;");
  // The two rows from before survive, although the failed reply carries an entry of its own.
  EXPECT_EQ(Rows().size(), 2);
  rig.Reply(kPresetListCommand, "[Success]");
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_TRUE(TrackPresets().isEmpty());
}

TEST_F(PtzTabsTest, AttachKeepsAPlayingCamerasListAndEmptiesOthers) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  // Gives both displays one row to keep or lose. The ASSERT macros return from this lambda alone,
  // so the test body goes on after a failure here.
  const auto fill = [&] {
    rig.Reply(kPresetListCommand, "[Success]num=1;4:hall;");
    ASSERT_EQ(Rows().size(), 1);
    ASSERT_EQ(TrackPresets().size(), 1);
  };
  rig.device.streamStatus = streamStatus_Playing;
  preset_->AttachCamera();
  track_->AttachCamera();
  fill();
  // Attaching again while the stream plays must leave the row on display, although no new reply
  // has come.
  preset_->AttachCamera();
  track_->AttachCamera();
  EXPECT_EQ(Rows().size(), 1);
  EXPECT_EQ(TrackPresets().size(), 1);
  // Paused: emptied until the reply.
  rig.device.streamStatus = streamStatus_Paused;
  preset_->AttachCamera();
  track_->AttachCamera();
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_TRUE(TrackPresets().isEmpty());
  // No device: kept. No camera: emptied.
  fill();
  // The last argument leaves this camera without an active device, which is a different case from
  // having no camera selected at all.
  CameraRig bare("ipcam", 0, 554, false);
  selected_ = &bare.camera;
  preset_->AttachCamera();
  track_->AttachCamera();
  EXPECT_EQ(Rows().size(), 1);
  selected_ = nullptr;
  preset_->AttachCamera();
  track_->AttachCamera();
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_TRUE(TrackPresets().isEmpty());
}

// A channel number above zero marks the recorder case here. Attaching hands the device to the
// library and sends no list request, whereas the cameras with channel 0 in the other tests are
// asked for their list.
TEST_F(PtzTabsTest, AnNvrChannelIsSelectedInTheLibraryInsteadOfAsked) {
  CameraRig channel("ipcam", 5, 6000);
  selected_ = &channel.camera;
  channel.device.streamStatus = streamStatus_Playing;
  track_->AttachCamera();
  DCTestDevice dev{};
  ASSERT_TRUE(DCTest_PtzDevice(&dev));
  // Channels count from one in the camera item and from zero in the library, so 5 arrives as 4.
  EXPECT_EQ(dev.channel, 4);
  EXPECT_EQ(dev.port, 6000);
  EXPECT_EQ(dev.window, ctlpane::WindowOf(track_.get()));
  EXPECT_TRUE(channel.TakeCommands().empty());
  // The buttons still go to the active device.
  Click(track_.get(), 1135);
  EXPECT_EQ(channel.TakeCommands(), Commands{"pelcod20ctrl -type 1 -cmd 9"});
}

TEST_F(PtzTabsTest, WithoutTheRightButtonsAndListRequestsAlertAndSendNothing) {
  CameraRig rig("ipcam", 0, 554);
  selected_ = &rig.camera;
  world_.refused.insert("Auth.PtzControl");
  preset_->AttachCamera();
  EXPECT_EQ(world_.alerts.size(), 1u);
  Click(preset_.get(), 1004);  // two commands, two alerts
  Click(pattern_.get(), 3067);
  Click(pan_.get(), 1002);
  // One alert for the refused list request, two for button 1004, which sends two commands, and one
  // for each of the two other buttons: 1 + 2 + 1 + 1 = 5.
  EXPECT_EQ(world_.alerts.size(), 5u);
  EXPECT_TRUE(rig.TakeCommands().empty());
}

}  // namespace

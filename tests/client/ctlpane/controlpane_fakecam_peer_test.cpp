// The control pane on the console page with a real camera session: a stored
// camera pointing at the scripted fake camera on loopback, shown in pane 0.
// The selection binds the pages, whose list requests travel as CMD requests
// and whose replies come back through the camera item; a held PTZ control
// sends its press and release.
#include <QComboBox>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConsolePage.h"
#include "ControlPane.h"
#include "DBMan.h"
#include "DeviceTreeCtrl.h"
#include "ImagePane.h"
#include "PtzPane.h"
#include "PtzPreset.h"
#include "PtzTrack.h"
#include "client/support/console_with_camera.h"
#include "client/support/db_fixture.h"
#include "client/support/pump_until.h"
#include "support/fake_camera.h"
#include "support/pane_rig.h"

namespace {

using clienttest::PumpUntil;

std::vector<std::string> CmdBodies(const fakecam::FakeCamera& cam) {
  std::vector<std::string> out;
  for (const auto& r : cam.Requests())
    if (r.method == "CMD") out.push_back(r.body);
  return out;
}

bool Holds(const std::vector<std::string>& bodies, const std::string& body) {
  for (const auto& b : bodies)
    if (b == body) return true;
  return false;
}

TEST(ControlPaneFakeCam, TheSelectedCameraAnswersThePagesOverItsSession) {
  panetest::PaneWorld world;
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.SetCmdReply("pelcod20cfg -act list -cmd 8", "[Success]num=2;1:door;7:gate;\r\n");
  cam.SetCmdReply("vicfg -act list", "[Success]bright=90;contrast=100;saturation=110;\r\n");
  cam.SetCmdReply("pelcod20ctrl", "[Success]\r\n");
  DbFiles files(world.env());
  ASSERT_TRUE(files.MakeDatabase());
  vyrtest::ConsoleWithCamera console;
  ASSERT_NO_FATAL_FAILURE(console.Open(files, cam.port(), "admin", "pw"));
  std::unique_ptr<ConsolePage>& page = console.page;
  CDBMan& db = console.db;
  ControlPane* pane = page->GetControlPane();
  ASSERT_NE(pane->TabCtrl(), nullptr);

  DeviceTreeCtrl* tree = page->GetDeviceTree();
  QTreeWidgetItem* item = tree->GetRootItem()->child(0);
  ASSERT_NE(item, nullptr);
  tree->setCurrentItem(item);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());

  // The selection binds the pages; their requests reach the camera.
  auto* presets = static_cast<QTreeWidget*>(ctlpane::Control(pane->GetPresetTab(), 3057));
  auto* trackPresets = static_cast<QComboBox*>(ctlpane::Control(pane->GetTrackTab(), 3060));
  ImagePane* image = pane->GetImagePane();
  ASSERT_TRUE(PumpUntil([&] { return presets->topLevelItemCount() == 2 && trackPresets->count() == 2; }, 15000));
  EXPECT_EQ(presets->topLevelItem(0)->text(0), "001 door");
  EXPECT_EQ(presets->topLevelItem(1)->text(0), "007 gate");
  EXPECT_EQ(trackPresets->itemText(1), "007 gate");
  ASSERT_TRUE(PumpUntil([&] { return image->Slider(ImagePane::kSaturation)->value() == 110; }, 15000));
  EXPECT_EQ(image->Slider(ImagePane::kBrightness)->value(), 90);
  const std::vector<std::string> asked = CmdBodies(cam);
  for (const char* body : {"version -act list\r\n", "vicfg -act list\r\n", "pelcod20cfg -act list -cmd 38\r\n",
                           "pelcod20cfg -act list -cmd 8\r\n"})
    EXPECT_TRUE(Holds(asked, body)) << body;

  // Up held and let go on the PTZ page.
  PtzPane* ptz = pane->GetPtzPane();
  QWidget* up = ctlpane::Control(ptz, 1000);
  pane->TabCtrl()->SelectItem(pane->TabCtrl()->FindItemByPageId(3011));
  QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
  QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
  ASSERT_TRUE(PumpUntil([&] { return Holds(CmdBodies(cam), "pelcod20ctrl   -type 1 -cmd 9\r\n"); }, 15000));
  EXPECT_TRUE(Holds(CmdBodies(cam), "pelcod20ctrl   -type 1 -cmd 1  -data2 30\r\n"));

  // Adding a preset asks both lists again once the camera took it.
  const size_t before = CmdBodies(cam).size();
  QTest::mouseClick(ctlpane::Control(pane->GetPresetTab(), 1002), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil(
      [&] {
        const auto bodies = CmdBodies(cam);
        int lists = 0;
        for (size_t i = before; i < bodies.size(); ++i) lists += bodies[i] == "pelcod20cfg -act list -cmd 8\r\n";
        return lists == 2;
      },
      15000));
  EXPECT_TRUE(Holds(CmdBodies(cam), "pelcod20ctrl -type 2 -cmd 1 -data2 0\r\n"));
  EXPECT_TRUE(world.alerts.empty());

  EXPECT_TRUE(page->PreClose());
  page.reset();
  db.Close();
}

}  // namespace

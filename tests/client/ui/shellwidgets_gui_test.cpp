/*
 * Checks that a window's placement survives a trip through the profile, that a dialog's menu items
 * are updated by handlers before the menu shows, and that object names turn into command ids. The
 * placement tests save from one widget, read the stored record as raw bytes, then restore it into
 * fresh widgets. The menu test tags actions with ids and opens the menu by emitting its signal, so
 * the handler object sees the ids in menu order. A QApplication has to exist before a test creates
 * widgets.
 */
#include <QAction>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CmdUI.h"
#include "WindowPlacement.h"
#include "client/support/client_env.h"
#include "qt_test_app.h"
#include "platform/profile.h"

namespace {

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureQtApp(); }
  ClientEnv env_;
};

TEST_F(PlacementTest, SavesTheRecordAndRestoresIt) {
  QWidget saved;
  saved.setGeometry(40, 50, 320, 200);
  // The second argument chooses the direction: true saves the widget's placement, false restores
  // it.
  ASSERT_TRUE(PersistWindowPlacement(&saved, true, "CMainFrame", true));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::AppProfile().GetBinary("Setting", "CMainFrame", &bytes));
  ASSERT_EQ(bytes.size(), 44u);
  // Reads the i-th little-endian 32-bit value. The top byte is widened to unsigned first, because
  // shifting it by 24 as an int could overflow. Field 9 holds 0x68 0x01 0 0, which is 360.
  auto field = [&](size_t i) {
    return static_cast<int32_t>(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                                static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
  };
  EXPECT_EQ(field(0), 44);
  EXPECT_EQ(field(2), 1);  // normal
  EXPECT_EQ(field(7), 40);
  EXPECT_EQ(field(8), 50);
  // The rectangle is kept as edges, not as a size: 40 + 320 = 360 and 50 + 200 = 250.
  EXPECT_EQ(field(9), 360);
  EXPECT_EQ(field(10), 250);

  QWidget restored;
  ASSERT_TRUE(PersistWindowPlacement(&restored, false, "CMainFrame", true));
  EXPECT_EQ(restored.geometry().size(), QSize(320, 200));
  EXPECT_TRUE(restored.isVisible());

  QWidget hidden;
  // The entry was saved as "CMainFrame", so finding it here shows that names match whatever their
  // case.
  ASSERT_TRUE(PersistWindowPlacement(&hidden, false, "cmainframe", false));
  EXPECT_EQ(hidden.geometry().size(), QSize(320, 200));
  EXPECT_FALSE(hidden.isVisible());  // keep-show false hides
}

TEST_F(PlacementTest, OnlyA44ByteEntryRestores) {
  // One 32-bit field too few, one too many, and no data at all.
  const std::vector<uint8_t> sizes[] = {std::vector<uint8_t>(40, 0), std::vector<uint8_t>(48, 0), {}};
  for (const auto& entry : sizes) {
    platform::AppProfile().WriteBinary("Setting", "Pane", entry.data(), entry.size());
    QWidget w;
    w.setGeometry(1, 2, 30, 40);
    EXPECT_FALSE(PersistWindowPlacement(&w, false, "Pane", true)) << entry.size();
    EXPECT_EQ(w.geometry(), QRect(1, 2, 30, 40));
    EXPECT_FALSE(w.isVisible());
  }
  platform::AppProfile().WriteString("Setting", "Pane", "00112233");  // bad checksum
  QWidget w;
  EXPECT_FALSE(PersistWindowPlacement(&w, false, "Pane", true));
  EXPECT_FALSE(PersistWindowPlacement(&w, false, "Absent", true));
}

// Update handlers of a dialog: 100 disabled, 101 checked, 200 (a pop-up's
// first item) disabled; ids it does not know are left alone.
class Handlers : public CmdUITarget {
 public:
  bool OnUpdateCmdUI(CCmdUI* ui) override {
    // Recorded before the switch, so ids without a handler, such as 102, are seen too.
    seen.push_back(ui->m_nID);
    switch (ui->m_nID) {
      case 100: ui->Enable(false); return true;
      case 101: ui->SetCheck(1); return true;
      case 200: ui->Enable(false); ui->SetCheck(1); return true;
      default: return false;
    }
  }
  std::vector<unsigned> seen;
};

TEST(DialogMenu, HandlersRunBeforeThePopUpShows) {
  EnsureQtApp();
  QMenu menu;
  QAction* a100 = menu.addAction("a");
  SetCommandId(a100, 100);
  QAction* a101 = menu.addAction("b");
  SetCommandId(a101, 101);
  menu.addSeparator();
  QAction* other = menu.addAction("c");
  SetCommandId(other, 102);
  menu.addAction("no id");
  QMenu* sub = menu.addMenu("sub");
  QAction* a200 = sub->addAction("s");
  SetCommandId(a200, 200);
  // A pop-up without items has no first item to ask about, so it adds nothing to the ids seen.
  menu.addMenu("empty");

  Handlers handlers;
  InstallDialogMenuUpdate(&handlers, &menu);
  EXPECT_TRUE(handlers.seen.empty());
  emit menu.aboutToShow();
  EXPECT_EQ(handlers.seen, (std::vector<unsigned>{100, 101, 102, 200}));
  EXPECT_FALSE(a100->isEnabled());
  EXPECT_TRUE(a101->isChecked());
  EXPECT_TRUE(other->isEnabled());
  EXPECT_FALSE(sub->menuAction()->isEnabled());  // through its first item
  EXPECT_FALSE(sub->menuAction()->isChecked());
  EXPECT_TRUE(a200->isEnabled());  // the sub-menu's own items wait for it to open
}

TEST(CommandIds, OnlyDecimalNames) {
  QObject o;
  // 0 means no id, so the name "0" gives the same answer as a bad name. The last one is the
  // largest 32-bit value and must not wrap or be clamped.
  const std::pair<const char*, unsigned> names[] = {{"1137", 1137}, {"", 0}, {"title", 0}, {"+5", 0},
                                                    {" 5", 0},      {"12a", 0}, {"0", 0},   {"4294967295", 4294967295u}};
  for (const auto& [name, id] : names) {
    o.setObjectName(name);
    EXPECT_EQ(CommandId(&o), id) << name;
  }
}

}  // namespace

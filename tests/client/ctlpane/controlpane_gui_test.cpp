// The control pane offscreen: its six pages in the stacked-tab control, the
// default arrangement of a first start, the arrangement kept between runs,
// and the texts after a language change.
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ControlPane.h"
#include "ImagePane.h"
#include "LangMan.h"
#include "PtzPane.h"
#include "PtzPreset.h"
#include "PtzTrack.h"
#include "client/support/text_fit.h"
#include "livehost.h"
#include "platform/profile.h"
#include "support/pane_rig.h"

namespace {

using panetest::PaneWorld;

// A plain copy of what a tab item shows; the defaulted comparison lets whole lists be compared in
// one expectation.
struct Item {
  int page;
  std::string caption;
  bool button;
  bool visible;
  bool operator==(const Item&) const = default;
};

// Keeps the control's own order and includes hidden items, so a comparison checks order and
// visibility as well as captions.
std::vector<Item> Items(const ControlPane& pane) {
  std::vector<Item> out;
  OutlookTabCtrlBase* tabs = pane.TabCtrl();
  for (int i = 0; i < tabs->GetItemCount(); ++i) {
    const auto* item = tabs->GetItem(i);
    out.push_back({OutlookTabCtrlBase::PageId(item->page), item->caption.c_str(), item->isButton, item->visible});
  }
  return out;
}

// The camera getter returns null, so these panes run with no camera. Create is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value. Without show, isVisible would
// be false for every page, as a child counts as visible only when its parents are.
std::unique_ptr<ControlPane> MakePane() {
  auto pane = std::make_unique<ControlPane>([] { return nullptr; });
  pane->resize(200, 400);
  EXPECT_TRUE(pane->Create());
  pane->show();
  return pane;
}

// Each test gets a new world_, and as a member it outlives the panes, which are locals of the test
// bodies.
class ControlPaneTest : public ::testing::Test {
 protected:
  PaneWorld world_;
};

TEST_F(ControlPaneTest, FirstStartShowsThreeTabsThreeButtonsAndThePtzPage) {
  auto pane = MakePane();
  EXPECT_EQ(Items(*pane), (std::vector<Item>{{3011, "PTZ Control", false, true},
                                             {3012, "Image Setting", false, true},
                                             {3013, "Preset", false, true},
                                             {3014, "Track", true, true},
                                             {3015, "Pattern", true, true},
                                             {3016, "Auto Pan", true, true}}));
  EXPECT_EQ(pane->TabCtrl()->GetSelectedItem()->page, pane->GetPtzPane());
  EXPECT_TRUE(pane->GetPtzPane()->isVisible());
  EXPECT_FALSE(pane->GetImagePane()->isVisible());
  EXPECT_EQ(pane->TabCtrl()->geometry(), pane->rect());
  // The pane is already shown, so Qt delivers the resize at once and the geometry can be checked
  // without running the event loop.
  pane->resize(230, 420);
  EXPECT_EQ(pane->TabCtrl()->geometry(), QRect(0, 0, 230, 420));
}

TEST_F(ControlPaneTest, TheArrangementIsKeptBetweenRunsAndABadOneReplaced) {
  {
    // The inner scope destroys this pane before the next is made, which stands for the end of one
    // run and the start of another.
    auto pane = MakePane();
    OutlookTabCtrlBase* tabs = pane->TabCtrl();
    // With one tab, 3011 stays a tab and 3012 and 3013 turn into buttons, as the expected list
    // below has it. 3015 stays in that list, marked as not visible.
    tabs->SetTabCount(1);
    tabs->FindItemByPageId(3015)->visible = false;
    tabs->Update();
    tabs->SelectItem(tabs->FindItemByPageId(3013));
  }
  const std::vector<Item> expected = {{3011, "PTZ Control", false, true}, {3012, "Image Setting", true, true},
                                      {3013, "Preset", true, true},       {3014, "Track", true, true},
                                      {3015, "Pattern", true, false},     {3016, "Auto Pan", true, true}};
  {
    // This pane too is gone before the bad value is written, so nothing it stores can replace that
    // value.
    auto pane = MakePane();
    EXPECT_EQ(Items(*pane), expected);
    EXPECT_EQ(pane->TabCtrl()->GetSelectedItem()->page, pane->GetPresetTab());
  }
  // A stored value that cannot be read gives way to the default one.
  platform::Profile profile = platform::AppProfile();
  ASSERT_TRUE(profile.WriteString(OutlookTabCtrlBase::kStateSection, OutlookTabCtrlBase::kStateValue, "0600"));
  auto pane = MakePane();
  EXPECT_EQ(pane->TabCtrl()->GetTabCount(), 3);
  EXPECT_EQ(pane->TabCtrl()->GetButtonCount(), 3);
  std::string value;
  // The unreadable value is gone from the profile while the new pane is still alive; the defaults
  // are not stored in its place at that point.
  EXPECT_FALSE(profile.GetString(OutlookTabCtrlBase::kStateSection, OutlookTabCtrlBase::kStateValue, &value));
}

TEST_F(ControlPaneTest, ALanguageChangeRetranslatesCaptionsAndPagesButNotFilledLists) {
  auto pane = MakePane();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before LoadLanguages reads it.
  std::ofstream(world_.env().res() + "/lang/9999.lng")
      << "[settings]\nlcid=9999\ndesc=Test\n\n[250]\n3015=Blende\n\n[251]\n3018=Helligkeit\n\n"
         "[1075]\n1002=Neu\n\n[String]\n4010=Schwenken\n209=Position\n208=Standard\n";
  CLangMan& lang = LiveLang();
  ASSERT_EQ(lang.LoadLanguages(9999), 1);
  pane->Retranslate();
  // Going back before the checks keeps a failed one from leaving the test language loaded. The
  // pane is not retranslated again, so it still shows the test texts.
  lang.LoadLanguages(1033);

  // Tab captions come from the [String] section: 4010 names page 3011 and 209 names page 3013.
  EXPECT_EQ(pane->TabCtrl()->FindItemByPageId(3011)->caption, CStringEx("Schwenken"));
  EXPECT_EQ(pane->TabCtrl()->FindItemByPageId(3013)->caption, CStringEx("Position"));
  // Here 3015 is a control on the PTZ page, not the tab page with the same number. Control 1005
  // has no entry of its own in the file; its "Standard" is string 208.
  const struct {
    QWidget* page;
    int id;
    const char* text;
  } texts[] = {{pane->GetPtzPane(), 3015, "Blende"},
               {pane->GetImagePane(), 3018, "Helligkeit"},
               {pane->GetImagePane(), 1005, "Standard"},
               {pane->GetPresetTab(), 1002, "Neu"}};
  for (const auto& t : texts)
    EXPECT_EQ(ctlpane::Control(t.page, t.id)->property("text").toString(), t.text) << t.id;
  // The preset numbers were written when the page was made.
  EXPECT_EQ(static_cast<QComboBox*>(ctlpane::Control(pane->GetPresetTab(), 1145))->itemText(0), "Preset 1");
}

// At the height the pane asks for, every page shows whole under the default
// arrangement (the PTZ page's Zoom row was below the tabs' top), with its
// texts there and fitting in both languages.
TEST_F(ControlPaneTest, AtItsPreferredHeightEveryPageShowsWhole) {
  auto pane = MakePane();
  // Fatal, because the height is used to size the pane next.
  ASSERT_GT(pane->PreferredHeight(), 0);
  pane->resize(200, pane->PreferredHeight());
  OutlookTabCtrlBase* tabs = pane->TabCtrl();
  CLangMan& lang = LiveLang();
  for (int lcid : {1033, 2052}) {
    SCOPED_TRACE(lcid);
    ASSERT_EQ(lang.LoadLanguages(lcid), 1);
    // Makes sure the language really changed, so that the loop does not measure the same texts
    // twice.
    ASSERT_EQ(lang.CurrentLcid(), lcid);
    pane->Retranslate();
    for (int i = 0; i < tabs->GetItemCount(); ++i) {
      auto* item = tabs->GetItem(i);
      // Selecting the item brings its page to the front; the checks below need it visible, since
      // childrenRect leaves hidden children out.
      tabs->SelectItem(item);
      QWidget* page = item->page;
      ASSERT_TRUE(page->isVisible()) << i;
      // QRect::bottom is the last row inside the rectangle, so a page 300 high has room down to
      // row 299.
      EXPECT_LE(page->childrenRect().bottom(), page->height() - 1) << i;
      EXPECT_EQ(clienttest::TextFaults(page), std::vector<std::string>{}) << i;
    }
  }
  lang.LoadLanguages(1033);
  // Looked up by its id, so this row is checked even if it were hidden and therefore missing from
  // childrenRect above.
  QWidget* zoom = ctlpane::Control(pane->GetPtzPane(), 1011);
  EXPECT_LE(zoom->geometry().bottom(), pane->GetPtzPane()->height() - 1);
}

}  // namespace

// Tool tips of a skinned control's children: pairs of child id and string id,
// texts from the control's resource module's string table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <string>
#include <vector>

#include "support/tessel_env.h"
#include "tessel/basewnd.h"
#include "tessel/resmodule.h"

namespace {

using tesseltest::App;
using tesseltest::ScopedEnv;

// Gives each test a control with children 10, 11 and 12, a grandchild 13 and two resource modules.
// Both modules define string 5001 with different texts, so a tip shows which module it came from.
class ToolTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Valid lines are mixed with ones to be passed over: no equals sign, a key that is no number,
    // no key, an empty text, and a second 5001. The id 70000 does not fit in 16 bits.
    env_.WriteFile("res/lib/strings.txt",
                   "5001=Play\r\n5002=Stop all\n5003\nbad=1\n=9\n5004=\n5001=Later line\n70000=Wide\n");
    env_.WriteFile("res/own/strings.txt", "5001=Own play\n");
    lib_ = tessel::LoadResourceModule("lib");
    own_ = tessel::LoadResourceModule("own");
    ASSERT_NE(lib_, 0u);
    ASSERT_NE(own_, 0u);
    CBaseWnd::SetResourceHandle(lib_);
    for (int id : {10, 11, 12}) Child(id);
    // A grandchild is no child of the control.
    auto* deep = new QWidget(Child(10));
    deep->setObjectName("13");
  }
  void TearDown() override {
    // The shared handle is cleared before the modules are freed, so it does not outlive them.
    CBaseWnd::SetResourceHandle(0);
    tessel::FreeResourceModule(lib_);
    tessel::FreeResourceModule(own_);
  }
  QWidget* Child(int id) {
    // Finds the child or makes it, so calling this again with the same id adds no duplicate.
    if (auto* w = control_.findChild<QWidget*>(QString::number(id))) return w;
    auto* w = new QWidget(&control_);
    w->setObjectName(QString::number(id));
    return w;
  }
  std::vector<std::string> Tips() {
    std::vector<std::string> out;
    for (int id : {10, 11, 12, 13})
      out.push_back(control_.findChild<QWidget*>(QString::number(id))->toolTip().toStdString());
    return out;
  }

  ScopedEnv env_;
  // Members are initialised in order of declaration, so the application exists before control_, a
  // widget, is built. SetUp would be too late.
  int app_ = (App(), 0);  // before any widget
  HINSTANCE lib_ = 0;
  HINSTANCE own_ = 0;
  CBaseWnd control_;
};

TEST_F(ToolTipTest, PairsGiveTheirChildrenTheModulesTexts) {
  struct Case {
    const char* name;
    std::vector<UINT> ids;
    std::vector<std::string> tips;  // children 10, 11, 12, 13 (a grandchild)
  };
  const std::vector<Case> cases = {
      {"two pairs", {10, 5001, 11, 5002}, {"Play", "Stop all", "", ""}},
      {"odd count: the last entry is alone", {10, 5002, 12}, {"Stop all", "", "", ""}},
      {"a missing child adds nothing", {99, 5001, 12, 5001}, {"", "", "Play", ""}},
      {"a grandchild is not found", {13, 5001}, {"", "", "", ""}},
      {"a missing or malformed string adds nothing", {10, 5003, 11, 7777, 12, 0}, {"", "", "", ""}},
      {"the first line of an id counts", {10, 5001, 11, 70000}, {"Play", "Wide", "", ""}},
      {"no entries", {}, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The control is shared by all cases, so tips left by the previous one are wiped first.
    for (int id : {10, 11, 12}) Child(id)->setToolTip(QString());
    control_.AddToolTip(c.ids.data(), int(c.ids.size()));
    EXPECT_EQ(Tips(), c.tips);
  }
  // A null list must be accepted whatever the count says.
  control_.AddToolTip(nullptr, 4);
  // The control's own module comes before the library's.
  control_.SetPrivateResourceHandle(own_);
  const UINT pair[] = {11, 5001};
  control_.AddToolTip(pair, 2);
  EXPECT_EQ(Child(11)->toolTip(), "Own play");
  // A module that is gone gives nothing.
  control_.SetPrivateResourceHandle(0);
  // With both handles at 0 there is no table to search, so child 12 keeps its empty tip.
  CBaseWnd::SetResourceHandle(0);
  const UINT other[] = {12, 5002};
  control_.AddToolTip(other, 2);
  EXPECT_EQ(Child(12)->toolTip(), "");
}

TEST_F(ToolTipTest, HoveringTheChildShowsItsTip) {
  control_.resize(200, 100);
  Child(10)->setGeometry(10, 10, 50, 30);
  control_.show();
  const UINT pair[] = {10, 5002};
  control_.AddToolTip(pair, 2);
  QWidget* child = Child(10);
  // Sent directly, so the test need not wait for the hover delay. The event carries the same point
  // in the child's and in screen coordinates.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), child->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(child, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Stop all");
  // The tip is shared by the whole application, so it is hidden before the next test.
  QToolTip::hideText();
}

}  // namespace

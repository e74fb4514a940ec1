// The side splitter, the background static, the tooltip by id and the tab
// control with a close area, offscreen.
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "mfctabctrlex.h"
#include "splitter.h"
#include "staticbk.h"
#include "strivo/support/fake_trace_viewer.h"
#include "widgetmsg.h"
#include "widgets_env.h"
#include "wzdtooltipctrl.h"

namespace {

using widgetstest::App;
using widgetstest::RecordingWidget;
using widgetstest::ScopedResDir;
using widgetstest::Shot;
using widgetstest::Solid;

// Writes the splitter's images into a resource directory of its own before each test, so that a
// single pixel of a button tells which image it draws.
class SidePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each state of each image its own colour, so the picture says which shows.
    int i = 0;
    for (const char* kind : {"push", "pull"}) {
      for (const char* state : {"normal", "hover", "down"}) {
        // i grows before it is used, so red runs 20, 40, 60 for push and 80, 100, 120 for pull.
        // PushNormal and PullNormal repeat the first of each three and must follow any change in
        // the order of these loops.
        res_.Write(std::string("red/side_") + kind + "_" + state + ".png", Solid(12, 60, QColor(20 * ++i, 0, 0)));
      }
    }
  }
  QColor PushNormal() const { return QColor(20, 0, 0); }
  QColor PullNormal() const { return QColor(80, 0, 0); }

  widgetstest::AppGuard app_;
  ScopedResDir res_;
};

TEST_F(SidePanelTest, TwoClicksOnTheSplitterPostCollapsedThenExpanded) {
  RecordingWidget console;
  Splitter splitter(&console);
  // The splitter is a window of its own although it has a parent widget.
  EXPECT_TRUE(splitter.isWindow());
  EXPECT_EQ(splitter.parentWidget(), &console);
  splitter.resize(12, 60);
  splitter.SetTarget(console.hwnd());
  splitter.show();
  ImageButton* button = splitter.Button();
  EXPECT_EQ(button->objectName(), "103");
  EXPECT_EQ(button->geometry(), splitter.rect());
  EXPECT_EQ(Shot(*button).pixelColor(6, 30), PushNormal());

  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, 30));
  EXPECT_TRUE(splitter.IsCollapsed());
  // The state flips during the click, but the message is posted and reaches the console only when
  // the queue is pumped.
  platform::qt::PumpNow();
  ASSERT_EQ(console.got.size(), 1u);
  EXPECT_EQ(console.got[0].message, vyrui::kMsgSidePanel);
  // wparam carries the new state: 1 for collapsed, 0 for expanded.
  EXPECT_EQ(console.got[0].wparam, 1u);
  QTest::mouseMove(button, QPoint(-5, -5));  // leave: the normal image shows
  // Sent by hand so that the button surely drops its hover image; otherwise the pixel could be 100
  // and not 80.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  EXPECT_EQ(Shot(*button).pixelColor(6, 30), PullNormal());

  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, 30));
  QApplication::sendEvent(button, &leave);
  platform::qt::PumpNow();
  ASSERT_EQ(console.got.size(), 2u);
  EXPECT_EQ(console.got[1].wparam, 0u);
  EXPECT_EQ(Shot(*button).pixelColor(6, 30), PushNormal());
  EXPECT_EQ(button->geometry(), splitter.rect());
}

TEST_F(SidePanelTest, WithoutATargetTheSplitterFlipsAndPostsNothing) {
  RecordingWidget console;
  Splitter splitter(&console);
  splitter.resize(20, 100);
  splitter.show();
  QTest::mouseClick(splitter.Button(), Qt::LeftButton, {}, QPoint(3, 3));
  platform::qt::PumpNow();
  EXPECT_TRUE(splitter.IsCollapsed());
  // The parent is not used as a default target: without SetTarget it hears nothing.
  EXPECT_TRUE(console.got.empty());
  // The button follows each resize of the splitter, whatever the size of its images.
  splitter.resize(30, 90);
  EXPECT_EQ(splitter.Button()->geometry(), QRect(0, 0, 30, 90));
}

// Puts a bar with two buttons on a page that records its messages: one button's id is forwarded,
// the other's is not.
class StaticBKTest : public SidePanelTest {
 protected:
  void SetUp() override {
    // The base writes the images, so it goes first.
    SidePanelTest::SetUp();
    ASSERT_TRUE(bar_.Create(&page_, CRect(0, 0, 300, 40), 200, WS_CHILD | WS_VISIBLE));
    button_ = std::make_unique<ImageButton>(&bar_);
    button_->setObjectName("303");
    button_->resize(20, 20);
    other_ = std::make_unique<ImageButton>(&bar_);
    other_->setObjectName("399");  // not in the table
    other_->resize(20, 20);
    // Shown last, because Qt shows the existing children along with their parent, while a child
    // added to a visible parent stays hidden.
    page_.show();
  }
  // The order of these members matters. They are destroyed in reverse, so the buttons go before
  // the bar and the bar before the page. In another order a parent would delete children that it
  // does not own, and they would be destroyed twice.
  RecordingWidget page_;
  StaticBK bar_;
  std::unique_ptr<ImageButton> button_, other_;
};

TEST_F(StaticBKTest, TheTableOfForwardedCommands) {
  struct Case {
    uint16_t id;
    // The one notification code that is forwarded for this id: 1 is a selection change, 0 a click,
    // and -1 means that nothing is forwarded.
    int code;
  } cases[] = {{300, 1}, {301, 1}, {309, 1}, {311, 1}, {303, 0}, {304, 0}, {305, 0}, {306, 0},
               {307, 0}, {310, 0}, {312, 0}, {313, 0}, {314, 0}, {33802, 0}, {302, -1}, {308, -1}};
  // 302 and 308 lie among forwarded ids yet give -1, so the table cannot be replaced by a range
  // check.
  for (const Case& c : cases) EXPECT_EQ(StaticBK::ForwardedCode(c.id), c.code) << c.id;
}

TEST_F(StaticBKTest, AChildsCommandGoesToTheReceiverWithItsCodeAndHandle) {
  RecordingWidget receiver;
  bar_.SetMsgReceiver(receiver.hwnd());
  QTest::mouseClick(button_.get(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(other_.get(), Qt::LeftButton, {}, QPoint(5, 5));
  // A combo box's selection change (code 1) and a click code it does not
  // listen for.
  const HWND bar = platform::qt::FindWindowFor(&bar_);
  // A label can stand for the combo box, since the command is sent by hand and only the id and the
  // handle count.
  QLabel combo(&bar_);
  combo.setObjectName("300");
  platform::SendMessage(bar, WM_COMMAND, MAKEWPARAM(300, vyrui::CBN_SELCHANGE), platform::qt::WindowFor(&combo));
  platform::SendMessage(bar, WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), 0);
  // Of four commands two arrive: 399 is not in the table, and 300 is forwarded for code 1 only.
  // They are sent, not posted, so no pump is needed first.
  ASSERT_EQ(receiver.got.size(), 2u);
  EXPECT_EQ(receiver.got[0].message, WM_COMMAND);
  EXPECT_EQ(receiver.got[0].wparam, MAKEWPARAM(303, BN_CLICKED));
  EXPECT_EQ(receiver.got[0].lparam, platform::qt::FindWindowFor(button_.get()));
  EXPECT_EQ(receiver.got[1].wparam, MAKEWPARAM(300, vyrui::CBN_SELCHANGE));
  EXPECT_EQ(receiver.got[1].lparam, platform::qt::FindWindowFor(&combo));
}

TEST_F(StaticBKTest, WithoutALiveReceiverEachCommandIsTracedAndNothingSent) {
  ScopedRuntimeDir rt;
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  HWND gone = 0;
  {
    // The receiver dies at the end of this block, which leaves a handle that no longer names a
    // window.
    RecordingWidget receiver;
    gone = receiver.hwnd();
  }
  bar_.SetMsgReceiver(gone);
  // Drops what the page recorded while it was set up, so the last check shows that the clicks do
  // not fall back to the parent.
  page_.got.clear();
  QTest::mouseClick(button_.get(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(button_.get(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(viewer.WaitForCount(2, 3000));
  char expected[64];
  snprintf(expected, sizeof expected, "invalid m_hWndMsgReceiver = 0x%x", gone);
  int hits = 0;
  // Other trace lines may be among these, so only those with the exact text and level are counted,
  // one for each click.
  for (const std::string& line : viewer.Lines()) {
    FakeTraceViewer::Line parsed;
    if (FakeTraceViewer::Parse(line, &parsed) && parsed.message == expected && parsed.level == 3) ++hits;
  }
  EXPECT_EQ(hits, 2);
  EXPECT_TRUE(page_.got.empty());
}

TEST_F(SidePanelTest, TooltipToolsAreFoundByControlId) {
  QWidget dialog;
  QLabel a(&dialog), b(&dialog);
  a.setObjectName("1201");
  b.setObjectName("1202");
  CWzdToolTipCtrl tips(&dialog);
  tips.AddWindowTool(1202, "Zoom in");
  // No child has this id, so the call must do nothing, and the label without a tool keeps an empty
  // tip.
  tips.AddWindowTool(1999, "nobody");
  EXPECT_EQ(b.toolTip(), "Zoom in");
  EXPECT_TRUE(a.toolTip().isEmpty());
}

TEST_F(SidePanelTest, TheCloseAreaRemovesTheActiveTabAndDeletesItsPageWhenAsked) {
  CMFCTabCtrlEx tabs;
  tabs.resize(300, 200);
  tabs.show();
  QTest::mouseClick(tabs.cornerWidget(), Qt::LeftButton, {}, QPoint(4, 4));  // no tabs: nothing happens
  EXPECT_EQ(tabs.count(), 0);

  // A QPointer turns null when its widget is deleted, so the test can ask about a page after its
  // tab is gone.
  QPointer<QWidget> kept = new QWidget, deleted = new QWidget, other = new QWidget;
  tabs.addTab(other, "One");
  tabs.addTab(kept, "Two");
  tabs.setCurrentIndex(1);
  QWidget* area = tabs.cornerWidget(Qt::TopRightCorner);
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->isVisible());
  const QRect box = tabs.GetTabCloseButton();
  EXPECT_GT(box.left(), tabs.width() / 2);  // at the right end
  QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(tabs.count(), 1);
  EXPECT_FALSE(kept.isNull());
  // Without AutoDestroyWindow only the tab is removed and the page lives on, so the test deletes
  // it.
  delete kept;

  tabs.AutoDestroyWindow(true);
  tabs.addTab(deleted, "Three");
  tabs.setCurrentWidget(deleted);
  // The same corner widget serves whichever tab is active, so it now closes "Three".
  QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(deleted.isNull());
  EXPECT_EQ(tabs.count(), 1);
  EXPECT_EQ(tabs.widget(0), other.data());
}

}  // namespace

/*
 * Tests the tab strip through a parent that records each notice and can run a hook while the strip
 * is still inside the notifying call. Skin images and the base colour are put in place before the
 * strip is created, since its tab sizes come from those images. The tests cover insertion and
 * layout, selection by click and by call, and the chevron bar that covers the right end when the
 * tabs overflow. The hooks change the selection, the mouse state or the colours in the middle of a
 * notice, so the strip must not rely on state it read before sending.
 */
#include "tessel/mptabctrl.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>
#include <functional>
#include <memory>

#include "platform/qt/qtwinmsg.h"
#include "support/tessel_env.h"

namespace {

using tesseltest::ScopedEnv;
using tesseltest::Solid;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const QRgb kMagenta = qRgb(255, 0, 255);

// In m_bmpTab index 0 is the normal image and index 2 the down image shown for the selected tab.
class Tabs : public CMPTabCtrl {
 public:
  using CMPTabCtrl::GetChevronBarRect;
  using CMPTabCtrl::GetItemRect;
  using CMPTabCtrl::IsAllTabsVisible;
  using CMPTabCtrl::m_bChevronMenu;
  using CMPTabCtrl::m_bMouseIn;
  using CMPTabCtrl::m_bmpTab;
  using CMPTabCtrl::m_sizeTab;
};

// The strip's parent: records the notices; a hook runs inside each.
struct Parent : QWidget, platform::IWindowHandler {
  struct Seen {
    uint64_t wparam;
    UINT code;
    UINT id;
    // The pointer is kept as received, so it may be read only while that tab still exists.
    const tagMPTCItem* item;
    CRect rc;
  };
  std::vector<Seen> seen;
  std::function<void()> hook;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    if (msg.message != WM_NOTIFY) return 0;
    const auto* payload = static_cast<NotifyPayload*>(msg.payload);
    const NMHDR* hdr = payload->hdr();
    Seen s{msg.wparam, hdr->code, static_cast<UINT>(hdr->idFrom), nullptr, CRect()};
    // Only chevron notices have this larger payload; for other codes the item stays null and the
    // rectangle empty.
    if (hdr->code == RBN_CHEVRONPUSHED) {
      const NMMPTCCHEVRON* nm = payload->As<NMMPTCCHEVRON>();
      s.item = nm->pItem;
      s.rc = nm->rc;
    }
    // Recorded before the hook runs, so a notice caused by the hook comes after the one that
    // started it.
    seen.push_back(s);
    if (hook) hook();
    return 0;
  }
};

class TabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tab images 30 wide (the ends of 24 and 24 then tile the whole image), chevron tab 12, bar 16.
    const char* tab_files[3] = {"5010_TabPageNormal.bmp", "5030_TabPageHover.bmp", "5020_TabPageDown.bmp"};
    const QRgb tab_colours[3] = {qRgb(200, 0, 0), qRgb(200, 100, 100), qRgb(100, 0, 0)};
    // The images are 60 by 20, and that width is the least a normal tab gets.
    for (int i = 0; i < 3; ++i) env_.WriteBmp(std::string("res/skin/") + tab_files[i], Solid(60, 20, tab_colours[i]));
    env_.WriteBmp("res/skin/5050_TabChevron_Normal.bmp", Solid(12, 20, qRgb(0, 0, 200)));
    env_.WriteBmp("res/skin/5052_TabChevron_Hover.bmp", Solid(12, 20, qRgb(0, 0, 150)));
    env_.WriteBmp("res/skin/5048_TabChevron_Down.bmp", Solid(12, 20, qRgb(0, 0, 100)));
    env_.WriteBmp("res/skin/5100_TabBK.bmp", Solid(5, 24, qRgb(60, 0, 0)));
    env_.WriteBmp("res/skin/5060.bmp", Solid(16, 20, qRgb(255, 0, 0)));
    CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(255, 0, 0));  // red base: the red images keep their colours
    parent_.resize(400, 100);
    platform::qt::SetWidgetHandler(&parent_, &parent_);
    ASSERT_TRUE(tabs_.Create(&parent_, CRect(0, 0, 300, 24), 77, kChild));
    parent_.show();
  }
  // A failed assertion in here leaves only this helper; the calling test goes on.
  void Add(int index, const char* text, DWORD flags = 0, UINT id = 0) {
    tagMPTCItem item;
    item.nID = id;
    item.strText = text;
    item.dwFlags = flags;
    ASSERT_TRUE(tabs_.InsertItem(index, &item));
  }
  // Separate points for press and release, because a click counts only when both hit the same
  // target.
  void Click(QPoint press, QPoint release) {
    QTest::mousePress(&tabs_, Qt::LeftButton, {}, press);
    QTest::mouseRelease(&tabs_, Qt::LeftButton, {}, release);
  }
  QPoint Centre(int i) { return tabs_.GetItemRect(i).ToQRect().center(); }

  tesseltest::AppGuard app_;
  ScopedEnv env_;
  Parent parent_;
  Tabs tabs_;
};

TEST_F(TabTest, InsertionOrderWidthsAndRectangles) {
  Add(0, "a", 0, 1);
  // Inserting at 0 pushes "a" to index 1. The next index, 2, equals the count and appends.
  Add(0, "b", 0, 2);
  Add(2, "c", 0, 3);
  tagMPTCItem bad;
  EXPECT_FALSE(tabs_.InsertItem(-1, &bad));
  // With three tabs the highest valid index is 3; 4 would leave a gap.
  EXPECT_FALSE(tabs_.InsertItem(4, &bad));
  EXPECT_EQ(tabs_.GetItemCount(), 3);
  EXPECT_EQ(tabs_.GetItem(0)->nID, 2u);
  EXPECT_EQ(tabs_.GetItem(1)->nID, 1u);
  EXPECT_EQ(tabs_.GetItem(2)->nID, 3u);
  EXPECT_EQ(tabs_.GetItem(3), nullptr);
  EXPECT_EQ(tabs_.FindIndexById(3), 2);
  EXPECT_EQ(tabs_.FindIndexById(9), -1);
  EXPECT_EQ(tabs_.GetItem(0)->nWidth, 60) << "a short caption: the tab image's width";
  EXPECT_EQ(tabs_.GetItem(0)->nHeight, 20);

  const std::string long_text = "A rather long caption for one tab";
  Add(3, long_text.c_str());
  QFont font("Arial");
  font.setPointSize(10);
  // A caption wider than the image sets the width itself, with 20 pixels added. The font here has
  // to match the strip's own.
  EXPECT_EQ(tabs_.GetItem(3)->nWidth, QFontMetrics(font).horizontalAdvance(QString::fromStdString(long_text)) + 20);
  Add(4, "chev", MPTCIF_CHEVRON);
  // Tabs start 4 pixels in and touch each other: 4 + 60 = 64, and the third begins at 4 + 2 * 60 =
  // 124.
  EXPECT_EQ(tabs_.GetItemRect(0), CRect(4, 0, 64, 20));
  EXPECT_EQ(tabs_.GetItemRect(2), CRect(124, 0, 184, 20));
  const int x4 = 184 + tabs_.GetItem(3)->nWidth;
  EXPECT_EQ(tabs_.GetItemRect(4), CRect(x4, 0, x4 + 12, 20)) << "a chevron tab is as wide as its image";
  EXPECT_EQ(tabs_.GetItemRect(5), CRect(0, 0, 0, 0));
}

TEST_F(TabTest, ClicksSelectAndNotifyTheParent) {
  Add(0, "a");
  Add(1, "b");
  Click(Centre(1), Centre(1));
  ASSERT_EQ(parent_.seen.size(), 1u) << "sent within the release";
  EXPECT_EQ(parent_.seen[0].code, TCN_SELCHANGE);
  // The notice names its sender twice, by window handle in wparam and by the id 77 given to
  // Create.
  EXPECT_EQ(parent_.seen[0].wparam, tabs_.GetSafeHwnd());
  EXPECT_EQ(parent_.seen[0].id, 77u);
  EXPECT_EQ(tabs_.GetCurSel(), 1);
  Click(Centre(1), Centre(1));  // the selected tab again: nothing
  Click(Centre(0), Centre(1));  // press and release on different tabs: nothing
  EXPECT_EQ(parent_.seen.size(), 1u);
  EXPECT_EQ(tabs_.GetCurSel(), 1);
  // The selected tab shows the down image, the other the normal one.
  QImage shot = tabs_.grab().toImage();
  EXPECT_EQ(shot.pixel(tabs_.GetItemRect(1).left + 2, 2), tabs_.m_bmpTab[2].pixel(2, 2));
  EXPECT_EQ(shot.pixel(tabs_.GetItemRect(0).left + 2, 2), tabs_.m_bmpTab[0].pixel(2, 2));
  // Recolouring through the library's HLS rounds by a step.
  EXPECT_NEAR(qRed(shot.pixel(2, 2)), 60, 2) << "the background left of the tabs";
  // Keeps green and blue only: the background must have stayed pure red.
  EXPECT_EQ(shot.pixel(2, 2) & 0xFFFF, 0u);
  // Row 22 lies below the 20-pixel tabs but inside the 24-pixel strip, so plain background shows
  // there.
  EXPECT_EQ(shot.pixel(150, 22), shot.pixel(2, 2));
}

TEST_F(TabTest, SetCurSelRules) {
  Add(0, "a");
  Add(1, "b");
  // An index out of range returns -1, leaves the selection alone and sends nothing.
  EXPECT_EQ(tabs_.SetCurSel(-1), -1);
  EXPECT_EQ(tabs_.SetCurSel(2), -1);
  EXPECT_EQ(tabs_.GetCurSel(), -1);
  EXPECT_TRUE(parent_.seen.empty());
  EXPECT_EQ(tabs_.SetCurSel(0), 0);
  EXPECT_EQ(parent_.seen.size(), 1u);
  EXPECT_EQ(tabs_.SetCurSel(0), 0);
  EXPECT_EQ(parent_.seen.size(), 1u) << "no notice for the current selection";
  // The parent moves the selection while handling the notice: the result says so.
  parent_.hook = [this] {
    parent_.hook = nullptr;
    tabs_.SetCurSel(0);
  };
  // The notice goes out before the call returns, so the result is the selection the parent left
  // behind, 0, and not the 1 asked for.
  EXPECT_EQ(tabs_.SetCurSel(1), 0);
}

TEST_F(TabTest, TheChevronBarAndChevronTabsSendChevronNotices) {
  for (int i = 0; i < 6; ++i) Add(i, "tab");  // 6 x 60 + 4 > 300: overflowing
  ASSERT_FALSE(tabs_.IsAllTabsVisible());
  const CRect bar = tabs_.GetChevronBarRect();
  // The bar is as wide as its image and sits at the right end: 300 - 16 = 284.
  EXPECT_EQ(bar, CRect(284, 0, 300, 20));
  QImage shot = tabs_.grab().toImage();
  EXPECT_EQ(shot.pixel(290, 5), qRgb(255, 0, 0)) << "the chevron bar over the tabs";
  // Tab 4 spans 244 to 304, so this point hits both it and the bar, and the bar has to win.
  Click(QPoint(290, 5), QPoint(292, 6));  // under the bar lies tab 4
  ASSERT_EQ(parent_.seen.size(), 1u);
  EXPECT_EQ(parent_.seen[0].code, RBN_CHEVRONPUSHED);
  EXPECT_EQ(parent_.seen[0].item, nullptr);
  EXPECT_EQ(parent_.seen[0].rc, bar);
  EXPECT_EQ(tabs_.GetCurSel(), -1);
  TCHITTESTINFO info;
  info.pt = QPoint(290, 5);
  // Three kinds of answer: -2 for the bar, the index for a tab, and -1 for the margin left of the
  // first tab.
  EXPECT_EQ(tabs_.HitTest(&info), -2);
  info.pt = QPoint(250, 5);
  EXPECT_EQ(tabs_.HitTest(&info), 4);
  info.pt = QPoint(2, 5);
  EXPECT_EQ(tabs_.HitTest(&info), -1);
}

TEST_F(TabTest, AChevronTabLeavesTheSelection) {
  Add(0, "a");
  Add(1, "more", MPTCIF_CHEVRON, 5);
  tabs_.SetCurSel(0);
  parent_.seen.clear();
  // Both start with the value the checks reject, so a hook that never runs fails the test.
  bool menu_during = false, mouse_in_after_leave = true;
  parent_.hook = [&] {
    menu_during = tabs_.m_bChevronMenu;
    QEvent leave(QEvent::Leave);
    // Sent while the strip still waits for the notice to return; the mouse flag must clear even
    // with the chevron flag set.
    QApplication::sendEvent(&tabs_, &leave);  // the menu takes the mouse
    mouse_in_after_leave = tabs_.m_bMouseIn;
  };
  QTest::mouseMove(&tabs_, Centre(1));
  Click(Centre(1), Centre(1));
  ASSERT_EQ(parent_.seen.size(), 1u);
  EXPECT_EQ(parent_.seen[0].code, RBN_CHEVRONPUSHED);
  ASSERT_NE(parent_.seen[0].item, nullptr);
  EXPECT_EQ(parent_.seen[0].item->nID, 5u);
  EXPECT_EQ(parent_.seen[0].rc, tabs_.GetItemRect(1));
  EXPECT_TRUE(menu_during);
  EXPECT_FALSE(mouse_in_after_leave);
  EXPECT_FALSE(tabs_.m_bChevronMenu);
  EXPECT_EQ(tabs_.GetCurSel(), 0);
}

TEST_F(TabTest, HandCursorOverEveryTab) {
  Add(0, "a");
  Add(1, "b");
  Add(2, "c");
  for (int i = 0; i < 3; ++i) {
    QTest::mouseMove(&tabs_, Centre(i));
    EXPECT_EQ(tabs_.cursor().shape(), Qt::PointingHandCursor) << i;
  }
  // Below the tabs and to the right of the last one, where the cursor must change back.
  QTest::mouseMove(&tabs_, QPoint(290, 22));
  EXPECT_EQ(tabs_.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TabTest, ABaseColourChangeDuringANoticeRecoloursTheImages) {
  Add(0, "a");
  Add(1, "b");
  // The colour changes while the click is still being handled, so the images are redone in the
  // middle of the notice. Selection and tabs must come through unharmed.
  parent_.hook = [] { CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(0, 0, 255)); };
  Click(Centre(1), Centre(1));
  EXPECT_EQ(tabs_.GetCurSel(), 1);
  // Red and green must be exactly 0; the old red value of 200 has moved to blue, give or take
  // rounding.
  EXPECT_EQ(tabs_.m_bmpTab[0].pixel(1, 1) & 0xFFFF00, 0u);
  EXPECT_NEAR(qBlue(tabs_.m_bmpTab[0].pixel(1, 1)), 200, 2);
  EXPECT_EQ(tabs_.GetItemCount(), 2);
}

TEST(TabMissingSkinTest, EmptyImagesDrawNothingAndSizeNothing) {
  // The guard comes before the widgets, which need the application. The fixture is not used
  // because it would write the very images that have to be absent here.
  tesseltest::AppGuard app;
  ScopedEnv env;
  QWidget parent;
  Tabs tabs;
  ASSERT_TRUE(tabs.Create(&parent, CRect(0, 0, 200, 24), 1, kChild));
  EXPECT_EQ(tabs.m_sizeTab, (CSize{0, 0}));
  tagMPTCItem item;
  item.strText = "x";
  ASSERT_TRUE(tabs.InsertItem(0, &item));
  // Without an image the width is the caption plus 20 pixels, while the height, which comes from
  // the image alone, is 0.
  EXPECT_GT(tabs.GetItem(0)->nWidth, 20);
  EXPECT_EQ(tabs.GetItemRect(0).Height(), 0);
  QImage shot = tabs.grab().toImage();
  EXPECT_EQ(shot.pixel(100, 20), qRgb(0, 0, 0));
}

}  // namespace

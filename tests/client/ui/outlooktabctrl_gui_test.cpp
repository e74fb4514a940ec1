// The stacked-tab navigation control, offscreen with a fixed palette: its
// layout, mouse handling, splitter, menu, item-state dialog, saved state
// and picture.
#include "outlooktabctrlex.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outlooktabctrlcmddialog.h"
#include "platform/profile.h"
#include "qt_test_app.h"

namespace {

using Item = OutlookTabCtrlBase::TabItem;
using Element = OutlookTabCtrlBase::Element;

// The colours differ from one another, so a single pixel tells which palette role painted it.
const QColor kWindow(255, 255, 255);
const QColor kFace(212, 208, 200);
const QColor kHighlight(10, 36, 106);
const QColor kShadow(128, 128, 128);
const QColor kDkShadow(64, 64, 64);
const QColor kLight(250, 250, 250);
const QColor kText(0, 0, 0);
const QColor kHot(179, 186, 208);      // from the three colours above
// Each channel of kHot times 87 over 100, with the fraction cut: 179 gives 155, 186 gives 161 and
// 208 gives 180.
const QColor kPressed(155, 161, 180);  // the hot colour at 87 %
const QColor kIconRed(220, 0, 0);

// Tab icons taller than any text line pin the tab height: T = 37, T + 1 = 38.
constexpr int kTabIcon = 31;
// Three pixels above and three below the icon: 31 + 6 = 37. With its separator row a tab takes 38,
// the step used for layout and for dragging.
constexpr int kT = kTabIcon + 6;
constexpr int kButtonIcon = 24;
// A button is as wide as its icon plus three pixels on either side: 24 + 6 = 30.
constexpr int kW = kButtonIcon + 6;
constexpr int kB = kT;  // max(T, 24 + 6)
// Entry i here and in kCaptions describe the same page, and i is also the index of its icon in
// both image lists.
const int kPageIds[6] = {250, 251, 1075, 1076, 1077, 1078};
const char* const kCaptions[6] = {"PTZ", "Image", "Preset", "Track", "Pattern", "Auto Pan"};

// Active and Inactive get the same colours, so a picture does not depend on whether the window has
// the focus or on the desktop's theme.
QPalette FixedPalette() {
  QPalette pal;
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Base, kWindow);
    pal.setColor(group, QPalette::Button, kFace);
    pal.setColor(group, QPalette::Highlight, kHighlight);
    pal.setColor(group, QPalette::HighlightedText, kWindow);
    pal.setColor(group, QPalette::Text, kText);
    pal.setColor(group, QPalette::Dark, kShadow);
    pal.setColor(group, QPalette::Shadow, kDkShadow);
    pal.setColor(group, QPalette::Light, kLight);
    pal.setColor(group, QPalette::BrightText, kWindow);
  }
  pal.setColor(QPalette::Disabled, QPalette::Text, kShadow);
  return pal;
}

QPixmap Solid(int size, const QColor& color) {
  QPixmap p(size, size);
  p.fill(color);
  return p;
}

// Counts selections the user made.
class CountingCtrl : public OutlookTabCtrlEx {
 public:
  // Starts at zero after each Make, because Make builds a new control.
  int selections = 0;

 protected:
  void OnItemSelected(TabItem*) override { ++selections; }
};

// Owns a host window, the pages and the control under test. Make builds or rebuilds the control
// and its pages; the mouse helpers send events straight to the widget in client coordinates, and
// Grab with Pixel read its picture back in the same coordinates.
class TabCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    host_ = std::make_unique<QWidget>();
    // Child widgets inherit the palette, so the control made later paints with these colours.
    host_->setPalette(FixedPalette());
    host_->resize(400, 500);
    // isVisible is true for a page only while its ancestors are shown too, so the host has to be
    // on screen.
    host_->show();
  }
  void TearDown() override {
    // The order matters. The control lets go of its pages before they are deleted, and it goes
    // before its parent: a host deleted first would delete the control as its child, and ctrl_
    // would then delete it a second time.
    ctrl_.reset();
    pages_.clear();
    host_.reset();
  }

  // Makes the control with `pages` pages in the order given by `order`.
  void Make(int count = 6, uint32_t style = OutlookTabCtrlBase::kWsVisible, QRect rect = {0, 0, 200, 400},
            std::vector<int> order = {0, 1, 2, 3, 4, 5}) {
    // The assignment destroys the control of an earlier Make, so that it has released its pages
    // before pages_ is cleared further down.
    ctrl_ = std::make_unique<CountingCtrl>();
    ASSERT_TRUE(ctrl_->Create(style, rect, host_.get(), 1100));
    // The lists are locals and gone when Make returns, while icons are painted later, so the
    // control must not hold on to these pointers.
    CImageListEx tabs(kTabIcon, kTabIcon), buttons(kButtonIcon, kButtonIcon);
    for (int i = 0; i < 6; ++i) {
      tabs.Add(Solid(kTabIcon, kIconRed));
      buttons.Add(Solid(kButtonIcon, kIconRed));
    }
    ctrl_->SetImageLists(&tabs, &buttons, nullptr, nullptr);
    pages_.clear();
    // Six pages are made even if fewer are added, so that pages_[i] matches kPageIds[i] whatever
    // the count.
    for (int i = 0; i < 6; ++i) {
      auto page = std::make_unique<QWidget>();
      // The object name serves as the page id by which FindItemByPageId finds the item.
      page->setObjectName(QString::number(kPageIds[i]));
      pages_.push_back(std::move(page));
    }
    // The k-th item added is page order[k], and -1 appends it at the end. With the default order
    // item i therefore shows page i; a reversed order lets a test tell positions from ids.
    for (int k = 0; k < count; ++k) {
      const int i = order[k];
      ASSERT_NE(ctrl_->AddItem(-1, pages_[i].get(), kCaptions[i], i, i), nullptr);
    }
    // Item rectangles and areas are set by the layout, so tests call this again after changing the
    // tab count or hiding an item.
    ctrl_->Update();
  }

  Item* ItemById(int id) { return ctrl_->FindItemByPageId(id); }
  std::vector<int> Order() {
    std::vector<int> ids;
    // Page ids in display order, hidden items included; the saved-state and dialog tests compare
    // this list.
    for (int i = 0; i < ctrl_->GetItemCount(); ++i) ids.push_back(OutlookTabCtrlBase::PageId(ctrl_->GetItem(i)->page));
    return ids;
  }

  // Mouse input in client coordinates.
  void Send(QEvent::Type type, QPoint client, Qt::MouseButtons buttons) {
    // A border takes one pixel on each side, so client point (0, 0) is widget point (1, 1).
    const QPointF local = client + (ctrl_->HasBorder() ? QPoint(1, 1) : QPoint(0, 0));
    // As Qt does, a move names no button of its own; a held button shows just in the set of
    // pressed buttons.
    QMouseEvent e(type, local, ctrl_->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(ctrl_.get(), &e);
  }
  void Press(QPoint p) { Send(QEvent::MouseButtonPress, p, Qt::LeftButton); }
  // At the release the button is no longer among those held down, hence NoButton.
  void Release(QPoint p) { Send(QEvent::MouseButtonRelease, p, Qt::NoButton); }
  void Move(QPoint p, bool down = false) { Send(QEvent::MouseMove, p, down ? Qt::LeftButton : Qt::NoButton); }
  void Click(QPoint p) {
    Press(p);
    Release(p);
  }
  // Qt's own sequence: the second press arrives as a double-click event in place of a normal
  // press, and a release follows it. The control thus sees a full click first.
  void DoubleClick(QPoint p) {
    Press(p);
    Release(p);
    Send(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
    Release(p);
  }
  QPoint Centre(const QRect& r) { return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2); }
  QPoint SplitterPoint() { return Centre(ctrl_->GetSplitterArea()); }

  QImage Grab() { return ctrl_->grab().toImage(); }
  QColor Pixel(const QImage& img, QPoint client) {
    // The same shift as in Send, so a point that was clicked and a pixel that is read mean the
    // same place.
    const QPoint p = client + (ctrl_->HasBorder() ? QPoint(1, 1) : QPoint(0, 0));
    return QColor(img.pixel(p));
  }

  std::unique_ptr<QWidget> host_;
  std::vector<std::unique_ptr<QWidget>> pages_;
  std::unique_ptr<CountingCtrl> ctrl_;
};

// Runs `driver` on the modal dialog that `run` opens.
void WithModal(const std::function<void(QWidget*)>& driver, const std::function<void()>& run) {
  // `run` blocks in the dialog's own event loop, so the driver is queued beforehand and fires
  // inside that loop. It has to close the dialog, or `run` does not return.
  QTimer::singleShot(0, [driver] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    driver(modal);
  });
  run();
}

// Heights and widths are the larger of a text line and the tallest icon, plus 6 pixels. The
// constants above hold while the icon wins, which the first assertion makes sure of.
TEST_F(TabCtrlTest, MetricsFollowFontsAndIconLists) {
  Make();
  const int h = QFontMetrics(ctrl_->GetTabFont()).size(Qt::TextSingleLine, "H").height();
  ASSERT_LT(h, kTabIcon) << "the test assumes icons taller than text";
  EXPECT_EQ(ctrl_->GetBorderWidth(), 1);
  EXPECT_EQ(ctrl_->GetTabHeight(), kT);
  EXPECT_EQ(ctrl_->GetButtonWidth(), kW);
  EXPECT_EQ(ctrl_->GetButtonBarHeight(), kB);
  EXPECT_EQ(ctrl_->GetCaptionHeight(),
            QFontMetrics(ctrl_->GetCaptionFont()).size(Qt::TextSingleLine, "H").height() + 6);
  EXPECT_TRUE(ctrl_->GetCaptionFont().bold());
  EXPECT_TRUE(ctrl_->GetTabFont().bold());
  // 7 pixels while the splitter can be dragged and 5 when it cannot.
  EXPECT_EQ(ctrl_->GetSplitterHeight(), 7);
  ctrl_->SetSplitterDraggable(false);
  EXPECT_EQ(ctrl_->GetSplitterHeight(), 5);

  // Taller disabled lists count; without lists only the text counts.
  CImageListEx bigDisabled(40, 50);
  // No icon was added to this list, so its declared size of 40 x 50 counts: 40 + 6 = 46 wide and
  // 50 + 6 = 56 high.
  ctrl_->SetImageLists(nullptr, nullptr, nullptr, &bigDisabled);
  EXPECT_EQ(ctrl_->GetButtonWidth(), 46);
  EXPECT_EQ(ctrl_->GetButtonBarHeight(), 56);
  CountingCtrl bare;
  ASSERT_TRUE(bare.Create(0, QRect(0, 0, 100, 100), host_.get(), 7));
  // Without icons the text alone decides the height, and a button shrinks to its 6 pixels of
  // margin.
  EXPECT_EQ(bare.GetTabHeight(), QFontMetrics(bare.GetTabFont()).size(Qt::TextSingleLine, "H").height() + 6);
  EXPECT_EQ(bare.GetButtonWidth(), 6);
  // A control can be created once; the second call is refused and leaves the first as it is.
  EXPECT_FALSE(bare.Create(0, QRect(0, 0, 100, 100), host_.get(), 7));
  // Style 0 lacks kWsVisible, so the control stays hidden although its host is shown.
  EXPECT_TRUE(bare.isHidden());
  // Icons named without lists draw nothing.
  QWidget a, b;
  // a and b are declared after bare and so are destroyed before it, while they are still its
  // pages.
  bare.AddItem(-1, &a, "A", 3, 3);
  bare.AddItem(-1, &b, "B", 0, 0);
  bare.SetTabCount(1);
  bare.Update();
  const QImage img = bare.grab().toImage();
  // With one tab the second item is a button. An icon would cover its centre, so plain button face
  // there means that none was drawn.
  const QRect button = bare.GetItem(1)->rect;
  EXPECT_EQ(QColor(img.pixel(button.center())), kFace);
}

TEST_F(TabCtrlTest, ImageListsRefuseIconsOfAnotherSize) {
  CImageListEx list(16, 16);
  EXPECT_EQ(list.Add(Solid(16, Qt::red)), 0);
  // An icon of 24 in a list of 16 is turned down with -1 and takes no index, so the count stays at
  // 1.
  EXPECT_EQ(list.Add(Solid(24, Qt::red)), -1);
  EXPECT_EQ(list.GetImageCount(), 1);
  EXPECT_EQ(list.GetImage(1), nullptr);
  EXPECT_EQ(list.GetImage(-1), nullptr);
}

// The areas stack from the bottom: the button bar, the tabs, the splitter, the page and the
// caption on top. In the first case, with a height of 400 and three tabs, the tabs start at 400 -
// 37 - 3 * 38 = 249 and the splitter at 242.
TEST_F(TabCtrlTest, LayoutPlacesAreasTabsAndButtons) {
  struct Case {
    const char* name;
    int width;
    uint32_t style;
    bool caption, menu;
    int tabs;
    // Buttons end at the menu button: 200 - 30 - 3 * 30 = 80 in the first case. At a width of 100
    // just 70 pixels remain for 90 pixels of buttons, so the row starts at 0 and runs past its
    // area.
    int firstButtonLeft;  // client x of the first button
  } cases[] = {
      {"buttons right-aligned against the menu button", 200, 0, true, true, 3, 200 - kW - 3 * kW},
      {"buttons that do not fit start at the left", 100, 0, true, true, 3, 0},
      {"no menu button", 200, 0, true, false, 3, 200 - 3 * kW},
      {"no caption", 200, 0, false, true, 4, 200 - kW - 2 * kW},
      {"with border", 200, OutlookTabCtrlBase::kWsBorder, true, true, 2, 198 - kW - 4 * kW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(6, OutlookTabCtrlBase::kWsVisible | c.style, QRect(0, 0, c.width, 400));
    ctrl_->ShowCaption(c.caption);
    ctrl_->ShowMenuButton(c.menu);
    ctrl_->SetTabCount(c.tabs);
    ctrl_->Update();
    // With a border the client area is two pixels smaller each way, 198 x 398, and the expected
    // rectangles are worked out from that.
    const QRect client = ctrl_->GetClientRect();
    const int cw = client.width(), ch = client.height();
    const int H = c.caption ? ctrl_->GetCaptionHeight() : 0;
    // Without a menu button its area has no width and the button bar reaches the right edge.
    const int menuLeft = c.menu ? cw - kW : cw;
    const int tabTop = ch - kB - c.tabs * (kT + 1);
    EXPECT_EQ(ctrl_->GetMenuButtonArea(), QRect(menuLeft, ch - kB, cw - menuLeft, kB));
    EXPECT_EQ(ctrl_->GetButtonBarArea(), QRect(0, ch - kB, menuLeft, kB));
    EXPECT_EQ(ctrl_->GetTabArea(), QRect(0, tabTop, cw, c.tabs * (kT + 1)));
    EXPECT_EQ(ctrl_->GetSplitterArea(), QRect(0, tabTop - 7, cw, 7));
    EXPECT_EQ(ctrl_->GetPageArea(), QRect(0, H, cw, tabTop - 7 - H));
    if (c.caption) {
      EXPECT_EQ(ctrl_->GetCaptionArea(), QRect(0, 0, cw, H));
    }
    for (int i = 0; i < 6; ++i) {
      const QRect r = ctrl_->GetItem(i)->rect;
      if (i < c.tabs) {
        // A tab is one pixel taller than kT; that last row holds the separator line.
        EXPECT_EQ(r, QRect(0, tabTop + i * (kT + 1), cw, kT + 1)) << i;
      } else {
        EXPECT_EQ(r, QRect(c.firstButtonLeft + (i - c.tabs) * kW, ch - kB, kW, kB)) << i;
      }
    }
    // The selected page covers the page area (widget coordinates).
    const QPoint origin = c.style & OutlookTabCtrlBase::kWsBorder ? QPoint(1, 1) : QPoint(0, 0);
    EXPECT_EQ(pages_[0]->geometry(), ctrl_->GetPageArea().translated(origin));
    EXPECT_TRUE(pages_[0]->isVisible());
    for (int i = 1; i < 6; ++i) EXPECT_TRUE(pages_[i]->isHidden()) << i;
    // Tooltips: one per visible button, ids from 1.
    const auto& tools = ctrl_->GetTools();
    // Tabs show their caption and get no tooltip, so there are as many tools as buttons.
    ASSERT_EQ(tools.size(), static_cast<size_t>(6 - c.tabs));
    for (size_t t = 0; t < tools.size(); ++t) {
      EXPECT_EQ(tools[t].id, static_cast<int>(t) + 1);
      EXPECT_EQ(tools[t].rect, ctrl_->GetItem(c.tabs + static_cast<int>(t))->rect);
      EXPECT_STREQ(tools[t].text.c_str(), kCaptions[c.tabs + t]);
    }
  }
}

TEST_F(TabCtrlTest, LastTabIsCutAtTheTabAreaAndInvisibleItemsTakeNoSpace) {
  Make();
  ctrl_->GetItem(1)->visible = false;
  ctrl_->SetTabCount(2);  // items 0 and 2
  ctrl_->Update();
  EXPECT_EQ(ctrl_->GetTabCount(), 2);
  // Six items less the hidden one and two tabs leave three buttons.
  EXPECT_EQ(ctrl_->GetButtonCount(), 3);
  EXPECT_EQ(ctrl_->GetVisibleCount(), 5);
  // Item 2 is the second tab, directly below item 0, because the hidden item 1 takes no row.
  EXPECT_EQ(ctrl_->GetItem(2)->rect.y(), ctrl_->GetTabArea().y() + kT + 1);
  EXPECT_EQ(ctrl_->ItemFromPoint(Centre(ctrl_->GetItem(1)->rect)), nullptr);
  EXPECT_EQ(ctrl_->ItemFromPoint(Centre(ctrl_->GetItem(2)->rect)), ctrl_->GetItem(2));
  EXPECT_EQ(ctrl_->HitTest(SplitterPoint()).kind, Element::kSplitter);
  EXPECT_EQ(ctrl_->HitTest(Centre(ctrl_->GetMenuButtonArea())).kind, Element::kMenuButton);
  // The page area belongs to no element, so the result converts to false.
  EXPECT_FALSE(ctrl_->HitTest(Centre(ctrl_->GetPageArea())));
  // A disabled item is never hit nor selected.
  ctrl_->GetItem(2)->disabled = true;
  EXPECT_FALSE(ctrl_->HitTest(Centre(ctrl_->GetItem(2)->rect)));
  // The call is ignored and the selection stays on item 0.
  ctrl_->SelectItem(ctrl_->GetItem(2));
  EXPECT_EQ(ctrl_->GetSelectedItem(), ctrl_->GetItem(0));
}

// In display order the tabs come first and the buttons after them. Update restores this rule
// whenever a flag or the visibility was changed directly on an item.
TEST_F(TabCtrlTest, SplitKeepsTabsBeforeButtons) {
  Make();
  // A button among tabs turns every later item into a button.
  ctrl_->GetItem(2)->isButton = true;
  ctrl_->GetItem(4)->visible = false;
  ctrl_->Update();
  // The hidden item 4 is turned into a button along with the visible ones behind item 2.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ctrl_->GetItem(i)->isButton, i >= 2) << i;
  ctrl_->ShowNextTab();  // item 2 becomes a tab
  EXPECT_EQ(ctrl_->GetTabCount(), 3);
  // Works from the boundary: the last tab becomes a button, whereas ShowNextTab makes the first
  // button a tab.
  ctrl_->ShowNextButton();
  ctrl_->ShowNextButton();  // items 2 and 1
  EXPECT_EQ(ctrl_->GetTabCount(), 1);
  ctrl_->SetTabCount(4);  // the visible items 0, 1, 2, 3
  EXPECT_EQ(ctrl_->GetTabCount(), 4);
  EXPECT_TRUE(ctrl_->GetItem(5)->isButton);
  EXPECT_TRUE(ctrl_->GetItem(4)->isButton);  // invisible: kept
  // Shown again, the hidden item becomes what its place says.
  ctrl_->GetItem(4)->visible = true;
  ctrl_->Update();
  EXPECT_TRUE(ctrl_->GetItem(4)->isButton);
  ctrl_->SetTabCount(6);
  // Item 4 is hidden while it is a tab, and then the split moves in front of it. Shown again it
  // stands behind button 3, so Update must make it a button; kept as a tab it would raise the
  // count to 4.
  ctrl_->GetItem(4)->visible = false;
  ctrl_->SetTabCount(3);
  ctrl_->GetItem(4)->visible = true;
  ctrl_->Update();
  EXPECT_TRUE(ctrl_->GetItem(4)->isButton);
  EXPECT_EQ(ctrl_->GetTabCount(), 3);
}

TEST_F(TabCtrlTest, ClicksSelectOnlyWhenReleasedOnTheSameUnselectedItem) {
  Make();
  ctrl_->SetTabCount(3);
  ctrl_->Update();
  Item* first = ctrl_->GetItem(0);
  Item* second = ctrl_->GetItem(1);
  // With three tabs, items 3 to 5 are buttons.
  Item* button = ctrl_->GetItem(4);
  // Clicking the selected item does nothing.
  Click(Centre(first->rect));
  EXPECT_EQ(ctrl_->selections, 0);
  // Pressing on one item and releasing on another selects nothing.
  Press(Centre(second->rect));
  // The press is merely remembered; the selection waits for the release and compares the item
  // under the mouse with this one.
  EXPECT_EQ(ctrl_->GetPressedElement().item, second);
  Release(Centre(ctrl_->GetItem(2)->rect));
  EXPECT_EQ(ctrl_->GetSelectedItem(), first);
  EXPECT_FALSE(ctrl_->GetPressedElement());
  EXPECT_EQ(ctrl_->selections, 0);
  // A tab and a button both select their page.
  Click(Centre(second->rect));
  EXPECT_EQ(ctrl_->GetSelectedItem(), second);
  EXPECT_TRUE(pages_[1]->isVisible());
  EXPECT_TRUE(pages_[0]->isHidden());
  // The newly selected page must fill the page area straight away, without a call to Update.
  EXPECT_EQ(pages_[1]->geometry(), ctrl_->GetPageArea());
  Click(Centre(button->rect));
  EXPECT_EQ(ctrl_->GetSelectedItem(), button);
  EXPECT_TRUE(pages_[4]->isVisible());
  EXPECT_TRUE(pages_[1]->isHidden());
  EXPECT_EQ(ctrl_->selections, 2);
  // A press on the splitter released elsewhere selects nothing.
  Press(SplitterPoint());
  Release(Centre(first->rect));
  EXPECT_EQ(ctrl_->GetSelectedItem(), button);
  // The page area and the caption are no elements.
  Click(Centre(ctrl_->GetPageArea()));
  EXPECT_EQ(ctrl_->selections, 2);
}

// The tab count is the one at the press minus dy over the tab step of 38, rounded with halves away
// from zero and kept between 0 and 6. A dy of -19 is half a step up and gives one tab more, 19
// gives one less. Offsets are taken from the press point and not from the last move, so the steps
// can jump about and dy 0 leads back to 3.
TEST_F(TabCtrlTest, SplitterDragMovesWholeTabsAndStaysInRange) {
  Make();
  ctrl_->SetTabCount(3);
  ctrl_->Update();
  const QPoint start = SplitterPoint();
  struct Step {
    int dy;
    int tabs;
  } steps[] = {
      {-18, 3},   // under half a step
      {-19, 4},   // exactly half: away from zero
      {19, 2},    // half downwards
      {18, 3},
      {-38, 4},
      {-76, 5},
      {-1000, 6},  // never more than the visible items
      {1000, 0},   // never fewer than none
      {0, 3},
  };
  Press(start);
  EXPECT_EQ(ctrl_->GetPressedElement().kind, Element::kSplitter);
  EXPECT_EQ(ctrl_->cursor().shape(), Qt::ArrowCursor);  // set on the first move
  for (const Step& s : steps) {
    Move(start + QPoint(0, s.dy), true);
    EXPECT_EQ(ctrl_->GetTabCount(), s.tabs) << s.dy;
    // The splitter moves with the split: its lower edge must touch the first tab after each step.
    EXPECT_EQ(ctrl_->GetSplitterArea().y() + 7, ctrl_->GetTabArea().y());
  }
  EXPECT_EQ(ctrl_->cursor().shape(), Qt::SizeVerCursor);
  Release(start);
  EXPECT_FALSE(ctrl_->GetPressedElement());
  EXPECT_EQ(ctrl_->selections, 0);
  // Not draggable: a press there starts nothing.
  ctrl_->SetSplitterDraggable(false);
  ctrl_->Update();
  Press(SplitterPoint());
  // A drag of -100 would add three tabs if the splitter reacted, since 100 / 38 rounds to 3.
  Move(SplitterPoint() + QPoint(0, -100), true);
  Release(SplitterPoint() + QPoint(0, -100));
  EXPECT_EQ(ctrl_->GetTabCount(), 3);
}

// A double click turns the visible items into tabs, or into buttons if they are tabs already. With
// item 5 hidden, two tabs become five and then none.
TEST_F(TabCtrlTest, SplitterDoubleClickTogglesAllTabsAndAllButtons) {
  Make();
  ctrl_->GetItem(5)->visible = false;
  ctrl_->SetTabCount(2);
  ctrl_->Update();
  DoubleClick(SplitterPoint());
  EXPECT_EQ(ctrl_->GetTabCount(), 5);
  EXPECT_EQ(ctrl_->GetButtonCount(), 0);
  DoubleClick(SplitterPoint());
  EXPECT_EQ(ctrl_->GetTabCount(), 0);
  EXPECT_EQ(ctrl_->GetButtonCount(), 5);
  EXPECT_EQ(ctrl_->GetTabArea().height(), 0);
  // A double click on an item changes nothing.
  DoubleClick(Centre(ctrl_->GetItem(2)->rect));
  EXPECT_EQ(ctrl_->GetTabCount(), 0);
}

TEST_F(TabCtrlTest, HoverFollowsTheMouseAndTheTimerClearsIt) {
  Make();
  ctrl_->SetTabCount(3);
  ctrl_->Update();
  Item* second = ctrl_->GetItem(1);
  // The real cursor is moved besides sending the event, because the timer looks at the cursor's
  // position and not at past events. Otherwise it could clear the hot item before the check.
  QCursor::setPos(ctrl_->mapToGlobal(Centre(second->rect)));
  Move(Centre(second->rect));
  EXPECT_EQ(ctrl_->GetHotElement().item, second);
  // Moving over nothing keeps the hot element.
  Move(Centre(ctrl_->GetPageArea()));
  EXPECT_EQ(ctrl_->GetHotElement().item, second);
  // The timer sees the cursor over nothing and clears it.
  QCursor::setPos(ctrl_->mapToGlobal(Centre(ctrl_->GetPageArea())));
  // The timer runs in the event loop, so events are processed until the hot item is gone, for 5
  // seconds at most.
  QDeadlineTimer deadline(5000);
  while (ctrl_->GetHotElement() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_FALSE(ctrl_->GetHotElement());
  // Over the splitter too.
  QCursor::setPos(ctrl_->mapToGlobal(Centre(second->rect)));
  Move(Centre(second->rect));
  ASSERT_EQ(ctrl_->GetHotElement().item, second);
  // The splitter is an element for HitTest, yet resting on it does not keep an item hot.
  QCursor::setPos(ctrl_->mapToGlobal(SplitterPoint()));
  deadline = QDeadlineTimer(5000);
  while (ctrl_->GetHotElement() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_FALSE(ctrl_->GetHotElement());
  // Losing the mouse clears hot and pressed.
  Move(Centre(second->rect));
  Press(Centre(second->rect));
  // Hiding stands for losing the mouse here. The release after showing the control again finds no
  // press to complete, so nothing is selected.
  ctrl_->hide();
  EXPECT_FALSE(ctrl_->GetHotElement());
  EXPECT_FALSE(ctrl_->GetPressedElement());
  ctrl_->show();
  Release(Centre(second->rect));
  EXPECT_NE(ctrl_->GetSelectedItem(), second);
}

// "Show more" needs a button that can become a tab and "Show less" needs a tab. Six tabs of six
// leave no button, and an empty control has neither, while the third entry stays enabled
// throughout.
TEST_F(TabCtrlTest, MenuGreysWhatCannotBeDoneAndRunsItsCommands) {
  struct Case {
    int items;
    int tabs;
    bool more, less;
  } cases[] = {{6, 6, false, true}, {6, 0, true, false}, {6, 3, true, true}, {0, 0, false, false}};
  for (const Case& c : cases) {
    Make(c.items);
    ctrl_->SetTabCount(c.tabs);
    ctrl_->Update();
    Click(Centre(ctrl_->GetMenuButtonArea()));
    // The click returns while the menu is still open, so the test can look at it; the menu is
    // found by its object name.
    QMenu* menu = ctrl_->findChild<QMenu*>("400");
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Show more");
    EXPECT_EQ(actions[1]->text(), "Show less");
    EXPECT_EQ(actions[2]->text(), "Item's state...");
    EXPECT_EQ(actions[0]->isEnabled(), c.more) << c.items << " " << c.tabs;
    EXPECT_EQ(actions[1]->isEnabled(), c.less) << c.items << " " << c.tabs;
    EXPECT_TRUE(actions[2]->isEnabled());
    menu->close();
  }
  // "Show less" then "Show more" through the menu.
  Make();
  ctrl_->SetTabCount(3);
  ctrl_->Update();
  Click(Centre(ctrl_->GetMenuButtonArea()));
  ctrl_->GetMenu()->actions()[1]->trigger();
  // Lets a command that the menu has queued run before the count is read.
  QApplication::processEvents();
  EXPECT_EQ(ctrl_->GetTabCount(), 2);
  ctrl_->OnCommand(OutlookTabCtrlEx::kCmdShowMore);
  ctrl_->OnCommand(OutlookTabCtrlEx::kCmdShowMore);
  EXPECT_EQ(ctrl_->GetTabCount(), 4);
  // Item 3 is now the fourth tab. Its height is that of a tab, 38 and not a button's 37, so the
  // commands redo the layout without a call to Update.
  EXPECT_EQ(ctrl_->GetItem(3)->rect.height(), kT + 1);
}

QListWidget* ListOf(QWidget* dialog) { return dialog->findChild<QListWidget*>("504"); }
// Buttons are found by object name: 501 moves the chosen row up, 502 moves it down, 503 resets, 1
// accepts and 2 cancels.
void PressCommand(QWidget* dialog, const char* id) { dialog->findChild<QPushButton*>(id)->click(); }

TEST_F(TabCtrlTest, ItemStateDialogReordersHidesAndResets) {
  Make();
  ctrl_->SetTabCount(3);
  ctrl_->Update();
  // Move the selected first item down twice, hide it, OK.
  WithModal(
      [](QWidget* dlg) {
        EXPECT_EQ(dlg->objectName(), "500");
        QListWidget* list = ListOf(dlg);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 6);
        EXPECT_EQ(list->currentRow(), 0);  // the selected item's row
        EXPECT_EQ(list->item(0)->text(), "PTZ");
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        // Two moves take the row from 0 to 2, and the list's current row goes along, so the second
        // press moves the same item.
        PressCommand(dlg, "502");
        PressCommand(dlg, "502");
        EXPECT_EQ(list->currentRow(), 2);
        EXPECT_EQ(list->item(2)->text(), "PTZ");
        list->item(2)->setCheckState(Qt::Unchecked);
        PressCommand(dlg, "1");
      },
      [&] { ctrl_->OnCommand(OutlookTabCtrlEx::kCmdItemState); });
  // The dialog's order reaches the control on OK: 250 now stands behind 251 and 1075.
  EXPECT_EQ(Order(), (std::vector<int>{251, 1075, 250, 1076, 1077, 1078}));
  EXPECT_FALSE(ItemById(250)->visible);
  // The selection moved to the first visible item and its page shows.
  EXPECT_EQ(ctrl_->GetSelectedItem(), ItemById(251));
  EXPECT_TRUE(pages_[1]->isVisible());
  EXPECT_TRUE(pages_[0]->isHidden());
  EXPECT_EQ(ctrl_->GetTabCount(), 2);  // the hidden item kept its place among the tabs

  // Moves at the ends do nothing; reset undoes moves and checks; cancel keeps.
  WithModal(
      [](QWidget* dlg) {
        QListWidget* list = ListOf(dlg);
        list->setCurrentRow(0);
        PressCommand(dlg, "501");
        EXPECT_EQ(list->item(0)->text(), "Image");
        list->setCurrentRow(5);
        PressCommand(dlg, "502");
        // Row 5 could not move down, so this takes "Auto Pan" up to row 4 and pushes "Pattern" to
        // row 5.
        PressCommand(dlg, "501");
        list->item(0)->setCheckState(Qt::Unchecked);
        // Reset goes back to what the dialog opened with and not to everything checked: "Pattern"
        // returns to row 4, and "PTZ" in row 2, hidden since the first dialog, stays unchecked.
        PressCommand(dlg, "503");
        EXPECT_EQ(list->item(4)->text(), "Pattern");
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
        PressCommand(dlg, "1");
      },
      [&] { ctrl_->OnCommand(OutlookTabCtrlEx::kCmdItemState); });
  EXPECT_EQ(Order(), (std::vector<int>{251, 1075, 250, 1076, 1077, 1078}));
  WithModal(
      [](QWidget* dlg) {
        ListOf(dlg)->item(2)->setCheckState(Qt::Checked);
        // The check set above is dropped on cancel, so the item stays hidden.
        PressCommand(dlg, "2");
      },
      [&] { ctrl_->OnCommand(OutlookTabCtrlEx::kCmdItemState); });
  EXPECT_FALSE(ItemById(250)->visible);
  // Shown again, it is a tab: it stands before the first visible button.
  WithModal(
      [](QWidget* dlg) {
        ListOf(dlg)->item(2)->setCheckState(Qt::Checked);
        PressCommand(dlg, "1");
      },
      [&] { ctrl_->OnCommand(OutlookTabCtrlEx::kCmdItemState); });
  EXPECT_TRUE(ItemById(250)->visible);
  EXPECT_FALSE(ItemById(250)->isButton);
  EXPECT_EQ(ctrl_->GetTabCount(), 3);
}

// Builds a saved state by hand: the count and the selected index in 4 bytes each, then 6 bytes per
// item, made of the page id, a byte for "is a button" and a byte for "is visible". Six items give
// 8 + 6 * 6 = 44 bytes.
std::vector<uint8_t> StateBytes(int32_t n, int32_t selected, const std::vector<std::array<int, 3>>& records) {
  std::vector<uint8_t> v;
  auto put = [&v](int32_t x) {
    // Lowest byte first, by shifting, so the result does not depend on the machine's byte order.
    // The cast to unsigned turns -1 into four bytes of FF.
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i)));
  };
  put(n);
  put(selected);
  for (const auto& r : records) {
    put(r[0]);
    v.push_back(static_cast<uint8_t>(r[1]));
    v.push_back(static_cast<uint8_t>(r[2]));
  }
  return v;
}

TEST_F(TabCtrlTest, StateBytesAreCountSelectionAndItemsInDisplayOrder) {
  Make();
  ctrl_->SetTabCount(3);
  // Item 4 is a button behind three tabs, so its record must read 1 for button and 0 for visible.
  ctrl_->GetItem(4)->visible = false;
  ctrl_->Update();
  Click(Centre(ctrl_->GetItem(1)->rect));
  std::vector<uint8_t> bytes;
  ctrl_->WriteState(&bytes);
  EXPECT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes, StateBytes(6, 1, {{250, 0, 1}, {251, 0, 1}, {1075, 0, 1}, {1076, 1, 1}, {1077, 1, 0}, {1078, 1, 1}}));
}

TEST_F(TabCtrlTest, SavedStateRestoresTheStoredOrderWhateverTheAddingOrder) {
  QTemporaryDir dir;
  platform::Profile profile(dir.filePath("profile.ini").toStdString());
  Make();
  // Index 2 points at page 250, which is stored as not visible. It is also stored as a tab, but
  // hidden items do not count, so two tabs remain.
  ASSERT_TRUE(ctrl_->ReadState(StateBytes(6, 2, {{1078, 0, 1}, {1075, 0, 1}, {250, 0, 0}, {251, 1, 1}, {1077, 1, 1}, {1076, 1, 1}}).data(), 44));
  EXPECT_EQ(Order(), (std::vector<int>{1078, 1075, 250, 251, 1077, 1076}));
  EXPECT_EQ(ctrl_->GetTabCount(), 2);
  // The stored selection is hidden, so the first visible item takes it.
  EXPECT_EQ(ctrl_->GetSelectedItem(), ItemById(1078));
  Click(Centre(ItemById(1075)->rect));
  ASSERT_TRUE(ctrl_->SaveState(profile));

  // Another control adds its pages in another order and loads the state.
  Make(6, OutlookTabCtrlBase::kWsVisible, {0, 0, 200, 400}, {5, 4, 3, 2, 1, 0});
  ASSERT_TRUE(ctrl_->LoadState(profile));
  EXPECT_EQ(Order(), (std::vector<int>{1078, 1075, 250, 251, 1077, 1076}));
  EXPECT_EQ(ctrl_->GetSelectedItem(), ItemById(1075));
  EXPECT_TRUE(pages_[2]->isVisible());
  EXPECT_FALSE(ItemById(250)->visible);
  EXPECT_EQ(ctrl_->GetTabCount(), 2);
  // 251, 1077 and 1076 are the buttons; 250 is hidden and counts on neither side.
  EXPECT_EQ(ctrl_->GetButtonCount(), 3);
  std::vector<uint8_t> stored;
  ASSERT_TRUE(profile.GetBinary("OutlookTabCtrl_ControlPane", "TabsState", &stored));
  EXPECT_EQ(stored.size(), 44u);
}

TEST_F(TabCtrlTest, RefusedStatesChangeNothing) {
  QTemporaryDir dir;
  platform::Profile profile(dir.filePath("profile.ini").toStdString());
  Make();
  ctrl_->SetTabCount(4);
  ctrl_->Update();
  const std::vector<int> before = Order();
  // A valid state that differs from the current one in its order and has three tabs instead of
  // four. The cases below are spoiled copies of it, so a record applied before the refusal would
  // show in the checks. ReadState thus has to examine the whole input before it changes an item.
  const auto good = StateBytes(6, 0, {{1078, 0, 1}, {1075, 0, 1}, {250, 0, 1}, {251, 1, 1}, {1077, 1, 1}, {1076, 1, 1}});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"another count", StateBytes(5, 0, {{1078, 0, 1}, {1075, 0, 1}, {250, 0, 1}, {251, 1, 1}, {1077, 1, 1}})},
      {"unknown page id", StateBytes(6, 0, {{1078, 0, 1}, {999, 0, 1}, {250, 0, 1}, {251, 1, 1}, {1077, 1, 1}, {1076, 1, 1}})},
      {"one page twice", StateBytes(6, 0, {{1078, 0, 1}, {1078, 0, 1}, {250, 0, 1}, {251, 1, 1}, {1077, 1, 1}, {1076, 1, 1}})},
      {"selected index past the items", StateBytes(6, 6, {{1078, 0, 1}, {1075, 0, 1}, {250, 0, 1}, {251, 1, 1}, {1077, 1, 1}, {1076, 1, 1}})},
      {"truncated records", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    // For six items an index of 6 is one too high, since 0 to 5 are valid. The cut inputs have 43
    // bytes of 44 and 6 of the 8 header bytes.
    EXPECT_FALSE(ctrl_->ReadState(c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_EQ(Order(), before) << c.name;
    EXPECT_EQ(ctrl_->GetTabCount(), 4) << c.name;
    EXPECT_EQ(ctrl_->GetSelectedItem(), ctrl_->GetItem(0)) << c.name;
    ctrl_->Update();  // the next layout shows the selected page again
    EXPECT_TRUE(pages_[0]->isVisible()) << c.name;
  }
  // A missing value, or one whose checksum fails, loads nothing.
  EXPECT_FALSE(ctrl_->LoadState(profile));
  ASSERT_TRUE(profile.WriteString("OutlookTabCtrl_ControlPane", "TabsState", "0600000000"));
  EXPECT_FALSE(ctrl_->LoadState(profile));
  EXPECT_EQ(Order(), before);
  // A control without items reads a state of no items.
  CountingCtrl empty;
  ASSERT_TRUE(empty.Create(0, QRect(0, 0, 100, 200), host_.get(), 9));
  // With no items the state is just the 8 header bytes, and a selected index of -1 is accepted.
  const auto none = StateBytes(0, -1, {});
  EXPECT_TRUE(empty.ReadState(none.data(), none.size()));
  EXPECT_FALSE(empty.ReadState(good.data(), good.size()));
}

TEST_F(TabCtrlTest, ColoursOfNormalHotPressedAndSelectedItems) {
  // The second argument is a percentage applied to each channel: 250 * 102 / 100 is 255, 100
  // becomes 102 and 0 stays 0.
  EXPECT_EQ(OutlookTabCtrl::ScaleColor(QColor(250, 100, 0), 102), QColor(255, 102, 0));
  Make();
  ctrl_->SetTabCount(4);
  ctrl_->Update();
  EXPECT_EQ(ctrl_->GetHotColor(), kHot);
  EXPECT_EQ(ctrl_->GetPressedColor(), kPressed);
  // Takes a new picture on each call, because the mouse events in between change the colours.
  auto body = [&](Item* item) {  // a background pixel of a tab, right of the text
    return Pixel(Grab(), QPoint(item->rect.x() + item->rect.width() - 3, item->rect.y() + 1));
  };
  Item* selected = ctrl_->GetItem(0);
  Item* other = ctrl_->GetItem(1);
  EXPECT_EQ(body(other), kFace);    // normal
  EXPECT_EQ(body(selected), kHot);  // selected: highlighted
  Move(Centre(other->rect));
  EXPECT_EQ(body(other), kHot);  // hot
  Press(Centre(other->rect));
  EXPECT_EQ(body(other), kPressed);   // hot and pressed
  EXPECT_EQ(body(selected), kHot);    // selected while something is pressed
  Move(Centre(ctrl_->GetItem(2)->rect), true);
  EXPECT_EQ(body(other), kFace);      // pressed but no longer hot
  // The press was on another item, so this release selects nothing and item 0 is still the
  // selected one below.
  Release(Centre(ctrl_->GetItem(2)->rect));
  Move(Centre(selected->rect));
  EXPECT_EQ(body(selected), kPressed);  // selected and hot: dark
  // Separator line under each tab, the bar in button face.
  const QImage img = Grab();
  EXPECT_EQ(Pixel(img, QPoint(5, other->rect.y() + other->rect.height() - 1)), kShadow);
  const QRect bar = ctrl_->GetButtonBarArea();
  EXPECT_EQ(Pixel(img, QPoint(bar.x() + 1, bar.y() + 1)), kFace);
  // A palette change recomputes the colours.
  QPalette pal = FixedPalette();
  pal.setColor(QPalette::Highlight, QColor(0, 0, 0));
  ctrl_->setPalette(pal);
  // A black highlight adds nothing to the mix: 248 * 178 / 255 is 173, and 173 * 102 / 100 is 176,
  // where the former highlight led to 179. The divisions cut the fraction at each step, so their
  // order matters.
  const int r = (248 * 178) / 255 * 102 / 100;
  EXPECT_EQ(ctrl_->GetHotColor().red(), r);
}

TEST_F(TabCtrlTest, HotIconIsLiftedOverItsSilhouette) {
  Make();
  ctrl_->SetTabCount(4);
  ctrl_->Update();
  Item* item = ctrl_->GetItem(2);
  // A tab's icon starts 5 pixels from the left and is centred in the height without the separator
  // row: (37 - 31) / 2 = 3.
  const int x = item->rect.x() + 5;
  const int y = item->rect.y() + (kT - kTabIcon) / 2;
  QImage img = Grab();
  EXPECT_EQ(Pixel(img, QPoint(x, y)), kIconRed);
  EXPECT_EQ(Pixel(img, QPoint(x + kTabIcon - 1, y + kTabIcon - 1)), kIconRed);
  EXPECT_EQ(Pixel(img, QPoint(x - 1, y)), kFace);
  Move(Centre(item->rect));
  img = Grab();
  // The hot icon moves 2 pixels up and left and now ends at x + 28. Its silhouette stays where the
  // icon was, up to x + 30, so two columns and rows of it show in the shadow colour, and the hot
  // background begins right after.
  EXPECT_EQ(Pixel(img, QPoint(x - 2, y - 2)), kIconRed);
  EXPECT_EQ(Pixel(img, QPoint(x + kTabIcon - 3, y + kTabIcon - 3)), kIconRed);
  EXPECT_EQ(Pixel(img, QPoint(x + kTabIcon - 1, y + kTabIcon - 1)), kShadow);
  EXPECT_EQ(Pixel(img, QPoint(x + kTabIcon, y + kTabIcon - 1)), kHot);
  // A button's icon is centred.
  Item* button = ctrl_->GetItem(5);
  // A button centres its icon both ways: (30 - 24) / 2 = 3 from the left and (37 - 24) / 2 = 6
  // from the top.
  const int bx = button->rect.x() + (kW - kButtonIcon) / 2;
  const int by = button->rect.y() + (kB - kButtonIcon) / 2;
  EXPECT_EQ(Pixel(img, QPoint(bx, by)), kIconRed);
  EXPECT_EQ(Pixel(img, QPoint(bx - 1, by)), kFace);
  EXPECT_EQ(Pixel(img, QPoint(bx + kButtonIcon, by)), kFace);
}

TEST_F(TabCtrlTest, MenuGlyphSplitterAndEmptyControlPicture) {
  Make(0, OutlookTabCtrlBase::kWsVisible | OutlookTabCtrlBase::kWsBorder);
  const QImage img = Grab();
  // The frame.
  EXPECT_EQ(QColor(img.pixel(0, 0)), kShadow);
  // The control is 200 x 400, so this is its last pixel; read from the image directly, because
  // Pixel would shift by the border.
  EXPECT_EQ(QColor(img.pixel(199, 399)), kShadow);
  // Caption strip without text, page area in the window colour.
  EXPECT_EQ(Pixel(img, QPoint(3, 2)), kShadow);
  EXPECT_EQ(Pixel(img, Centre(ctrl_->GetPageArea())), kWindow);
  // The glyph: a 0 bit is painted in the text colour, the rest shows the button.
  const QRect menu = ctrl_->GetMenuButtonArea();
  // The glyph is 8 pixels wide and 13 high and is centred in the menu button.
  const int gx = menu.x() + (menu.width() - 8) / 2;
  const int gy = menu.y() + (menu.height() - 13) / 2;
  for (int row = 0; row < 13; ++row) {
    for (int bit = 0; bit < 8; ++bit) {
      // The highest bit is the leftmost pixel of a row.
      const bool painted = (OutlookTabCtrl::kGlyphRows[row] & (0x80 >> bit)) == 0;
      EXPECT_EQ(Pixel(img, QPoint(gx + bit, gy + row)), painted ? kText : kFace) << row << "," << bit;
    }
  }
  EXPECT_EQ(Pixel(img, QPoint(gx - 1, gy)), kFace);
  // The splitter: separator rows, grip dots of 2 x 2 pixels every 4 pixels.
  const QRect s = ctrl_->GetSplitterArea();
  EXPECT_EQ(Pixel(img, QPoint(2, s.y())), kShadow);
  EXPECT_EQ(Pixel(img, QPoint(2, s.y() + 6)), kShadow);
  EXPECT_EQ(Pixel(img, QPoint(0, s.y() + 1)), kLight);  // raised frame
  // Ten dots 4 pixels apart take 40, half of them left of the middle: with the border the strip is
  // 198 wide, so the first starts at 99 - 20 = 79.
  const int x0 = (0 + s.width()) / 2 - 4 * 10 / 2;
  for (int i = 0; i < 10; ++i) {
    const int x = x0 + 4 * i;
    // The dark part of a dot covers x and x + 1 in rows 2 and 3. Its light part is shifted by one
    // pixel down and right, so it shows at x + 2 in row 4, while x + 3 is the gap before the next
    // dot.
    EXPECT_EQ(Pixel(img, QPoint(x, s.y() + 2)), kDkShadow) << i;
    EXPECT_EQ(Pixel(img, QPoint(x + 1, s.y() + 3)), kDkShadow) << i;
    EXPECT_EQ(Pixel(img, QPoint(x + 2, s.y() + 4)), kLight) << i;
    EXPECT_EQ(Pixel(img, QPoint(x + 3, s.y() + 3)), kFace) << i;
  }
  // Tiny and zero-sized controls lay out and paint without harm.
  for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(10, 300), QSize(200, 12)}) {
    // The border alone needs 2 pixels each way and the button bar 37 in height, so these sizes
    // leave some areas no room at all.
    Make(6, OutlookTabCtrlBase::kWsVisible | OutlookTabCtrlBase::kWsBorder, QRect(QPoint(0, 0), size));
    (void)Grab();
    Click(QPoint(0, 0));
    EXPECT_GE(pages_[0]->width(), 0);
  }
}

TEST_F(TabCtrlTest, PagesStayTheOwnersAfterTheControlGoes) {
  Make();
  ctrl_.reset();
  // The control gives its pages back without a parent when it is destroyed. Were they still its
  // children, it would delete them and pages_ would delete them again.
  for (auto& page : pages_) EXPECT_EQ(page->parentWidget(), nullptr);
  // A page the owner deletes first leaves a working control.
  Make();
  // The item outlives its page: it can still be clicked and selected, and the state keeps six
  // records, hence 44 bytes. Just the lookup by page id finds nothing, since the id came from the
  // page.
  pages_[1].reset();
  ctrl_->SetTabCount(6);
  ctrl_->Update();
  Click(Centre(ctrl_->GetItem(1)->rect));
  EXPECT_EQ(ctrl_->GetSelectedItem(), ctrl_->GetItem(1));
  std::vector<uint8_t> bytes;
  ctrl_->WriteState(&bytes);
  EXPECT_EQ(bytes.size(), 44u);
  EXPECT_EQ(ctrl_->FindItemByPageId(251), nullptr);
}

}  // namespace

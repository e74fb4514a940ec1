// The grid of video panes: the fifteen layouts' rectangles, layout switching,
// selection and paging with their messages, idle panes, focus, double click,
// drop, the pane menu by right, painting and the saved state.
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "LangMan.h"
#include "iconwnd.h"
#include "LiveMessages.h"
#include "VideoWnd.h"
#include "VideoWndCB.h"
#include "VideoWndFrame.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/drawcounts.h"
#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"
#include "support/live_fakes.h"
#include "support/temp_dir.h"

namespace {

// Milliseconds handed to the code as the current time. The value stands still until a test adds to
// it, so two clicks in a row have no time between them unless g_now is raised in between.
std::atomic<uint64_t> g_now{5'000'000};
uint64_t FakeNow() { return g_now.load(); }

// Takes the parent window's place as message handler and answers 0 to each message. A posted
// message shows up here only after Pump has run, so tests pump before they count, and clear got
// when an earlier step has filled it.
class Recorder : public platform::IWindowHandler {
 public:
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    got.push_back(msg.message);
    if (msg.message == kMsgCommand) commands.push_back(static_cast<int>(msg.wparam));
    return 0;
  }
  int Count(uint32_t m) const { return static_cast<int>(std::count(got.begin(), got.end(), m)); }
  std::vector<uint32_t> got;
  std::vector<int> commands;
};

// The tests create this recorder as a local, which dies before TearDown deletes the panes. A pane
// that points to it must therefore get a null callback before the test ends.
class MovedRecorder : public VideoWndCB {
 public:
  void OnVideoWndMoved(VideoWnd* pane) override { moved.push_back(pane); }
  std::vector<VideoWnd*> moved;
};

// Accepts any device id and notes it in call order. The recorder behind GetParentHwnd is a second
// message target, separate from the grid's own parent, so a test can tell which of the two was
// notified.
class FakeTree : public VideoWndTree {
 public:
  bool SelectDeviceItem(int id) override {
    selected.push_back(id);
    return true;
  }
  HWND GetParentHwnd() override { return parent.hwnd(); }
  std::vector<int> selected;
  MessageRecorder parent;
};

// 800 and 600 remain after the outer border. 800 does not divide by 3 or 6, so those layouts also
// test the rounding down. The offset kX, kY is not zero, so a pane placed in grid coordinates
// instead of page coordinates fails the comparison.
constexpr int kW = 802, kH = 602, kX = 10, kY = 20;

class VideoWndFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::SetNowMsSource(&FakeNow);
    lang_.LoadLanguages(1033);
    // A right is granted when its name is in rights_, which starts empty, so each right is refused
    // until a test fills the set. The lambdas read the members at call time, so later changes
    // count.
    SetLiveHost(LiveHost{{}, [this](const std::string& r) { return rights_.count(r) != 0; }, {},
                         [this] { return &lang_; }});
    page_ = std::make_unique<QWidget>();
    page_->resize(kW + 30, kH + 40);
    platform::qt::SetWidgetHandler(page_.get(), &parent_);
  }
  // The page goes first, because deleting it deletes the grid and its panes while the live host
  // and the fake clock are still in place. grid_ is cleared before that so it never dangles.
  void TearDown() override {
    grid_ = nullptr;
    page_.reset();
    VideoWndFrame::SetMenuHook({});
    ResetLiveHost();
    platform::SetNowMsSource(nullptr);
  }
  // Sets count and geometry before Create, then shows the page, since a child of a hidden parent
  // reports isVisible as false. Messages from this setup are pumped and thrown away, so a test
  // counts only what it causes itself.
  VideoWndFrame* MakeGrid(int panes = 64) {
    grid_ = new VideoWndFrame(page_.get());
    grid_->SetVideoWndCount(panes);
    grid_->setGeometry(kX, kY, kW, kH);
    EXPECT_TRUE(grid_->Create());
    page_->show();
    Pump();
    parent_.got.clear();
    return grid_;
  }
  void Pump() {
    QApplication::processEvents();
    platform::qt::PumpNow();
  }
  // Looks the pane up by its present place. After a swap the same index gives another object, so
  // tests that move panes keep their own pointers.
  VideoWnd* Pane(int i) { return grid_->GetVideoWndAt(i); }

  LiveEnv env_;
  CLangMan lang_;
  std::set<std::string> rights_;
  Recorder parent_;
  std::unique_ptr<QWidget> page_;
  // Owned by page_ as its Qt child; never deleted through this pointer.
  VideoWndFrame* grid_ = nullptr;
};

// The layouts' geometry, written out again apart from the code: cell c of an
// n x n grid, and each composite layout's blocks of cells.
QRect Cell(int n, int c) {
  // For n = 4 the width is 800 / 4 - 2 = 198 and the height 600 / 4 - 2 = 148. Cell 5 lies in
  // column 1, row 1, so it starts at 2 + 200 = 202 and 2 + 150 = 152. The result is relative to
  // the grid.
  const int w = (kW - 2) / n - 2, h = (kH - 2) / n - 2;
  const int l = 2 + (c % n) * (w + 2), t = 2 + (c / n) * (h + 2);
  return QRect(l, t, w, h);
}
// Takes the top left and bottom right cells of a block and includes the gaps between them. Span(3,
// 0, 4) joins 264 x 198 cells at (2, 2) and (268, 202) into a block of 530 x 398.
QRect Span(int n, int a, int b) { return Cell(n, a).united(Cell(n, b)); }

// The position in the returned list is the pane's place on the page, so the order of the pushes
// matters as much as the rectangles. Callers add kX, kY themselves.
std::vector<QRect> Expected(int m) {
  std::vector<QRect> out;
  auto cells = [&](int n, int from, int to) {
    for (int c = from; c <= to; ++c) out.push_back(Cell(n, c));
  };
  switch (m) {
    // A single pane has no border: it takes the full grid area, gaps included.
    case 1: out.push_back(QRect(0, 0, kW, kH)); break;
    case 6: out = {Span(3, 0, 4), Cell(3, 2), Cell(3, 5), Cell(3, 6), Cell(3, 7), Cell(3, 8)}; break;
    // The block from cell 0 to cell 10 covers 3 x 3 cells of the 4 x 4 grid; the seven cells left
    // over run down the right side and along the bottom, giving 1 + 7 = 8 panes.
    case 8: out = {Span(4, 0, 10)}; for (int c : {3, 7, 11, 12, 13, 14, 15}) out.push_back(Cell(4, c)); break;
    case 10: cells(4, 0, 7); out.push_back(Span(4, 8, 13)); out.push_back(Span(4, 10, 15)); break;
    // The 2 x 2 block in the middle is seventh in order, after cell 8 and before cell 7, so the
    // panes do not follow plain reading order here. 5 + 1 + 1 + 1 + 5 gives 13.
    case 13:
      cells(4, 0, 4);
      out.push_back(Cell(4, 8));
      out.push_back(Span(4, 5, 10));
      out.push_back(Cell(4, 7));
      cells(4, 11, 15);
      break;
    case 22: out = {Span(5, 0, 6), Cell(5, 2), Cell(5, 3), Cell(5, 4)}; cells(5, 7, 24); break;
    case 27: out = {Span(6, 0, 7), Span(6, 2, 9), Span(6, 4, 11)}; cells(6, 12, 35); break;
    // The middle block covers cells 14, 15, 20 and 21 and comes after cells 18 and 19. That makes
    // 14 + 2 + 1 + 4 + 12 = 33 panes on 36 cells.
    case 33:
      cells(6, 0, 13);
      for (int c : {18, 19}) out.push_back(Cell(6, c));
      out.push_back(Span(6, 14, 21));
      for (int c : {16, 17, 22, 23}) out.push_back(Cell(6, c));
      cells(6, 24, 35);
      break;
    // Square layouts: the loop finds the smallest n whose square reaches m, so 9 gives 3 and 64
    // gives 8.
    default: {
      int n = 1;
      while (n * n < m) ++n;
      cells(n, 0, m - 1);
    }
  }
  return out;
}

// The values up to the border are read before Create, so they come from the constructor. Lookups
// outside 0 to 63 must give null or -1 instead of reaching past the panes.
TEST_F(VideoWndFrameTest, StartsWithThePartsValues) {
  VideoWndFrame grid;
  EXPECT_EQ(grid.GetWindowMode(), 16);
  EXPECT_EQ(grid.GetWindowModeSave(), 1);
  EXPECT_EQ(grid.GetFirstVisibleItem(), 0);
  EXPECT_EQ(grid.GetBorder(), 2);
  grid.Create();
  EXPECT_EQ(grid.GetVideoWndCount(), 64);
  EXPECT_EQ(grid.GetSelectedVideoWnd(), nullptr);
  EXPECT_EQ(grid.GetVideoWndAt(-1), nullptr);
  EXPECT_EQ(grid.GetVideoWndAt(64), nullptr);
  EXPECT_EQ(grid.GetVideoWndIndex(nullptr), -1);
  EXPECT_EQ(grid.ScrollToVideoWnd(64), -1);
  EXPECT_EQ(grid.ScrollToVideoWnd(-1), -1);
}

TEST_F(VideoWndFrameTest, EveryLayoutPlacesItsPanesByTheFormulas) {
  MakeGrid();
  for (const auto& layout : VideoWndFrame::Layouts()) {
    grid_->SetWindowMode(layout.count);
    const int F = grid_->GetFirstVisibleItem();
    // The loop below compares pane i with rectangle i, which holds only while the page starts at
    // pane 0; hence the assertion that ends the test.
    ASSERT_EQ(F, 0) << layout.count;
    const std::vector<QRect> want = Expected(layout.count);
    ASSERT_EQ(static_cast<int>(want.size()), layout.count);
    for (int i = 0; i < 64; ++i) {
      VideoWnd* p = Pane(i);
      if (i < layout.count) {
        EXPECT_TRUE(p->isVisible()) << layout.count << ":" << i;
        // Panes are children of the page, beside the grid and not inside it, so their geometry
        // carries the grid's own offset.
        EXPECT_EQ(p->geometry(), want[static_cast<size_t>(i)].translated(kX, kY)) << layout.count << ":" << i;
      } else {
        EXPECT_FALSE(p->isVisible()) << layout.count << ":" << i;
      }
    }
  }
}

TEST_F(VideoWndFrameTest, Layout27HasThreeBlocksOnTopThenFourRowsOfSix) {
  MakeGrid();
  grid_->SelectVideoWnd(Pane(30));
  grid_->SetWindowMode(27);
  // Pane 30 lies on the second page of 27, and 27 x (30 / 27) = 27 is still below the last
  // possible start, 64 - 27 = 37.
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 27);
  // By hand at 802 x 602: cells 131 x 98 on a 133 x 100 pitch.
  EXPECT_EQ(Pane(27)->geometry(), QRect(kX + 2, kY + 2, 264, 198));
  EXPECT_EQ(Pane(28)->geometry(), QRect(kX + 268, kY + 2, 264, 198));
  EXPECT_EQ(Pane(29)->geometry(), QRect(kX + 534, kY + 2, 264, 198));
  // The fourth pane of the page takes cell 12, the first cell below the blocks: row 2 starts at 2
  // + 2 x 100 = 202.
  EXPECT_EQ(Pane(30)->geometry(), QRect(kX + 2, kY + 202, 131, 98));
  // Pane 53 is the last of the page, 27 + 26, in cell 35: column 5 at 2 + 5 x 133 = 667, row 5 at
  // 2 + 5 x 100 = 502.
  EXPECT_EQ(Pane(53)->geometry(), QRect(kX + 667, kY + 502, 131, 98));
  EXPECT_FALSE(Pane(26)->isVisible());
  EXPECT_FALSE(Pane(54)->isVisible());
}

TEST_F(VideoWndFrameTest, SwitchingLayoutKeepsTheSelectedPaneOnItsPage) {
  MakeGrid();
  struct Case {
    int selected, layout, first;
  };
  // The page start is the selected index rounded down to a multiple of the layout, but at most 64
  // minus the layout. 40 with 6 gives 36; 63 with 10 would give 60 and is held at 54; 63 with 27
  // would give 54 and is held at 37.
  for (const Case c : {Case{40, 6, 36}, Case{63, 10, 54}, Case{63, 64, 0}, Case{5, 4, 4}, Case{63, 27, 37}}) {
    grid_->SelectVideoWnd(Pane(c.selected));
    grid_->SetWindowMode(c.layout);
    EXPECT_EQ(grid_->GetFirstVisibleItem(), c.first) << c.selected << "/" << c.layout;
    EXPECT_TRUE(Pane(c.selected)->isVisible());
  }
  // Delivers what the loop has posted before clearing, or those messages would arrive later and
  // spoil the count of 0 below.
  Pump();
  parent_.got.clear();
  grid_->SetWindowMode(65);  // above the pane count: ignored
  grid_->SetWindowMode(0);
  Pump();
  EXPECT_EQ(grid_->GetWindowMode(), 27);
  EXPECT_EQ(parent_.Count(kMsgLayoutChanged), 0);
  grid_->SetWindowMode(4);
  Pump();
  EXPECT_EQ(grid_->GetWindowModeSave(), 27);
  EXPECT_EQ(parent_.Count(kMsgLayoutChanged), 1);
}

TEST_F(VideoWndFrameTest, SelectingScrollsToThePaneAndTellsTheParent) {
  MakeGrid();
  grid_->SetWindowMode(9);
  grid_->SelectVideoWnd(Pane(20));
  Pump();
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 18);
  EXPECT_EQ(parent_.Count(kMsgGridSelChanged), 1);
  grid_->SelectVideoWnd(Pane(62));  // min(N - M, M x (i / M))
  // 9 x (62 / 9) = 54 is just below the limit of 64 - 9 = 55, so the rounded start is used.
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 54);
  grid_->SetWindowMode(10);
  // 10 x (63 / 10) = 60 would leave only four panes for a page of ten, so the start falls back to
  // 54 and the page shows 54 to 63.
  grid_->SelectVideoWnd(Pane(63));
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 54);  // N - M
  EXPECT_EQ(grid_->GetSelectedIndex(), 63);
}

TEST_F(VideoWndFrameTest, PagingWrapsOrStopsByTheRules) {
  MakeGrid();
  grid_->SetWindowMode(16);
  grid_->SelectVideoWnd(Pane(50));
  Pump();
  parent_.got.clear();
  grid_->TurnPage(VideoWndFrame::kPageNext);  // last page already visible: back to the first
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 0);
  EXPECT_EQ(grid_->GetSelectedIndex(), 0);
  grid_->TurnPage(VideoWndFrame::kPageNext);
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 16);
  EXPECT_EQ(grid_->GetSelectedIndex(), 16);
  grid_->TurnPage(VideoWndFrame::kPagePrev);
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 0);
  EXPECT_EQ(grid_->GetSelectedIndex(), 0);
  grid_->TurnPage(VideoWndFrame::kPagePrev);  // first page: nothing
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 0);
  grid_->TurnPage(VideoWndFrame::kPageLast);
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 48);
  // Jumping to the last page selects the grid's last pane, whereas next and previous select the
  // first pane of the page they reach.
  EXPECT_EQ(grid_->GetSelectedIndex(), 63);
  grid_->TurnPage(VideoWndFrame::kPageFirst);
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 0);
  Pump();
  // Five page changes: the wrap to the start, next, previous, last and first. The previous command
  // given on the first page must add none.
  EXPECT_EQ(parent_.Count(kMsgLayoutChanged), 5);
  // Everything on one page: next does nothing.
  grid_->SetWindowMode(64);
  Pump();
  parent_.got.clear();
  grid_->TurnPage(VideoWndFrame::kPageNext);
  Pump();
  EXPECT_EQ(parent_.Count(kMsgLayoutChanged), 0);
  // The page keys arrive as 1228 from a pane.
  grid_->SetWindowMode(4);
  grid_->SelectVideoWnd(Pane(0));
  // SendMessage returns after the grid has handled the key, so the new page can be checked without
  // Pump.
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneKey, kVkNext, 0);
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 4);
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneKey, kVkEnd, 0);
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 60);
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneKey, kVkHome, 0);
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 0);
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneKey, 'A', 0);
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 0);
  grid_->EnableKeyPaging(false);
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneKey, kVkNext, 0);
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 0);
}

TEST_F(VideoWndFrameTest, PageCommandsOfTheLayoutMenu) {
  MakeGrid();
  grid_->SetWindowMode(9);
  EXPECT_TRUE(grid_->OnCommand(VideoWndFrame::kCmdLastPage));
  // 64 - 9 = 55 is no multiple of 9: the last page is filled with nine panes instead of starting
  // at 63 with one.
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 55);
  EXPECT_TRUE(grid_->OnCommand(VideoWndFrame::kCmdFirstPage));
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 0);
  EXPECT_TRUE(grid_->OnCommand(33786));
  EXPECT_EQ(grid_->GetWindowMode(), 64);
  EXPECT_FALSE(grid_->OnCommand(33779));
  QMenu menu;
  grid_->BuildLayoutMenu(&menu);
  // Menu actions carry their command number as object name, which is how the tests find them. The
  // checked one must follow the layout set by the command above.
  QAction* checked = menu.findChild<QAction*>("33786", Qt::FindChildrenRecursively);
  ASSERT_NE(checked, nullptr);
  EXPECT_TRUE(checked->isChecked());
  EXPECT_FALSE(menu.findChild<QAction*>("33771", Qt::FindChildrenRecursively)->isChecked());
  ASSERT_NE(menu.findChild<QAction*>("33819"), nullptr);
}

TEST_F(VideoWndFrameTest, IdlePaneSearchOrder) {
  MakeGrid(16);
  grid_->SetWindowMode(4);
  for (int i = 0; i < 16; ++i) Pane(i)->SetDeviceId(i % 3 == 0 ? -1 : 100 + i);  // free: 0, 3, 6, 9, 12, 15
  // The page start becomes 4 x (7 / 4) = 4. Searching from pane 7 first meets the free pane 9,
  // while searching from the page start meets pane 6.
  grid_->SelectVideoWnd(Pane(7));  // F = 4
  EXPECT_EQ(grid_->GetIdleVideoWnd(1), Pane(9));   // from the selected pane on
  EXPECT_EQ(grid_->GetIdleVideoWnd(0), Pane(6));   // from F on
  grid_->SelectVideoWnd(Pane(6));
  EXPECT_EQ(grid_->GetIdleVideoWnd(1), Pane(6));   // the selected pane itself
  // Fills the rest of the grid from the page start on, so that a search must wrap round to panes 0
  // to 3 to find anything.
  for (int i = 4; i < 16; ++i) Pane(i)->SetDeviceId(1);
  EXPECT_EQ(grid_->GetIdleVideoWnd(0), Pane(0));   // then 0 to F - 1
  Pane(0)->SetDeviceId(1);
  Pane(3)->SetDeviceId(1);
  EXPECT_EQ(grid_->GetIdleVideoWnd(0), nullptr);
}

// Reaches the state no public call leaves: layout 1 with previous layout 1.
class ForcedGrid : public VideoWndFrame {
 public:
  using VideoWndFrame::VideoWndFrame;
  // Writes the two fields directly: nothing is laid out and no message goes out.
  void Force(int mode, int save) {
    m_eWindowMode = mode;
    m_eWindowModeSave = save;
  }
};

TEST_F(VideoWndFrameTest, DoubleClickTogglesSingleAndTheSavedLayout) {
  MakeGrid();
  grid_->SetWindowMode(9);
  grid_->SetWindowMode(1);
  ASSERT_EQ(grid_->GetWindowModeSave(), 9);
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneDblClk, Pane(0)->GetSafeHwnd(), 0);
  EXPECT_EQ(grid_->GetWindowMode(), 9);
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneDblClk, Pane(0)->GetSafeHwnd(), 0);
  EXPECT_EQ(grid_->GetWindowMode(), 1);
  EXPECT_EQ(grid_->GetWindowModeSave(), 9);

  ForcedGrid forced(page_.get());
  forced.Create();
  // With both values 1, going back to the previous layout would change nothing, so the double
  // click must fall back to layout 4. The message names no pane, which must not matter.
  forced.Force(1, 1);
  platform::SendMessage(forced.GetSafeHwnd(), kMsgPaneDblClk, 0, 0);
  EXPECT_EQ(forced.GetWindowMode(), 4);
}

TEST_F(VideoWndFrameTest, FocusSelectsTheTreeItemAndTellsBothParents) {
  MakeGrid();
  FakeTree tree;
  grid_->SetTree(&tree);
  Pane(3)->SetDeviceId(42);
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneFocus, Pane(3)->GetSafeHwnd(), 0);
  Pump();
  EXPECT_EQ(tree.selected, std::vector<int>{42});
  EXPECT_EQ(grid_->GetSelectedIndex(), 3);
  EXPECT_EQ(tree.parent.Of(kMsgSelChanged).size(), 1u);
  EXPECT_EQ(parent_.Count(kMsgGridSelChanged), 1);
  // Already selected: nothing.
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneFocus, Pane(3)->GetSafeHwnd(), 0);
  Pump();
  EXPECT_EQ(tree.selected.size(), 1u);
  EXPECT_EQ(parent_.Count(kMsgGridSelChanged), 1);
  // The tree is a local and dies before the grid, so the grid must let go of it here.
  grid_->SetTree(nullptr);
}

TEST_F(VideoWndFrameTest, DropSwapsPanesAndCallsBothCallbacks) {
  MakeGrid();
  grid_->SetWindowMode(4);
  MovedRecorder a, b;
  VideoWnd* first = Pane(0);
  VideoWnd* second = Pane(1);
  first->SetCallback(&a);
  second->SetCallback(&b);
  const QPoint inFirst(20, 20);
  // The pane that took the press also receives the release, so the target point is expressed in
  // the first pane's coordinates, even though it lies outside that pane.
  const QPoint overSecond = first->mapFromGlobal(second->mapToGlobal(QPoint(30, 30)));
  // A press and release right after the click that focused the pane: no drop.
  QTest::mousePress(first, Qt::LeftButton, {}, inFirst);
  QTest::mouseRelease(first, Qt::LeftButton, {}, overSecond);
  EXPECT_EQ(grid_->GetVideoWndAt(0), first);
  // Dropped on itself: nothing.
  g_now += 1001;
  QTest::mousePress(first, Qt::LeftButton, {}, inFirst);
  QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(40, 40));
  EXPECT_EQ(grid_->GetVideoWndAt(0), first);
  EXPECT_TRUE(a.moved.empty());
  // Pressed and released over the other pane without a move in between: a
  // click, nothing.
  QTest::mousePress(first, Qt::LeftButton, {}, inFirst);
  QTest::mouseRelease(first, Qt::LeftButton, {}, overSecond);
  EXPECT_EQ(grid_->GetVideoWndAt(0), first);
  // Moved by less than the drag distance: still a click.
  const int near = QApplication::startDragDistance() - 1;
  QTest::mousePress(first, Qt::LeftButton, {}, inFirst);
  // With a drag distance of 10 this is 9 pixels along each axis. Their sum, 18, is past the
  // distance, yet it must stay a click, so the limit applies to each axis on its own.
  QTest::mouseMove(first, inFirst + QPoint(near, near));
  QTest::mouseRelease(first, Qt::LeftButton, {}, overSecond);
  EXPECT_EQ(grid_->GetVideoWndAt(0), first);
  EXPECT_TRUE(a.moved.empty());
  // Dragged onto the other pane of an already focused pane: swapped.
  QTest::mousePress(first, Qt::LeftButton, {}, inFirst);
  // The first move reaches the drag distance along one axis and starts the drag; the second
  // carries it over the other pane.
  QTest::mouseMove(first, inFirst + QPoint(near + 1, 0));
  QTest::mouseMove(first, overSecond);
  QTest::mouseRelease(first, Qt::LeftButton, {}, overSecond);
  EXPECT_EQ(grid_->GetVideoWndAt(0), second);
  EXPECT_EQ(grid_->GetVideoWndAt(1), first);
  // Control ids belong to the place and are exchanged with the swap, while the selection stays
  // with the pane object: the first pane is still selected, now at index 1.
  EXPECT_EQ(first->GetCtrlId(), 1);
  EXPECT_EQ(second->GetCtrlId(), 0);
  EXPECT_EQ(a.moved, std::vector<VideoWnd*>{first});
  EXPECT_EQ(b.moved, std::vector<VideoWnd*>{second});
  EXPECT_EQ(grid_->GetSelectedVideoWnd(), first);
  EXPECT_EQ(first->GetIndex(), 1);
  // Outside every pane: nothing.
  QTest::mousePress(first, Qt::LeftButton, {}, inFirst);
  QTest::mouseMove(first, QPoint(-500, -500));
  QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(-500, -500));
  EXPECT_EQ(grid_->GetVideoWndAt(1), first);
  first->SetCallback(nullptr);
  second->SetCallback(nullptr);
}

// Through the top-level window, as the window system delivers the mouse: the
// pane that took the press gets the release wherever it lands. The double
// click that leaves a maximised pane restores the 64 panes while the button
// is down, so its release ends over the pane now at the grid's middle; that
// is no drop. A drag afterwards still swaps.
TEST_F(VideoWndFrameTest, LeavingAMaximisedPaneByDoubleClickMovesNoPane) {
  MakeGrid();
  grid_->SetWindowMode(64);
  MovedRecorder moved;
  VideoWnd* pane = Pane(9);
  pane->SetCallback(&moved);
  grid_->SelectVideoWnd(pane);
  grid_->SetWindowMode(1);
  ASSERT_EQ(pane->geometry(), QRect(kX, kY, kW, kH));
  QWindow* window = page_->windowHandle();
  ASSERT_NE(window, nullptr);
  // Goes through global coordinates at the moment of the call. Points must be worked out again
  // after a layout change, because the panes have moved by then.
  auto at = [&](VideoWnd* p, QPoint in) { return window->mapFromGlobal(p->mapToGlobal(in)); };
  // Near the middle, clear of the 2-pixel gaps between the panes it returns to.
  const QPoint middle = at(pane, pane->rect().center() + QPoint(25, 25));
  QTest::mouseClick(window, Qt::LeftButton, {}, middle);  // takes the focus
  // Moves past the time after a focusing click in which a release is never a drop. Without this
  // step that rule alone could explain why no pane moves below, and the test would prove little.
  g_now += 1001;
  std::vector<VideoWnd*> before;
  for (int i = 0; i < 64; ++i) before.push_back(Pane(i));

  QTest::mouseDClick(window, Qt::LeftButton, {}, middle);
  Pump();
  EXPECT_EQ(grid_->GetWindowMode(), 64);
  EXPECT_EQ(grid_->GetVideoWndAt(9), pane);
  EXPECT_EQ(pane->GetCtrlId(), 9);
  // Pane 9 returns to column 1, row 1 of the 8 x 8 grid, at (102, 77) within the grid and 98 x 73
  // in size.
  EXPECT_EQ(pane->geometry(), Cell(8, 9).translated(kX, kY));
  EXPECT_TRUE(moved.moved.empty());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(Pane(i), before[static_cast<size_t>(i)]) << i;

  // Held and moved onto the next pane: the two swap.
  VideoWnd* next = Pane(10);
  QTest::mousePress(window, Qt::LeftButton, {}, at(pane, pane->rect().center()));
  const QPoint onto = at(next, next->rect().center());
  QTest::mouseMove(window, onto);
  QTest::mouseRelease(window, Qt::LeftButton, {}, onto);
  EXPECT_EQ(grid_->GetVideoWndAt(9), next);
  EXPECT_EQ(grid_->GetVideoWndAt(10), pane);
  EXPECT_EQ(moved.moved, std::vector<VideoWnd*>{pane});
  pane->SetCallback(nullptr);
}

TEST_F(VideoWndFrameTest, EachPaneCountsItsPicturesInTheSlotOfItsPlace) {
  MakeGrid(16);
  grid_->SetWindowMode(16);
  Pump();
  vyrtest::TempDir dir("vyr-grid-counts");
  platform::DrawCounts counts(dir.Path("counts"));
  ASSERT_TRUE(counts.ok());
  grid_->CountDrawnPictures(counts);
  FakeCameraDevice devices[2];
  const int at[2] = {2, 13};
  for (int k = 0; k < 2; ++k) {
    Pane(at[k])->SetDrawVideo(&devices[k]);
    devices[k].window = static_cast<long>(Pane(at[k])->GetSafeHwnd());
  }
  Pump();
  for (int n = 0; n < 3; ++n) {
    for (int k = 0; k < 2; ++k) {
      // The colour differs from round to round, so no picture repeats the one before it and the
      // unchanged count must stay 0.
      devices[k].colour = QColor(10 * n, 100 * k, 50);
      // Pictures are presented from a thread other than the UI thread. The join and the pumping
      // after it let each picture be painted before the next one arrives.
      std::thread t([&devices, k] { devices[k].PresentNow(); });
      t.join();
    }
    for (int i = 0; i < 5; ++i) Pump();  // the repaint event, then the paint
  }
  for (int i = 0; i < 16; ++i) {
    const uint64_t expected = i == at[0] || i == at[1] ? 3 : 0;
    EXPECT_EQ(counts.Slot(i)->drawn.load(), expected) << "pane " << i;
    EXPECT_EQ(counts.Slot(i)->unchanged.load(), 0u) << "pane " << i;
  }
  // The devices are locals, so the panes must drop them before they go out of scope.
  for (int k = 0; k < 2; ++k) Pane(at[k])->SetDrawVideo(nullptr);
}

TEST_F(VideoWndFrameTest, PaneMenuIsGreyedByRight) {
  MakeGrid();
  rights_ = {"Auth.SnapManage", "Auth.Audio"};
  std::map<std::string, bool> enabled;
  // Called in place of showing the menu: it notes which entries are enabled and returns the
  // command to act as the operator's choice. That command must then reach the parent as a command
  // message.
  VideoWndFrame::SetMenuHook([&](QMenu* menu) {
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) enabled[a->objectName().toStdString()] = a->isEnabled();
    return 33802;
  });
  Pane(2)->SetDeviceId(7);
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneContextMenu, Pane(2)->GetSafeHwnd(), 0);
  const std::map<std::string, bool> bound = {
      {"33836", false}, {"33827", false}, {"33829", false}, {"33803", true},  {"33911", true},
      {"33801", false}, {"33838", false}, {"33809", false}, {"33833", false}, {"33802", true},
      {"33832", true},  {"33804", false}, {"33797", false}, {"33800", true}};
  // Comparing the whole map also catches an entry that is missing or one too many, not just a
  // wrong state.
  EXPECT_EQ(enabled, bound);
  Pump();
  EXPECT_EQ(parent_.commands, std::vector<int>{33802});
  enabled.clear();
  // Pane 3 has no device, so it gets the shorter menu of four entries.
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneContextMenu, Pane(3)->GetSafeHwnd(), 0);
  const std::map<std::string, bool> idle = {{"33797", false}, {"33832", true}, {"33833", false}, {"33800", true}};
  EXPECT_EQ(enabled, idle);
  // Menus switched off: no menu.
  enabled.clear();
  grid_->EnableMenus(false);
  platform::SendMessage(grid_->GetSafeHwnd(), kMsgPaneContextMenu, Pane(3)->GetSafeHwnd(), 0);
  EXPECT_TRUE(enabled.empty());
}

TEST_F(VideoWndFrameTest, GapsAreGreyAndTheSelectedPaneIsFramed) {
  MakeGrid();
  grid_->SetWindowMode(4);
  grid_->SelectVideoWnd(Pane(3));
  Pump();
  const QImage shot = page_->grab().toImage();
  // Page coordinates, which fit the picture because it was grabbed from the page. The frame is
  // painted in the 2-pixel gap: right() is the pane's last column, so right() + 2 is the outer
  // pixel of that gap.
  const QRect sel = Pane(3)->geometry();
  EXPECT_EQ(PixelAt(shot, kX + 1, kY + 1), QColor(102, 102, 102));                    // gap at the corner
  EXPECT_EQ(PixelAt(shot, sel.left() - 1, sel.center().y()), QColor(122, 188, 39));   // frame left
  EXPECT_EQ(PixelAt(shot, sel.right() + 2, sel.center().y()), QColor(122, 188, 39));  // frame right
  EXPECT_EQ(PixelAt(shot, sel.center().x(), sel.top() - 2), QColor(122, 188, 39));    // frame top
  const QRect other = Pane(0)->geometry();
  EXPECT_EQ(PixelAt(shot, other.left() - 1, other.center().y()), QColor(102, 102, 102));
  // Layout 1: no frame; the pane covers the grid.
  grid_->SetWindowMode(1);
  Pump();
  // Grabs the grid by itself. The panes are not its children, so they are missing from this
  // picture and the plain grey shows where a pane covers the grid on screen.
  const QImage single = grid_->grab().toImage();
  EXPECT_EQ(PixelAt(single, 1, 1), QColor(102, 102, 102));
  EXPECT_EQ(Pane(3)->geometry(), QRect(kX, kY, kW, kH));  // the selected pane alone
  EXPECT_FALSE(Pane(0)->isVisible());
}

TEST_F(VideoWndFrameTest, StateIsSavedAndCorrectedOnLoad) {
  MakeGrid();
  grid_->SetWindowMode(9);
  grid_->SelectVideoWnd(Pane(20));
  Pane(4)->SetDeviceId(77);
  grid_->SaveState("Setting\\ConsolePage\\VideoWndFrame");
  platform::Profile profile = platform::AppProfile();
  EXPECT_EQ(profile.GetInt("Setting\\ConsolePage\\VideoWndFrame", "m_eWindowMode", 0), 9);
  // The layout in force before 9 was the initial 16, and it is stored as the previous one.
  EXPECT_EQ(profile.GetInt("Setting\\ConsolePage\\VideoWndFrame", "m_eWindowModeSave", 0), 16);
  EXPECT_EQ(profile.GetInt("Setting\\ConsolePage\\VideoWndFrame", "m_nFirstVisibleItem", 0), 18);
  EXPECT_EQ(profile.GetInt("Setting\\ConsolePage\\VideoWndFrame", "deviceId_04", 0), 77);
  EXPECT_EQ(profile.GetInt("Setting\\ConsolePage\\VideoWndFrame", "deviceId_63", 0), -1);

  struct Case {
    int mode, save, first;  // stored (-1000: absent)
    int wantMode, wantSave, wantFirst;
  };
  // Layout and previous layout are judged as a pair: if either is unfit, both go back to 64 and 1.
  // The first pane is corrected separately. The stored 40 in the last row stays although it is no
  // multiple of 16, since 40 + 16 still fits into 64.
  const Case cases[] = {
      {-1000, -1000, -1000, 64, 1, 0},  // defaults
      {5, 1, 0, 64, 1, 0},              // not a layout
      {0, 4, 0, 64, 1, 0},
      {9, 9, 0, 64, 1, 0},              // equal layouts
      {9, 0, 0, 64, 1, 0},              // previous 0
      {65, 4, 0, 64, 1, 0},             // above the pane count
      {9, 16, 70, 9, 16, 0},            // first beyond 63
      {9, 16, -3, 9, 16, 0},
      {16, 4, 40, 16, 4, 40},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a section of its own, so a value left out is really absent and not left over
    // from the case before.
    const std::string s = "L" + std::to_string(n++);
    if (c.mode != -1000) profile.WriteInt(s, "m_eWindowMode", c.mode);
    if (c.save != -1000) profile.WriteInt(s, "m_eWindowModeSave", c.save);
    if (c.first != -1000) profile.WriteInt(s, "m_nFirstVisibleItem", c.first);
    grid_->LoadState(s);
    EXPECT_EQ(grid_->GetWindowMode(), c.wantMode) << s;
    EXPECT_EQ(grid_->GetWindowModeSave(), c.wantSave) << s;
    EXPECT_EQ(grid_->GetFirstVisibleItem(), c.wantFirst) << s;
    // These sections hold no device ids, so the 77 set earlier must be replaced by -1 on load.
    EXPECT_EQ(Pane(4)->GetValue(0), -1) << s;
  }
  grid_->LoadState("Setting\\ConsolePage\\VideoWndFrame");
  EXPECT_EQ(Pane(4)->GetValue(0), 77);
}

TEST_F(VideoWndFrameTest, SixteenPaneGridCorrectsAFirstPanePastTheLastPage) {
  MakeGrid(16);
  platform::Profile profile = platform::AppProfile();
  profile.WriteInt("P", "m_eWindowMode", 4);
  profile.WriteInt("P", "m_eWindowModeSave", 1);
  profile.WriteInt("P", "m_nFirstVisibleItem", 40);
  grid_->LoadState("P");
  // 40 is a valid index for 64 panes but not for 16; the start is pulled back to 16 - 4 = 12, so a
  // full page of four stays visible.
  EXPECT_EQ(grid_->GetFirstVisibleItem(), 12);
  int shown = 0;
  for (int i = 0; i < 16; ++i) shown += Pane(i)->isVisible() ? 1 : 0;
  EXPECT_EQ(shown, 4);
  // A stored 64-pane layout on a 16-pane grid becomes 16 with previous 1.
  profile.WriteInt("Q", "m_eWindowMode", 64);
  profile.WriteInt("Q", "m_eWindowModeSave", 4);
  grid_->LoadState("Q");
  EXPECT_EQ(grid_->GetWindowMode(), 16);
  EXPECT_EQ(grid_->GetWindowModeSave(), 1);
}

TEST_F(VideoWndFrameTest, ZeroSizedGridHidesEveryPane) {
  MakeGrid();
  grid_->resize(0, 0);
  grid_->SetWindowMode(4);
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(Pane(i)->isVisible()) << i;
  grid_->resize(3, 3);
  // Eight columns in 3 pixels give (3 - 2) / 8 - 2 = -2, a negative width, so the panes must be
  // hidden rather than placed.
  grid_->SetWindowMode(64);
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(Pane(i)->isVisible()) << i;
  // A single pane takes the grid's full size without subtracting borders, so even 3 x 3 leaves
  // something to show.
  grid_->SetWindowMode(1);
  EXPECT_TRUE(Pane(0)->isVisible());
}

TEST(VideoWndFrameBare, MissingPicturesLeaveThePlainBackground) {
  EnsureQtApp();
  LiveEnv bare(false);
  CLangMan lang;
  lang.LoadLanguages(1033);
  // This test runs without the fixture, so it sets up the live host itself. The host refers to the
  // local lang and must be reset before that goes away.
  SetLiveHost(LiveHost{{}, {}, {}, [&lang] { return &lang; }});
  VideoWndFrame grid;
  grid.SetVideoWndCount(4);
  grid.resize(402, 302);
  grid.Create();
  grid.SetWindowMode(4);
  EXPECT_TRUE(grid.NoVideoImage().isNull());
  VideoWnd* pane = grid.GetVideoWndAt(0);
  pane->SetDeviceId(1);
  pane->ShowIndicator(0, true);
  EXPECT_TRUE(pane->Indicator(0)->mask().isEmpty());  // unshaped
  grid.show();
  const QImage shot = pane->grab().toImage();
  EXPECT_EQ(PixelAt(shot, pane->width() / 2, pane->height() / 4), QColor(0, 0, 0));
  EXPECT_EQ(PixelAt(shot, 5, 5), QColor(255, 0, 0));  // the unshaped icon's fill
  ResetLiveHost();
}

TEST_F(VideoWndFrameTest, GridWithoutParentKeepsItsPanesInside) {
  VideoWndFrame grid;
  grid.SetVideoWndCount(4);
  grid.resize(402, 302);
  grid.Create();
  grid.SetWindowMode(4);
  for (int i = 0; i < 4; ++i) {
    // Without a parent there is no page to hold the panes, so the grid holds them itself; a pane
    // left without a parent would open as a window of its own.
    EXPECT_EQ(grid.GetVideoWndAt(i)->parentWidget(), &grid);
    EXPECT_FALSE(grid.GetVideoWndAt(i)->isWindow());
  }
  // Relative to the grid this time, with no offset: (402 - 2) / 2 - 2 = 198 wide, (302 - 2) / 2 -
  // 2 = 148 high, starting at 2 + 200 and 2 + 150.
  EXPECT_EQ(grid.GetVideoWndAt(3)->geometry(), QRect(202, 152, 198, 148));
}

}  // namespace

namespace {

// Does not use MakeGrid, which shows the page before a layout can be chosen. Qt shows the children
// along with their parent unless they were hidden explicitly, so the layout must hide panes 4 to
// 15 even while nothing is on screen yet.
TEST_F(VideoWndFrameTest, PanesBeyondTheLayoutStayHiddenWhenTheParentShowsLater) {
  grid_ = new VideoWndFrame(page_.get());
  grid_->SetVideoWndCount(16);
  grid_->setGeometry(kX, kY, kW, kH);
  ASSERT_TRUE(grid_->Create());
  grid_->SetWindowMode(4);  // laid out while the parent is not shown yet
  page_->show();
  Pump();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(grid_->GetVideoWndAt(i)->isVisible(), i < 4) << i;
}

}  // namespace

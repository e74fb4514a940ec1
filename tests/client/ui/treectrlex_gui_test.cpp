// The multi-selection tree offscreen: clicks with and without modifiers,
// drags, keys, right clicks, collapsing, delayed label editing, the hooks a
// derived tree gets, and the selection's picture.
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/clock.h"
#include "treectrlex.h"
#include "widgets_env.h"

namespace {

using widgetstest::App;

// The clock the tree reads during these tests. A test moves it forward instead of sleeping, and it
// is not set back between tests.
std::atomic<uint64_t> g_now{1000000};
uint64_t FakeNow() { return g_now.load(); }

// Records what the tree reports through its hooks, so a test can count the calls and look at the
// items they carried.
class Tree : public CTreeCtrlEx {
 public:
  using CTreeCtrlEx::CTreeCtrlEx;
  std::vector<NMTREEVIEW> changing, changed, drags;
  std::vector<uint16_t> keys;
  int posted = 0;
  // state() is protected in Qt's view class, so the test needs this way in.
  bool Editing() const { return state() == QAbstractItemView::EditingState; }

 protected:
  void OnSelChanging(const NMTREEVIEW& nm) override { changing.push_back(nm); }
  void OnSelChanged(const NMTREEVIEW& nm) override { changed.push_back(nm); }
  void OnBeginDrag(const NMTREEVIEW& nm) override { drags.push_back(nm); }
  void OnTreeKeyDown(uint16_t vkey, uint32_t) override { keys.push_back(vkey); }
  void OnTreeSelChangedMessage() override { ++posted; }
};

// Shows a small tree under the fake clock and drives it with real mouse and key events. Selection
// and caret are read back as item names, and the two are separate: the caret can rest on an item
// that is not selected.
class TreeCtrlExTest : public ::testing::Test {
 public:
  void SetUp() override {
    platform::SetNowMsSource(&FakeNow);
    tree_.resize(240, 400);
    QPalette pal = tree_.palette();
    // Both groups get the colours, since the window may be active or not when its picture is
    // taken.
    for (auto g : {QPalette::Active, QPalette::Inactive}) {
      pal.setColor(g, QPalette::Highlight, QColor(10, 36, 106));
      pal.setColor(g, QPalette::Base, Qt::white);
    }
    tree_.setPalette(pal);
    // A (A1 A2 A3) B C D, A expanded.
    for (const char* name : {"A", "B", "C", "D"}) {
      auto* item = new QTreeWidgetItem(&tree_, QStringList{name});
      // The top items carry their lower-case name as data, which comes back as lParam in the
      // notifications: "d" for D.
      item->setData(0, CTreeCtrlEx::kItemDataRole, QString(name).toLower());
      items_[name] = item;
    }
    for (const char* name : {"A1", "A2", "A3"}) items_[name] = new QTreeWidgetItem(items_["A"], QStringList{name});
    // All rows are now visible in the order A, A1, A2, A3, B, C, D, and the ranges in the tests
    // follow that order.
    items_["A"]->setExpanded(true);
    tree_.show();
  }
  // The clock source is global, so it is reset or later tests would run on frozen time.
  void TearDown() override { platform::SetNowMsSource(nullptr); }

  QTreeWidgetItem* I(const std::string& name) { return items_.at(name); }
  QPoint Label(const std::string& name) {
    QRect r = tree_.visualItemRect(I(name));
    // A few pixels into the item's own rectangle, so the click lands on the label and not on the
    // branch to its left.
    return QPoint(r.left() + 4, r.center().y());
  }
  void Click(const std::string& name, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(tree_.viewport(), Qt::LeftButton, mods, Label(name));
  }
  void Press(const std::string& name, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(tree_.viewport(), Qt::LeftButton, mods, Label(name));
  }
  void Release(QPoint at) { QTest::mouseRelease(tree_.viewport(), Qt::LeftButton, {}, at); }
  void Move(QPoint to, Qt::MouseButtons buttons) {
    // Built by hand so that the caller decides which buttons are held; a drag needs the left one
    // down.
    QMouseEvent ev(QEvent::MouseMove, to, tree_.viewport()->mapToGlobal(to), Qt::NoButton, buttons, {});
    QApplication::sendEvent(tree_.viewport(), &ev);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&tree_, key, mods); }
  // Walks the selection by the tree's own first and next calls. The result is a set, so the order
  // of the walk is not checked.
  std::set<std::string> Selected() {
    std::set<std::string> out;
    for (QTreeWidgetItem* it = tree_.GetFirstSelectedItem(); it; it = tree_.GetNextSelectedItem(it))
      out.insert(it->text(0).toStdString());
    return out;
  }
  std::string Caret() { return tree_.currentItem() ? tree_.currentItem()->text(0).toStdString() : ""; }

  widgetstest::AppGuard app_;
  Tree tree_;
  std::map<std::string, QTreeWidgetItem*> items_;
};

using Names = std::set<std::string>;

// Each case starts from A1, B and C selected by Ctrl+clicks (caret C).
TEST_F(TreeCtrlExTest, SelectionCasesFromAMultiSelection) {
  struct Case {
    const char* what;
    // The action runs on the fixture after the common starting selection is made, so a case lists
    // only what it does differently.
    std::function<void(TreeCtrlExTest&)> act;
    Names selected;
    const char* caret;
  } cases[] = {
      {"a press inside keeps the selection until the release",
       [](TreeCtrlExTest& t) { t.Press("B"); }, {"A1", "B", "C"}, "C"},
      {"released in place only the item stays",
       [](TreeCtrlExTest& t) {
         t.Press("B");
         // The release in the same place completes the click: only now do A1 and C drop out and
         // the caret move to B.
         t.Release(t.Label("B"));
       },
       {"B"}, "B"},
      {"a drag keeps the whole selection",
       [](TreeCtrlExTest& t) {
         t.Press("B");
         // One pixel past the drag distance makes this a drag, so the release over D does not
         // reduce the selection to one item.
         t.Move(t.Label("B") + QPoint(0, QApplication::startDragDistance() + 1), Qt::LeftButton);
         t.Release(t.Label("D"));
       },
       {"A1", "B", "C"}, "C"},
      {"Ctrl on a selected item deselects it and leaves the caret",
       [](TreeCtrlExTest& t) { t.Click("B", Qt::ControlModifier); }, {"A1", "C"}, "C"},
      {"Ctrl on an unselected item adds it and moves the caret",
       [](TreeCtrlExTest& t) { t.Click("D", Qt::ControlModifier); }, {"A1", "B", "C", "D"}, "D"},
      {"Shift ranges from the anchor",
       [](TreeCtrlExTest& t) { t.Click("A3", Qt::ShiftModifier); }, {"A1", "A2", "A3"}, "A3"},
      {"Down without Shift clears a multi-selection, then moves",
       [](TreeCtrlExTest& t) { t.Key(Qt::Key_Down); }, {"D"}, "D"},
      {"Down at the last item clears everything, the caret included",
       [](TreeCtrlExTest& t) {
         // Puts the caret on the last row, so Down has nowhere to go: all four items are
         // deselected while the caret stays on D.
         t.Click("D", Qt::ControlModifier);
         t.Key(Qt::Key_Down);
       },
       {}, "D"},
      {"a right-click inside a multi-selection keeps it",
       [](TreeCtrlExTest& t) { QTest::mouseClick(t.tree_.viewport(), Qt::RightButton, {}, t.Label("D")); },
       {"A1", "B", "C"}, "C"},
      {"collapsing deselects the hidden items",
       [](TreeCtrlExTest& t) { t.I("A")->setExpanded(false); }, {"B", "C"}, "C"},
      {"Shift+Up extends from the anchor",
       [](TreeCtrlExTest& t) {
         // A plain click makes C the anchor. The first Up gives B and C, the second adds A3, the
         // row above B.
         t.Click("C");
         t.Key(Qt::Key_Up, Qt::ShiftModifier);
         t.Key(Qt::Key_Up, Qt::ShiftModifier);
       },
       {"A3", "B", "C"}, "A3"},
      {"Shift+PageDown ranges from the anchor to the new caret",
       [](TreeCtrlExTest& t) {
         t.Click("B");
         // All rows fit in the window, so a page down from B ends on the last row, D.
         t.Key(Qt::Key_PageDown, Qt::ShiftModifier);
       },
       {"B", "C", "D"}, "D"},
      {"PageUp without Shift clears a multi-selection and moves",
       [](TreeCtrlExTest& t) { t.Key(Qt::Key_PageUp); }, {"A"}, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree_.ClearSelection();
    // The case that collapses A leaves it closed, and then A1 would have no row to click.
    I("A")->setExpanded(true);
    // This plain click sets the anchor, and the Ctrl+clicks after it leave the anchor alone. That
    // is why Shift on A3 selects A1 to A3 and not A3 to C.
    Click("A1");
    Click("B", Qt::ControlModifier);
    Click("C", Qt::ControlModifier);
    ASSERT_EQ(Selected(), (Names{"A1", "B", "C"}));
    c.act(*this);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(Caret(), c.caret);
    Release(Label("D"));  // ends any press a case left open
  }
}

TEST_F(TreeCtrlExTest, ShiftBeforeAnyClickUsesTheCaretAsAnchor) {
  // Moves the caret without a click, so there is no anchor yet. The Shift+click then takes B as
  // anchor and keeps it.
  tree_.setCurrentItem(I("B"));
  Click("D", Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (Names{"B", "C", "D"}));
  EXPECT_EQ(tree_.GetSelectedCount(), 3u);
  EXPECT_EQ(tree_.GetAnchor(), I("B"));
}

TEST_F(TreeCtrlExTest, UpAtTheTopWithSeveralSelectedClearsAllAndTheCaretStays) {
  Click("B");
  // The range runs upwards from the anchor B through A's children, and the caret ends on A, the
  // top row.
  Click("A", Qt::ShiftModifier);
  ASSERT_EQ(Selected(), (Names{"A", "A1", "A2", "A3", "B"}));
  ASSERT_EQ(Caret(), "A");
  Key(Qt::Key_Up);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(Caret(), "A");
}

TEST_F(TreeCtrlExTest, ARightClickWithOneSelectedMovesTheCaret) {
  Click("B");
  // A single selected item gives way to the clicked one. With several selected, the same click on
  // D changes neither the selection nor the caret.
  QTest::mouseClick(tree_.viewport(), Qt::RightButton, {}, Label("D"));
  EXPECT_EQ(Selected(), (Names{"D"}));
  EXPECT_EQ(Caret(), "D");
}

TEST_F(TreeCtrlExTest, TheParentHearsEachClickOnceWithTheItemsItNeeds) {
  Click("B");
  // Forgets the first click, so the count below is for the second one alone.
  tree_.changed.clear();
  Click("D");
  ASSERT_EQ(tree_.changed.size(), 1u);  // the caret move inside the click stays quiet
  EXPECT_EQ(tree_.changed[0].itemNew.hItem, I("D"));
  EXPECT_EQ(tree_.changed[0].itemNew.lParam.toString(), "d");
  EXPECT_EQ(tree_.changed[0].itemNew.state & TVIS_SELECTED, TVIS_SELECTED);
  EXPECT_EQ(tree_.changed[0].itemOld.hItem, I("B"));
  Click("C", Qt::ControlModifier);
  // Two plain clicks came before this and added nothing here: only the Ctrl+click asks through
  // OnSelChanging.
  ASSERT_EQ(tree_.changing.size(), 1u);
  EXPECT_EQ(tree_.changing[0].action, TVC_BYMOUSE);
  EXPECT_EQ(tree_.changing[0].itemNew.hItem, I("C"));
  // A Ctrl+click changes one item by itself, so it names no old item.
  EXPECT_EQ(tree_.changed.back().itemOld.hItem, nullptr);
  Key(Qt::Key_Up, Qt::ShiftModifier);
  // 0x26 is the Windows virtual-key code of the Up key.
  EXPECT_EQ(tree_.keys, (std::vector<uint16_t>{0x26}));
  EXPECT_EQ(tree_.changed.back().itemNew.hItem, I("B"));
  // Caret changes are posted to the tree itself.
  platform::qt::PumpNow();
  EXPECT_GT(tree_.posted, 0);
}

TEST_F(TreeCtrlExTest, DragsStartBeyondTheDistanceOnEitherAxisUnlessDisabled) {
  const int d = QApplication::startDragDistance();
  for (bool disabled : {false, true}) {
    // The first argument is the style to remove and the second the style to add, so each pass sets
    // its state whatever the last one left.
    tree_.ModifyStyle(TVS_DISABLEDRAGDROP, disabled ? TVS_DISABLEDRAGDROP : 0);
    tree_.drags.clear();
    Click("B");
    Press("B");
    // Each axis is compared by itself. With a distance of 10, a move by (10, 10) starts nothing
    // although it adds up to 20, while (11, 0) starts a drag.
    Move(Label("B") + QPoint(d, d), Qt::LeftButton);  // not beyond on either axis
    EXPECT_TRUE(tree_.drags.empty());
    Move(Label("B") + QPoint(d + 1, 0), Qt::LeftButton);
    EXPECT_EQ(tree_.drags.size(), disabled ? 0u : 1u);
    if (!disabled) {
      EXPECT_EQ(tree_.drags[0].itemNew.hItem, I("B"));
    }
    Move(Label("B") + QPoint(0, 3 * d), Qt::LeftButton);  // once per press
    EXPECT_EQ(tree_.drags.size(), disabled ? 0u : 1u);
    Release(Label("B"));
  }
}

TEST_F(TreeCtrlExTest, ItemsDeletedDuringADragAndAnEmptyTreeAreHarmless) {
  Click("B");
  Click("C", Qt::ControlModifier);
  Press("B");
  // Taken before the delete: items_ keeps the old pointer, so Label("B") must not be called
  // afterwards.
  const QPoint at = Label("B");
  delete I("B");
  Move(at + QPoint(0, 50), Qt::LeftButton);
  Release(at);
  EXPECT_TRUE(tree_.drags.empty());
  EXPECT_EQ(Selected(), (Names{"C"}));

  Tree empty;
  empty.show();
  QTest::keyClick(&empty, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&empty, Qt::Key_PageDown);
  QTest::mouseClick(empty.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(empty.GetSelectedCount(), 0u);
  EXPECT_EQ(empty.GetFirstSelectedItem(), nullptr);
  EXPECT_FALSE(empty.SelectItems(nullptr, nullptr));
}

TEST_F(TreeCtrlExTest, SelectItemsRangesInVisibleOrderEitherWay) {
  // The second argument becomes the caret, even when it lies above the first.
  EXPECT_TRUE(tree_.SelectItems(I("C"), I("A2")));
  EXPECT_EQ(Selected(), (Names{"A2", "A3", "B", "C"}));
  EXPECT_EQ(Caret(), "A2");
  I("A")->setExpanded(false);
  // A refused range leaves the selection as it was. A2 and A3 were already dropped when A
  // collapsed.
  EXPECT_FALSE(tree_.SelectItems(I("A1"), I("A2")));  // neither visible
  EXPECT_EQ(Selected(), (Names{"B", "C"}));
}

TEST_F(TreeCtrlExTest, LabelEditingStartsAfterTheDoubleClickTimeUnlessCancelled) {
  // One past the interval, so the delay has surely run out.
  const uint64_t wait = static_cast<uint64_t>(QApplication::doubleClickInterval()) + 1;
  struct Case {
    bool edit_labels;
    bool double_click;
    bool edits;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edit_labels << c.double_click);
    tree_.ModifyStyle(TVS_EDITLABELS, c.edit_labels ? TVS_EDITLABELS : 0);
    Click("C");
    Click("D", Qt::ControlModifier);
    // The Ctrl+click moved the caret to D. It has to be back on C, because label editing starts
    // from a click on the caret's item.
    tree_.setCurrentItem(I("C"));
    Click("C");  // on the caret's label
    if (c.edit_labels) {
      EXPECT_EQ(Selected(), (Names{"C"}));
    }
    // Comes before the clock moves, while the edit is still waiting, and so cancels it.
    if (c.double_click) QTest::mouseDClick(tree_.viewport(), Qt::LeftButton, {}, Label("C"));
    g_now += wait;
    // Lets the tree act on the new time; until then an edit that is due has not started.
    platform::qt::PumpNow();
    EXPECT_EQ(tree_.Editing(), c.edits);
    // Closes the editor, or the next case would begin in the middle of an edit.
    if (auto* editor = tree_.viewport()->findChild<QLineEdit*>()) QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_FALSE(tree_.Editing());
  }
}

TEST_F(TreeCtrlExTest, SelectedRowsShowTheHighlight) {
  Click("A1");
  Click("C", Qt::ControlModifier);
  QImage shot = tree_.viewport()->grab().toImage();
  auto row = [&](const std::string& n) {
    QRect r = tree_.visualItemRect(I(n));
    // Near the right end of the row, away from the short names, so the pixel is background and not
    // text.
    return shot.pixelColor(r.right() - 3, r.center().y());
  };
  const QColor highlight(10, 36, 106);
  EXPECT_EQ(row("A1"), highlight);
  EXPECT_EQ(row("C"), highlight);
  // B lies between the two selected rows, so this also shows that Ctrl adds a single item and not
  // a range.
  EXPECT_NE(row("B"), highlight);
  EXPECT_NE(row("A2"), highlight);
}

}  // namespace

// The week grid of the record schedule and the schedule dialog: drags set and
// clear half-hour slots, the dialog keeps one copy per kind and stores all
// three only at OK.
#include <QComboBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>

#include <map>

#include "CWeekTimeWnd.h"
#include "EditRecordTimeDlg.h"
#include "client/support/text_lang.h"
#include "timeline_env.h"

namespace {

using Mask = std::array<uint8_t, 42>;

// 16-pixel cells and 20-pixel rows.
constexpr int kCell = 16, kRow = 20;
QPoint At(int day, int slot, int dx = 5, int dy = 5) {
  return {CWeekTimeWnd::kLabelWidth + slot * kCell + dx, CWeekTimeWnd::kHeaderHeight + day * kRow + dy};
}
// Inside a cell of a grid of any size.
QPoint In(const CWeekTimeWnd* grid, int day, int slot) {
  return {CWeekTimeWnd::kLabelWidth + slot * grid->CellWidth() + grid->CellWidth() / 2,
          CWeekTimeWnd::kHeaderHeight + day * grid->RowHeight() + grid->RowHeight() / 2};
}

class WeekGridTest : public TimelineEnvTest {
 protected:
  void SetUp() override {
    TimelineEnvTest::SetUp();
    grid_.resize(CWeekTimeWnd::kLabelWidth + 48 * kCell + 1, CWeekTimeWnd::kHeaderHeight + 7 * kRow + 1);
    grid_.mNotifyWnd = platform::qt::WindowFor(&owner_);
    grid_.mNotifyMsg = 1025;
    grid_.show();
  }
  void Drag(Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(&grid_, button, {}, from);
    QTest::mouseMove(&grid_, to);
    QTest::mouseRelease(&grid_, button, {}, to);
    Pump();
  }
  MessageSink owner_;
  CWeekTimeWnd grid_;
};

TEST_F(WeekGridTest, LeftDragSetsTheSlotsItMeetsAndNotifies) {
  // Monday and Tuesday, 08:00 to 09:59: slots 16 to 19 of rows 1 and 2.
  Drag(Qt::LeftButton, At(1, 16), At(2, 19));
  Mask want{};
  want[8] = want[14] = 0x0F;
  EXPECT_EQ(grid_.mMask, want);
  EXPECT_EQ(owner_.got, (std::vector<MessageSink::Msg>{{1025, 0, 0}}));
}

TEST_F(WeekGridTest, ClicksSetOrClearOneCellAndGridLinesMeetNothing) {
  struct Case {
    Qt::MouseButton button;
    QPoint at;
    uint8_t byte41;  // Saturday 20:00-23:59: slot 47 is its bit 7
    bool notified;
  } cases[] = {
      {Qt::LeftButton, At(6, 47), 0x80, true},
      {Qt::LeftButton, At(6, 46), 0xC0, true},
      {Qt::RightButton, At(6, 47), 0x40, true},
      // On the line between slots 45 and 46: no cell, nothing posted.
      {Qt::LeftButton, At(6, 46, 0, 5), 0x40, false},
      {Qt::RightButton, At(6, 46, 0, 5), 0x40, false},
  };
  for (const Case& c : cases) {
    owner_.got.clear();
    Drag(c.button, c.at, c.at);
    EXPECT_EQ(grid_.mMask[41], c.byte41) << c.at.x();
    EXPECT_EQ(owner_.got.size(), c.notified ? 1u : 0u) << c.at.x();
  }
}

TEST_F(WeekGridTest, PaintsShadingSetCellsAndARightDragAsCleared) {
  grid_.mMask.fill(0);
  CWeekTimeWnd::SetSlot(grid_.mMask.data(), 3, 10, true);
  CWeekTimeWnd::SetSlot(grid_.mMask.data(), 3, 11, true);
  QImage shot = grid_.grab().toImage();
  auto Pixel = [&](int day, int slot) { return QColor(shot.pixel(At(day, slot, kCell / 2, kRow / 2))); };
  EXPECT_EQ(Pixel(0, 0), QColor(Qt::white));           // 00:00, even hour
  EXPECT_EQ(Pixel(0, 2), QColor(238, 238, 238));      // 01:00, odd hour
  EXPECT_EQ(Pixel(0, 3), QColor(238, 238, 238));
  EXPECT_EQ(Pixel(3, 10), QColor(0, 205, 205));
  // While a right drag is under way the cells it meets show as cleared.
  QTest::mousePress(&grid_, Qt::RightButton, {}, At(3, 10));
  QTest::mouseMove(&grid_, At(3, 10, 6, 6));
  shot = grid_.grab().toImage();
  EXPECT_EQ(Pixel(3, 10), QColor(238, 238, 238));
  EXPECT_EQ(Pixel(3, 11), QColor(0, 205, 205));
  EXPECT_TRUE(CWeekTimeWnd::SlotSet(grid_.mMask.data(), 3, 10));  // not yet stored
  QTest::mouseRelease(&grid_, Qt::RightButton, {}, At(3, 10, 6, 6));
  EXPECT_FALSE(CWeekTimeWnd::SlotSet(grid_.mMask.data(), 3, 10));
}

class ScheduleDialogTest : public TimelineEnvTest {
 protected:
  std::unique_ptr<EditRecordTimeDlg> Open() {
    auto dlg = std::make_unique<EditRecordTimeDlg>(
        nullptr, [this](int kind) { return stored_[kind]; },
        [this](int kind, const Mask& m) { writes_.push_back({kind, m}); });
    dlg->show();
    Pump();  // the layout gives the grid its size
    return dlg;
  }
  static void Click(QWidget* dlg, const char* id) {
    auto* button = dlg->findChild<QPushButton*>(id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void Drag(CWeekTimeWnd* grid, QPoint from, QPoint to) {
    QTest::mousePress(grid, Qt::LeftButton, {}, from);
    QTest::mouseMove(grid, to);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, to);
    Pump();
  }
  std::map<int, Mask> stored_;
  std::vector<std::pair<int, Mask>> writes_;
};

TEST_F(ScheduleDialogTest, ShowsTheKindsAndDayNamesOfThePack) {
  auto dlg = Open();
  EXPECT_EQ(dlg->windowTitle(), "Record Time");
  QComboBox* kinds = dlg->Kinds();
  ASSERT_EQ(kinds->count(), 3);
  EXPECT_EQ(kinds->itemText(0), "Schedule Record");
  EXPECT_EQ(kinds->itemText(2), "IO Alarm Record");
  EXPECT_EQ(kinds->currentData().toInt(), 2);
  EXPECT_EQ(dlg->Grid()->mDayNames[0], "Sun.");
  EXPECT_EQ(dlg->Grid()->mDayNames[6], "Sat.");
  EXPECT_EQ(dlg->findChild<QPushButton*>("1140")->text(), "Apply To All Devices");
}

// The hour labels never run into each other: at the dialog's own size and at
// narrower and wider grids each label has its own room, inside the grid's
// columns, over its own hour; every hour is labelled where there is room.
TEST_F(ScheduleDialogTest, HourLabelsStandApartAtEveryWidth) {
  auto dlg = Open();
  const int dialogWidth = dlg->Grid()->width();
  struct Case {
    const char* name;
    int width;
    int labels;  // 0: any count that stands apart
  } cases[] = {
      {"the dialog's grid", dialogWidth, 0},
      {"narrow", CWeekTimeWnd::kLabelWidth + 48 * 6 + 2, 0},
      {"wide", CWeekTimeWnd::kLabelWidth + 48 * 40 + 2, 24},
  };
  const QFontMetrics metrics(CWeekTimeWnd::LabelFont());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWeekTimeWnd grid;
    grid.resize(c.width, CWeekTimeWnd::kHeaderHeight + 7 * 28 + 2);
    const std::vector<CWeekTimeWnd::HourLabel> labels = grid.HourLabels();
    ASSERT_GE(labels.size(), 2u);
    if (c.labels) {
      EXPECT_EQ(labels.size(), static_cast<size_t>(c.labels));
    }
    EXPECT_EQ(labels.front().hour, 0);
    const int step = labels[1].hour - labels[0].hour;
    const int left = CWeekTimeWnd::kLabelWidth, right = CWeekTimeWnd::kLabelWidth + 48 * grid.CellWidth();
    for (size_t i = 0; i < labels.size(); ++i) {
      const CWeekTimeWnd::HourLabel& l = labels[i];
      EXPECT_EQ(l.hour, static_cast<int>(i) * step);
      EXPECT_EQ(l.text, QString::asprintf("%02d:00", l.hour));
      EXPECT_GE(l.rect.width(), metrics.horizontalAdvance(l.text)) << l.hour;
      EXPECT_GT(l.rect.left(), left) << l.hour;
      EXPECT_LT(l.rect.right(), right) << l.hour;
      EXPECT_EQ(l.rect.top(), 0);
      EXPECT_EQ(l.rect.height(), CWeekTimeWnd::kHeaderHeight);
      // Over its own hour: the label meets the hour's columns.
      const int hourLeft = left + l.hour * 2 * grid.CellWidth(), hourRight = hourLeft + 2 * grid.CellWidth();
      EXPECT_TRUE(l.rect.left() < hourRight && l.rect.right() >= hourLeft) << l.hour;
      if (i > 0) {
        EXPECT_GT(l.rect.left() - labels[i - 1].rect.right(), CWeekTimeWnd::kLabelGap) << l.hour;
      }
    }
  }
}

// In each pack every text of the dialog is the pack's, its buttons too.
TEST_F(ScheduleDialogTest, EveryTextSpeaksThePacksLanguage) {
  for (int lcid : {1033, 2052}) {
    SCOPED_TRACE(lcid);
    ASSERT_EQ(lang_.SelectLanguage(lcid), 1);
    auto dlg = Open();
    EXPECT_EQ(clienttest::LanguageFaults(dlg.get(), lcid), std::vector<std::string>{});
    EXPECT_EQ(clienttest::TextsNotInPack(dlg.get(), lcid), std::vector<std::string>{});
  }
  lang_.SelectLanguage(1033);
}

TEST_F(ScheduleDialogTest, EditsLandInTheShownKindAndOkStoresAllThree) {
  stored_[2][0] = 0x01;
  stored_[3][6] = 0x02;
  stored_[4][12] = 0x04;
  auto dlg = Open();
  EXPECT_EQ(dlg->Grid()->mMask, stored_[2]);
  dlg->Kinds()->setCurrentIndex(1);
  EXPECT_EQ(dlg->Grid()->mMask, stored_[3]);
  Drag(dlg->Grid(), In(dlg->Grid(), 0, 8), In(dlg->Grid(), 0, 9));  // Sunday 04:00-04:59 into the motion mask
  dlg->Kinds()->setCurrentIndex(0);
  EXPECT_EQ(dlg->Grid()->mMask, stored_[2]);
  dlg->Kinds()->setCurrentIndex(1);
  Mask motion = stored_[3];
  motion[1] = 0x03;
  EXPECT_EQ(dlg->Grid()->mMask, motion);  // the edit made before is still there
  EXPECT_TRUE(writes_.empty());

  Click(dlg.get(), "1");
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_FALSE(dlg->mApplyToAll);
  EXPECT_EQ(writes_, (std::vector<std::pair<int, Mask>>{{2, stored_[2]}, {3, motion}, {4, stored_[4]}}));
}

TEST_F(ScheduleDialogTest, CancelStoresNothingAndApplyToAllSetsTheFlag) {
  {
    auto dlg = Open();
    Drag(dlg->Grid(), In(dlg->Grid(), 2, 0), In(dlg->Grid(), 2, 47));
    Click(dlg.get(), "2");
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_TRUE(writes_.empty());
  }
  auto dlg = Open();
  Drag(dlg->Grid(), In(dlg->Grid(), 2, 0), In(dlg->Grid(), 2, 47));
  Click(dlg.get(), "1140");
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_TRUE(dlg->mApplyToAll);
  ASSERT_EQ(writes_.size(), 3u);
  Mask tuesday{};
  for (int b = 12; b < 18; ++b) tuesday[b] = 0xFF;
  EXPECT_EQ(writes_[0].second, tuesday);
}

}  // namespace

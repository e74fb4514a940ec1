// The time line control: zoom levels and the whole-day widths, drags within
// the day's limits, the view time's lower bound, row selection and its
// notifications, vertical scrolling of the channel rows, and the ruler's
// labels.
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "TimeLineCtrl.h"
#include "timeline_env.h"

namespace {

using timeline::LocalTime;

time_t At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return timeline::ToTimeT(LocalTime{year, month, day, hour, minute, second});
}

// The player page's set-up: 120-pixel names, the day's limits, the 2-hour
// level, 64 channel rows; 840 x 200 pixels, so 60 pixels a span at the
// whole-day levels and five and a half rows below the ruler.
class TimeLineCtrlTest : public TimelineEnvTest {
 protected:
  void SetUp() override {
    TimelineEnvTest::SetUp();
    sink_.resize(900, 300);
    ctrl_ = new FileTimeLineCtrl(&sink_, 1234);
    ctrl_->mHeader = ctrl_->CreateHeaderRow();
    ctrl_->mNameWidth = 120;
    ctrl_->setGeometry(0, 0, kWidth, 200);
    ctrl_->SetTimeLimits(day_, day_ + 86400);
    ctrl_->SetZoomSpan(TimeLineCtrl::kTwoHoursMs);
    ctrl_->CreateChannelRows();
    sink_.show();
    ctrl_->SetViewTime(day_);
    Pump();
    ctrl_->grab();  // a paint gives the rows their bands
    sink_.got.clear();
  }
  int Width() const { return ctrl_->ClientWidth(); }
  // Client x of a time of the shown day (no scroll offset).
  int XOf(time_t t) const { return ctrl_->mNameWidth + static_cast<int>(ctrl_->XOfTime(t)); }

  static constexpr int kWidth = 840;
  const time_t day_ = At(2026, 3, 10);
  MessageSink sink_;
  FileTimeLineCtrl* ctrl_;  // owned by sink_
};

TEST_F(TimeLineCtrlTest, TwoHourLevelShowsTheWholeDayAndRefusesEveryDrag) {
  ASSERT_EQ(ctrl_->SpanMs(), TimeLineCtrl::kTwoHoursMs);
  const int w = (Width() - 120) / 12;
  EXPECT_EQ(ctrl_->SpanWidth(), w);
  EXPECT_EQ(ctrl_->ViewStartTime(), day_);
  EXPECT_EQ(ctrl_->XOfTime(day_ + 86400), 12 * w);  // 24:00 at the right edge
  EXPECT_EQ(ctrl_->XOfTime(day_ - 1), -1);
  for (int to : {100, 700, 2000, -400}) {
    QTest::mousePress(ctrl_, Qt::LeftButton, {}, QPoint(400, 15));
    QTest::mouseMove(ctrl_, QPoint(to, 15));
    QTest::mouseRelease(ctrl_, Qt::LeftButton, {}, QPoint(to, 15));
    EXPECT_EQ(ctrl_->ViewStartTime(), day_) << to;
    EXPECT_EQ(ctrl_->ScrollOffset(), 0) << to;
  }
  Pump();
  EXPECT_TRUE(sink_.Of(TimeLineCtrl::kMsgViewMoved).empty());
}

TEST_F(TimeLineCtrlTest, RulerDoubleClickTogglesTwoHoursAndTenMinutesAroundTheHoverTime) {
  // The mouse over 13:47 of the day.
  QTest::mouseMove(ctrl_, QPoint(XOf(At(2026, 3, 10, 13, 47)), 40));
  QTest::mouseDClick(ctrl_, Qt::LeftButton, {}, QPoint(XOf(At(2026, 3, 10, 13, 47)), 10));
  EXPECT_EQ(ctrl_->SpanMs(), TimeLineCtrl::kTenMinutesMs);
  EXPECT_EQ(ctrl_->ViewStartTime(), At(2026, 3, 10, 12));
  EXPECT_EQ(ctrl_->SpanWidth(), (Width() - 120) / 12);
  EXPECT_EQ(ctrl_->ViewEndTime(), At(2026, 3, 10, 12) + (Width() + 2 * ctrl_->SpanWidth()) / ctrl_->SpanWidth() * 600);
  Pump();
  EXPECT_EQ(sink_.Of(TimeLineCtrl::kMsgRulerDblClick), (std::vector<MessageSink::Msg>{{1629, 1234, 0}}));
  EXPECT_EQ(sink_.Of(TimeLineCtrl::kMsgZoomChanged).size(), 1u);
  EXPECT_TRUE(sink_.Of(TimeLineCtrl::kMsgDblClick).empty());

  // At ten minutes a span's width to the left moves the view ten minutes on.
  const int w = ctrl_->SpanWidth();
  QTest::mousePress(ctrl_, Qt::LeftButton, {}, QPoint(120 + 4 * w, 15));
  QTest::mouseMove(ctrl_, QPoint(120 + 3 * w, 15));
  QTest::mouseRelease(ctrl_, Qt::LeftButton, {}, QPoint(120 + 3 * w, 15));
  EXPECT_EQ(ctrl_->ViewStartTime(), At(2026, 3, 10, 12, 10));
  EXPECT_EQ(ctrl_->ScrollOffset(), 0);

  QTest::mouseDClick(ctrl_, Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_EQ(ctrl_->SpanMs(), TimeLineCtrl::kTwoHoursMs);
  EXPECT_EQ(ctrl_->ViewStartTime(), day_);
}

TEST_F(TimeLineCtrlTest, OtherLevelsKeepTheViewStartAndUnknownSpansChangeNothing) {
  EXPECT_EQ(ctrl_->SetZoomSpan(60'000), 0);
  EXPECT_EQ(ctrl_->Level(), 1);
  EXPECT_EQ(ctrl_->ViewStartTime(), day_);
  EXPECT_EQ(ctrl_->SpanWidth(), 240);
  EXPECT_EQ(ctrl_->SetZoomSpan(12'345), -1);
  EXPECT_EQ(ctrl_->Level(), 1);
  ctrl_->SetZoomLevel(14);  // beyond the table: ignored
  EXPECT_EQ(ctrl_->Level(), 1);
  // Half a span dragged to the left at one minute: thirty seconds on, kept as
  // an offset of the aligned start.
  QTest::mousePress(ctrl_, Qt::LeftButton, {}, QPoint(400, 15));
  QTest::mouseMove(ctrl_, QPoint(280, 15));
  QTest::mouseRelease(ctrl_, Qt::LeftButton, {}, QPoint(280, 15));
  EXPECT_EQ(ctrl_->ViewStartTime(), day_);
  EXPECT_EQ(ctrl_->ScrollOffset(), 120);
  EXPECT_EQ(ctrl_->TimeAtX(0), timeline::ToScale(day_ + 30));
  // Dragging right of the lower limit is refused.
  QTest::mousePress(ctrl_, Qt::LeftButton, {}, QPoint(200, 15));
  QTest::mouseMove(ctrl_, QPoint(800, 15));
  EXPECT_EQ(ctrl_->ViewStartTime(), day_);
  QTest::mouseRelease(ctrl_, Qt::LeftButton, {}, QPoint(800, 15));
}

TEST(TimeLineViewTime, RefusesDaysBeforeNovember2015) {
  EnsureQtApp();
  TimeLineCtrl ctrl;
  const uint64_t before = ctrl.ViewStart();
  EXPECT_EQ(ctrl.SetViewTime(At(2015, 10, 31, 23, 59, 59)), -1);
  EXPECT_EQ(ctrl.ViewStart(), before);
  EXPECT_EQ(ctrl.SetViewTime(At(2015, 11, 1)), 0);
  EXPECT_EQ(ctrl.ViewStartTime(), At(2015, 11, 1));
  EXPECT_EQ(ctrl.SetViewTime(At(2024, 2, 29, 7, 8, 9)), 0);
  EXPECT_EQ(ctrl.ViewStartTime(), At(2024, 2, 29, 7, 8, 9));
}

TEST_F(TimeLineCtrlTest, PressesSelectRowsAndDoubleClicksNotifyByPlace) {
  const int rowY = 30 + 2 * 30 + 15;  // the third channel row
  QTest::mouseMove(ctrl_, QPoint(400, rowY));
  QTest::mousePress(ctrl_, Qt::LeftButton, {}, QPoint(400, rowY));
  QTest::mouseRelease(ctrl_, Qt::LeftButton, {}, QPoint(400, rowY));
  EXPECT_EQ(ctrl_->GetSelectedRowIndex(), 2);
  EXPECT_TRUE(ctrl_->mRows[2]->mSelected);
  // A second press on the same row changes nothing.
  QTest::mousePress(ctrl_, Qt::LeftButton, {}, QPoint(500, rowY));
  QTest::mouseRelease(ctrl_, Qt::LeftButton, {}, QPoint(500, rowY));
  Pump();
  EXPECT_EQ(sink_.Of(TimeLineCtrl::kMsgSelChanged).size(), 1u);
  QTest::mouseDClick(ctrl_, Qt::LeftButton, {}, QPoint(500, rowY));
  Pump();
  EXPECT_EQ(sink_.Of(TimeLineCtrl::kMsgDblClick), (std::vector<MessageSink::Msg>{{1626, 1234, 0}}));

  // A press in the ruler clears the selection.
  sink_.got.clear();
  QTest::mouseMove(ctrl_, QPoint(500, 10));
  QTest::mousePress(ctrl_, Qt::LeftButton, {}, QPoint(500, 10));
  QTest::mouseRelease(ctrl_, Qt::LeftButton, {}, QPoint(500, 10));
  EXPECT_EQ(ctrl_->GetSelectedRowIndex(), -1);
  EXPECT_FALSE(ctrl_->mRows[2]->mSelected);
  Pump();
  EXPECT_EQ(sink_.Of(TimeLineCtrl::kMsgSelChanged), (std::vector<MessageSink::Msg>{{1628, 0, 0}}));
}

TEST_F(TimeLineCtrlTest, RowsScrollByLinesWheelAndPagesWithinTheLastFullPage) {
  QScrollBar* bar = ctrl_->VScrollBar();
  ASSERT_TRUE(bar->isVisible());
  // 170 pixels below the ruler: rows 59 to 63 are the last full page.
  EXPECT_EQ(ctrl_->MaxFirstRow(), 59);
  for (int i = 0; i < 80; ++i) bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(ctrl_->FirstVisibleRow(), 59);
  QTest::qWait(0);
  ctrl_->grab();
  EXPECT_EQ(ctrl_->LastVisibleRow(), 63);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(ctrl_->FirstVisibleRow(), 58);

  struct Case {
    int delta;
    int first;
  } wheel[] = {{120, 55}, {240, 49}, {-120, 52}, {-1200, 59}, {-120, 59}};
  for (const Case& c : wheel) {
    QWheelEvent e(QPointF(400, 100), ctrl_->mapToGlobal(QPointF(400, 100)), {}, {0, c.delta}, Qt::NoButton, {},
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(ctrl_, &e);
    EXPECT_EQ(ctrl_->FirstVisibleRow(), c.first) << c.delta;
  }
  EXPECT_EQ(ctrl_->EnsureRowVisible(12), 0);
  EXPECT_EQ(ctrl_->FirstVisibleRow(), 10);  // whole pages of five rows
  EXPECT_EQ(ctrl_->EnsureRowVisible(14), 0);
  EXPECT_EQ(ctrl_->FirstVisibleRow(), 10);
  EXPECT_EQ(ctrl_->EnsureRowVisible(63), 0);
  EXPECT_EQ(ctrl_->FirstVisibleRow(), 59);
  EXPECT_EQ(ctrl_->EnsureRowVisible(64), -1);
  // Rows above the first one hide their check boxes at the next paint.
  ctrl_->grab();
  auto* above = dynamic_cast<TimeLineRow_Channel*>(ctrl_->mRows[0]);
  EXPECT_FALSE(above->CheckBox()->isVisible());
  EXPECT_TRUE(dynamic_cast<TimeLineRow_Channel*>(ctrl_->mRows[60])->CheckBox()->isVisible());
}

// The ruler's labels as the user sees them: the column spans [first, last] of
// the label ink in the upper part of the ruler (above every tick), within
// [from, to) of the control's image. Ink closer than 6 pixels is one label;
// a label cut at an edge of the time area is narrower than a whole one.
std::vector<std::pair<int, int>> InkRuns(const QImage& image, int from, int to) {
  std::vector<std::pair<int, int>> runs;
  for (int x = from; x < to; ++x) {
    bool ink = false;
    for (int y = 1; y <= 12 && !ink; ++y) ink = QColor(image.pixel(x, y)).lightness() < 200;
    if (!ink) continue;
    if (!runs.empty() && x - runs.back().second < 6) runs.back().second = x;
    else runs.push_back({x, x});
  }
  return runs;
}

// One whole label's ink width, drawn alone as the ruler draws it.
int LabelInkWidth(const QString& label) {
  QImage image(200, 30, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter dc(&image);  // the ruler's painter keeps its default font too
    dc.setPen(QColor(39, 65, 129));
    dc.drawText(QRect(20, 0, 180, 20), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, label);
  }
  const auto runs = InkRuns(image, 0, image.width());
  return runs.size() == 1 ? runs[0].second - runs[0].first + 1 : -1;
}

// The first and last labels of the ruler are whole inside the control and
// apart from their neighbours, at the day's level and zoomed in, at time line
// widths from the player page's own at 1600 pixels (1299) down to narrow ones.
TEST(TimeLineRuler, FirstAndLastLabelsAreWholeAndApart) {
  EnsureQtApp();
  const time_t day = At(2026, 3, 10);
  const int whole = LabelInkWidth(QStringLiteral("00:00"));
  ASSERT_GT(whole, 20);
  struct Case {
    int width;
    int64_t spanMs;
    int hour;  // of the view start
  };
  const Case cases[] = {{1299, TimeLineCtrl::kTwoHoursMs, 0},  {1299, TimeLineCtrl::kTenMinutesMs, 0},
                        {1299, TimeLineCtrl::kTenMinutesMs, 12}, {1299, TimeLineCtrl::kTenMinutesMs, 22},
                        {840, TimeLineCtrl::kTwoHoursMs, 0},   {840, TimeLineCtrl::kTenMinutesMs, 14},
                        {600, TimeLineCtrl::kTwoHoursMs, 0},   {600, TimeLineCtrl::kTenMinutesMs, 2},
                        {480, TimeLineCtrl::kTwoHoursMs, 0},   {480, TimeLineCtrl::kTenMinutesMs, 22},
                        {400, TimeLineCtrl::kTwoHoursMs, 0},   {400, TimeLineCtrl::kTenMinutesMs, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " px, span " + std::to_string(c.spanMs) + " ms, " + std::to_string(c.hour) + " h");
    QWidget parent;
    auto* ctrl = new FileTimeLineCtrl(&parent, 100);
    ctrl->mHeader = ctrl->CreateHeaderRow();
    ctrl->mNameWidth = 120;
    ctrl->setGeometry(0, 0, c.width, 300);
    ctrl->SetTimeLimits(day, day + 86400);
    ctrl->SetZoomSpan(c.spanMs);
    ctrl->CreateChannelRows();
    parent.resize(c.width, 300);
    parent.show();
    ctrl->SetViewTime(day + c.hour * 3600);
    const QImage image = ctrl->grab().toImage();
    const auto runs = InkRuns(image, ctrl->mNameWidth, ctrl->ClientWidth());
    ASSERT_GE(runs.size(), 2u);
    for (const auto& [first, last] : {runs.front(), runs.back()}) {
      EXPECT_GE(last - first + 1, whole - 2) << first;  // not cut
      EXPECT_LE(last - first + 1, whole + 2) << first;  // not run into a neighbour
    }
  }
}

TEST(TimeLineScroll, FewRowsHideTheBarAndTheWheelMovesNothing) {
  EnsureQtApp();
  TimeLineCtrl ctrl;
  ctrl.mHeader = ctrl.CreateHeaderRow();
  ctrl.resize(600, 200);
  for (int i = 0; i < 3; ++i) ctrl.mRows.push_back(new TimeLineRowBase(&ctrl));
  ctrl.show();
  ctrl.resize(600, 201);
  EXPECT_FALSE(ctrl.VScrollBar()->isVisible());
  EXPECT_EQ(ctrl.MaxFirstRow(), 0);
  EXPECT_EQ(ctrl.ScrollDown(3), 0);
  EXPECT_EQ(ctrl.FirstVisibleRow(), 0);
}

}  // namespace

// The message bar on a test host, offscreen: its height and place, the
// host's margin and growth, the ellipsis with its tooltip, the close glyph,
// the one-item menu, the height message, and hosts that go away.
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

#include "ctrlmessagebar.h"
#include "widgets_env.h"

namespace {

using widgetstest::App;
using widgetstest::RecordingWidget;
using widgetstest::Shot;

// Chooses the first item of the next popup menu (or dismisses it), once it shows.
void AnswerNextMenu(bool choose, QString* seen) {
  QTimer::singleShot(0, [choose, seen] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    if (seen != nullptr && !menu->actions().isEmpty()) *seen = menu->actions().first()->text();
    if (choose && !menu->actions().isEmpty()) {
      menu->setActiveAction(menu->actions().first());
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      menu->close();
    }
  });
}

class MessageBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<RecordingWidget>();
    host_->resize(300, 200);
    auto* layout = new QVBoxLayout(host_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    body_ = new QLabel("page", host_.get());
    layout->addWidget(body_);
    host_->show();
    bar_.SetHost(host_.get());
    ASSERT_TRUE(CCtrlMessageBar::Attach(host_.get(), &bar_));
  }
  int Expected(int icon_height = 0) const {
    const int text = QFontMetrics(host_->font()).height();
    return std::max(std::max(icon_height + 2, 14), text + 2) + 2;
  }
  void Layout() { QApplication::sendPostedEvents(); host_->layout()->activate(); }

  widgetstest::AppGuard app_;
  std::unique_ptr<RecordingWidget> host_;
  QLabel* body_ = nullptr;
  CCtrlMessageBar bar_;
};

TEST_F(MessageBarTest, AShownBarSitsAlongTheTopAndTheLayoutKeepsTheAreaBelowIt) {
  bar_.SetColors(RGB(200, 0, 0), RGB(255, 255, 255));
  bar_.SetText("Saved", -1, true);
  const int h = bar_.GetHeight();
  EXPECT_EQ(h, Expected());
  EXPECT_TRUE(bar_.IsBarVisible());
  EXPECT_EQ(bar_.Strip()->geometry(), QRect(0, 0, 300, h));
  EXPECT_EQ(host_->contentsMargins().top(), h);
  Layout();
  EXPECT_EQ(body_->geometry().top(), h);
  QImage shot = Shot(*host_);
  EXPECT_EQ(shot.pixelColor(150, h - 1), QColor(200, 0, 0));
  EXPECT_EQ(shot.pixelColor(300 - 16, h - 2), QColor(200, 0, 0));  // left edge of the close area
  EXPECT_NE(shot.pixelColor(150, h + 1), QColor(200, 0, 0));
  // The strip stays over children added later.
  auto* late = new QLabel("late", host_.get());
  late->setGeometry(0, 0, 300, 40);
  late->show();
  EXPECT_EQ(host_->childAt(150, 2), bar_.Strip());
  // The host grows wider: so does the strip.
  host_->resize(400, 200);
  EXPECT_EQ(bar_.Strip()->width(), 400);
}

TEST_F(MessageBarTest, DefaultColoursAreTheTooltipPalette) {
  bar_.SetText("Saved");
  QImage shot = Shot(*bar_.Strip());
  EXPECT_EQ(shot.pixelColor(300 - 16, bar_.GetHeight() - 2), QToolTip::palette().color(QPalette::ToolTipBase));
}

TEST_F(MessageBarTest, HeightFollowsTheIconAndTheCloseGlyph) {
  QImage icons(64, 40, QImage::Format_RGB32);
  icons.fill(Qt::green);
  bar_.SetImageList(icons, 16, qRgb(255, 0, 255));
  bar_.SetText("With a tall icon", 3, true);
  EXPECT_EQ(bar_.GetHeight(), Expected(40));
  QImage shot = Shot(*bar_.Strip());
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::green));  // the icon two pixels in and down
  EXPECT_EQ(shot.pixelColor(17, 41), QColor(Qt::green));
  EXPECT_NE(shot.pixelColor(1, 2), QColor(Qt::green));
  bar_.SetText("Out of range icon", 9, true);
  EXPECT_EQ(bar_.GetHeight(), Expected());
  bar_.SetCloseButton(false);
  bar_.SetText("No close glyph", -1, true);
  EXPECT_EQ(bar_.GetHeight(), QFontMetrics(host_->font()).height() + 4);
  EXPECT_EQ(bar_.HitTest(QPoint(295, 2)), CCtrlMessageBar::kHitStrip);
}

TEST_F(MessageBarTest, AnEmptyTextShowsNoStripEvenWhenShown) {
  bar_.SetText("", -1, true);
  EXPECT_TRUE(bar_.IsBarVisible());
  EXPECT_EQ(bar_.GetHeight(), 0);
  EXPECT_FALSE(bar_.Strip()->isVisible());
  EXPECT_EQ(host_->contentsMargins().top(), 0);
}

TEST_F(MessageBarTest, WithResizeHostTheHostGrowsAndShrinksByTheStripOnlyOnChanges) {
  bar_.SetResizeHost(true);
  const QRect before = host_->geometry();
  const int client = host_->contentsRect().height();
  bar_.SetText("Applied", -1, true);
  const int h = bar_.GetHeight();
  ASSERT_GT(h, 0);
  EXPECT_EQ(host_->height(), before.height() + h);
  EXPECT_EQ(host_->contentsRect().height(), client);
  bar_.ShowBar(true);  // already shown
  EXPECT_EQ(host_->height(), before.height() + h);
  bar_.ShowBar(false);
  EXPECT_EQ(host_->geometry(), before);
  bar_.ShowBar(false);  // already hidden
  EXPECT_EQ(host_->geometry(), before);
}

TEST_F(MessageBarTest, ALongTextIsCutAndCarriesTheFullTextAsTooltip) {
  const QString longer = QString("A message far too long for the strip ").repeated(6);
  bar_.SetText(longer);
  Shot(*bar_.Strip());
  EXPECT_TRUE(bar_.IsTruncated());
  EXPECT_EQ(bar_.Strip()->toolTip(), longer);
  bar_.SetText("Short");
  Shot(*bar_.Strip());
  EXPECT_FALSE(bar_.IsTruncated());
  EXPECT_TRUE(bar_.Strip()->toolTip().isEmpty());
}

TEST_F(MessageBarTest, TheCloseGlyphHidesAtOnceAndTheStripOffersOneItemThatHides) {
  bar_.SetText("Saved");
  const QRect close = bar_.CloseRect();
  EXPECT_EQ(close.right(), 299);
  EXPECT_EQ(bar_.HitTest(close.center()), CCtrlMessageBar::kHitClose);
  QTest::mouseClick(bar_.Strip(), Qt::LeftButton, {}, close.center());
  EXPECT_FALSE(bar_.IsBarVisible());
  EXPECT_EQ(host_->contentsMargins().top(), 0);

  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    bar_.ShowBar(true);
    QString seen;
    AnswerNextMenu(false, &seen);  // dismissed: stays
    QTest::mouseClick(bar_.Strip(), button, {}, QPoint(20, 3));
    EXPECT_EQ(seen, QString::fromUtf8("隐藏"));
    EXPECT_TRUE(bar_.IsBarVisible());
    AnswerNextMenu(true, nullptr);
    QTest::mouseClick(bar_.Strip(), button, {}, QPoint(20, 3));
    EXPECT_FALSE(bar_.IsBarVisible());
  }
  // A right click on the close glyph is a strip click too.
  bar_.ShowBar(true);
  AnswerNextMenu(true, nullptr);
  QTest::mouseClick(bar_.Strip(), Qt::RightButton, {}, close.center());
  EXPECT_FALSE(bar_.IsBarVisible());
}

TEST_F(MessageBarTest, AClickHandlerThatAnswersEndsTheClick) {
  int calls = 0, hit = 0;
  bar_.SetClickHandler([&](CCtrlMessageBar* bar, QWidget* host, int code, QPoint) {
    EXPECT_EQ(bar, &bar_);
    EXPECT_EQ(host, host_.get());
    hit = code;
    return ++calls;
  });
  bar_.SetText("Saved");
  QTest::mouseClick(bar_.Strip(), Qt::LeftButton, {}, QPoint(20, 3));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(hit, CCtrlMessageBar::kHitStrip);
  EXPECT_TRUE(bar_.IsBarVisible());
}

TEST_F(MessageBarTest, TheHostAnswersTheHeightMessageAndStillGetsItsOwnMessages) {
  const HWND hwnd = platform::qt::FindWindowFor(host_.get());
  ASSERT_NE(hwnd, 0u);
  bar_.SetText("Saved");
  int64_t result = -1;
  ASSERT_TRUE(platform::SendMessage(hwnd, CCtrlMessageBar::HeightMessage(), 0, 0, nullptr, &result));
  EXPECT_EQ(result, bar_.GetHeight());
  ASSERT_TRUE(platform::SendMessage(hwnd, platform::WM_USER + 5, 7, 0, nullptr, &result));
  ASSERT_FALSE(host_->got.empty());
  EXPECT_EQ(host_->got.back().message, platform::WM_USER + 5);
  // A property that names something else is ignored.
  QObject foreign;
  host_->setProperty(CCtrlMessageBar::kInstanceProperty, QVariant::fromValue(QPointer<QObject>(&foreign)));
  ASSERT_TRUE(platform::SendMessage(hwnd, CCtrlMessageBar::HeightMessage(), 0, 0, nullptr, &result));
  EXPECT_EQ(result, 0);
}

TEST_F(MessageBarTest, DetachHidesAndUnhooksAndLeavesTheProperty) {
  bar_.SetText("Saved");
  EXPECT_EQ(bar_.Detach(), host_.get());
  EXPECT_EQ(bar_.GetHost(), nullptr);
  EXPECT_FALSE(bar_.IsBarVisible());
  EXPECT_EQ(host_->contentsMargins().top(), 0);
  EXPECT_TRUE(host_->property(CCtrlMessageBar::kInstanceProperty).isValid());
  int64_t result = -1;
  platform::SendMessage(platform::qt::FindWindowFor(host_.get()), CCtrlMessageBar::HeightMessage(), 0, 0, nullptr,
                        &result);
  EXPECT_EQ(result, 0);  // the host's own answer
  EXPECT_EQ(bar_.Detach(), nullptr);
  EXPECT_FALSE(CCtrlMessageBar::Attach(nullptr, &bar_));
}

TEST_F(MessageBarTest, AHostDestroyedWithTheBarAttachedLeavesTheBarDetached) {
  bar_.SetText("Saved");
  host_.reset();
  EXPECT_EQ(bar_.GetHost(), nullptr);
  EXPECT_EQ(bar_.Strip(), nullptr);
  bar_.ShowBar(true);
  bar_.SetText("again");
  EXPECT_EQ(bar_.Detach(), nullptr);
}

}  // namespace

/*
 * Drives the on-screen text overlay, the toolbar and the caption bar as real Qt widgets and checks
 * grabbed pixels, geometry and trace lines. The overlay tests share a fixture with one video
 * window: Attach names that window, SetText or Show then makes the overlay of slot 0 as its child,
 * and UpdatePos fits the overlay again after the window has changed. Calls made before Attach
 * leave the slot empty. The toolbar and caption tests set up their own application guard and
 * environment instead of the fixture.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "platform/qt/qtwinmsg.h"
#include "support/tessel_env.h"
#include "tessel/mpstaticex.h"
#include "tessel/osdman.h"
#include "tessel/toolbarex.h"

namespace {

using tesseltest::ScopedEnv;
using tesseltest::Solid;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const QRgb kFill = qRgb(16, 0, 16);

// Gives the tests a view of the overlay slots. The index is not checked, so the tests read slots 0
// to 4 here and pass 7 and -1 to SetText and Show alone.
class OsdMan : public COsdMan {
 public:
  COsdWnd* Slot(int i) const { return m_pOsdWnd[static_cast<size_t>(i)]; }
};

class OsdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video_ = std::make_unique<QWidget>();
    // The odd sizes show the rounding of the quarter: 641 / 2 and 481 / 2 give 320 and 240, the
    // overlay size expected below.
    video_->setGeometry(100, 100, 641, 481);  // screen (100, 100, 741, 581)
    video_->show();
  }
  // Members are destroyed in reverse order, so the video widget goes first and the application
  // guard last; a QWidget needs a live application.
  tesseltest::AppGuard app_;
  ScopedEnv env_;
  std::unique_ptr<QWidget> video_;
};

TEST_F(OsdTest, SlotZeroCoversTheTopLeftQuarter) {
  tesseltest::TraceReceiver viewer("DT ");
  OsdMan osd;
  osd.Attach(video_.get(), 1);
  osd.SetText(0, "CH 01");
  COsdWnd* wnd = osd.Slot(0);
  ASSERT_NE(wnd, nullptr);
  EXPECT_TRUE(wnd->isHidden()) << "made hidden by SetText";
  EXPECT_EQ(wnd->GetWindowText(), "CH 01");
  EXPECT_EQ(wnd->parentWidget(), video_.get());
  osd.Show(0, 0);  // shown whatever the second argument
  EXPECT_FALSE(wnd->isHidden());
  EXPECT_EQ(wnd->mapToGlobal(QPoint(0, 0)), QPoint(100, 100));
  EXPECT_EQ(wnd->size(), QSize(320, 240));
  EXPECT_NE(viewer.WaitForLine("set OSD 0:CH 01"), "");
  EXPECT_NE(viewer.WaitForLine("show osd:0"), "");

  QImage shot = wnd->grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0), kFill);
  EXPECT_EQ(shot.pixel(319, 239), kFill);
  int green = 0, top = 240, bottom = -1;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (shot.pixel(x, y) != qRgb(0, 255, 0)) continue;
      ++green;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // Without a green pixel the midpoint would be (240 - 1) / 2.0 = 119.5 and pass the next check,
  // so this count is what proves that text was drawn.
  EXPECT_GT(green, 30);
  EXPECT_NEAR((top + bottom) / 2.0, 120.0, 6.0) << "one line, centred";
}

TEST_F(OsdTest, MovesWithTheVideoWindowUntilDetached) {
  OsdMan osd;
  osd.Attach(video_.get(), 1);
  osd.Show(0, 1);
  video_->setGeometry(50, 60, 401, 301);
  osd.UpdatePos();
  EXPECT_EQ(osd.Slot(0)->size(), QSize(200, 150));
  EXPECT_EQ(osd.Slot(0)->mapToGlobal(QPoint(0, 0)), QPoint(50, 60));
  // Copies share the overlay.
  OsdMan copy = osd;
  EXPECT_EQ(copy.Slot(0), osd.Slot(0));
  osd.Detach();
  video_->resize(201, 101);
  // Both managers place the same widget, so the detached one has to be tried first: after the
  // copy's update a size of 100 x 50 would no longer tell which of them moved it.
  osd.UpdatePos();
  EXPECT_EQ(osd.Slot(0)->size(), QSize(200, 150));
  copy.UpdatePos();  // the copy is still attached
  EXPECT_EQ(copy.Slot(0)->size(), QSize(100, 50));
}

TEST_F(OsdTest, AnEmptyTextShowsOnlyTheFill) {
  OsdMan osd;
  osd.Attach(video_.get(), 1);
  osd.SetText(0, "");
  osd.Show(0, 0);
  QImage shot = osd.Slot(0)->grab().toImage();
  for (int y = 0; y < shot.height(); y += 7) {
    for (int x = 0; x < shot.width(); x += 7) ASSERT_EQ(shot.pixel(x, y), kFill);
  }
}

TEST_F(OsdTest, SlotsWithoutAWindowIgnoreTheirCalls) {
  OsdMan osd;
  osd.SetText(0, "early");  // not attached: nothing is made
  EXPECT_EQ(osd.Slot(0), nullptr);
  osd.Attach(video_.get(), 4);
  for (int i = 1; i < 5; ++i) {
    osd.SetText(i, "x");
    osd.Show(i, 1);
    EXPECT_EQ(osd.Slot(i), nullptr);
  }
  osd.SetText(7, "x");
  osd.Show(-1, 0);
  // The early text made no window, so here Show itself makes the overlay.
  osd.Show(0, 0);
  ASSERT_NE(osd.Slot(0), nullptr);
  // The video window frees the overlay; the manager notices.
  video_.reset();
  EXPECT_EQ(osd.Slot(0), nullptr);
  osd.UpdatePos();  // the attached window went with it: nothing to place
  osd.Show(0, 0);
  EXPECT_EQ(osd.Slot(0), nullptr);
}

TEST_F(OsdTest, TheOverlayHandsTheFocusToItsParent) {
  OsdMan osd;
  osd.Attach(video_.get(), 1);
  osd.Show(0, 0);
  video_->setFocusPolicy(Qt::StrongFocus);
  osd.Slot(0)->setFocusPolicy(Qt::StrongFocus);
  osd.Slot(0)->setFocus();
  // The event is sent by hand because setFocus delivers none while the window is inactive.
  // focusWidget() names the widget last chosen for focus within the window, so it works in that
  // state too.
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(osd.Slot(0), &in);
  EXPECT_EQ(video_->focusWidget(), video_.get());
}

TEST(ToolBarTest, PaintsRedAndOnlyTracesClicks) {
  tesseltest::AppGuard app;
  ScopedEnv env;
  tesseltest::TraceReceiver viewer("DT ");
  struct Page : QWidget {
    tesseltest::Receiver rec;
  } page;
  page.resize(400, 100);
  platform::qt::SetWidgetHandler(&page, &page.rec);
  for (QSize size : {QSize(1, 1), QSize(50, 20), QSize(300, 7)}) {
    CToolBarEx bar;
    ASSERT_TRUE(bar.Create(&page, CRect(0, 0, size.width(), size.height()), 3, kChild));
    QImage shot = bar.grab().toImage();
    ASSERT_EQ(shot.size(), size);
    EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(size.width() - 1, size.height() - 1), qRgb(255, 0, 0));
  }
  CToolBarEx bar;
  ASSERT_TRUE(bar.Create(&page, CRect(0, 0, 50, 20), 3, kChild));
  page.show();
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 5));
  platform::qt::PumpNow();
  EXPECT_TRUE(page.rec.notices.empty());
  EXPECT_NE(viewer.WaitForLine("CToolBarEx::OnLButtonDown"), "");
  EXPECT_NE(viewer.WaitForLine("CToolBarEx::OnLButtonUp"), "");
  CToolBarEx orphan;
  EXPECT_FALSE(orphan.Create(nullptr, CRect(0, 0, 5, 5), 4, kChild)) << "a window that was not made is reported";
}

TEST(CaptionBarTest, TilesItsImageFromTheLeftAndCutsTheLast) {
  tesseltest::AppGuard app;
  ScopedEnv env;
  QImage img(10, 6, QImage::Format_RGB32);
  // Red is 20 times the column, so a target pixel tells its source column: red 80 is column 4.
  for (int x = 0; x < 10; ++x) {
    for (int y = 0; y < 6; ++y) img.setPixel(x, y, qRgb(20 * x, 100, 0));
  }
  // The key pixel turns up again in the second copy, at x = 10 + 3 = 13.
  img.setPixel(3, 3, qRgb(255, 0, 255));
  env.WriteBmp("res/skin/3961_CaptionBar.bmp", img);
  QWidget page;
  CMPStaticEx caption;
  ASSERT_TRUE(caption.Create(&page, CRect(0, 0, 25, 6), 5, kChild));
  CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(0, 0, 255));  // not a skinned window: keeps its colours
  QImage shot = caption.grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 100, 0));
  EXPECT_EQ(shot.pixel(10, 0), qRgb(0, 100, 0));
  EXPECT_EQ(shot.pixel(24, 0), qRgb(80, 100, 0));  // column 4 of the third, cut copy
  EXPECT_EQ(shot.pixel(13, 3), qRgb(0, 0, 0)) << "the key shows the initial content";
  EXPECT_NE(caption.GetSafeHwnd(), 0u);

  env.WriteBmp("res/skin/3961_CaptionBar.bmp", Solid(10, 6, qRgb(1, 1, 1)));
  EXPECT_EQ(caption.grab().toImage().pixel(0, 0), qRgb(0, 100, 0)) << "loaded once, in Create";

  ScopedEnv empty;  // no skin files
  // Create succeeds without an image file, and the bar then paints black.
  CMPStaticEx bare;
  ASSERT_TRUE(bare.Create(&page, CRect(0, 0, 25, 6), 6, kChild));
  EXPECT_EQ(bare.grab().toImage().pixel(12, 3), qRgb(0, 0, 0));
}

}  // namespace

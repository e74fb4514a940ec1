/*
 * Checks the slider's position arithmetic, its mouse notices and its painting. The fixture puts
 * one slider, 278 pixels wide, on a bar with its own image and sends the notices to a separate
 * receiver. Positions map onto a track from x = 5 to x = 273, half a thumb in from either end, and
 * the expected numbers for the range 0 to 32000 follow from that. The slider shows the bar's
 * pixels where it draws neither fill nor thumb, so the bar is painted before the slider is
 * grabbed.
 */
#include "tessel/sliderctrlex.h"

#include <gtest/gtest.h>

#include <QTest>
#include <climits>
#include <memory>

#include "support/tessel_env.h"
#include "tessel/resmodule.h"
#include "tessel/staticex.h"

namespace {

using tesseltest::App;
using tesseltest::ScopedEnv;
using tesseltest::Solid;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const QRgb kNormal = qRgb(200, 0, 0), kHover = qRgb(0, 200, 0), kPressed = qRgb(0, 0, 200);
const QRgb kDisabled = qRgb(90, 90, 90), kFill = qRgb(250, 200, 0), kBar = qRgb(20, 40, 60);
const QRgb kMagenta = qRgb(255, 0, 255);

class Slider : public CSliderCtrlEx {
 public:
  using CSliderCtrlEx::GetPosFromPoint;
  using CSliderCtrlEx::GetThumbRect;
  using CSliderCtrlEx::m_bThumbHover;
};

QImage Thumb(QRgb colour) {
  // The magenta key pixels sit in columns 0 and 12, outside the source columns 3 to 10 that are
  // drawn with the fixture's margins, so the thumb shows no holes.
  QImage img = Solid(13, 13, colour);
  img.setPixel(0, 0, kMagenta);
  img.setPixel(12, 12, kMagenta);
  return img;
}

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.WriteBmp("res/mod/1.bmp", Thumb(kNormal));
    env_.WriteBmp("res/mod/2.bmp", Thumb(kHover));
    env_.WriteBmp("res/mod/3.bmp", Thumb(kPressed));
    env_.WriteBmp("res/mod/4.bmp", Thumb(kDisabled));
    env_.WriteBmp("res/mod/5.bmp", Solid(8, 13, kFill));
    env_.WriteBmp("res/mod/6.bmp", Solid(10, 13, kBar));
    module_ = tessel::LoadResourceModule("mod");
    // SetImage looks its numbers up in this module, so the handle comes first. It is a static
    // setting and outlives the fixture's objects, which is why TearDown clears it.
    CBaseWnd::SetResourceHandle(module_);
    page_.resize(400, 100);
    bar_.ModifyBaseWndStyle(0, SES_NORECOLOR | SES_HTILE3 | BWS_BMPCACHE);
    ASSERT_TRUE(bar_.Create(&page_, CRect(0, 0, 300, 13), 1, kChild));
    ASSERT_TRUE(bar_.SetImage(6, 0, 0));
    slider_ = std::make_unique<Slider>();
    slider_->ModifyBaseWndStyle(0, BWS_DRAWBK);
    slider_->SetMsgReceiver(rec_.hwnd());
    ASSERT_TRUE(slider_->Create(&bar_, CRect(10, 0, 288, 13), 100, kChild));
    // The order is normal, hover, pressed, disabled, fill.
    ASSERT_TRUE(slider_->SetImage(1, 2, 3, 4, 5));
    slider_->SetRange(0, 32000, FALSE);
    slider_->SetMargin(CRect(3, 0, 5, 0), CRect(0, 0, 0, 0));
    // Runs when a notice arrives, so the notice's tracking field tells whether the slider was
    // tracking at that moment, not after the event.
    rec_.probe = [this] { return slider_->IsTracking() != FALSE; };
  }
  void TearDown() override {
    // The slider goes while its parent bar and the module still exist, and the handle is cleared
    // before the module it names is freed.
    slider_.reset();
    CBaseWnd::SetResourceHandle(0);
    tessel::FreeResourceModule(module_);
  }
  QImage Shot() {
    // This grab is made for its painting and its picture is dropped: the slider takes its
    // background from the bar.
    bar_.grab();
    return slider_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  tesseltest::AppGuard app_;
  ScopedEnv env_;
  HINSTANCE module_ = 0;
  QWidget page_;
  CStaticEx bar_;
  tesseltest::Receiver rec_;
  std::unique_ptr<Slider> slider_;
};

TEST_F(SliderTest, TrackGeometryOfThePlayerSlider) {
  slider_->SetPos(16000);
  EXPECT_EQ(slider_->GetThumbRect(), CRect(134, 0, 144, 13));  // centre 139, half 5
  slider_->SetPos(0);
  EXPECT_EQ(slider_->GetThumbRect(), CRect(0, 0, 10, 13));
  slider_->SetPos(32000);
  EXPECT_EQ(slider_->GetThumbRect(), CRect(268, 0, 278, 13));
  // The position is (x - 5) * 32000 / 268, cut to a whole number: x = 6 gives 119. Points outside
  // 5 to 273 are held to the nearer end.
  struct Case {
    int x, pos;
  } cases[] = {{-50, 0}, {0, 0}, {5, 0}, {139, 16000}, {273, 32000}, {277, 32000}, {1000, 32000}, {6, 119}};
  for (const Case& c : cases) EXPECT_EQ(slider_->GetPosFromPoint(QPoint(c.x, 6)), c.pos) << c.x;
}

TEST_F(SliderTest, WideRangesDoNotOverflow) {
  slider_->SetRange(0, 2000000000, FALSE);
  // 2e9 x 134 passes 32 bits; the position is still the middle.
  EXPECT_EQ(slider_->GetPosFromPoint(QPoint(139, 0)), 1000000000);
  // This span, 4294967295, does not fit into an int either, yet both ends have to come out
  // exactly.
  slider_->SetRange(INT_MIN, INT_MAX, FALSE);
  EXPECT_EQ(slider_->GetPosFromPoint(QPoint(273, 0)), INT_MAX);
  EXPECT_EQ(slider_->GetPosFromPoint(QPoint(5, 0)), INT_MIN);
}

TEST_F(SliderTest, RangeAndPositionRules) {
  slider_->SetPos(500);
  // A maximum below the minimum is raised to it, and the position 500 is pulled into the range 10
  // to 10.
  slider_->SetRange(10, 5, FALSE);
  EXPECT_EQ(slider_->GetRangeMin(), 10);
  EXPECT_EQ(slider_->GetRangeMax(), 10);
  EXPECT_EQ(slider_->GetPos(), 10);
  // An empty range: the thumb stays at x0 and every point gives the minimum.
  EXPECT_EQ(slider_->GetThumbRect(), CRect(0, 0, 10, 13));
  EXPECT_EQ(slider_->GetPosFromPoint(QPoint(200, 0)), 10);
  // Widening the range does not bring 500 back; 10 is kept because it lies within 0 to 100.
  slider_->SetRange(0, 100, TRUE);
  EXPECT_EQ(slider_->GetPos(), 10);
  slider_->SetPos(-5);
  EXPECT_EQ(slider_->GetPos(), 0);
  slider_->SetPos(101);
  EXPECT_EQ(slider_->GetPos(), 100);
  EXPECT_TRUE(rec_.notices.empty()) << "SetPos does not notify";
}

TEST_F(SliderTest, PressDragAndReleaseNotify) {
  page_.show();
  QTest::mousePress(slider_.get(), Qt::LeftButton, {}, QPoint(139, 6));
  ASSERT_EQ(rec_.notices.size(), 1u);
  EXPECT_EQ(rec_.notices[0].message, WM_NOTIFY);
  EXPECT_EQ(rec_.notices[0].id, 100u);
  EXPECT_EQ(rec_.notices[0].code, TB_THUMBTRACK);
  EXPECT_EQ(rec_.notices[0].pos, 16000);
  EXPECT_EQ(rec_.notices[0].lparam, static_cast<int64_t>(slider_->GetSafeHwnd()));
  EXPECT_FALSE(rec_.notices[0].tracking) << "code 5 comes before the capture";
  EXPECT_TRUE(slider_->IsTracking());
  EXPECT_EQ(slider_->GetPos(), 16000);

  QTest::mouseMove(slider_.get(), QPoint(2, 6));
  QTest::mouseMove(slider_.get(), QPoint(1, 6));  // still the minimum: notified again
  QTest::mouseMove(slider_.get(), QPoint(500, 6));
  QTest::mouseRelease(slider_.get(), Qt::LeftButton, {}, QPoint(500, 6));
  ASSERT_EQ(rec_.notices.size(), 5u);
  EXPECT_EQ(rec_.notices[1].code, TB_THUMBTRACK);
  EXPECT_EQ(rec_.notices[1].pos, 0);
  EXPECT_EQ(rec_.notices[2].pos, 0);
  EXPECT_EQ(rec_.notices[3].pos, 32000);
  EXPECT_EQ(rec_.notices[4].code, TB_ENDTRACK);
  EXPECT_EQ(rec_.notices[4].pos, 32000);
  // The end notice is sent while tracking is still on, so a receiver that asks IsTracking() there
  // gets TRUE.
  EXPECT_TRUE(rec_.notices[4].tracking);
  EXPECT_FALSE(slider_->IsTracking());

  rec_.notices.clear();
  QTest::mouseMove(slider_.get(), QPoint(100, 6));  // no button: nothing
  EXPECT_TRUE(rec_.notices.empty());
  QTest::mouseRelease(slider_.get(), Qt::LeftButton, {}, QPoint(5, 6));  // a release without a press
  ASSERT_EQ(rec_.notices.size(), 1u);
  // The release needs no press before it: it takes the position under the mouse, here x = 5, which
  // is 0.
  EXPECT_EQ(rec_.notices[0].code, TB_ENDTRACK);
  EXPECT_EQ(rec_.notices[0].pos, 0);
  EXPECT_EQ(slider_->GetPos(), 0);
  EXPECT_EQ(slider_->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(SliderTest, EnteringTheThumbOnlyRedraws) {
  page_.show();
  slider_->SetPos(16000);
  QTest::mouseMove(slider_.get(), QPoint(139, 6));
  EXPECT_TRUE(slider_->m_bThumbHover);
  QTest::mouseMove(slider_.get(), QPoint(20, 6));
  EXPECT_FALSE(slider_->m_bThumbHover);
  EXPECT_TRUE(rec_.notices.empty());
}

TEST_F(SliderTest, DrawsFillThumbAndTheBarBeneath) {
  slider_->SetPos(16000);
  QImage shot = Shot();
  EXPECT_EQ(shot.pixel(0, 6), kFill);
  EXPECT_EQ(shot.pixel(133, 6), kFill);  // up to the thumb, which covers the rest of it
  EXPECT_EQ(shot.pixel(150, 6), kBar);   // right of the thumb: the bar's image
  EXPECT_EQ(shot.pixel(277, 12), kBar);
  // The thumb (134..143) shows source columns 3..10 of the normal image, stretched.
  EXPECT_EQ(shot.pixel(140, 6), kNormal);
  EXPECT_EQ(shot.pixel(134, 0), kNormal);

  slider_->setEnabled(false);
  EXPECT_EQ(Shot().pixel(140, 6), kDisabled);
  slider_->setEnabled(true);
  page_.show();
  QTest::mousePress(slider_.get(), Qt::LeftButton, {}, QPoint(139, 6));
  // The press at 139 set 16000 again, so the thumb has not moved and x = 140 still lies in it.
  EXPECT_EQ(Shot().pixel(140, 6), kPressed);
  QTest::mouseRelease(slider_.get(), Qt::LeftButton, {}, QPoint(139, 6));
  QTest::mouseMove(slider_.get(), QPoint(139, 6));
  EXPECT_EQ(Shot().pixel(140, 6), kHover);
}

TEST_F(SliderTest, NoFillWhileTheThumbTouchesTheLeftEdge) {
  slider_->SetPos(0);
  QImage shot = Shot();
  EXPECT_EQ(shot.pixel(2, 6), kNormal);
  for (int x = 10; x < 278; x += 10) ASSERT_EQ(shot.pixel(x, 6), kBar) << x;
}

TEST_F(SliderTest, TheBackgroundMayComeFromAWindowThatIsNotTheParent) {
  CStaticEx other;
  other.ModifyBaseWndStyle(0, SES_NORECOLOR | BWS_BMPCACHE | SES_HTILE3);
  ASSERT_TRUE(other.Create(&page_, CRect(0, 50, 300, 63), 2, kChild));
  env_.WriteBmp("res/mod/7.bmp", Solid(10, 13, qRgb(1, 2, 3)));
  ASSERT_TRUE(other.SetImage(7, 0, 0));
  other.grab();
  slider_->SetBkWnd(other.GetSafeHwnd());
  slider_->move(10, 50);  // now over the other bar, still a child of the first
  // Grabbing the slider renders it although it now lies below its parent, which is 13 pixels high.
  QImage shot = slider_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shot.pixel(200, 6), qRgb(1, 2, 3));
}

TEST_F(SliderTest, MissingImagesDrawNothingForThem) {
  Slider bare;
  bare.ModifyBaseWndStyle(0, BWS_DRAWBK);
  ASSERT_TRUE(bare.Create(&bar_, CRect(10, 0, 288, 13), 101, kChild));
  // Number 90 names no bitmap, and the call still returns TRUE.
  EXPECT_TRUE(bare.SetImage(0, 0, 0, 0, 90));
  bare.SetRange(0, 100, FALSE);
  bare.SetPos(50);
  bar_.grab();
  QImage shot = bare.grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int x = 0; x < 278; x += 9) ASSERT_EQ(shot.pixel(x, 6), kBar) << x;
  // The geometry works without images: x = 139 is half of 278.
  EXPECT_EQ(bare.GetPosFromPoint(QPoint(139, 0)), 50);
}

}  // namespace

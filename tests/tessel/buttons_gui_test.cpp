/*
 * Drives the image buttons and the colour picker with simulated mouse input, then checks what they
 * draw and which notices arrive. The fixture writes numbered images, loads them as a resource
 * module and makes a page that records what is sent to it as the parent. Button notices are
 * posted, so a test must pump the queue before it sees them, while the picker sends its own within
 * the mouse event. The resource handle and the system colours are set through CBaseWnd itself and
 * not per window, so tests that depend on the base colour set it first.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "platform/qt/qtwinmsg.h"
#include "support/tessel_env.h"
#include "tessel/buttonex.h"
#include "tessel/colorwnd.h"
#include "tessel/mpbutton.h"
#include "tessel/resmodule.h"

namespace {

using tesseltest::ScopedEnv;
using tesseltest::Solid;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const QRgb kN = qRgb(200, 0, 0), kH = qRgb(0, 200, 0), kP = qRgb(0, 0, 200), kD = qRgb(90, 90, 90);
const QRgb kMagenta = qRgb(255, 0, 255), kBlack = qRgb(0, 0, 0);

// The corner pixel carries the key colour and the rest is solid, so (0, 0) tests the key and (5,
// 5) the image.
QImage Keyed(QRgb c) {
  QImage img = Solid(20, 10, c);
  img.setPixel(0, 0, kMagenta);
  return img;
}

// m_bmpState holds normal, hover, pressed, disabled and mask images at 0 to 4. m_nState counts
// differently: it is 3 for a checked button and 4 for a disabled one.
class Button : public CButtonEx {
 public:
  using CButtonEx::m_bmpState;
  using CButtonEx::m_nState;
};

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.WriteBmp("res/mod/1.bmp", Keyed(kN));
    env_.WriteBmp("res/mod/2.bmp", Keyed(kH));
    env_.WriteBmp("res/mod/3.bmp", Keyed(kP));
    env_.WriteBmp("res/mod/4.bmp", Keyed(kD));
    QImage mask = Solid(20, 10, kBlack);
    // Only the right half of the bottom row is keyed, which lets the shape test probe one kept and
    // one cut pixel in the same row.
    for (int x = 10; x < 20; ++x) mask.setPixel(x, 9, kMagenta);
    env_.WriteBmp("res/mod/5.bmp", mask);
    module_ = tessel::LoadResourceModule("mod");
    // Must come before a button's SetImage, whose numbers are looked up in this module.
    CBaseWnd::SetResourceHandle(module_);
    page_.resize(200, 100);
    platform::qt::SetWidgetHandler(&page_, &parent_rec_);
  }
  void TearDown() override {
    // The shared handle is cleared before the module goes, so it never names a freed one.
    CBaseWnd::SetResourceHandle(0);
    tessel::FreeResourceModule(module_);
  }
  // What the button shows at (5, 5), its background (the page) not painted.
  static QRgb Shown(QWidget& w) { return w.grab().toImage().pixel(5, 5); }

  // Members are built in this order and destroyed in reverse. The application guard has to stay
  // first, because a QWidget needs a running QApplication for its whole life.
  tesseltest::AppGuard app_;
  ScopedEnv env_;
  HINSTANCE module_ = 0;
  QWidget page_;
  tesseltest::Receiver parent_rec_;
};

TEST_F(ButtonTest, CheckButtonToggledByCompletedClicksAndPostedToTheReceiver) {
  Button b;
  b.ModifyBaseWndStyle(0, BES_CHECK);
  tesseltest::Receiver rec;
  b.SetMsgReceiver(rec.hwnd());
  ASSERT_TRUE(b.Create(&page_, CRect(10, 10, 40, 40), 7, kChild));
  // The numbers name the normal, hover, pressed, disabled and mask images; 0 means no mask.
  b.SetImage(1, 2, 3, 4, 0);
  EXPECT_EQ(b.size(), QSize(20, 10)) << "sized to the normal image";
  page_.show();

  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(rec.notices.empty()) << "posted, not sent";
  // Delivers the queued notice; without this the list would still be empty.
  platform::qt::PumpNow();
  ASSERT_EQ(rec.notices.size(), 1u);
  EXPECT_EQ(rec.notices[0].message, WM_COMMAND);
  EXPECT_EQ(rec.notices[0].id, 7u);
  EXPECT_EQ(rec.notices[0].code, BN_CLICKED);
  EXPECT_EQ(rec.notices[0].lparam, static_cast<int64_t>(b.GetSafeHwnd()));
  EXPECT_EQ(b.GetCheck(), TRUE);
  // Checked: the pressed image without hover and without press.
  QEvent leave(QEvent::Leave);
  // Ends any hover the click left behind, so that only the check can select the pressed image.
  QApplication::sendEvent(&b, &leave);
  EXPECT_EQ(Shown(b), kP);
  EXPECT_EQ(b.m_nState, 3);

  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  platform::qt::PumpNow();
  EXPECT_EQ(rec.notices.size(), 2u);
  EXPECT_EQ(b.GetCheck(), FALSE);
  // A receiver takes the place of the parent, which hears nothing.
  EXPECT_TRUE(parent_rec_.notices.empty());
}

TEST_F(ButtonTest, StatesAndTheirImages) {
  Button b;
  b.ModifyBaseWndStyle(0, BES_CHECK);
  ASSERT_TRUE(b.Create(&page_, CRect(10, 10, 40, 40), 7, kChild));
  b.SetImage(1, 2, 3, 4, 0);
  page_.show();
  EXPECT_EQ(Shown(b), kN);
  QTest::mouseMove(&b, QPoint(5, 5));
  EXPECT_EQ(Shown(b), kH);
  b.SetCheck(TRUE);
  // Hover, check and disabled now hold at the same time, which puts their precedence to the test.
  b.setEnabled(false);
  EXPECT_EQ(Shown(b), kD) << "disabled wins over hover and check";
  EXPECT_EQ(b.m_nState, 4);
  // The key shows the background window (the page: not a skinned window, so the fresh bitmap).
  EXPECT_EQ(b.grab().toImage().pixel(0, 0), kBlack);
}

TEST_F(ButtonTest, ReleasesThatDoNotCount) {
  Button b;
  b.ModifyBaseWndStyle(0, BES_CHECK);
  tesseltest::Receiver rec;
  b.SetMsgReceiver(rec.hwnd());
  ASSERT_TRUE(b.Create(&page_, CRect(10, 10, 40, 40), 7, kChild));
  b.SetImage(1, 2, 3, 4, 0);
  page_.show();
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(50, 5));  // outside
  platform::qt::PumpNow();
  EXPECT_TRUE(rec.notices.empty());
  EXPECT_EQ(b.GetCheck(), FALSE);

  // Clearing the receiver does not fall back to the parent: the click below neither toggles the
  // button nor sends a notice.
  b.SetMsgReceiver(0);
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  platform::qt::PumpNow();
  EXPECT_EQ(b.GetCheck(), FALSE) << "no receiver: no toggle";
  EXPECT_TRUE(parent_rec_.notices.empty());
}

TEST_F(ButtonTest, BaseColourAndAutoLight) {
  Button plain, coloured, lit;
  coloured.ModifyBaseWndStyle(0, BES_BASECOLOR);
  lit.ModifyBaseWndStyle(0, BES_AUTOLIGHT);
  for (Button* b : {&plain, &coloured, &lit}) {
    ASSERT_TRUE(b->Create(&page_, CRect(0, 0, 20, 10), 1, kChild));
    b->SetImage(1, 2, 3, 4, 5);
  }
  // Set after the images were loaded, so the change has to reach bitmaps the button already holds.
  // Blue is hue 160 on the 240 scale, and the plain button must ignore it.
  CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(0, 0, 255));
  EXPECT_EQ(plain.m_bmpState[0].pixel(5, 5), kN);
  for (int i = 0; i < 4; ++i) {
    WORD h, l, s;
    const QRgb px = coloured.m_bmpState[static_cast<size_t>(i)].pixel(5, 5);
    CColor::Rgb2Hls(RGB(qRed(px), qGreen(px), qBlue(px)), h, l, s);
    // The fourth image is a grey, whose hue means nothing, so only the three coloured ones are
    // compared.
    if (i < 3) {
      EXPECT_NEAR(h, 160, 1) << i;
    }
    // The key must survive recolouring, or the transparent pixels would start to show.
    EXPECT_EQ(coloured.m_bmpState[static_cast<size_t>(i)].pixel(0, 0), kMagenta) << i;
  }
  EXPECT_EQ(coloured.m_bmpState[4].pixel(5, 5), kBlack) << "the mask keeps its colours";
  auto lum = [](QRgb px) {
    WORD h, l, s;
    CColor::Rgb2Hls(RGB(qRed(px), qGreen(px), qBlue(px)), h, l, s);
    return static_cast<int>(l);
  };
  // Auto light brightens the hover image by 20 lightness steps and darkens the pressed one by 20:
  // both start near 94 and end near 114 and 74. One step is allowed for rounding.
  EXPECT_NEAR(lum(lit.m_bmpState[1].pixel(5, 5)) - lum(kH), 20, 1);
  EXPECT_NEAR(lum(lit.m_bmpState[2].pixel(5, 5)) - lum(kP), -20, 1);
  EXPECT_EQ(lit.m_bmpState[1].pixel(0, 0), kMagenta);
}

TEST_F(ButtonTest, SizeAndShape) {
  Button shaped;
  shaped.ModifyBaseWndStyle(0, BES_SHAPED);
  ASSERT_TRUE(shaped.Create(&page_, CRect(0, 0, 50, 50), 1, kChild));
  shaped.SetImage(1, 2, 3, 4, 5);
  EXPECT_EQ(shaped.size(), QSize(20, 10));
  EXPECT_TRUE(shaped.mask().contains(QPoint(5, 9)));
  EXPECT_FALSE(shaped.mask().contains(QPoint(15, 9))) << "magenta pixels of the mask are cut away";
  Button part;
  part.ModifyBaseWndStyle(0, BES_SHAPED);
  ASSERT_TRUE(part.Create(&page_, CRect(0, 0, 50, 50), 2, kChild));
  // The source rectangle runs from (2, 2) to (12, 8), right and bottom excluded, so the button
  // becomes 10 by 6.
  part.SetImage(1, 2, 3, 4, 0, 0, CRect(2, 2, 12, 8));
  EXPECT_EQ(part.size(), QSize(10, 6));
  EXPECT_EQ(part.mask(), QRegion(0, 0, 10, 6)) << "no mask image: the whole source rectangle";
  Button loose;
  loose.ModifyBaseWndStyle(0, BES_SHAPED);
  ASSERT_TRUE(loose.Create(&page_, CRect(0, 0, 50, 50), 3, kChild));
  loose.SetImage(1, 2, 3, 4, 0);
  // Qt returns an empty region for a widget that has no mask set.
  EXPECT_TRUE(loose.mask().isEmpty()) << "nothing to take an outline from: unshaped";
  // Missing images: nothing drawn, the window keeps its size.
  Button missing;
  ASSERT_TRUE(missing.Create(&page_, CRect(0, 0, 30, 30), 4, kChild));
  missing.SetImage(91, 92, 93, 94, 0);
  EXPECT_EQ(missing.size(), QSize(30, 30));
  EXPECT_EQ(Shown(missing), kBlack);
}

// Three images here, at 0 to 2: normal, hover and pressed.
class MPButton : public CMPButton {
 public:
  using CMPButton::Init;
  using CMPButton::m_bmpState;
  using CMPButton::m_rcImage;
};

TEST_F(ButtonTest, StripButtonImagesFromTheSkinFolder) {
  env_.WriteBmp("res/skin/n.bmp", Solid(16, 8, kN));
  env_.WriteBmp("res/skin/h.bmp", Solid(16, 8, kH));
  env_.WriteBmp("res/skin/p.bmp", Solid(16, 8, kP));
  MPButton b;
  ASSERT_TRUE(b.Create(&page_, CRect(0, 0, 30, 30), 9, kChild));
  EXPECT_EQ(b.SetImage("n.bmp", "h.bmp", "p.bmp"), 1);
  EXPECT_EQ(b.m_rcImage, CRect(0, 0, 16, 8));
  // Only the hue is compared, since that is what recolouring takes from the base colour.
  const tagHLS base = CColor::Rgb2Hls(CBaseWnd::GetSystemColor(SYSCLR_BASE));
  EXPECT_EQ(CColor::Rgb2Hls(RGB(qRed(b.m_bmpState[0].pixel(1, 1)), qGreen(b.m_bmpState[0].pixel(1, 1)),
                                qBlue(b.m_bmpState[0].pixel(1, 1))))
                .hue,
            base.hue);
  // An empty first name reloads the stored files.
  env_.WriteBmp("res/skin/n.bmp", Solid(16, 8, kBlack));
  // With an empty first name the other two are ignored, although neither file exists. n.bmp was
  // just overwritten with black, so a black pixel proves a fresh read; black has no lightness and
  // stays black in any hue.
  b.SetImage("", "x.bmp", "y.bmp");
  EXPECT_EQ(b.m_bmpState[0].pixel(1, 1), kBlack);
  EXPECT_FALSE(b.m_bmpState[1].isNull());
  // An empty second or third name drops that image instead of keeping the old one.
  b.SetImage("n.bmp", "", "");
  EXPECT_TRUE(b.m_bmpState[1].isNull());
  EXPECT_TRUE(b.m_bmpState[2].isNull());
  // An empty rectangle selects the whole image.
  b.SetImageRect(CRect());
  EXPECT_EQ(b.size(), QSize(16, 8));
  b.SetImageRect(CRect(2, 2, 10, 6));
  EXPECT_EQ(b.size(), QSize(8, 4));
  // The default files of Init, loaded as they are.
  env_.WriteBmp("res/skin/4008.bmp", Solid(4, 4, kN));
  // The exact file colour is expected here, whereas SetImage shifts the hue to the base colour.
  b.Init();
  EXPECT_EQ(b.m_bmpState[0].pixel(0, 0), kN);
  EXPECT_TRUE(b.m_bmpState[1].isNull());
}

TEST_F(ButtonTest, StripButtonPostsToItsParentOnlyWhenReleasedInside) {
  CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(255, 0, 0));  // keeps the red, green and blue test images
  env_.WriteBmp("res/skin/n.bmp", Solid(16, 8, kN));
  env_.WriteBmp("res/skin/h.bmp", Solid(16, 8, qRgb(200, 100, 100)));
  env_.WriteBmp("res/skin/p.bmp", Solid(16, 8, qRgb(100, 0, 0)));
  MPButton b;
  ASSERT_TRUE(b.Create(&page_, CRect(0, 0, 16, 8), 9, kChild));
  b.SetImage("n.bmp", "h.bmp", "p.bmp");
  page_.show();
  // Expected colours come from the button's own bitmaps, because recolouring may round the colours
  // of the files.
  const QRgb hover = b.m_bmpState[1].pixel(1, 1), pressed = b.m_bmpState[2].pixel(1, 1);
  QTest::mouseMove(&b, QPoint(5, 5));
  EXPECT_EQ(b.grab().toImage().pixel(5, 5), hover);
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(b.grab().toImage().pixel(5, 5), pressed);
  QTest::mouseMove(&b, QPoint(40, 5));  // out, still pressed: the normal image
  EXPECT_EQ(b.grab().toImage().pixel(5, 5), b.m_bmpState[0].pixel(1, 1));
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(40, 5));
  platform::qt::PumpNow();
  EXPECT_TRUE(parent_rec_.notices.empty());

  QTest::mouseMove(&b, QPoint(5, 5));
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(parent_rec_.notices.empty()) << "posted, not sent";
  platform::qt::PumpNow();
  ASSERT_EQ(parent_rec_.notices.size(), 1u);
  EXPECT_EQ(parent_rec_.notices[0].code, BN_CLICKED);
  EXPECT_EQ(parent_rec_.notices[0].id, 9u);
  EXPECT_EQ(parent_rec_.notices[0].lparam, static_cast<int64_t>(b.GetSafeHwnd()));
}

class ColorWnd : public CColorWnd {};

// Goes through the channel getters because COLORREF keeps red in the low byte and QRgb keeps blue
// there.
QRgb HlsPixel(int h, int l, int s) {
  COLORREF c = CColor::Hls2Rgb(static_cast<WORD>(h), static_cast<WORD>(l), static_cast<WORD>(s));
  return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

TEST_F(ButtonTest, HueBarColumnsAndTheMark) {
  const COLORREF base = CColor::Hls2Rgb(100, 120, 240);
  CBaseWnd::SetSystemColor(SYSCLR_BASE, base);
  WORD h0, l0, s0;
  // Going through RGB may move the hue by a step, so the mark is computed from the hue read back
  // and not from the 100 put in.
  CColor::Rgb2Hls(base, h0, l0, s0);
  ColorWnd w;
  ASSERT_TRUE(w.Create(&page_, CRect(0, 0, 240, 10), 44, kChild));
  QImage initial = w.grab().toImage();
  for (int x = 0; x < 240; x += 17) ASSERT_EQ(initial.pixel(x, 5), kBlack) << "style 3 draws nothing";
  w.ModifyStyleCS(0, CWS_HUEBAR);
  QImage shot = w.grab().toImage();
  // A column's hue is x + 26, so column 214 reaches 240 and column 215 wraps to 1. Lightness peaks
  // at 168 in column 120 and falls by 55 over 120 columns: 168 - 55 = 113 at column 0.
  EXPECT_EQ(shot.pixel(0, 5), HlsPixel(26, 113, 240));
  EXPECT_EQ(shot.pixel(214, 5), HlsPixel(240, static_cast<int>(168 - (214 - 120) * 55 / 120.0), 240));
  EXPECT_EQ(shot.pixel(215, 5), HlsPixel(1, static_cast<int>(168 - (215 - 120) * 55 / 120.0), 240));
  const int mark_col = h0 + 1 - 26;  // the column whose hue is h0 + 1
  // For hue 100 the mark column is 75, so columns 69 to 71 are white in rows 0 and 1, while row 2
  // and column 72 are not.
  for (int x = mark_col - 6; x < mark_col - 3; ++x) {
    EXPECT_EQ(shot.pixel(x, 0), qRgb(255, 255, 255)) << x;
    EXPECT_EQ(shot.pixel(x, 1), qRgb(255, 255, 255)) << x;
    EXPECT_NE(shot.pixel(x, 2), qRgb(255, 255, 255)) << x;
  }
  EXPECT_NE(shot.pixel(mark_col - 3, 0), qRgb(255, 255, 255));
  if (h0 == 100) {
    EXPECT_EQ(mark_col, 75);
  }

  w.ModifyStyleCS(CWS_HUEBAR, CWS_LIGHTBAR);
  w.SetHue(40);
  QImage light = w.grab().toImage();
  // The light bar keeps hue and saturation and lowers lightness by 97 over 240 columns: column 120
  // gives 240 - 48.5, cut to 191.
  EXPECT_EQ(light.pixel(0, 5), HlsPixel(40, 240, 233));
  EXPECT_EQ(light.pixel(120, 5), HlsPixel(40, static_cast<int>(240 - 120 * 97 / 240.0), 233));
}

TEST_F(ButtonTest, PickingSendsToTheParentAtOnce) {
  ColorWnd w;
  ASSERT_TRUE(w.Create(&page_, CRect(0, 0, 240, 10), 44, kChild));
  page_.show();
  QTest::mouseMove(&w, QPoint(10, 5));
  EXPECT_TRUE(parent_rec_.notices.empty()) << "moving without the button picks nothing";
  QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(10, 5));
  ASSERT_EQ(parent_rec_.notices.size(), 1u) << "sent within the press";
  EXPECT_EQ(parent_rec_.notices[0].message, WM_COLORPICK);
  QTest::mouseMove(&w, QPoint(20, 5));
  QTest::mouseMove(&w, QPoint(400, 5));  // off the picker: nothing
  QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(400, 5));
  // One notice for the press and one for the move to 20; neither the move to 400, beyond the
  // 240-pixel width, nor the release adds any.
  EXPECT_EQ(parent_rec_.notices.size(), 2u);
}

}  // namespace

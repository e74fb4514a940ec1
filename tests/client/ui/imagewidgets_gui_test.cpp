// Image buttons, the image strip and the icon window offscreen: layering of
// the state images, borrowed backgrounds, tiling, captions, shaped windows.
#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "iconwnd.h"
#include "imagebutton.h"
#include "imagestatic.h"
#include "strivo/support/fake_trace_viewer.h"
#include "widgetmsg.h"
#include "widgets_env.h"

namespace {

using widgetstest::App;
using widgetstest::RecordingWidget;
using widgetstest::ScopedResDir;
using widgetstest::Shot;
using widgetstest::Solid;

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kMagenta(255, 0, 255);

void Enter(QWidget& w) {
  QEnterEvent ev(QPointF(1, 1), QPointF(1, 1), w.mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(&w, &ev);
}

class ImageWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    page_.resize(400, 200);
    // Normal fills the button; hover covers the left half, pressed the left
    // quarter, so each layer shows where the ones above leave it.
    QImage hover = Solid(40, 20, Qt::transparent);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) hover.setPixelColor(x, y, kGreen);
    QImage pressed = Solid(40, 20, Qt::transparent);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 10; ++x) pressed.setPixelColor(x, y, kBlue);
    normal_ = res_.Write("btn/n.png", Solid(40, 20, kRed));
    hover_ = res_.Write("btn/h.png", hover);
    pressed_ = res_.Write("btn/p.png", pressed);
  }
  widgetstest::AppGuard app_;
  ScopedResDir res_;
  RecordingWidget page_;
  std::string normal_, hover_, pressed_;
};

TEST_F(ImageWidgetsTest, PressedOverHoverOverNormalAndOptionBitsKeepLayersAway) {
  struct Case {
    uint8_t options;
    QColor quarter, half, rest;
  } cases[] = {
      {0, kBlue, kGreen, kRed},
      {ImageButton::kNoHover, kBlue, kRed, kRed},
      {ImageButton::kNoPressed, kGreen, kGreen, kRed},
      {ImageButton::kNoHover | ImageButton::kNoPressed, kRed, kRed, kRed},
  };
  for (const Case& c : cases) {
    ImageButton b(&page_);
    b.SetImages(normal_, hover_, pressed_);
    b.SetOptions(c.options);
    b.show();
    Enter(b);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_TRUE(b.IsHover());
    ASSERT_TRUE(b.IsPressed());
    QImage shot = Shot(b);
    EXPECT_EQ(shot.pixelColor(5, 10), c.quarter) << int(c.options);
    EXPECT_EQ(shot.pixelColor(15, 10), c.half) << int(c.options);
    EXPECT_EQ(shot.pixelColor(35, 10), c.rest) << int(c.options);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(30, 10));
  }
}

TEST_F(ImageWidgetsTest, OptionBitTwoWritesTheTextInWhiteInTheMiddle) {
  ImageButton b(&page_);
  b.SetImages(res_.Write("btn/wide.png", Solid(120, 30, Qt::black)), "", "");
  b.setText("Splitter");
  for (bool on : {false, true}) {
    b.SetOptions(on ? ImageButton::kDrawText : 0);
    QImage shot = Shot(b);
    int white_middle = 0, white_edge = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 120; ++x)
        if (qGray(shot.pixel(x, y)) > 128) (x >= 20 && x < 100 ? white_middle : white_edge)++;
    EXPECT_EQ(white_middle > 0, on);
    EXPECT_EQ(white_edge, 0);
  }
}

TEST_F(ImageWidgetsTest, SetImagesSizesToTheNormalImageAndAMissingOneChangesNothing) {
  ImageButton b(&page_);
  b.setGeometry(7, 8, 99, 33);
  b.SetImages(res_.Path("btn/none.png"), hover_, pressed_);
  EXPECT_EQ(b.geometry(), QRect(7, 8, 99, 33));
  b.SetImages(normal_, "", "");
  EXPECT_EQ(b.geometry(), QRect(7, 8, 40, 20));
}

TEST_F(ImageWidgetsTest, AClickReachesTheParentAsACommand) {
  ImageButton b(&page_);
  b.setObjectName("305");
  b.SetImages(normal_, hover_, pressed_);
  b.show();
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(page_.got.size(), 1u);
  EXPECT_EQ(page_.got[0].message, WM_COMMAND);
  EXPECT_EQ(page_.got[0].wparam, MAKEWPARAM(305, BN_CLICKED));
  EXPECT_EQ(page_.got[0].lparam, platform::qt::FindWindowFor(&b));
}

TEST_F(ImageWidgetsTest, TheBackgroundComesFromTheStripUnderTheButton) {
  // A strip whose tile has a green left half: a button at x 10..30 over it
  // shows green where its own image is transparent.
  QImage tile = Solid(40, 30, kBlue, QImage::Format_RGB32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 20; ++x) tile.setPixelColor(x, y, kGreen);
  ImageStatic strip(&page_);
  strip.SetImage(res_.Write("strip/tile.png", tile));
  strip.resize(200, 30);
  ImageButton b(&strip);
  b.SetImages(res_.Write("btn/clear.png", Solid(20, 10, Qt::transparent)), "", "");
  b.move(10, 5);
  b.SetBkSource(&strip);
  page_.show();
  QImage shot = Shot(strip);  // paints the strip, then the button over it
  EXPECT_EQ(shot.pixelColor(12, 8), kGreen);  // button pixel 2, 3 ← strip 12, 8
  EXPECT_EQ(shot.pixelColor(25, 8), kBlue);
  QImage own = Shot(b);
  EXPECT_EQ(own.pixelColor(2, 3), kGreen);
  EXPECT_EQ(own.pixelColor(15, 3), kBlue);
}

TEST_F(ImageWidgetsTest, ASourceWithoutAPictureIsTraced) {
  ScopedRuntimeDir rt;
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  RecordingWidget source(&page_);  // answers nothing
  ImageButton b(&page_);
  b.SetImages(normal_, "", "");
  b.SetBkSource(&source);
  Shot(b);
  std::string line = viewer.WaitForLine("bmpBK=0x", 3000);
  FakeTraceViewer::Line parsed;
  ASSERT_TRUE(FakeTraceViewer::Parse(line, &parsed)) << line;
  EXPECT_EQ(parsed.level, 3);
  EXPECT_EQ(parsed.message, "bmpBK=0x0");
}

TEST_F(ImageWidgetsTest, AWideStripRepeatsItsImageAndANarrowOneShowsItsLeftPart) {
  QImage tile = Solid(30, 20, kBlue, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y) tile.setPixelColor(0, y, kGreen);
  const std::string path = res_.Write("strip/t.png", tile);
  ImageStatic wide(&page_), narrow(&page_);
  wide.SetImage(path);
  narrow.SetImage(path);
  EXPECT_EQ(wide.size(), QSize(30, 20));
  wide.resize(100, 20);
  narrow.resize(12, 20);
  QImage w = Shot(wide);
  for (int x : {0, 30, 60, 90}) EXPECT_EQ(w.pixelColor(x, 10), kGreen) << x;
  EXPECT_EQ(w.pixelColor(99, 10), kBlue);
  QImage n = Shot(narrow);
  EXPECT_EQ(n.pixelColor(0, 10), kGreen);
  EXPECT_EQ(n.pixelColor(11, 10), kBlue);
  EXPECT_EQ(narrow.BackBuffer().size(), QSize(12, 20));
}

TEST_F(ImageWidgetsTest, AStripWithoutAnImageIsOnlyTheFill) {
  ImageStatic none(&page_), missing(&page_);
  none.resize(50, 20);
  missing.resize(50, 20);
  missing.SetImage(res_.Path("strip/absent.png"));
  EXPECT_EQ(missing.size(), QSize(50, 20));
  for (ImageStatic* s : {&none, &missing}) {
    QImage shot = Shot(*s);
    EXPECT_EQ(shot.pixelColor(0, 0), kMagenta);
    EXPECT_EQ(shot.pixelColor(49, 19), kMagenta);
  }
}

TEST_F(ImageWidgetsTest, CaptionsSitInTheLowestSeventeenPixelsUnderTheirControl) {
  ImageStatic strip(&page_);
  strip.SetImage(res_.Write("strip/black.png", Solid(10, 60, Qt::black, QImage::Format_RGB32)));
  strip.resize(200, 60);
  QWidget ctl(&strip);
  ctl.setGeometry(120, 2, 60, 20);
  ctl.hide();  // its own painting would cover nothing we look at
  strip.AddText(&ctl, "Record");
  strip.AddText(&ctl, "2nd");
  strip.SetText(&ctl, "Rec");
  QImage shot = strip.grab().toImage();
  int white_in = 0, white_out = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (qGray(shot.pixel(x, y)) < 128) continue;
      const bool inside = y >= 60 - 17 && x >= 120 && x < 180;
      (inside ? white_in : white_out)++;
    }
  }
  EXPECT_GT(white_in, 0);
  EXPECT_EQ(white_out, 0);

  // A caption wider than its control is not cut: it spreads evenly to both
  // sides of the control, still in the lowest 17 pixels.
  strip.resize(300, 60);
  const QString text = QStringLiteral("DeviceConfig and more");
  strip.SetText(&ctl, text);
  const int width = ImageStatic::CaptionWidth(text);
  ASSERT_GT(width, 60);
  shot = strip.grab().toImage();
  int left = 300, right = -1;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 300; ++x) {
      if (qGray(shot.pixel(x, y)) < 128) continue;
      EXPECT_GE(y, 60 - 17) << x;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  // Inked from near one end of the caption's box to near the other, the box
  // centred on the control's centre (150).
  EXPECT_GE(left, 150 - width / 2 - 1);
  EXPECT_LE(right, 150 + width / 2 + 1);
  EXPECT_LT(left, 120 - (width - 60) / 2 + 8);
  EXPECT_GT(right, 180 + (width - 60) / 2 - 8);
}

TEST_F(ImageWidgetsTest, IconWindowTakesTheShapeOfItsNonKeyPixels) {
  QImage img = Solid(8, 8, kMagenta);
  for (int x = 2; x < 6; ++x) img.setPixelColor(x, 3, kGreen);
  const uint32_t key = 0xFFFF00FF;
  CIconWnd icon;
  ASSERT_TRUE(icon.Create(res_.Write("icon/a.png", img), key, QRect(10, 10, 8, 8), &page_));
  EXPECT_EQ(icon.objectName(), "1001");
  EXPECT_EQ(icon.mask(), QRegion(2, 3, 4, 1));
  // A 24-bit picture is read as opaque 32-bit pixels.
  QImage rgb = Solid(8, 8, kMagenta, QImage::Format_RGB888);
  rgb.setPixelColor(0, 0, kGreen);
  icon.SetImageFile(res_.Write("icon/b.bmp", rgb, "BMP"));
  EXPECT_EQ(icon.mask(), QRegion(0, 0, 1, 1));
}

TEST_F(ImageWidgetsTest, AnIconAllInTheKeyColourIsUnseenAndUnclickable) {
  CIconWnd icon;
  ASSERT_TRUE(icon.Create(res_.Write("icon/key.png", Solid(16, 16, kMagenta)), 0xFFFF00FF, QRect(0, 0, 16, 16),
                          &page_));
  icon.SetHideOnClick(false);
  page_.show();
  icon.show();
  EXPECT_FALSE(icon.isVisible());
  EXPECT_EQ(page_.childAt(5, 5), nullptr);
  EXPECT_NE(Shot(page_).pixelColor(5, 5), kRed);
}

TEST_F(ImageWidgetsTest, AnIconWithoutItsFileIsAnUnshapedRedWindowThatMayHideOnClick) {
  CIconWnd icon;
  ASSERT_TRUE(icon.Create(res_.Path("icon/gone.png"), 0xFFFF00FF, QRect(20, 20, 10, 10), &page_));
  page_.show();
  EXPECT_TRUE(icon.mask().isEmpty());
  EXPECT_EQ(Shot(icon).pixelColor(9, 9), kRed);
  icon.SetHideOnClick(true);
  QTest::mouseClick(&icon, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_FALSE(icon.isVisible());
  EXPECT_FALSE(CIconWnd().Create("", 0, QRect(), nullptr));
}

TEST(WindowMessageNames, OneIdPerNameFromC000ForTheLifeOfTheProcess) {
  const uint32_t a = vyrui::RegisterWindowMessage("CtrlMessageBar_GetMessageBarHeight");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(vyrui::RegisterWindowMessage("ctrlmessagebar_getmessagebarheight"), a);
  const uint32_t b = vyrui::RegisterWindowMessage("another name");
  EXPECT_NE(b, a);
  EXPECT_GE(b, 0xC000u);
  EXPECT_EQ(vyrui::RegisterWindowMessage(""), 0u);
}

}  // namespace

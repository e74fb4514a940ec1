// The check box, the drop-down list, the colour button and the strip button
// offscreen with a fixed palette: geometry and colours of their pictures,
// clicks inside and outside a shaped button, latched and locked strips.
#include <QEnterEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "checkbox.h"
#include "checkcombobox.h"
#include "colorbutton.h"
#include "lsbutton.h"
#include "widgets_env.h"

namespace {

using widgetstest::App;
using widgetstest::RecordingWidget;
using widgetstest::ScopedResDir;
using widgetstest::Shot;
using widgetstest::Solid;

// The roles get different colours, so one sampled pixel shows which palette role painted it. Two
// equal values here would let a bevel test pass with its sides mixed up.
const QColor kFace(212, 208, 200), kHighlightBtn(255, 255, 255), kShadow(128, 128, 128), kDk(64, 64, 64),
    kLight(230, 230, 230), kHighlight(10, 36, 106), kWindow(250, 250, 250);

// Sets the same colours in the three groups, so a picture does not depend on whether the offscreen
// page counts as active, inactive or disabled.
QPalette FixedPalette() {
  QPalette pal;
  for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(g, QPalette::Button, kFace);
    pal.setColor(g, QPalette::Light, kHighlightBtn);
    pal.setColor(g, QPalette::Dark, kShadow);
    pal.setColor(g, QPalette::Shadow, kDk);
    pal.setColor(g, QPalette::Midlight, kLight);
    pal.setColor(g, QPalette::Highlight, kHighlight);
    pal.setColor(g, QPalette::Base, kWindow);
    pal.setColor(g, QPalette::ButtonText, Qt::black);
  }
  return pal;
}

// Delivers the event synchronously and straight to the widget, so hover changes without moving a
// real pointer. sendEvent does not take ownership, which is why the event can live on the stack.
void Enter(QWidget& w) {
  QEnterEvent ev(QPointF(1, 1), QPointF(1, 1), w.mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(&w, &ev);
}
void Leave(QWidget& w) {
  QEvent ev(QEvent::Leave);
  QApplication::sendEvent(&w, &ev);
}

// Members are destroyed in reverse order, so page_ goes before res_ and app_ goes last. Keep app_
// declared first. Buttons a test creates on its stack as children of page_ are gone before page_
// is, so the parent does not delete them.
class OwnerDrawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_.setPalette(FixedPalette());
    page_.resize(400, 300);
    page_.show();
  }
  widgetstest::AppGuard app_;
  ScopedResDir res_;
  RecordingWidget page_;
};

TEST_F(OwnerDrawnTest, CheckBoxCaptionSitsTwentyPixelsInAndCentredInItsColours) {
  CCheckBox box(&page_);
  box.setText("Remember me");
  box.SetTextColor(RGB(202, 208, 213));
  box.SetBkColor(RGB(53, 71, 86));
  box.SetFontSize(100);
  box.setGeometry(0, 0, 200, 40);
  box.show();
  QImage shot = Shot(box);
  const QColor bk(53, 71, 86);
  // -1 means no background pixel was found yet, and 1000 lies beyond the 200 pixel width, so the
  // first match replaces both. The scan looks for the exact caption background; glyph pixels in
  // other colours are skipped.
  int top = -1, bottom = -1, left = 1000;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (shot.pixelColor(x, y) != bk) continue;
      if (top < 0) top = y;
      bottom = y;
      left = std::min(left, x);
    }
  }
  ASSERT_GE(top, 0);
  EXPECT_EQ(left, CCheckBox::kBoxWidth);
  // A band centred in rows 0 to 39 has first and last rows that add up to 39, such as 12 and 27.
  // Shifting it by one row changes the sum by 2, so the tolerance is one row.
  EXPECT_LE(std::abs((top + bottom) - 39), 2);  // centred vertically
  QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(150, 20));  // the caption toggles too
  EXPECT_TRUE(box.isChecked());
}

TEST_F(OwnerDrawnTest, ComboBoxWithoutSelectionShowsAnEmptyEditPart) {
  CCheckComboBox combo;
  ASSERT_TRUE(combo.Create(QRect(10, 10, 160, 24), &page_, 300));
  combo.setPalette(FixedPalette());
  combo.addItems({"Main stream", "Sub stream"});
  // Adding items to an empty QComboBox selects the first one, so the selection has to be cleared
  // explicitly.
  combo.setCurrentIndex(-1);
  // This red is not in the fixed palette, so counting exact matches detects the highlight.
  combo.SetHighlightColor(QColor(200, 0, 0));
  QImage empty = Shot(combo);
  QImage item(160, 24, QImage::Format_RGB32);
  QPainter dc(&item);
  combo.DrawItem(dc, QRect(0, 0, 160, 24), "Main stream", true, false);
  dc.end();
  EXPECT_EQ(item.pixelColor(150, 12), QColor(200, 0, 0));  // the highlight fills the item
  int red = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 160; ++x) red += empty.pixelColor(x, y) == QColor(200, 0, 0);
  EXPECT_EQ(red, 0);
  // A choice by the operator is a selection change for the parent.
  combo.setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which Qt keeps for user choices, so the test emits it
  // by hand. Exactly one message for the whole test means the index changes made by code and the
  // activation did not add up to more.
  emit combo.activated(1);
  ASSERT_EQ(page_.got.size(), 1u);
  EXPECT_EQ(page_.got[0].wparam, MAKEWPARAM(300, 1));
}

TEST_F(OwnerDrawnTest, ColorButtonBevelsFollowTheRegionInThePartsColours) {
  ColorButton b;
  b.setPalette(FixedPalette());
  // The region's origin is moved by the last two arguments: 50 + 5 and 60 + 7 give 55, 67, while
  // the size stays 40 x 30.
  ASSERT_TRUE(b.CreateWithRgn("Up", QRegion(50, 60, 40, 30), &page_, 700, 5, 7));
  EXPECT_EQ(b.geometry(), QRect(55, 67, 40, 30));
  EXPECT_EQ(b.objectName(), "700");
  b.SetColor(ColorButton::kNormal, QColor(0, 120, 0));
  b.SetColor(ColorButton::kPushed, QColor(0, 0, 120));
  // Columns 0 and 1 are sampled on the left, 39 and 38 on the right. With bevel 1 the inner pixel
  // is already the state's face colour. With bevel 2, pushing exchanges the left and right pairs
  // but keeps their left-to-right order: kLight, kHighlightBtn moves to the right edge and
  // kShadow, kDk to the left.
  struct Case {
    int bevel;
    ColorButton::State state;
    QColor outer_tl, inner_tl, outer_br, inner_br;
  } cases[] = {
      {1, ColorButton::kNormal, kHighlightBtn, QColor(0, 120, 0), kDk, QColor(0, 120, 0)},
      {1, ColorButton::kPushed, kDk, QColor(0, 0, 120), kHighlightBtn, QColor(0, 0, 120)},
      {2, ColorButton::kNormal, kLight, kHighlightBtn, kDk, kShadow},
      {2, ColorButton::kPushed, kShadow, kDk, kHighlightBtn, kLight},
  };
  for (const Case& c : cases) {
    b.SetBevelWidth(c.bevel);
    QImage img = b.DrawState(c.state);
    EXPECT_EQ(img.pixelColor(0, 20), c.outer_tl) << c.bevel << c.state;
    EXPECT_EQ(img.pixelColor(1, 20), c.inner_tl) << c.bevel << c.state;
    EXPECT_EQ(img.pixelColor(39, 20), c.outer_br) << c.bevel << c.state;
    EXPECT_EQ(img.pixelColor(38, 20), c.inner_br) << c.bevel << c.state;
  }
}

TEST_F(OwnerDrawnTest, ColorButtonTakesNoClickOutsideItsRegionAndShowsHoverAfterRelease) {
  // A right triangle: the lower-left half of a 40 x 40 box.
  QPolygon tri;
  // Points with x below y are inside, so (5, 35) hits and (35, 3) misses. Both lie in the bounding
  // box, so a plain rectangle test would accept the two alike.
  tri << QPoint(0, 0) << QPoint(0, 40) << QPoint(40, 40);
  ColorButton b;
  b.setPalette(FixedPalette());
  ASSERT_TRUE(b.CreateWithRgn("", QRegion(tri), &page_, 701, 100, 100));
  b.SetColor(ColorButton::kHover, QColor(200, 200, 0));
  int clicks = 0;
  QObject::connect(&b, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(35, 3));  // outside the triangle
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 35));
  EXPECT_EQ(clicks, 1);
  // No enter event was sent by hand; the click alone leaves the button hovered once it is
  // released.
  EXPECT_TRUE(b.IsHover());
  EXPECT_EQ(b.CurrentState(), ColorButton::kHover);
  EXPECT_EQ(Shot(b).pixelColor(10, 30), QColor(200, 200, 0));
  // The double click that follows a click (press, release, double click,
  // release) presses again.
  QTest::mouseDClick(&b, Qt::LeftButton, {}, QPoint(5, 35));
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 35));
  EXPECT_EQ(clicks, 2);
  Leave(b);
  EXPECT_EQ(b.CurrentState(), ColorButton::kNormal);
  // Two messages match the two accepted clicks, so the click outside the triangle did not reach
  // the parent either.
  ASSERT_EQ(page_.got.size(), 2u);
  EXPECT_EQ(page_.got[0].wparam, MAKEWPARAM(701, BN_CLICKED));
}

class StripTest : public OwnerDrawnTest {
 protected:
  void SetUp() override {
    // The override replaces the base version, so without this call the page would have no fixed
    // palette or size and would stay hidden.
    OwnerDrawnTest::SetUp();
    // Four 10 x 10 images: red, green, blue, grey; a magenta corner pixel.
    QImage strip(40, 10, QImage::Format_RGB32);
    const QColor colours[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(60, 60, 60)};
    for (int i = 0; i < 4; ++i)
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) strip.setPixelColor(i * 10 + x, y, colours[i]);
    // Must follow the fill loop, which would otherwise paint over the key pixels.
    for (int i = 0; i < 4; ++i) strip.setPixelColor(i * 10, 0, QColor(255, 0, 255));
    path_ = res_.Write("ptz/strip.bmp", strip, "BMP");
  }
  std::string path_;
};

TEST_F(StripTest, StatesPickTheirImageAndTheKeyColourShowsThrough) {
  CLSButton b(&page_);
  b.move(20, 30);
  b.SetBitmapFile(path_, RGB(255, 0, 255), false);
  b.show();
  // The size is one quarter of the 40 pixel strip, and loading it keeps the position set by move.
  EXPECT_EQ(b.geometry(), QRect(20, 30, 10, 10));
  EXPECT_EQ(b.ImageIndex(), 0);
  QImage page = Shot(page_);
  // Page coordinates: (25, 35) is the button's (5, 5), and (20, 30) is its key-coloured corner.
  EXPECT_EQ(page.pixelColor(25, 35), QColor(255, 0, 0));
  EXPECT_NE(page.pixelColor(20, 30), QColor(255, 0, 255));  // see-through corner
  Enter(b);
  EXPECT_EQ(Shot(b).pixelColor(5, 5), QColor(0, 255, 0));
  // Press and release are sent separately so the third image can be captured while the button is
  // held down.
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(Shot(b).pixelColor(5, 5), QColor(0, 0, 255));
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
  Leave(b);
  EXPECT_EQ(b.ImageIndex(), 0);
}

TEST_F(StripTest, LatchedKeepsHoverAndLockedShowsTheFourthImageAndDoesNotPress) {
  CLSButton latched(&page_), locked(&page_);
  // The last argument sets latching: after enter and leave this button still shows the second
  // image, whereas the unlatched one in the previous test returns to image 0.
  latched.SetBitmapFile(path_, RGB(255, 0, 255), true);
  locked.SetBitmapFile(path_, RGB(255, 0, 255), false);
  locked.SetLocked(true);
  latched.show();
  locked.show();
  Enter(latched);
  Leave(latched);
  EXPECT_EQ(Shot(latched).pixelColor(5, 5), QColor(0, 255, 0));
  int clicks = 0;
  QObject::connect(&locked, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(&locked, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(Shot(locked).pixelColor(5, 5), QColor(60, 60, 60));
  locked.SetToolTipText("Preset");
  EXPECT_EQ(locked.toolTip(), "Preset");
  locked.SetCustomCursor(QCursor(Qt::PointingHandCursor));
  EXPECT_EQ(locked.cursor().shape(), Qt::PointingHandCursor);
  // A strip that does not load leaves the button without images.
  CLSButton missing(&page_);
  missing.SetBitmapFile(res_.Path("ptz/none.bmp"), RGB(255, 0, 255), false);
  EXPECT_TRUE(missing.ImageSize().isEmpty());
  // Nothing is compared here; painting just has to complete with no images loaded.
  Shot(missing);
}

}  // namespace

/*
 * Drives CStaticEx controls inside a Qt application and checks the pixels they draw, the hit codes
 * they return and the windows they size. The base fixture writes small solid-colour BMPs into a
 * private resource folder, loads that folder as a module and hands it to CBaseWnd, so the tests
 * can name images by number. A drawing test sets style bits, creates the control on a page, sets
 * images, then grabs the widget and compares single pixels. The sizing fixture adds a main window
 * and sends mouse events to the control while it watches the geometry of the target window.
 */
#include "tessel/staticex.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "platform/qt/qtwinmsg.h"
#include "support/tessel_env.h"
#include "tessel/resmodule.h"

namespace {

using tesseltest::App;
using tesseltest::ScopedEnv;
using tesseltest::Solid;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255);
const QRgb kMagenta = qRgb(255, 0, 255), kBlack = qRgb(0, 0, 0);

// The using declarations make inherited members public here, so the tests can call HitTest and
// read the loaded images and the target window directly.
class Static : public CStaticEx {
 public:
  using CStaticEx::HitTest;
  using CStaticEx::m_bmpImage;
  using CStaticEx::m_hWndSize;
};

class StaticExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    page_.resize(600, 200);
    // The three widths differ (10, 4 and 6), so the position of a slice shows which image was
    // drawn there. The height of 25 equals that of the controls that show them.
    env_.WriteBmp("res/mod/10.bmp", Solid(10, 25, kRed));
    env_.WriteBmp("res/mod/11.bmp", Solid(4, 25, kGreen));
    env_.WriteBmp("res/mod/12.bmp", Solid(6, 25, kBlue));
    // Image 13 is image 10 with a single magenta pixel at (3, 3), which tells whether the key
    // colour was skipped, drawn or recoloured.
    QImage keyed = Solid(10, 25, kRed);
    keyed.setPixel(3, 3, kMagenta);
    env_.WriteBmp("res/mod/13.bmp", keyed);
    // The name "mod" matches the folder res/mod filled above. env_ pointed VYR_RES_DIR at its own
    // res folder when it was constructed, before this call.
    module_ = tessel::LoadResourceModule("mod");
    CBaseWnd::SetResourceHandle(module_);
  }
  void TearDown() override {
    // The handle is shared by the whole class, so it is reset before the module goes; otherwise it
    // would still name a freed module.
    CBaseWnd::SetResourceHandle(0);
    tessel::FreeResourceModule(module_);
  }
  // Format_RGB32 gives pixels with an alpha of 255, as qRgb does, so the values can be compared
  // directly.
  QImage Shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  tesseltest::AppGuard app_;
  // Members are destroyed in reverse order, so page_ goes before the environment and its folder
  // are taken down.
  ScopedEnv env_;
  QWidget page_;
  HINSTANCE module_ = 0;
};

// Of the 500 pixels the left image takes 0 to 9 and the right one 494 to 499. The 484 between them
// hold exactly 121 tiles of the 4-pixel centre image.
TEST_F(StaticExTest, ThreeSlicesDrawTheEndsOnceAndTileTheCentre) {
  Static s;
  s.ModifyBaseWndStyle(0, SES_HTILE3 | SES_NORECOLOR | BWS_BMPCACHE);
  ASSERT_TRUE(s.Create(&page_, CRect(0, 0, 500, 25), 1, kChild));
  ASSERT_TRUE(s.SetImage(10, 11, 12));
  // The reported size is that of the first image alone, not of the three together.
  EXPECT_EQ(s.GetImageSize(), (CSize{10, 25}));
  QImage shot = Shot(s);
  EXPECT_EQ(shot.pixel(0, 0), kRed);
  EXPECT_EQ(shot.pixel(9, 24), kRed);
  EXPECT_EQ(shot.pixel(10, 12), kGreen);
  EXPECT_EQ(shot.pixel(493, 12), kGreen);
  EXPECT_EQ(shot.pixel(494, 0), kBlue);  // right end at 500 - 6
  EXPECT_EQ(shot.pixel(499, 24), kBlue);
}

TEST_F(StaticExTest, ThreeSliceModeWithOnlyTheFirstImageTilesIt) {
  Static s;
  s.ModifyBaseWndStyle(0, SES_HTILE3 | SES_NORECOLOR);
  ASSERT_TRUE(s.Create(&page_, CRect(0, 0, 500, 25), 1, kChild));
  ASSERT_TRUE(s.SetImage(13, 0, 0));
  QImage shot = Shot(s);
  EXPECT_EQ(shot.pixel(0, 0), kRed);
  // The 10-pixel image repeats from 0, so x = 495 is column 5 of the tile that starts at 490, and
  // x = 493 below is its column 3, where the key pixel lies.
  EXPECT_EQ(shot.pixel(495, 20), kRed);
  EXPECT_EQ(shot.pixel(3, 3), kBlack) << "the key shows what was beneath";
  EXPECT_EQ(shot.pixel(493, 3), kBlack);
}

TEST_F(StaticExTest, RecoloursToTheBaseHueUnlessTold) {
  // The base colour is set before SetImage, because the images read below are already recoloured
  // when that call returns.
  CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(0, 0, 255));
  Static s;
  ASSERT_TRUE(s.Create(&page_, CRect(0, 0, 10, 25), 1, kChild));
  ASSERT_TRUE(s.SetImage(13, 0, 0));
  EXPECT_EQ(s.m_bmpImage[0].pixel(0, 0), kBlue);
  // Recolouring leaves the key colour alone; a shifted magenta could no longer be recognised as
  // the key.
  EXPECT_EQ(s.m_bmpImage[0].pixel(3, 3), kMagenta);
  QImage shot = Shot(s);  // drawn opaque at (0, 0), key included
  EXPECT_EQ(shot.pixel(0, 0), kBlue);
  EXPECT_EQ(shot.pixel(3, 3), kMagenta);

  // A base colour change reloads and recolours.
  CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(0, 255, 0));
  // The image is read without another grab, so the reload has to happen inside SetSystemColor and
  // not at the next paint.
  EXPECT_EQ(s.m_bmpImage[0].pixel(0, 0), kGreen);
}

TEST_F(StaticExTest, AFailedSetImageKeepsTheSourcesForTheNextColourChange) {
  Static s;
  s.ModifyBaseWndStyle(0, SES_NORECOLOR);
  ASSERT_TRUE(s.Create(&page_, CRect(0, 0, 10, 25), 1, kChild));
  // A path is used instead of a resource number, so that the test can overwrite this very file
  // later.
  const std::string file = env_.WriteBmp("skin/a.bmp", Solid(10, 25, kGreen));
  ASSERT_TRUE(s.SetImage(file.c_str(), nullptr, nullptr));
  // Numbers that are all zero return FALSE and drop the loaded image, yet the path stored by the
  // earlier call survives, as the reload below shows.
  EXPECT_FALSE(s.SetImage(0, 0, 0));
  EXPECT_TRUE(s.m_bmpImage[0].isNull());
  EXPECT_EQ(s.GetImageSize(), (CSize{0, 0}));
  EXPECT_EQ(Shot(s).pixel(5, 5), kBlack) << "nothing drawn";
  EXPECT_FALSE(s.SetImage(static_cast<const char*>(nullptr), nullptr, nullptr));
  // The file changed meanwhile: the colour change loads it again.
  env_.WriteBmp("skin/a.bmp", Solid(10, 25, kBlue));
  // The colour only triggers the reload. SES_NORECOLOR keeps the pixels as they are in the file,
  // so blue below proves a fresh read from disk.
  CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(1, 2, 3));
  ASSERT_FALSE(s.m_bmpImage[0].isNull());
  EXPECT_EQ(s.m_bmpImage[0].pixel(0, 0), kBlue);
}

TEST_F(StaticExTest, MissingImagesStayEmpty) {
  Static s;
  s.ModifyBaseWndStyle(0, SES_HTILE3 | SES_NORECOLOR);
  ASSERT_TRUE(s.Create(&page_, CRect(0, 0, 100, 25), 1, kChild));
  EXPECT_TRUE(s.SetImage(99, 11, 98));  // TRUE even when image 0 does not load
  EXPECT_TRUE(s.m_bmpImage[0].isNull());
  EXPECT_FALSE(s.m_bmpImage[1].isNull());
  EXPECT_TRUE(s.m_bmpImage[2].isNull());
  // x = 50 lies in the centre, where image 11 did load, but without image 0 nothing is drawn at
  // all.
  EXPECT_EQ(Shot(s).pixel(50, 10), kBlack);
}

TEST_F(StaticExTest, TheColourBarSamplesTwoImagesAndWinsOverText) {
  // Everything but the sample points is black, so a sample taken one pixel off would show up as
  // black in the bar.
  QImage fill = Solid(40, 40, kBlack);
  fill.setPixel(32, 30, qRgb(10, 20, 30));
  QImage lines = Solid(40, 10, kBlack);
  lines.setPixel(32, 9, qRgb(1, 100, 1));  // c1
  lines.setPixel(32, 8, qRgb(2, 200, 2));  // c2
  env_.WriteBmp("res/mod/20.bmp", fill);
  env_.WriteBmp("res/mod/21.bmp", lines);
  Static s;
  s.ModifyBaseWndStyle(0, SES_COLORBAR | SES_TEXT | SES_NORECOLOR);
  s.SetWindowText("text");
  ASSERT_TRUE(s.Create(&page_, CRect(0, 0, 100, 20), 1, kChild));
  ASSERT_TRUE(s.SetImage(20, 21, 0));
  QImage shot = Shot(s);
  // In a bar 20 high the fill covers rows 0 to 16, and rows 17, 18 and 19 are c2, c1, c2. Three
  // columns show that the rows run across the full width.
  for (int x : {0, 50, 99}) {
    EXPECT_EQ(shot.pixel(x, 0), qRgb(10, 20, 30));
    EXPECT_EQ(shot.pixel(x, 16), qRgb(10, 20, 30));
    EXPECT_EQ(shot.pixel(x, 17), qRgb(2, 200, 2));
    EXPECT_EQ(shot.pixel(x, 18), qRgb(1, 100, 1));
    EXPECT_EQ(shot.pixel(x, 19), qRgb(2, 200, 2));
  }
  // Images smaller than the sample points leave the bar undrawn.
  Static small;
  small.ModifyBaseWndStyle(0, SES_COLORBAR | SES_NORECOLOR);
  ASSERT_TRUE(small.Create(&page_, CRect(0, 0, 100, 20), 2, kChild));
  ASSERT_TRUE(small.SetImage(10, 11, 0));  // 10 and 4 pixels wide
  // Sample column 32 lies outside images that are 10 and 4 pixels wide.
  EXPECT_EQ(Shot(small).pixel(50, 10), kBlack);
  EXPECT_EQ(Shot(small).pixel(50, 19), kBlack);
}

// A cached panel to lie under text and sliders.
class Panel : public CStaticEx {
 public:
  Panel() { ModifyBaseWndStyle(0, BWS_BMPCACHE | SES_COLORBAR); }
  // The flat grey is used nowhere else, so finding it in a label's shot means that it came from
  // the panel.
  void Draw(CDC* dc) override { dc->fillRect(rect(), QColor(40, 40, 40)); }
};

TEST_F(StaticExTest, TextIsDrawnInTheBaseColourOverTheBorrowedBackground) {
  CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(255, 200, 0));
  Panel panel;
  ASSERT_TRUE(panel.Create(&page_, CRect(0, 0, 300, 40), 1, kChild));
  Static label;
  label.ModifyBaseWndStyle(0, SES_TEXT | BWS_DRAWBK);
  ASSERT_TRUE(label.Create(&panel, CRect(10, 5, 210, 35), 2, kChild));
  // Grabbing paints the panel, so its Draw has run before the label asks for the background.
  panel.grab();
  // An empty text draws nothing: the background stays.
  QImage empty = Shot(label);
  for (int y = 0; y < empty.height(); y += 5) {
    for (int x = 0; x < empty.width(); x += 7) ASSERT_EQ(empty.pixel(x, y), qRgb(40, 40, 40));
  }
  label.SetWindowText("00:12:34 / 01:00:00");
  QImage shot = Shot(label);
  // The expected colour makes the trip to HLS and back as well, since rounding there may shift a
  // channel away from the plain base colour.
  const COLORREF c = CColor::Hls2Rgb(CColor::Rgb2Hls(RGB(255, 200, 0)));
  const QRgb text = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
  // top starts below the last row and bottom above the first, so the first hit sets both. Only
  // exact matches count; blended edge pixels of the glyphs are passed over.
  int hits = 0, top = shot.height(), bottom = -1;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (shot.pixel(x, y) != text) continue;
      ++hits;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_GT(hits, 20);
  // One line, centred vertically in the 30-pixel label.
  EXPECT_GT(top, 2);
  EXPECT_LT(bottom, 27);
  EXPECT_NEAR((top + bottom) / 2.0, 15.0, 4.0);
  EXPECT_EQ(shot.pixel(0, 0), qRgb(40, 40, 40));
}

// The control is 100 by 50 and the band 6 wide, so the right band is x = 95 to 99 and the bottom
// one y = 45 to 49. A corner code needs both of its edges to be live; with one live edge the point
// counts for that edge alone.
TEST_F(StaticExTest, HitCodesFollowTheLiveEdges) {
  Static s;
  ASSERT_TRUE(s.Create(&page_, CRect(0, 0, 100, 50), 1, kChild));
  struct Case {
    DWORD flags;
    QPoint pt;
    int code;
  } cases[] = {
      {SZF_RIGHT | SZF_BOTTOM, {98, 48}, HTBOTTOMRIGHT},
      {SZF_RIGHT | SZF_BOTTOM, {1, 1}, HTCLIENT},
      {SZF_RIGHT | SZF_BOTTOM, {97, 25}, HTRIGHT},
      {SZF_RIGHT | SZF_BOTTOM, {94, 25}, HTCLIENT},  // x = W - B is not in the band
      {SZF_RIGHT | SZF_BOTTOM, {50, 47}, HTBOTTOM},
      {SZF_RIGHT | SZF_BOTTOM, {98, 1}, HTRIGHT},
      {SZF_RIGHT | SZF_BOTTOM, {1, 48}, HTBOTTOM},
      {0xF, {1, 1}, HTTOPLEFT},
      {0xF, {95, 2}, HTTOPRIGHT},
      {0xF, {2, 45}, HTBOTTOMLEFT},
      {0xF, {50, 25}, HTCLIENT},
      {SZF_TOP, {1, 1}, HTTOP},
      {SZF_LEFT, {1, 48}, HTLEFT},
      {0xF, {100, 25}, HTNOWHERE},
      {0xF, {-1, 25}, HTNOWHERE},
  };
  for (const Case& c : cases) {
    // The flags replace the earlier ones: after the 0xF cases, SZF_TOP at (1, 1) gives HTTOP and
    // not HTTOPLEFT.
    s.SetSizeFlags(c.flags, 0);
    EXPECT_EQ(s.HitTest(c.pt), c.code) << c.flags << " at " << c.pt.x() << "," << c.pt.y();
  }
}

class SizeFrameTest : public StaticExTest {
 protected:
  void SetUp() override {
    StaticExTest::SetUp();
    main_.setGeometry(100, 100, 400, 300);
    // This minimum is the limit that the drag far past the opposite edge runs into.
    main_.setMinimumSize(120, 80);
    frame_ = std::make_unique<Static>();
    ASSERT_TRUE(frame_->Create(&page_, CRect(0, 0, 200, 100), 1, kChild));
    page_.show();
  }
  // Points are local to the frame. The frame sits on page_, which stays put while main_ changes,
  // so the difference of the two points is the whole drag distance.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(frame_.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(frame_.get(), to);
    QTest::mouseRelease(frame_.get(), Qt::LeftButton, {}, to);
  }
  QMainWindow main_;
  std::unique_ptr<Static> frame_;
};

TEST_F(SizeFrameTest, DraggingACornerMovesItsTwoEdges) {
  frame_->SetSizeFlags(0xF, 0);
  // With 0 as the window, the control finds the main window by itself.
  EXPECT_EQ(frame_->m_hWndSize, platform::qt::FindWindowFor(&main_));
  EXPECT_TRUE(frame_->GetBaseWndStyle() & SES_SIZEFRAME);
  Drag(QPoint(197, 2), QPoint(207, -8));  // top-right zone: right +10, top -10
  // The opposite edges hold still: the left stays at 100, and the bottom at 90 + 310 = 400, as
  // before.
  EXPECT_EQ(main_.geometry(), QRect(100, 90, 410, 310));
}

TEST_F(SizeFrameTest, DraggingTheClientAreaMovesWithoutSizing) {
  frame_->SetSizeFlags(SZF_RIGHT | SZF_BOTTOM, 0);
  Drag(QPoint(50, 50), QPoint(80, 30));
  // The drag of (30, -20) is added to the position (100, 100), and the size is kept.
  EXPECT_EQ(main_.geometry(), QRect(130, 80, 400, 300));
}

TEST_F(SizeFrameTest, TheDragStopsAtTheMinimumSize) {
  frame_->SetSizeFlags(0xF, 0);
  Drag(QPoint(2, 50), QPoint(900, 50));  // left edge far past the right one
  // The right edge stays at 100 + 400 = 500, so a width of 120 puts the left edge at 380.
  EXPECT_EQ(main_.geometry(), QRect(380, 100, 120, 300));
}

TEST_F(SizeFrameTest, NothingMovesWhileMaximizedOrDisarmed) {
  QWidget sized;
  sized.setGeometry(10, 10, 300, 200);
  frame_->SetSizeFlags(SZF_RIGHT, platform::qt::WindowFor(&sized));
  // It is the main window that is maximized, and this blocks the drag even though the target is
  // another window.
  main_.setWindowState(Qt::WindowMaximized);
  Drag(QPoint(198, 50), QPoint(220, 50));
  EXPECT_EQ(sized.geometry(), QRect(10, 10, 300, 200));
  main_.setWindowState(Qt::WindowNoState);
  frame_->ModifyBaseWndStyle(SES_SIZEFRAME, 0);
  Drag(QPoint(198, 50), QPoint(220, 50));
  EXPECT_EQ(sized.geometry(), QRect(10, 10, 300, 200));
  // SetSizeFlags sets SES_SIZEFRAME again, which arms the frame; the same drag now widens the
  // target by 220 - 198 = 22.
  frame_->SetSizeFlags(SZF_RIGHT, platform::qt::WindowFor(&sized));
  Drag(QPoint(198, 50), QPoint(220, 50));
  EXPECT_EQ(sized.geometry(), QRect(10, 10, 322, 200));
}

TEST_F(SizeFrameTest, ClicksAndDoubleClicksGoToTheReceiver) {
  tesseltest::Receiver rec;
  frame_->SetMsgReceiver(rec.hwnd());
  QTest::mouseClick(frame_.get(), Qt::LeftButton, {}, QPoint(50, 50));
  ASSERT_EQ(rec.notices.size(), 1u);
  EXPECT_EQ(rec.notices[0].message, WM_COMMAND);
  EXPECT_EQ(rec.notices[0].id, 1u);
  EXPECT_EQ(rec.notices[0].code, BN_CLICKED);
  EXPECT_EQ(rec.notices[0].lparam, static_cast<int64_t>(frame_->GetSafeHwnd()));

  rec.notices.clear();
  QTest::mousePress(frame_.get(), Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseMove(frame_.get(), QPoint(250, 50));
  QTest::mouseRelease(frame_.get(), Qt::LeftButton, {}, QPoint(250, 50));  // outside the static
  EXPECT_TRUE(rec.notices.empty());
  QTest::mouseRelease(frame_.get(), Qt::LeftButton, {}, QPoint(50, 50));  // no press before it
  EXPECT_TRUE(rec.notices.empty());

  QTest::mouseDClick(frame_.get(), Qt::LeftButton, {}, QPoint(50, 50));
  ASSERT_FALSE(rec.notices.empty());
  // A double click may bring other notices first, so only the last one is checked.
  EXPECT_EQ(rec.notices.back().code, BN_DOUBLECLICKED);
}

TEST_F(StaticExTest, ChildrenGetTheirClassColours) {
  Static s;
  ASSERT_TRUE(s.Create(&page_, CRect(0, 0, 300, 100), 1, kChild));
  auto* label = new QLabel("x", &s);
  auto* button = new QPushButton("y", &s);
  auto* combo = new QComboBox(&s);
  auto* edit = new QLineEdit(&s);
  // Taken before polishing, to show that line edits keep the palette they had.
  const QPalette edit_before = edit->palette();
  for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(combo),
                     static_cast<QWidget*>(edit)}) {
    // Forces the polishing that a hidden widget would otherwise put off until it is shown, so the
    // palettes are settled before they are read.
    w->ensurePolished();
  }
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
  EXPECT_FALSE(label->autoFillBackground());
  EXPECT_EQ(combo->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(combo->palette().color(QPalette::Base), QColor(Qt::black));
  EXPECT_EQ(edit->palette(), edit_before);
}

}  // namespace

// A page shaped like the program's player page: a three-slice bar without
// recolouring that keeps its image, the position slider drawn from the
// library's own bitmaps over it, and a text label on the bar.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "platform/qt/qtwinmsg.h"
#include "platform/resdir.h"
#include "support/tessel_env.h"
#include "tessel/resmodule.h"
#include "tessel/sliderctrlex.h"
#include "tessel/staticex.h"

namespace {

using tesseltest::Solid;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const QRgb kLeft = qRgb(70, 10, 10), kCentre = qRgb(10, 70, 10), kRight = qRgb(10, 10, 70);

// The program derives its background panel from the static and chains to it.
class StaticBK : public CStaticEx {
 public:
  int drawbk_calls = 0;

 protected:
  LRESULT OnDrawBk(WPARAM wParam, LPARAM lParam) override {
    ++drawbk_calls;
    return CStaticEx::OnDrawBk(wParam, lParam);
  }
};

// The page: seeks while the thumb is held, takes the position on release.
class PlayerPage : public QWidget, public platform::IWindowHandler {
 public:
  CSliderCtrlEx* slider = nullptr;
  bool seeking = false;
  std::vector<int> seeks;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    if (msg.message != WM_NOTIFY || msg.wparam != 100) return 0;
    const NMSLIDEREX* nm = static_cast<NotifyPayload*>(msg.payload)->As<NMSLIDEREX>();
    if (nm->hdr.code == TB_THUMBTRACK) {
      seeking = true;
      seeks.push_back(nm->nPos);
    } else if (nm->hdr.code == TB_ENDTRACK) {
      slider->SetPos(nm->nPos);
      seeking = false;
    }
    return 0;
  }
};

class PlayerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string left = env_.WriteBmp("playback/Slide_Left.bmp", Solid(5, 25, kLeft));
    const std::string centre = env_.WriteBmp("playback/Slide_Center.bmp", Solid(4, 25, kCentre));
    const std::string right = env_.WriteBmp("playback/Slide_Right.bmp", Solid(5, 25, kRight));
    module_ = tessel::LoadResourceModule(player_res_);
    ASSERT_NE(module_, 0u) << player_res_;
    CBaseWnd::SetResourceHandle(module_);

    page_.resize(400, 60);
    platform::qt::SetWidgetHandler(&page_, &page_);
    bar_.ModifyBaseWndStyle(0, 0xA0001);
    ASSERT_TRUE(bar_.Create(&page_, CRect(0, 20, 300, 45), 1200, kChild));
    ASSERT_TRUE(bar_.SetImage(left.c_str(), centre.c_str(), right.c_str()));

    slider_.ModifyBaseWndStyle(0, BWS_DRAWBK);
    ASSERT_TRUE(slider_.Create(&bar_, CRect(11, 6, 289, 19), 100, kChild));
    slider_.SetMsgReceiver(platform::qt::WindowFor(&page_));
    ASSERT_TRUE(slider_.SetImage(3882, 3884, 3883, 3882, 3881));
    slider_.SetRange(0, 32000, FALSE);
    slider_.SetMargin(CRect(3, 0, 5, 0), CRect(0, 0, 0, 0));
    page_.slider = &slider_;

    label_.ModifyBaseWndStyle(0, SES_TEXT | BWS_DRAWBK);
    ASSERT_TRUE(label_.Create(&bar_, CRect(150, 0, 300, 6), 1201, kChild));
  }
  void TearDown() override {
    CBaseWnd::SetResourceHandle(0);
    tessel::FreeResourceModule(module_);
  }

  tesseltest::AppGuard app_;
  // The library's own slider bitmaps, from the build tree (before the private folder is set).
  std::string player_res_ = platform::ResourcePath("playerres");
  tesseltest::ScopedEnv env_;
  HINSTANCE module_ = 0;
  PlayerPage page_;
  StaticBK bar_;
  CSliderCtrlEx slider_;
  CStaticEx label_;
};

TEST_F(PlayerPageTest, OurSliderBitmapsHaveThePageSizes) {
  QImage thumb(QString::fromStdString(player_res_ + "/3882.bmp"), "BMP");
  QImage fill(QString::fromStdString(player_res_ + "/3881.bmp"), "BMP");
  EXPECT_EQ(thumb.size(), QSize(13, 13));
  EXPECT_GE(fill.height(), 13);
  for (int id : {3883, 3884}) {
    EXPECT_EQ(QImage(QString::fromStdString(player_res_ + "/" + std::to_string(id) + ".bmp"), "BMP").size(),
              QSize(13, 13));
  }
}

TEST_F(PlayerPageTest, PaintsTheSliderOverTheBarsImage) {
  slider_.SetPos(16000);
  QImage shot = page_.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The bar: left end once, centre tiled, right end at 300 - 5 (page y 20..44).
  EXPECT_EQ(shot.pixel(2, 22), kLeft);
  EXPECT_EQ(shot.pixel(100, 22), kCentre);
  EXPECT_EQ(shot.pixel(297, 44), kRight);
  // The slider sits at bar (11, 6) = page (11, 26); right of the thumb the bar shows through.
  EXPECT_EQ(shot.pixel(11 + 200, 26 + 6), kCentre);
  // Left of the thumb the track fill, drawn from our bitmap 3881.
  QImage fill(QString::fromStdString(player_res_ + "/3881.bmp"), "BMP");
  EXPECT_EQ(shot.pixel(11 + 60, 26 + 6), fill.convertToFormat(QImage::Format_RGB32).pixel(0, 6));
  // The thumb's middle (centre 139): our knob, not the bar.
  EXPECT_NE(shot.pixel(11 + 139, 26 + 6), kCentre);
  EXPECT_GT(bar_.drawbk_calls, 0) << "the derived panel answered through its override";
}

TEST_F(PlayerPageTest, TheLabelDrawsItsTextOnTheBar) {
  CBaseWnd::SetSystemColor(SYSCLR_BASE, RGB(255, 255, 255));
  label_.SetWindowText("01:23");
  label_.setGeometry(150, 0, 100, 25);
  QImage shot = page_.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int white = 0;
  for (int y = 20; y < 45; ++y) {
    for (int x = 150; x < 250; ++x) white += shot.pixel(x, y) == qRgb(255, 255, 255);
  }
  EXPECT_GT(white, 10);
  EXPECT_EQ(shot.pixel(249, 20), kCentre) << "around the text the bar shows";
}

TEST_F(PlayerPageTest, SeeksWhileHeldAndTakesThePositionOnRelease) {
  page_.show();
  QTest::mousePress(&slider_, Qt::LeftButton, {}, QPoint(139, 6));
  EXPECT_TRUE(page_.seeking);
  QTest::mouseMove(&slider_, QPoint(71, 6));
  QTest::mouseMove(&slider_, QPoint(71, 6));
  QTest::mouseRelease(&slider_, Qt::LeftButton, {}, QPoint(71, 6));
  EXPECT_FALSE(page_.seeking);
  ASSERT_EQ(page_.seeks.size(), 3u);
  EXPECT_EQ(page_.seeks[0], 16000);
  EXPECT_EQ(page_.seeks[1], page_.seeks[2]);
  EXPECT_EQ(slider_.GetPos(), page_.seeks[2]);
  EXPECT_NEAR(slider_.GetPos(), 32000 * (71 - 5) / 268, 1);
}

}  // namespace

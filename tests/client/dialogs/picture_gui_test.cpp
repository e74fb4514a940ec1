/*
 * Checks the picture window and the motion area window mostly by what they paint: a test writes
 * image files into its own temporary environment, shows the widget, grabs it into an image and
 * compares single pixels. Loading and drawing are also tried on the picture holder alone, without
 * a window. The motion tests put rectangles into mRects, by mouse or directly, and RectsToCells
 * then turns them into the 22 x 18 grid mCells, read as row * 22 + column. Painting and cell
 * checks therefore need RectsToCells to run after mRects changes.
 */
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MotionAreaWnd.h"
#include "PictureWnd.h"
#include "client/support/client_env.h"
#include "client/ui/qt_test_app.h"
#include "platform/qt/qtwinmsg.h"

namespace {

namespace fs = std::filesystem;

// An RGB32 pixel reads back with alpha 0xFF, so the mask is needed before comparing with the
// constants below.
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
// kErase is close to black but not equal to it, so an erased frame and a black fill can be told
// apart.
constexpr QRgb kErase = 0x020202, kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF, kBlack = 0x000000;

class PictureTest : public ::testing::Test {
 protected:
  // Qt needs the application object before the first widget, and the test bodies construct widgets
  // straight away.
  void SetUp() override { EnsureQtApp(); }
  // The format is passed explicitly, so the extension in the name does not choose the encoder. A
  // failed save marks the test failed but still returns the path.
  std::string Picture(const char* name, int w, int h, QColor c, const char* format = "PNG") {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    const std::string path = env_.root() + "/" + name;
    EXPECT_TRUE(img.save(QString::fromStdString(path), format));
    return path;
  }
  static QImage Grab(QWidget& w) {
    w.show();
    return w.grab().toImage();
  }
  ClientEnv env_;
};

TEST_F(PictureTest, SmallPictureCentredWithWhiteMarginsInsideTheErasedFrame) {
  CPictureWnd wnd;
  wnd.resize(60, 40);
  ASSERT_TRUE(wnd.ShowFile(Picture("small.png", 20, 10, Qt::red)));
  const QImage img = Grab(wnd);
  // Client shrunk by 1: 58 x 38 from (1, 1); the picture at (20, 15).
  EXPECT_EQ(At(img, 0, 0), kErase);
  EXPECT_EQ(At(img, 59, 39), kErase);
  EXPECT_EQ(At(img, 1, 1), kWhite);
  EXPECT_EQ(At(img, 58, 38), kWhite);
  EXPECT_EQ(At(img, 19, 15), kWhite);
  // Centred in the client: 1 + (58 - 20) / 2 = 20 and 1 + (38 - 10) / 2 = 15. The picture's last
  // pixel is (39, 24), so x = 40 and y = 25 are margin again.
  EXPECT_EQ(At(img, 20, 15), kRed);
  EXPECT_EQ(At(img, 39, 24), kRed);
  EXPECT_EQ(At(img, 40, 24), kWhite);
  EXPECT_EQ(At(img, 39, 25), kWhite);
}

TEST_F(PictureTest, LargerPictureIsStretchedIntoTheWholeClient) {
  CPictureWnd wnd;
  wnd.resize(60, 40);
  // 100 exceeds the client's 58 but 20 is below its 38. One side too large is enough to stretch
  // both, or the corners would be white margin.
  ASSERT_TRUE(wnd.ShowFile(Picture("big.bmp", 100, 20, Qt::blue, "BMP")));  // wider only
  const QImage img = Grab(wnd);
  EXPECT_EQ(At(img, 1, 1), kBlue);
  EXPECT_EQ(At(img, 58, 38), kBlue);
  EXPECT_EQ(At(img, 0, 20), kErase);
}

TEST_F(PictureTest, BadFilesLeaveThePreviousPicture) {
  const std::string good = Picture("good.png", 8, 8, Qt::red);
  std::string png;
  {
    std::ifstream in(good, std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string truncated = env_.root() + "/truncated.png";
  // 40 bytes keep the 8-byte PNG signature and the 25-byte IHDR chunk, so the size is readable but
  // no pixel data follows.
  ClientEnv::WriteFile(truncated, png.substr(0, 40));
  const std::string text = env_.root() + "/notes.jpg";
  ClientEnv::WriteFile(text, "not a picture at all");
  // A BMP header promising 40000 x 40000 at 32 bits (6.4 GB) with no pixels.
  std::string bmp(54, '\0');
  // Little-endian, as BMP headers are: 40000 = 0x9C40 is stored as 40 9C 00 00.
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  // File size, pixel offset (14 + 40 = 54), info header size, width and height.
  put32(2, 54), put32(10, 54), put32(14, 40), put32(18, 40000), put32(22, 40000);
  bmp[26] = 1, bmp[28] = 32;
  const std::string huge = env_.root() + "/huge.bmp";
  ClientEnv::WriteFile(huge, bmp);
  const std::string folder = env_.root() + "/folder.jpg";
  fs::create_directories(folder);

  struct Case {
    const char* what;
    std::string path;
    bool keepsPath;  // the file opened
  } cases[] = {{"truncated", truncated, true},     {"not an image", text, true}, {"huge", huge, true},
               {"folder", folder, false},          {"missing", env_.root() + "/gone.jpg", false}};
  for (const Case& c : cases) {
    // A new holder per case, so the path before the failing load is known to be the good one.
    CPictureHolderEx holder;
    ASSERT_TRUE(holder.Load(good));
    EXPECT_FALSE(holder.Load(c.path)) << c.what;
    EXPECT_TRUE(holder.HasPicture()) << c.what;
    EXPECT_EQ(holder.GetSizeInPixels(), QSize(8, 8)) << c.what;
    // After a failed load the path may name the bad file while the picture is still the old one;
    // the two need not match.
    EXPECT_EQ(holder.Path(), c.keepsPath ? c.path : good) << c.what;
  }
  CPictureHolderEx empty;
  EXPECT_EQ(empty.GetSizeInPixels(), QSize(0, 0));
  QImage canvas(4, 4, QImage::Format_RGB32);
  QPainter dc(&canvas);
  EXPECT_FALSE(empty.DrawCentered(dc, QRect(0, 0, 4, 4)));
}

class Recorder : public platform::IWindowHandler {
 public:
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    if (msg.message == CPictureWnd::kMsgDoubleClick) ++doubleClicks;
    return 0;
  }
  int doubleClicks = 0;
};

TEST_F(PictureTest, DoubleClickSendsItsMessageToTheParent) {
  QWidget parent;
  Recorder recorder;
  ASSERT_TRUE(platform::qt::SetWidgetHandler(&parent, &recorder));
  auto* wnd = new CPictureWnd(&parent);
  wnd->resize(40, 40);
  parent.show();
  QTest::mouseDClick(wnd, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(recorder.doubleClicks, 1);
  // Done while both objects exist: recorder is declared after parent and so is destroyed before
  // it. The child window is deleted by its parent.
  platform::qt::ReleaseWindowFor(&parent);
}

// ---- motion areas

class MotionTest : public PictureTest {
 protected:
  // The sum equals the number of set cells as long as a set cell holds exactly 1.
  static int Set(const MotionAreaWnd& w) {
    int n = 0;
    for (uint8_t c : w.mCells) n += c;
    return n;
  }
};

TEST_F(MotionTest, DragFromBottomRightToTopLeftIsStoredNormalised) {
  MotionAreaWnd wnd;
  wnd.resize(220, 180);
  wnd.show();
  QTest::mousePress(&wnd, Qt::LeftButton, {}, QPoint(100, 80));
  // QTest::mouseMove takes no button argument, so the move with the left button held is built by
  // hand.
  QMouseEvent move(QEvent::MouseMove, QPointF(60, 40), wnd.mapToGlobal(QPointF(60, 40)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&wnd, &move);
  QTest::mouseRelease(&wnd, Qt::LeftButton, {}, QPoint(10, 5));
  ASSERT_EQ(wnd.mRects.size(), 1u);
  const MotionAreaWnd::Rect r = wnd.mRects[0];
  // The press point becomes right and bottom, and the release point, not the last move, gives left
  // and top.
  EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}), (std::array{10, 5, 100, 80}));
  wnd.RectsToCells();
  // Columns 1..9 (x 10..99), rows 0..7 (y 5..79) with 10-pixel cells.
  EXPECT_EQ(Set(wnd), 9 * 8);
  EXPECT_EQ(wnd.mCells[0 * 22 + 1], 1);
  EXPECT_EQ(wnd.mCells[7 * 22 + 9], 1);
  EXPECT_EQ(wnd.mCells[0 * 22 + 0], 0);
  // Right and bottom are exclusive: x = 100 would start column 10 and y = 80 row 8, so both stay
  // clear.
  EXPECT_EQ(wnd.mCells[8 * 22 + 10], 0);
}

// 220 x 180 gives 10-pixel cells. A rectangle covers left up to but not including right, so one
// without width or height sets nothing, while 19 to 21 covers pixels 19 and 20, on both sides of a
// border.
TEST_F(MotionTest, RectanglesTouchingABorderSetNoCell) {
  struct Case {
    MotionAreaWnd::Rect r;
    int cells;
  } cases[] = {
      {{10, 10, 20, 20}, 1},    // exactly cell (1, 1)
      {{20, 0, 20, 180}, 0},    // a line on a column border
      {{0, 10, 220, 10}, 0},    // a line on a row border
      {{19, 19, 21, 21}, 4},    // one pixel into four cells
      {{215, 175, 220, 180}, 1}  // the last cell, up to the edge
  };
  for (const Case& c : cases) {
    MotionAreaWnd wnd;
    wnd.resize(220, 180);
    wnd.mRects.push_back(c.r);
    wnd.RectsToCells();
    EXPECT_EQ(Set(wnd), c.cells) << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
  }
}

TEST_F(MotionTest, UnevenClientCellsEndAtTheEdge) {
  // 23 x 19: truncated edges give one wider column and row, the last ones.
  int widths = 0, wide = 0;
  for (int c = 0; c < 22; ++c) {
    // Edges are column * 23 / 22 rounded down: column 21 starts at 483 / 22 = 21 and ends at 23,
    // two pixels wide, while the others are one wide.
    const MotionAreaWnd::Rect r = MotionAreaWnd::CellRect(0, c, 23, 19);
    widths += r.right - r.left;
    if (r.right - r.left == 2) ++wide;
  }
  EXPECT_EQ(widths, 23);
  EXPECT_EQ(wide, 1);
  EXPECT_EQ(MotionAreaWnd::CellRect(17, 21, 23, 19).right, 23);
  EXPECT_EQ(MotionAreaWnd::CellRect(17, 21, 23, 19).bottom, 19);
  EXPECT_EQ(MotionAreaWnd::CellRect(0, 0, 23, 19).left, 0);

  MotionAreaWnd wnd;
  wnd.resize(23, 19);
  wnd.mRects.push_back({22, 18, 23, 19});  // the bottom-right pixel
  wnd.RectsToCells();
  EXPECT_EQ(Set(wnd), 1);
  EXPECT_EQ(wnd.mCells[17 * 22 + 21], 1);
}

TEST_F(MotionTest, PaintShowsTheSnapshotCellsAndDottedRectangles) {
  MotionAreaWnd wnd;
  wnd.resize(220, 180);
  // Without motion.jpg: black.
  QImage img = Grab(wnd);
  EXPECT_EQ(At(img, 110, 90), kBlack);

  // The same window is grabbed again after the file appears, so the snapshot must not be looked up
  // just once at construction or first paint.
  fs::create_directories(env_.home());
  QImage white(400, 400, QImage::Format_RGB32);
  white.fill(Qt::white);
  ASSERT_TRUE(white.save(QString::fromStdString(env_.home() + "/motion.jpg")));
  wnd.mRects.push_back({10, 10, 20, 20});
  wnd.mRects.push_back({100, 50, 150, 100});
  wnd.RectsToCells();
  img = Grab(wnd);
  EXPECT_EQ(At(img, 5, 5), kWhite);      // the snapshot, stretched
  // Accepts 0xF0 to 0xFF in each channel, so slight deviations from pure white pass.
  EXPECT_EQ(At(img, 15, 15) & 0xF0F0F0, 0xF0F0F0);  // inside a set cell
  int red = 0;
  // Walks the top edge of the second rectangle, 51 pixels. Blue is masked out, so a red dot with
  // some blue in it still counts.
  for (int x = 100; x <= 150; ++x) red += (At(img, x, 50) & 0xFFFF00) == 0xFF0000 || At(img, x, 50) == kRed;
  EXPECT_GT(red, 10);   // dotted: some red
  EXPECT_LT(red, 51);   // and some gaps
  // Cell outlines in black over the snapshot, the cell at (1, 1) from x = 10.
  EXPECT_LT(qGray(img.pixel(10, 15)), 64);
}

}  // namespace

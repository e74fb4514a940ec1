// The QR code window: its picture, its repaint rule, and symbols read back
// by an independent decoder (zbarimg).
#include "qrcodewnd.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/support/qr_read.h"
#include "qrencoder.h"
#include "qt_test_app.h"
#include "syscolor.h"

namespace {

const QColor kFace(0xD4, 0xD0, 0xC8);

class QRCodeWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    wnd_ = std::make_unique<CQRCodeWnd>();
    QPalette pal;
    pal.setColor(QPalette::Button, kFace);
    wnd_->setPalette(pal);
  }
  std::unique_ptr<CQRCodeWnd> wnd_;
};

int SymbolSize(const std::string& text) {
  auto enc = std::make_unique<CQREncoder>();
  return enc->Encode(text.c_str()) ? enc->GetSymbolSize() : 0;
}

TEST_F(QRCodeWndTest, DecodesBackForEveryKindOfText) {
  std::string upper, digits, kanji, mixed;
  for (int i = 0; i < 300; ++i) upper += static_cast<char>('A' + i % 26);
  for (int i = 0; i < 1000; ++i) digits += static_cast<char>('0' + i % 10);
  for (int i = 0; i < 120; ++i) kanji += (i % 2) ? "\x93\xfa" : "\x96\x7b";
  for (int i = 0; i < 40; ++i) mixed += "ab12CD\x8a\xbf" + std::to_string(i * 7919) + " $%*+-./:";
  const std::string texts[] = {
      "0",
      "01234567",
      "HELLO WORLD",
      "hello world",
      "\x93\xfa\x96\x7b",                       // Kanji
      "VYR-CLOUD:8f3a21c0d9e7",                 // a cloud identifier
      "http://example.invalid/a?b=12345678901234567890",
      "abc\x93",                                // lone lead byte at the end
      "\xa0\xb0\xc0\xd0\xff\x80",               // high bytes outside Kanji pairs
      upper,
      digits,
      kanji,
      mixed,
      std::string(2331, 'z'),
  };
  for (const std::string& text : texts) {
    const int size = SymbolSize(text);
    ASSERT_GT(size, 0) << text;
    wnd_->resize(4 * (size + 8), 4 * (size + 8));
    wnd_->SetText(text.c_str());
    EXPECT_EQ(ReadQrCode(wnd_->grab().toImage()), text) << "symbol size " << size;
  }
}

// The centred square is white; the symbol with its quiet zone of four
// modules sits in it, each module a whole number of pixels.
TEST_F(QRCodeWndTest, SymbolAndItsQuietZoneFillTheCentredSquare) {
  wnd_->resize(300, 200);
  wnd_->SetText("01234567");  // version 1: 21 modules, 29 with the quiet zone
  const QImage shot = wnd_->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(300, 200));
  for (int y : {0, 100, 199}) {
    EXPECT_EQ(QColor(shot.pixel(0, y)), kFace);
    EXPECT_EQ(QColor(shot.pixel(49, y)), kFace);
    EXPECT_EQ(QColor(shot.pixel(250, y)), kFace);
    EXPECT_EQ(QColor(shot.pixel(299, y)), kFace);
  }
  // 200 / 29: 6 pixels a module, 174 in all, 13 pixels of extra margin.
  const int m = 6, left = 50 + 13 + 4 * m, top = 13 + 4 * m;
  for (QPoint light : {QPoint(50, 0), QPoint(249, 0), QPoint(50, 199), QPoint(249, 199), QPoint(left - 1, top - 1),
                       QPoint(left + 21 * m, top + 21 * m)})
    EXPECT_EQ(QColor(shot.pixel(light)), QColor(Qt::white)) << light.x() << "," << light.y();
  // The three finder patterns: dark outer ring, light ring, dark centre.
  for (QPoint finder : {QPoint(left, top), QPoint(left + 14 * m, top), QPoint(left, top + 14 * m)}) {
    EXPECT_EQ(QColor(shot.pixel(finder + QPoint(0, 0))), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(finder + QPoint(m + 1, m + 1))), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(finder + QPoint(3 * m + 3, 3 * m + 3))), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(finder + QPoint(7 * m - 1, 7 * m - 1))), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(finder + QPoint(7 * m + 1, 3 * m))), QColor(Qt::white));  // separator
  }
}

TEST_F(QRCodeWndTest, EmptyOverlongAndTinyWindowsShowOnlyTheBackground) {
  const auto allFace = [](const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (QColor(img.pixel(x, y)) != kFace) return false;
    return true;
  };
  wnd_->resize(120, 120);
  EXPECT_TRUE(allFace(wnd_->grab().toImage()));
  wnd_->SetText(std::string(2332, 'z').c_str());
  EXPECT_TRUE(allFace(wnd_->grab().toImage()));
  QImage target(10, 10, QImage::Format_RGB32);
  QPainter p(&target);
  EXPECT_EQ(CQRCodeWnd::DrawQRCode(std::string(4000, 'z').c_str(), target.rect(), p), -1);
  EXPECT_EQ(CQRCodeWnd::DrawQRCode("", target.rect(), p), -1);
  EXPECT_EQ(CQRCodeWnd::DrawQRCode("A", QRect(0, 0, 0, 0), p), 0);
  wnd_->SetText("A");
  for (QSize s : {QSize(0, 0), QSize(1, 1), QSize(0, 50), QSize(3, 200)}) {
    wnd_->resize(s);
    const QImage shot = wnd_->grab().toImage();
    if (!s.isEmpty()) {
      EXPECT_EQ(shot.size(), s);  // an empty grab is null
    }
  }
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

TEST_F(QRCodeWndTest, SettingTheSameTextAgainDoesNotRepaint) {
  PaintCounter counter;
  wnd_->resize(100, 100);
  wnd_->show();
  wnd_->installEventFilter(&counter);
  QApplication::processEvents();
  counter.count = 0;
  wnd_->SetText("ABC");
  QApplication::processEvents();
  EXPECT_EQ(counter.count, 1);
  wnd_->SetText("ABC");
  QApplication::processEvents();
  EXPECT_EQ(counter.count, 1);
  wnd_->SetText("abc");  // case counts
  QApplication::processEvents();
  EXPECT_EQ(counter.count, 2);
  EXPECT_STREQ(wnd_->GetText().c_str(), "abc");
  wnd_->removeEventFilter(&counter);
}

}  // namespace

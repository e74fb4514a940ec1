// The video pane: values, status texts from the device, icons, painting
// through the frame sink and the no-video picture, and the notifications it
// sends its owner.
#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <thread>

#include "LangMan.h"
#include "LiveMessages.h"
#include "iconwnd.h"
#include "VideoWnd.h"
#include "VideoWndCB.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/drawcounts.h"
#include "platform/qt/qtwinmsg.h"
#include "support/live_fakes.h"
#include "support/temp_dir.h"

namespace {

// The clock the fixture installs; no test here advances it, so to the pane no time passes.
std::atomic<uint64_t> g_now{1'000'000};
uint64_t FakeNow() { return g_now.load(); }

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    // False lets the event go on to the widget, so counting does not suppress the paint.
    return false;
  }
  int paints = 0;
};

class ShowRecorder : public VideoWndCB {
 public:
  void OnVideoWndShow(bool shown) override { shows.push_back(shown); }
  std::vector<bool> shows;
};

// Gives each test a 200 x 150 pane whose owner and device are fakes. pane_ is declared last
// because it points at the other members: were TearDown not to destroy it first, member order
// still would.
class VideoWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::SetNowMsSource(&FakeNow);
    lang_.LoadLanguages(1033);
    // Only the language source is supplied; the other host callbacks stay empty. The lambda
    // captures this, so TearDown must reset the host before the fixture goes.
    SetLiveHost(LiveHost{{}, {}, {}, [this] { return &lang_; }});
    background_ = QImage(QString::fromStdString(env_.res() + "/red/novideo_hx.bmp"));
    // A failed assertion here skips the test body, but TearDown still runs; pane_ is then null and
    // resetting it does nothing.
    ASSERT_FALSE(background_.isNull());
    pane_ = std::make_unique<VideoWnd>();
    pane_->resize(200, 150);
    pane_->SetBackgroundImage(&background_);
    pane_->SetOwner(owner_.hwnd());
    // Gives the fake its target by hand, so PresentNow can draw into the pane even in a test that
    // never has the pane pass its window to the device.
    device_.window = static_cast<long>(pane_->GetSafeHwnd());
  }
  void TearDown() override {
    // The pane goes first, while the host and the clock it may still use on the way out are
    // installed.
    pane_.reset();
    ResetLiveHost();
    platform::SetNowMsSource(nullptr);
  }
  // Repeats the two pumps because handling one round can queue work for the next, such as a posted
  // message that asks for a paint.
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents();
      platform::qt::PumpNow();
    }
  }
  // Scripts the device before raising the event, since the pane reads status and reason back from
  // the device. The event's own "status=x" names no real status, so a title can only come from the
  // getters.
  void Status(CameraDeviceStatus s, CameraDeviceDisconnectReason r = disconnectReason_None) {
    device_.status = s;
    device_.reason = r;
    pane_->OnDeviceEvent(&device_, "event=EVT_DeviceStatusChanged\r\nstatus=x\r\n");
  }

  LiveEnv env_;
  CLangMan lang_;
  QImage background_;
  MessageRecorder owner_;
  FakeCameraDevice device_;
  std::unique_ptr<VideoWnd> pane_;
};

// Slot 0 holds the device id: SetDeviceId(12) is read back by GetValue(0).
TEST_F(VideoWndTest, ValuesAreMinusOneUntilStored) {
  EXPECT_EQ(pane_->GetValue(0), -1);
  EXPECT_EQ(pane_->GetValue(7), -1);
  pane_->SetDeviceId(12);
  pane_->SetValue(1, 3);
  EXPECT_EQ(pane_->GetValue(0), 12);
  EXPECT_EQ(pane_->GetValue(1), 3);
  EXPECT_EQ(pane_->GetIndex(), -1);  // no frame
}

// No device id is set here, which is what makes the pane free; the same two events change the
// title and make the alarm icon in the tests that call SetDeviceId(5).
TEST_F(VideoWndTest, FreePaneIgnoresDeviceEvents) {
  Status(deviceStatus_Connecting);
  pane_->OnDeviceEvent(&device_, "event=EVT_QivAlarm\r\nmsg=TYPE=1\r\n");
  EXPECT_TRUE(pane_->GetTitle().isEmpty());
  EXPECT_EQ(pane_->Indicator(1), nullptr);
}

TEST_F(VideoWndTest, StatusTextsFollowTheDevice) {
  pane_->SetDeviceId(5);
  struct Case {
    CameraDeviceStatus status;
    CameraDeviceDisconnectReason reason;
    const char* title;
  };
  // The first row pairs Connecting with a failure reason to show that the reason counts only once
  // the device is disconnected. Reasons without a text of their own share "Failed to connect".
  const Case cases[] = {
      {deviceStatus_Connecting, disconnectReason_AuthFail, "Connecting"},
      {deviceStatus_Disconnected, disconnectReason_ConnectTimeout, "Connection time out"},
      {deviceStatus_Disconnected, disconnectReason_AuthFail, "Invalid User or Password "},
      {deviceStatus_Disconnected, disconnectReason_None, "Failed to connect"},
      {deviceStatus_Disconnected, disconnectReason_NotFound, "Failed to connect"},
      {deviceStatus_Disconnected, disconnectReason_ConnectFail, "Failed to connect"},
      {deviceStatus_Connected, disconnectReason_None, ""},
      {deviceStatus_ChannelConnected, disconnectReason_None, ""},
      {deviceStatus_Unknown, disconnectReason_None, ""},
  };
  for (const Case& c : cases) {
    // Without this, a row expecting an empty title would pass even if the pane had ignored the
    // event, because the title could have been empty all along.
    Status(deviceStatus_Connecting);  // a known title before each case
    Status(c.status, c.reason);
    EXPECT_EQ(pane_->GetTitle().toStdString(), c.title) << c.status << "/" << c.reason;
  }
}

TEST_F(VideoWndTest, SameStatusTitleDoesNotRepaint) {
  pane_->SetDeviceId(5);
  pane_->show();
  Settle();
  // Installed after Settle, so the paints of the first show are not counted. The first Connecting
  // changes the title and costs one paint; the repeats must leave the count at 1.
  PaintCounter counter(pane_.get());
  Status(deviceStatus_Connecting);
  Settle();
  EXPECT_EQ(counter.paints, 1);
  Status(deviceStatus_Connecting);
  pane_->OnDeviceEvent(&device_, "status=deviceStatus_Connecting\r\n");  // no "event": ignored
  Settle();
  EXPECT_EQ(counter.paints, 1);
}

TEST_F(VideoWndTest, AlarmEventShowsTheAlarmIconWhateverItsType) {
  pane_->SetDeviceId(5);
  pane_->show();
  pane_->OnDeviceEvent(&device_, "event=EVT_QivAlarm\r\nmsg=TYPE=99;DATE=x\r\n");
  CIconWnd* alarm = pane_->Indicator(1);
  ASSERT_NE(alarm, nullptr);
  EXPECT_TRUE(alarm->isVisible());
  // Icons are 30 x 20 and stand side by side along the top: index 0 starts at x = 0 and index 1 at
  // x = 30.
  EXPECT_EQ(alarm->geometry(), QRect(30, 0, 30, 20));
  EXPECT_EQ(pane_->Indicator(0), nullptr);  // the record icon is made only when used
}

TEST_F(VideoWndTest, IconsAreMadeOnFirstShowOrHideAndShapedByTheirKey) {
  pane_->show();
  // Hiding an icon that does not exist yet still makes it, so the pointer fetched next is valid
  // and stays the same icon when shown later.
  pane_->ShowIndicator(0, false);
  CIconWnd* rec = pane_->Indicator(0);
  ASSERT_NE(rec, nullptr);
  EXPECT_FALSE(rec->isVisible());
  EXPECT_EQ(rec->geometry(), QRect(0, 0, 30, 20));
  EXPECT_EQ(rec->objectName(), "1001");
  pane_->ShowIndicator(0, true);
  EXPECT_TRUE(rec->isVisible());
  // The key colour is cut out: the shape is smaller than the window.
  const QRegion mask = rec->mask();
  EXPECT_FALSE(mask.isEmpty());
  EXPECT_LT(mask.boundingRect().width() * mask.boundingRect().height(), 30 * 20 + 1);
  // The corner has the key colour and falls outside the shape, while (9, 10) belongs to the
  // drawing and stays in it.
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));
  EXPECT_TRUE(mask.contains(QPoint(9, 10)));
  // These two calls have no expectation: the test passes if indexes outside 0 and 1 are simply
  // ignored.
  pane_->ShowIndicator(2, true);  // no third icon
  pane_->ShowIndicator(-1, true);
}

TEST_F(VideoWndTest, NoVideoPictureFillsThePaneWithTheTitleInItsLowerHalf) {
  pane_->SetDeviceId(5);
  pane_->show();
  // Taken with the background but before any title, so whatever differs in the second grab is the
  // title alone.
  const QImage bare = pane_->grab().toImage();
  Status(deviceStatus_Disconnected, disconnectReason_ConnectTimeout);
  const QImage titled = pane_->grab().toImage();
  const QImage scaled = background_.scaled(200, 150).convertToFormat(QImage::Format_RGB32);
  // The background stretched over the whole pane (corners and centre).
  for (QPoint p : {QPoint(1, 1), QPoint(198, 1), QPoint(100, 40), QPoint(1, 148), QPoint(198, 148)}) {
    const QColor a = PixelAt(bare, p.x(), p.y()), b = PixelAt(scaled, p.x(), p.y());
    // The tolerance of 12 per channel leaves room for the pane and QImage::scaled to interpolate
    // differently.
    EXPECT_NEAR(a.red(), b.red(), 12) << p.x() << "," << p.y();
    EXPECT_NEAR(a.blue(), b.blue(), 12) << p.x() << "," << p.y();
  }
  // The title changes pixels only in the lower half, around its middle.
  int upper = 0, lower = 0, top = 150, bottom = 0;
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (titled.pixel(x, y) == bare.pixel(x, y)) continue;
      (y < 75 ? upper : lower)++;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_EQ(upper, 0);
  EXPECT_GT(lower, 0);
  // The lower half covers rows 75 to 149, whose middle is (75 + 149) / 2 = 112; the changed rows
  // must centre within 5 pixels of it.
  EXPECT_LT(std::abs((top + bottom) / 2 - 112), 6);  // centred in the lower half
}

TEST_F(VideoWndTest, MissingBackgroundLeavesThePlainFill) {
  pane_->SetBackgroundImage(nullptr);
  pane_->show();
  const QImage shot = pane_->grab().toImage();
  EXPECT_EQ(PixelAt(shot, 100, 40), QColor(0, 0, 0));
}

TEST_F(VideoWndTest, BoundSourceDrawsThroughTheSinkDuringPaint) {
  pane_->show();
  pane_->SetDrawVideo(&device_);
  // The grab paints the pane, which calls RedrawVideo; the device thread presents while the UI
  // thread waits, and the same paint then shows the result. The picture starts at (2, 2), so that
  // pixel is red and (0, 0) keeps the black fill.
  const QImage shot = pane_->grab().toImage();
  EXPECT_GE(device_.redraws.load(), 1);
  EXPECT_EQ(PixelAt(shot, 100, 75), QColor(200, 0, 0));
  EXPECT_EQ(PixelAt(shot, 2, 2), QColor(200, 0, 0));
  EXPECT_EQ(PixelAt(shot, 0, 0), QColor(0, 0, 0));  // the engine's margin
  // A picture asked for by the paint queues no repaint: nothing chases.
  Settle();
  PaintCounter counter(pane_.get());
  const int before = device_.redraws.load();
  Settle();
  // If a picture presented during a paint queued another paint, that one would ask for a picture
  // again and the pane would repaint without end.
  EXPECT_EQ(counter.paints, 0);
  EXPECT_EQ(device_.redraws.load(), before);
}

// A notice shows over the pictures in a dark band along the pane's foot
// (the title shows only without them), and goes when the source is unbound.
TEST_F(VideoWndTest, ANoticeIsDrawnOverThePicturesAlongThePanesFoot) {
  pane_->show();
  pane_->SetDrawVideo(&device_);
  pane_->SetNotice("The camera allows no further stream");
  const QImage shot = pane_->grab().toImage();
  EXPECT_EQ(PixelAt(shot, 100, 40), QColor(200, 0, 0));  // the picture above
  const QColor foot = PixelAt(shot, 4, 148);
  EXPECT_LT(foot.red(), 120) << foot.name().toStdString();  // darkened
  EXPECT_EQ(foot.green(), 0);
  // The same picture where the band is not: its height is one text line.
  EXPECT_EQ(PixelAt(shot, 4, 100), QColor(200, 0, 0));

  pane_->SetDrawVideo(nullptr);
  EXPECT_TRUE(pane_->GetNotice().isEmpty());
}

// In the small panes of the 64-pane layout (a 1920 x 1080 grid) and smaller
// the notice keeps its start and ends in "…" inside its strip, with all of it
// as the pane's tip; a wide pane shows all of it and has no tip.
TEST_F(VideoWndTest, ANoticeTooLongForItsStripIsCutAtItsEndWithTheWholeAsTip) {
  pane_->show();
  pane_->SetDrawVideo(&device_);
  const QString whole = "The camera allows no further stream";
  pane_->SetNotice(whole);
  // Sends the pane a tooltip event at a point, as hovering would, and returns the text Qt then
  // shows. The tip is application-wide, so it reflects the latest request.
  auto tipAt = [&](QPoint at) {
    QHelpEvent tip(QEvent::ToolTip, at, pane_->mapToGlobal(at));
    QCoreApplication::sendEvent(pane_.get(), &tip);
    return QToolTip::text();
  };
  for (const QSize size : {QSize(214, 120), QSize(160, 90)}) {
    SCOPED_TRACE(size.width());
    pane_->resize(size);
    pane_->grab();  // a paint: what it drew
    const QString shown = pane_->ShownNotice();
    const QRect at = pane_->NoticeRect();
    EXPECT_TRUE(pane_->NoticeStrip().contains(at)) << at.x() << "," << at.width();
    EXPECT_EQ(pane_->NoticeStrip().bottom(), pane_->rect().bottom());
    EXPECT_EQ(pane_->NoticeStrip().width(), size.width());
    // Measures the cut text with the pane's own font: it must fit the rectangle it is drawn in.
    EXPECT_LE(pane_->fontMetrics().horizontalAdvance(shown), at.width());
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // More than 8 characters including the ellipsis, so at least 8 of the notice remain readable.
    EXPECT_GT(shown.size(), 8);
    // The ellipsis is a single character, so chopping one leaves the kept text, which must be the
    // notice's beginning.
    EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_EQ(pane_->NoticeTip(), whole);
    EXPECT_EQ(tipAt(at.center()), whole);
  }
  // Room for all of it: drawn whole, no tip.
  pane_->resize(pane_->fontMetrics().horizontalAdvance(whole) + 40, 150);
  pane_->grab();
  EXPECT_EQ(pane_->ShownNotice(), whole);
  EXPECT_EQ(pane_->NoticeTip(), QString());

  // Without pictures both lines may be cut: each has its own tip where it is
  // drawn, and the title keeps its own.
  pane_->SetDrawVideo(nullptr);
  const QString title = "Failed to connect to the camera at 192.168.100.200 port 554";
  pane_->SetTitle(title);
  pane_->SetNotice(whole);
  pane_->resize(160, 90);
  pane_->grab();
  ASSERT_EQ(pane_->NoticeTip(), whole);
  ASSERT_EQ(pane_->TitleTip(), title);
  EXPECT_EQ(tipAt(pane_->NoticeRect().center()), whole);
  // (80, 50) lies in the lower half of the 160 x 90 pane, where the title is drawn, and above the
  // notice strip.
  EXPECT_EQ(tipAt(QPoint(80, 50)), title);
}

TEST_F(VideoWndTest, PictureFromTheDrawingThreadQueuesOneRepaint) {
  pane_->show();
  pane_->SetDrawVideo(&device_);
  Settle();
  PaintCounter counter(pane_.get());
  std::thread t([this] {
    for (int i = 0; i < 3; ++i) device_.PresentNow();
  });
  // Joining before Settle means that all three pictures arrive while the UI thread handles no
  // events, so their repaint requests must merge into one.
  t.join();
  Settle();
  EXPECT_EQ(counter.paints, 1);
}

TEST_F(VideoWndTest, PictureFromTheDrawingThreadIsPaintedWithoutAskingTheSourceAgain) {
  pane_->show();
  pane_->SetDrawVideo(&device_);
  Settle();
  const int before = device_.redraws.load();
  PaintCounter counter(pane_.get());
  // colour has no lock: it is set before the thread starts and the join comes before the next use.
  // A new colour also tells this picture from the red one already painted.
  device_.colour = QColor(0, 0, 200);
  std::thread t([this] { device_.PresentNow(); });
  t.join();
  Settle();
  EXPECT_EQ(counter.paints, 1);
  // The paint used the picture already in the sink. Asking the source again would raise the count.
  EXPECT_EQ(device_.redraws.load(), before);
  EXPECT_EQ(PixelAt(pane_->GetPicture(), 10, 10), QColor(0, 0, 200));
  // Any other paint (a new size, an expose) asks the source for the picture.
  pane_->resize(180, 140);
  Settle();
  pane_->repaint();
  EXPECT_GT(device_.redraws.load(), before);
}

TEST_F(VideoWndTest, CountsTheNewPicturesItDrawsAndThoseLikeTheOneBefore) {
  vyrtest::TempDir dir("vyr-pane-counts");
  platform::DrawCounts counts(dir.Path("counts"));
  ASSERT_TRUE(counts.ok());
  platform::DrawCountSlot* slot = counts.Slot(5);
  pane_->show();
  pane_->SetDrawVideo(&device_);
  Settle();
  // Attached only after the first red picture has settled, so that one is not counted.
  pane_->CountDrawnPictures(slot);
  // Presents a burst from another thread, then lets the pane paint. The join ends the burst before
  // events run, so one call leads to one paint, whatever the number of colours.
  auto present = [this](std::vector<QColor> colours) {
    std::thread t([this, colours] {
      for (const QColor& c : colours) {
        device_.colour = c;
        device_.PresentNow();
      }
    });
    t.join();
    Settle();
  };
  present({QColor(0, 0, 200)});
  present({QColor(0, 200, 0)});
  present({QColor(0, 200, 0)});
  // Blue, green and green again make three drawn pictures; only the second green equals the one
  // before it, hence one unchanged.
  EXPECT_EQ(slot->drawn.load(), 3u);
  EXPECT_EQ(slot->unchanged.load(), 1u);
  // Paints of our own (a grab, a new size) have the source draw its picture
  // again: nothing new was drawn.
  pane_->grab();
  pane_->resize(180, 140);
  Settle();
  pane_->repaint();
  // Makes sure the source really was asked again; otherwise the unchanged count below would prove
  // nothing.
  ASSERT_GT(device_.redraws.load(), 1);
  EXPECT_EQ(slot->drawn.load(), 3u);
  // Two pictures before one paint: one drawn.
  present({QColor(200, 200, 0), QColor(200, 0, 200)});
  EXPECT_EQ(slot->drawn.load(), 4u);
  EXPECT_EQ(slot->unchanged.load(), 1u);
  // The later picture of the burst wins: yellow is replaced by this one before the paint.
  EXPECT_EQ(PixelAt(pane_->GetPicture(), 10, 10), QColor(200, 0, 200));
  // Off again: nothing counted.
  pane_->CountDrawnPictures(nullptr);
  present({QColor(0, 0, 200)});
  EXPECT_EQ(slot->drawn.load(), 4u);
  EXPECT_EQ(counts.Slot(4)->drawn.load(), 0u);
}

TEST_F(VideoWndTest, SourceWithNothingToDrawShowsTheNoVideoPicture) {
  pane_->SetDeviceId(5);
  pane_->show();
  const QImage bare = pane_->grab().toImage();
  // A nonzero result makes the fake return before presenting, so the sink gets no picture and the
  // pane must fall back to exactly the image grabbed before binding.
  device_.redrawResult = -1;
  pane_->SetDrawVideo(&device_);
  const QImage shot = pane_->grab().toImage();
  EXPECT_EQ(shot, bare);
}

TEST_F(VideoWndTest, UnbindingClearsTitleHidesIconsAndRepaints) {
  pane_->SetDeviceId(5);
  pane_->show();
  pane_->SetDrawVideo(&device_);
  // Gives the pane a title and both icons first, so that the unbinding has something to clear.
  Status(deviceStatus_Connecting);
  pane_->ShowIndicator(0, true);
  pane_->ShowIndicator(1, true);
  Settle();
  PaintCounter counter(pane_.get());
  pane_->SetDrawVideo(nullptr);
  Settle();
  EXPECT_TRUE(pane_->GetTitle().isEmpty());
  EXPECT_FALSE(pane_->Indicator(0)->isVisible());
  EXPECT_FALSE(pane_->Indicator(1)->isVisible());
  EXPECT_GE(counter.paints, 1);
}

TEST_F(VideoWndTest, EmptyPaneAsksNothingToRedraw) {
  pane_->resize(0, 0);
  pane_->SetDrawVideo(&device_);
  pane_->show();
  // Even a direct repaint of a pane with no area must not reach the source.
  pane_->repaint();
  Settle();
  EXPECT_EQ(device_.redraws.load(), 0);
}

TEST_F(VideoWndTest, ClientRectangleFollowsThePaneSize) {
  pane_->show();
  pane_->resize(321, 123);
  QApplication::processEvents();
  platform::Rect rc;
  ASSERT_TRUE(platform::GetClientRect(pane_->GetSafeHwnd(), &rc));
  // Right and bottom equal the width and height, so they lie one past the last pixel.
  EXPECT_EQ(rc, (platform::Rect{0, 0, 321, 123}));
}

TEST_F(VideoWndTest, NotificationsGoToTheOwner) {
  pane_->show();
  // Qt delivers focus only within an active window, so activation comes before setFocus.
  pane_->activateWindow();
  const uint64_t me = pane_->GetSafeHwnd();
  pane_->setFocus();
  QApplication::processEvents();
  QTest::mouseDClick(pane_.get(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::keyClick(pane_.get(), Qt::Key_PageDown);
  QTest::keyClick(pane_.get(), Qt::Key_Home);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), pane_->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(pane_.get(), &menu);
  // Each list must match in full: one focus message although a double click follows, and the
  // pane's handle as wparam. Key messages carry the virtual key instead, 34 for Page Down and 36
  // for Home.
  EXPECT_EQ(owner_.Of(kMsgPaneFocus), std::vector<uint64_t>{me});
  EXPECT_EQ(owner_.Of(kMsgPaneDblClk), std::vector<uint64_t>{me});
  EXPECT_EQ(owner_.Of(kMsgPaneKey), (std::vector<uint64_t>{34, 36}));
  EXPECT_EQ(owner_.Of(kMsgPaneContextMenu), std::vector<uint64_t>{me});
}

TEST_F(VideoWndTest, NoOwnerNoNotification) {
  pane_->SetOwner(0);
  pane_->show();
  QTest::keyClick(pane_.get(), Qt::Key_PageDown);
  EXPECT_TRUE(owner_.Of(kMsgPaneKey).empty());
}

TEST_F(VideoWndTest, ShowAndHideReachTheCallback) {
  ShowRecorder cb;
  pane_->SetCallback(&cb);
  pane_->show();
  pane_->hide();
  EXPECT_EQ(cb.shows, (std::vector<bool>{true, false}));
  // cb dies with this test body, but the pane lives until TearDown and could still report a hide
  // to it.
  pane_->SetCallback(nullptr);
}

TEST_F(VideoWndTest, VirtualKeysOfThePagingKeys) {
  EXPECT_EQ(VideoWnd::VirtualKeyOf(Qt::Key_PageUp), 33);
  EXPECT_EQ(VideoWnd::VirtualKeyOf(Qt::Key_PageDown), 34);
  EXPECT_EQ(VideoWnd::VirtualKeyOf(Qt::Key_End), 35);
  EXPECT_EQ(VideoWnd::VirtualKeyOf(Qt::Key_Home), 36);
  // Letters map to their capital's character code, while the paging keys above need a translation
  // from Qt's values.
  EXPECT_EQ(VideoWnd::VirtualKeyOf(Qt::Key_A), 'A');
}

}  // namespace

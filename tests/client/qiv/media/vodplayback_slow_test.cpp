// A real recording, made by the MP4 writer from an ffmpeg clip, plays in a
// local playback pane through the camera core's local file player: its
// pictures reach the pane's sink and the end of the file unbinds the pane.
#include <QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "LangMan.h"
#include "VodConfigCB.h"
#include "VodVideoWnd.h"
#include "client/support/client_env.h"
#include "client/support/pump_until.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/qt/qtwinmsg.h"
#include "support/mp4box_recording.h"

namespace {

QApplication* App() {
  static int argc = 1;
  static char name[] = "vodplayback";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

class Fast : public VodConfigCB {
 public:
  double GetPlaySpeed() override { return 2.0; }
};

using clienttest::PumpUntil;

TEST(VodPlayback, RecordingPlaysIntoThePaneAndItsEndUnbindsIt) {
  App();
  ClientEnv env;
  const std::string path = env.root() + "/clip.mp4";
  mp4box::RecordingSpec spec;
  spec.width = 320;
  spec.height = 240;
  spec.frames = 50;
  ASSERT_TRUE(mp4box::MakeRecording(env.root(), path, spec));

  std::vector<std::string> alerts;
  SetLiveHost(LiveHost{[&](const std::string& t) { alerts.push_back(t); }, {}, {}, {}});
  VodVideoWnd pane;
  // Wider than the recording: bars left and right, the picture in its shape.
  pane.resize(484, 244);
  pane.show();
  Fast speed;
  pane.SetVodConfigCB(&speed);
  QApplication::processEvents();

  ASSERT_EQ(pane.Open(path.c_str(), 0, 0), 0);
  EXPECT_EQ(pane.GetDrawVideo(), pane.GetPlayer());
  EXPECT_TRUE(alerts.empty());

  // Pictures arrive in the pane's sink, scaled into its client area.
  ASSERT_TRUE(PumpUntil([&] { return !pane.GetPicture().isNull(); }, 20000));
  const QImage picture = pane.GetPicture();
  EXPECT_GT(picture.width(), 200);
  EXPECT_GT(picture.height(), 150);
  // ffmpeg's test pattern is colourful, not a flat fill.
  EXPECT_NE(picture.pixel(picture.width() / 4, picture.height() / 2),
            picture.pixel(3 * picture.width() / 4, picture.height() / 2));
  EXPECT_NEAR(picture.width() * 3, picture.height() * 4, 4) << picture.width() << "x" << picture.height();
  const QImage shot = pane.grab().toImage();
  EXPECT_NE(shot.pixel(pane.width() / 3, pane.height() / 2), shot.pixel(2 * pane.width() / 3, pane.height() / 2));
  EXPECT_EQ(QColor(shot.pixel(20, pane.height() / 2)), QColor(Qt::black));
  EXPECT_EQ(QColor(shot.pixel(pane.width() - 20, pane.height() / 2)), QColor(Qt::black));
  // Live panes fill their whole area.
  VideoWnd live;
  EXPECT_FALSE(platform::KeepsAspect(live.GetSafeHwnd()));

  // The end of the file closes the player and unbinds the pane.
  ASSERT_TRUE(PumpUntil([&] { return pane.GetDrawVideo() == nullptr; }, 30000));
  EXPECT_EQ(pane.GetPlayer()->GetPlayStatus(), 0);
  ResetLiveHost();
}

}  // namespace

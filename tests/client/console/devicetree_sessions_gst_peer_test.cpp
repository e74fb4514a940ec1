// A camera that serves one RTSP session (GStreamer's RTSP server with a
// session limit, keeping a session until its TEARDOWN or its time-out) in the
// live device tree: a closed pane, a deleted camera and the close of every
// camera (the program's exit) end the session, so the camera serves the next
// viewer at once, also where the camera takes a session's requests only at
// the session's own address and the stream URLs carry a query. A maximised
// pane whose main stream the camera refuses shows the sub stream it has and
// says why; back in the grid it says nothing and asks for the main stream no
// more. A pane refused its only stream asks again at a back-off, and its
// notice goes once the picture plays.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceTreeCtrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VideoWndFrame.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "support/gst_server.h"
#include "support/tree_fakes.h"

namespace {

constexpr int kStrNoFurtherStream = 4490;

// A live tree with a grid of sixteen panes, as the console page has them.
struct LiveTree {
  std::unique_ptr<QWidget> page = std::make_unique<QWidget>();
  DeviceTreeCtrl* tree = nullptr;
  VideoWndFrame* grid = nullptr;

  explicit LiveTree(int windowMode) {
    page->resize(800, 600);
    tree = new DeviceTreeCtrl(page.get());
    tree->mAutoSyncDeviceTime = false;
    grid = new VideoWndFrame(page.get());
    grid->SetVideoWndCount(16);
    EXPECT_TRUE(grid->Create());
    grid->SetWindowMode(windowMode);
    grid->resize(640, 480);
    page->show();
    tree->SetVideoWndFrame(grid);
  }
  ~LiveTree() {
    delete tree;
    page.reset();
  }
  TreeItemData_IPCam* AddCamera(int port, int id = 1) {
    DeviceRow row;
    row.deviceId = id;
    row.deviceType = "ipcam";
    row.deviceAddress = "127.0.0.1";
    row.devicePort = port;
    row.deviceUser = "user";
    row.devicePassword = "secret";
    return DeviceTreeCtrl::CameraData(tree->AddCamera(row));
  }
};

// Pictures reach the pane: one that differs from `before` (the server's
// picture moves).
bool ShowsNewPictures(VideoWnd* pane, const QImage& before = QImage()) {
  return PumpUntil([&] {
    const QImage now = pane->GetPicture();
    return !now.isNull() && now != before;
  }, 20000);
}

// The requests on the stream's path from the index on, as "METHOD".
std::vector<std::string> MethodsOn(GstServer& server, const std::string& path, size_t from) {
  std::vector<std::string> out;
  const std::vector<std::string> all = server.Requests();
  for (size_t i = from; i < all.size(); ++i)
    if (all[i].find("/" + path) != std::string::npos) out.push_back(all[i].substr(0, all[i].find(' ')));
  return out;
}

class OneSessionCamera : public ::testing::Test {
 protected:
  // A camera with one session and two streams, and `extra` options. Its
  // pictures are prepared: a live encoder that falls behind on a busy
  // machine stalls the stream for seconds, the device reconnects, and the
  // camera still holds the dropped connection's session until its time-out.
  static std::vector<std::string> CameraArgs(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--max-sessions", "1", "--path", "stream1", "--path", "stream2",
                                  "--moving", "4", "--prepared"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  void SetUp() override {
    EnsureQtApp();
    SetLiveHost(LiveHost{{}, {}, {}, {}});
  }
  void TearDown() override { ResetLiveHost(); }
};

TEST_F(OneSessionCamera, EveryEndOfAPaneFreesTheSessionForTheNextViewer) {
  struct Case {
    const char* name;
    // Ends what the pane showed; true when the camera stays in the tree.
    std::function<bool(LiveTree&, TreeItemData_IPCam*)> end;
  } cases[] = {
      {"the pane is closed",
       [](LiveTree& t, TreeItemData_IPCam* cam) {
         t.tree->CloseVideo(cam);
         return true;
       }},
      {"the camera is deleted",
       [](LiveTree& t, TreeItemData_IPCam* cam) {
         t.tree->Delete(t.tree->FindItemByDeviceId(cam->mDeviceId), false);
         return false;
       }},
      {"every camera closes, as at the exit",
       [](LiveTree& t, TreeItemData_IPCam*) {
         t.tree->CloseAllItems();
         return false;
       }},
  };
  for (const std::string query : {"", "?transportmode=unicast&profile=Profile_1"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + query);
      GstServer server(CameraArgs({"--strict-address"}));
      ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
      auto live = std::make_unique<LiveTree>(1);
      const auto addCamera = [&] {
        TreeItemData_IPCam* added = live->AddCamera(server.port());
        added->SetStreamUrl(true, ("stream1" + query).c_str());
        added->SetStreamUrl(false, ("stream2" + query).c_str());
        return added;
      };
      TreeItemData_IPCam* cam = addCamera();
      ASSERT_EQ(live->tree->OpenVideo(cam, true, true), 0);
      VideoWnd* pane = cam->GetVideoWnd();
      ASSERT_NE(pane, nullptr);
      ASSERT_TRUE(ShowsNewPictures(pane)) << "no picture reached the pane";
      ASSERT_EQ(server.SessionCounts().held, 1);

      const bool stays = c.end(*live, cam);
      EXPECT_TRUE(PumpUntil([&] { return server.SessionCounts().held == 0; }, 10000))
          << "the session stayed held";
      EXPECT_GE(server.SessionCounts().tornDown, 1);

      // The next viewer: the same camera opened again, or a new start of it.
      const size_t asked = server.Requests().size();
      const QImage shown = pane->GetPicture();
      if (!stays) {
        live = std::make_unique<LiveTree>(1);
        cam = addCamera();
      }
      ASSERT_EQ(live->tree->OpenVideo(cam, true, true), 0);
      pane = cam->GetVideoWnd();
      ASSERT_NE(pane, nullptr);
      EXPECT_TRUE(ShowsNewPictures(pane, shown)) << "the camera refused the next viewer";
      EXPECT_TRUE(pane->GetNotice().isEmpty());
      if (stays) {
        // Asked again on the connection it kept: at once, not at the answer to
        // the next keep-alive's OPTIONS.
        const std::vector<std::string> methods = MethodsOn(server, "stream1", asked);
        const auto play = std::find(methods.begin(), methods.end(), "PLAY");
        ASSERT_NE(play, methods.end());
        EXPECT_EQ(std::find(methods.begin(), play, "OPTIONS"), play) << "the stream waited for a keep-alive";
      }
      EXPECT_EQ(server.Misaddressed(), std::vector<std::string>{});
    }
  }
}

// The sub stream holds the camera's only session when the pane is maximised:
// the main stream is refused, and the pane goes on showing the sub stream's
// pictures with the reason over them instead of freezing.
TEST_F(OneSessionCamera, AMaximisedPaneRefusedItsMainStreamShowsTheSubStreamAndSaysWhy) {
  for (const char* status : {"503", "453"}) {
    SCOPED_TRACE(status);
    GstServer server(CameraArgs({"--limit-status", status}));
    ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
    // Nine panes at a time show sub streams.
    LiveTree live(9);
    TreeItemData_IPCam* cam = live.AddCamera(server.port());
    ASSERT_EQ(live.tree->OpenVideo(cam, true, false), 0);
    VideoWnd* pane = cam->GetVideoWnd();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(ShowsNewPictures(pane)) << "the sub stream showed nothing; asked: " << ::testing::PrintToString(server.Requests());
    ASSERT_FALSE(cam->ShowsMainStream());

    // Maximised: the main stream is asked for.
    live.grid->SetWindowMode(1);
    cam->RequestStreamSwitch(true);
    ASSERT_TRUE(PumpUntil([&] {
      cam->Tick();
      return !pane->GetNotice().isEmpty();
    }, 20000)) << "the refusal was not shown; asked: " << ::testing::PrintToString(server.Requests());
    EXPECT_EQ(pane->GetNotice().toStdString(), LiveString(kStrNoFurtherStream));
    EXPECT_NE(pane->GetNotice().toStdString(), std::to_string(kStrNoFurtherStream));
    EXPECT_FALSE(cam->ShowsMainStream());
    EXPECT_EQ(pane->GetDrawVideo(), cam);
    const QImage atRefusal = pane->GetPicture();
    EXPECT_TRUE(ShowsNewPictures(pane, atRefusal)) << "the pane froze";
    EXPECT_EQ(server.SessionCounts().held, 1);
    // Opened again by hand the pane asks anew, and says nothing until refused.
    live.tree->CloseVideo(cam);
    EXPECT_TRUE(pane->GetNotice().isEmpty());
  }
}

// Maximised and back in the grid: the pane shows the sub stream it wants
// without the main stream's refusal over it, and the camera is not asked for
// the main stream again (each keep-alive's answer asked for it before, every
// 20 s, all refused).
TEST_F(OneSessionCamera, BackInTheGridTheRefusedMainStreamIsNotAskedForAgain) {
  GstServer server(CameraArgs());
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  LiveTree live(9);
  TreeItemData_IPCam* cam = live.AddCamera(server.port());
  ASSERT_EQ(live.tree->OpenVideo(cam, true, false), 0);
  VideoWnd* pane = cam->GetVideoWnd();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(ShowsNewPictures(pane)) << "the sub stream showed nothing";

  live.grid->SetWindowMode(1);
  cam->RequestStreamSwitch(true);
  ASSERT_TRUE(PumpUntil([&] {
    cam->Tick();
    return !pane->GetNotice().isEmpty();
  }, 20000)) << "the refusal was not shown";
  const auto setups = [&] {
    const std::vector<std::string> m = MethodsOn(server, "stream1", 0);
    return std::count(m.begin(), m.end(), "SETUP");
  };
  EXPECT_EQ(setups(), 1);

  live.grid->SetWindowMode(9);
  cam->RequestStreamSwitch(false);
  cam->Tick();
  EXPECT_TRUE(pane->GetNotice().isEmpty()) << "the refusal stayed over the sub stream";
  EXPECT_EQ(pane->GetTitle().toStdString(), "127.0.0.1");
  EXPECT_FALSE(cam->ShowsMainStream());
  EXPECT_TRUE(ShowsNewPictures(pane, pane->GetPicture())) << "the sub stream stopped";

  // The main stream's connection stays and is kept alive: its keep-alive's
  // answer asks for nothing.
  const auto onMain = [&](const char* method) {
    const std::vector<std::string> m = MethodsOn(server, "stream1", 0);
    return std::count(m.begin(), m.end(), method);
  };
  const auto before = onMain("OPTIONS");
  ASSERT_TRUE(PumpUntil([&] {
    cam->Tick();
    return onMain("OPTIONS") > before;
  }, 30000)) << "no keep-alive";
  const auto describes = onMain("DESCRIBE");
  EXPECT_FALSE(PumpUntil([&] {
    cam->Tick();
    return onMain("DESCRIBE") > describes;
  }, 3000)) << ::testing::PrintToString(server.Requests());
  EXPECT_EQ(setups(), 1) << ::testing::PrintToString(server.Requests());
  EXPECT_TRUE(pane->GetNotice().isEmpty());
}

// The camera's only session is another viewer's: the pane is refused the
// one stream it would show and says so; once the other viewer went the
// stream is asked for again at the back-off, plays, and the notice goes.
TEST_F(OneSessionCamera, ARefusedPaneAsksAgainAndItsNoticeGoesOnceThePicturePlays) {
  GstServer server(CameraArgs());
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  LiveTree live(9);
  TreeItemData_IPCam* holder = live.AddCamera(server.port(), 2);
  ASSERT_EQ(live.tree->OpenVideo(holder, true, false), 0);
  ASSERT_NE(holder->GetVideoWnd(), nullptr);
  ASSERT_TRUE(ShowsNewPictures(holder->GetVideoWnd())) << "the first viewer got no picture";

  TreeItemData_IPCam* cam = live.AddCamera(server.port(), 1);
  ASSERT_EQ(live.tree->OpenVideo(cam, false, false), 0);
  VideoWnd* pane = cam->GetVideoWnd();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    cam->Tick();
    return !pane->GetNotice().isEmpty();
  }, 20000)) << "the refusal was not shown";
  EXPECT_EQ(pane->GetNotice().toStdString(), LiveString(kStrNoFurtherStream));
  EXPECT_EQ(pane->GetTitle().toStdString(), LiveString(kStrNoFurtherStream));

  live.tree->CloseVideo(holder);
  ASSERT_TRUE(PumpUntil([&] { return server.SessionCounts().held == 0; }, 10000));
  const QImage before = pane->GetPicture();
  EXPECT_TRUE(PumpUntil([&] {
    cam->Tick();
    const QImage now = pane->GetPicture();
    return !now.isNull() && now != before && pane->GetNotice().isEmpty();
  }, 40000)) << "notice \"" << pane->GetNotice().toStdString() << "\"; asked "
             << ::testing::PrintToString(server.Requests());
  EXPECT_EQ(pane->GetTitle().toStdString(), "127.0.0.1");
}

}  // namespace

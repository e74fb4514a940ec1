// The program in process records two stored cameras on one address and port
// (a GStreamer RTSP server on loopback) with "Record All" while the server
// stalls (the devices notice and reconnect, then the pictures flow again)
// and later drops every connection (the devices come back, and the program
// starts a new file): every picture sent while a camera recorded is on
// disk, counted by ffprobe over that camera's files, the first file among
// them; every file decodes.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ConsolePage.h"
#include "DeviceTreeCtrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "app_env.h"
#include "cameradevice.h"
#include "client/support/db_fixture.h"
#include "client/support/pump_until.h"
#include "client/ui/qt_test_app.h"
#include "platform/appdir.h"
#include "platform/path.h"
#include "platform/qt/qtwinmsg.h"
#include "support/gst_server.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/mp4box_walker.h"

namespace {

namespace fs = std::filesystem;

// The devices take their time under the suite's load.
template <class Cond>
bool PumpUntil(Cond cond, int ms = 30000) {
  return clienttest::PumpUntil(cond, ms);
}

// Pictures a camera item's files may miss after a stall or a drop: the
// recording of a new session begins at its first key frame (one a second at
// 25 pictures a second).
constexpr long kKeyInterval = 25;
// Pictures of one stretch of recording, so that a lost stretch shows.
constexpr long kStretch = 100;

// The type of the box behind "ftyp": the recording's marker.
std::string Marker(const std::string& path) {
  const std::vector<mp4box::Box> top = mp4box::Walk(media_fixtures::ReadFile(path));
  return top.size() > 1 ? top[1].type : "";
}

class RecordReconnectProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    platform::qt::InstallMessagePump();
    ASSERT_GT(server_.port(), 0) << "GStreamer RTSP server did not start";
    app_.RememberLogin("[Setting]\nDiskReservedSpace=1\nRecordMainStream=1\n");
  }
  void TearDown() override { theApp.ExitInstance(); }

  // Two camera rows on the server's one address and port.
  void MakeWorld() {
    DbFiles files(app_.env);
    ASSERT_TRUE(files.MakeDatabase());
    for (const char* name : {"gate", "gate again"}) {
      ASSERT_EQ(DbFiles::Exec(files.path(), std::string("INSERT INTO DeviceTable(groupId,deviceType,deviceName,"
                                                        "deviceAddress,devicePort,deviceUser,devicePassword,"
                                                        "subDeviceCount) VALUES(0,'ipcam','") +
                                                name + "','127.0.0.1'," + std::to_string(server_.port()) +
                                                ",'user','secret',0)"),
                "");
    }
  }

  void Start() {
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_NE(theApp.mConsolePage, nullptr);
    ASSERT_TRUE(PumpUntil([] { return theApp.mConsolePage->FirstStartDone(); }, 60000));
    std::vector<TreeItemData_IPCam*> cameras;
    theApp.mConsolePage->GetDeviceTree()->CollectItemsByKind(kTreeItemCamera, cameras);
    ASSERT_EQ(cameras.size(), 2u);
    cams_ = cameras;
    for (TreeItemData_IPCam* cam : cams_) {
      ASSERT_TRUE(PumpUntil([&] { return cam->GetVideoWnd() && !cam->GetVideoWnd()->GetPicture().isNull(); }))
          << "a camera never showed";
      ASSERT_NE(cam->mMainDevice, nullptr);
    }
  }

  long Sent() {
    const std::vector<long> sent = server_.PicturesSent();
    return sent.empty() ? -1 : sent[0];
  }
  // Waits until more pictures than `more` went out after `from`; the count.
  long SentPast(long from, long more) {
    long now = -1;
    EXPECT_TRUE(PumpUntil([&] { return (now = Sent()) >= from + more; })) << "the server stopped sending";
    return now;
  }
  // Until every camera records, into a file that has grown twice since:
  // pictures reach its recording. The file of each camera.
  std::map<TreeItemData_IPCam*, std::string> RecordingsGrow() {
    std::map<TreeItemData_IPCam*, std::string> files;
    for (TreeItemData_IPCam* cam : cams_) {
      std::uintmax_t last = 0;
      int grown = 0;
      const bool ok = PumpUntil([&] {
        std::error_code e;
        const std::uintmax_t size = cam->IsRecording() ? fs::file_size(cam->GetRecordFile(), e) : 0;
        if (!e && size > last) {
          grown += last > 0 ? 1 : 0;
          last = size;
        }
        return grown >= 2;
      });
      EXPECT_TRUE(ok) << cam->GetName() << " records nothing: " << Statuses();
      files[cam] = cam->GetRecordFile();
    }
    return files;
  }
  // Each camera's recording device: its status and whether it records.
  std::string Statuses() {
    std::string text;
    for (TreeItemData_IPCam* cam : cams_) {
      CameraDevice* d = cam->mMainDevice;
      text += cam->GetName() + ": " + CameraDevice::GetDeviceStatusDesc(d->GetDeviceStatus()) +
              (d->IsRecording() ? ", recording " + cam->GetRecordFile() : ", not recording") + "; ";
    }
    return text;
  }
  // Lines of the disconnection log: one a stall noticed.
  static int StallsNoticed() {
    std::ifstream log(platform::JoinPath(platform::ProgramFolder(), "abnormal.txt"));
    int lines = 0;
    for (std::string line; std::getline(log, line);) ++lines;
    return lines;
  }
  // The recordings of a camera item: its pane's folder of today.
  std::vector<std::string> FilesOf(TreeItemData_IPCam* cam) {
    std::vector<std::string> files;
    const std::string root = theApp.mConsolePage->Settings().GetRecordDir();
    char pane[16];
    std::snprintf(pane, sizeof pane, "Q%02d", cam->GetVideoWnd()->GetIndex() + 1);
    for (const auto& day : fs::directory_iterator(root)) {
      const fs::path folder = day.path() / pane;
      if (!fs::is_directory(folder)) continue;
      for (const auto& f : fs::directory_iterator(folder)) files.push_back(f.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  AppEnv app_;
  GstServer server_{{"--lifetime", "300", "--path", "stream1", "--path", "stream2", "--width", "320", "--height",
                     "240", "--moving", "8"}};
  std::vector<TreeItemData_IPCam*> cams_;
};

TEST_F(RecordReconnectProgram, PicturesBeforeAStallAndADropStayOnDisk) {
  MakeWorld();
  Start();
  theApp.mConsolePage->OnCommand(console_cmd::kRecordAll);
  const std::map<TreeItemData_IPCam*, std::string> firstFile = RecordingsGrow();
  const long recordFrom = Sent();

  // A stall: no picture for more than 3 s; the recording devices notice it
  // and reconnect (the panes show the sub streams, which do the same).
  const long stallAt = SentPast(recordFrom, kStretch);
  ASSERT_EQ(server_.Command("stall"), "OK");
  ASSERT_TRUE(PumpUntil([&] {
    return StallsNoticed() >= 2 && std::all_of(cams_.begin(), cams_.end(), [](TreeItemData_IPCam* c) {
             return c->mMainDevice->GetDeviceStatus() == deviceStatus_ChannelConnected;
           });
  })) << "the stall went unnoticed: " << Statuses();
  ASSERT_EQ(server_.Command("resume"), "OK");
  RecordingsGrow();
  const long resumedAt = Sent();
  const long dropAt = SentPast(resumedAt, kStretch);

  // A drop: the connections close, the devices come back, and the program
  // records into a new file.
  std::map<TreeItemData_IPCam*, std::string> fileAtDrop;
  for (TreeItemData_IPCam* cam : cams_) fileAtDrop[cam] = cam->GetRecordFile();
  ASSERT_EQ(server_.Command("drop").rfind("OK", 0), 0u);
  ASSERT_TRUE(PumpUntil([&] {
    return std::all_of(cams_.begin(), cams_.end(), [&](TreeItemData_IPCam* c) {
      return c->IsRecording() && c->GetRecordFile() != fileAtDrop[c];
    });
  })) << "the recordings did not start again after the drop: " << Statuses();
  RecordingsGrow();
  const long backAt = Sent();
  const long endAt = SentPast(backAt, kStretch);
  theApp.mConsolePage->OnCommand(console_cmd::kRecordNone);
  ASSERT_TRUE(PumpUntil([&] {
    if (std::any_of(cams_.begin(), cams_.end(), [](TreeItemData_IPCam* c) { return c->IsRecording(); })) return false;
    for (TreeItemData_IPCam* cam : cams_) {
      for (const std::string& f : FilesOf(cam)) {
        if (Marker(f) != "QIVK") return false;
      }
    }
    return true;
  })) << "the recordings were not finished";
  const long everSent = Sent();

  // Each camera item: the pictures of the three stretches, each stretch
  // after the first from its first key frame on.
  const long expected = (stallAt - recordFrom) + (dropAt - resumedAt - kKeyInterval) + (endAt - backAt - kKeyInterval);
  std::set<std::string> seen;
  for (TreeItemData_IPCam* cam : cams_) {
    SCOPED_TRACE(cam->GetName());
    const std::vector<std::string> files = FilesOf(cam);
    EXPECT_GE(files.size(), 2u) << "the drop ends a file; the next one is new";
    long pictures = 0;
    for (const std::string& f : files) {
      EXPECT_TRUE(seen.insert(f).second) << f << " belongs to two cameras";
      std::string log;
      EXPECT_EQ(media_probe::DecodeAll(f, &log), 0) << f << log;
      const std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(f);
      if (!streams.empty()) pictures += streams[0].decoded;
    }
    EXPECT_TRUE(std::find(files.begin(), files.end(), firstFile.at(cam)) != files.end());
    EXPECT_GE(pictures, expected) << "sent while recording: " << stallAt - recordFrom << " before the stall, "
                                  << dropAt - resumedAt << " after it, " << endAt - backAt << " after the drop";
    // A file started at a break may begin with the pictures since the last
    // key frame that the file before it also holds: at most one key interval
    // a break more than was sent.
    EXPECT_LE(pictures, everSent + 2 * kKeyInterval) << "more pictures than were ever sent";
  }
}

}  // namespace

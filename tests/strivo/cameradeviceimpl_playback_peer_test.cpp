// NVR playback and file downloads of the camera device: the RTSP download
// against the scripted fake camera (file data on channel 100) and the HTTP
// download against Python's http.server on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cameradeviceimpl.h"
#include "support/cameradevice_harness.h"
#include "support/fake_camera.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
extern char** environ;

using devtest::EventRecorder;
using devtest::TestDevice;
using devtest::WaitUntil;

namespace {

using Clock = std::chrono::steady_clock;

// Opens protected parts of the device so that URL parsing and progress arithmetic can be tested
// with no connection: set_stream_url stores the URL through SetStreamUrlValue, while the connected
// tests go through SetStreamUrl.
class PlaybackDevice : public TestDevice {
 public:
  using CameraDeviceImpl::IsNvrPlaybackStream;
  using CameraDeviceImpl::UpdateVodProgress;
  void set_stream_url(const CStringEx& url) { SetStreamUrlValue(url); }
  // Takes raw stream clock units, not seconds: GetVodProgressInfo() divides them by 90000 for its
  // text form.
  void SetVod(uint32_t total, uint32_t cur) {
    mVod->SetProgress(total, cur);
  }
};

class FileRecorder : public CameraDeviceFileCB {
 public:
  // The mutex is needed because the device delivers data while the test thread may be reading
  // through bytes(). Pieces are joined in order of arrival, so bytes() shows exactly what the host
  // was handed over all downloads of one test.
  void OnFileData(CameraDevice*, unsigned char* data, int length, bool end, bool abort) override {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.append(reinterpret_cast<char*>(data), length);
    if (end) ++ends_;
    if (abort) ++aborts_;
    ++calls_;
  }
  std::string bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::string bytes_;
  int ends_ = 0, aborts_ = 0, calls_ = 0;
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty expected data
// fails for a missing file too.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkdtemp writes the final name into the template's own buffer, so tmpl holds the created path
// when it is returned. An empty string means that no directory was made.
std::string TempDir() {
  std::string tmpl = vyrtest::TempTemplate("vyr-playback");
  return mkdtemp(tmpl.data()) ? tmpl : "";
}

// Only a positive number directly after a leading "media=" counts: 1 and 2 pass with or without a
// following slash, while 0, -3, a non-number, an empty URL and a "media=" further along do not.
TEST(NvrPlayback, PlaybackStreamIsToldByTheMediaValueAtTheStart) {
  struct Case {
    const char* url;
    bool nvr;
  } cases[] = {
      {"media=2/channel=1", true},
      {"media=1", true},
      {"media=0/channel=1&level=0", false},
      {"live/media=2/channel=1", false},
      {"", false},
      {"media=x", false},
      {"media=-3/", false},
  };
  // One device serves all cases, so each URL must also replace the result of the one before it.
  PlaybackDevice dev;
  for (const auto& c : cases) {
    dev.set_stream_url(c.url);
    EXPECT_EQ(dev.IsNvrPlaybackStream(), c.nvr) << c.url;
  }
}

TEST(NvrPlayback, ProgressInWholeSecondsAndFromTheExtensionRecord) {
  PlaybackDevice dev;
  EXPECT_EQ(dev.GetVodProgressInfo(), CStringEx("totalSecond=0\r\ncurSecond=0\r\n"));
  // At 90000 units a second, 450000 gives 5 s, and 89999 gives 0 because a started second is cut
  // off, not rounded up.
  dev.SetVod(450000, 89999);
  EXPECT_EQ(dev.GetVodProgressInfo(), CStringEx("totalSecond=5\r\ncurSecond=0\r\n"));
  // Big-endian words: date at 4-7, time at 8-11, position at 16-19.
  tagRTPExtension ext{};
  unsigned char* b = reinterpret_cast<unsigned char*>(&ext);
  // The date bytes 07 EA 0C 10 and time bytes 15 1E 0F 00 become the upper and lower half of
  // llTime. The last four bytes, 00 0D BB A0, are 900000, which is 10 s at 90000 units a second.
  const unsigned char rec[20] = {0, 0, 0, 0, 0x07, 0xEA, 12, 16, 21, 30, 15, 0, 0, 0, 0, 0, 0x00, 0x0D, 0xBB, 0xA0};
  // The record is copied over the structure as raw bytes, so the structure must be at least 20
  // bytes long or the copy would run past it.
  ASSERT_GE(sizeof ext, sizeof rec);
  memcpy(b, rec, sizeof rec);
  // Clears the values set above, so that whatever is read below can only come from the record.
  dev.SetVod(0, 0);
  dev.UpdateVodProgress(nullptr, &ext);
  tagVodProgressInfo info{};
  EXPECT_EQ(dev.GetVodProgressInfo(info), 0);
  EXPECT_EQ(info.nCur, 900000u);
  EXPECT_EQ(info.nTotal, 0u);  // no client to ask
  EXPECT_EQ(static_cast<uint64_t>(info.llTime), (0x07EA0C10ull << 32) | 0x151E0F00ull);
  EXPECT_EQ(dev.GetVodProgressInfo(), CStringEx("totalSecond=0\r\ncurSecond=10\r\n"));
}

class DeviceDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir();
    ASSERT_TRUE(cam_.ok());
    // Both recorders are registered before any connection starts, so no early event is missed.
    dev_.SetCameraDeviceCB(&events_);
    dev_.SetCameraDeviceFileCB(&files_);
  }
  void TearDown() override {
    // Stopping here matters because events_ and files_ are declared after dev_ and so are
    // destroyed before it: callbacks must have ended while the recorders still exist.
    dev_.StopConnect();
    fs::remove_all(dir_);
  }
  void Connect() {
    ASSERT_EQ(dev_.StartConnect(cam_.address().c_str(), cam_.port(), "admin", "pw"), 0);
    ASSERT_TRUE(WaitUntil([&] { return dev_.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
  }
  // The camera takes the request for `path` and announces `size` bytes.
  void Accept(const std::string& path, int size, size_t skip = 0) {
    fakecam::Request req;
    // skip passes over that many earlier download requests: a test that already made one gives 1
    // to get the second.
    ASSERT_TRUE(cam_.WaitForRequest("GET_PARAMETER", 10000, &req, "RequestDownloadFile", skip));
    EXPECT_EQ(req.body, "cmd=RequestDownloadFile\r\nsrcFilePath=" + path + "\r\n\r\n");
    ASSERT_TRUE(cam_.PushMessage("cmd=RequestDownloadFile\r\nsrcFilePath=" + path +
                                 "\r\nsrcFileSize=" + std::to_string(size) + "\r\n"));
    // Waiting for the start event makes sure the device has taken in the announced size before the
    // caller pushes file data.
    ASSERT_TRUE(events_.WaitFor("event=EVT_StartDownloadFile\r\nsrcFilePath=" + path + "\r\nsrcFileLength=" +
                                    std::to_string(size) + "\r\n",
                                3000));
  }
  fakecam::FakeCamera cam_;
  PlaybackDevice dev_;
  EventRecorder events_;
  FileRecorder files_;
  std::string dir_;
};

TEST_F(DeviceDownloadTest, FileArrivesOnChannel100AndIsWrittenWhole) {
  Connect();
  // The folder nvr does not exist in the fresh temporary directory, so the device has to create it
  // before it can write the file.
  std::string local = dir_ + "/nvr/rec1.mp4";
  ASSERT_EQ(dev_.RequestDownloadFile("/sd/rec1.mp4", local.c_str()), 0);
  Accept("/sd/rec1.mp4", 3000);
  tagDownloadFileInfo info{};
  dev_.GetDownloadFileInfo(info);
  EXPECT_TRUE(info.bStarted);
  EXPECT_EQ(info.nTotalLength, 3000u);
  std::string want;
  // Three packets of 1000 bytes add up to the 3000 announced, and the flag set on the last one
  // ends the file. Each packet has its own letter, so a lost or swapped one shows in the
  // comparison.
  for (int i = 0; i < 3; ++i) {
    std::string piece(1000, static_cast<char>('a' + i));
    want += piece;
    ASSERT_TRUE(cam_.PushRtp(100, 96, i == 2, 0, piece));
  }
  ASSERT_TRUE(events_.WaitFor("event=EVT_StopDownloadFile\r\nerror=0\r\n", 10000));
  EXPECT_EQ(Read(local), want);
  EXPECT_EQ(files_.bytes(), want);
  dev_.GetDownloadFileInfo(info);
  EXPECT_FALSE(info.bStarted);
  // The next download may start.
  ASSERT_EQ(dev_.RequestDownloadFile("/sd/rec2.mp4", (dir_ + "/rec2.mp4").c_str()), 0);
  EXPECT_EQ(events_.Count("fail"), 0);
}

TEST_F(DeviceDownloadTest, OneDownloadPerDeviceAndCancelWaitsForTheCamera) {
  Connect();
  std::string first = dir_ + "/a.mp4", second = dir_ + "/b.mp4";
  ASSERT_EQ(dev_.RequestDownloadFile("/sd/a.mp4", first.c_str()), 0);
  Accept("/sd/a.mp4", 5000);
  // Refused without touching the file being written or making a new one.
  EXPECT_EQ(dev_.RequestDownloadFile("/sd/b.mp4", second.c_str()), 0);
  EXPECT_EQ(dev_.RequestDownloadFile("/sd/a.mp4", first.c_str()), 0);
  EXPECT_FALSE(fs::exists(second));
  ASSERT_TRUE(cam_.PushRtp(100, 96, false, 0, "12345"));
  // Five of 5000 bytes keep the download unfinished, and waiting for them means that the cancel
  // meets a file already being written.
  ASSERT_TRUE(WaitUntil([&] {
    tagDownloadFileInfo info{};
    dev_.GetDownloadFileInfo(info);
    return info.nReceived == 5;
  }, 10000));
  // The request's own reply does not confirm (a reply naming the command
  // would, and the device reads it at once): the camera's message below does.
  cam_.SetParameterReply("CancelDownloadFile", "error=0\r\n");
  ASSERT_EQ(dev_.CancelDownloadFile(), 0);
  fakecam::Request req;
  ASSERT_TRUE(cam_.WaitForRequest("GET_PARAMETER", 10000, &req, "CancelDownloadFile"));
  EXPECT_EQ(req.body, "cmd=CancelDownloadFile\r\n\r\n");
  EXPECT_TRUE(fs::exists(first));  // until the camera confirms
  ASSERT_TRUE(cam_.PushMessage("cmd=CancelDownloadFile\r\n"));
  ASSERT_TRUE(events_.WaitFor("event=EVT_CancelDownloadFile\r\n", 10000));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(cam_.WaitForRequest("GET_PARAMETER", 100, nullptr, "RequestDownloadFile", 1));
}

TEST_F(DeviceDownloadTest, AbortDeletesThePartialFileAndEndsDelivery) {
  Connect();
  std::string local = dir_ + "/c.mp4";
  ASSERT_EQ(dev_.RequestDownloadFile("/sd/c.mp4", local.c_str()), 0);
  Accept("/sd/c.mp4", 3000);
  ASSERT_TRUE(cam_.PushRtp(100, 96, false, 0, std::string(1000, 'x')));
  // The padding bit marks an aborted transfer.
  std::string rtp(12, '\0');
  // 0xA0 is 1010 0000 in binary: RTP version 2 in the top two bits and the padding bit 0x20. The
  // 96 in the next byte leaves the marker bit clear, so this packet does not also announce a
  // normal end.
  rtp[0] = static_cast<char>(0xA0);
  rtp[1] = 96;
  ASSERT_TRUE(cam_.PushInterleaved(100, rtp + std::string(10, 'y')));
  ASSERT_TRUE(events_.WaitFor("event=EVT_StopDownloadFile\r\nerror=-1\r\n", 10000));
  EXPECT_FALSE(fs::exists(local));
  // The ten bytes carried by the aborting packet are not passed to the host; only the data before
  // it are.
  EXPECT_EQ(files_.bytes(), std::string(1000, 'x'));
}

TEST_F(DeviceDownloadTest, RefusalDeletesTheFileAndHostOnlyDownloadsNeedNoFile) {
  Connect();
  std::string local = dir_ + "/d.mp4";
  ASSERT_EQ(dev_.RequestDownloadFile("/sd/d.mp4", local.c_str()), 0);
  ASSERT_TRUE(cam_.WaitForRequest("GET_PARAMETER", 10000));
  // The camera's own error number is not handed on: -5 here reaches the host as error=-1.
  ASSERT_TRUE(cam_.PushMessage("cmd=RequestDownloadFile\r\nerror=-5\r\n"));
  ASSERT_TRUE(events_.WaitFor("event=EVT_StartDownloadFile\r\nerror=-1\r\n", 10000));
  EXPECT_FALSE(fs::exists(local));
  // No local file: the data reach only the file callback.
  ASSERT_EQ(dev_.RequestDownloadFile("/sd/e.mp4", ""), 0);
  // The refused request for d.mp4 was the first one the camera saw, so one is skipped to reach
  // this one.
  Accept("/sd/e.mp4", 4, 1);
  ASSERT_TRUE(cam_.PushRtp(100, 96, true, 0, "abcd"));
  ASSERT_TRUE(events_.WaitFor("event=EVT_StopDownloadFile\r\nerror=0\r\n", 10000));
  EXPECT_EQ(files_.bytes(), "abcd");
}

TEST_F(DeviceDownloadTest, FileIsClosedAndRemovedWhenTheRequestCannotBeDelivered) {
  std::string local = dir_ + "/f.mp4";
  EXPECT_EQ(dev_.RequestDownloadFile("/sd/f.mp4", local.c_str()), -1);  // no device thread
  EXPECT_FALSE(fs::exists(local));
  // A regular file stands where a folder is needed, so the local file cannot be created whatever
  // rights the test runs with.
  std::string blocker = dir_ + "/file";
  std::ofstream(blocker) << "x";
  EXPECT_EQ(dev_.RequestDownloadFile("/sd/f.mp4", (blocker + "/f.mp4").c_str()), -1);
}

TEST_F(DeviceDownloadTest, SeekAndPositionQueryOfAPlayingRecording) {
  dev_.SetVideoWindow(0);  // play as soon as the stream is ready
  EXPECT_EQ(dev_.Seek(1.0), -1);  // no device thread
  ASSERT_EQ(dev_.StartConnect(cam_.address().c_str(), cam_.port(), "admin", "pw"), 0);
  ASSERT_EQ(dev_.SetStreamUrl("media=2/channel=1&file=a.mp4"), 0);
  ASSERT_EQ(dev_.Play(), 0);
  // The first PLAY must have arrived before seeking, because the seek is recognised below as the
  // second PLAY, with the position written to three decimals.
  ASSERT_TRUE(cam_.WaitForRequest("PLAY", 5000));
  ASSERT_EQ(dev_.Seek(12.5), 0);
  fakecam::Request req;
  ASSERT_TRUE(cam_.WaitForRequest("PLAY", 10000, &req, {}, 1));
  EXPECT_EQ(req.Header("Range"), "npt=12.500");
  ASSERT_EQ(dev_.GetPlayPos(), 0);
  // Looks through all requests for the exact body, since other GET_PARAMETER requests may come
  // before the position query.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& r : cam_.Requests()) {
      if (r.method == "GET_PARAMETER" && r.body == "frametime\r\n") return true;
    }
    return false;
  }, 10000));
}

// ---------------------------------------------------------------- HTTP



// The device's address is the camera's "host:port" here, so the URL
// "http://%s/%s" reaches the test server.
TEST(DeviceVodDownload, StreamFileIsFetchedOverHttp) {
  std::string dir = TempDir();
  fs::create_directories(dir + "/www");
  HttpServer server(dir + "/www");
  ASSERT_GT(server.port(), 0);
  std::string data(300000, '\0');
  // The added i >> 8 shifts the pattern by one every 256 bytes: byte 0 is 0 and byte 256 is 1
  // (1792 + 1, modulo 256). Neighbouring blocks therefore differ, and a swapped one is noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 8));
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // server is asked for it.
  std::ofstream(dir + "/www/rec.mp4", std::ios::binary) << data;
  PlaybackDevice dev;
  std::string addr = "127.0.0.1:" + std::to_string(server.port());
  // The connector cannot reach this address; the device thread runs anyway.
  ASSERT_EQ(dev.StartConnect(addr.c_str(), 1, "u", "p"), 0);
  ASSERT_EQ(dev.SetStreamUrl("rec.mp4"), 0);
  std::string local = dir + "/out.mp4";
  EXPECT_EQ(dev.VodDownload(local.c_str()), 0);
  EXPECT_EQ(Read(local), data);
  // The last part of this path is "..", which the device replaces with "_", so the file lands
  // inside dir.
  EXPECT_EQ(dev.VodDownload((dir + "/..").c_str()), 0);  // a name that is no file name
  EXPECT_TRUE(fs::exists(dir + "/_"));
  dev.StopConnect();
  fs::remove_all(dir);
}

TEST(DeviceVodDownload, StopConnectEndsADownloadFromAStalledServer) {
  std::string dir = TempDir();
  fs::create_directories(dir + "/www");
  HttpServer server(dir + "/www");
  ASSERT_GT(server.port(), 0);
  PlaybackDevice dev;
  std::string addr = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(dev.StartConnect(addr.c_str(), 1, "u", "p"), 0);
  ASSERT_EQ(dev.SetStreamUrl("stall"), 0);
  std::string local = dir + "/stall.mp4";
  // Starts at 1 so that the 0 checked below can only have come from VodDownload returning.
  std::atomic<int> result{1};
  // VodDownload blocks until the transfer ends, so it needs its own thread while this one stops
  // the device.
  std::thread caller([&] { result = dev.VodDownload(local.c_str()); });
  // The local file appears once the download is under way; stopping earlier would not test the
  // interruption of a running transfer.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(local); }, 5000));
  auto t0 = Clock::now();
  dev.StopConnect();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count(), 5);
  // Joined only after StopConnect, which is what releases the blocked call. The result is 0 even
  // for an interrupted download, so the missing file is what shows that it did not complete.
  caller.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(fs::exists(local));  // the partial file went
  fs::remove_all(dir);
}

}  // namespace

// Recording GStreamer's RTSP stream (H.264 or H.265 with G.711 mu-law) end to
// end: 10 s give a file that ffprobe and our reader play, one sample a
// picture, starting at a key frame though the encoder puts a delimiter
// before every picture; a snapshot
// of the stream's size; an abnormal reconnect continues the same file; a
// recording cut off midway (as a killed writer leaves it) is rebuilt by the
// repair; a stall keeps its length in the file, within the session and
// through the reconnect to a session whose RTP time starts afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "mp4repair.h"
#include "platform/clock.h"
#include "support/av_output.h"
#include "support/cameradevice_harness.h"
#include "support/gst_server.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/recording_check.h"
#include "support/tcp_relay.h"

namespace {

namespace mf = media_fixtures;
using devtest::EventRecorder;
using devtest::Relay;
using devtest::WaitUntil;

class CountingVideo : public CameraDeviceVideoCB {
 public:
  void OnVideoData(CameraDevice*, const char*, int, int, int, unsigned long, unsigned long stamp) override {
    // One count per picture, however its units arrive.
    if (stamp != last_.exchange(stamp)) ++pictures_;
  }
  int pictures() const { return pictures_.load(); }
  bool WaitMore(int more, int timeoutMs) {
    int target = pictures_.load() + more;
    return WaitUntil([&] { return pictures_.load() >= target; }, timeoutMs);
  }

 private:
  std::atomic<int> pictures_{0};
  std::atomic<unsigned long> last_{~0ul};
};

// G.711 at 8 kHz: one byte a sample.
class CountingAudio : public CameraDeviceAudioCB {
 public:
  void OnAudioData(CameraDevice*, unsigned long, unsigned char*, int length, unsigned long) override {
    bytes_ += length;
  }
  double seconds() const { return static_cast<double>(bytes_.load()) / 8000.0; }

 private:
  std::atomic<int64_t> bytes_{0};
};

// When each picture reached the device (its first unit), on the clock the
// device reads.
class ArrivingVideo : public CameraDeviceVideoCB {
 public:
  void OnVideoData(CameraDevice*, const char*, int, int, int, unsigned long, unsigned long stamp) override {
    if (stamp == last_.exchange(stamp)) return;
    std::lock_guard<std::mutex> lock(mu_);
    arrivals_.push_back(platform::NowMs());
  }
  size_t pictures() {
    std::lock_guard<std::mutex> lock(mu_);
    return arrivals_.size();
  }
  uint64_t lastMs() {
    std::lock_guard<std::mutex> lock(mu_);
    return arrivals_.empty() ? 0 : arrivals_.back();
  }
  // The longest time between two pictures from picture `from` on, in s.
  double LongestGap(size_t from) {
    std::lock_guard<std::mutex> lock(mu_);
    uint64_t most = 0;
    for (size_t i = std::max<size_t>(from, 1); i < arrivals_.size(); ++i) {
      most = std::max(most, arrivals_[i] - arrivals_[i - 1]);
    }
    return static_cast<double>(most) / 1000.0;
  }

 private:
  std::mutex mu_;
  std::vector<uint64_t> arrivals_;
  std::atomic<unsigned long> last_{~0ul};
};

std::pair<int, int> JpegSize(const std::string& path) {
  mf::Bytes f = mf::ReadFile(path);
  for (size_t i = 2; i + 9 < f.size();) {
    if (f[i] != 0xFF) return {0, 0};
    uint8_t marker = f[i + 1];
    size_t len = static_cast<size_t>(f[i + 2]) << 8 | f[i + 3];
    if (marker >= 0xC0 && marker <= 0xC2) return {f[i + 7] << 8 | f[i + 8], f[i + 5] << 8 | f[i + 6]};
    i += 2 + len;
  }
  return {0, 0};
}

class RecordGstPeer : public devtest::DeviceTest {
 protected:
  void Start(CameraDevice& dev, int port) {
    dev.SetCameraDeviceCB(&events_);
    dev.SetCameraDeviceVideoCB(&video_);
    dev.SetCameraDeviceAudioCB(&audio_);
    dev.SetVideoWindow(static_cast<long>(win_.hwnd));
    ASSERT_EQ(dev.StartConnect("127.0.0.1", port, "user", "secret"), 0);
    EXPECT_EQ(dev.SetStreamUrl("test"), 0);
    // A generic server: ChannelConnected is as far as it gets, and enough.
    ASSERT_TRUE(video_.WaitMore(5, 15000));
  }
  std::string Path(const char* name) { return (home_ / "rec" / name).string(); }

  avtest::SinkWindow win_;
  EventRecorder events_;
  CountingVideo video_;
  CountingAudio audio_;
};

// Whether the 4 kB before offset hold a byte that is not zero.
bool NonZeroBefore(const std::string& path, long offset) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<unsigned char> block(4096);
  const bool read = fseek(f, offset - 4096, SEEK_SET) == 0 && fread(block.data(), 1, block.size(), f) == block.size();
  fclose(f);
  return read && std::any_of(block.begin(), block.end(), [](unsigned char b) { return b != 0; });
}

TEST_F(RecordGstPeer, RecordingCutOffMidwayIsRepaired) {
  GstServer server({"--audio"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  CameraDeviceImpl_Windows dev;
  Start(dev, server.port());
  const std::string path = Path("live.mp4");
  const std::string cut = Path("cut.mp4");
  ASSERT_EQ(dev.StartRecord(path.c_str()), 0);
  // What a writer killed now leaves on disk: the bytes written so far, with
  // no index and the marker of a file being written, then the zeros of the
  // space it reserved ahead. Media fills the 4 kB before 200 kB once that
  // much is written.
  ASSERT_TRUE(WaitUntil([&] { return NonZeroBefore(path, 200000); }, 15000));
  std::filesystem::copy_file(path, cut);
  ASSERT_EQ(dev.StopRecord(), 0);
  dev.StopConnect();
  EXPECT_EQ(reccheck::Marker(cut), "QIVX");

  MP4::CMP4Repair repair;
  ASSERT_EQ(repair.Open(cut.c_str()), 0);
  EXPECT_EQ(repair.GetState(), MP4::CMP4Repair::kUnfinished);
  EXPECT_EQ(repair.Repair(), 0);
  repair.Close();
  EXPECT_EQ(reccheck::Marker(cut), "QIVR");
  reccheck::Probe probe = reccheck::ProbeFile(cut);
  EXPECT_EQ(probe.video, "h264");
  EXPECT_EQ(probe.audio, "pcm_mulaw");
  EXPECT_GT(reccheck::ReadVideoSamples(cut).size(), 20u);
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(cut, &log), 0) << log;
}

TEST_F(RecordGstPeer, TenSecondsOfVideoAndSoundPlayFromAKeyFrame) {
  for (const char* codec : {"h264", "h265"}) {
    SCOPED_TRACE(codec);
    const bool hevc = std::string(codec) == "h265";
    GstServer server({"--codec", codec, "--audio"});
    ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
    CameraDeviceImpl_Windows dev;
    Start(dev, server.port());
    const std::string path = Path(hevc ? "h265.mp4" : "h264.mp4");
    ASSERT_EQ(dev.StartRecord(path.c_str()), 0);
    ASSERT_TRUE(events_.WaitFor("event=EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=0\r\n", 2000));
    // Ten seconds of pictures and of sound as the device got them: a loaded
    // server's encoder may send the pictures late, then in a rush.
    const double soundAtStart = audio_.seconds();
    const int picturesAtStart = video_.pictures();
    ASSERT_TRUE(video_.WaitMore(250, 20000));
    ASSERT_TRUE(WaitUntil([&] { return audio_.seconds() - soundAtStart >= 10.0; }, 10000));
    const std::string snap = Path(hevc ? "h265.jpg" : "h264.jpg");
    EXPECT_EQ(dev.Snap(snap.c_str()), 0);
    EXPECT_EQ(JpegSize(snap), std::make_pair(320, 240));
    ASSERT_EQ(dev.StopRecord(), 0);
    const double recorded = (video_.pictures() - picturesAtStart) / 25.0;
    ASSERT_TRUE(WaitUntil([&] { return reccheck::Marker(path) == "QIVK"; }, 5000));
    dev.StopConnect();

    reccheck::Probe probe = reccheck::ProbeFile(path);
    EXPECT_EQ(probe.video, hevc ? "hevc" : "h264");
    EXPECT_EQ(probe.audio, "pcm_mulaw");
    // Up to 30 buffered frames before the request.
    EXPECT_GT(probe.duration, 9.5);
    EXPECT_LT(probe.duration, recorded + 2.0);
    std::string log;
    EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
    EXPECT_EQ(log, "");
    std::vector<reccheck::Sample> samples = reccheck::ReadVideoSamples(path);
    int first = reccheck::FirstPictureType(samples, hevc);
    if (hevc) {
      EXPECT_TRUE(first >= 16 && first <= 21) << first;
    } else {
      EXPECT_EQ(first, 5);
      // The encoder puts a delimiter before every picture, which a recording
      // must not start at: each sample is one picture behind its delimiter.
      for (size_t i = 0; i < samples.size(); ++i) {
        std::vector<reccheck::Bytes> units = reccheck::Units(samples[i].data);
        ASSERT_FALSE(units.empty()) << i;
        if (i > 0) {
          EXPECT_EQ(reccheck::NalType(units[0], false), 9) << i;
        }
        EXPECT_EQ(std::count_if(units.begin(), units.end(),
                                [](const reccheck::Bytes& u) {
                                  const int t = reccheck::NalType(u, false);
                                  return t == 1 || t == 5;
                                }),
                  1)
            << i;
      }
    }
    // As many samples as pictures decoded.
    std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].packets, static_cast<long>(samples.size()));
    EXPECT_NEAR(streams[0].decoded, streams[0].packets, 1);
    EXPECT_GT(reccheck::AudioSeconds(path), 9.0) << audio_.seconds() - soundAtStart << " s came while recording";
  }
}

TEST_F(RecordGstPeer, RecordingContinuesThroughAnAbnormalReconnect) {
  GstServer server({"--audio"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Relay relay;
  relay.SetUpstream(server.port());
  CameraDeviceImpl_Windows dev;
  Start(dev, relay.port());
  const std::string path = Path("through.mp4");
  ASSERT_EQ(dev.StartRecord(path.c_str()), 0);
  ASSERT_TRUE(video_.WaitMore(50, 10000));
  const int before = static_cast<int>(reccheck::ReadVideoSamples(path).size());  // not finished: nothing
  EXPECT_EQ(before, 0);
  // Held over 3 s: the stall is noticed and the device reconnects.
  relay.Hold(true);
  ASSERT_TRUE(WaitUntil([&] { return relay.accepted() >= 2; }, 10000));
  relay.Hold(false);
  ASSERT_TRUE(video_.WaitMore(50, 15000));
  EXPECT_TRUE(dev.IsRecording());
  EXPECT_EQ(events_.Count("event=EVT_StopRecord"), 0);
  ASSERT_EQ(dev.StopRecord(), 0);
  ASSERT_TRUE(WaitUntil([&] { return reccheck::Marker(path) == "QIVK"; }, 5000));
  dev.StopConnect();
  EXPECT_EQ(events_.Count("event=EVT_StopRecord"), 1);
  // Both sessions in one file: about 100 pictures, decodable throughout.
  std::vector<reccheck::Sample> samples = reccheck::ReadVideoSamples(path);
  int pictures = 0;
  for (const auto& s : samples) {
    for (const auto& u : reccheck::Units(s.data)) {
      int t = reccheck::NalType(u, false);
      pictures += (t == 1 || t == 5) ? 1 : 0;
    }
  }
  EXPECT_GE(pictures, 95);
  EXPECT_EQ(static_cast<int>(samples.size()), pictures);
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
}

// A camera whose RTP time follows the wall clock, stalled while recording:
// 2.5 s stay within the session; 6 s make the device reconnect, and the new
// session's RTP time starts from a new base. Either way the file's gap is
// the gap the pictures came with.
TEST_F(RecordGstPeer, AStallKeepsItsLengthInTheFile) {
  struct Case {
    int stallMs;
    bool reconnects;
  };
  for (const Case& c : {Case{2500, false}, Case{6000, true}}) {
    SCOPED_TRACE(std::to_string(c.stallMs) + " ms stall");
    GstServer server({"--audio", "--media-per-client"});
    ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
    CameraDeviceImpl_Windows dev;
    Start(dev, server.port());
    ArrivingVideo arrivals;
    dev.SetCameraDeviceVideoCB(&arrivals);
    // Past the session's first key picture, whose GOP may come in a rush.
    ASSERT_TRUE(WaitUntil([&] { return arrivals.pictures() >= 30; }, 15000));
    const std::string path = Path(c.reconnects ? "stall_reconnect.mp4" : "stall.mp4");
    ASSERT_EQ(dev.StartRecord(path.c_str()), 0);
    const size_t first = arrivals.pictures();
    ASSERT_TRUE(WaitUntil([&] { return arrivals.pictures() >= first + 50; }, 15000));
    const int connects = events_.Connects();
    const int stops = events_.Count("event=EVT_StopRecord");
    ASSERT_EQ(server.Command("stall"), "OK");
    ASSERT_TRUE(WaitUntil(
        [&] {
          return platform::NowMs() - arrivals.lastMs() >= static_cast<uint64_t>(c.stallMs) &&
                 (!c.reconnects || events_.Connects() > connects);
        },
        c.stallMs + 10000));
    ASSERT_EQ(server.Command("resume"), "OK");
    const size_t resumed = arrivals.pictures();
    ASSERT_TRUE(WaitUntil([&] { return arrivals.pictures() >= resumed + 50; }, 15000));
    ASSERT_EQ(dev.StopRecord(), 0);
    ASSERT_TRUE(WaitUntil([&] { return reccheck::Marker(path) == "QIVK"; }, 5000));
    dev.StopConnect();
    EXPECT_EQ(events_.Count("event=EVT_StopRecord"), stops + 1);
    if (!c.reconnects) {
      EXPECT_EQ(events_.Connects(), connects);
    }

    const double arrivedGap = arrivals.LongestGap(first);
    EXPECT_GE(arrivedGap, c.stallMs / 1000.0);
    const std::vector<double> pts = reccheck::VideoPacketTimes(path);
    ASSERT_GT(pts.size(), 90u);
    double fileGap = 0;
    for (size_t i = 1; i < pts.size(); ++i) fileGap = std::max(fileGap, pts[i] - pts[i - 1]);
    EXPECT_NEAR(fileGap, arrivedGap, 0.2);
    // The sound went on meanwhile and is all there: no shorter than the
    // pictures, give or take its 128 ms packets at either end. (A new session
    // of this server sends the sound it made while getting ready in one
    // burst, so it may run longer.)
    EXPECT_GE(reccheck::AudioSeconds(path), pts.back() - 0.5);
    if (!c.reconnects) {
      EXPECT_NEAR(reccheck::AudioSeconds(path), pts.back(), 0.5);
    }
    std::string log;
    EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
    EXPECT_EQ(log, "");
  }
}

// The device's clock 20 s ahead, at once: a stall of 20 s as the device
// and its recorder see it, without waiting for it.
class LeapingClock {
 public:
  LeapingClock() : lookMs_(platform::ClockJumpLookMs()) {
    offset_ = 0;
    platform::SetClockJumpLookMs(5);  // waits on this clock see the leap
    platform::SetNowMsSource(&Now);
  }
  ~LeapingClock() {
    platform::SetNowMsSource(nullptr);
    platform::SetClockJumpLookMs(lookMs_);
  }
  LeapingClock(const LeapingClock&) = delete;
  LeapingClock& operator=(const LeapingClock&) = delete;
  void Leap(uint64_t ms) { offset_ += ms; }

 private:
  static uint64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u +
           offset_.load();
  }
  const int lookMs_;
  static inline std::atomic<uint64_t> offset_{0};
};

// A camera away for 20 s (its next session has an RTP base of its own):
// the recording keeps the gap, and the same recording cut off after it (the
// file as a killed writer leaves it) repairs to the time line of the
// finished file, pictures and sound.
TEST_F(RecordGstPeer, AFileCutAfterALongStallRepairsToTheFinishedTimeLine) {
  GstServer server({"--audio", "--media-per-client"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  LeapingClock clock;
  CameraDeviceImpl_Windows dev;
  Start(dev, server.port());
  ArrivingVideo arrivals;
  dev.SetCameraDeviceVideoCB(&arrivals);
  ASSERT_TRUE(WaitUntil([&] { return arrivals.pictures() >= 30; }, 15000));
  const std::string path = Path("away.mp4");
  const std::string cut = Path("away_cut.mp4");
  ASSERT_EQ(dev.StartRecord(path.c_str()), 0);
  const size_t first = arrivals.pictures();
  ASSERT_TRUE(WaitUntil([&] { return arrivals.pictures() >= first + 50; }, 15000));
  const int connects = events_.Connects();
  ASSERT_EQ(server.Command("stall"), "OK");
  // Once the pictures stopped, 20 s pass at once; the device reconnects.
  ASSERT_TRUE(WaitUntil([&] { return platform::NowMs() - arrivals.lastMs() >= 300; }, 10000));
  clock.Leap(20000);
  ASSERT_TRUE(WaitUntil([&] { return events_.Connects() > connects; }, 20000));
  ASSERT_EQ(server.Command("resume"), "OK");
  const size_t resumed = arrivals.pictures();
  ASSERT_TRUE(WaitUntil([&] { return arrivals.pictures() >= resumed + 50; }, 15000));
  // What a writer killed now leaves: the media written so far, no index.
  std::filesystem::copy_file(path, cut);
  // Its bytes before the repair: the writer pads the file with zeros up to a
  // 64 kB step ahead of its samples, so the cut's size says not how far its
  // media reaches.
  const mf::Bytes cutBytes = mf::ReadFile(cut);
  ASSERT_TRUE(WaitUntil([&] { return arrivals.pictures() >= resumed + 75; }, 15000));
  ASSERT_EQ(dev.StopRecord(), 0);
  ASSERT_TRUE(WaitUntil([&] { return reccheck::Marker(path) == "QIVK"; }, 5000));
  dev.StopConnect();
  EXPECT_EQ(reccheck::Marker(cut), "QIVX");

  MP4::CMP4Repair repair;
  ASSERT_EQ(repair.Open(cut.c_str()), 0);
  EXPECT_EQ(repair.GetState(), MP4::CMP4Repair::kUnfinished);
  ASSERT_EQ(repair.Repair(), 0);
  repair.Close();
  EXPECT_EQ(reccheck::Marker(cut), "QIVR");

  const std::vector<double> finished = reccheck::VideoPacketTimes(path);
  const std::vector<double> repaired = reccheck::VideoPacketTimes(cut);
  ASSERT_GT(repaired.size(), 90u);
  ASSERT_LT(repaired.size(), finished.size());
  double gap = 0;
  for (size_t i = 1; i < repaired.size(); ++i) gap = std::max(gap, repaired[i] - repaired[i - 1]);
  EXPECT_GE(gap, 20.0);
  EXPECT_LT(gap, 30.0);
  // Every picture and every sound packet of the cut file where the finished
  // file has it (the last picture the writer was gathering is lost).
  for (size_t i = 0; i < repaired.size(); ++i) ASSERT_NEAR(repaired[i], finished[i], 1e-6) << "picture " << i;
  const std::vector<double> finishedSound = reccheck::AudioPacketTimes(path);
  const std::vector<double> repairedSound = reccheck::AudioPacketTimes(cut);
  ASSERT_GT(repairedSound.size(), 20u);
  ASSERT_LE(repairedSound.size(), finishedSound.size());
  for (size_t i = 0; i < repairedSound.size(); ++i) {
    ASSERT_NEAR(repairedSound[i], finishedSound[i], 1e-6) << "sound packet " << i;
  }
  // All the sound that was in the cut file is back: every packet the cut
  // holds whole (its header and bytes as the finished file has them), in
  // front of the first picture the repair could not keep (the picture being
  // gathered at the cut and the sound held behind it were not in the file
  // yet). How far the sound reaches behind the last picture is not a
  // measure: the camera sends it in 128 ms packets, and on a busy machine
  // they may come half a second or more behind the pictures.
  const std::vector<reccheck::PacketPlace> finishedPictures = reccheck::PacketPlaces(path, true);
  const std::vector<reccheck::PacketPlace> finishedPackets = reccheck::PacketPlaces(path, false);
  ASSERT_EQ(finishedPictures.size(), finished.size());
  ASSERT_EQ(finishedPackets.size(), finishedSound.size());
  const mf::Bytes finishedBytes = mf::ReadFile(path);
  const long long lostPicture = finishedPictures[repaired.size()].pos;
  const auto inCutBytes = [&](const reccheck::PacketPlace& p) {
    const long long from = p.pos - 8, to = p.pos + p.size;
    return from >= 0 && to <= static_cast<long long>(cutBytes.size()) &&
           to <= static_cast<long long>(finishedBytes.size()) &&
           std::equal(cutBytes.begin() + from, cutBytes.begin() + to, finishedBytes.begin() + from);
  };
  size_t inCut = 0;
  for (const reccheck::PacketPlace& p : finishedPackets) {
    if (p.pos < lostPicture && inCutBytes(p)) ++inCut;
  }
  EXPECT_GE(repairedSound.size(), inCut) << "of " << finishedPackets.size() << " in a cut of " << cutBytes.size()
                                         << " bytes";
  // The sound spans the gap in both: there is sound for the second after it.
  double resumedAt = 0;
  for (size_t i = 1; i < repaired.size(); ++i) {
    if (repaired[i] - repaired[i - 1] >= 20.0) resumedAt = repaired[i];
  }
  EXPECT_GE(reccheck::AudioSeconds(cut), resumedAt + 1.0) << "pictures to " << repaired.back();
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(cut, &log), 0) << log;
  EXPECT_EQ(log, "");
}

}  // namespace

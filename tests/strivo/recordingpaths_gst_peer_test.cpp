// Every recording path over real streams from GStreamer's RTSP server (one
// slice a picture, four slices, parameter sets aggregated with the key
// frame, H.265 in four slice segments; with and without sound): 5 s through
// the camera recorder, and the same frames as the host receives them through
// the exported recording calls (ZANDO_WriteFrame), the player library's
// recorder and the NVR download's writer. Each file holds one sample a
// picture: ffprobe counts the pictures sent, ffmpeg decodes it without a
// word, the key pictures are the sync samples, and cut off as a killed
// writer leaves it, it is rebuilt to the same samples; the local file player
// shows the camera recorder's file of sliced pictures as ffmpeg decodes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "NvrRecordWriter.h"
#include "accessunit.h"
#include "cameradeviceimpl_windows.h"
#include "kx_player.h"
#include "localfileplayerimpl_windows.h"
#include "mp4repair.h"
#include "support/av_output.h"
#include "support/cameradevice_harness.h"
#include "support/capturing_player.h"
#include "support/gst_server.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/mp4box_walker.h"
#include "support/picture_capture.h"
#include "support/recording_check.h"
#include "support/step_clock.h"
#include "zandoexports.h"

namespace {

using devtest::EventRecorder;
using devtest::WaitUntil;
using reccheck::Bytes;

constexpr int kSeconds = 5;
constexpr int kFps = 25;

// The NAL units of a frame (3- or 4-byte start codes), start codes kept.
std::vector<Bytes> SplitUnits(const unsigned char* d, int len) {
  std::vector<Bytes> units;
  auto codeAt = [&](int i) -> int {
    if (i + 3 <= len && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return 3;
    if (i + 4 <= len && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) return 4;
    return 0;
  };
  int start = -1;
  for (int i = 0; i < len;) {
    const int c = codeAt(i);
    if (c == 0) {
      ++i;
      continue;
    }
    if (start >= 0) units.emplace_back(d + start, d + i);
    start = i;
    i += c;
  }
  if (start >= 0) units.emplace_back(d + start, d + len);
  return units;
}

int TypeOf(const Bytes& unit, bool hevc) {
  size_t at = unit.size() > 2 && unit[2] == 1 ? 3 : 4;
  if (unit.size() <= at) return -1;
  return hevc ? (unit[at] >> 1) & 0x3F : unit[at] & 0x1F;
}

Bytes Body(const Bytes& unit) {
  size_t at = unit.size() > 2 && unit[2] == 1 ? 3 : 4;
  return Bytes(unit.begin() + static_cast<long>(std::min(at, unit.size())), unit.end());
}

// Takes the host's frames and, from the first key frame with known parameter
// sets on, writes them through the three recording calls.
class Feeder : public CameraDeviceVideoCB, public CameraDeviceAudioCB {
 public:
  Feeder(std::string dir, bool hevc, bool audio) : dir_(std::move(dir)), hevc_(hevc), audio_(audio) {}

  void OnVideoData(CameraDevice*, const char* data, int length, int width, int height, unsigned long codec,
                   unsigned long stamp) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++frames_;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (!feeding_ || done_) return;
    const std::vector<Bytes> units = SplitUnits(bytes, length);
    for (const Bytes& u : units) {
      const int t = TypeOf(u, hevc_);
      if (t == (hevc_ ? 32 : -2)) vps_ = Body(u);
      if (t == (hevc_ ? 33 : 7)) sps_ = Body(u);
      if (t == (hevc_ ? 34 : 8)) pps_ = Body(u);
    }
    const bool slice = AccessUnit::HasSlice(static_cast<int>(codec), bytes, length);
    if (!started_) {
      // Frames of the sets before a key frame wait for it.
      if (!slice) {
        waiting_.emplace_back(bytes, bytes + length);
        return;
      }
      const bool setsKnown = !sps_.empty() && !pps_.empty() && (!hevc_ || !vps_.empty());
      if (!AccessUnit::HasKeyFrame(static_cast<int>(codec), bytes, length) || !setsKnown) {
        waiting_.clear();
        return;
      }
      Start(width, height);
      for (const Bytes& w : waiting_) Write(w.data(), static_cast<int>(w.size()), stamp);
      waiting_.clear();
    }
    if (slice && (pictures_ == 0 || stamp != lastStamp_)) {
      ++pictures_;
      lastStamp_ = stamp;
    }
    Write(bytes, length, stamp);
  }

  void OnAudioData(CameraDevice*, unsigned long, unsigned char* data, int length, unsigned long stamp) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_ || done_ || !audio_) return;
    ZANDO_WriteDownLoadFrame(zando_, false, data, length, static_cast<unsigned>(stamp), 0);
    KX_PLAYER_InputRecordData(kx_, KX_PLAYER_KIND_AUDIO, data, length, static_cast<int64_t>(stamp));
    NvrFrame f;
    f.videoType = NvrRecordWriter::kG711MuType;
    f.stampTime = static_cast<double>(stamp) / 8000.0;
    f.data = data;
    f.length = static_cast<size_t>(length);
    nvr_.OnFrame(f);
  }

  void Begin() {
    std::lock_guard<std::mutex> lock(mu_);
    feeding_ = true;
  }
  int Pictures() {
    std::lock_guard<std::mutex> lock(mu_);
    return pictures_;
  }
  int Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }
  // Closes the three files; the pictures written into each.
  int Finish() {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
    if (zando_ != 0) ZANDO_CloseMp4File(zando_);
    if (kx_ != 0) KX_PLAYER_StopRecord(kx_);
    nvr_.End();
    return pictures_;
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

 private:
  void Start(int width, int height) {
    started_ = true;
    static const char kNone[1] = {0};
    const char* vps = vps_.empty() ? kNone : reinterpret_cast<const char*>(vps_.data());
    // The mu-law track comes with the first packet, as downloads add it.
    zando_ = ZANDO_OpenMp4File(Path("zando.mp4").c_str(), 96, 0, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), reinterpret_cast<const char*>(sps_.data()),
                               static_cast<unsigned>(sps_.size()), reinterpret_cast<const char*>(pps_.data()),
                               static_cast<unsigned>(pps_.size()), vps, static_cast<unsigned>(vps_.size()));
    KX_STREAM_INFO info;
    memset(&info, 0, sizeof info);
    info.videoCodec = hevc_ ? 5 : 4;
    info.videoWidth = width;
    info.videoHeight = height;
    info.frameRate = kFps;
    info.audioCodec = audio_ ? 2 : 0;
    info.audioSampleRate = 8000;
    info.audioBits = 16;
    info.audioChannels = 1;
    KX_PLAYER_StartRecord(&kx_, Path("kx.mp4").c_str(), &info);
    nvr_.Begin(Path("nvr.mp4"));
  }
  void Write(const unsigned char* data, int length, unsigned long stamp) {
    for (const Bytes& u : SplitUnits(data, length)) {
      Bytes copy = u;
      ZANDO_WriteFrame(zando_, true, copy.data(), static_cast<int>(copy.size()), static_cast<unsigned>(stamp));
    }
    KX_PLAYER_InputRecordData(kx_, KX_PLAYER_KIND_VIDEO, data, length, static_cast<int64_t>(stamp));
    NvrFrame f;
    f.videoType = hevc_ ? NvrRecordWriter::kH265 : NvrRecordWriter::kH264;
    f.stampTime = static_cast<double>(stamp) / 90000.0;
    f.data = data;
    f.length = static_cast<size_t>(length);
    nvr_.OnFrame(f);
  }

  std::mutex mu_;
  const std::string dir_;
  const bool hevc_;
  const bool audio_;
  bool feeding_ = false;  // guarded by mu_, as all below
  bool started_ = false;
  bool done_ = false;
  int frames_ = 0;
  int pictures_ = 0;
  unsigned long lastStamp_ = 0;
  Bytes vps_, sps_, pps_;
  std::vector<Bytes> waiting_;
  unsigned zando_ = 0;
  unsigned kx_ = 0;
  NvrRecordWriter nvr_;
};

// The file as a writer killed after its last sample leaves it.
bool CutOff(const std::string& from, const std::string& to) {
  Bytes f = media_fixtures::ReadFile(from);
  auto top = mp4box::Walk(f);
  if (top.size() != 4 || top[1].type != "QIVK" || top[2].type != "mdat") return false;
  f.resize(top[2].end);
  memcpy(&f[top[1].offset + 4], "QIVX", 4);
  memset(&f[top[2].offset], 0, 4);
  FILE* out = fopen(to.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = fwrite(f.data(), 1, f.size(), out) == f.size();
  return fclose(out) == 0 && ok;
}

int CountUnits(const reccheck::Sample& s, bool hevc, bool slices) {
  int n = 0;
  for (const Bytes& u : reccheck::Units(s.data)) {
    const int t = reccheck::NalType(u, hevc);
    n += (slices ? (hevc ? t < 32 : t >= 1 && t <= 5) : t == (hevc ? 33 : 7)) ? 1 : 0;
  }
  return n;
}

bool HoldsKeyPicture(const reccheck::Sample& s, bool hevc) {
  for (const Bytes& u : reccheck::Units(s.data)) {
    const int t = reccheck::NalType(u, hevc);
    if (hevc ? (t >= 16 && t <= 23) : t == 5) return true;
  }
  return false;
}

// One sample a picture (pictures >= 0: as many as were sent, give or take
// one) with all its slices, decoded without a word, key pictures as sync
// samples behind their SPS, sound when recorded, and rebuilt alike when cut
// off.
void CheckRecording(const std::string& path, bool hevc, bool audio, int slices, int pictures) {
  SCOPED_TRACE(path);
  std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(streams.size(), audio ? 2u : 1u);
  EXPECT_EQ(streams[0].codec, hevc ? "hevc" : "h264");
  if (pictures >= 0) {
    EXPECT_NEAR(streams[0].packets, pictures, 1);
  }
  EXPECT_GE(streams[0].packets, kSeconds * kFps - 10);
  EXPECT_NEAR(streams[0].decoded, streams[0].packets, 1);
  if (audio) {
    EXPECT_EQ(streams[1].codec, "pcm_mulaw");
  }
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0);
  EXPECT_EQ(log, "");

  std::vector<reccheck::Sample> samples = reccheck::ReadVideoSamples(path);
  ASSERT_EQ(static_cast<long>(samples.size()), streams[0].packets);
  ASSERT_FALSE(samples.empty());
  EXPECT_TRUE(samples[0].key);
  int keys = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_FALSE(reccheck::Units(samples[i].data).empty()) << i;
    EXPECT_EQ(samples[i].key, HoldsKeyPicture(samples[i], hevc)) << i;
    // Recordings stop where they are asked to, maybe inside the last picture.
    if (i + 1 < samples.size()) {
      EXPECT_EQ(CountUnits(samples[i], hevc, true), slices) << i;
    }
    // The first may have given its sets to the sample description.
    if (samples[i].key && i > 0) {
      EXPECT_GE(CountUnits(samples[i], hevc, false), 1) << i;
    }
    keys += samples[i].key ? 1 : 0;
  }
  EXPECT_GE(keys, kSeconds - 1);  // one a second

  const std::string cut = path + ".cut.mp4";
  ASSERT_TRUE(CutOff(path, cut));
  MP4::CMP4Repair repair;
  ASSERT_EQ(repair.Open(cut.c_str()), 0);
  ASSERT_EQ(repair.GetState(), MP4::CMP4Repair::kUnfinished);
  EXPECT_EQ(repair.Repair(), 0);
  repair.Close();
  std::vector<reccheck::Sample> rebuilt = reccheck::ReadVideoSamples(cut);
  ASSERT_EQ(rebuilt.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(rebuilt[i].data, samples[i].data) << i;
    EXPECT_EQ(rebuilt[i].key, samples[i].key) << i;
  }
  EXPECT_EQ(media_probe::DecodeAll(cut, &log), 0);
  EXPECT_EQ(log, "");
}

// The local file player shows the recording's pictures as ffmpeg decodes
// them, one decode a sample (its clock moves only as its passes end, so a
// loaded machine makes it skip nothing).
void CheckPlayer(const std::string& path, const std::string& scratch) {
  SCOPED_TRACE(path);
  const int samples = static_cast<int>(reccheck::ReadVideoSamples(path).size());
  std::vector<media_fixtures::RawPicture> reference = media_fixtures::DecodeWithFfmpeg(path, 320, 240, scratch);
  ASSERT_NEAR(static_cast<int>(reference.size()), samples, 1);
  picturetest::Played played;
  ASSERT_NO_FATAL_FAILURE(picturetest::PlayFile(path, &played, &devtest::JumpClock::Now));
  EXPECT_EQ(played.units, samples);
  const std::vector<media_fixtures::RawPicture>& ours = played.pictures;
  ASSERT_GE(ours.size(), 10u);
  EXPECT_EQ(picturetest::FirstUnmatchedInOrder(ours, reference, 45.0), -1);
}

struct StreamCase {
  const char* name;
  std::vector<std::string> args;
  bool hevc;
  bool audio;
  int slices;  // a picture
};

class RecordingPathsGstPeer : public devtest::DeviceTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(RecordingPathsGstPeer, EverySampleIsOnePicture) {
  const StreamCase& c = GetParam();
  // A moving picture: every picture differs from the one before.
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--moving", "4"});
  if (c.audio) args.push_back("--audio");
  GstServer server(args);
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  const std::string dir = (home_ / "rec").string();
  std::filesystem::create_directories(dir);
  avtest::SinkWindow win;
  EventRecorder events;
  Feeder feeder(dir, c.hevc, c.audio);
  CameraDeviceImpl_Windows dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetCameraDeviceVideoCB(&feeder);
  dev.SetCameraDeviceAudioCB(&feeder);
  dev.SetVideoWindow(static_cast<long>(win.hwnd));
  ASSERT_EQ(dev.StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  ASSERT_TRUE(WaitUntil([&] { return feeder.Frames() >= 5; }, 15000));

  const std::string camera = dir + "/camera.mp4";
  ASSERT_EQ(dev.StartRecord(camera.c_str()), 0);
  ASSERT_TRUE(events.WaitFor("event=EVT_StartRecord\r\nfilePath=" + camera + "\r\nerror=0\r\n", 2000));
  feeder.Begin();
  ASSERT_TRUE(WaitUntil([&] { return feeder.Pictures() >= kSeconds * kFps; }, 20000)) << feeder.Pictures();
  ASSERT_EQ(dev.StopRecord(), 0);
  const int pictures = feeder.Finish();
  ASSERT_TRUE(WaitUntil([&] { return reccheck::Marker(camera) == "QIVK"; }, 5000));
  dev.StopConnect();

  // The recorder starts at the oldest key frame of its pre-record buffer:
  // its pictures are counted by ffprobe against its own samples only.
  CheckRecording(camera, c.hevc, c.audio, c.slices, -1);
  for (const char* name : {"zando.mp4", "kx.mp4", "nvr.mp4"}) {
    CheckRecording(feeder.Path(name), c.hevc, c.audio, c.slices, pictures);
  }
  // The player joins nothing here: each sample is a picture, slices and all.
  if (c.slices > 1) CheckPlayer(camera, (home_ / "ref").string());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RecordingPathsGstPeer,
    ::testing::Values(StreamCase{"h264_one_slice", {}, false, false, 1},
                      StreamCase{"h264_one_slice_sound", {}, false, true, 1},
                      StreamCase{"h264_four_slices", {"--slices", "4"}, false, false, 4},
                      StreamCase{"h264_four_slices_sound", {"--slices", "4"}, false, true, 4},
                      StreamCase{"h264_sets_with_key_frame", {"--aggregate-stap"}, false, false, 1},
                      StreamCase{"h264_sets_with_key_frame_sound", {"--aggregate-stap"}, false, true, 1},
                      StreamCase{"h265_four_segments", {"--codec", "h265", "--slices", "4"}, true, false, 4},
                      StreamCase{"h265_four_segments_sound", {"--codec", "h265", "--slices", "4"}, true, true, 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The camera recorder on its own, fed the access units of an x264 clip the
// way the device hands them over (one NAL unit per frame, start code
// included), without a device or a channel: a start in the middle of a GOP
// begins at the oldest buffered key frame, a start refused while recording
// writes nothing twice, sound is kept, a refused file leaves nothing, and a
// recorder that goes while recording leaves a finished file.
#include "camerarecorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mp4collector.h"
#include "mp4read.h"
#include "support/base64_oracle.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/recording_check.h"
#include "support/step_clock.h"
#include "support/mount_namespace.h"
#include "support/wait.h"
#include "platform/clock.h"

namespace {

namespace mf = media_fixtures;
using reccheck::Bytes;

constexpr int kGop = 25;
constexpr int kPictures = 75;
constexpr unsigned long kStep = 3600;  // 90 kHz at 25 pictures a second

class Host : public CameraRecorder::Host {
 public:
  const std::vector<unsigned char>& Sps() override { return sps; }
  const std::vector<unsigned char>& Pps() override { return pps; }
  void FireEvent(CStringEx text) override { events.push_back(text.c_str()); }
  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& e : events) n += e.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<unsigned char> sps, pps;
  std::vector<std::string> events;
};

std::string B64(const std::vector<unsigned char>& b) {
  return vyrtest::OracleBase64Encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

class CameraRecorderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!mf::HaveFfmpeg()) return;
    clipDir_ = mf::MakeTempDir("recorder-clip");
    const std::string clip = clipDir_ + "/c.h264";
    if (!mf::MakeClip({"libx264", 320, 240, kPictures, kGop}, clip)) return;
    for (const Bytes& au : mf::SplitAccessUnits(mf::ReadFile(clip), false)) {
      pictures_.push_back(reccheck::SplitNalUnits(au));
    }
  }
  static void TearDownTestSuite() { mf::RemoveTree(clipDir_); }

  void SetUp() override {
    ASSERT_FALSE(pictures_.size() < static_cast<size_t>(kPictures)) << "no ffmpeg with libx264 (scripts/bootstrap installs it)";
    dir_ = mf::MakeTempDir("recorder");
    for (const Bytes& n : pictures_[0]) {
      if ((n[0] & 0x1F) == 7) host_.sps.assign(n.begin(), n.end());
      if ((n[0] & 0x1F) == 8) host_.pps.assign(n.begin(), n.end());
    }
    video_.nPayloadType = 96;
    // The description's sets, as a camera's SDP gives them.
    const std::string sets = B64(host_.sps) + "," + B64(host_.pps);
    snprintf(video_.szParamSets, sizeof video_.szParamSets, "%s", sets.c_str());
    audio_.bValid = 1;
    audio_.nPayloadType = 0;  // mu-law
    collector_.Start();
    recorder_ = std::make_unique<CameraRecorder>(host_, collector_);
  }
  void TearDown() override {
    if (recorder_ != nullptr) recorder_->FinishOnDelete();
    recorder_.reset();
    collector_.Stop();
    if (!dir_.empty()) mf::RemoveTree(dir_);
  }

  // Pictures [from, to): each unit as a frame, then 20 ms of sound.
  void Feed(int from, int to) {
    const std::vector<unsigned char> sound(160, 0xFF);
    for (int i = from; i < to; ++i) {
      for (const Bytes& unit : pictures_[static_cast<size_t>(i)]) {
        std::vector<unsigned char> frame = {0, 0, 0, 1};
        frame.insert(frame.end(), unit.begin(), unit.end());
        recorder_->OnVideoFrame(96, frame.data(), static_cast<int>(frame.size()),
                                static_cast<unsigned long>(i) * kStep);
      }
      std::vector<unsigned char> packet = sound;
      recorder_->OnAudioFrame(packet.data(), static_cast<int>(packet.size()),
                              static_cast<unsigned long>(i) * 160);
    }
  }
  int Start(const std::string& path) { return recorder_->Start(path.c_str(), video_, audio_, 320, 240); }

  static inline std::string clipDir_;
  static inline std::vector<std::vector<Bytes>> pictures_;
  std::string dir_;
  Host host_;
  tagSdpVideoInfo video_{};
  tagSdpAudioInfo audio_{};
  MP4Collector collector_;
  std::unique_ptr<CameraRecorder> recorder_;
};

// The samples of a finished file: from the key picture at `firstKey` to the
// end, decodable, with sound.
void ExpectRecordedFrom(const std::string& path, int firstKey) {
  reccheck::Probe probe = reccheck::ProbeFile(path);
  ASSERT_TRUE(probe.ok) << path;
  EXPECT_EQ(probe.video, "h264");
  EXPECT_EQ(probe.audio, "pcm_mulaw");
  std::vector<reccheck::Sample> samples = reccheck::ReadVideoSamples(path);
  ASSERT_EQ(samples.size(), static_cast<size_t>(kPictures - firstKey));
  EXPECT_TRUE(samples.front().key);
  EXPECT_EQ(reccheck::FirstPictureType(samples, false), 5);
  EXPECT_GT(reccheck::CountAudioSamples(path), 0);
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
}

TEST_F(CameraRecorderTest, MidGopStartBeginsAtTheOldestBufferedKeyFrame) {
  const std::string path = dir_ + "/sub/a.mp4";
  Feed(0, 35);
  EXPECT_FALSE(recorder_->IsRecording());
  ASSERT_EQ(Start(path), 0);
  EXPECT_TRUE(recorder_->IsRecording());
  EXPECT_EQ(recorder_->Path(), CStringEx(path.c_str()));
  Feed(35, kPictures);
  ASSERT_EQ(recorder_->Stop(), 0);
  EXPECT_FALSE(recorder_->IsRecording());
  collector_.Stop();  // every writer finished
  EXPECT_EQ(host_.Count("EVT_StartRecord"), 1);
  EXPECT_EQ(host_.Count("EVT_StopRecord"), 1);
  // Pictures 25 to 34 came from the buffer of the newest 30 frames.
  ExpectRecordedFrom(path, kGop);
}

TEST_F(CameraRecorderTest, StartRefusedWhileRecordingWritesNothingTwice) {
  const std::string path = dir_ + "/b.mp4";
  Feed(0, 35);
  ASSERT_EQ(Start(path), 0);
  Feed(35, 45);
  EXPECT_EQ(Start(dir_ + "/other.mp4"), CameraRecorder::kRecordFailed);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/other.mp4"));
  EXPECT_EQ(recorder_->Path(), CStringEx(path.c_str()));
  Feed(45, kPictures);
  recorder_->Stop();
  collector_.Stop();
  EXPECT_EQ(host_.Count("EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=0"), 1);
  EXPECT_EQ(host_.Count("EVT_StartRecord\r\nfilePath=" + dir_ + "/other.mp4\r\nerror=-1"), 1);
  ExpectRecordedFrom(path, kGop);
}

TEST_F(CameraRecorderTest, UnwritableFileIsRefusedWithAnErrorEvent) {
  Feed(0, 10);
  EXPECT_EQ(recorder_->Start("/proc/self/no/such.mp4", video_, audio_, 320, 240), CameraRecorder::kRecordFailed);
  EXPECT_FALSE(recorder_->IsRecording());
  EXPECT_EQ(host_.events,
            std::vector<std::string>{
                "event=EVT_StartRecord\r\nfilePath=/proc/self/no/such.mp4\r\nerror=-1\r\nwriteError=2\r\n"});
  // A later start works and still takes the buffer.
  const std::string path = dir_ + "/c.mp4";
  ASSERT_EQ(Start(path), 0);
  Feed(10, kPictures);
  recorder_->Stop();
  collector_.Stop();
  ExpectRecordedFrom(path, 0);
}

// A recording started at the path of a finished one (names by the second
// that meet) is refused with an error event; the finished one keeps every
// picture, and the next start on a free name records.
TEST_F(CameraRecorderTest, PathOfAFinishedRecordingIsRefusedAndTheRecordingStays) {
  const std::string path = dir_ + "/14_50_17.mp4";
  ASSERT_EQ(Start(path), 0);
  Feed(0, kPictures);
  recorder_->Stop();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return reccheck::Marker(path) == "QIVK"; }, 10000));
  const Bytes finished = media_fixtures::ReadFile(path);

  EXPECT_EQ(Start(path), CameraRecorder::kRecordFailed);
  EXPECT_FALSE(recorder_->IsRecording());
  EXPECT_EQ(host_.Count("EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=0"), 1);
  EXPECT_EQ(host_.Count("EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=-1"), 1);
  Feed(0, kPictures);
  EXPECT_EQ(media_fixtures::ReadFile(path), finished);
  ExpectRecordedFrom(path, 0);

  const std::string next = dir_ + "/14_50_17(1).mp4";
  ASSERT_EQ(Start(next), 0);
  Feed(0, kPictures);
  recorder_->Stop();
  collector_.Stop();
  EXPECT_EQ(media_fixtures::ReadFile(path), finished);
  EXPECT_TRUE(reccheck::ProbeFile(next).ok);
}

// A recording whose disk fills up (a tmpfs the test mounts with a little
// room): it stops by itself at the frame after the failed write, its stop
// event tells ENOSPC, and the file is finished and plays every picture that
// went in; nothing is written after the stop.
TEST_F(CameraRecorderTest, FullDiskStopsTheRecordingWithAFinishedFile) {
  // The child gets no copy of the collector's thread: it makes its own.
  recorder_.reset();
  collector_.Stop();
  const int rc = vyrtest::RunInMountNamespace([&] {
    MP4Collector collector;
    collector.Start();
    CameraRecorder recorder(host_, collector);
    recorder_.reset(&recorder);
    const std::string small = dir_ + "/small";
    ASSERT_TRUE(vyrtest::MountTmpfs(small, 256));
    // Room for some pictures, then none.
    ASSERT_EQ(vyrtest::Shell("head -c 160000 /dev/zero > " + small + "/ballast"), 0);
    const std::string path = small + "/full.mp4";
    ASSERT_EQ(Start(path), 0);
    for (int round = 0; round < 20 && recorder_->IsRecording(); ++round) Feed(0, kPictures);
    EXPECT_FALSE(recorder_->IsRecording());
    ASSERT_EQ(host_.Count("EVT_StopRecord\r\nfilePath=" + path + "\r\nerror=0\r\nwriteError=28\r\n"), 1);
    const size_t events = host_.events.size();
    Feed(0, kPictures);
    EXPECT_EQ(host_.events.size(), events);
    recorder_.release();
    collector.Stop();
    const reccheck::Probe probe = reccheck::ProbeFile(path);
    ASSERT_TRUE(probe.ok) << path << " " << reccheck::Marker(path);
    EXPECT_EQ(reccheck::Marker(path), "QIVK");
    EXPECT_GT(reccheck::ReadVideoSamples(path).size(), 1u);
    std::string log;
    EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
  });
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

// A file deleted while it is written (its folder removed) is noticed within
// a second of the stream's time: the recording stops with ENOENT and no row
// to keep (error -1), and a new start records again.
TEST_F(CameraRecorderTest, DeletedFileStopsWithinASecond) {
  steptest::ManualClock clock(1000);
  const std::string path = dir_ + "/gone/e.mp4";
  ASSERT_EQ(Start(path), 0);
  Feed(0, 10);
  ASSERT_TRUE(std::filesystem::remove_all(dir_ + "/gone") > 0);
  Feed(10, 20);
  EXPECT_TRUE(recorder_->IsRecording());  // not looked at again yet
  clock.Advance(1000);
  Feed(20, 21);
  EXPECT_FALSE(recorder_->IsRecording());
  EXPECT_EQ(host_.Count("EVT_StopRecord\r\nfilePath=" + path + "\r\nerror=-1\r\nwriteError=2\r\n"), 1);
  const std::string next = dir_ + "/gone/f.mp4";
  ASSERT_EQ(Start(next), 0);
  Feed(0, kPictures);
  recorder_->Stop();
  collector_.Stop();
  // The buffer's pictures from before the start come first.
  ASSERT_TRUE(reccheck::ProbeFile(next).ok);
  EXPECT_EQ(reccheck::ReadVideoSamples(next).size(), static_cast<size_t>(21 + kPictures));
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(next, &log), 0) << log;
}

// A description that names H.264 without its sets (a camera that sends them
// only in the stream), and one that gives no picture size: the sample
// description and the size come from the stream's first key picture.
TEST_F(CameraRecorderTest, SetsAndSizeMissingFromTheDescriptionComeFromTheStream) {
  host_.sps.clear();
  host_.pps.clear();
  video_.szParamSets[0] = '\0';
  snprintf(video_.szCodec, sizeof video_.szCodec, "H264");
  video_.nKind = 2;
  const std::string path = dir_ + "/inband.mp4";
  Feed(0, 35);
  ASSERT_EQ(recorder_->Start(path.c_str(), video_, audio_, 0, 0), 0);
  Feed(35, kPictures);
  recorder_->Stop();
  collector_.Stop();
  EXPECT_EQ(host_.Count("EVT_StopRecord\r\nfilePath=" + path + "\r\nerror=0"), 1);
  ExpectRecordedFrom(path, kGop);
  std::vector<Bytes> sets = reccheck::SampleDescriptionSets(path);
  ASSERT_EQ(sets.size(), 2u);
  // The writer keeps the zeros that Base64's fill stands for.
  for (Bytes& set : sets) {
    while (!set.empty() && set.back() == 0) set.pop_back();
  }
  for (const Bytes& unit : pictures_[0]) {
    if ((unit[0] & 0x1F) == 7) {
      EXPECT_EQ(sets[0], unit);
    }
    if ((unit[0] & 0x1F) == 8) {
      EXPECT_EQ(sets[1], unit);
    }
  }
  std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path);
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0].decoded, kPictures - kGop);
  MP4::CMP4Read reader;
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  MP4::tagMP4VideoInfo info{};
  ASSERT_EQ(reader.GetVideoInfo(&info), 0);
  EXPECT_EQ(info.nWidth, 320);  // the SPS's
  EXPECT_EQ(info.nHeight, 240);
}

// Until the stream brings its sets a recording waits: a stream of slices
// alone leaves no file, and what is kept meanwhile stays bounded.
TEST_F(CameraRecorderTest, StreamWithoutSetsRecordsNothingAndKeepsLittle) {
  host_.sps.clear();
  host_.pps.clear();
  video_.szParamSets[0] = '\0';
  const std::string path = dir_ + "/nosets.mp4";
  ASSERT_EQ(Start(path), 0);
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < kPictures; ++i) {
      for (const Bytes& unit : pictures_[static_cast<size_t>(i)]) {
        const int type = unit[0] & 0x1F;
        if (type == 7 || type == 8) continue;
        std::vector<unsigned char> frame = {0, 0, 0, 1};
        frame.insert(frame.end(), unit.begin(), unit.end());
        recorder_->OnVideoFrame(96, frame.data(), static_cast<int>(frame.size()),
                                static_cast<unsigned long>(round * kPictures + i) * kStep);
      }
    }
  }
  EXPECT_LE(recorder_->PreRecordPictures(), static_cast<size_t>(CameraRecorder::kPreRecordFrames + kGop));
  recorder_->Stop();
  collector_.Stop();
  EXPECT_EQ(host_.Count("EVT_StopRecord\r\nfilePath=" + path + "\r\nerror=-1"), 1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// What the writer cannot store is refused at the start, with the reason
// traced: Motion JPEG, and any codec the description names but H.264 and
// H.265.
TEST_F(CameraRecorderTest, CodecsOtherThanH264AndH265AreRefusedAtTheStart) {
  struct Case {
    int payloadType;
    const char* codec;
    int kind;
  } cases[] = {{26, "JPEG", 1}, {96, "JPEG", 1}, {96, "MP4V-ES", 0}, {26, "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    tagSdpVideoInfo video{};
    video.nPayloadType = c.payloadType;
    snprintf(video.szCodec, sizeof video.szCodec, "%s", c.codec);
    video.nKind = c.kind;
    const std::string path = dir_ + "/refused.mp4";
    host_.events.clear();
    EXPECT_EQ(recorder_->Start(path.c_str(), video, audio_, 320, 240), CameraRecorder::kRecordFailed);
    EXPECT_FALSE(recorder_->IsRecording());
    EXPECT_EQ(host_.events, std::vector<std::string>{"event=EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=-1\r\n"});
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(CameraRecorderTest, GoingWhileRecordingLeavesAFinishedFile) {
  const std::string path = dir_ + "/d.mp4";
  ASSERT_EQ(Start(path), 0);
  Feed(0, kPictures);
  recorder_->FinishOnDelete();
  recorder_.reset();
  // Its row follows the stop event as after a stop.
  EXPECT_EQ(host_.Count("EVT_StopRecord\r\nfilePath=" + path + "\r\nerror=0\r\n"), 1);
  ExpectRecordedFrom(path, 0);
}

}  // namespace

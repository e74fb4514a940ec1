// The camera recorder's time line and its start, fed as the device feeds it
// (one NAL unit a frame, start code included) on a clock the test moves: a
// camera's new session, whose RTP clock starts from a base of its own, goes
// on where the wall-clock gap puts it, for pictures and sound; a wrap inside
// a session stays a wrap. A Record pressed anywhere in a long GOP of
// multi-slice pictures keeps every picture from the key picture before it,
// and the sound that came with them.
// Refused starts say so and touch nothing; a recording of no picture leaves
// no file.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camerarecorder.h"
#include "mp4repair.h"
#include "mp4collector.h"
#include "rtspdemux.h"
#include "support/base64_oracle.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/recording_check.h"
#include "platform/clock.h"
#include "support/step_clock.h"

namespace {

namespace mf = media_fixtures;
using reccheck::Bytes;

// The arrival clock: it moves only when the test moves it; the wall clock
// moves with it, and steps when the test sets it.
class FakeClock : public steptest::ManualClock {
 public:
  FakeClock() : ManualClock(platform::NowMs()) {
    wallBase_ = platform::WallClockMs() - static_cast<int64_t>(Peek());
    platform::SetWallClockMsSource(&Wall);
  }
  ~FakeClock() { platform::SetWallClockMsSource(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
  // The wall clock set by stepMs (back when negative).
  void StepWall(int64_t stepMs) { wallBase_ += stepMs; }

 private:
  static int64_t Wall() { return wallBase_.load() + static_cast<int64_t>(platform::NowMs()); }
  static inline std::atomic<int64_t> wallBase_{0};
};

constexpr unsigned long kStep = 3600;  // 90 kHz at 25 pictures a second
constexpr int kPictureMs = 40;

class Host : public CameraRecorder::Host {
 public:
  const std::vector<unsigned char>& Sps() override { return sps; }
  const std::vector<unsigned char>& Pps() override { return pps; }
  void FireEvent(CStringEx text) override {
    events.push_back(text.c_str());
    if (onEvent) onEvent(events.back());
  }
  std::function<void(const std::string& text)> onEvent;
  bool Has(const std::string& text) const {
    for (const auto& e : events) {
      if (e == text) return true;
    }
    return false;
  }
  std::vector<unsigned char> sps, pps;
  std::vector<std::string> events;
};

std::string B64(const std::vector<unsigned char>& b) {
  return vyrtest::OracleBase64Encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// A clip's pictures, each as its NAL units.
using Clip = std::vector<std::vector<Bytes>>;

Clip LoadClip(const std::string& dir, const std::vector<std::string>& x264, int frames, int gop) {
  const std::string file = dir + "/clip.h264";
  std::vector<std::string> argv = {"ffmpeg",  "-nostdin",  "-v",       "error",       "-y",   "-f",
                                   "lavfi",   "-i",        "testsrc2=size=320x240:rate=25",
                                   "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", "-c:v",
                                   "libx264", "-preset",   "ultrafast", "-g",          std::to_string(gop)};
  if (!x264.empty()) {
    std::string params;
    for (const std::string& p : x264) params += (params.empty() ? "" : ":") + p;
    argv.insert(argv.end(), {"-x264-params", params});
  }
  argv.insert(argv.end(), {"-f", "h264", file});
  Clip clip;
  if (mf::Run(argv) != 0) return clip;
  for (const Bytes& au : mf::SplitAccessUnits(mf::ReadFile(file), false)) clip.push_back(reccheck::SplitNalUnits(au));
  // The splitter leaves a picture's delimiter behind the slices before it:
  // a camera sends it with its own picture.
  for (size_t i = 0; i + 1 < clip.size(); ++i) {
    while (!clip[i].empty() && (clip[i].back()[0] & 0x1F) == 9) {
      clip[i + 1].insert(clip[i + 1].begin(), clip[i].back());
      clip[i].pop_back();
    }
  }
  return clip;
}

bool IsKey(const std::vector<Bytes>& picture) {
  for (const Bytes& n : picture) {
    if ((n[0] & 0x1F) == 5) return true;
  }
  return false;
}

// Hands the demultiplexer's frames to the recorder as the device does: the
// marker of the packet that completed a frame says whether it ends its
// picture.
class DemuxToRecorder : public IRtspDemuxCB {
 public:
  DemuxToRecorder(const CRtspDemux& demux, CameraRecorder& recorder) : demux_(demux), recorder_(recorder) {}
  int OnVideoFrame(int codec, unsigned char* data, int length, unsigned long timestamp, tagRTPExtension*) override {
    recorder_.OnVideoFrame(static_cast<unsigned long>(codec), data, length, timestamp, demux_.FrameEndsPicture());
    return 0;
  }
  int OnAudioFrame(int, unsigned char* data, int length, unsigned long timestamp) override {
    recorder_.OnAudioFrame(data, length, timestamp);
    return 0;
  }
  int OnDemuxError(const char*) override { return 0; }
  int OnRtspText(const char*) override { return 0; }
  int OnDownloadData(unsigned char*, int, bool, bool) override { return 0; }
  int OnAlarmText(CStringEx) override { return 0; }

 private:
  const CRtspDemux& demux_;
  CameraRecorder& recorder_;
};

// One interleaved RTP packet (RFC 2326 10.12, RFC 3550).
void AddRtp(Bytes& wire, int channel, int pt, bool marker, uint32_t ts, uint16_t seq, const Bytes& payload) {
  const size_t n = 12 + payload.size();
  const uint8_t head[16] = {'$', static_cast<uint8_t>(channel), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n),
                            0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | pt), static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(seq), static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                            static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0x12, 0x34, 0x56, 0x78};
  wire.insert(wire.end(), head, head + sizeof head);
  wire.insert(wire.end(), payload.begin(), payload.end());
}

// A picture's units as a camera sends them (RFC 6184): a unit that fits one
// packet alone, a larger one in FU-A fragments; the marker on the picture's
// last packet only, or on every packet as some cameras have it.
Bytes PictureRtp(const std::vector<Bytes>& units, uint32_t ts, uint16_t* seq, bool markEvery = false) {
  constexpr size_t kMtuPayload = 1200;
  Bytes wire;
  for (size_t u = 0; u < units.size(); ++u) {
    const Bytes& nal = units[u];
    const bool lastUnit = u + 1 == units.size();
    if (nal.size() <= kMtuPayload) {
      AddRtp(wire, 0, 96, lastUnit || markEvery, ts, (*seq)++, nal);
      continue;
    }
    for (size_t at = 1; at < nal.size(); at += kMtuPayload) {
      const size_t end = std::min(nal.size(), at + kMtuPayload);
      const bool first = at == 1, last = end == nal.size();
      Bytes fu = {static_cast<uint8_t>((nal[0] & 0xE0) | 28),
                  static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | (nal[0] & 0x1F))};
      fu.insert(fu.end(), nal.begin() + static_cast<long>(at), nal.begin() + static_cast<long>(end));
      AddRtp(wire, 0, 96, (lastUnit && last) || (markEvery && last), ts, (*seq)++, fu);
    }
  }
  return wire;
}

class RecorderTimelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!mf::HaveFfmpeg()) return;
    clipDir_ = mf::MakeTempDir("recorder-timeline");
    short_ = LoadClip(clipDir_, {}, 75, 25);
    // Ten seconds between key pictures, three slices and a delimiter each.
    long_ = LoadClip(clipDir_, {"slices=3", "aud=1"}, 260, 250);
  }
  static void TearDownTestSuite() { mf::RemoveTree(clipDir_); }

  void SetUp() override {
    ASSERT_TRUE(short_.size() == 75 && long_.size() == 260) << "no ffmpeg with libx264 (scripts/bootstrap installs it)";
    dir_ = mf::MakeTempDir("recorder-timeline-run");
    clock_ = std::make_unique<FakeClock>();
    UseClip(short_);
    audio_.bValid = 1;
    audio_.nPayloadType = 0;
    collector_.Start();
    recorder_ = std::make_unique<CameraRecorder>(host_, collector_);
  }
  void TearDown() override {
    if (recorder_ != nullptr) recorder_->FinishOnDelete();
    recorder_.reset();
    collector_.Stop();
    clock_.reset();
    if (!dir_.empty()) mf::RemoveTree(dir_);
  }

  void UseClip(const Clip& clip) {
    clip_ = &clip;
    for (const Bytes& n : clip[0]) {
      if ((n[0] & 0x1F) == 7) host_.sps.assign(n.begin(), n.end());
      if ((n[0] & 0x1F) == 8) host_.pps.assign(n.begin(), n.end());
    }
    video_.nPayloadType = 96;
    const std::string sets = B64(host_.sps) + "," + B64(host_.pps);
    snprintf(video_.szParamSets, sizeof video_.szParamSets, "%s", sets.c_str());
  }

  // Picture i of the clip with the given stamps, then 40 ms of sound in two
  // packets, each at its time on the clock.
  void FeedPicture(int i, uint32_t videoStamp, uint32_t audioStamp, bool sound = true) {
    for (const Bytes& unit : (*clip_)[static_cast<size_t>(i)]) {
      std::vector<unsigned char> frame = {0, 0, 0, 1};
      frame.insert(frame.end(), unit.begin(), unit.end());
      recorder_->OnVideoFrame(96, frame.data(), static_cast<int>(frame.size()), videoStamp);
    }
    for (int k = 0; k < 2; ++k) {
      std::vector<unsigned char> packet(160, 0xFF);
      if (sound) recorder_->OnAudioFrame(packet.data(), 160, audioStamp + 160u * static_cast<uint32_t>(k));
      clock_->Advance(kPictureMs / 2);
    }
  }
  // Pictures [from, to) of one session whose stamps start at the bases.
  void FeedSession(int from, int to, uint32_t videoBase, uint32_t audioBase) {
    for (int i = from; i < to; ++i) {
      FeedPicture(i, videoBase + static_cast<uint32_t>(i - from) * kStep,
                  audioBase + static_cast<uint32_t>(i - from) * 320);
    }
  }
  int Start(const std::string& path) { return recorder_->Start(path.c_str(), video_, audio_, 320, 240); }
  // A recorder of its own for the next case.
  void Fresh() {
    recorder_->FinishOnDelete();
    collector_.Start();
    recorder_ = std::make_unique<CameraRecorder>(host_, collector_);
  }
  // Stops, waits until the file is finished, and decodes it: ffmpeg's
  // complaints, "" when none.
  std::string Finish() {
    recorder_->Stop();
    collector_.Stop();
    collector_.Start();
    std::string log;
    return media_probe::DecodeAll(path_, &log) == 0 ? log : "decode failed: " + log;
  }

  static inline std::string clipDir_;
  static inline Clip short_, long_;
  const Clip* clip_ = nullptr;
  std::string dir_, path_;
  std::unique_ptr<FakeClock> clock_;
  Host host_;
  tagSdpVideoInfo video_{};
  tagSdpAudioInfo audio_{};
  MP4Collector collector_;
  std::unique_ptr<CameraRecorder> recorder_;
};

// 50 pictures, a stall, 25 more: through a reconnect (a new session with a
// new RTP base) or within the session (its RTP clock followed the wall
// clock, or counted pictures only). The picture after the stall is as far
// behind the one before as it arrived (after a new session or a stall past
// 10 s: the nearest whole number of pictures, which every reader plays in
// time); so is the sound. The last picture before the stall stays where it
// came, one picture after the one before it.
TEST_F(RecorderTimelineTest, AStallKeepsItsLengthWhateverTheNewSessionsClock) {
  struct Case {
    int stallMs;
    bool newSession;
    uint32_t newVideoBase;  // of the session after the stall
    bool stampsCountPictures = false;  // within the session: the stamps did not move on with the stall
  };
  const Case cases[] = {
      {2500, false, 0}, {15000, false, 0}, {15000, false, 0, true}, {60000, false, 0},
      {3000, true, 0x7A31C000u}, {5000, true, 1000}, {10000, true, 0xFFFF0000u},
      {60000, true, 0x00001234u},
      {2 * 3600 * 1000, true, 0x55555555u},  // away for hours: not all of it silence
      {5000, true, 0x40000000u + 40 * kStep},  // a new base a little behind the old stamps
      {6012, true, 0x12345678u},               // a gap off the pictures' rhythm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stallMs) + " ms" + (c.newSession ? ", new session" : ""));
    Fresh();
    path_ = dir_ + "/stall" + std::to_string(&c - cases) + ".mp4";
    ASSERT_EQ(Start(path_), 0);
    const uint32_t base = 0x40000000u;
    FeedSession(0, 50, base, 0x1000);
    clock_->Advance(static_cast<uint64_t>(c.stallMs));
    if (c.newSession) {
      recorder_->OnSessionStart();
      FeedSession(50, 75, c.newVideoBase, 0x9000000);
    } else if (c.stampsCountPictures) {
      FeedSession(50, 75, base + 50 * kStep, 0x1000 + 50 * 320);
    } else {
      // Pictures and sound stamped by the camera's wall clock.
      FeedSession(50, 75, base + 50 * kStep + static_cast<uint32_t>(c.stallMs) * 90,
                  0x1000 + 50 * 320 + static_cast<uint32_t>(c.stallMs) * 8);
    }
    EXPECT_EQ(Finish(), "");
    const std::vector<double> pts = reccheck::VideoPacketTimes(path_);
    ASSERT_EQ(pts.size(), 75u);
    const int gapMs = kPictureMs + c.stallMs;
    const int pictures = (gapMs + kPictureMs / 2) / kPictureMs;
    const bool measured = c.newSession || c.stallMs >= 10000;
    const double gap = (measured ? pictures * kPictureMs : gapMs) / 1000.0;
    EXPECT_NEAR(pts[50] - pts[49], gap, 0.002);
    // Every other picture one frame after the one before.
    for (size_t i = 1; i < pts.size(); ++i) {
      if (i != 50) {
        EXPECT_NEAR(pts[i] - pts[i - 1], 0.040, 0.002) << i;
      }
    }
    if (measured) {
      // The sound's gap holds silence (ten minutes at most, the rest is the
      // last silent packet's length): it ends with the pictures.
      EXPECT_NEAR(reccheck::AudioSeconds(path_), pts.back() + 0.040, 0.025);
    }
  }
}

// A stall of 15 s within the session, the stream fed as RTP through the
// demultiplexer: each picture is complete at its marker bit, so the last one
// before the stall is in the file then, dated at its arrival. A file cut
// during the stall (a drive that fails, a kill) keeps it where it came, as
// the finished file does, the stall behind it; one sample a picture, whole
// (multi-slice pictures with their delimiters and sets included). A camera
// that marks every packet has its pictures end where the next begins: each
// stays whole, and the last before the stall reaches the file after it.
TEST_F(RecorderTimelineTest, TheLastPictureBeforeAStallIsKeptAtItsMarkerDatedAtItsArrival) {
  struct Case {
    const Clip* clip;
    bool markEvery;
    size_t kept;  // pictures in the file during the stall
    const char* name;
  };
  const Case cases[] = {{&short_, false, 50, "one slice a picture"},
                        {&long_, false, 50, "three slices and a delimiter a picture"},
                        {&long_, true, 49, "every packet marked"}};
  for (const Case& c : cases) {
    const Clip* clip = c.clip;
    SCOPED_TRACE(c.name);
    Fresh();
    UseClip(*clip);
    path_ = dir_ + "/marker" + std::to_string(&c - cases) + ".mp4";
    const std::string cut = path_ + ".cut.mp4";
    ASSERT_EQ(Start(path_), 0);
    CRtspDemux demux;
    demux.Init();
    DemuxToRecorder toRecorder(demux, *recorder_);
    demux.SetCB(&toRecorder);
    uint16_t videoSeq = 0, audioSeq = 0;
    auto feed = [&](int i, uint32_t videoStamp, uint32_t audioStamp) {
      Bytes wire = PictureRtp((*clip_)[static_cast<size_t>(i)], videoStamp, &videoSeq, c.markEvery);
      ASSERT_EQ(demux.Input(wire.data(), static_cast<int>(wire.size())), 0);
      for (uint32_t k = 0; k < 2; ++k) {
        Bytes sound;
        AddRtp(sound, 2, 0, true, audioStamp + 160u * k, audioSeq++, Bytes(160, 0xFF));
        ASSERT_EQ(demux.Input(sound.data(), static_cast<int>(sound.size())), 0);
        clock_->Advance(kPictureMs / 2);
      }
    };
    const uint32_t base = 0x40000000u;
    for (int i = 0; i < 50; ++i) feed(i, base + static_cast<uint32_t>(i) * kStep, 0x1000 + static_cast<uint32_t>(i) * 320);
    clock_->Advance(15000);
    std::filesystem::copy_file(path_, cut);  // as the stall leaves it
    for (int i = 50; i < 75; ++i) {
      feed(i, base + static_cast<uint32_t>(i) * kStep + 15000 * 90,
           0x1000 + static_cast<uint32_t>(i) * 320 + 15000 * 8);
    }
    EXPECT_EQ(Finish(), "");
    MP4::CMP4Repair repair;
    ASSERT_EQ(repair.Open(cut.c_str()), 0);
    ASSERT_EQ(repair.Repair(), 0);
    repair.Close();
    const std::vector<double> finished = reccheck::VideoPacketTimes(path_), kept = reccheck::VideoPacketTimes(cut);
    ASSERT_EQ(finished.size(), 75u);
    EXPECT_EQ(reccheck::ReadVideoSamples(path_).size(), 75u) << "one sample a picture";
    EXPECT_NEAR(finished[49] - finished[48], 0.040, 0.002) << "the last picture before the stall where it came";
    EXPECT_NEAR(finished[50] - finished[49], 15.040, 0.002);
    ASSERT_EQ(kept.size(), c.kept) << "the last picture before the stall reached the file at its marker";
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_NEAR(kept[i], finished[i], 1e-6) << "picture " << i;
    std::string log;
    EXPECT_EQ(media_probe::DecodeAll(cut, &log), 0) << log;
    EXPECT_EQ(log, "");
  }
}

// Stamps that pass 2^32 inside one session are a wrap, not a new time base.
TEST_F(RecorderTimelineTest, AWrapInsideASessionStaysAWrap) {
  path_ = dir_ + "/wrap.mp4";
  ASSERT_EQ(Start(path_), 0);
  FeedSession(0, 75, 0xFFFFFFFFu - 30 * kStep, 0xFFFFFFFFu - 20 * 320);
  EXPECT_EQ(Finish(), "");
  const std::vector<double> pts = reccheck::VideoPacketTimes(path_);
  ASSERT_EQ(pts.size(), 75u);
  // Not a tick lost across the wrap (ffprobe shows microseconds; a tick is 11).
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_NEAR(pts[i] - pts[i - 1], 0.040, 2e-6) << i;
  EXPECT_NEAR(pts.back() - pts.front(), 74 * 0.040, 2e-6);
  EXPECT_NEAR(reccheck::AudioSeconds(path_), 3.0, 0.025);
}

// Record pressed k pictures into the stream: the file begins at the key
// picture at or before the press (0, or 250 after it) and holds every
// picture from there, one sample each, though each picture is five or more
// units and the key pictures are ten seconds apart.
TEST_F(RecorderTimelineTest, RecordAtAnyPointOfALongGopKeepsEveryPictureFromTheKeyBefore) {
  UseClip(long_);
  ASSERT_TRUE(IsKey(long_[0]));
  ASSERT_TRUE(IsKey(long_[250]));
  for (int k : {1, 12, 31, 100, 249, 250, 251, 259}) {
    SCOPED_TRACE("pressed after " + std::to_string(k) + " pictures");
    Fresh();
    path_ = dir_ + "/press" + std::to_string(k) + ".mp4";
    for (int i = 0; i < k; ++i) FeedPicture(i, static_cast<uint32_t>(i) * kStep, static_cast<uint32_t>(i) * 320);
    ASSERT_EQ(Start(path_), 0);
    for (int i = k; i < 260; ++i) FeedPicture(i, static_cast<uint32_t>(i) * kStep, static_cast<uint32_t>(i) * 320);
    EXPECT_EQ(Finish(), "");
    const int first = k <= 250 ? 0 : 250;
    std::vector<reccheck::Sample> samples = reccheck::ReadVideoSamples(path_);
    ASSERT_EQ(samples.size(), static_cast<size_t>(260 - first));
    EXPECT_TRUE(samples.front().key);
    for (size_t i = 0; i < samples.size(); ++i) {
      int slices = 0;
      for (const Bytes& u : reccheck::Units(samples[i].data)) {
        slices += (u[0] & 0x1F) == 1 || (u[0] & 0x1F) == 5;
      }
      ASSERT_EQ(slices, 3) << i;
    }
    std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path_);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].decoded, 260 - first);
    // The sound that came with those pictures starts with them.
    EXPECT_NEAR(reccheck::AudioSeconds(path_), (260 - first) * 0.040, 0.025);
  }
}

// The buffer reaches back to the newest key picture, but not without bound:
// a stream that sends none for long keeps the newest pictures only.
TEST_F(RecorderTimelineTest, PreRecordBufferStaysBounded) {
  UseClip(long_);
  uint32_t stamp = 0;
  for (int i = 0; i < 250; ++i, stamp += kStep) FeedPicture(i, stamp, 0, false);
  EXPECT_EQ(recorder_->PreRecordPictures(), 250u);
  for (int i = 250; i < 260; ++i, stamp += kStep) FeedPicture(i, stamp, 0, false);
  EXPECT_EQ(recorder_->PreRecordPictures(), static_cast<size_t>(CameraRecorder::kPreRecordFrames));
  size_t most = 0;
  for (int n = 0; n < CameraRecorder::kPreRecordMaxPictures + 100; ++n, stamp += kStep) {
    FeedPicture(1 + n % 249, stamp, 0, false);
    most = std::max(most, recorder_->PreRecordPictures());
  }
  EXPECT_EQ(most, static_cast<size_t>(CameraRecorder::kPreRecordMaxPictures));
  // With its key picture gone the buffer holds no start: the newest only.
  EXPECT_EQ(recorder_->PreRecordPictures(), static_cast<size_t>(CameraRecorder::kPreRecordFrames));
}

// A start that cannot record says so in its result and its event, and
// leaves what is at the path as it was; a FIFO or a device is refused at
// once, never opened to wait for a reader.
TEST_F(RecorderTimelineTest, RefusedStartsAreReportedAndChangeNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "a device node needs root";
  std::filesystem::create_directories(dir_ + "/folder");
  const std::string fifo = dir_ + "/fifo.mp4";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A null device of the test's own: a start that went wrong must not
  // touch the machine's.
  const std::string device = dir_ + "/null";
  ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  const std::string held = dir_ + "/held.mp4";
  {
    FILE* f = fopen(held.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("a recording", f);
    fclose(f);
  }
  for (const std::string& path : {fifo, dir_ + "/folder", device, held}) {
    SCOPED_TRACE(path);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    host_.events.clear();
    EXPECT_EQ(Start(path), CameraRecorder::kRecordFailed);
    EXPECT_FALSE(recorder_->IsRecording());
    EXPECT_EQ(host_.events, std::vector<std::string>{"event=EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=-1\r\n"});
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
  }
  EXPECT_EQ(mf::ReadFile(held), (Bytes{'a', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 'i', 'n', 'g'}));
  // A running recording refuses a second start and goes on.
  path_ = dir_ + "/runs.mp4";
  ASSERT_EQ(Start(path_), 0);
  FeedSession(0, 30, 0, 0);
  host_.events.clear();
  EXPECT_EQ(Start(dir_ + "/second.mp4"), CameraRecorder::kRecordFailed);
  EXPECT_TRUE(host_.Has("event=EVT_StartRecord\r\nfilePath=" + dir_ + "/second.mp4\r\nerror=-1\r\n"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/second.mp4"));
  EXPECT_TRUE(recorder_->IsRecording());
  FeedSession(30, 75, 30 * kStep, 30 * 320);
  EXPECT_EQ(Finish(), "");
  EXPECT_EQ(reccheck::ReadVideoSamples(path_).size(), 75u);
}

// No key picture came before the stop (nor before the device went): no
// file, and the stop event carries the error, so that no time line lists it.
TEST_F(RecorderTimelineTest, ARecordingOfNoPictureLeavesNoFile) {
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "device deleted" : "stopped");
    path_ = dir_ + (deleted ? "/deleted.mp4" : "/stopped.mp4");
    FeedSession(1, 2, kStep, 320);
    ASSERT_EQ(Start(path_), 0);
    host_.events.clear();
    // Predicted pictures and sound only.
    FeedSession(2, 24, 2 * kStep, 640);
    EXPECT_TRUE(std::filesystem::exists(path_));
    if (deleted) {
      recorder_->FinishOnDelete();
    } else {
      EXPECT_EQ(recorder_->Stop(), 0);
    }
    EXPECT_EQ(host_.events,
              std::vector<std::string>{"event=EVT_StopRecord\r\nfilePath=" + path_ + "\r\nerror=-1\r\n"});
    Fresh();
    EXPECT_FALSE(std::filesystem::exists(path_));
  }
}

}  // namespace

namespace {

// The value of key in an event text; -1 when absent.
int64_t EventValue(const std::string& event, const std::string& key) {
  const size_t at = event.find(key + "=");
  if (at == std::string::npos) return -1;
  return std::stoll(event.substr(at + key.size() + 1));
}

const std::string* FindEvent(const std::vector<std::string>& events, const std::string& head) {
  for (const std::string& e : events) {
    if (e.rfind(head, 0) == 0) return &e;
  }
  return nullptr;
}


// A stall of 15 s within the session, cut off after it as a killed writer
// leaves the file: the repair puts every picture and sound packet where the
// finished file has them, the gap included.
TEST_F(RecorderTimelineTest, AFileCutAfterALongStallWithinTheSessionRepairsToTheFinishedTimeLine) {
  path_ = dir_ + "/stall.mp4";
  const std::string cut = dir_ + "/stall_cut.mp4";
  ASSERT_EQ(Start(path_), 0);
  const uint32_t base = 0x40000000u;
  FeedSession(0, 50, base, 0x1000);
  clock_->Advance(15000);
  for (int i = 50; i < 70; ++i) {
    FeedPicture(i, base + static_cast<uint32_t>(i) * kStep + 15000 * 90,
                0x1000 + static_cast<uint32_t>(i) * 320 + 15000 * 8);
  }
  std::filesystem::copy_file(path_, cut);
  for (int i = 70; i < 75; ++i) {
    FeedPicture(i, base + static_cast<uint32_t>(i) * kStep + 15000 * 90,
                0x1000 + static_cast<uint32_t>(i) * 320 + 15000 * 8);
  }
  EXPECT_EQ(Finish(), "");
  MP4::CMP4Repair repair;
  ASSERT_EQ(repair.Open(cut.c_str()), 0);
  ASSERT_EQ(repair.Repair(), 0);
  repair.Close();
  const std::vector<double> finished = reccheck::VideoPacketTimes(path_), repaired = reccheck::VideoPacketTimes(cut);
  ASSERT_EQ(finished.size(), 75u);
  ASSERT_GE(repaired.size(), 65u);
  ASSERT_LT(repaired.size(), 70u);
  EXPECT_NEAR(finished[50] - finished[49], 15.040, 0.002);
  EXPECT_NEAR(finished[49] - finished[48], 0.040, 0.002) << "the last picture before the stall where it came";
  for (size_t i = 0; i < repaired.size(); ++i) ASSERT_NEAR(repaired[i], finished[i], 1e-6) << "picture " << i;
  const std::vector<double> finishedSound = reccheck::AudioPacketTimes(path_), repairedSound = reccheck::AudioPacketTimes(cut);
  ASSERT_GT(repairedSound.size(), 100u);
  ASSERT_LE(repairedSound.size(), finishedSound.size());
  for (size_t i = 0; i < repairedSound.size(); ++i) ASSERT_NEAR(repairedSound[i], finishedSound[i], 1e-6) << "sound packet " << i;
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(cut, &log), 0) << log;
  EXPECT_EQ(log, "");
}

// A namer that names each file after the time it is given, and keeps what
// it was asked.
struct Namer {
  std::string dir;
  std::vector<int64_t> asked;
  RecordNamer Fn() {
    return [this](int64_t ms) {
      asked.push_back(ms);
      return dir + "/named_" + std::to_string(ms) + ".mp4";
    };
  }
  std::string PathOf(int64_t ms) const { return dir + "/named_" + std::to_string(ms) + ".mp4"; }
};

// A start with a namer names the file after the buffered key picture it
// begins with, by the wall clock: the name, the start event and the stop
// event tell the same time.
TEST_F(RecorderTimelineTest, AStartIsNamedAfterTheKeyPictureItBeginsWith) {
  Namer namer;
  namer.dir = dir_;
  int64_t keyWall = 0;
  for (int i = 0; i < 35; ++i) {
    if (i == 25) keyWall = platform::WallClockMs();
    FeedPicture(i, static_cast<uint32_t>(i) * kStep, static_cast<uint32_t>(i) * 320);
  }
  ASSERT_EQ(recorder_->Start("", video_, audio_, 320, 240, namer.Fn()), 0);
  ASSERT_EQ(namer.asked, std::vector<int64_t>{keyWall});
  path_ = namer.PathOf(keyWall);
  const std::string* start = FindEvent(host_.events, "event=EVT_StartRecord\r\nfilePath=" + path_ + "\r\nerror=0\r\n");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(EventValue(*start, "firstPictureMs"), keyWall);
  FeedSession(35, 50, 35 * kStep, 35 * 320);
  host_.events.clear();
  EXPECT_EQ(Finish(), "");
  ASSERT_EQ(host_.events.size(), 1u);
  EXPECT_EQ(EventValue(host_.events[0], "firstPictureMs"), keyWall);
  EXPECT_EQ(reccheck::ReadVideoSamples(path_).size(), 25u);
}

// A start writes the buffered pictures from the key picture on before it
// tells of the start: a kill right after the event (whose row then names
// the file) leaves those pictures, which the repair rebuilds.
TEST_F(RecorderTimelineTest, AStartsPicturesAreInTheFileWhenItIsTold) {
  path_ = dir_ + "/told.mp4";
  const std::string killed = dir_ + "/told_killed.mp4";
  FeedSession(0, 35, 0, 0);  // key pictures 0 and 25
  host_.onEvent = [&](const std::string& text) {
    if (text.rfind("event=EVT_StartRecord", 0) == 0) std::filesystem::copy_file(path_, killed);
  };
  ASSERT_EQ(Start(path_), 0);
  host_.onEvent = nullptr;
  ASSERT_TRUE(std::filesystem::exists(killed));
  MP4::CMP4Repair repair;
  ASSERT_EQ(repair.Open(killed.c_str()), 0);
  ASSERT_EQ(repair.Repair(), 0);
  repair.Close();
  const auto streams = media_probe::ProbeStreams(killed);
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0].packets, 9);  // 25 to 33; 34 was being gathered
  EXPECT_EQ(streams[0].decoded, 9);
  FeedSession(35, 50, 35 * kStep, 35 * 320);
  EXPECT_EQ(Finish(), "");
  EXPECT_EQ(reccheck::ReadVideoSamples(path_).size(), 25u);
}

// A switch asked 210 pictures (8.4 s) before the next key picture, with the
// wall clock set back an hour meanwhile: the next file is made at that key
// picture and named after it by the wall clock then; its start event comes
// once that picture is in the file, after the running file's stop, with
// that time; no picture twice, none missing. A stop before that key picture
// makes and names nothing.
TEST_F(RecorderTimelineTest, ASwitchedFileIsNamedAfterItsFirstPictureByTheWallClockThen) {
  UseClip(long_);
  const std::string a = dir_ + "/a.mp4";
  FeedSession(0, 10, 0, 0);
  ASSERT_EQ(Start(a), 0);
  FeedSession(10, 40, 10 * kStep, 10 * 320);
  Namer namer;
  namer.dir = dir_;
  host_.events.clear();
  ASSERT_EQ(recorder_->Switch("", video_, audio_, 320, 240, namer.Fn()), 0);
  EXPECT_TRUE(host_.events.empty()) << "nothing to tell before its first picture";
  clock_->StepWall(-3600 * 1000);
  FeedSession(40, 250, 40 * kStep, 40 * 320);
  EXPECT_TRUE(namer.asked.empty());
  EXPECT_TRUE(host_.events.empty());
  const int64_t keyWall = platform::WallClockMs();
  // What a kill right after the start event leaves of the file.
  const std::string killed = dir_ + "/killed_b.mp4";
  host_.onEvent = [&](const std::string& text) {
    if (text.rfind("event=EVT_StartRecord", 0) == 0) std::filesystem::copy_file(namer.PathOf(keyWall), killed);
  };
  FeedSession(250, 251, 250 * kStep, 250 * 320);
  ASSERT_EQ(namer.asked, std::vector<int64_t>{keyWall});
  const std::string b = namer.PathOf(keyWall);
  ASSERT_EQ(host_.events.size(), 1u) << "its start is told once its first picture is in the file";
  FeedSession(251, 260, 251 * kStep, 251 * 320);
  ASSERT_EQ(host_.events.size(), 2u);
  EXPECT_EQ(host_.events[0].rfind("event=EVT_StopRecord\r\nfilePath=" + a + "\r\nerror=0\r\n", 0), 0u);
  EXPECT_EQ(host_.events[1].rfind("event=EVT_StartRecord\r\nfilePath=" + b + "\r\nerror=0\r\n", 0), 0u);
  EXPECT_EQ(EventValue(host_.events[1], "firstPictureMs"), keyWall);
  EXPECT_EQ(recorder_->Path(), CStringEx(b.c_str()));
  path_ = b;
  host_.events.clear();
  EXPECT_EQ(Finish(), "");
  ASSERT_EQ(host_.events.size(), 1u);
  EXPECT_EQ(EventValue(host_.events[0], "firstPictureMs"), keyWall);
  const std::vector<reccheck::Sample> inA = reccheck::ReadVideoSamples(a), inB = reccheck::ReadVideoSamples(b);
  EXPECT_EQ(inA.size(), 250u);
  ASSERT_EQ(inB.size(), 10u);
  EXPECT_TRUE(inB.front().key);
  host_.onEvent = nullptr;
  MP4::CMP4Repair repair;
  ASSERT_EQ(repair.Open(killed.c_str()), 0);
  ASSERT_EQ(repair.Repair(), 0) << "the key picture is in the file";
  repair.Close();

  Fresh();
  UseClip(short_);
  namer.asked.clear();
  const std::string c = dir_ + "/c.mp4";
  FeedSession(0, 5, 0, 0);
  ASSERT_EQ(Start(c), 0);
  FeedSession(5, 30, 5 * kStep, 5 * 320);
  ASSERT_EQ(recorder_->Switch("", video_, audio_, 320, 240, namer.Fn()), 0);
  FeedSession(30, 40, 30 * kStep, 30 * 320);
  host_.events.clear();
  path_ = c;
  EXPECT_EQ(Finish(), "");
  ASSERT_EQ(host_.events.size(), 1u);
  EXPECT_EQ(host_.events[0].rfind("event=EVT_StopRecord\r\nfilePath=" + c + "\r\nerror=0\r\n", 0), 0u);
  EXPECT_TRUE(namer.asked.empty());
  EXPECT_EQ(reccheck::ReadVideoSamples(c).size(), 40u);
}

}  // namespace

// A start in the middle of a GOP: the file, its start event and its stop
// event begin at the key picture before the start (not at the start) and
// end at the last picture written; the times keep the pictures' spacing.
TEST_F(RecorderTimelineTest, PictureTimesAreThoseOfTheFilesFirstAndLastPicture) {
  path_ = dir_ + "/times.mp4";
  uint64_t keyArrival = 0;
  for (int i = 0; i < 35; ++i) {
    if (i == 25) keyArrival = platform::NowMs();
    FeedPicture(i, static_cast<uint32_t>(i) * kStep, static_cast<uint32_t>(i) * 320);
  }
  const int64_t behind = static_cast<int64_t>(platform::NowMs() - keyArrival);
  const int64_t wallBefore = platform::WallClockMs();
  ASSERT_EQ(Start(path_), 0);
  const int64_t wallAfter = platform::WallClockMs();
  const std::string* start = FindEvent(host_.events, "event=EVT_StartRecord\r\nfilePath=" + path_ + "\r\nerror=0\r\n");
  ASSERT_NE(start, nullptr);
  const int64_t first = EventValue(*start, "firstPictureMs");
  EXPECT_GE(first, wallBefore - behind);
  EXPECT_LE(first, wallAfter - behind);
  EXPECT_EQ(recorder_->PictureTimesText(), CStringEx(start->substr(start->find("firstPictureMs")).c_str()));

  uint64_t lastArrival = 0;
  for (int i = 35; i < 75; ++i) {
    lastArrival = platform::NowMs();
    FeedPicture(i, static_cast<uint32_t>(i) * kStep, static_cast<uint32_t>(i) * 320);
  }
  host_.events.clear();
  EXPECT_EQ(Finish(), "");
  ASSERT_EQ(host_.events.size(), 1u);
  EXPECT_EQ(EventValue(host_.events[0], "firstPictureMs"), first);
  EXPECT_EQ(EventValue(host_.events[0], "lastPictureMs"), first + static_cast<int64_t>(lastArrival - keyArrival));
  EXPECT_EQ(reccheck::ReadVideoSamples(path_).size(), 50u);
}

// A switch goes on at the next key picture: the first file holds every
// picture before it, the next one every picture from it, none twice; the
// stop of the first comes when the next one takes over, and its last
// picture is the one before the next file's first. A stop before that key
// picture leaves the next file unmade.
TEST_F(RecorderTimelineTest, ASwitchContinuesWithNoPictureTwiceAndNoneMissing) {
  const std::string a = dir_ + "/a.mp4", b = dir_ + "/b.mp4";
  FeedSession(0, 10, 0, 0);
  ASSERT_EQ(Start(a), 0);
  uint64_t arrival[75] = {};
  auto feed = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      arrival[i] = platform::NowMs();
      FeedPicture(i, static_cast<uint32_t>(i) * kStep, static_cast<uint32_t>(i) * 320);
    }
  };
  feed(10, 40);
  host_.events.clear();
  ASSERT_EQ(recorder_->Switch(b.c_str(), video_, audio_, 320, 240), 0);
  ASSERT_EQ(host_.events.size(), 1u);
  EXPECT_EQ(host_.events[0], "event=EVT_StartRecord\r\nfilePath=" + b + "\r\nerror=0\r\n");
  EXPECT_TRUE(recorder_->IsRecording());
  feed(40, 50);
  EXPECT_EQ(host_.events.size(), 1u) << "the first file runs until the next key picture";
  EXPECT_EQ(recorder_->Path(), CStringEx(a.c_str()));
  feed(50, 75);
  ASSERT_EQ(host_.events.size(), 2u);
  const std::string stopA = host_.events[1];
  EXPECT_EQ(stopA.rfind("event=EVT_StopRecord\r\nfilePath=" + a + "\r\nerror=0\r\n", 0), 0u) << stopA;
  const int64_t aFirst = EventValue(stopA, "firstPictureMs");
  // The first file began at key picture 0, ten pictures before arrival[10].
  EXPECT_EQ(EventValue(stopA, "lastPictureMs"), aFirst + static_cast<int64_t>(arrival[49] - arrival[10]) + 10 * kPictureMs);
  EXPECT_EQ(recorder_->Path(), CStringEx(b.c_str()));
  path_ = b;
  host_.events.clear();
  EXPECT_EQ(Finish(), "");
  ASSERT_EQ(host_.events.size(), 1u);
  const int64_t bFirst = EventValue(host_.events[0], "firstPictureMs");
  EXPECT_EQ(bFirst - EventValue(stopA, "lastPictureMs"), kPictureMs) << "one picture apart";
  EXPECT_EQ(EventValue(host_.events[0], "lastPictureMs"), bFirst + static_cast<int64_t>(arrival[74] - arrival[50]));

  // Every picture once: the first file from the key picture 0 to 49, the
  // next from key picture 50 on; both decode.
  const std::vector<reccheck::Sample> inA = reccheck::ReadVideoSamples(a), inB = reccheck::ReadVideoSamples(b);
  ASSERT_EQ(inA.size(), 50u);
  ASSERT_EQ(inB.size(), 25u);
  EXPECT_TRUE(inB.front().key);
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(a, &log), 0) << log;
  EXPECT_EQ(log, "");

  // A stop before the next key picture: the running file ends there, the
  // next one is never made.
  const std::string c = dir_ + "/c.mp4", d = dir_ + "/d.mp4";
  Fresh();
  FeedSession(0, 5, 0, 0);
  ASSERT_EQ(Start(c), 0);
  FeedSession(5, 30, 5 * kStep, 5 * 320);
  ASSERT_EQ(recorder_->Switch(d.c_str(), video_, audio_, 320, 240), 0);
  FeedSession(30, 40, 30 * kStep, 30 * 320);
  host_.events.clear();
  path_ = c;
  EXPECT_EQ(Finish(), "");
  ASSERT_EQ(host_.events.size(), 2u);
  EXPECT_EQ(host_.events[0].rfind("event=EVT_StopRecord\r\nfilePath=" + c + "\r\nerror=0\r\n", 0), 0u);
  EXPECT_EQ(host_.events[1], "event=EVT_StopRecord\r\nfilePath=" + d + "\r\nerror=-1\r\n");
  EXPECT_EQ(reccheck::ReadVideoSamples(c).size(), 40u);
  EXPECT_FALSE(std::filesystem::exists(d));
}

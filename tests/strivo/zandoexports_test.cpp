// The exported recording functions: ffmpeg-made H.264 and H.265 streams
// written NAL unit by NAL unit give files that ffprobe and our reader play,
// with the given parameter sets in the sample description (one of them longer
// than 57 bytes, where the Base64 text wraps); downloads whose audio
// interleaves get one audio track each; bad handles and arguments are refused
// without touching freed memory; snapshots of planar pictures.
#include "zandoexports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base_trace_capture.h"
#include "debugtrace.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/recording_check.h"
#include "support/wait.h"
#include "videorenderbase.h"

namespace {

namespace mf = media_fixtures;
using reccheck::Bytes;

// One encoded stream split into pictures. The vps stays empty for H.264, and an empty pictures
// list means that encoding failed.
struct Clip {
  bool hevc = false;
  Bytes vps, sps, pps;
  std::vector<std::vector<Bytes>> pictures;  // NAL units without start codes
};

// A stream whose parameter sets are long: scaling lists make the H.264 PPS
// 144 bytes, VUI and HRD data the H.265 SPS 58 bytes.
Clip Encode(const std::string& dir, bool hevc) {
  Clip clip;
  clip.hevc = hevc;
  std::string out = dir + (hevc ? "/c.h265" : "/c.h264");
  // 50 frames at 25 a second make two seconds of video, the duration the recording is checked for
  // later.
  std::vector<std::string> argv = {"ffmpeg",    "-v",    "error",    "-y",
                                   "-f",        "lavfi", "-i",       "testsrc=size=320x240:rate=25",
                                   "-frames:v", "50",    "-pix_fmt", "yuv420p"};
  if (hevc) {
    argv.insert(argv.end(),
                {"-c:v", "libx265", "-x265-params",
                 "log-level=none:keyint=25:hrd=1:vbv-maxrate=1000:vbv-bufsize=1000:colorprim=bt709:"
                 "transfer=bt709:colormatrix=bt709:chromaloc=2:overscan=show:videoformat=component:"
                 "sar=3:display-window=2,2,2,2:range=full:scaling-list=default",
                 "-f", "hevc", out});
  } else {
    std::string l16, l64;
    // The 4x4 lists run from 6 to 51 and the 8x8 lists from 7 to 70, so they have to be spelled
    // out in the stream.
    for (int i = 0; i < 16; ++i) l16 += (i ? "," : "") + std::to_string(6 + 3 * i);
    for (int i = 0; i < 64; ++i) l64 += (i ? "," : "") + std::to_string(7 + i);
    argv.insert(argv.end(), {"-c:v", "libx264", "-profile:v", "high", "-g", "25", "-x264-params",
                             "cqm4i=" + l16 + ":cqm4p=" + l16 + ":cqm8i=" + l64 + ":cqm8p=" + l64, "-bsf:v",
                             "h264_mp4toannexb", "-f", "h264", out});
  }
  // The clip goes back without pictures; SetUp turns that into a failure of each test of the
  // fixture.
  if (mf::Run(argv) != 0) return clip;
  for (const Bytes& au : mf::SplitAccessUnits(mf::ReadFile(out), hevc)) {
    std::vector<Bytes> units = reccheck::SplitNalUnits(au);
    for (const Bytes& u : units) {
      int t = reccheck::NalType(u, hevc);
      // Types 32, 33 and 34 are the H.265 VPS, SPS and PPS; 7 and 8 are the H.264 SPS and PPS.
      // When a set is repeated, the last one is kept. The sets also stay among the units of their
      // picture, so they are written again as ordinary frame data.
      if (hevc ? t == 32 : false) clip.vps = u;
      if (t == (hevc ? 33 : 7)) clip.sps = u;
      if (t == (hevc ? 34 : 8)) clip.pps = u;
    }
    clip.pictures.push_back(std::move(units));
  }
  return clip;
}

// What the writer's lenient decoder gives back for a set: its bytes, then the
// zero bytes that the Base64 fill characters stand for.
void ExpectSet(const Bytes& stored, const Bytes& given, const char* what) {
  // Must be fatal: std::equal below reads given.size() bytes from stored and would run past the
  // end of a shorter one.
  ASSERT_GE(stored.size(), given.size()) << what;
  EXPECT_TRUE(std::equal(given.begin(), given.end(), stored.begin())) << what;
  // The size is rounded up to a multiple of three: 58 bytes come back as 60, while 144 stay 144.
  EXPECT_EQ(stored.size(), (given.size() + 2) / 3 * 3) << what;
  EXPECT_TRUE(std::all_of(stored.begin() + static_cast<long>(given.size()), stored.end(), [](uint8_t b) {
    return b == 0;
  })) << what;
}

// The two clips are encoded once for the whole suite because that is slow, and the tests only read
// them. Each test gets its own output folder, so recordings of one test cannot block the paths of
// another.
class ZandoExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves the clips empty, so a machine without ffmpeg fails in SetUp instead of skipping.
    if (!mf::HaveFfmpeg()) return;
    dir_ = mf::MakeTempDir("zando");
    h264_ = Encode(dir_, false);
    h265_ = Encode(dir_, true);
  }
  static void TearDownTestSuite() { mf::RemoveTree(dir_); }
  void SetUp() override {
    ASSERT_FALSE(h264_.pictures.empty() || h265_.pictures.empty())
      << "no ffmpeg with libx264 and libx265 (scripts/bootstrap installs it)";
    out_ = mf::MakeTempDir("zando-out");
  }
  void TearDown() override { mf::RemoveTree(out_); }

  static unsigned Open(const std::string& path, const Clip& c, unsigned audioCodec) {
    // A null VPS is refused even for H.264, and data() of an empty vector may be null, so H.264
    // clips pass this one-byte array with length 0.
    static const char kEmpty[1] = {0};
    const char* vps = c.vps.empty() ? kEmpty : reinterpret_cast<const char*>(c.vps.data());
    return ZANDO_OpenMp4File(path.c_str(), 96, audioCodec, 320, 240,
                             reinterpret_cast<const char*>(c.sps.data()), static_cast<unsigned>(c.sps.size()),
                             reinterpret_cast<const char*>(c.pps.data()), static_cast<unsigned>(c.pps.size()),
                             vps, static_cast<unsigned>(c.vps.size()));
  }
  // All units of a picture carry the same timestamp, which is what joins them into one sample.
  // Pictures are 3600 ticks apart: 50 of them cover 180000 ticks, which the probe must report as
  // 2.0 seconds, so the clock runs at 90000 a second.
  static void WritePicture(unsigned h, const Clip& c, size_t i) {
    for (const Bytes& u : c.pictures[i]) {
      // The call gets a copy, so the clip shared by the suite cannot be altered through the
      // pointer.
      Bytes copy = u;
      ZANDO_WriteFrame(h, true, copy.data(), static_cast<int>(copy.size()), static_cast<unsigned>(3600 * i));
    }
  }

  static inline std::string dir_;
  static inline Clip h264_, h265_;
  std::string out_;
};

TEST_F(ZandoExports, StreamsRecordWithTheirOwnParameterSets) {
  // 57 bytes make 76 Base64 characters, one full line. Without a longer set in each clip the
  // wrapped text would go untested, so a change of encoder settings must keep these true.
  ASSERT_GT(h264_.pps.size(), 57u);
  ASSERT_GT(h265_.sps.size(), 57u);
  for (const Clip* c : {&h264_, &h265_}) {
    SCOPED_TRACE(c->hevc ? "H.265" : "H.264");
    const std::string path = out_ + (c->hevc ? "/h265.mp4" : "/h264.mp4");
    unsigned h = Open(path, *c, 0);
    ASSERT_NE(h, 0u);
    for (size_t i = 0; i < c->pictures.size(); ++i) WritePicture(h, *c, i);
    // The file is examined only after the close, when the recording is finished.
    ZANDO_CloseMp4File(h);

    EXPECT_EQ(reccheck::Marker(path), "QIVK");
    std::vector<Bytes> sets = reccheck::SampleDescriptionSets(path);
    if (c->hevc) {
      // The sets are expected in the order VPS, SPS, PPS; H.264 has only the last two.
      ASSERT_EQ(sets.size(), 3u);
      ExpectSet(sets[0], c->vps, "VPS");
      ExpectSet(sets[1], c->sps, "SPS");
      ExpectSet(sets[2], c->pps, "PPS");
    } else {
      ASSERT_EQ(sets.size(), 2u);
      ExpectSet(sets[0], c->sps, "SPS");
      ExpectSet(sets[1], c->pps, "PPS");
    }
    reccheck::Probe probe = reccheck::ProbeFile(path);
    EXPECT_EQ(probe.video, c->hevc ? "hevc" : "h264");
    EXPECT_NEAR(probe.duration, 2.0, 0.1);
    std::string log;
    EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;

    // One sample a picture, holding every unit of it; the IDR (IRAP)
    // pictures are the sync samples.
    std::vector<reccheck::Sample> samples = reccheck::ReadVideoSamples(path);
    // Fatal, because the loop indexes the clip's pictures by sample number.
    ASSERT_EQ(samples.size(), c->pictures.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(reccheck::Units(samples[i].data), c->pictures[i]) << i;
      const bool key = std::any_of(c->pictures[i].begin(), c->pictures[i].end(), [&](const Bytes& u) {
        const int t = reccheck::NalType(u, c->hevc);
        // H.265 types 16 to 23 are the random access range; in H.264 only type 5 is an IDR slice.
        return c->hevc ? t >= 16 && t <= 23 : t == 5;
      });
      EXPECT_EQ(samples[i].key, key) << i;
    }
  }
}

TEST_F(ZandoExports, InterleavedDownloadsGetOneAudioTrackEach) {
  BaseTraceCapture trace;
  // Tracing is on before the first open, since the test counts lines logged while frames are
  // written.
  _CDT::enableDT(true);
  const std::string a = out_ + "/a.mp4", b = out_ + "/b.mp4";
  unsigned ha = Open(a, h264_, 0), hb = Open(b, h264_, 0);
  ASSERT_NE(ha, 0u);
  ASSERT_NE(hb, 0u);
  ASSERT_NE(ha, hb);
  Bytes ulaw(160, 0xFF);
  int packets = 0;
  for (size_t i = 0; i < h264_.pictures.size(); ++i) {
    // The two downloads take turns after every picture, so audio state shared between handles
    // would show up as a missing or extra track.
    for (unsigned h : {ha, hb}) {
      for (const Bytes& u : h264_.pictures[i]) {
        Bytes copy = u;
        ZANDO_WriteDownLoadFrame(h, true, copy.data(), static_cast<int>(copy.size()),
                                 static_cast<unsigned>(3600 * i), 0);
      }
      // 160 bytes of G.711 last 20 ms at 8 kHz, so two packets fill the 40 ms of one picture.
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(
            ZANDO_WriteDownLoadFrame(h, false, ulaw.data(), 160, static_cast<unsigned>(320 * (2 * i + k)), 0),
            0);
      }
    }
    // Counted per file, not per handle written: 50 pictures give 100 packets in each recording.
    packets += 2;
  }
  ZANDO_CloseMp4File(ha);
  ZANDO_CloseMp4File(hb);
  auto lines = trace.Take();
  // One line for each handle, although each wrote many audio packets: the track is set up on the
  // first packet only.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "5|ZANDO_WriteDownLoadFrame InitAudio"), 2);
  for (const std::string& path : {a, b}) {
    reccheck::Probe probe = reccheck::ProbeFile(path);
    EXPECT_EQ(probe.audio, "pcm_mulaw") << path;
    EXPECT_EQ(probe.audioStreams, 1) << path;
    EXPECT_EQ(reccheck::CountAudioSamples(path), packets) << path;
  }
}

TEST_F(ZandoExports, BadArgumentsAndHandlesAreRefused) {
  const std::string path = out_ + "/x.mp4";
  const char set[4] = {0x67, 0x42, 0, 0x1E};
  struct Case {
    const char* what;
    const char *path, *sps, *pps, *vps;
  };
  // Each case has exactly one null pointer. The same set bytes open a file further down, so it is
  // the null that causes the refusal.
  const Case cases[] = {
      {"null path", nullptr, set, set, set},
      {"null sps", path.c_str(), nullptr, set, set},
      {"null pps", path.c_str(), set, nullptr, set},
      {"null vps, even for H.264", path.c_str(), set, set, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZANDO_OpenMp4File(c.path, 96, 0, 320, 240, c.sps, 4, c.pps, 4, c.vps, 0), 0u) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  // A folder that cannot be made: no handle, no file.
  const std::string blocked = out_ + "/file";
  // A regular file now stands where the path needs a folder, so the folder cannot be created.
  mf::Run({"touch", blocked});
  EXPECT_EQ(ZANDO_OpenMp4File((blocked + "/x.mp4").c_str(), 96, 0, 320, 240, set, 4, set, 4, set, 0), 0u);

  unsigned char frame[4] = {0x65, 0x88, 0x84, 0};
  // Zero is what a failed open returns, so a caller that ignores the failure ends up here and must
  // get -1.
  EXPECT_EQ(ZANDO_WriteFrame(0, true, frame, 4, 0), -1);
  EXPECT_EQ(ZANDO_WriteDownLoadFrame(0, false, frame, 4, 0, 0), -1);
  ZANDO_CloseMp4File(0);
  // A nonzero number that came from no open in this test has to be looked up and refused, not used
  // as it is.
  EXPECT_EQ(ZANDO_WriteFrame(0x7FFFFFF0u, true, frame, 4, 0), -1);

  unsigned h = ZANDO_OpenMp4File(path.c_str(), 96, 0, 320, 240, set, 4, set, 4, set, 0);
  ASSERT_NE(h, 0u);
  ZANDO_CloseMp4File(h);
  ZANDO_CloseMp4File(h);  // closed twice: nothing happens
  // The old handle stays refused after the double close, for video through one function and for
  // audio through the other.
  EXPECT_EQ(ZANDO_WriteFrame(h, true, frame, 4, 0), -1);
  EXPECT_EQ(ZANDO_WriteDownLoadFrame(h, false, frame, 4, 0, 0), -1);
}

// Callers name their files by the second: a second download or cloud
// recording given the path of a finished one gets no handle, and the
// finished recording stays as it was.
TEST_F(ZandoExports, APathThatHoldsARecordingGetsNoHandle) {
  const std::string path = out_ + "/14_50_17.mp4";
  const unsigned first = Open(path, h264_, 0);
  ASSERT_NE(first, 0u);
  for (size_t i = 0; i < h264_.pictures.size(); ++i) WritePicture(first, h264_, i);
  ZANDO_CloseMp4File(first);
  // The finished bytes are kept for comparison, since a refused open could still truncate or touch
  // the file.
  const Bytes finished = mf::ReadFile(path);
  ASSERT_FALSE(finished.empty());

  EXPECT_EQ(Open(path, h264_, 0), 0u);
  // The other video codec and another audio codec change nothing: the existing file alone decides.
  EXPECT_EQ(Open(path, h265_, 8), 0u);
  EXPECT_EQ(mf::ReadFile(path), finished);
  EXPECT_EQ(reccheck::Marker(path), "QIVK");
  std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path);
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0].decoded, static_cast<long>(h264_.pictures.size()));
}

// A handle closed while another thread still writes to it: the writes in
// flight finish on the live writer, later ones get -1, and the file is whole.
TEST_F(ZandoExports, CloseWhileAnotherThreadWrites) {
  const std::string path = out_ + "/race.mp4";
  unsigned h = Open(path, h264_, 0);
  ASSERT_NE(h, 0u);
  // Shared between the writer thread and the test thread, hence atomic.
  std::atomic<int> written{0}, refused{0};
  std::thread writer([&] {
    // Only a refused write ends this loop, so the handle must be closed before the join. Pictures
    // repeat from the start when the clip runs out, but the timestamp goes on rising with i. The
    // current picture is finished after a refusal, so several writes may be refused.
    for (size_t i = 0; refused.load() == 0; ++i) {
      const auto& units = h264_.pictures[i % h264_.pictures.size()];
      for (const Bytes& u : units) {
        Bytes copy = u;
        int r = ZANDO_WriteFrame(h, true, copy.data(), static_cast<int>(copy.size()),
                                 static_cast<unsigned>(3600 * i));
        (r == -1 ? refused : written)++;
      }
    }
  });
  // Over 100 accepted writes show that the writer is in full swing when the handle is closed.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return written.load() > 100; }, 5000));
  ZANDO_CloseMp4File(h);
  writer.join();
  EXPECT_GT(refused.load(), 0);
  EXPECT_EQ(reccheck::Marker(path), "QIVK");
  EXPECT_EQ(reccheck::ProbeFile(path).video, "h264");
}

// Width and height from the JPEG's start-of-frame segment; (0, 0) when absent.
std::pair<int, int> JpegSize(const std::string& path) {
  Bytes f = mf::ReadFile(path);
  // Starts behind the two-byte start marker and hops from segment to segment. The stored length
  // counts its own two bytes but not the marker, so a segment of length 16 at offset 2 leads to
  // offset 20. The bound keeps the highest index read, i + 8, inside the file.
  for (size_t i = 2; i + 9 < f.size();) {
    if (f[i] != 0xFF) return {0, 0};
    uint8_t marker = f[i + 1];
    size_t len = static_cast<size_t>(f[i + 2]) << 8 | f[i + 3];
    // Behind marker, length and a precision byte come height, then width, high byte first: 0x01
    // 0x40 is 320. The pair is returned with width first.
    if (marker >= 0xC0 && marker <= 0xC2) return {f[i + 7] << 8 | f[i + 8], f[i + 5] << 8 | f[i + 6]};
    i += 2 + len;
  }
  return {0, 0};
}

TEST(ZandoSnapPicture, PicturesOfEverySizeTheRoutineTakesAndNullPlanes) {
  const std::string dir = mf::MakeTempDir("zando-snap");
  // Creates the folders above the file name, both a and a/b. It has to come before the snapshots,
  // which are written there and make no folders themselves.
  EXPECT_EQ(ZANDO_CreateFolderForFile((dir + "/a/b/s.jpg").c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b"));
  EXPECT_EQ(ZANDO_CreateFolderForFile(nullptr), 0);

  struct Case {
    unsigned width, height;
    int result;
  };
  // Above 3840 x 2160 the routine still sizes its buffer from the picture;
  // sides above its limit are refused.
  const Case cases[] = {{320, 240, 1}, {4096, 2304, 1}, {CVideoRenderBase::kMaxSnapshotSide + 1, 2, 0}};
  for (const Case& c : cases) {
    mf::Planes planes = mf::FlatPlanes(static_cast<int>(c.width), static_cast<int>(c.height), 200, 90, 160);
    // Named by width, so each case has its own file and the refused one cannot find a picture left
    // by another.
    const std::string path = dir + "/a/b/" + std::to_string(c.width) + ".jpg";
    EXPECT_EQ(ZANDO_SnapPicture(path.c_str(), c.width, c.height, planes.y.data(),
                                static_cast<unsigned>(planes.yStride), planes.u.data(), planes.v.data(),
                                static_cast<unsigned>(planes.uvStride)),
              c.result)
        << c.width;
    if (c.result == 1) {
      EXPECT_EQ(JpegSize(path), std::make_pair(static_cast<int>(c.width), static_cast<int>(c.height)));
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }

  // Small valid planes, with one pointer at a time replaced by null in the calls below.
  mf::Planes p = mf::FlatPlanes(16, 16, 1, 2, 3);
  const std::string path = dir + "/null.jpg";
  EXPECT_EQ(ZANDO_SnapPicture(nullptr, 16, 16, p.y.data(), static_cast<unsigned>(p.yStride), p.u.data(),
                              p.v.data(), static_cast<unsigned>(p.uvStride)),
            0);
  EXPECT_EQ(ZANDO_SnapPicture(path.c_str(), 16, 16, nullptr, static_cast<unsigned>(p.yStride), p.u.data(),
                              p.v.data(), static_cast<unsigned>(p.uvStride)),
            0);
  EXPECT_EQ(ZANDO_SnapPicture(path.c_str(), 16, 16, p.y.data(), static_cast<unsigned>(p.yStride), nullptr,
                              p.v.data(), static_cast<unsigned>(p.uvStride)),
            0);
  EXPECT_EQ(ZANDO_SnapPicture(path.c_str(), 16, 16, p.y.data(), static_cast<unsigned>(p.yStride), p.u.data(),
                              nullptr, static_cast<unsigned>(p.uvStride)),
            0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // No folders are made for the picture.
  EXPECT_EQ(
      ZANDO_SnapPicture((dir + "/none/x.jpg").c_str(), 16, 16, p.y.data(), static_cast<unsigned>(p.yStride),
                        p.u.data(), p.v.data(), static_cast<unsigned>(p.uvStride)),
      0);
  mf::RemoveTree(dir);
}

}  // namespace

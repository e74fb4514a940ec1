// MP4 repair: recordings cut off while the writer was writing them (writer
// deleted open, child writer killed, finished files cut at many offsets) are
// rebuilt, then checked against the writer's own finished file, the reader,
// ffprobe and ffmpeg; damaged and foreign files stay untouched.
#include "mp4repair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base_trace_capture.h"
#include "mp4read.h"
#include "mp4write.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/mount_namespace.h"
#include "support/mp4box_recording.h"
#include "support/mp4box_walker.h"
#include "support/proc_usage.h"
#include "support/step_clock.h"
#include "support/text_lines.h"
#include "support/wait.h"

extern char** environ;

namespace {

using MP4::CMP4Repair;
using MP4::CMP4Write;
using mp4box::Be24;
using mp4box::Be32;
using mp4box::Box;
using mp4box::Bytes;
using mp4box::Entries;
using mp4box::Find;

// Byte building for hand-made files.
Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A box around parts; size overrides the size field when not -1.
Bytes MakeBox(const char* type, const std::vector<Bytes>& parts = {}, int64_t size = -1) {
  Bytes body = Cat(parts);
  Bytes out = Cat({U32(size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(body.size() + 8)),
                   Bytes(type, type + 4), body});
  return out;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

std::string FourCC(const Bytes& f, size_t at) {
  return std::string(reinterpret_cast<const char*>(&f[at]), 4);
}

void PutBe32(Bytes& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// One track's sample tables, read byte by byte from the file.
struct Tables {
  std::string entry;  // sample entry type
  std::vector<uint32_t> sizes, offsets, deltas, syncs;
  std::vector<std::vector<uint32_t>> stsc;
};

Tables TablesOf(const Bytes& f, const std::vector<Box>& top, int trak) {
  Tables t;
  const std::string stbl = "moov/trak#" + std::to_string(trak) + "/mdia/minf/stbl/";
  const Box* stsd = Find(top, stbl + "stsd");
  const Box* stsz = Find(top, stbl + "stsz");
  const Box* stco = Find(top, stbl + "stco");
  const Box* stts = Find(top, stbl + "stts");
  const Box* stsc = Find(top, stbl + "stsc");
  if (stsd == nullptr || stsz == nullptr || stco == nullptr || stts == nullptr || stsc == nullptr) return t;
  t.entry = FourCC(f, stsd->Payload() + 12);
  uint32_t uniform = Be32(f, stsz->Payload() + 4);
  uint32_t count = Be32(f, stsz->Payload() + 8);
  for (uint32_t i = 0; i < count; ++i)
    t.sizes.push_back(uniform != 0 ? uniform : Be32(f, stsz->Payload() + 12 + 4 * i));
  for (auto& e : Entries(f, *stco, 1)) t.offsets.push_back(e[0]);
  for (auto& e : Entries(f, *stts, 2)) t.deltas.insert(t.deltas.end(), e[0], e[1]);
  t.stsc = Entries(f, *stsc, 3);
  if (const Box* stss = Find(top, stbl + "stss")) {
    for (auto& e : Entries(f, *stss, 1)) t.syncs.push_back(e[0]);
  }
  return t;
}

// The file with what differs between two writes of the same media blanked:
// box times (mvhd, tkhd, mdhd) and the marker type.
Bytes Masked(Bytes f) {
  auto top = mp4box::Walk(f);
  if (top.size() > 1) memset(&f[top[1].offset + 4], '?', 4);
  std::vector<std::string> paths = {"moov/mvhd"};
  for (int t = 0; t < 2; ++t) {
    paths.push_back("moov/trak#" + std::to_string(t) + "/tkhd");
    paths.push_back("moov/trak#" + std::to_string(t) + "/mdia/mdhd");
  }
  // Version 1 boxes have 64-bit times.
  for (const std::string& p : paths) {
    if (const Box* b = Find(top, p)) memset(&f[b->Payload() + 4], 0, f[b->Payload()] == 1 ? 16 : 8);
  }
  return f;
}

// Turns a finished recording cut at `cut` back into what a writer leaves
// behind: marker "QIVX", "mdat" size 0, no "moov".
Bytes CutOff(const Bytes& finished, size_t cut) {
  auto top = mp4box::Walk(finished);
  Bytes f(finished.begin(), finished.begin() + static_cast<long>(cut));
  memcpy(&f[top[1].offset + 4], "QIVX", 4);
  PutBe32(f, top[2].offset, 0);
  return f;
}

// Where the last sample of the file's tables ends.
size_t EndOfTables(const Bytes& f) {
  auto top = mp4box::Walk(f);
  const Box* mdat = Find(top, "mdat");
  size_t last = mdat != nullptr ? mdat->Payload() : 0;
  for (int t = 0; t < 2; ++t) {
    if (Find(top, "moov/trak#" + std::to_string(t)) == nullptr) break;
    Tables tab = TablesOf(f, top, t);
    if (!tab.offsets.empty() && tab.sizes.size() == tab.offsets.size())
      last = std::max<size_t>(last, tab.offsets.back() + tab.sizes.back());
  }
  return last;
}

// Every sample header left after the rebuilt tables' last sample belongs to
// a sample that does not fit before the end of "mdat".
void ExpectEveryCompleteSampleTaken(const Bytes& f) {
  auto top = mp4box::Walk(f);
  const Box* mdat = Find(top, "mdat");
  ASSERT_NE(nullptr, mdat);
  const size_t last = EndOfTables(f);
  size_t left = mdat->end - last;
  if (left > 8) {
    EXPECT_GT(Be24(f, last + 1), left - 8) << "a complete sample was left out at " << last;
  }
}

// Frames of one recording, fed to a writer the way the camera path does.
struct Media {
  std::vector<std::vector<Bytes>> h264, h265;
};

enum class Audio { kNone, kUlaw, kAlaw, kAmr, kLateUlaw };

struct Feed {
  const char* name;
  int video;  // 0 none, 1 H.264, 2 H.265, 3 MPEG-4, 4 Motion JPEG
  Audio audio;
  bool oddStamps = false;  // a time-stamp wrap and a gap above 10 s
  // The camera's new sessions (new RTP bases for both kinds), each after
  // that many ms, spread over the recording.
  std::vector<uint32_t> sessionGapsMs = {};
  uint32_t audioStamp = 500;  // of the first sound packet
};

class Mp4RepairTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!media_fixtures::HaveFfmpeg()) return;
    std::string dir = media_fixtures::MakeTempDir("mp4repair-clips");
    media_ = new Media;
    media_->h264 = mp4box::EncodePictures(dir, false, 320, 240, 50, 25);
    media_->h265 = mp4box::EncodePictures(dir, true, 320, 240, 50, 25);
    media_fixtures::RemoveTree(dir);
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override { dir_ = media_fixtures::MakeTempDir("mp4repair"); }
  void TearDown() override { media_fixtures::RemoveTree(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static Bytes Read(const std::string& p) { return media_fixtures::ReadFile(p); }
  bool NeedMedia() const { return media_ != nullptr && !media_->h264.empty() && !media_->h265.empty(); }

  // Records feed into path; finish: Close, else the writer is deleted open.
  static void Record(const std::string& path, const Feed& feed, bool finish) {
    std::remove(path.c_str());  // afresh: the writer never writes over a recording
    auto w = std::make_unique<CMP4Write>();
    ASSERT_EQ(0, w->Open(path.c_str(), 1));
    const std::vector<std::vector<Bytes>>* real = nullptr;
    if (feed.video == 1 || feed.video == 2) {
      real = feed.video == 1 ? &media_->h264 : &media_->h265;
      std::string text = mp4box::ParameterSetText((*real)[0], feed.video == 2);
      ASSERT_EQ(0, w->AddVideoTrack(96, 320, 240, text.c_str()));
    } else if (feed.video == 3) {
      ASSERT_EQ(0, w->AddVideoTrack(4, 352, 288, nullptr));
    } else if (feed.video == 4) {
      ASSERT_EQ(0, w->AddVideoTrack(26, 640, 480, ""));
    }
    const int audioCodec = feed.audio == Audio::kUlaw ? 0 : feed.audio == Audio::kAlaw ? 8 : 97;
    if (feed.audio == Audio::kUlaw || feed.audio == Audio::kAlaw || feed.audio == Audio::kAmr) {
      ASSERT_EQ(0, w->AddAudioTrack(audioCodec));
    }
    int pictures = real != nullptr ? static_cast<int>(real->size()) : 30;
    uint32_t stamp = feed.oddStamps ? 0xFFFF0000u : 1000;
    uint32_t astamp = feed.audioStamp;
    const size_t sessions = feed.sessionGapsMs.size();
    for (int p = 0; p < pictures; ++p) {
      if (p == 10 && feed.oddStamps) stamp += 1000000;  // entered as 3600
      for (size_t g = 0; g < sessions; ++g) {
        if (p != static_cast<int>((g + 1) * static_cast<size_t>(pictures) / (sessions + 1))) continue;
        ASSERT_EQ(0, w->NewTimeBase(1, feed.sessionGapsMs[g]));
        ASSERT_EQ(0, w->NewTimeBase(0, feed.sessionGapsMs[g]));
        stamp = 0x7000000u * static_cast<uint32_t>(g + 1);  // whatever the new session's base
        astamp = 0x100000u * static_cast<uint32_t>(g + 3);
      }
      std::vector<Bytes> units;
      if (real != nullptr) {
        units = (*real)[static_cast<size_t>(p)];
      } else if (feed.video == 3) {
        Bytes vop = {0, 0, 1, 0xB6, static_cast<uint8_t>(p % 10 == 0 ? 0x00 : 0x40)};
        vop.resize(200 + static_cast<size_t>(p) * 3, static_cast<uint8_t>(p));
        units.push_back(vop);
      } else if (feed.video == 4) {
        units.push_back(Bytes(300 + static_cast<size_t>(p), static_cast<uint8_t>(p)));
      }
      for (Bytes& u : units) ASSERT_EQ(0, w->WriteFrame(1, u.data(), static_cast<int>(u.size()), stamp));
      stamp += 3600;
      if (feed.audio == Audio::kLateUlaw && p == 0) {
        ASSERT_EQ(0, w->AddAudioTrack(0));  // as downloads add it
      }
      for (int k = 0; k < 2 && feed.audio != Audio::kNone; ++k) {
        Bytes packet;
        if (feed.audio == Audio::kAmr) {
          packet = {0xF0, 0x3C};  // one 12.2 kbit/s frame
          packet.resize(2 + 31, static_cast<uint8_t>(p * 2 + k));
        } else {
          packet.assign(160, static_cast<uint8_t>(0x80 + (p * 2 + k) % 64));
        }
        ASSERT_EQ(0, w->WriteFrame(0, packet.data(), static_cast<int>(packet.size()), astamp));
        astamp += 160;
      }
    }
    // The next picture's delimiter completes the last picture, so that a
    // writer deleted now has written it too; alone it is no sample.
    if (real != nullptr) {
      Bytes delimiter = feed.video == 1 ? Bytes{0, 0, 0, 1, 0x09, 0xF0} : Bytes{0, 0, 0, 1, 0x46, 0x01, 0x50};
      ASSERT_EQ(0, w->WriteFrame(1, delimiter.data(), static_cast<int>(delimiter.size()), stamp));
    }
    if (finish) w->Close();
    w.reset();
  }

  static Media* media_;
  std::string dir_;
};

Media* Mp4RepairTest::media_ = nullptr;

int RepairFile(const std::string& path, int* stateBefore = nullptr) {
  CMP4Repair r;
  if (r.Open(path.c_str()) != 0) return -2;
  if (stateBefore != nullptr) *stateBefore = r.GetState();
  return r.Repair();
}

int ScanState(const std::string& path) {
  CMP4Repair r;
  return r.Open(path.c_str()) == 0 ? r.GetState() : -2;
}

// ---- rebuilt files match what the writer itself writes ----

TEST_F(Mp4RepairTest, RebuiltFileIsTheWritersFinishedFile) {
  ASSERT_TRUE(NeedMedia()) << "no ffmpeg (scripts/bootstrap installs it)";
  const Feed feeds[] = {
      {"h264 mu-law", 1, Audio::kUlaw},
      {"h265 mu-law", 2, Audio::kUlaw},
      {"h264 a-law", 1, Audio::kAlaw},
      {"h264 amr", 1, Audio::kAmr},
      {"h264 mu-law added after the first frame", 1, Audio::kLateUlaw},
      {"mpeg-4 with stamp wrap and gap", 3, Audio::kNone, true},
      {"motion jpeg", 4, Audio::kNone},
      {"mu-law only", 0, Audio::kUlaw},
      // Gaps that the sample headers must carry whole: one past 10 s (the
      // table's rule for a jump), past 24 bits (186 s at 90 kHz), past ten
      // minutes of silence; the sound's clock across 2^32 in the gap; three
      // of 6.6 h, a file of 20 h (past 32 bits at 90 kHz).
      {"h264 mu-law, 20 s away, sound past 2^32 before", 1, Audio::kUlaw, false, {20000}, 0xFFFFF000u},
      {"h265 a-law, new sessions after 200 s and 15 min", 2, Audio::kAlaw, false, {200000, 900000}},
      {"h264 mu-law, 2 h away, sound past 2^32 in it", 1, Audio::kUlaw, false, {7200000}, 0xFF670000u},
      {"h264 amr, new session after 1 h", 1, Audio::kAmr, false, {3600000}},
      {"h264 mu-law, three times 6.6 h away", 1, Audio::kUlaw, false, {23860000, 23860000, 23860000}},
  };
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(feed.name);
    std::string finished = Path("finished.mp4"), cut = Path("cut.mp4");
    Record(finished, feed, true);
    Record(cut, feed, false);
    Bytes before = Read(cut);
    auto top = mp4box::Walk(before);
    ASSERT_EQ(3u, top.size());
    ASSERT_EQ("QIVX", top[1].type);
    ASSERT_EQ(0u, top[2].size);

    int state = -2;
    ASSERT_EQ(0, RepairFile(cut, &state));
    EXPECT_EQ(2, state);
    Bytes after = Read(cut);
    auto rebuilt = mp4box::Walk(after);
    ASSERT_EQ(4u, rebuilt.size());
    EXPECT_EQ("QIVR", rebuilt[1].type);
    EXPECT_EQ(before.size(), rebuilt[2].end);  // mdat up to the old end of the file
    EXPECT_EQ(Masked(Read(finished)), Masked(after));
    EXPECT_EQ(3, ScanState(cut));
    if (feed.sessionGapsMs.empty()) continue;
    // And that time line is the right one: each gap as given (a whole
    // number of pictures), the sound as long as the pictures.
    auto fin = mp4box::Walk(Read(finished));
    const Bytes f = Read(finished);
    const Tables video = TablesOf(f, fin, 0), sound = TablesOf(f, fin, 1);
    uint64_t videoTotal = 0, soundTotal = 0, longGaps = 0;
    for (uint32_t d : video.deltas) {
      videoTotal += d;
      longGaps += d > 3600;
    }
    for (uint32_t d : sound.deltas) soundTotal += d;
    uint64_t given = 0;
    for (uint32_t ms : feed.sessionGapsMs) given += (uint64_t{ms} * 90 + 1800) / 3600 * 3600;
    EXPECT_EQ(longGaps, feed.sessionGapsMs.size());
    EXPECT_EQ(videoTotal, given + (video.deltas.size() - feed.sessionGapsMs.size()) * 3600);
    // AMR frames keep their own pace: no silence fills their gaps.
    if (feed.audio != Audio::kAmr) {
      EXPECT_NEAR(static_cast<double>(soundTotal) / 8000, static_cast<double>(videoTotal) / 90000, 0.1);
    }
    const Box* mdhd = Find(fin, "moov/trak#0/mdia/mdhd");
    ASSERT_NE(nullptr, mdhd);
    // Version 1 exactly where 32 bits cannot hold the length.
    EXPECT_EQ(f[mdhd->Payload()], videoTotal > UINT32_MAX ? 1 : 0);
    std::string log;
    EXPECT_EQ(0, media_probe::DecodeAll(finished, &log)) << log;
    EXPECT_EQ("", log);
    if (videoTotal <= UINT32_MAX) continue;
    // Read to its end, by us and by ffprobe.
    MP4::CMP4Read reader;
    ASSERT_EQ(0, reader.Open(finished.c_str()));
    MP4::tagMP4VideoInfo vi{};
    ASSERT_EQ(0, reader.GetVideoInfo(&vi));
    const double seconds = static_cast<double>(videoTotal) / 90000;
    EXPECT_NEAR(vi.dFps, static_cast<double>(video.deltas.size()) / seconds, 1e-9);
    const int last = static_cast<int>(video.deltas.size()) - 1;
    ASSERT_EQ(0, reader.SeekFrame(last));
    EXPECT_EQ(videoTotal - video.deltas.back(), reader.GetVideoTime());
    const std::string out = Path("duration.txt");
    ASSERT_EQ(0, media_probe::Capture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                       "csv=p=0", finished},
                                      out));
    EXPECT_NEAR(std::stod(media_probe::Text(out)), seconds, 0.05);
  }
}

// ---- finished recordings cut at many offsets ----

TEST_F(Mp4RepairTest, FilesCutAtAnyOffsetKeepEveryCompleteSample) {
  ASSERT_TRUE(NeedMedia()) << "no ffmpeg (scripts/bootstrap installs it)";
  std::string finished = Path("finished.mp4");
  Record(finished, {"h264 mu-law", 1, Audio::kUlaw}, true);
  const Bytes full = Read(finished);
  auto top = mp4box::Walk(full);
  const Tables video = TablesOf(full, top, 0), audio = TablesOf(full, top, 1);
  ASSERT_EQ(video.sizes.size(), 50u);  // one sample a picture
  const size_t mdat = top[2].offset;
  const size_t v = video.offsets[30];  // a video sample's first byte
  struct Cut {
    const char* name;
    size_t at;
  } cuts[] = {
      {"just after the mdat header", mdat + 8},
      {"after the first sample", video.offsets[0] + video.sizes[0]},
      {"on a sample boundary", v - 8},
      {"inside a sample header", v - 5},
      {"inside a sample", v + video.sizes[30] / 2},
      {"one byte short of a sample", v + video.sizes[30] - 1},
      {"at the end of mdat", top[2].end},
      {"inside the old movie box", top[3].offset + 100},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    std::string path = Path("cut.mp4");
    const Bytes cutFile = CutOff(full, c.at);
    ASSERT_TRUE(WriteFile(path, cutFile));
    size_t expectVideo = 0, expectAudio = 0;
    while (expectVideo < video.sizes.size() && video.offsets[expectVideo] + video.sizes[expectVideo] <= c.at)
      ++expectVideo;
    while (expectAudio < audio.sizes.size() && audio.offsets[expectAudio] + audio.sizes[expectAudio] <= c.at)
      ++expectAudio;
    if (expectVideo + expectAudio == 0) {
      EXPECT_EQ(-1, RepairFile(path));  // nothing to rebuild
      EXPECT_EQ(cutFile, Read(path));
      continue;
    }
    ASSERT_EQ(0, RepairFile(path));
    const Bytes f = Read(path);
    auto rebuilt = mp4box::Walk(f);
    ASSERT_EQ(4u, rebuilt.size());
    EXPECT_EQ("QIVR", rebuilt[1].type);
    EXPECT_EQ(c.at, rebuilt[2].end);  // partial bytes stay inside mdat
    // Up to the end of the media only the marker type and the mdat size changed.
    Bytes want = cutFile;
    memcpy(&want[top[1].offset + 4], "QIVR", 4);
    PutBe32(want, mdat, static_cast<uint32_t>(c.at - mdat));
    EXPECT_EQ(want, Bytes(f.begin(), f.begin() + static_cast<long>(c.at)));
    Tables rv = TablesOf(f, rebuilt, 0);
    ASSERT_EQ(expectVideo, rv.sizes.size());
    EXPECT_EQ(
        std::vector<uint32_t>(video.sizes.begin(), video.sizes.begin() + static_cast<long>(expectVideo)),
        rv.sizes);
    EXPECT_EQ(
        std::vector<uint32_t>(video.offsets.begin(), video.offsets.begin() + static_cast<long>(expectVideo)),
        rv.offsets);
    std::vector<uint32_t> deltas(video.deltas.begin(), video.deltas.begin() + static_cast<long>(expectVideo));
    deltas.back() = 3600;  // the last sample lasts one frame, as the writer closes it
    EXPECT_EQ(deltas, rv.deltas);
    std::vector<uint32_t> syncs;
    for (uint32_t s : video.syncs) {
      if (s <= expectVideo) syncs.push_back(s);
    }
    EXPECT_EQ(syncs, rv.syncs);
    for (size_t i = 0; i < rv.stsc.size(); ++i) {
      EXPECT_EQ((std::vector<uint32_t>{static_cast<uint32_t>(i + 1), 1, 1}), rv.stsc[i]);
    }
    if (expectAudio > 0) {
      Tables ra = TablesOf(f, rebuilt, 1);
      EXPECT_EQ("ulaw", ra.entry);
      EXPECT_EQ(expectAudio, ra.sizes.size());
      EXPECT_EQ(std::vector<uint32_t>(audio.offsets.begin(),
                                      audio.offsets.begin() + static_cast<long>(expectAudio)),
                ra.offsets);
      EXPECT_EQ(std::vector<uint32_t>(expectAudio, 160), ra.deltas);
    }
    ExpectEveryCompleteSampleTaken(f);

    MP4::CMP4Read reader;
    ASSERT_EQ(0, reader.Open(path.c_str()));
    MP4::tagMP4VideoInfo vi{};
    ASSERT_EQ(0, reader.GetVideoInfo(&vi));
    EXPECT_EQ(static_cast<int>(expectVideo), vi.nFrames);
    std::vector<char> buf(1 << 20);
    int length = 0, duration = 0;
    for (size_t i = 0; i < expectVideo; ++i) {
      ASSERT_EQ(0, reader.ReadVideoFrame(buf.data(), static_cast<int>(buf.size()), &length, &duration));
      ASSERT_EQ(video.sizes[i], static_cast<uint32_t>(length));
      ASSERT_EQ(0, memcmp(buf.data(), &full[video.offsets[i]], static_cast<size_t>(length))) << i;
    }
    auto streams = media_probe::ProbeStreams(path);
    ASSERT_EQ(expectAudio > 0 ? 2u : 1u, streams.size());
    EXPECT_EQ("h264", streams[0].codec);
    EXPECT_EQ(static_cast<long>(expectVideo), streams[0].packets);
    if (expectAudio > 0) {
      EXPECT_EQ("pcm_mulaw", streams[1].codec);
      EXPECT_EQ(static_cast<long>(expectAudio), streams[1].packets);
    }
  }
}

// A writer that died between writing "moov" and the final marker: the old
// movie box is replaced by the rebuilt one, which is the same.
TEST_F(Mp4RepairTest, MovieBoxWrittenButMarkerNotFinishedIsRebuiltInItsPlace) {
  ASSERT_TRUE(NeedMedia()) << "no ffmpeg (scripts/bootstrap installs it)";
  std::string path = Path("rec.mp4");
  Record(path, {"h264 mu-law", 1, Audio::kUlaw}, true);
  Bytes finished = Read(path), unfinished = finished;
  memcpy(&unfinished[mp4box::Walk(finished)[1].offset + 4], "QIVX", 4);
  ASSERT_TRUE(WriteFile(path, unfinished));
  int state = -2;
  ASSERT_EQ(0, RepairFile(path, &state));
  EXPECT_EQ(2, state);
  EXPECT_EQ(Masked(finished), Masked(Read(path)));
}

// Recordings of older writers store every NAL unit as a sample of its own
// (tests/strivo/data/mp4/oldshape_h264_4slices.mp4: four slices a picture,
// parameter sets in band, mu-law): cut off, they are rebuilt to the file
// that writer finished.
TEST_F(Mp4RepairTest, RecordingOfOneUnitASampleIsRebuiltAsItsWriterFinishedIt) {
  const char* src = std::getenv("VYR_SOURCE_DIR");
  ASSERT_NE(nullptr, src);
  const Bytes full = Read(std::string(src) + "/tests/strivo/data/mp4/oldshape_h264_4slices.mp4");
  auto top = mp4box::Walk(full);
  ASSERT_EQ(4u, top.size());
  ASSERT_GT(TablesOf(full, top, 0).sizes.size(), 100u);  // units, not pictures
  const std::string path = Path("old.mp4");
  ASSERT_TRUE(WriteFile(path, CutOff(full, top[2].end)));
  ASSERT_EQ(0, RepairFile(path));
  EXPECT_EQ(Masked(full), Masked(Read(path)));
}

// The fuzz corpus, small made-up cut-off recordings: those of the sample
// header before version 2 (H.264 with mu-law, late mu-law and AMR, H.265
// with A-law) rebuild as they always did, readable, every sample taken; the
// version 2 one keeps its marked gaps (2 h of pictures, the rest of a long
// silence).
TEST_F(Mp4RepairTest, TheFuzzCorpusRebuilds) {
  const char* src = std::getenv("VYR_SOURCE_DIR");
  ASSERT_NE(nullptr, src);
  const std::string corpus = std::string(src) + "/fuzz/corpus/mp4repair_fuzz/";
  for (const char* name :
       {"h264_amr", "h264_late_ulaw", "h264_ulaw", "h264_ulaw_cut", "h265_alaw", "h264_ulaw_gaps"}) {
    SCOPED_TRACE(name);
    const Bytes file = Read(corpus + name);
    auto before = mp4box::Walk(file);
    ASSERT_GE(before.size(), 3u);
    ASSERT_EQ("QIVX", before[1].type);
    const bool gaps = std::string(name) == "h264_ulaw_gaps";
    ASSERT_EQ(gaps ? 2u : 1u, Be32(file, before[1].Payload()));  // the marker's version
    const std::string path = Path(name);
    ASSERT_TRUE(WriteFile(path, file));
    ASSERT_EQ(0, RepairFile(path));
    const Bytes f = Read(path);
    auto top = mp4box::Walk(f);
    ASSERT_EQ(4u, top.size());
    EXPECT_EQ("QIVR", top[1].type);
    ExpectEveryCompleteSampleTaken(f);
    MP4::CMP4Read reader;
    ASSERT_EQ(0, reader.Open(path.c_str()));
    MP4::tagMP4VideoInfo vi{};
    ASSERT_EQ(0, reader.GetVideoInfo(&vi));
    EXPECT_GT(vi.nFrames, 0);
    MP4::tagMP4AudioInfo ai{};
    EXPECT_EQ(0, reader.GetAudioInfo(&ai));
    EXPECT_GT(ai.nFrames, 0);
    if (gaps) {
      EXPECT_EQ((std::vector<uint32_t>{3600, 648000000, 3600, 3600, 3600, 3600}), TablesOf(f, top, 0).deltas);
      EXPECT_EQ((std::vector<uint32_t>{20, 20, 20 + 52800000, 20, 20, 20}), TablesOf(f, top, 1).deltas);
    }
  }
}

// ---- G.711 comes back as recorded ----

TEST_F(Mp4RepairTest, G711RecordingsDecodeAsTheirOwnLaw) {
  ASSERT_TRUE(NeedMedia()) << "no ffmpeg (scripts/bootstrap installs it)";
  struct Case {
    Feed feed;
    const char* codec;
  } cases[] = {
      {{"mu-law", 1, Audio::kUlaw}, "pcm_mulaw"},
      {{"a-law", 1, Audio::kAlaw}, "pcm_alaw"},
      {{"mu-law of a download", 1, Audio::kLateUlaw}, "pcm_mulaw"},
      {{"amr", 1, Audio::kAmr}, "amr_nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feed.name);
    std::string path = Path("rec.mp4");
    Record(path, c.feed, false);
    ASSERT_EQ(0, RepairFile(path));
    auto streams = media_probe::ProbeStreams(path);
    ASSERT_EQ(2u, streams.size());
    EXPECT_EQ("h264", streams[0].codec);
    EXPECT_EQ(50, streams[0].decoded);
    EXPECT_EQ(c.codec, streams[1].codec);
    EXPECT_EQ(100, streams[1].packets);
    std::string log;
    EXPECT_EQ(0, media_probe::DecodeAll(path, &log)) << log;
    MP4::CMP4Read reader;
    ASSERT_EQ(0, reader.Open(path.c_str()));
    MP4::tagMP4AudioInfo ai{};
    ASSERT_EQ(0, reader.GetAudioInfo(&ai));
    EXPECT_EQ(100, ai.nFrames);
  }
}

// ---- a writer killed while it writes ----

constexpr char kChildEnv[] = "VYR_MP4REPAIR_CHILD";
constexpr uint32_t kAwayAt = 60;

// Picture p of the child's recording and its sound. away: the camera's new
// session 20 s after picture kAwayAt - 1, its stamps from new bases, the
// sound's from near 2^32 on (a wrap within the first session).
void FeedChildPicture(CMP4Write& w, const std::vector<std::vector<Bytes>>& pictures, uint32_t p, bool away) {
  if (away && p == kAwayAt) {
    w.NewTimeBase(1, 20000);
    w.NewTimeBase(0, 20000);
  }
  const bool after = away && p >= kAwayAt;
  const uint32_t video = after ? 0x50000000u + (p - kAwayAt) * 3600 : p * 3600;
  const uint32_t sound = !away ? p * 320 : after ? 0x1000u + (p - kAwayAt) * 320 : 0xFFFFF000u + p * 320;
  for (Bytes nal : pictures[p % pictures.size()])
    w.WriteFrame(1, nal.data(), static_cast<int>(nal.size()), video);
  uint8_t packet[160];
  memset(packet, 0x90, sizeof packet);
  for (uint32_t k = 0; k < 2; ++k) w.WriteFrame(0, packet, sizeof packet, sound + k * 160);
}

// Start times of a track's samples, from its table.
std::vector<uint64_t> StartTimes(const Tables& t) {
  std::vector<uint64_t> out;
  uint64_t at = 0;
  for (uint32_t d : t.deltas) {
    out.push_back(at);
    at += d;
  }
  return out;
}

// Runs only inside the child that the kill test starts: records until killed,
// writing one byte to fd 3 after each picture.
TEST(Mp4RepairChild, RecordsUntilKilled) {
  const char* path = getenv(kChildEnv);
  if (path == nullptr) GTEST_SKIP() << "runs inside the kill test only";
  std::string dir = std::string(path) + ".clip";
  mkdir(dir.c_str(), 0700);
  // Four slices a picture: a kill may fall between the slices of one.
  auto pictures = mp4box::EncodePictures(dir, false, 320, 240, 50, 25, 4);
  ASSERT_FALSE(pictures.empty());
  CMP4Write w;
  ASSERT_EQ(0, w.Open(path, atoi(getenv("VYR_MP4REPAIR_OPTIONS"))));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, mp4box::ParameterSetText(pictures[0], false).c_str()));
  ASSERT_EQ(0, w.AddAudioTrack(0));
  const bool away = getenv("VYR_MP4REPAIR_AWAY") != nullptr;
  for (uint32_t p = 0; p < 20000; ++p) {
    FeedChildPicture(w, pictures, p, away);
    if (write(3, "x", 1) != 1) break;
  }
}

TEST_F(Mp4RepairTest, WriterKilledWhileWritingIsRebuilt) {
  ASSERT_TRUE(NeedMedia()) << "no ffmpeg (scripts/bootstrap installs it)";
  const struct {
    int options;
    bool away;
  } kCases[] = {{1, false}, {2, false}, {2, true}};
  for (const auto& c : kCases) {
    const int options = c.options;
    SCOPED_TRACE(options == 1 ? "buffered"
                 : c.away     ? "flushed every frame, a new session 20 s later"
                              : "flushed every frame");
    std::string path = Path("killed.mp4");
    std::remove(path.c_str());
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, pipeFds[0]);  // before the dup2: it may be fd 3
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 3);
    const std::string log = Path("child.log");
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string env1 = std::string(kChildEnv) + "=" + path;
    std::string env2 = "VYR_MP4REPAIR_OPTIONS=" + std::to_string(options);
    std::string env3 = "VYR_MP4REPAIR_AWAY=1";
    std::vector<char*> envp = {env1.data(), env2.data()};
    if (c.away) envp.push_back(env3.data());
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=Mp4RepairChild.RecordsUntilKilled";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, envp.data()));
    posix_spawn_file_actions_destroy(&fa);
    close(pipeFds[1]);
    // Kill it once it has written 120 pictures, in the middle of its work.
    int reported = 0;
    auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(60));
    char buf[256];
    while (reported < 120 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{pipeFds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(pipeFds[0], buf, sizeof buf);
      if (n <= 0) break;
      reported += static_cast<int>(n);
    }
    ASSERT_TRUE(procusage::Signal(pid, SIGKILL));
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipeFds[0]);
    ASSERT_GE(reported, 120);
    ASSERT_TRUE(WIFSIGNALED(status));

    Bytes before = Read(path);
    ASSERT_EQ("QIVX", mp4box::Walk(before)[1].type);
    ASSERT_EQ(0, RepairFile(path));
    Bytes f = Read(path);
    auto top = mp4box::Walk(f);
    ASSERT_EQ(4u, top.size());
    EXPECT_EQ("QIVR", top[1].type);
    // The space the writer had reserved behind its last sample is cut off.
    EXPECT_EQ(EndOfTables(f), top[2].end);
    EXPECT_GE(before.size(), top[2].end);
    ExpectEveryCompleteSampleTaken(f);

    MP4::CMP4Read reader;
    ASSERT_EQ(0, reader.Open(path.c_str()));
    MP4::tagMP4VideoInfo vi{};
    MP4::tagMP4AudioInfo ai{};
    reader.GetVideoInfo(&vi);
    reader.GetAudioInfo(&ai);
    auto streams = media_probe::ProbeStreams(path);
    ASSERT_EQ(2u, streams.size());
    EXPECT_EQ(vi.nFrames, streams[0].packets);
    EXPECT_EQ(ai.nFrames, streams[1].packets);
    // With a flush after every frame each reported picture but the one still
    // gathered is in the file, each sample a whole picture, and the sound of
    // each but the sound held behind that picture.
    EXPECT_GE(streams[0].decoded, options == 2 ? reported - 1 : reported / 2);
    EXPECT_EQ(streams[0].decoded, streams[0].packets);
    EXPECT_GE(streams[1].packets, options == 2 ? 2 * (reported - 1) : reported);
    std::string decodeLog;
    EXPECT_EQ(0, media_probe::DecodeAll(path, &decodeLog)) << decodeLog;
    EXPECT_EQ("", decodeLog);
    if (!c.away) continue;
    // The same pictures and sound, finished: every sample of the killed
    // writer's file starts where the finished file has it, the gap and the
    // sound's wrap included.
    const std::string finished = Path("finished.mp4");
    std::remove(finished.c_str());
    {
      auto pictures = mp4box::EncodePictures(path + ".clip", false, 320, 240, 50, 25, 4);
      ASSERT_FALSE(pictures.empty());
      CMP4Write w;
      ASSERT_EQ(0, w.Open(finished.c_str(), options));
      ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, mp4box::ParameterSetText(pictures[0], false).c_str()));
      ASSERT_EQ(0, w.AddAudioTrack(0));
      for (uint32_t p = 0; p < static_cast<uint32_t>(vi.nFrames) + 1; ++p)
        FeedChildPicture(w, pictures, p, true);
      w.Close();
    }
    const Bytes g = Read(finished);
    const auto gtop = mp4box::Walk(g);
    for (int t = 0; t < 2; ++t) {
      SCOPED_TRACE(t == 0 ? "pictures" : "sound");
      const std::vector<uint64_t> cutTimes = StartTimes(TablesOf(f, top, t));
      const std::vector<uint64_t> whole = StartTimes(TablesOf(g, gtop, t));
      ASSERT_GT(cutTimes.size(), kAwayAt + 10);
      ASSERT_LE(cutTimes.size(), whole.size());
      EXPECT_EQ(cutTimes,
                std::vector<uint64_t>(whole.begin(), whole.begin() + static_cast<long>(cutTimes.size())));
    }
    EXPECT_EQ(TablesOf(f, top, 0).deltas[kAwayAt - 1], 500u * 3600);  // the 20 s
  }
}

// ---- files that are not touched ----

// ftyp, a marker box of the given type and records, an unfinished mdat with
// the given samples (id, length field, key, duration, bytes).
struct HandSample {
  uint8_t id;
  uint32_t length;
  uint32_t duration;
  Bytes bytes;
  bool key = true;
  bool exact = false;  // the mark of version 2 headers
};

Bytes Record0(uint32_t id, const char* handler, uint32_t w, uint32_t h, uint32_t scale,
              const std::string& text) {
  return Cat({U32(id), Bytes(handler, handler + 4), U32(w), U32(h), U32(scale),
              U32(static_cast<uint32_t>(text.size())), Bytes(text.begin(), text.end())});
}

Bytes Record1(uint32_t id, const char* handler, const char* codec, uint32_t w, uint32_t h, uint32_t scale,
              const std::string& text, uint32_t textLength) {
  return Cat({U32(id), Bytes(handler, handler + 4), Bytes(codec, codec + 4), U32(w), U32(h), U32(scale),
              U32(textLength), Bytes(text.begin(), text.end())});
}

Bytes HandFile(const char* marker, uint32_t version, uint32_t count, const std::vector<Bytes>& records,
               const std::vector<HandSample>& samples) {
  Bytes body;
  for (const HandSample& s : samples) {
    // Version 2: the mark above the id, the duration's bits 24-30 above
    // the key flag; earlier writers never set those bits.
    const uint32_t id = s.id | (s.exact ? 0x80u : 0u);
    const uint32_t flags = (s.key ? 1u : 0u) | (s.duration >> 24) << 1;
    Bytes h = Cat({U32(id << 24 | s.length), U32(flags << 24 | (s.duration & 0xFFFFFF))});
    body.insert(body.end(), h.begin(), h.end());
    body.insert(body.end(), s.bytes.begin(), s.bytes.end());
  }
  std::vector<Bytes> markerParts = {U32(version), U32(count)};
  markerParts.insert(markerParts.end(), records.begin(), records.end());
  return Cat({MakeBox("ftyp", {Bytes{'3', 'g', 'p', '5'}, U32(0), Bytes{'3', 'g', 'p', '5'}}),
              MakeBox(marker, markerParts), MakeBox("mdat", {body}, 0)});
}

const char kSps[] = "Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==";
const char kHevc[] = "QAEMAf//,QgEBAWAAAAMAAAMAAAMAAAMAlqAFAgPH,RAHA4w8DMkA=";

std::vector<HandSample> FourVideoSamples() {
  std::vector<HandSample> s;
  for (uint32_t i = 0; i < 4; ++i) {
    Bytes b = {0, 0, 0, 6, static_cast<uint8_t>(i == 0 ? 0x65 : 0x41), 1, 2, 3, 4, 5};
    s.push_back({96, 10, i == 0 ? 0u : 3600u, b, i == 0});
  }
  return s;
}

TEST_F(Mp4RepairTest, FilesThatAreNotCutOffRecordingsStayByteIdentical) {
  BaseTraceCapture traces;
  std::vector<Bytes> video = {Record1(96, "vide", "H264", 320, 240, 90000, kSps, sizeof kSps - 1)};
  Bytes good = HandFile("QIVX", 1, 1, video, FourVideoSamples());
  Bytes finished = good, repaired = good;
  const size_t markerType = mp4box::Walk(good)[1].offset + 4;
  memcpy(&finished[markerType], "QIVK", 4);
  memcpy(&repaired[markerType], "QIVR", 4);
  Bytes noMarker = Cat({MakeBox("ftyp", {Bytes{'i', 's', 'o', 'm'}, U32(0)}), MakeBox("mdat", {Bytes(40, 1)}),
                        MakeBox("moov", {MakeBox("mvhd")})});
  std::vector<Bytes> three = {video[0], Record1(97, "soun", "ULAW", 0, 0, 8000, "", 0),
                              Record1(97, "soun", "ULAW", 0, 0, 8000, "", 0)};
  std::vector<Bytes> textPastBox = {Record1(96, "vide", "H264", 320, 240, 90000, kSps, 4000)};
  std::vector<Bytes> twoVideo = {video[0], video[0]};
  Bytes pastEnd = good;
  PutBe32(pastEnd, 0, 4000);  // ftyp claims more than the file
  // A box whose size is below 9 ends the scan before "mdat" is seen.
  Bytes tinyBox = good;
  const size_t mdatAt = mp4box::Walk(good)[2].offset;
  tinyBox.insert(tinyBox.begin() + static_cast<long>(mdatAt), {0, 0, 0, 4, 'f', 'r', 'e', 'e'});
  Bytes audioOnly = HandFile("QIVX", 1, 1, {Record1(97, "soun", "ULAW", 0, 0, 8000, "", 0)}, {});
  struct Case {
    const char* name;
    Bytes file;
    int state;
  } cases[] = {
      {"empty", {}, 0},
      {"truncated ftyp", Bytes(good.begin(), good.begin() + 10), 0},
      {"box past the end", pastEnd, 0},
      {"finished", finished, 1},
      {"already repaired", repaired, 3},
      {"no marker", noMarker, 0},
      {"three track records", HandFile("QIVX", 1, 3, three, FourVideoSamples()), 0},
      {"text past the marker box", HandFile("QIVX", 1, 1, textPastBox, FourVideoSamples()), 0},
      {"two video records", HandFile("QIVX", 1, 2, twoVideo, FourVideoSamples()), 0},
      {"no complete sample", audioOnly, 2},
      {"box of size 4 before mdat", tinyBox, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path("file.mp4");
    ASSERT_TRUE(WriteFile(path, c.file));
    CMP4Repair r;
    ASSERT_EQ(0, r.Open(path.c_str()));
    EXPECT_EQ(c.state, r.GetState());
    EXPECT_EQ(-1, r.Repair());
    r.Close();
    EXPECT_EQ(-1, r.GetState());
    EXPECT_EQ(c.file, Read(path));
  }
  EXPECT_TRUE(vyrtest::HasExactLine(traces.Take(), "3|atom out of mp4 file end!"));

  // Offsets are 32-bit: a file of 2^31 bytes or more is not a recording.
  std::string big = Path("big.mp4");
  ASSERT_TRUE(WriteFile(big, good));
  ASSERT_EQ(0, truncate(big.c_str(), int64_t{1} << 31));
  {
    CMP4Repair r;
    ASSERT_EQ(0, r.Open(big.c_str()));
    EXPECT_EQ(0, r.GetState());
    EXPECT_EQ(-1, r.Repair());
  }
  struct stat st {};
  ASSERT_EQ(0, stat(big.c_str(), &st));
  EXPECT_EQ(int64_t{1} << 31, st.st_size);
  unlink(big.c_str());

  std::string missing = Path("missing.mp4");
  CMP4Repair r;
  EXPECT_EQ(-1, r.Open(missing.c_str()));
  EXPECT_EQ(-1, r.GetState());
  EXPECT_TRUE(vyrtest::HasExactLine(traces.Take(), "3|fail to open mp4 file:[" + missing + "]"));
}

TEST_F(Mp4RepairTest, FileHeldByAWriterIsLeftAlone) {
  std::string path = Path("live.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(path.c_str(), 1));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kSps));
  Bytes frame = {0, 0, 0, 1, 0x65, 1, 2, 3};
  ASSERT_EQ(0, w.WriteFrame(1, frame.data(), static_cast<int>(frame.size()), 0));
  ASSERT_EQ(0, w.WriteFrame(1, frame.data(), static_cast<int>(frame.size()), 3600));
  fflush(nullptr);
  Bytes live = Read(path);
  CMP4Repair r;
  EXPECT_EQ(-1, r.Open(path.c_str()));
  EXPECT_EQ(-1, r.GetState());
  EXPECT_EQ(live, Read(path));
  // While the repair holds the file, no writer can start over it.
  w.Close();
  Bytes closed = Read(path);
  ASSERT_EQ(0, r.Open(path.c_str()));
  EXPECT_EQ(1, r.GetState());
  CMP4Write other;
  EXPECT_EQ(-1, other.Open(path.c_str(), 1));
  EXPECT_EQ(closed, Read(path));
}

TEST_F(Mp4RepairTest, CorruptHeaderInMidMdatEndsTheWalkAndKeepsTheSamplesBefore) {
  std::vector<Bytes> video = {Record1(96, "vide", "H264", 320, 240, 90000, kSps, sizeof kSps - 1)};
  struct Case {
    const char* name;
    HandSample bad;
  } cases[] = {
      {"unknown id", {55, 10, 3600, Bytes(10, 0)}},
      {"zero length", {96, 0, 3600, {}}},
      {"length past the end", {96, 1000, 3600, Bytes(10, 0)}},
      {"audio neither G.711 nor AMR", {97, 20, 100, Bytes(20, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HandSample> samples = FourVideoSamples();
    samples.insert(samples.begin() + 2, c.bad);
    std::string path = Path("bad.mp4");
    ASSERT_TRUE(WriteFile(path, HandFile("QIVX", 1, 1, video, samples)));
    ASSERT_EQ(0, RepairFile(path));
    Bytes f = Read(path);
    auto top = mp4box::Walk(f);
    Tables t = TablesOf(f, top, 0);
    EXPECT_EQ((std::vector<uint32_t>{10, 10}), t.sizes);
    EXPECT_EQ((std::vector<uint32_t>{3600, 3600}), t.deltas);
    EXPECT_EQ((std::vector<uint32_t>{1}), t.syncs);
    MP4::CMP4Read reader;
    EXPECT_EQ(0, reader.Open(path.c_str()));
  }
}

// A writer puts a sample's header after its bytes, into space it reserved
// zero-filled: a killed one leaves an all-zero header where its media ends,
// maybe with bytes of a sample it never finished behind it.
TEST_F(Mp4RepairTest, MediaEndsAtTheFirstAllZeroHeaderAndTheRestIsCut) {
  std::vector<Bytes> video = {Record1(96, "vide", "H264", 320, 240, 90000, kSps, sizeof kSps - 1)};
  const Bytes four = HandFile("QIVX", 1, 1, video, FourVideoSamples());
  Bytes unfinished(8 + 10, 0);  // a header not yet stored, its sample's bytes
  for (size_t i = 8; i < unfinished.size(); ++i) unfinished[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* name;
    Bytes tail;
  } cases[] = {
      {"reserved zeros", Bytes(70000, 0)},
      {"a sample begun, then zeros", Cat({unfinished, Bytes(5000, 0)})},
      {"exactly one zero header", Bytes(8, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path("zeros.mp4");
    ASSERT_TRUE(WriteFile(path, Cat({four, c.tail})));
    ASSERT_EQ(0, RepairFile(path));
    Bytes f = Read(path);
    auto top = mp4box::Walk(f);
    ASSERT_EQ(4u, top.size());
    EXPECT_EQ(four.size(), top[2].end);
    const long media = static_cast<long>(top[2].Payload());
    EXPECT_EQ(Bytes(four.begin() + media, four.end()), Bytes(f.begin() + media, f.begin() + static_cast<long>(four.size())));
    EXPECT_EQ((std::vector<uint32_t>{10, 10, 10, 10}), TablesOf(f, top, 0).sizes);
    MP4::CMP4Read reader;
    ASSERT_EQ(0, reader.Open(path.c_str()));
    MP4::tagMP4VideoInfo vi{};
    ASSERT_EQ(0, reader.GetVideoInfo(&vi));
    EXPECT_EQ(4, vi.nFrames);
  }
}

// What the header of the sample after a gap says, read as the marker's
// version says: files of versions 0 and 1 (24-bit durations, no mark) repair
// as they always did, a gap over 10 s becoming one picture; version 2 keeps
// a marked gap whole, whatever its length, and applies the rule to an
// unmarked jump as the writer's table did.
TEST_F(Mp4RepairTest, SampleHeadersAreReadAsTheirMarkerVersionSays) {
  const struct {
    const char* name;
    uint32_t version;
    uint32_t duration;
    bool exact;
    uint32_t delta;  // in the rebuilt table
  } kCases[] = {
      {"version 1, 20 s", 1, 1800000, false, 3600},
      {"version 1, a jump of 24 bits", 1, 0xFFFFFF, false, 3600},
      {"version 0, 20 s", 0, 1800000, false, 3600},
      {"version 2, 20 s marked", 2, 1800000, true, 1800000},
      {"version 2, 2 h marked", 2, 648000000, true, 648000000},
      {"version 2, 6.6 h marked", 2, 0x7FFFFFFF, true, 0x7FFFFFFF},
      {"version 2, a jump of 20 s unmarked", 2, 1800000, false, 3600},
      {"version 2, 10 s marked", 2, 900000, true, 900000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<HandSample> samples = FourVideoSamples();
    samples[2].duration = c.duration;
    samples[2].exact = c.exact;
    const Bytes record = c.version == 0 ? Record0(96, "vide", 320, 240, 90000, kSps)
                                        : Record1(96, "vide", "H264", 320, 240, 90000, kSps, sizeof kSps - 1);
    std::string path = Path("gap.mp4");
    ASSERT_TRUE(WriteFile(path, HandFile("QIVX", c.version, 1, {record}, samples)));
    ASSERT_EQ(0, RepairFile(path));
    Bytes f = Read(path);
    auto top = mp4box::Walk(f);
    // The first sample's own duration comes with the second's header.
    EXPECT_EQ((std::vector<uint32_t>{3600, c.delta, 3600, 3600}), TablesOf(f, top, 0).deltas);
    MP4::CMP4Read reader;
    ASSERT_EQ(0, reader.Open(path.c_str()));
  }
  // A marked G.711 sample ends a gap longer than ten minutes of silence: it
  // adds the rest to the packet before. Unmarked, a length other than its
  // own ends the walk.
  const Bytes sound = Record1(97, "soun", "ULAW", 0, 0, 8000, "", 0);
  for (bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "marked" : "unmarked");
    std::vector<HandSample> samples;
    for (uint32_t i = 0; i < 4; ++i) samples.push_back({97, 160, 160, Bytes(160, 0xEF)});
    samples[2].duration = 160 + 52800000;
    samples[2].exact = exact;
    std::string path = Path("sound.mp4");
    ASSERT_TRUE(WriteFile(path, HandFile("QIVX", 2, 1, {sound}, samples)));
    ASSERT_EQ(0, RepairFile(path));
    Bytes f = Read(path);
    auto top = mp4box::Walk(f);
    EXPECT_EQ(
        exact ? (std::vector<uint32_t>{160, 160 + 52800000, 160, 160}) : (std::vector<uint32_t>{160, 160}),
        TablesOf(f, top, 0).deltas);
  }
}

TEST_F(Mp4RepairTest, MarkerVersionsAndCodecs) {
  struct Case {
    const char* name;
    uint32_t version;
    Bytes record;
    const char* entry;
  } cases[] = {
      {"version 0 is H.264", 0, Record0(96, "vide", 320, 240, 90000, kSps), "avc1"},
      {"H.265 gets its mark back", 1, Record1(96, "vide", "H265", 320, 240, 90000, kHevc, sizeof kHevc - 1),
       "hvc1"},
      {"no text, codec 26", 1, Record1(26, "vide", "H264", 640, 480, 90000, "", 0), "mjpa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HandSample> samples = FourVideoSamples();
    for (HandSample& s : samples) s.id = static_cast<uint8_t>(Be32(c.record, 0));
    std::string path = Path("v.mp4");
    ASSERT_TRUE(WriteFile(path, HandFile("QIVX", c.version, 1, {c.record}, samples)));
    ASSERT_EQ(0, RepairFile(path));
    Bytes f = Read(path);
    auto top = mp4box::Walk(f);
    EXPECT_EQ(c.entry, TablesOf(f, top, 0).entry);
    EXPECT_EQ(4u, TablesOf(f, top, 0).sizes.size());
  }
}

TEST_F(Mp4RepairTest, RepairRunsOncePerOpen) {
  std::vector<Bytes> video = {Record1(96, "vide", "H264", 320, 240, 90000, kSps, sizeof kSps - 1)};
  std::string path = Path("once.mp4");
  ASSERT_TRUE(WriteFile(path, HandFile("QIVX", 1, 1, video, FourVideoSamples())));
  CMP4Repair r;
  EXPECT_EQ(-1, r.Repair());
  ASSERT_EQ(0, r.Open(path.c_str()));
  EXPECT_EQ(-1, r.Open(path.c_str()));
  ASSERT_EQ(0, r.Repair());
  Bytes once = Read(path);
  EXPECT_EQ(2, r.GetState());  // the scan's state stays
  EXPECT_EQ(-1, r.Repair());
  EXPECT_EQ(once, Read(path));
  r.Close();
  ASSERT_EQ(0, r.Open(path.c_str()));
  EXPECT_EQ(3, r.GetState());
}

// ---- the writer's hooks for the repair ----

TEST_F(Mp4RepairTest, AttachedWriterLeavesTheFileToItsOwner) {
  std::string path = Path("attached.mp4");
  FILE* file = fopen(path.c_str(), "w+b");
  ASSERT_NE(nullptr, file);
  {
    CMP4Write w;
    EXPECT_EQ(-1, w.FinishRepairedFile());  // nothing attached
    EXPECT_EQ(-1, w.Attach(nullptr));
    ASSERT_EQ(0, w.Attach(file));
    EXPECT_EQ(-1, w.Attach(file));
    EXPECT_EQ(-1, w.Open(Path("other.mp4").c_str(), 1));
    EXPECT_EQ(0, w.FinishRepairedFile());  // no mdat position: nothing written
    w.Detach();
  }
  {
    CMP4Write w;
    ASSERT_EQ(0, w.Attach(file));
  }  // destroyed attached: the file stays open
  EXPECT_EQ(0, fputc('x', file) == 'x' ? 0 : -1);
  EXPECT_EQ(0, fclose(file));
  EXPECT_EQ(Bytes{'x'}, Read(path));
}


// A power cut may keep a sample's header on the disk but not its bytes
// (the writer's last sync lies before both): the zeros in their place are
// no picture. The walk ends at the first such sample; every picture before
// it is rebuilt and decodes.
TEST_F(Mp4RepairTest, SamplesWhoseBytesNeverReachedTheDiskEndTheWalk) {
  ASSERT_TRUE(NeedMedia()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string path = Path("powercut.mp4");
  Record(path, {"h264", 1, Audio::kNone}, false);
  Bytes f = Read(path);
  const auto top = mp4box::Walk(f);
  ASSERT_GE(top.size(), 3u);
  // The sample headers in the order written.
  std::vector<size_t> samples;
  for (size_t at = top[2].Payload(); at + 8 <= f.size();) {
    const size_t length = size_t{f[at + 1]} << 16 | size_t{f[at + 2]} << 8 | f[at + 3];
    if (length == 0 || at + 8 + length > f.size()) break;
    samples.push_back(at);
    at += 8 + length;
  }
  ASSERT_GT(samples.size(), 40u);
  const size_t lost = samples.size() - 5;  // its bytes, and those of the ones after it
  for (size_t i = lost; i < samples.size(); ++i) {
    const size_t at = samples[i];
    const size_t length = size_t{f[at + 1]} << 16 | size_t{f[at + 2]} << 8 | f[at + 3];
    std::fill(f.begin() + static_cast<long>(at + 8), f.begin() + static_cast<long>(at + 8 + length), 0);
  }
  ASSERT_TRUE(WriteFile(path, f));
  ASSERT_EQ(0, RepairFile(path));
  const auto streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(1u, streams.size());
  EXPECT_EQ(streams[0].packets, static_cast<long>(lost));
  EXPECT_EQ(streams[0].decoded, streams[0].packets);
  std::string log;
  EXPECT_EQ(0, media_probe::DecodeAll(path, &log)) << log;
}

// This thread alone moves to a mount namespace of its own (the pool threads
// that sync keep theirs and reach a file by its descriptor) and mounts a
// fresh 64 MB ext4 image at drive, whose journal commits only when a sync
// asks it to; mountCommand mounts it again.
void MountImageAlone(const std::string& image, const std::string& drive, std::string* mountCommand) {
  ASSERT_EQ(0, unshare(CLONE_NEWNS));
  ASSERT_EQ(0, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
  ASSERT_EQ(0, mkdir(drive.c_str(), 0700));
  ASSERT_EQ(0, vyrtest::Shell("truncate -s 64M '" + image + "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1"));
  *mountCommand = "mount -o loop,commit=600 '" + image + "' '" + drive + "'";
  ASSERT_EQ(0, vyrtest::Shell(*mountCommand));
}

// ext4's own "shut down" request: the file system fails every request from
// then on, as a drive that died would; without flushing its journal, what
// was not synced is lost, as in a power cut.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, uint32_t);
constexpr uint32_t kExt4ShutdownNoLogFlush = 2;

// A record drive that fails while recording keeps the file up to the
// writer's last sync, which came with a key picture two seconds after the
// first: the repair rebuilds those pictures, and every one decodes. The
// pictures after it (less than five seconds, no key picture) were not
// synced; the failure shows as EIO.
TEST_F(Mp4RepairTest, ADriveThatFailsKeepsThePicturesSyncedBeforeIt) {
  ASSERT_TRUE(NeedMedia()) << "no ffmpeg (scripts/bootstrap installs it)";
  if (geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs root";
  const std::string image = Path("drive.img"), drive = Path("drive");
  std::string mountCommand;
  ASSERT_NO_FATAL_FAILURE(MountImageAlone(image, drive, &mountCommand));
  const std::string path = drive + "/rec.mp4";
  const auto& pictures = media_->h264;  // a key picture every 25
  {
    steptest::ManualClock clock;
    auto w = std::make_unique<CMP4Write>();
    ASSERT_EQ(0, w->Open(path.c_str(), 1));
    ASSERT_EQ(0, w->AddVideoTrack(96, 320, 240, mp4box::ParameterSetText(pictures[0], false).c_str()));
    int refused = 0;
    auto feed = [&](uint32_t p) {
      for (Bytes nal : pictures[p % pictures.size()]) {
        if (w->WriteFrame(1, nal.data(), static_cast<int>(nal.size()), p * 3600) != 0) ++refused;
      }
      clock.Advance(40);
    };
    feed(0);
    feed(1);  // picture 0 goes in, and is synced at once
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return !w->SyncPending() && w->SyncedEnd() > 0; }));
    for (uint32_t p = 2; p <= 51; ++p) feed(p);
    // Picture 50, a key picture 2 s after the first sync, went in with 51.
    const int64_t end = w->MediaEnd();
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return !w->SyncPending() && w->SyncedEnd() == end; }));
    for (uint32_t p = 52; p < 72; ++p) feed(p);
    EXPECT_EQ(end, w->SyncedEnd());
    EXPECT_EQ(0, refused);

    const int root = open(drive.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);
    uint32_t flags = kExt4ShutdownNoLogFlush;
    ASSERT_EQ(0, ioctl(root, kExt4Shutdown, &flags)) << "errno " << errno;
    close(root);
    for (uint32_t p = 72; p < 80 && w->WriteError() == 0; ++p) feed(p);
    EXPECT_EQ(EIO, w->WriteError());
    w.reset();
  }
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return umount2(drive.c_str(), 0) == 0; }));
  ASSERT_EQ(0, vyrtest::Shell(mountCommand));

  MP4::CMP4Repair repair;
  ASSERT_EQ(0, repair.Open(path.c_str()));
  EXPECT_EQ(MP4::CMP4Repair::kUnfinished, repair.GetState());
  ASSERT_EQ(0, repair.Repair());
  repair.Close();
  const auto streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(1u, streams.size());
  EXPECT_GE(streams[0].packets, 51);
  EXPECT_LE(streams[0].packets, 72);
  EXPECT_EQ(streams[0].packets, streams[0].decoded);
  std::string log;
  EXPECT_EQ(0, media_probe::DecodeAll(path, &log)) << log;
  EXPECT_EQ("", log);
  EXPECT_EQ(0, umount2(drive.c_str(), 0));
}

// A power cut right after a close: the disk may have written the page with
// the marker, now saying the file is finished, and nothing after it. The
// close synced the index before it set the marker, so the file is whole on
// the disk: every picture plays without a repair.
TEST_F(Mp4RepairTest, AFileClosedBeforeAPowerCutKeepsItsIndexWithItsFinishedMarker) {
  ASSERT_TRUE(NeedMedia()) << "no ffmpeg (scripts/bootstrap installs it)";
  if (geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs root";
  const std::string image = Path("drive.img"), drive = Path("drive");
  std::string mountCommand;
  ASSERT_NO_FATAL_FAILURE(MountImageAlone(image, drive, &mountCommand));
  const std::string path = drive + "/rec.mp4";
  const auto& pictures = media_->h264;  // a key picture every 25
  constexpr uint32_t kPictures = 40;
  {
    steptest::ManualClock clock;
    CMP4Write w;
    ASSERT_EQ(0, w.Open(path.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, mp4box::ParameterSetText(pictures[0], false).c_str()));
    for (uint32_t p = 0; p < kPictures; ++p) {
      for (Bytes nal : pictures[p % pictures.size()]) {
        ASSERT_EQ(0, w.WriteFrame(1, nal.data(), static_cast<int>(nal.size()), p * 3600));
      }
      clock.Advance(40);
    }
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return !w.SyncPending(); }));
    ASSERT_EQ(0, w.Close());
    EXPECT_EQ(0, w.WriteError());
  }
  // The marker's page alone goes to the disk, then the power goes.
  const Bytes f = Read(path);
  const auto marker = std::search(f.begin(), f.end(), std::begin("QIVK"), std::end("QIVK") - 1);
  ASSERT_NE(marker, f.end());
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, sync_file_range(fd, marker - f.begin(), 4,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER));
  close(fd);
  const int root = open(drive.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(root, 0);
  uint32_t flags = kExt4ShutdownNoLogFlush;
  ASSERT_EQ(0, ioctl(root, kExt4Shutdown, &flags)) << "errno " << errno;
  close(root);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return umount2(drive.c_str(), 0) == 0; }));
  ASSERT_EQ(0, vyrtest::Shell(mountCommand));

  {
    MP4::CMP4Repair repair;
    ASSERT_EQ(0, repair.Open(path.c_str()));
    EXPECT_EQ(MP4::CMP4Repair::kFinished, repair.GetState());
    repair.Close();
  }
  const auto streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(1u, streams.size());
  EXPECT_EQ(streams[0].packets, static_cast<long>(kPictures));
  EXPECT_EQ(streams[0].decoded, streams[0].packets);
  EXPECT_EQ(0, umount2(drive.c_str(), 0));
}

}  // namespace

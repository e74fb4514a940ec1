// MP4 recording writer: byte-level layout checked with a box walker, and real
// H.264 / H.265 recordings checked with ffprobe and ffmpeg.
#include "mp4write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base_trace_capture.h"
#include "mp4base64.h"
#include "mp4repair.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/mp4box_recording.h"
#include "support/mount_namespace.h"
#include "support/mp4box_walker.h"
#include "support/wait.h"

namespace {

using MP4::CMP4Write;
using mp4box::Be16;
using mp4box::Be24;
using mp4box::Be32;
using mp4box::Box;
using mp4box::Bytes;
using mp4box::Entries;
using mp4box::Find;
using mp4box::ReadSampleHeader;
using mp4box::SampleHeader;

// Base64 of a small SPS (67 42 C0 1E ...) and PPS.
const char kH264Text[] = "Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==";

class Mp4WriteTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = media_fixtures::MakeTempDir("mp4write"); }
  void TearDown() override { media_fixtures::RemoveTree(dir_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // Writes and repairs a growing file in each folder.
  void ExpectFileAsItStandsRepairs(const std::vector<std::string>& dirs);
  // The file of one case, without the case before's recording in its place:
  // the writer never writes over one.
  std::string Scratch(const char* name) const {
    std::remove(Path(name).c_str());
    return Path(name);
  }
  static Bytes Read(const std::string& p) { return media_fixtures::ReadFile(p); }
  static int Video(CMP4Write& w, Bytes frame, uint32_t ts) {
    return w.WriteFrame(1, frame.data(), static_cast<int>(frame.size()), ts);
  }
  static int Audio(CMP4Write& w, Bytes packet, uint32_t ts) {
    return w.WriteFrame(0, packet.data(), static_cast<int>(packet.size()), ts);
  }
  std::string dir_;
};

std::string FourCC(const Bytes& f, size_t at) {
  return std::string(reinterpret_cast<const char*>(&f[at]), 4);
}

// Bytes of sample `index` of a track found through stsz/stco (one sample a chunk).
Bytes SampleOf(const Bytes& f, const std::vector<Box>& top, int trak, int index) {
  std::string stbl = "moov/trak#" + std::to_string(trak) + "/mdia/minf/stbl/";
  const Box* stsz = Find(top, stbl + "stsz");
  const Box* stco = Find(top, stbl + "stco");
  uint32_t size = Be32(f, stsz->Payload() + 4);
  if (size == 0) size = Be32(f, stsz->Payload() + 12 + 4 * index);
  uint32_t off = Entries(f, *stco, 1)[index][0];
  return Bytes(f.begin() + off, f.begin() + off + size);
}

TEST_F(Mp4WriteTest, OpenRefusesEmptyPathSecondOpenAndBadFolder) {
  CMP4Write w;
  EXPECT_EQ(-1, w.Open("", 1));
  EXPECT_EQ(-1, w.Open(nullptr, 1));
  EXPECT_EQ(-1, w.Open(Path("no/such/folder.mp4").c_str(), 1));
  ASSERT_EQ(0, w.Open(Path("a.mp4").c_str(), 1));
  EXPECT_EQ(-1, w.Open(Path("b.mp4").c_str(), 1));
  EXPECT_TRUE(w.IsOpen());
  // Another writer may not truncate a file that is being recorded.
  CMP4Write other;
  EXPECT_EQ(-1, other.Open(Path("a.mp4").c_str(), 1));
  EXPECT_EQ(0, w.Close());
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(0, other.Open(Path("a.mp4").c_str(), 1));
}

// A second writer handed the path of another recording (two devices whose
// names, made by the second, meet) leaves that recording as it was.
TEST_F(Mp4WriteTest, APathThatHoldsARecordingIsRefusedAndTheRecordingStays) {
  enum class First { kFinished, kCutOff, kBeingWritten, kClosedBeforeAFrame };
  const struct {
    const char* name;
    First first;
    int error;  // 0: the second writer takes the path
  } kCases[] = {
      {"finished.mp4", First::kFinished, EEXIST},
      {"cutoff.mp4", First::kCutOff, EEXIST},
      {"writing.mp4", First::kBeingWritten, EBUSY},
      {"empty.mp4", First::kClosedBeforeAFrame, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string p = Path(c.name);
    auto first = std::make_unique<CMP4Write>();
    ASSERT_EQ(0, first->Open(p.c_str(), 1));
    ASSERT_EQ(0, first->AddVideoTrack(96, 320, 240, kH264Text));
    if (c.first != First::kClosedBeforeAFrame) {
      for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(0, Video(*first, {0x65, 0x88, static_cast<uint8_t>(i)}, i * 3600));
    }
    if (c.first == First::kFinished || c.first == First::kClosedBeforeAFrame) first->Close();
    if (c.first != First::kBeingWritten) first.reset();
    const Bytes before = Read(p);

    CMP4Write second;
    errno = 0;
    const int r = second.Open(p.c_str(), 1);
    if (c.error == 0) {
      EXPECT_EQ(0, r);
      continue;
    }
    EXPECT_EQ(-1, r);
    EXPECT_EQ(c.error, errno);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(before, Read(p));
    if (first) {
      // The first goes on and finishes a whole file.
      ASSERT_EQ(0, Video(*first, {0x65, 0x88, 9}, 5 * 3600));
      first->Close();
    }
    if (c.first == First::kCutOff) {
      MP4::CMP4Repair repair;
      ASSERT_EQ(0, repair.Open(p.c_str()));
      ASSERT_EQ(0, repair.Repair());
    }
    const auto top = mp4box::Walk(Read(p));
    ASSERT_NE(nullptr, Find(top, "moov/trak/mdia/minf/stbl/stsz"));
    const Bytes f = Read(p);
    const uint32_t samples = Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8);
    EXPECT_GE(samples, c.first == First::kCutOff ? 4u : 5u);
  }
}

TEST_F(Mp4WriteTest, ClosedBeforeAnyFrameLeavesEmptyFileAndWriterIsReusable) {
  CMP4Write w;
  EXPECT_EQ(-1, w.WriteFrame(1, const_cast<char*>("x"), 1, 0));  // no file
  ASSERT_EQ(0, w.Open(Path("e.mp4").c_str(), 1));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
  EXPECT_EQ(-1, w.AddVideoTrack(96, 320, 240, kH264Text));
  ASSERT_EQ(0, w.AddAudioTrack(0));
  EXPECT_EQ(-1, w.AddAudioTrack(8));
  EXPECT_EQ(0, w.Close());
  EXPECT_EQ(0u, Read(Path("e.mp4")).size());
  // Reopened: tracks were dropped with the file.
  ASSERT_EQ(0, w.Open(Path("f.mp4").c_str(), 0));
  EXPECT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
  EXPECT_EQ(0, Video(w, {0x65, 1, 2}, 0));
  w.Close();
  auto top = mp4box::Walk(Read(Path("f.mp4")));
  ASSERT_EQ(3u, top.size());  // no marker without repairable mode
  EXPECT_EQ("ftyp", top[0].type);
  EXPECT_EQ("mdat", top[1].type);
  EXPECT_EQ("moov", top[2].type);
}

TEST_F(Mp4WriteTest, MarkerIsFinishedOnCloseAndUnfinishedWhenDeletedOpen) {
  for (bool finish : {true, false}) {
    SCOPED_TRACE(finish);
    std::string p = Path(finish ? "k.mp4" : "x.mp4");
    auto w = std::make_unique<CMP4Write>();
    ASSERT_EQ(0, w->Open(p.c_str(), 1));
    // Codec 120 is stored as 96, a 0x0 size as 720x576; ";HEVC" is cut off.
    ASSERT_EQ(0, w->AddVideoTrack(120, 0, 0, "QUFB,QkJC,Q0ND;HEVC"));
    ASSERT_EQ(0, w->AddAudioTrack(0));
    // A VPS and the random-access picture it opens: one sample, written once
    // the next picture begins (a writer that dies keeps it).
    ASSERT_EQ(0, Video(*w, {0, 0, 0, 1, 0x40, 1, 2, 3}, 1000));
    ASSERT_EQ(0, Video(*w, {0, 0, 1, 19 << 1, 1, 0x80}, 1000));
    ASSERT_EQ(0, Video(*w, {0, 0, 0, 1, 1 << 1, 1, 0x80}, 4600));
    if (finish) w->Close();
    w.reset();
    Bytes f = Read(p);
    auto top = mp4box::Walk(f);
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ("ftyp", top[0].type);
    EXPECT_EQ(finish ? "QIVK" : "QIVX", top[1].type);
    EXPECT_EQ("mdat", top[2].type);
    EXPECT_EQ(finish ? 4u : 3u, top.size());
    if (finish) {
      EXPECT_EQ("moov", top[3].type);
      EXPECT_EQ(top[3].offset, top[2].offset + top[2].size);
    } else {
      EXPECT_EQ(0u, top[2].size);
      EXPECT_EQ(nullptr, Find(top, "moov"));
    }
    // Marker: version 2 (the sample headers' form), two records in the
    // order added.
    size_t m = top[1].Payload();
    EXPECT_EQ(2u, Be32(f, m));
    EXPECT_EQ(2u, Be32(f, m + 4));
    size_t r = m + 8;
    EXPECT_EQ(96u, Be32(f, r));
    EXPECT_EQ("vide", FourCC(f, r + 4));
    EXPECT_EQ("H265", FourCC(f, r + 8));
    EXPECT_EQ(720u, Be32(f, r + 12));
    EXPECT_EQ(576u, Be32(f, r + 16));
    EXPECT_EQ(90000u, Be32(f, r + 20));
    ASSERT_EQ(14u, Be32(f, r + 24));
    EXPECT_EQ("QUFB,QkJC,Q0ND", std::string(reinterpret_cast<const char*>(&f[r + 28]), 14));
    r += 28 + 14;
    EXPECT_EQ(97u, Be32(f, r));
    EXPECT_EQ("soun", FourCC(f, r + 4));
    EXPECT_EQ("ULAW", FourCC(f, r + 8));
    EXPECT_EQ(8000u, Be32(f, r + 20));
    EXPECT_EQ(0u, Be32(f, r + 24));
    // First sample header: id 96, length 4+4 + 4+3, key, duration 0; then
    // both units behind their lengths.
    size_t s = top[2].Payload();
    EXPECT_EQ(96, f[s]);
    EXPECT_EQ(15u, Be24(f, s + 1));
    EXPECT_EQ(1, f[s + 4]);
    EXPECT_EQ(0u, Be24(f, s + 5));
    EXPECT_EQ((Bytes{0, 0, 0, 4, 0x40, 1, 2, 3, 0, 0, 0, 3, 19 << 1, 1, 0x80}),
              Bytes(f.begin() + s + 8, f.begin() + s + 8 + 15));
    // The picture being gathered when the writer went is not in the file.
    if (!finish) {
      EXPECT_EQ(s + 8 + 15, f.size());
    }
    if (finish) {
      // The µ-law track never got a sample: no trak for it.
      EXPECT_NE(nullptr, Find(top, "moov/trak"));
      EXPECT_EQ(nullptr, Find(top, "moov/trak#1"));
      size_t entry = Find(top, "moov/trak/mdia/minf/stbl/stsd")->Payload() + 8;
      EXPECT_EQ("hvc1", FourCC(f, entry + 4));
      EXPECT_EQ("hvcC", FourCC(f, entry + 86 + 4));
      // Fixed 23 bytes, then VPS, SPS and PPS arrays of one unit each.
      size_t arrays = entry + 86 + 8 + 23;
      EXPECT_EQ(0x03, f[arrays - 1]);
      EXPECT_EQ((Bytes{0xA0, 0,   1,   0,   3,    'A', 'A', 'A', 0xA1, 0,   1,   0,
                       3,    'B', 'B', 'B', 0xA2, 0,   1,   0,   3,    'C', 'C', 'C'}),
                Bytes(f.begin() + arrays, f.begin() + arrays + 24));
    }
  }
}

TEST_F(Mp4WriteTest, BrandAndTrackFlagsFollowMuLawAudio) {
  struct Case {
    int audio;  // -1 none
    const char* brand;
    size_t ftypSize;
    uint32_t tkhdFlags;
    const char* entry;
    const char* hdlr;  // bytes 8..12 of the hdlr payload
  } cases[] = {
      {0, "mp42", 28, 0x0F, "ulaw", "soun"},
      {8, "3gp5", 24, 0x01, "alaw", "soun"},
      {97, "3gp5", 24, 0x01, "samr", "soun"},
      {-1, "3gp5", 24, 0x01, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audio);
    std::string p = Scratch("b.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 0));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
    if (c.audio >= 0) {
      ASSERT_EQ(0, w.AddAudioTrack(c.audio));
    }
    ASSERT_EQ(0, Video(w, {0x65, 9, 9}, 0));
    if (c.audio == 97) {
      Bytes amr(33, 0x11);
      amr[0] = 0xF0;
      amr[1] = 0x3C;
      ASSERT_EQ(0, Audio(w, amr, 100));
    } else if (c.audio >= 0) {
      ASSERT_EQ(0, Audio(w, Bytes(160, 0xFF), 100));
    }
    w.Close();
    Bytes f = Read(p);
    auto top = mp4box::Walk(f);
    EXPECT_EQ(c.brand, FourCC(f, 8));
    EXPECT_EQ(c.ftypSize, top[0].size);
    EXPECT_EQ(c.tkhdFlags, Be32(f, Find(top, "moov/trak/tkhd")->Payload()));
    if (c.entry == nullptr) {
      EXPECT_EQ(nullptr, Find(top, "moov/trak#1"));
      continue;
    }
    EXPECT_EQ(c.tkhdFlags, Be32(f, Find(top, "moov/trak#1/tkhd")->Payload()));
    EXPECT_EQ(c.entry, FourCC(f, Find(top, "moov/trak#1/mdia/minf/stbl/stsd")->Payload() + 12));
    const Box* hdlr = Find(top, "moov/trak#1/mdia/hdlr");
    EXPECT_EQ(c.audio == 0 ? 58u : 33u, hdlr->size);
    EXPECT_EQ(c.audio == 0 ? std::string("mhlr") : std::string(4, '\0'), FourCC(f, hdlr->Payload() + 4));
  }
}

TEST_F(Mp4WriteTest, DurationsOfVideoTrackInBoxes) {
  struct Case {
    int frames;
    uint32_t step;
    uint32_t mdhd, tkhd, mvhd;
  } cases[] = {
      {2250, 3600, 8100000, 54000, 54000},  // 90 s
      {2, 257400, 261000, 1200, 1740},      // 2.9 s: tkhd whole seconds only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    std::string p = Scratch("d.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
    for (int i = 0; i < c.frames; ++i) ASSERT_EQ(0, Video(w, {0x41, 1}, 5000 + i * c.step));
    EXPECT_TRUE(w.HasEnoughVideo() == (c.frames > 4));
    w.Close();
    Bytes f = Read(p);
    auto top = mp4box::Walk(f);
    EXPECT_EQ(c.mdhd, Be32(f, Find(top, "moov/trak/mdia/mdhd")->Payload() + 16));
    EXPECT_EQ(c.tkhd, Be32(f, Find(top, "moov/trak/tkhd")->Payload() + 20));
    EXPECT_EQ(c.mvhd, Be32(f, Find(top, "moov/mvhd")->Payload() + 16));
    EXPECT_EQ(600u, Be32(f, Find(top, "moov/mvhd")->Payload() + 12));
    // Box times are 1904-based: at least 2082844800 + 2026-01-01.
    EXPECT_GT(Be32(f, Find(top, "moov/mvhd")->Payload() + 4), 2082844800u + 1767225600u);
  }
}

TEST_F(Mp4WriteTest, RepairableSamplesEachAChunkWithHeaders) {
  std::string p = Path("r.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(p.c_str(), 1));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
  ASSERT_EQ(0, w.AddAudioTrack(0));
  EXPECT_EQ(0, Audio(w, Bytes(160, 1), 0));  // before the first video frame: dropped
  struct Frame {
    bool video;
    Bytes data;
    uint32_t ts;
  } frames[] = {
      {true, {0, 0, 0, 1, 0x67, 0x42}, 0},
      {true, {0, 0, 0, 1, 0x68, 0xCE}, 0},
      {true, {0, 0, 0, 1, 0x65, 0xAA}, 0},
      {false, Bytes(160, 2), 800},
      {false, Bytes(160, 3), 960},
      {true, {0x41, 0xBB, 0xCC}, 3600},
      {true, {0, 0, 0, 1, 0x41, 0xDD}, 7200},
  };
  for (const Frame& fr : frames) ASSERT_EQ(0, fr.video ? Video(w, fr.data, fr.ts) : Audio(w, fr.data, fr.ts));
  w.Close();
  Bytes f = Read(p);
  auto top = mp4box::Walk(f);
  for (int t = 0; t < 2; ++t) {
    std::string stbl = "moov/trak#" + std::to_string(t) + "/mdia/minf/stbl/";
    auto stsc = Entries(f, *Find(top, stbl + "stsc"), 3);
    for (size_t n = 0; n < stsc.size(); ++n)
      EXPECT_EQ((std::vector<uint32_t>{uint32_t(n + 1), 1, 1}), stsc[n]);
    EXPECT_EQ(t == 0 ? 3u : 2u, stsc.size());
    // Every chunk offset points just past a sample header of this track.
    for (auto& off : Entries(f, *Find(top, stbl + "stco"), 1)) EXPECT_EQ(t == 0 ? 96 : 97, f[off[0] - 8]);
  }
  // One sample a picture, the parameter sets with the picture they precede:
  // start codes are dropped and a 4-byte length put in front of every unit,
  // with or without one.
  EXPECT_EQ((Bytes{0, 0, 0, 2, 0x67, 0x42, 0, 0, 0, 2, 0x68, 0xCE, 0, 0, 0, 2, 0x65, 0xAA}), SampleOf(f, top, 0, 0));
  EXPECT_EQ((Bytes{0, 0, 0, 3, 0x41, 0xBB, 0xCC}), SampleOf(f, top, 0, 1));
  EXPECT_EQ(Bytes(160, 2), SampleOf(f, top, 1, 0));
  // The sync sample is the IDR picture.
  auto stss = Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stss"), 1);
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{1}}), stss);
  // stts: 3600 a picture, the last one too.
  auto stts = Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stts"), 2);
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{3, 3600}}), stts);
  // stsz varies for video, one size for µ-law.
  EXPECT_EQ(0u, Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 4));
  EXPECT_EQ(160u, Be32(f, Find(top, "moov/trak#1/mdia/minf/stbl/stsz")->Payload() + 4));
  EXPECT_EQ(2u, Be32(f, Find(top, "moov/trak#1/mdia/minf/stbl/stsz")->Payload() + 8));
  // µ-law: the last sample lasts its size.
  EXPECT_EQ(320u, Be32(f, Find(top, "moov/trak#1/mdia/mdhd")->Payload() + 16));
  // avcC: profile from SPS bytes 1..3, PPS ending in "==" keeps two zero bytes.
  const Box* stsd = Find(top, "moov/trak/mdia/minf/stbl/stsd");
  size_t avcc = stsd->Payload() + 8 + 86;
  EXPECT_EQ("avcC", FourCC(f, avcc + 4));
  EXPECT_EQ(0x42, f[avcc + 9]);
  EXPECT_EQ(0xC0, f[avcc + 10]);
  EXPECT_EQ(0x1E, f[avcc + 11]);
  EXPECT_EQ(0xE1, f[avcc + 13]);
  uint16_t spsLen = Be16(f, avcc + 14);
  size_t ppsAt = avcc + 16 + spsLen;
  EXPECT_EQ(1, f[ppsAt]);
  EXPECT_EQ((Bytes{0x68, 0xCB, 0x8C, 0xB2, 0, 0}),
            Bytes(f.begin() + ppsAt + 3, f.begin() + ppsAt + 3 + Be16(f, ppsAt + 1)));
}

TEST_F(Mp4WriteTest, WithoutRepairableModeTrackRunsShareChunks) {
  std::string p = Path("c.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(p.c_str(), 0));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
  ASSERT_EQ(0, w.AddAudioTrack(0));
  ASSERT_EQ(0, Video(w, {0x65, 1}, 0));
  ASSERT_EQ(0, Video(w, {0x41, 2}, 3600));
  ASSERT_EQ(0, Audio(w, Bytes(160, 0), 0));
  ASSERT_EQ(0, Audio(w, Bytes(160, 0), 160));
  ASSERT_EQ(0, Video(w, {0x41, 3}, 7200));
  w.Close();
  Bytes f = Read(p);
  auto top = mp4box::Walk(f);
  // A picture's units go in as they come, the sound held meanwhile after it:
  // two pictures, the sound, the third.
  auto v = Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stsc"), 3);
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{1, 2, 1}, {2, 1, 1}}), v);
  auto a = Entries(f, *Find(top, "moov/trak#1/mdia/minf/stbl/stsc"), 3);
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{1, 2, 1}}), a);
  EXPECT_EQ(top[1].Payload(), Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stco"), 1)[0][0]);
  EXPECT_EQ((Bytes{0, 0, 0, 2, 0x41, 2}),
            Bytes(f.begin() + top[1].Payload() + 6, f.begin() + top[1].Payload() + 12));
}

uint32_t FirstDelta(const Bytes& f) {
  auto top = mp4box::Walk(f);
  return Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stts"), 2)[0][1];
}

TEST_F(Mp4WriteTest, VideoTimestampWrapAndLongGap) {
  BaseTraceCapture traces;
  struct Case {
    uint32_t first, second, delta;
    const char* trace;
  } cases[] = {
      {0xFFFFF000u, 0x00000800u, 0x1800,
       "3|RTP timestamp loop back,m_dwTickRTPLast=4294963200,dwRTPTimeStamp=2048,dwDurationLastFrame=6144"},
      {1000, 1000 + 900001, 3600, "3|######### dwDurationLastFrame=900001"},
      {1000, 1000 + 900000, 900000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    traces.Take();
    std::string p = Scratch("t.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
    ASSERT_EQ(0, Video(w, {0x65, 1}, c.first));
    ASSERT_EQ(0, Video(w, {0x41, 1}, c.second));
    w.Close();
    Bytes f = Read(p);
    EXPECT_EQ(c.delta, FirstDelta(f));
    // The sample header carries the raw duration (before the gap rule),
    // unmarked: the repair applies the rule as the table did.
    auto top = mp4box::Walk(f);
    size_t second = top[2].Payload() + 8 + 6;
    const SampleHeader h = ReadSampleHeader(f, second);
    EXPECT_EQ(c.second - c.first, h.duration);
    EXPECT_FALSE(h.exact);
    if (c.trace != nullptr) {
      bool seen = false;
      vyrtest::WaitUntil([&] {
        for (auto& l : traces.Take()) seen = seen || l == c.trace;
        return seen;
      });
      EXPECT_TRUE(seen) << c.trace;
    }
  }
}

// A new time base (the camera's new session): the picture after it lasts
// from the one before by the time given, however long and wherever the new
// stamps start; the stamps after it count on from there, wraps included. A
// gap of at least a picture is the nearest whole number of pictures.
TEST_F(Mp4WriteTest, NewTimeBasePlacesTheNextPictureByTheGapGiven) {
  const struct {
    uint32_t gapMs;
    uint32_t newStamp;  // of the first picture after
    uint32_t gap;       // in the file
  } kCases[] = {{3000, 0x12345678u, 3000 * 90},
                {60000, 10, 60000 * 90},
                {600000, 0xFFFFF000u, 600000 * 90},
                {1, 2 * 3600, 90},
                {39, 5, 39 * 90},
                {6052, 0x12345678u, 151 * 3600},
                {6019, 0xFFFFF000u, 150 * 3600},
                {6020, 7, 151 * 3600}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.gapMs);
    const std::string p = Scratch("base.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
    ASSERT_EQ(0, Video(w, {0x65, 0x88, 1}, 1000));
    ASSERT_EQ(0, Video(w, {0x41, 0x88, 2}, 1000 + 3600));
    ASSERT_EQ(0, w.NewTimeBase(1, c.gapMs));
    ASSERT_EQ(0, Video(w, {0x65, 0x88, 3}, c.newStamp));
    ASSERT_EQ(0, Video(w, {0x41, 0x88, 4}, c.newStamp + 3600));
    w.Close();
    const Bytes f = Read(p);
    const auto top = mp4box::Walk(f);
    std::vector<uint32_t> deltas;
    for (const auto& e : Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stts"), 2)) {
      for (uint32_t i = 0; i < e[0]; ++i) deltas.push_back(e[1]);
    }
    EXPECT_EQ(deltas, (std::vector<uint32_t>{3600, c.gap, 3600, 3600}));
    // The picture after the gap says so in its header, with all of it (a
    // repair keeps what the table holds): marked, though it fits 24 bits.
    const auto offsets = Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stco"), 1);
    for (size_t i = 1; i < offsets.size(); ++i) {
      const SampleHeader h = ReadSampleHeader(f, offsets[i][0] - 8);
      EXPECT_EQ(h.exact, i == 2) << i;
      EXPECT_EQ(h.duration, deltas[i - 1]) << i;
      EXPECT_EQ(h.id, 96u);
    }
  }
}

// Two pictures are never at one time, though a camera stamps them alike:
// the table gives the first the least duration there is.
TEST_F(Mp4WriteTest, PicturesOfOneStampGetTimesOfTheirOwn) {
  const std::string p = Scratch("same.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(p.c_str(), 1));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
  ASSERT_EQ(0, Video(w, {0x65, 0x88, 1}, 1000));
  ASSERT_EQ(0, Video(w, {0x41, 0x88, 2}, 1000));
  ASSERT_EQ(0, Video(w, {0x41, 0x88, 3}, 1000));
  ASSERT_EQ(0, Video(w, {0x41, 0x88, 4}, 1000 + 3600));
  w.Close();
  const Bytes f = Read(p);
  const auto top = mp4box::Walk(f);
  std::vector<uint32_t> deltas;
  for (const auto& e : Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stts"), 2)) {
    for (uint32_t i = 0; i < e[0]; ++i) deltas.push_back(e[1]);
  }
  ASSERT_EQ(deltas.size(), 4u);
  for (uint32_t d : deltas) EXPECT_GT(d, 0u);
  EXPECT_EQ(deltas[2], 3600u);
}

// What is no regular file is refused at once: a FIFO would hold the opening
// thread until a reader came, a device would take the recording away.
TEST_F(Mp4WriteTest, APathThatIsNoRegularFileIsRefusedAtOnce) {
  const std::string fifo = Path("fifo.mp4");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string read = Path("read.mp4");
  ASSERT_EQ(0, mkfifo(read.c_str(), 0600));
  const int reader = open(read.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A null device of this test's own: a regression here must not touch the
  // machine's.
  if (geteuid() != 0) GTEST_SKIP() << "a device node needs root";
  const std::string device = Path("null");
  ASSERT_EQ(0, mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)));
  for (const std::string& p : {fifo, read, device}) {
    SCOPED_TRACE(p);
    CMP4Write w;
    errno = 0;
    EXPECT_EQ(-1, w.Open(p.c_str(), 1));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_FALSE(w.IsOpen());
  }
  close(reader);
  struct stat st {};
  ASSERT_EQ(0, stat(fifo.c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(0, stat(device.c_str(), &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A recording of no picture is thrown away, but only the file the writer
// made: an empty file it took over goes back to empty, and whatever took
// the path's place meanwhile (another file, a device node) stays.
TEST_F(Mp4WriteTest, DiscardRemovesOnlyTheFileItMade) {
  const Bytes frame = {0, 0, 0, 1, 0x41, 1, 2};  // no key picture: nothing recorded yet
  enum class Then { kNothing, kOtherFile, kDevice };
  const struct {
    const char* name;
    bool existed;  // an empty file was there before Open
    Then then;
    bool removed;
  } kCases[] = {{"made by the writer", false, Then::kNothing, true},
                {"empty file taken over", true, Then::kNothing, false},
                {"another file in its place", false, Then::kOtherFile, false},
                {"a device node in its place", false, Then::kDevice, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string p = Scratch("discard.mp4");
    if (c.existed) {
      FILE* f = fopen(p.c_str(), "wb");
      ASSERT_NE(nullptr, f);
      fclose(f);
    }
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
    ASSERT_EQ(0, Video(w, frame, 0));  // the header is in the file
    const std::string aside = Path("aside.mp4");
    if (c.then == Then::kOtherFile) {
      std::ofstream(aside) << "another";
      ASSERT_EQ(0, rename(aside.c_str(), p.c_str()));
    } else if (c.then == Then::kDevice) {
      if (geteuid() != 0) GTEST_SKIP() << "a device node needs root";
      ASSERT_EQ(0, mknod(aside.c_str(), S_IFCHR | 0600, makedev(1, 3)));
      ASSERT_EQ(0, rename(aside.c_str(), p.c_str()));
    }
    struct stat before {};
    ASSERT_EQ(0, lstat(p.c_str(), &before));
    EXPECT_EQ(0, w.Discard());
    EXPECT_FALSE(w.IsOpen());
    struct stat after {};
    if (c.removed) {
      EXPECT_NE(0, lstat(p.c_str(), &after));
      continue;
    }
    ASSERT_EQ(0, lstat(p.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mode, after.st_mode);
    if (c.then == Then::kOtherFile) {
      EXPECT_EQ((Bytes{'a', 'n', 'o', 't', 'h', 'e', 'r'}), Read(p));
    }
    if (c.existed) {
      EXPECT_EQ(0, after.st_size);
    }
    std::remove(p.c_str());
  }
}

TEST_F(Mp4WriteTest, H265RecordingStartsAtARandomAccessPicture) {
  struct Case {
    uint8_t nal;  // first byte of the NAL header
    int samples;  // samples after writing this unit and then an IDR_W_RADL
  } cases[] = {{1 << 1, 1},  {9 << 1, 1},  {22 << 1, 2}, {16 << 1, 2}, {21 << 1, 2},
               {20 << 1, 2}, {19 << 1, 2}, {32 << 1, 1}, {33 << 1, 1}, {34 << 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nal >> 1);
    std::string p = Scratch("h.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 640, 360, "QUFB,QkJC,Q0ND;HEVC"));
    EXPECT_EQ(0, Video(w, {0, 0, 0, 1, c.nal, 1, 7}, 0));
    EXPECT_EQ(0, Video(w, {0, 0, 0, 1, 19 << 1, 1, 8}, 3600));
    w.Close();
    Bytes f = Read(p);
    auto top = mp4box::Walk(f);
    EXPECT_EQ(uint32_t(c.samples), Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
    // Pictures before the first random-access one are dropped; parameter
    // sets join the picture after them. Every sample is a sync sample.
    EXPECT_EQ(size_t(c.samples), Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stss"), 1).size());
  }
}

TEST_F(Mp4WriteTest, G711PacketsLastTheirLengthAndOtherSizesAreRefused) {
  std::string p = Path("g.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(p.c_str(), 2));  // flush after every frame: the file size is observable
  ASSERT_EQ(0, w.AddAudioTrack(0));
  uint32_t stamps[] = {1000, 1000, 90000, 5, 0x7FFFFFFF};  // whatever arrives
  for (uint32_t ts : stamps) ASSERT_EQ(0, Audio(w, Bytes(160, 0x55), ts));
  struct stat before {};
  ASSERT_EQ(0, stat(p.c_str(), &before));
  EXPECT_EQ(-1, Audio(w, Bytes(200, 0x55), 2000));
  struct stat after {};
  ASSERT_EQ(0, stat(p.c_str(), &after));
  EXPECT_EQ(before.st_size, after.st_size);
  w.Close();
  Bytes f = Read(p);
  auto top = mp4box::Walk(f);
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{5, 160}}),
            Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stts"), 2));
  EXPECT_EQ(5u, Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
  // Audio only: the duration of the movie comes from the audio track.
  EXPECT_EQ(800u * 600 / 8000, Be32(f, Find(top, "moov/mvhd")->Payload() + 16));
}

TEST_F(Mp4WriteTest, AmrPayloadsBecomeOneSamplePerFrame) {
  auto payload = [](std::vector<uint8_t> head, int speech) {
    Bytes b = head;
    for (int i = 0; i < speech; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
  };
  struct Case {
    Bytes payload;
    int result;
    int samples;
  } cases[] = {
      {payload({0xF0, 0x3C}, 31), 0, 1},        // one 12.2 kbit/s frame
      {payload({0xF0, 0xBC, 0x3C}, 62), 0, 2},  // two frames
      {payload({0xF0, 0x3C}, 30), -1, 0},       // length does not match
      {payload({0xF0, 0x44}, 31), -1, 0},       // frame type 8
      {payload({0xF0, 0x04}, 12), 0, 1},        // 4.75 kbit/s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.size());
    std::string p = Scratch("amr.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddAudioTrack(97));
    EXPECT_EQ(c.result, Audio(w, c.payload, 160));
    w.Close();
    Bytes f = Read(p);
    auto top = mp4box::Walk(f);
    const Box* trak = Find(top, "moov/trak");
    if (c.samples == 0) {
      EXPECT_EQ(nullptr, trak);
      continue;
    }
    ASSERT_NE(nullptr, trak);
    EXPECT_EQ(uint32_t(c.samples), Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
    EXPECT_EQ(uint32_t(c.samples * 160), Be32(f, Find(top, "moov/trak/mdia/mdhd")->Payload() + 16));
    int speech = static_cast<int>(c.payload.size() - 1 - c.samples) / c.samples;
    for (int s = 0; s < c.samples; ++s) {
      Bytes sample = SampleOf(f, top, 0, s);
      ASSERT_EQ(size_t(speech + 1), sample.size());
      EXPECT_EQ(c.payload[c.samples], sample[0]);  // the last TOC entry
      EXPECT_EQ(0, memcmp(&c.payload[1 + c.samples + s * speech], &sample[1], speech));
    }
    EXPECT_EQ("samr", FourCC(f, Find(top, "moov/trak/mdia/minf/stbl/stsd")->Payload() + 12));
  }
}

uint32_t Bits(const uint8_t* bytes, int pos, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((bytes[pos / 8] >> (7 - pos % 8)) & 1u);
  return v;
}

TEST_F(Mp4WriteTest, Mpeg4AndMotionJpegSampleEntries) {
  struct Case {
    unsigned codec;
    const char* entry;
    uint32_t entrySize;
    bool stss;
    int samples;  // of: P-VOP, I-VOP, P-VOP
  } cases[] = {{96, "mp4v", 86 + 81, true, 2}, {26, "mjpa", 112, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    std::string p = Scratch("m.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(c.codec, 704, 480, nullptr));
    EXPECT_EQ(0, Video(w, {0, 0, 1, 0xB6, 0x40, 1}, 0));  // predicted: not a start for MPEG-4
    EXPECT_EQ(0, Video(w, {0, 0, 1, 0xB6, 0x10, 2}, 3600));
    EXPECT_EQ(0, Video(w, {0, 0, 1, 0xB6, 0x50, 3}, 7200));
    w.Close();
    Bytes f = Read(p);
    auto top = mp4box::Walk(f);
    const Box* stsd = Find(top, "moov/trak/mdia/minf/stbl/stsd");
    ASSERT_NE(nullptr, stsd);
    size_t entry = stsd->Payload() + 8;
    EXPECT_EQ(c.entry, FourCC(f, entry + 4));
    EXPECT_EQ(c.entrySize, Be32(f, entry));
    EXPECT_EQ(704u, Be16(f, entry + 32));
    EXPECT_EQ(480u, Be16(f, entry + 34));
    EXPECT_EQ(c.stss, Find(top, "moov/trak/mdia/minf/stbl/stss") != nullptr);
    EXPECT_EQ(uint32_t(c.samples), Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
    // Samples are stored unchanged (no length prefix).
    EXPECT_EQ((Bytes{0, 0, 1, 0xB6, 0x50, 3}), SampleOf(f, top, 0, c.samples - 1));
    if (c.codec == 96) {
      size_t esds = entry + 86;
      EXPECT_EQ(81u, Be32(f, esds));
      EXPECT_EQ("esds", FourCC(f, esds + 4));
      // ES 3/64, decoder config 4/50, specific info 5/32, SL 6/1.
      EXPECT_EQ((Bytes{3, 0x80, 0x80, 0x80, 64}), Bytes(f.begin() + esds + 12, f.begin() + esds + 17));
      EXPECT_EQ((Bytes{4, 0x80, 0x80, 0x80, 50, 0x20, 0x11}),
                Bytes(f.begin() + esds + 20, f.begin() + esds + 27));
      size_t config = esds + 12 + 8 + 18 + 5;
      EXPECT_EQ(5, f[config - 5]);
      EXPECT_EQ(32, f[config - 1]);
      EXPECT_EQ(704u, Bits(&f[config], 213, 13));
      EXPECT_EQ(480u, Bits(&f[config], 227, 13));
      EXPECT_EQ((Bytes{0, 0, 1, 0xB0, 0xF3}), Bytes(f.begin() + config, f.begin() + config + 5));
      EXPECT_EQ((Bytes{6, 0x80, 0x80, 0x80, 1, 2}), Bytes(f.begin() + config + 32, f.begin() + config + 38));
    } else {
      EXPECT_EQ("fiel", FourCC(f, entry + 90));
      EXPECT_EQ("gama", FourCC(f, entry + 100));
    }
  }
}

// Sound that comes while a picture is gathered follows that picture; a video
// stream that stalls inside a picture holds it for 100 packets at most.
TEST_F(Mp4WriteTest, SoundDuringAPictureFollowsItAndAStallReleasesIt) {
  for (int packets : {3, 130}) {
    SCOPED_TRACE(packets);
    std::string p = Scratch("held.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
    ASSERT_EQ(0, w.AddAudioTrack(0));
    ASSERT_EQ(0, Video(w, {0x65, 0x88, 1}, 0));
    for (int i = 0; i < packets; ++i) ASSERT_EQ(0, Audio(w, Bytes(160, static_cast<uint8_t>(i)), i * 160u));
    // The picture's second slice: part of it unless the stall ended it.
    ASSERT_EQ(0, Video(w, {0x65, 0x40, 2}, 0));
    w.Close();
    Bytes f = Read(p);
    auto top = mp4box::Walk(f);
    auto video = Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stco"), 1);
    auto audio = Entries(f, *Find(top, "moov/trak#1/mdia/minf/stbl/stco"), 1);
    ASSERT_EQ(static_cast<size_t>(packets), audio.size());
    EXPECT_EQ(packets > 100 ? 2u : 1u, video.size());
    EXPECT_LT(video[0][0], audio[0][0]);
    EXPECT_EQ(Bytes(160, 0), SampleOf(f, top, 1, 0));
    if (packets <= 100) {
      EXPECT_EQ((Bytes{0, 0, 0, 3, 0x65, 0x88, 1, 0, 0, 0, 3, 0x65, 0x40, 2}), SampleOf(f, top, 0, 0));
    }
  }
}

TEST_F(Mp4WriteTest, TinyG711PacketsGetSilenceBeforeThem) {
  std::string p = Path("s.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(p.c_str(), 1));
  ASSERT_EQ(0, w.AddAudioTrack(0));
  ASSERT_EQ(0, Audio(w, Bytes(5, 0x11), 0));  // duration 0: (0+10)/5 = 2, one silent packet first
  ASSERT_EQ(0, Audio(w, Bytes(5, 0x22), 5));  // duration 5: (5+10)/5 = 3, two silent packets
  w.Close();
  Bytes f = Read(p);
  auto top = mp4box::Walk(f);
  ASSERT_EQ(5u, Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
  Bytes expect[] = {Bytes(5, 0xEF), Bytes(5, 0x11), Bytes(5, 0xEF), Bytes(5, 0xEF), Bytes(5, 0x22)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expect[i], SampleOf(f, top, 0, i)) << i;
}

// A file-size limit on this process while the object lives: with SIGXFSZ
// ignored (unless the test handles it), a write past the limit fails with
// EFBIG as on a full disk. The old limit and SIGXFSZ's default come back at
// the end, also when a check leaves the test early.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(bool ignoreSignal = true) : ignoreSignal_(ignoreSignal) {
    ok_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
    if (ignoreSignal_) signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    Lift();
    if (ignoreSignal_) signal(SIGXFSZ, SIG_DFL);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // The old limit was read.
  bool ok() const { return ok_; }
  bool Set(rlim_t bytes) {
    struct rlimit lim = old_;
    lim.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  bool Lift() { return !ok_ || setrlimit(RLIMIT_FSIZE, &old_) == 0; }

 private:
  bool ignoreSignal_;
  bool ok_ = false;
  struct rlimit old_ {};
};

TEST_F(Mp4WriteTest, ShortWritesRefuseTheFrameAndKeepTheFileConsistent) {
  // The file-size limit makes reserving space and write(2) fail with EFBIG,
  // like a full disk: the writer falls back from reserving ahead to the space
  // of each sample, and refuses the first that does not fit.
  FileSizeLimit limit;
  ASSERT_TRUE(limit.ok());
  for (bool fullAtClose : {false, true}) {
    SCOPED_TRACE(fullAtClose);
    std::string p = Scratch("full.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
    ASSERT_EQ(0, w.AddAudioTrack(0));
    Bytes frame(20000, 0x41);
    ASSERT_TRUE(limit.Set(50000));
    ASSERT_EQ(0, Video(w, frame, 0));
    EXPECT_EQ(0, Video(w, frame, 3600));
    EXPECT_EQ(-1, Video(w, frame, 7200));
    int audio = 0;
    while (audio < 100 && Audio(w, Bytes(160, 0xFF), audio * 160u) == 0) ++audio;
    EXPECT_EQ((50000 - 145 - 2 * 20012) / 168, audio);  // every packet that fits, then -1
    if (!fullAtClose) {
      ASSERT_TRUE(limit.Lift());
    }
    w.Close();
    ASSERT_TRUE(limit.Lift());
    Bytes f = Read(p);
    auto top = mp4box::Walk(f);
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(fullAtClose ? "QIVX" : "QIVK", top[1].type);
    EXPECT_EQ(145u + 2 * 20012 + 168u * audio, top[2].end);  // mdat holds exactly the accepted samples
    if (fullAtClose) {
      EXPECT_EQ(3u, top.size());  // no partial movie box: left for the repair
      continue;
    }
    ASSERT_EQ(4u, top.size());
    EXPECT_EQ(2u, Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
    EXPECT_EQ(uint32_t(audio), Be32(f, Find(top, "moov/trak#1/mdia/minf/stbl/stsz")->Payload() + 8));
    EXPECT_EQ(Bytes(160, 0xFF), SampleOf(f, top, 1, audio - 1));
  }
}

// When the movie box does not fit (a full disk, a file-size limit) after the
// last picture did, Close leaves the file to the repair, which finds every
// accepted sample and nothing past them.
TEST_F(Mp4WriteTest, SamplesBeforeALimitAreKeptByTheRepair) {
  FileSizeLimit limit;
  ASSERT_TRUE(limit.ok());
  std::string p = Path("reserved.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(p.c_str(), 1));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
  Bytes frame(20000, 0x41);
  for (uint32_t i = 0; i <= 100; ++i) ASSERT_EQ(0, Video(w, frame, i * 3600)) << i;
  // 100 pictures are in the file; the last one goes in at Close, and fits.
  ASSERT_TRUE(limit.Set(static_cast<rlim_t>(w.MediaEnd()) + 20012));
  w.Close();  // the movie box would pass the limit
  ASSERT_TRUE(limit.Lift());
  Bytes f = Read(p);
  auto top = mp4box::Walk(f);
  ASSERT_EQ(3u, top.size());
  EXPECT_EQ("QIVX", top[1].type);
  const size_t mediaEnd = top[2].Payload() + 101 * 20012;
  EXPECT_EQ(mediaEnd, f.size());  // no partial movie box, nothing past the samples

  MP4::CMP4Repair r;
  ASSERT_EQ(0, r.Open(p.c_str()));
  ASSERT_EQ(0, r.Repair());
  r.Close();
  f = Read(p);
  top = mp4box::Walk(f);
  ASSERT_EQ(4u, top.size());
  EXPECT_EQ(mediaEnd, top[2].end);
  EXPECT_EQ(101u, Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
  Bytes expect = {0, 0, 0x4E, 0x20};
  expect.insert(expect.end(), frame.begin(), frame.end());
  EXPECT_EQ(expect, SampleOf(f, top, 0, 100));
}

// A file-size limit between a picture's end and the zeros that would follow
// it takes the picture: the zeros stay out, and no SIGXFSZ is raised.
std::atomic<int> gFileSizeSignals{0};

TEST_F(Mp4WriteTest, LimitJustPastAPictureTakesItWithoutTheZerosOrASignal) {
  FileSizeLimit limit(false);
  ASSERT_TRUE(limit.ok());
  struct sigaction before {};
  struct sigaction count {};
  count.sa_handler = [](int) { ++gFileSizeSignals; };
  ASSERT_EQ(0, sigaction(SIGXFSZ, &count, &before));
  std::string p = Path("limit.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(p.c_str(), 1));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
  Bytes frame(20000, 0x41);
  ASSERT_EQ(0, Video(w, frame, 0));
  ASSERT_TRUE(limit.Set(static_cast<rlim_t>(w.MediaEnd()) + 20012 + 100));
  EXPECT_EQ(0, Video(w, frame, 3600));  // picture 0 goes in
  const int64_t end = w.MediaEnd();
  ASSERT_TRUE(limit.Lift());
  EXPECT_EQ(0, gFileSizeSignals.load());
  sigaction(SIGXFSZ, &before, nullptr);
  w.Close();
  Bytes f = Read(p);
  auto top = mp4box::Walk(f);
  ASSERT_EQ(4u, top.size());
  EXPECT_EQ(static_cast<size_t>(end) + 20012, top[2].end);
  EXPECT_EQ(2u, Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
}

// A picture and the sound held behind it go into the file in one write; when
// that write fails, neither stays in the tables and the file ends where it did.
TEST_F(Mp4WriteTest, FailedWriteOfAPictureAndItsSoundLeavesNeitherInTheTables) {
  FileSizeLimit limit;
  ASSERT_TRUE(limit.ok());
  std::string p = Path("batch.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(p.c_str(), 1));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
  ASSERT_EQ(0, w.AddAudioTrack(0));
  Bytes frame(20000, 0x41);
  ASSERT_EQ(0, Video(w, frame, 0));
  ASSERT_EQ(0, Audio(w, Bytes(160, 0xFF), 0));
  ASSERT_EQ(0, Video(w, frame, 3600));  // picture 1 and its sound are in the file
  ASSERT_EQ(0, Audio(w, Bytes(160, 0xFF), 160));
  const off_t before = w.MediaEnd();
  EXPECT_EQ(145 + 20012 + 168, before);
  // The blocks were allocated ahead, the write fails.
  ASSERT_TRUE(limit.Set(static_cast<rlim_t>(before) + 1000));
  EXPECT_EQ(-1, Video(w, frame, 7200));
  ASSERT_TRUE(limit.Lift());
  struct stat st {};
  ASSERT_EQ(0, stat(p.c_str(), &st));
  EXPECT_EQ(before, st.st_size);
  EXPECT_EQ(before, w.MediaEnd());
  w.Close();
  Bytes f = Read(p);
  auto top = mp4box::Walk(f);
  ASSERT_EQ(4u, top.size());
  EXPECT_EQ("QIVK", top[1].type);
  // Picture 3 came under the limit too and was refused.
  EXPECT_EQ(static_cast<size_t>(before), top[2].end);
  EXPECT_EQ(1u, Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
  EXPECT_EQ(1u, Be32(f, Find(top, "moov/trak#1/mdia/minf/stbl/stsz")->Payload() + 8));
  EXPECT_EQ(Bytes(160, 0xFF), SampleOf(f, top, 1, 0));
  Bytes expect = {0, 0, 0x4E, 0x20};
  expect.insert(expect.end(), frame.begin(), frame.end());
  EXPECT_EQ(expect, SampleOf(f, top, 0, 0));
}

// While recording, the file as it stands repairs to every picture completed
// so far, with its sound: zeros lie behind the samples until Close. On a
// disk and on tmpfs, with pictures that end short of, on and across 64 kB
// boundaries, pictures larger than that, and a sample header across a page
// boundary (0: the size that puts the next picture's header there).
TEST_F(Mp4WriteTest, FileAsItStandsRepairsToThePicturesCompletedSoFar) {
  // The tmpfs is the test's own, in its folder and a mount namespace of its
  // own: the machine's mounts stay as they were.
  const int rc = vyrtest::RunInMountNamespace([&] {
    const std::string tmpfs = dir_ + "/tmpfs";
    ASSERT_TRUE(vyrtest::MountTmpfs(tmpfs, 16 * 1024));
    ExpectFileAsItStandsRepairs({dir_, tmpfs});
    vyrtest::Unmount(tmpfs);
  });
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for the tmpfs";
  EXPECT_EQ(rc, 0);
}

void Mp4WriteTest::ExpectFileAsItStandsRepairs(const std::vector<std::string>& dirs) {
  const size_t sizes[] = {9000,  30000,  0,    20000, 5531, 70000, 4096,   61440,
                          12000, 100000, 3000, 0,     8000, 65536, 131072, 7};
  constexpr int64_t kPerPicture = 8 + 4 + 2 * (8 + 160);  // headers, the unit's length, the sound
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    const std::string p = dir + "/growing.mp4", copy = dir + "/copy.mp4";
    CMP4Write w;
    ASSERT_EQ(0, w.Open(p.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
    ASSERT_EQ(0, w.AddAudioTrack(0));
    std::vector<size_t> used;
    for (uint32_t i = 0; i < std::size(sizes); ++i) {
      SCOPED_TRACE(i);
      used.push_back(sizes[i]);
      if (used[i] == 0) {
        // The media ends at the last picture's header; this one's follows it.
        const int64_t here = w.MediaEnd() + kPerPicture + static_cast<int64_t>(used[i - 1]);
        used[i] = static_cast<size_t>(((3 - 8 - here - kPerPicture) % 4096 + 8192) % 4096 + 4096);
        ASSERT_EQ(3, (here + kPerPicture + static_cast<int64_t>(used[i]) + 8) % 4096);
      }
      Bytes frame(used[i], static_cast<uint8_t>(0x41 + i));
      frame[0] = 0x41;
      ASSERT_EQ(0, Video(w, frame, i * 3600));
      Bytes f = Read(p);
      ASSERT_GE(f.size(), static_cast<size_t>(w.MediaEnd()));
      EXPECT_TRUE(std::all_of(f.begin() + w.MediaEnd(), f.end(), [](uint8_t b) { return b == 0; }));
      ASSERT_EQ(0, Audio(w, Bytes(160, static_cast<uint8_t>(0x80 + i)), i * 320));
      ASSERT_EQ(0, Audio(w, Bytes(160, static_cast<uint8_t>(0x80 + i)), i * 320 + 160));
      if (i == 0) continue;
      std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                  static_cast<std::streamsize>(f.size()));
      MP4::CMP4Repair r;
      ASSERT_EQ(0, r.Open(copy.c_str()));
      ASSERT_EQ(0, r.Repair());
      r.Close();
      Bytes g = Read(copy);
      auto top = mp4box::Walk(g);
      ASSERT_EQ(4u, top.size());
      EXPECT_EQ(static_cast<size_t>(w.MediaEnd()), top[2].end);
      EXPECT_EQ(i, Be32(g, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
      EXPECT_EQ(2 * i, Be32(g, Find(top, "moov/trak#1/mdia/minf/stbl/stsz")->Payload() + 8));
      Bytes last = {static_cast<uint8_t>(used[i - 1] >> 24), static_cast<uint8_t>(used[i - 1] >> 16),
                    static_cast<uint8_t>(used[i - 1] >> 8), static_cast<uint8_t>(used[i - 1])};
      Bytes before(used[i - 1], static_cast<uint8_t>(0x41 + i - 1));
      before[0] = 0x41;
      last.insert(last.end(), before.begin(), before.end());
      EXPECT_EQ(last, SampleOf(g, top, 0, static_cast<int>(i) - 1));
      EXPECT_EQ(Bytes(160, static_cast<uint8_t>(0x80 + i - 1)), SampleOf(g, top, 1, 2 * static_cast<int>(i) - 1));
    }
    w.Close();
    Bytes f = Read(p);
    auto top = mp4box::Walk(f);
    ASSERT_EQ(4u, top.size());
    EXPECT_EQ("QIVK", top[1].type);
    EXPECT_EQ(f.size(), top[3].end);  // the zeros were cut off
  }
}

// In a child with its own mount namespace: records 20000-byte frames into a
// 1 MiB tmpfs until one is refused, frees 64 kB of ballast, closes and copies
// the file to out. Writes {accepted, closed} to fd, or {-1, 0} when it cannot
// mount.
void RecordIntoFullTmpfs(const std::string& dir, const std::string& out, int fd) {
  int result[2] = {-1, 0};
  const std::string small = dir + "/small";
  const bool mounted = mkdir(small.c_str(), 0700) == 0 &&
                       (unshare(CLONE_NEWNS) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) &&
                       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") == 0;
  if (mounted) {
    const std::string ballast = small + "/ballast";
    FILE* b = fopen(ballast.c_str(), "wb");
    std::vector<char> bytes(64 * 1024, 1);
    const bool ok = b != nullptr && fwrite(bytes.data(), 1, bytes.size(), b) == bytes.size();
    if (b != nullptr) fclose(b);
    CMP4Write w;
    const std::string path = small + "/full.mp4";
    if (ok && w.Open(path.c_str(), 1) == 0 && w.AddVideoTrack(96, 320, 240, kH264Text) == 0) {
      std::vector<uint8_t> frame(20000, 0x41);
      result[0] = 0;
      while (result[0] < 1000 && w.WriteFrame(1, frame.data(), 20000, result[0] * 3600u) == 0) ++result[0];
      unlink(ballast.c_str());
      w.Close();
      std::ifstream in(path, std::ios::binary);
      std::ofstream copy(out, std::ios::binary);
      copy << in.rdbuf();
      result[1] = copy.good() ? 1 : 0;
    }
  }
  if (write(fd, result, sizeof result) != sizeof result) _exit(2);
  _exit(0);
}

// A full file system: reserving ahead falls back to the space of one sample,
// the first sample that does not fit is refused, every accepted one is in
// the file, and the file finishes once space is freed.
TEST_F(Mp4WriteTest, FullFileSystemRefusesTheSampleThatDoesNotFitAndKeepsTheRest) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const std::string out = Path("copy.mp4");
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RecordIntoFullTmpfs(dir_, out, fds[1]);
  }
  close(fds[1]);
  int result[2] = {-1, 0};
  const bool got = read(fds[0], result, sizeof result) == sizeof result;
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(got);
  if (result[0] < 0) GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace here";
  ASSERT_EQ(1, result[1]);
  // 1 MiB less the ballast: dozens of frames, far fewer than were offered.
  EXPECT_GT(result[0], 20);
  EXPECT_LT(result[0], 52);
  Bytes f = Read(out);
  auto top = mp4box::Walk(f);
  ASSERT_EQ(4u, top.size());
  EXPECT_EQ("QIVK", top[1].type);
  EXPECT_EQ(top[2].Payload() + static_cast<size_t>(result[0]) * 20012, top[2].end);
  EXPECT_EQ(uint32_t(result[0]), Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
  Bytes expect = {0, 0, 0x4E, 0x20};
  expect.insert(expect.end(), 20000, 0x41);
  EXPECT_EQ(expect, SampleOf(f, top, 0, result[0] - 1));
}

TEST_F(Mp4WriteTest, SampleMustFitTheHeadersTwentyFourBits) {
  std::string p = Path("big.mp4");
  CMP4Write w;
  ASSERT_EQ(0, w.Open(p.c_str(), 1));
  ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, kH264Text));
  Bytes frame(0xFFFFFC, 0x41);  // with its length prefix: 2^24 bytes
  EXPECT_EQ(-1, Video(w, frame, 0));
  frame.pop_back();
  EXPECT_EQ(0, Video(w, frame, 0));
  w.Close();
  Bytes f = Read(p);
  auto top = mp4box::Walk(f);
  EXPECT_EQ(0xFFFFFFu, Be24(f, top[2].Payload() + 1));
  EXPECT_EQ(1u, Be32(f, Find(top, "moov/trak/mdia/minf/stbl/stsz")->Payload() + 8));
}

TEST(Mp4Base64, DecodesGroupsOfFour) {
  struct Case {
    const char* text;
    int trim;
    Bytes out;
  } cases[] = {
      {"aMuMsg==", 0, {0x68, 0xCB, 0x8C, 0xB2, 0, 0}},
      {"aMuMsg==", 1, {0x68, 0xCB, 0x8C, 0xB2}},
      {"aMuM", 0, {0x68, 0xCB, 0x8C}},
      {"aMuMsg", 0, {0x68, 0xCB, 0x8C}},  // trailing incomplete group ignored
      {"a*uM", 0, {0x68, 0x0B, 0x8C}},    // outside the alphabet: zero bits
      {"AAAA", 1, {}},
      {"abc", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int len = -1;
    unsigned char* data = Mp4Base64Decode(c.text, &len, c.trim);
    EXPECT_EQ(Bytes(data, data + len), c.out);
    EXPECT_EQ(c.out.empty(), data == nullptr);
    delete[] data;
  }
}

// ---- real streams, checked by ffprobe and ffmpeg ----

using media_probe::Capture;
using media_probe::Text;

// Value of "key" in the JSON object of stream `index` (or "format").
std::string Field(const std::string& json, const std::string& section, const std::string& key) {
  size_t at = json.find(section);
  if (at == std::string::npos) return "";
  size_t k = json.find("\"" + key + "\": ", at);
  if (k == std::string::npos) return "";
  k += key.size() + 4;
  size_t e = json.find_first_of(",\n}", k);
  std::string v = json.substr(k, e - k);
  if (!v.empty() && v[0] == '"') v = v.substr(1, v.size() - 2);
  return v;
}

struct Probe {
  std::string json;
  std::string decodeLog;
  int decodeStatus = -1;
};

Probe ProbeFile(const std::string& file) {
  Probe p;
  Capture({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json", file},
          file + ".json");
  p.json = Text(file + ".json");
  p.decodeStatus = media_probe::DecodeAll(file, &p.decodeLog);
  return p;
}

class Mp4WriteFfmpegTest : public Mp4WriteTest {
 protected:
  void SetUp() override {
    Mp4WriteTest::SetUp();
    ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  }
};

TEST_F(Mp4WriteFfmpegTest, RecordingsPlayInFfmpeg) {
  struct Case {
    bool hevc;
    bool ulaw;
    int options;
    bool nonPictureUnits;
    const char* codec;
    int slices;
  } cases[] = {
      {false, true, 1, true, "h264", 0},  // as the camera recorder writes
      {false, false, 0, false, "h264", 0},
      {false, true, 1, false, "h264", 0},
      {false, true, 1, true, "h264", 4},
      {true, true, 1, true, "hevc", 0},
      {true, false, 1, true, "hevc", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + (c.nonPictureUnits ? " with parameter sets" : " slices only") + ", " +
                 std::to_string(c.slices) + " slices");
    mp4box::RecordingSpec spec;
    spec.hevc = c.hevc;
    spec.ulaw = c.ulaw;
    spec.options = c.options;
    spec.nonPictureUnits = c.nonPictureUnits;
    spec.frames = 50;
    spec.slices = c.slices;
    mp4box::RecordingInfo info;
    std::string file = Path(c.hevc ? "hevc.mp4" : "avc.mp4");
    ASSERT_TRUE(mp4box::MakeRecording(dir_, file, spec, &info));
    ASSERT_EQ(50, info.pictures);
    Probe p = ProbeFile(file);
    std::string v = "\"index\": 0";
    EXPECT_EQ(c.codec, Field(p.json, v, "codec_name")) << p.json;
    EXPECT_EQ("320", Field(p.json, v, "width"));
    EXPECT_EQ("240", Field(p.json, v, "height"));
    if (c.slices > 0) {
      EXPECT_GE(info.nalUnits, 50 * c.slices);
    }
    EXPECT_EQ("50", Field(p.json, v, "nb_frames"));       // one sample per picture
    EXPECT_EQ("50", Field(p.json, v, "nb_read_frames"));  // pictures decoded
    // The key frames (every 25th picture) are the sync samples.
    Bytes f = Read(file);
    auto top = mp4box::Walk(f);
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{1}, {26}}),
              Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stss"), 1));
    std::string vd = Field(p.json, v, "duration");
    EXPECT_NEAR(2.0, std::stod(vd.empty() ? "0" : vd), 0.01);
    std::string fd = Field(p.json, "\"format\"", "duration");
    EXPECT_NEAR(2.0, std::stod(fd.empty() ? "0" : fd), 0.01);
    if (c.ulaw) {
      std::string a = "\"index\": 1";
      EXPECT_EQ("pcm_mulaw", Field(p.json, a, "codec_name"));
      EXPECT_EQ("8000", Field(p.json, a, "sample_rate"));
      EXPECT_EQ(std::to_string(info.audioPackets), Field(p.json, a, "nb_frames"));
      std::string ad = Field(p.json, a, "duration");
      EXPECT_NEAR(2.0, std::stod(ad.empty() ? "0" : ad), 0.01);
    } else {
      EXPECT_EQ("", Field(p.json, "\"index\": 1", "codec_name"));
    }
    EXPECT_EQ(0, p.decodeStatus);
    EXPECT_EQ("", p.decodeLog);
  }
}

// A camera's new session after a stall: the file goes on in the pictures'
// rhythm, whatever the gap measured, and decodes without a word.
TEST_F(Mp4WriteFfmpegTest, ANewTimeBaseKeepsTheRecordingPlayable) {
  const std::vector<std::vector<Bytes>> pictures = mp4box::EncodePictures(dir_, false, 320, 240, 110, 25);
  ASSERT_EQ(pictures.size(), 110u);
  const std::string text = mp4box::ParameterSetText(pictures[0], false);
  for (uint32_t gapMs : {6052u, 6040u, 3004u, 6018u}) {
    SCOPED_TRACE(std::to_string(gapMs) + " ms");
    const std::string file = Scratch("gap.mp4");
    CMP4Write w;
    ASSERT_EQ(0, w.Open(file.c_str(), 1));
    ASSERT_EQ(0, w.AddVideoTrack(96, 320, 240, text.c_str()));
    for (size_t i = 0; i < pictures.size(); ++i) {
      // The new session's stamps start elsewhere.
      const uint32_t stamp = i < 60 ? 1000 + static_cast<uint32_t>(i) * 3600
                                    : 0xFFFF0000u + static_cast<uint32_t>(i - 60) * 3600;
      if (i == 60) {
        ASSERT_EQ(0, w.NewTimeBase(1, gapMs));
      }
      for (const Bytes& nal : pictures[i]) {
        ASSERT_EQ(0, w.WriteFrame(1, const_cast<uint8_t*>(nal.data()), static_cast<int>(nal.size()), stamp));
      }
    }
    w.Close();
    const Bytes f = Read(file);
    const auto top = mp4box::Walk(f);
    std::vector<uint32_t> deltas;
    for (const auto& e : Entries(f, *Find(top, "moov/trak/mdia/minf/stbl/stts"), 2)) {
      for (uint32_t i = 0; i < e[0]; ++i) deltas.push_back(e[1]);
    }
    ASSERT_EQ(deltas.size(), 110u);
    EXPECT_EQ(deltas[59], (gapMs * 90 + 1800) / 3600 * 3600);
    Probe p = ProbeFile(file);
    EXPECT_EQ("110", Field(p.json, "\"index\": 0", "nb_read_frames"));
    EXPECT_EQ(0, p.decodeStatus);
    EXPECT_EQ("", p.decodeLog);
  }
}

}  // namespace

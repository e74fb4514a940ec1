// MP4 reader: recordings built byte by byte (edge cases and damaged files) and
// real files made by ffmpeg, checked against ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base_trace_capture.h"
#include "mp4read.h"
#include "mp4write.h"
#include "support/media_fixtures.h"
#include "support/mp4box_builder.h"
#include "support/co64_copy.h"
#include "support/mp4box_recording.h"

using mp4box::Bytes;
using MP4::CMP4Read;

namespace {

Bytes Sample(int track, int index, size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(track * 101 + index * 7 + i);
  return b;
}

// A video track of n samples of 3600 ticks, key frames at 1 and every 5th after.
mp4box::Track Video(int n, size_t size = 0) {
  mp4box::Track t;
  for (int i = 0; i < n; ++i) {
    t.samples.push_back(Sample(0, i, size != 0 ? size : 20 + static_cast<size_t>(i % 7) * 3));
    t.deltas.push_back(3600);
    if (i % 5 == 0) t.keys.push_back(static_cast<uint32_t>(i + 1));
  }
  return t;
}

mp4box::Track Ulaw(int n) {
  mp4box::Track t;
  t.video = false;
  t.entry = "ulaw";
  t.timescale = 8000;
  t.uniformSize = true;
  for (int i = 0; i < n; ++i) {
    t.samples.push_back(Sample(1, i, 320));
    t.deltas.push_back(320);
  }
  return t;
}

uint64_t BigEndian(const Bytes& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

// Adds ticks to the decode time (tfdt) of the track's part of the file's last
// fragment: a gap in its times, as a recorder leaves when frames stop coming
// for a while. False when there is no such fragment.
bool ShiftLastFragment(Bytes& file, uint32_t track, uint64_t ticks) {
  size_t moof = 0, end = 0;
  for (size_t at = 0; at + 8 <= file.size();) {
    const size_t size = BigEndian(file, at, 4);
    if (size < 8) return false;
    if (memcmp(&file[at + 4], "moof", 4) == 0) moof = at, end = std::min(file.size(), at + size);
    at += size;
  }
  if (end == 0) return false;
  for (size_t traf = moof + 8; traf + 8 <= end; traf += BigEndian(file, traf, 4)) {
    if (BigEndian(file, traf, 4) < 8) return false;
    if (memcmp(&file[traf + 4], "traf", 4) != 0) continue;
    const size_t trafEnd = traf + BigEndian(file, traf, 4);
    uint32_t id = 0;
    for (size_t box = traf + 8; box + 8 <= trafEnd; box += BigEndian(file, box, 4)) {
      if (BigEndian(file, box, 4) < 8) return false;
      if (memcmp(&file[box + 4], "tfhd", 4) == 0) id = static_cast<uint32_t>(BigEndian(file, box + 12, 4));
      if (memcmp(&file[box + 4], "tfdt", 4) != 0 || id != track) continue;
      const int bytes = file[box + 8] == 1 ? 8 : 4;
      const uint64_t time = BigEndian(file, box + 12, bytes) + ticks;
      for (int i = 0; i < bytes; ++i) file[box + 12 + static_cast<size_t>(i)] = static_cast<uint8_t>(time >> (8 * (bytes - 1 - i)));
      return true;
    }
  }
  return false;
}

class Mp4ReadTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = media_fixtures::MakeTempDir("mp4read"); }
  void TearDown() override { media_fixtures::RemoveTree(dir_); }

  std::string Write(const Bytes& bytes, const char* name = "rec.mp4") {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(mp4box::WriteFile(path, bytes));
    return path;
  }
  std::string Write(const mp4box::Recording& r) { return Write(mp4box::Build(r).file); }

  std::string dir_;
};

struct Frame {
  int result = -2;
  int length = 0;
  int duration = 0;
  Bytes bytes;
};

Frame ReadVideo(CMP4Read& reader, int capacity = 1 << 20) {
  Frame f;
  f.bytes.resize(static_cast<size_t>(std::max(capacity, 1)));
  f.result = reader.ReadVideoFrame(f.bytes.data(), capacity, &f.length, &f.duration);
  f.bytes.resize(static_cast<size_t>(f.length));
  return f;
}

Frame ReadAudio(CMP4Read& reader) {
  Frame f;
  f.bytes.resize(4096);
  f.result = reader.ReadAudioFrame(f.bytes.data(), 4096, &f.length, &f.duration);
  f.bytes.resize(static_cast<size_t>(f.length));
  return f;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One stream's packets of a file as ffprobe lists them, in file order.
struct Packet {
  long size = 0, pos = 0, dts = 0;
  bool key = false;
};
std::vector<Packet> ProbePackets(const std::string& path, const char* stream) {
  const std::string csv = path + "." + stream + ".csv";
  EXPECT_EQ(media_fixtures::Run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_packets",
                                 "-show_entries", "packet=size,pos,dts,flags", "-of", "csv=p=0", "-o", csv, path}),
            0);
  std::vector<Packet> out;
  std::ifstream in(csv);
  for (std::string line; std::getline(in, line);) {
    Packet p;
    char flags[8] = {};
    // ffprobe's order: dts, size, pos, flags.
    EXPECT_EQ(sscanf(line.c_str(), "%ld,%ld,%ld,%7s", &p.dts, &p.size, &p.pos, flags), 4) << line;
    p.key = flags[0] == 'K';
    out.push_back(p);
  }
  return out;
}

TEST_F(Mp4ReadTest, ReadsVideoAndAudioOfARecording) {
  mp4box::Recording rec;
  rec.tracks = {Video(12), Ulaw(6)};
  rec.tracks[0].tkhdDuration = 0;
  const mp4box::Built built = mp4box::Build(rec);
  CMP4Read reader;
  ASSERT_EQ(reader.Open(Write(built.file).c_str()), 0);
  EXPECT_TRUE(reader.IsOpen());

  MP4::tagMP4VideoInfo v{};
  ASSERT_EQ(reader.GetVideoInfo(&v), 0);
  EXPECT_EQ(v.bValid, 1);
  EXPECT_EQ(v.nPayloadType, 96);
  EXPECT_EQ(v.nWidth, 320);
  EXPECT_EQ(v.nHeight, 240);
  EXPECT_EQ(v.nTimeScale, 90000);
  EXPECT_EQ(v.nDuration, 12 * 3600);
  EXPECT_EQ(v.nFrames, 12);
  EXPECT_DOUBLE_EQ(v.dFps, 25.0);
  EXPECT_EQ(v.nCodec, 2);
  MP4::tagMP4AudioInfo a{};
  ASSERT_EQ(reader.GetAudioInfo(&a), 0);
  EXPECT_EQ(a.bValid, 1);
  EXPECT_EQ(a.nPayloadType, 0);
  EXPECT_EQ(a.nDuration, 6 * 320);
  EXPECT_EQ(a.nFrames, 6);

  EXPECT_EQ(reader.GetVideoSampleIndex(), -1);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const Frame f = ReadVideo(reader);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.bytes, rec.tracks[0].samples[static_cast<size_t>(i)]);
    EXPECT_EQ(f.duration, 3600);
    EXPECT_EQ(reader.GetVideoSampleIndex(), i);
    EXPECT_EQ(reader.GetVideoTime(), static_cast<uint32_t>((i + 1) * 3600));
    EXPECT_EQ(reader.IsKeyFrame(i), i % 5 == 0);
  }
  for (int i = 0; i < 6; ++i) {
    const Frame f = ReadAudio(reader);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.bytes, rec.tracks[1].samples[static_cast<size_t>(i)]);
    EXPECT_EQ(f.duration, 320);
  }
  // The end reads as 0 with length 0, again and again.
  for (int i = 0; i < 2; ++i) {
    Frame f = ReadVideo(reader);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(f.duration, 0);
    f = ReadAudio(reader);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.length, 0);
  }
  EXPECT_FALSE(reader.IsKeyFrame(-1));
  EXPECT_FALSE(reader.IsKeyFrame(12));

  EXPECT_EQ(reader.Close(), 0);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.GetVideoInfo(&v), -1);
  EXPECT_EQ(v.nFrames, 0);
  EXPECT_EQ(reader.Close(), 0);
  // A closed reader can open again.
  EXPECT_EQ(reader.Open(Write(built.file, "again.mp4").c_str()), 0);
}

// Files the reader must refuse, each leaving a closed reader with zeroed records.
TEST_F(Mp4ReadTest, RefusesFilesThatAreNotFinishedRecordings) {
  BaseTraceCapture capture;
  auto with = [](const std::function<void(mp4box::Recording&)>& change) {
    mp4box::Recording r;
    r.tracks = {Video(6), Ulaw(3)};
    change(r);
    return mp4box::Build(r).file;
  };
  const Bytes good = with([](mp4box::Recording&) {});
  Bytes trailing = good;
  trailing.push_back(0);
  const Bytes truncated(good.begin(), good.end() - 40);
  // Changes the first "xxxx" box inside moov: `at` bytes after its type.
  auto patch = [&good](const char* type, long at, uint32_t value) {
    Bytes b = good;
    const auto moov = std::search(b.begin(), b.end(), "moov", "moov" + 4);
    auto it = std::search(moov, b.end(), type, type + 4);
    const Bytes v = mp4box::U32(value);
    std::copy(v.begin(), v.end(), it + at);
    return b;
  };
  Bytes nested = mp4box::Box("moov", {});
  for (int i = 0; i < 5000; ++i) nested = mp4box::Box("moov", {nested});

  struct Case {
    const char* what;
    Bytes file;
    const char* trace;  // expected trace line, or null
  };
  const Case cases[] = {
      {"cut off while recording", with([](mp4box::Recording& r) {
         r.marker = "QIVX";
         r.withMoov = false;
         r.zeroMdatSize = true;
       }),
       "3|invalid atom size"},
      {"trailing byte after moov", trailing, "3|invalid mp4 file"},
      {"empty file", {}, nullptr},
      {"no moov", with([](mp4box::Recording& r) { r.withMoov = false; }), "3|invalid mp4 file"},
      {"audio only", with([](mp4box::Recording& r) { r.tracks = {Ulaw(3)}; }), nullptr},
      {"three tracks", with([](mp4box::Recording& r) { r.tracks.push_back(Ulaw(2)); }), "3|ncTrak=3"},
      {"video without tkhd", with([](mp4box::Recording& r) { r.tracks[0].hasTkhd = false; }), nullptr},
      {"unknown video entry", with([](mp4box::Recording& r) { r.tracks[0].entry = "vp09"; }), nullptr},
      {"video without stco", with([](mp4box::Recording& r) { r.tracks[0].omit = {"stco"}; }), nullptr},
      {"audio without stts", with([](mp4box::Recording& r) { r.tracks[1].omit = {"stts"}; }), nullptr},
      {"truncated file", truncated, "3|invalid mp4 file"},
      {"child size 3", patch("stsc", -4, 3), "3|invalid atom size"},
      {"child beyond its container", patch("mdhd", -4, 0x1000), "3|invalid mp4 file"},
      {"stts count beyond its box", patch("stts", 8, 1000), "3|invalid mp4 file"},
      {"stsc count beyond its box", patch("stsc", 8, 0x40000000), "3|invalid mp4 file"},
      {"stsz count beyond its box", patch("stsz", 12, 0xFFFFFFFF), "3|invalid mp4 file"},
      {"stco count beyond its box", patch("stco", 8, 7), "3|invalid mp4 file"},
      {"stss count beyond its box", patch("stss", 8, 3), "3|invalid mp4 file"},
      {"moov nested 5000 deep", mp4box::Cat({mp4box::Box("ftyp", {mp4box::U32(0)}), nested}), "3|invalid mp4 file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture.Take();
    CMP4Read reader;
    EXPECT_EQ(reader.Open(Write(c.file).c_str()), -1);
    EXPECT_FALSE(reader.IsOpen());
    MP4::tagMP4VideoInfo v{};
    v.nFrames = 7;
    EXPECT_EQ(reader.GetVideoInfo(&v), -1);
    EXPECT_EQ(v.bValid, 0);
    EXPECT_EQ(v.nFrames, 0);
    EXPECT_EQ(v.dFps, 0.0);
    MP4::tagMP4AudioInfo a{};
    a.nFrames = 7;
    EXPECT_EQ(reader.GetAudioInfo(&a), -1);
    EXPECT_EQ(a.nFrames, 0);
    int length = 5, duration = 5;
    char buf[64];
    EXPECT_EQ(reader.ReadVideoFrame(buf, sizeof buf, &length, &duration), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(reader.SeekFrame(0), -1);
    if (c.trace != nullptr) {
      EXPECT_TRUE(Contains(capture.Take(), c.trace));
    }
  }
  CMP4Read reader;
  EXPECT_EQ(reader.Open(""), -1);
  EXPECT_EQ(reader.Open(nullptr), -1);
  EXPECT_EQ(reader.Open((dir_ + "/missing.mp4").c_str()), -1);
  ASSERT_EQ(reader.Open(Write(good).c_str()), 0);
  EXPECT_EQ(reader.Open(Write(good, "second.mp4").c_str()), -1);  // already open
  EXPECT_TRUE(reader.IsOpen());
}

TEST_F(Mp4ReadTest, VideoInformationFromTheTrackHeaders) {
  struct Case {
    const char* what;
    std::function<void(mp4box::Track&)> change;
    double fps;
    int timeScale, duration, codec;
  };
  const Case cases[] = {
      {"mdhd 90000 / 900000, 250 samples", [](mp4box::Track&) {}, 25.0, 90000, 900000, 2},
      {"mdhd 1000 / 20000", [](mp4box::Track& t) { t.timescale = 1000, t.mdhdDuration = 20000; }, 12.5, 1000, 20000, 2},
      {"no mdhd", [](mp4box::Track& t) { t.hasMdhd = false; }, 25.0, 90000, 54000, 2},
      {"mdhd timescale 0", [](mp4box::Track& t) { t.timescale = 0; }, 25.0, 90000, 54000, 2},
      {"mdhd duration 0", [](mp4box::Track& t) { t.mdhdDuration = 0; }, 25.0, 90000, 0, 2},
      {"mp4v", [](mp4box::Track& t) { t.entry = "mp4v"; }, 25.0, 90000, 900000, 1},
      {"mjpa", [](mp4box::Track& t) { t.entry = "mjpa"; }, 25.0, 90000, 900000, 3},
      {"hvc1", [](mp4box::Track& t) { t.entry = "hvc1"; }, 25.0, 90000, 900000, 4},
      // Other muxers' forms: entries that allow sets in band, 64-bit headers.
      {"avc3", [](mp4box::Track& t) { t.entry = "avc3"; }, 25.0, 90000, 900000, 2},
      {"hev1", [](mp4box::Track& t) { t.entry = "hev1"; }, 25.0, 90000, 900000, 4},
      {"version 1 headers",
       [](mp4box::Track& t) { t.headerVersion = 1, t.timescale = 1000, t.mdhdDuration = 20000, t.width = 640; },
       12.5, 1000, 20000, 2},
      {"version 1 tkhd, no mdhd", [](mp4box::Track& t) { t.headerVersion = 1, t.hasMdhd = false; }, 25.0, 90000,
       54000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mp4box::Recording rec;
    rec.tracks = {Video(250, 16)};
    rec.tracks[0].tkhdDuration = 54000;
    c.change(rec.tracks[0]);
    CMP4Read reader;
    ASSERT_EQ(reader.Open(Write(rec).c_str()), 0);
    MP4::tagMP4VideoInfo v{};
    ASSERT_EQ(reader.GetVideoInfo(&v), 0);
    EXPECT_DOUBLE_EQ(v.dFps, c.fps);
    EXPECT_EQ(v.nTimeScale, c.timeScale);
    EXPECT_EQ(v.nDuration, c.duration);
    EXPECT_EQ(v.nFrames, 250);
    EXPECT_EQ(v.nCodec, c.codec);
    EXPECT_EQ(v.nWidth, rec.tracks[0].width);
    EXPECT_EQ(v.nHeight, 240);
    // Motion JPEG has only key frames whatever "stss" says.
    EXPECT_EQ(reader.IsKeyFrame(1), c.codec == 3);
    MP4::tagMP4AudioInfo a{};
    EXPECT_EQ(reader.GetAudioInfo(&a), -1);
    EXPECT_EQ(reader.ReadAudioFrame(a.nFrames ? nullptr : &a, 16, nullptr, nullptr), -1);
  }
}

TEST_F(Mp4ReadTest, AudioInformationAndDurations) {
  struct Case {
    const char* entry;
    int payloadType;
    int duration;  // of each sample read
    bool withTkhd;
  };
  const Case cases[] = {
      {"ulaw", 0, 320, true},
      {"alaw", 8, 320, true},
      {"samr", 97, 160, true},  // AMR: 160 whatever "stts" says
      {"ulaw", 0, 0, false},    // without "tkhd" the track is not used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    mp4box::Recording rec;
    rec.tracks = {Video(2), Ulaw(3)};
    rec.tracks[1].entry = c.entry;
    rec.tracks[1].hasTkhd = c.withTkhd;
    rec.tracks[1].hasMdhd = false;
    rec.tracks[1].tkhdDuration = 2;
    CMP4Read reader;
    ASSERT_EQ(reader.Open(Write(rec).c_str()), 0);
    MP4::tagMP4AudioInfo a{};
    if (!c.withTkhd) {
      EXPECT_EQ(reader.GetAudioInfo(&a), -1);
      EXPECT_EQ(ReadAudio(reader).result, -1);
      continue;
    }
    ASSERT_EQ(reader.GetAudioInfo(&a), 0);
    EXPECT_EQ(a.nPayloadType, c.payloadType);
    EXPECT_EQ(a.nDuration, 2);  // "tkhd" duration without "mdhd"
    EXPECT_EQ(a.nFrames, 3);
    const Frame f = ReadAudio(reader);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.duration, c.duration);
  }
}

TEST_F(Mp4ReadTest, SeekTimeRoundsToTheNearerSampleStart) {
  mp4box::Recording rec;
  rec.tracks = {Video(10), Ulaw(40)};
  CMP4Read reader;
  ASSERT_EQ(reader.Open(Write(rec).c_str()), 0);
  struct Case {
    uint32_t time;
    int result;
    int nextSample;  // read next; -1: cursor left where it was
    uint32_t videoTime;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {3600 + 1799, 0, 1, 3600},
      {3600 + 1800, 0, 2, 7200},
      // Rounds up past the end: the last sample, the time left as computed.
      {9 * 3600 + 3599, 0, 9, 10 * 3600},
      {10 * 3600, -1, -1, 0},
      {0xFFFFFFFF, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    ASSERT_EQ(reader.SeekFrame(4), 0);
    ASSERT_EQ(ReadVideo(reader).result, 0);
    ASSERT_EQ(ReadAudio(reader).result, 0);
    const uint32_t timeBefore = reader.GetVideoTime();
    EXPECT_EQ(reader.SeekTime(c.time), c.result);
    if (c.nextSample < 0) {
      EXPECT_EQ(reader.GetVideoSampleIndex(), 4);
      EXPECT_EQ(reader.GetVideoTime(), timeBefore);
      EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[5]);
      EXPECT_EQ(ReadAudio(reader).bytes, rec.tracks[1].samples[5]);
      continue;
    }
    EXPECT_EQ(reader.GetVideoTime(), c.videoTime);
    EXPECT_EQ(reader.GetVideoSampleIndex(), c.nextSample - 1);
    EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[static_cast<size_t>(c.nextSample)]);
    // Audio follows at 8000 / 90000 of the video time, rounded to its 320-tick samples.
    const uint32_t audioTime = static_cast<uint32_t>(c.time * 8000.0 / 90000.0);
    const size_t audioSample = std::min<size_t>((audioTime + 160) / 320, 39);
    EXPECT_EQ(ReadAudio(reader).bytes, rec.tracks[1].samples[audioSample]);
  }
}

TEST_F(Mp4ReadTest, SmallBufferReturnsTheSizeAndConsumesNothing) {
  BaseTraceCapture capture;
  mp4box::Recording rec;
  rec.tracks = {Video(3, 40), Ulaw(2)};
  rec.tracks[0].uniformSize = true;  // one size for every sample
  CMP4Read reader;
  ASSERT_EQ(reader.Open(Write(rec).c_str()), 0);
  Frame f = ReadVideo(reader, 4);
  EXPECT_EQ(f.result, 40);
  EXPECT_EQ(f.length, 0);
  EXPECT_EQ(reader.GetVideoSampleIndex(), -1);
  EXPECT_EQ(reader.GetVideoTime(), 0u);
  f = ReadVideo(reader);
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.bytes, rec.tracks[0].samples[0]);
  int length = 9, duration = 9;
  uint8_t small[8];
  EXPECT_EQ(reader.ReadAudioFrame(small, sizeof small, &length, &duration), 320);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(duration, 0);
  const std::vector<std::string> lines = capture.Take();
  EXPECT_TRUE(Contains(lines, "3|ReadVideoFrame buf too small,nSampleSize = 40 > cbFrame=4"));
  EXPECT_TRUE(Contains(lines, "3|ReadAudioFrame buf too small,nSampleSize = 320 > cbFrame=8"));
  EXPECT_EQ(ReadAudio(reader).bytes, rec.tracks[1].samples[0]);
}

// The player reads one sample ahead to find a picture's end and gives the
// sample back: the video track steps back, the sound track stays.
TEST_F(Mp4ReadTest, UnreadVideoFrameGivesTheSampleAgain) {
  mp4box::Recording rec;
  rec.tracks = {Video(3, 40), Ulaw(2)};
  CMP4Read reader;
  ASSERT_EQ(reader.Open(Write(rec).c_str()), 0);
  EXPECT_EQ(reader.UnreadVideoFrame(), -1) << "nothing read yet";
  ASSERT_EQ(ReadVideo(reader).result, 0);
  const uint32_t time = reader.GetVideoTime();
  const Frame second = ReadVideo(reader);
  const Frame sound = ReadAudio(reader);
  ASSERT_EQ(reader.UnreadVideoFrame(), 0);
  EXPECT_EQ(reader.GetVideoSampleIndex(), 0);
  EXPECT_EQ(reader.GetVideoTime(), time);
  const Frame again = ReadVideo(reader);
  EXPECT_EQ(again.bytes, second.bytes);
  EXPECT_EQ(again.duration, second.duration);
  EXPECT_EQ(ReadAudio(reader).bytes, rec.tracks[1].samples[1]) << "the sound went on";
  EXPECT_EQ(sound.bytes, rec.tracks[1].samples[0]);
}

TEST_F(Mp4ReadTest, KeyFrameSeeks) {
  mp4box::Recording rec;
  rec.tracks = {Video(12)};  // key frames 0, 5, 10
  CMP4Read reader;
  ASSERT_EQ(reader.Open(Write(rec).c_str()), 0);
  EXPECT_EQ(reader.SeekPrevKeyFrame(), -1);  // nothing read yet
  EXPECT_EQ(reader.SeekNextKeyFrame(), 0);   // from -1: sample 0
  EXPECT_EQ(reader.GetVideoSampleIndex(), -1);

  // Right after reading a key frame, the next key frame is that one again.
  ASSERT_EQ(reader.SeekFrame(5), 0);
  EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[5]);
  EXPECT_EQ(reader.SeekNextKeyFrame(), 0);
  EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[5]);
  EXPECT_EQ(reader.GetVideoTime(), 6u * 3600);

  ASSERT_EQ(ReadVideo(reader).result, 0);  // sample 6
  EXPECT_EQ(reader.SeekNextKeyFrame(), 0);
  EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[10]);
  EXPECT_EQ(reader.SeekPrevKeyFrame(), 0);  // before 10: 5
  EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[5]);
  EXPECT_EQ(reader.SeekPrevKeyFrame(), 0);  // before 5: 0
  EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[0]);
  EXPECT_EQ(reader.SeekPrevKeyFrame(), -1);

  ASSERT_EQ(reader.SeekFrame(11), 0);
  ASSERT_EQ(ReadVideo(reader).result, 0);
  EXPECT_EQ(reader.SeekNextKeyFrame(), -1);
  EXPECT_EQ(reader.SeekFrame(12), -1);
  EXPECT_EQ(reader.SeekFrame(-1), -1);
}

// Chunks of several samples, described the compact way other writers use.
TEST_F(Mp4ReadTest, ChunksOfSeveralSamples) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact);
    mp4box::Recording rec;
    rec.marker = nullptr;
    rec.tracks = {Video(23), Ulaw(11)};
    rec.tracks[0].samplesPerChunk = 4;
    rec.tracks[0].compactStsc = compact;
    rec.tracks[1].samplesPerChunk = 3;
    rec.tracks[1].compactStsc = compact;
    CMP4Read reader;
    ASSERT_EQ(reader.Open(Write(rec).c_str()), 0);
    for (size_t i = 0; i < 23; ++i) EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[i]) << i;
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(ReadAudio(reader).bytes, rec.tracks[1].samples[i]) << i;
    ASSERT_EQ(reader.SeekFrame(6), 0);
    EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[6]);
    EXPECT_EQ(ReadAudio(reader).bytes, rec.tracks[1].samples[6]);
  }
}

// "stsc" entries that point past the chunks of "stco": the file opens, but the
// samples they would describe cannot be read.
TEST_F(Mp4ReadTest, ChunkTableOutOfRangeFailsTheRead) {
  BaseTraceCapture capture;
  mp4box::Recording rec;
  rec.tracks = {Video(3)};
  Bytes file = mp4box::Build(rec).file;
  const auto stco = std::search(file.begin(), file.end(), "stco", "stco" + 4);
  const Bytes one = mp4box::U32(1);
  std::copy(one.begin(), one.end(), stco + 8);  // one chunk left of three
  CMP4Read reader;
  ASSERT_EQ(reader.Open(Write(file).c_str()), 0);
  capture.Take();
  EXPECT_EQ(ReadVideo(reader).bytes, rec.tracks[0].samples[0]);
  Frame f = ReadVideo(reader);
  EXPECT_EQ(f.result, -1);
  EXPECT_EQ(f.length, 0);
  EXPECT_EQ(reader.GetVideoSampleIndex(), 0);
  EXPECT_TRUE(Contains(capture.Take(), "3|invalid sample index for mp4 file!"));
}

// Files made by ffmpeg: every sample where ffprobe says, key frames as it says.
TEST_F(Mp4ReadTest, ReadsFilesMadeByFfmpeg) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  struct Case {
    const char* encoder;
    int codec;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"libx264", 2, {}},
      {"libx265", 4, {"-x265-params", "log-level=error", "-tag:v", "hvc1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    const std::string path = dir_ + "/" + c.encoder + ".mp4";
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=320x240:rate=25", "-t", "4", "-c:v", c.encoder, "-g", "25"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    argv.push_back(path);
    ASSERT_EQ(media_fixtures::Run(argv), 0);
    const std::vector<Packet> packets = ProbePackets(path, "v:0");
    ASSERT_EQ(packets.size(), 100u);
    const Bytes file = media_fixtures::ReadFile(path);

    CMP4Read reader;
    ASSERT_EQ(reader.Open(path.c_str()), 0);
    MP4::tagMP4VideoInfo v{};
    ASSERT_EQ(reader.GetVideoInfo(&v), 0);
    EXPECT_EQ(v.nCodec, c.codec);
    EXPECT_EQ(v.nWidth, 320);
    EXPECT_EQ(v.nHeight, 240);
    EXPECT_EQ(v.nFrames, 100);
    EXPECT_NEAR(v.dFps, 25.0, 1e-9);
    for (size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(reader.IsKeyFrame(static_cast<int>(i)), packets[i].key);
      const Frame f = ReadVideo(reader);
      ASSERT_EQ(f.result, 0);
      ASSERT_EQ(f.length, packets[i].size);
      const Bytes expected(file.begin() + packets[i].pos, file.begin() + packets[i].pos + packets[i].size);
      ASSERT_EQ(f.bytes, expected);
    }
    EXPECT_EQ(ReadVideo(reader).length, 0);
  }
}

// Files past 4 GB (other recorders' long ones): 64-bit chunk offsets
// ("co64") behind an "mdat" of 64-bit size. Copies of an ffmpeg file whose
// media lie past a sparse hole give every sample the original gives.
TEST_F(Mp4ReadTest, ReadsSixtyFourBitChunkOffsetsPastFourGigabytes) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string path = dir_ + "/phone.mp4";
  ASSERT_EQ(media_fixtures::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v",
                                 "libx264", "-g", "25", "-c:a", "aac", "-movflags", "+faststart", path}),
            0);
  auto readAll = [](const std::string& file, std::vector<Frame>* video, std::vector<Frame>* sound) {
    CMP4Read reader;
    ASSERT_EQ(reader.Open(file.c_str()), 0) << file;
    for (Frame f = ReadVideo(reader); f.result == 0 && f.length > 0; f = ReadVideo(reader)) video->push_back(f);
    for (Frame f = ReadAudio(reader); f.result == 0 && f.length > 0; f = ReadAudio(reader)) sound->push_back(f);
  };
  std::vector<Frame> video, sound;
  readAll(path, &video, &sound);
  ASSERT_EQ(video.size(), 50u);
  ASSERT_GT(sound.size(), 90u);
  for (uint64_t hole : {uint64_t{0}, uint64_t{5} << 30}) {
    SCOPED_TRACE(hole);
    const std::string copy = dir_ + "/co64.mp4";
    ASSERT_TRUE(co64copy::Make(path, copy, hole));
    // The copy is a file ffmpeg reads whole.
    ASSERT_EQ(media_fixtures::Run({"ffmpeg", "-v", "error", "-i", copy, "-f", "null", "-"}), 0);
    std::vector<Frame> video64, sound64;
    readAll(copy, &video64, &sound64);
    ASSERT_EQ(video64.size(), video.size());
    ASSERT_EQ(sound64.size(), sound.size());
    for (size_t i = 0; i < video.size(); ++i) {
      ASSERT_EQ(video64[i].bytes, video[i].bytes) << i;
      ASSERT_EQ(video64[i].duration, video[i].duration) << i;
    }
    for (size_t i = 0; i < sound.size(); ++i) ASSERT_EQ(sound64[i].bytes, sound[i].bytes) << i;
    CMP4Read reader;
    ASSERT_EQ(reader.Open(copy.c_str()), 0);
    ASSERT_EQ(reader.SeekTime(static_cast<uint32_t>(reader.GetVideoDecodeTime(30))), 0);
    EXPECT_EQ(ReadVideo(reader).bytes, video[30].bytes);
    std::remove(copy.c_str());
  }
}

// Uncompressed sound as ffmpeg stores it in a mov: a table entry per frame,
// chunks of many frames. It comes out in blocks where ffprobe puts its
// packets (a chunk, at most 1024 frames each), every byte of the sound.
TEST_F(Mp4ReadTest, ReadsUncompressedSoundOfFfmpegMovsByChunks) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  struct Case {
    const char* encoder;
    int payloadType;
    int samplesPerFrame;  // of the sound source: sets the chunks
    int frameBytes;
  };
  const Case cases[] = {
      {"pcm_alaw", 8, 320, 1},     // a camera's 40 ms packets, one per chunk
      {"pcm_mulaw", 0, 2000, 1},   // chunks longer than a block
      {"pcm_s16le", 97, 320, 2},   // "sowt", two bytes a frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    const std::string path = dir_ + "/" + c.encoder + ".mov";
    const std::string csv = path + ".csv";
    ASSERT_EQ(media_fixtures::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=8000:samples_per_frame=" +
                                       std::to_string(c.samplesPerFrame),
                                   "-t", "3", "-c:v", "libx264", "-g", "25", "-c:a", c.encoder, path}),
              0);
    ASSERT_EQ(media_fixtures::Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_packets",
                                   "-show_entries", "packet=size,pos,duration", "-of", "csv=p=0", "-o", csv, path}),
              0);
    struct Packet {
      long size, pos, duration;
    };
    std::vector<Packet> packets;
    std::ifstream in(csv);
    long samples = 0;
    for (std::string line; std::getline(in, line);) {
      Packet p{};
      // ffprobe's order: duration, size, pos.
      ASSERT_EQ(sscanf(line.c_str(), "%ld,%ld,%ld", &p.duration, &p.size, &p.pos), 3) << line;
      packets.push_back(p);
      samples += p.duration;
    }
    ASSERT_EQ(samples, 24000) << "3 s at 8 kHz";
    const Bytes file = media_fixtures::ReadFile(path);

    CMP4Read reader;
    ASSERT_EQ(reader.Open(path.c_str()), 0);
    MP4::tagMP4AudioInfo a{};
    ASSERT_EQ(reader.GetAudioInfo(&a), 0);
    EXPECT_EQ(a.nPayloadType, c.payloadType);
    EXPECT_EQ(a.nFrames, 24000);
    for (size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE(i);
      const Frame f = ReadAudio(reader);
      ASSERT_EQ(f.result, 0);
      ASSERT_EQ(f.length, packets[i].size);
      EXPECT_EQ(f.duration, packets[i].duration);
      EXPECT_EQ(f.length, f.duration * c.frameBytes);
      const Bytes expected(file.begin() + packets[i].pos, file.begin() + packets[i].pos + packets[i].size);
      ASSERT_EQ(f.bytes, expected);
    }
    EXPECT_EQ(ReadAudio(reader).length, 0);
    EXPECT_EQ(ReadVideo(reader).result, 0) << "the pictures are still there";

    // A seek lands on the frame of its time, inside a chunk; from there on
    // the blocks carry the rest of the sound.
    Bytes sound;
    for (const Packet& p : packets) sound.insert(sound.end(), file.begin() + p.pos, file.begin() + p.pos + p.size);
    // The video counts 12800 ticks a second here: 36900 ticks are 2.883 s,
    // sound frame 23062 at 8 kHz.
    ASSERT_EQ(reader.SeekTime(36900), 0);
    Bytes rest;
    for (Frame f = ReadAudio(reader); f.length > 0; f = ReadAudio(reader)) {
      ASSERT_LE(f.duration, 1024);
      rest.insert(rest.end(), f.bytes.begin(), f.bytes.end());
    }
    EXPECT_EQ(rest, Bytes(sound.begin() + 23062 * c.frameBytes, sound.end()));
  }
}

// Fragmented files (other recorders' and web players' form): every sample's
// bytes, time and key flag where ffprobe finds them, the whole length, and
// seeks into later fragments. Made by ffmpeg in its fragmented forms (the
// first fragment in the movie box or not, data offsets from the fragment,
// with and without the index at the end, a second's gap in the times before
// the last fragment) and by GStreamer's muxer.
TEST_F(Mp4ReadTest, ReadsFragmentedFiles) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  struct Case {
    const char* name;
    int codec;
    std::vector<std::string> make;  // writes "{out}"
    // Seconds added to the video's decode times from the last fragment on
    // (its tfdt): the pictures' times say where the gap lies.
    int gap = 0;
  };
  const std::vector<std::string> h264 = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=8000", "-t", "4", "-c:v", "libx264",
                                         "-g", "25", "-bf", "2", "-c:a", "aac"};
  auto with = [](std::vector<std::string> base, std::initializer_list<std::string> more) {
    base.insert(base.end(), more);
    base.push_back("{out}");
    return base;
  };
  const std::string peers = std::string(getenv("VYR_SOURCE_DIR") != nullptr ? getenv("VYR_SOURCE_DIR") : ".") +
                            "/tests/peers/gst_pipeline_to_file.py";
  const Case cases[] = {
      {"empty_moov", 2, with(h264, {"-movflags", "frag_keyframe+empty_moov"})},
      {"first_in_moov", 2, with(h264, {"-movflags", "frag_keyframe"})},
      {"base_moof_no_index", 2, with(h264, {"-movflags", "frag_keyframe+empty_moov+default_base_moof+skip_trailer"})},
      {"gap_before_the_last_fragment", 2,
       with(h264, {"-movflags", "frag_keyframe+empty_moov+default_base_moof+skip_trailer"}), 1},
      {"hevc", 4,
       with({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "4", "-c:v",
             "libx265", "-x265-params", "log-level=error:keyint=25", "-tag:v", "hvc1"},
            {"-movflags", "frag_keyframe+empty_moov"})},
      {"gstreamer", 2,
       {"/usr/bin/python3", peers,
        "videotestsrc num-buffers=100 ! video/x-raw,width=320,height=240,framerate=25/1 ! "
        "x264enc key-int-max=25 bframes=0 ! h264parse ! mp4mux name=mux fragment-duration=1000 ! "
        "filesink location={out} "
        "audiotestsrc num-buffers=32 samplesperbuffer=1000 ! audio/x-raw,rate=8000,channels=1 ! voaacenc ! "
        "aacparse ! mux."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.name + ".mp4";
    std::vector<std::string> argv = c.make;
    for (std::string& a : argv) {
      if (const size_t at = a.find("{out}"); at != std::string::npos) a.replace(at, 5, path);
    }
    ASSERT_EQ(media_fixtures::Run(argv), 0);
    if (c.gap != 0) {
      Bytes shifted = media_fixtures::ReadFile(path);
      // ffmpeg's H.264 track: track 1, 12800 ticks a second.
      ASSERT_TRUE(ShiftLastFragment(shifted, 1, 12800ull * static_cast<uint64_t>(c.gap)));
      ASSERT_TRUE(mp4box::WriteFile(path, shifted));
    }
    const std::vector<Packet> video = ProbePackets(path, "v:0");
    ASSERT_EQ(video.size(), 100u);
    const Bytes file = media_fixtures::ReadFile(path);

    CMP4Read reader;
    ASSERT_EQ(reader.Open(path.c_str()), 0);
    MP4::tagMP4VideoInfo v{};
    ASSERT_EQ(reader.GetVideoInfo(&v), 0);
    EXPECT_EQ(v.nCodec, c.codec);
    EXPECT_EQ(v.nWidth, 320);
    EXPECT_EQ(v.nFrames, 100);
    ASSERT_GT(v.nTimeScale, 0);
    EXPECT_NEAR(static_cast<double>(v.nDuration) / v.nTimeScale, 4.0 + c.gap, 0.05);
    EXPECT_NEAR(v.dFps, 100 / (4.0 + c.gap), 0.5);
    for (size_t i = 0; i < video.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(reader.IsKeyFrame(static_cast<int>(i)), video[i].key);
      EXPECT_EQ(reader.GetVideoDecodeTime(static_cast<int>(i)), video[i].dts - video[0].dts);
      const Frame f = ReadVideo(reader);
      ASSERT_EQ(f.result, 0);
      ASSERT_EQ(f.length, video[i].size);
      ASSERT_EQ(f.bytes, Bytes(file.begin() + video[i].pos, file.begin() + video[i].pos + video[i].size));
    }
    EXPECT_EQ(ReadVideo(reader).length, 0);

    const std::vector<Packet> audio = c.codec == 2 ? ProbePackets(path, "a:0") : std::vector<Packet>{};
    MP4::tagMP4AudioInfo a{};
    EXPECT_EQ(reader.GetAudioInfo(&a), audio.empty() ? -1 : 0);
    if (!audio.empty()) {
      EXPECT_EQ(a.nFrames, static_cast<int>(audio.size()));
      EXPECT_EQ(reader.GetAudioCodec(), CMP4Read::kAudioAac);
      EXPECT_NEAR(static_cast<double>(a.nDuration) / reader.GetAudioTimeScale(), 4.0, 0.2);
      for (size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE(i);
        const Frame f = ReadAudio(reader);
        ASSERT_EQ(f.result, 0);
        ASSERT_EQ(f.bytes, Bytes(file.begin() + audio[i].pos, file.begin() + audio[i].pos + audio[i].size));
      }
    }

    // A seek into the third second lands in a later fragment, and the key
    // picture before it is the one ffprobe marks.
    ASSERT_EQ(reader.SeekTime(static_cast<uint64_t>(v.nTimeScale) * 5 / 2), 0);
    const Frame at = ReadVideo(reader);
    ASSERT_EQ(at.result, 0);
    const int index = reader.GetVideoSampleIndex();
    EXPECT_NEAR(index, 62, 1);
    int prevKey = index - 1;
    while (prevKey > 0 && !video[static_cast<size_t>(prevKey)].key) --prevKey;
    ASSERT_EQ(reader.SeekPrevKeyFrame(), 0);
    ASSERT_EQ(ReadVideo(reader).result, 0);
    EXPECT_EQ(reader.GetVideoSampleIndex(), prevKey);
    EXPECT_GE(prevKey, 25);  // not the first fragment's
  }
}

// A fragmented file cut while written (the last fragment's data short): the
// whole fragments before the cut play.
TEST_F(Mp4ReadTest, FragmentedFileCutWhileWrittenPlaysItsWholeFragments) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string path = dir_ + "/frag.mp4";
  ASSERT_EQ(media_fixtures::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                 "-t", "4", "-c:v", "libx264", "-g", "25", "-movflags",
                                 "frag_keyframe+empty_moov+skip_trailer", path}),
            0);
  Bytes file = media_fixtures::ReadFile(path);
  // Cut in the middle of the last "mdat".
  file.resize(file.size() - 500);
  const std::string cut = Write(file, "cut.mp4");
  CMP4Read reader;
  ASSERT_EQ(reader.Open(cut.c_str()), 0);
  MP4::tagMP4VideoInfo v{};
  ASSERT_EQ(reader.GetVideoInfo(&v), 0);
  EXPECT_EQ(v.nFrames, 75);
  int read = 0;
  while (ReadVideo(reader).length > 0) ++read;
  EXPECT_EQ(read, 75);
}

// Damaged fragments are refused, never read past: a run that claims more
// samples than the file holds, a track fragment without its header.
TEST_F(Mp4ReadTest, DamagedFragmentsAreRefusedOrLeftOut) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string path = dir_ + "/frag.mp4";
  ASSERT_EQ(media_fixtures::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                 "-t", "2", "-c:v", "libx264", "-g", "25", "-movflags",
                                 "frag_keyframe+empty_moov+skip_trailer", path}),
            0);
  const Bytes file = media_fixtures::ReadFile(path);
  auto find = [&](const char* type, size_t from = 0) {
    for (size_t i = from; i + 4 <= file.size(); ++i) {
      if (memcmp(&file[i], type, 4) == 0) return i - 4;
    }
    return std::string::npos;
  };
  const size_t trun = find("trun");
  ASSERT_NE(trun, std::string::npos);
  {
    // The second fragment's sample count made huge: the table no longer fits its box.
    Bytes bad = file;
    const size_t second = find("trun", trun + 8);
    ASSERT_NE(second, std::string::npos);
    bad[second + 12] = 0x7f;
    const std::string damaged = Write(bad, "count.mp4");
    CMP4Read reader;
    EXPECT_EQ(reader.Open(damaged.c_str()), -1);
  }
  {
    Bytes bad = file;
    const size_t tfhd = find("tfhd");
    ASSERT_NE(tfhd, std::string::npos);
    memcpy(&bad[tfhd + 4], "free", 4);
    const std::string damaged = Write(bad, "tfhd.mp4");
    CMP4Read reader;
    EXPECT_EQ(reader.Open(damaged.c_str()), -1);
  }
}

// Our own recording (with and without parameter sets stored as samples of
// their own): every video sample, the last one too, is reached by its time.
TEST_F(Mp4ReadTest, SeekTimeReachesEverySampleOfOurRecording) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  for (bool nonPictureUnits : {true, false}) {
    SCOPED_TRACE(nonPictureUnits);
    mp4box::RecordingSpec spec;
    spec.frames = 10;
    spec.gop = 5;
    spec.nonPictureUnits = nonPictureUnits;
    const std::string path = dir_ + "/ours.mp4";
    ASSERT_TRUE(mp4box::MakeRecording(dir_, path, spec));
    CMP4Read reader;
    ASSERT_EQ(reader.Open(path.c_str()), 0);
    MP4::tagMP4VideoInfo v{};
    ASSERT_EQ(reader.GetVideoInfo(&v), 0);
    for (int i = 0; i < v.nFrames; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(reader.SeekFrame(i), 0);
      const uint32_t t = reader.GetVideoTime();
      ASSERT_EQ(reader.SeekTime(t), 0);
      EXPECT_EQ(reader.GetVideoTime(), t);
    }
  }
}

// Sound that stopped before the pictures (the recorder writes what arrives):
// seeking to a late picture still succeeds, with no sound left to read.
TEST_F(Mp4ReadTest, SeekToPicturesAfterTheLastSound) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  auto pictures = mp4box::EncodePictures(dir_, false, 176, 144, 10, 5);
  ASSERT_EQ(pictures.size(), 10u);
  const std::string text = mp4box::ParameterSetText(pictures[0], false);
  const std::string path = dir_ + "/short-sound.mp4";
  {
    MP4::CMP4Write writer;
    ASSERT_EQ(writer.Open(path.c_str(), 1), 0);
    ASSERT_EQ(writer.AddVideoTrack(96, 176, 144, text.c_str()), 0);
    ASSERT_EQ(writer.AddAudioTrack(0), 0);
    uint8_t packet[160] = {};
    for (uint32_t p = 0; p < pictures.size(); ++p) {
      for (auto& nal : pictures[p]) writer.WriteFrame(1, nal.data(), static_cast<int>(nal.size()), p * 3600);
      if (p < 3) {
        writer.WriteFrame(0, packet, 160, p * 320);
        writer.WriteFrame(0, packet, 160, p * 320 + 160);
      }
    }
    ASSERT_EQ(writer.Close(), 0);
  }
  CMP4Read reader;
  ASSERT_EQ(reader.Open(path.c_str()), 0);
  MP4::tagMP4VideoInfo v{};
  ASSERT_EQ(reader.GetVideoInfo(&v), 0);
  ASSERT_GT(v.nFrames, 0);
  EXPECT_EQ(reader.SeekFrame(v.nFrames - 1), 0);
  const uint32_t last = reader.GetVideoTime();
  EXPECT_EQ(reader.SeekTime(last), 0);
  EXPECT_EQ(ReadAudio(reader).length, 0) << "no sound after the last picture";
  EXPECT_EQ(ReadVideo(reader).result, 0);
  EXPECT_EQ(reader.SeekTime(0), 0);
  EXPECT_EQ(ReadAudio(reader).length, 160);
}

}  // namespace

namespace {

// The first access unit of the stream ffmpeg copies out in byte-stream form:
// its parameter sets are the sample entry's.
Bytes FirstUnitSets(const std::string& dir, const std::string& mp4, bool hevc) {
  const std::string out = dir + (hevc ? "/sets.hevc" : "/sets.h264");
  if (media_fixtures::Run({"ffmpeg", "-v", "error", "-y", "-i", mp4, "-frames:v", "1", "-c:v", "copy", "-bsf:v",
                           hevc ? "hevc_mp4toannexb" : "h264_mp4toannexb", "-f", hevc ? "hevc" : "h264", out}) != 0)
    return {};
  const std::vector<Bytes> units = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(out), hevc);
  if (units.empty()) return {};
  // The units before the first slice.
  Bytes sets;
  const Bytes& u = units[0];
  for (size_t i = 0; i + 4 < u.size();) {
    size_t next = i + 4;
    while (next + 3 < u.size() && !(u[next] == 0 && u[next + 1] == 0 && (u[next + 2] == 1 ||
                                    (u[next + 2] == 0 && u[next + 3] == 1))))
      ++next;
    if (next + 3 >= u.size()) next = u.size();
    const size_t header = u[i + 2] == 1 ? i + 3 : i + 4;
    const int type = hevc ? (u[header] >> 1) & 0x3F : u[header] & 0x1F;
    const bool set = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
    if (set) {
      sets.insert(sets.end(), {0, 0, 0, 1});
      sets.insert(sets.end(), u.begin() + static_cast<long>(header), u.begin() + static_cast<long>(next));
    }
    i = next;
  }
  return sets;
}

}  // namespace

// Files of other muxers: the parameter sets of "avcC" and "hvcC" (as ffmpeg
// puts them in front of the first picture), the entries that also allow sets
// in band, and the presentation time of every picture against ffprobe's, with
// and without B-frames. A damaged configuration costs its sets, not the file.
TEST_F(Mp4ReadTest, SampleEntryParameterSetsAndPresentationTimes) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  struct Case {
    const char* name;
    bool hevc;
    int bFrames;
    const char* tag;  // null: ffmpeg's own choice ("avc1", "hev1")
    int timeScale;
    bool damage;  // the first set's length made to run past its box
  };
  const Case cases[] = {
      {"avc1", false, 0, nullptr, 12800, false},  {"avc1_b", false, 3, nullptr, 12800, false},
      {"avc3", false, 2, "avc3", 90000, false},   {"hev1_b", true, 2, nullptr, 12800, false},
      {"hvc1", true, 0, "hvc1", 90000, false},    {"avc1_damaged", false, 0, nullptr, 12800, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.name + ".mp4";
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=320x240:rate=25", "-frames:v", "50", "-video_track_timescale",
                                     std::to_string(c.timeScale), "-g", "25", "-bf", std::to_string(c.bFrames)};
    if (c.hevc) {
      argv.insert(argv.end(), {"-c:v", "libx265", "-x265-params",
                               "log-level=error:bframes=" + std::to_string(c.bFrames)});
    } else {
      argv.insert(argv.end(), {"-c:v", "libx264"});
    }
    if (c.tag != nullptr) argv.insert(argv.end(), {"-tag:v", c.tag});
    argv.push_back(path);
    ASSERT_EQ(media_fixtures::Run(argv), 0);
    const Bytes sets = FirstUnitSets(dir_, path, c.hevc);
    ASSERT_FALSE(sets.empty());
    if (c.damage) {
      Bytes file = media_fixtures::ReadFile(path);
      const std::string box = "avcC";
      auto at = std::search(file.begin(), file.end(), box.begin(), box.end());
      ASSERT_NE(at, file.end());
      const size_t length = static_cast<size_t>(at - file.begin()) + 4 + 6;
      file[length] = 0xFF;
      file[length + 1] = 0xFF;
      Write(file, "avc1_damaged.mp4");
    }

    // Presentation times as ffprobe gives them, in the track's units.
    const std::string csv = path + ".csv";
    ASSERT_EQ(media_fixtures::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_packets",
                                   "-show_entries", "packet=pts", "-of", "csv=p=0", "-o", csv, path}),
              0);
    std::vector<long> pts;
    std::ifstream in(csv);
    for (std::string line; std::getline(in, line);) pts.push_back(std::stol(line));
    ASSERT_EQ(pts.size(), 50u);

    CMP4Read reader;
    ASSERT_EQ(reader.Open(path.c_str()), 0);
    MP4::tagMP4VideoInfo v{};
    ASSERT_EQ(reader.GetVideoInfo(&v), 0);
    EXPECT_EQ(v.nCodec, c.hevc ? 4 : 2);
    EXPECT_EQ(v.nTimeScale, c.timeScale);
    EXPECT_EQ(reader.GetVideoNalLengthSize(), 4);
    if (c.damage) {
      EXPECT_TRUE(reader.GetVideoParameterSets().empty());
    } else {
      EXPECT_EQ(Bytes(reader.GetVideoParameterSets().begin(), reader.GetVideoParameterSets().end()), sets);
    }
    EXPECT_EQ(reader.HasCompositionOffsets(), c.bFrames > 0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(reader.GetVideoPresentationTime(i), pts[i] - pts[0]) << i;
    EXPECT_EQ(reader.GetVideoPresentationTime(50), -1);
    EXPECT_EQ(reader.GetVideoDecodeTime(1), c.timeScale / 25);
  }
}

// Our recordings: the sets the writer stores, lengths of 4 bytes, decode
// order only.
TEST_F(Mp4ReadTest, OurRecordingsSampleEntry) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  for (bool hevc : {false, true}) {
    SCOPED_TRACE(hevc);
    mp4box::RecordingSpec spec;
    spec.hevc = hevc;
    spec.frames = 10;
    const std::string path = dir_ + "/ours.mp4";
    ASSERT_TRUE(mp4box::MakeRecording(dir_, path, spec));
    CMP4Read reader;
    ASSERT_EQ(reader.Open(path.c_str()), 0);
    EXPECT_EQ(reader.GetVideoNalLengthSize(), 4);
    EXPECT_FALSE(reader.GetVideoParameterSets().empty());
    EXPECT_FALSE(reader.HasCompositionOffsets());
    EXPECT_EQ(reader.GetVideoPresentationTime(3), 3 * 3600);
    EXPECT_EQ(reader.GetAudioTimeScale(), 8000u);
  }
}

// NAL units behind lengths of 1 to 4 bytes become units behind start codes;
// a length past the sample ends the walk, zero lengths are skipped.
TEST(Mp4ReadLengths, ToStartCodesForEveryLengthSize) {
  struct Case {
    int lengthSize;
    Bytes sample;
    Bytes expected;
    int units;
  };
  const Case cases[] = {
      {1, {2, 0x65, 0xAA, 1, 0x41}, {0, 0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1, 0x41}, 2},
      {2, {0, 2, 0x67, 0x01, 0, 1, 0x68}, {0, 0, 0, 1, 0x67, 0x01, 0, 0, 0, 1, 0x68}, 2},
      {3, {0, 0, 1, 0x65}, {0, 0, 0, 1, 0x65}, 1},
      {4, {0, 0, 0, 1, 0x65, 0, 0, 0, 9, 0x41}, {0, 0, 0, 1, 0x65}, 1},  // the second runs past the end
      {2, {0, 0, 0, 1, 0x41}, {0, 0, 0, 1, 0x41}, 1},                    // an empty unit
      {5, {0, 0, 0, 0, 1, 0x41}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lengthSize);
    std::vector<unsigned char> out = {9};
    EXPECT_EQ(CMP4Read::LengthsToStartCodes(c.sample.data(), static_cast<int>(c.sample.size()), c.lengthSize, &out),
              c.units);
    EXPECT_EQ(Bytes(out.begin(), out.end()), c.expected);
  }
}

// Decoder configurations built byte by byte: NAL lengths of 2 bytes, the sets
// in their order (VPS, SPS, PPS for H.265; SEI arrays left out), and damaged
// boxes that cost the sets but never the file.
TEST_F(Mp4ReadTest, DecoderConfigurations) {
  using mp4box::Box;
  using mp4box::Cat;
  using mp4box::U16;
  const Bytes sps = {0x67, 0x42, 0xC0, 0x1E}, pps = {0x68, 0xCE}, vps = {0x40, 0x01, 0x0C};
  const Bytes hsps = {0x42, 0x01, 0x01}, hpps = {0x44, 0x01, 0xC1}, sei = {0x4E, 0x01, 0x05};
  const Bytes avcC = Box("avcC", {Bytes{1, 0x42, 0xC0, 0x1E, 0xFD, 0xE1}, U16(4), sps, Bytes{1}, U16(2), pps});
  auto array = [](uint8_t type, const Bytes& unit) { return Cat({Bytes{type}, U16(1), U16(static_cast<uint16_t>(unit.size())), unit}); };
  Bytes hvcHead(23, 0);
  hvcHead[0] = 1;
  hvcHead[21] = 0xFC | 3;
  hvcHead[22] = 4;
  const Bytes hvcC = Box("hvcC", {hvcHead, array(0xA0, vps), array(0x21, hsps), array(0x22, hpps), array(0x27, sei)});
  auto startCoded = [](std::vector<Bytes> units) {
    Bytes out;
    for (const Bytes& u : units) out = Cat({out, Bytes{0, 0, 0, 1}, u});
    return out;
  };
  struct Case {
    const char* what;
    const char* entry;
    Bytes children;
    int lengthSize;
    Bytes sets;
  };
  const Case cases[] = {
      {"avcC, 2-byte lengths", "avc1", avcC, 2, startCoded({sps, pps})},
      {"hvcC", "hev1", hvcC, 4, startCoded({vps, hsps, hpps})},
      {"avcC after another box", "avc1", Cat({Box("pasp", {mp4box::U32(1), mp4box::U32(1)}), avcC}), 2,
       startCoded({sps, pps})},
      {"avcC set running past the box", "avc1", Box("avcC", {Bytes{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1}, U16(40), sps}), 4,
       {}},
      {"avcC of another version", "avc1", Box("avcC", {Bytes{2, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0}}), 4, {}},
      {"child reaching past the entry", "avc1", Box("avcC", {Bytes{1}}, 400), 4, {}},
      {"no configuration", "avc1", {}, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mp4box::Recording rec;
    rec.tracks = {Video(5, 16)};
    rec.tracks[0].entry = c.entry;
    rec.tracks[0].entryChildren = c.children;
    CMP4Read reader;
    ASSERT_EQ(reader.Open(Write(rec).c_str()), 0);
    EXPECT_EQ(reader.GetVideoNalLengthSize(), c.lengthSize);
    EXPECT_EQ(Bytes(reader.GetVideoParameterSets().begin(), reader.GetVideoParameterSets().end()), c.sets);
    EXPECT_EQ(ReadVideo(reader).length, 16) << "the samples read whole";
  }
}

// Composition offsets built byte by byte: the presentation time counts from
// the edit list's start, or from the first sample's offset without one; an
// empty edit before it is passed over; a damaged edit container costs the
// edit only.
TEST_F(Mp4ReadTest, PresentationTimesFromOffsetsAndEdits) {
  using mp4box::Box;
  using mp4box::U32;
  auto elst = [](std::vector<std::pair<uint32_t, int32_t>> edits) {
    Bytes body = mp4box::Cat({U32(0), U32(static_cast<uint32_t>(edits.size()))});
    for (auto& e : edits) body = mp4box::Cat({body, U32(e.first), U32(static_cast<uint32_t>(e.second)), U32(0x10000)});
    return Box("edts", {Box("elst", {body})});
  };
  // I P B B: decode order 0 3 1 2, each 3600 ticks, shown 2 frames late.
  const std::vector<int32_t> offsets = {7200, 14400, 3600, 3600};
  struct Case {
    const char* what;
    Bytes trakExtra;
    std::vector<int64_t> shown;
  };
  const Case cases[] = {
      {"edit from 7200", elst({{14400, 7200}}), {0, 10800, 3600, 7200}},
      {"no edit list", {}, {0, 10800, 3600, 7200}},
      {"edit from 3600 after an empty one", elst({{900, -1}, {14400, 3600}}), {3600, 14400, 7200, 10800}},
      {"damaged edit container", Box("edts", {Box("elst", {U32(0)}, 400)}), {0, 10800, 3600, 7200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mp4box::Recording rec;
    rec.tracks = {Video(4, 16)};
    rec.tracks[0].compositionOffsets = offsets;
    rec.tracks[0].trakExtra = c.trakExtra;
    CMP4Read reader;
    ASSERT_EQ(reader.Open(Write(rec).c_str()), 0);
    EXPECT_TRUE(reader.HasCompositionOffsets());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reader.GetVideoPresentationTime(i), c.shown[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(reader.GetVideoDecodeTime(3), 3 * 3600);
  }
}

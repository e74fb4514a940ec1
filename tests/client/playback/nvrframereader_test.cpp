// The reader of an NVR record download's byte stream: frames however the
// stream is cut, heads searched only up to their end, and streams that are
// not frames dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NvrFrameReader.h"

namespace {

// Holds its own copy of the bytes, so frames can still be compared after the reader's callback has
// returned.
struct Seen {
  int type;
  double stamp;
  std::string data;
  // The stamp is compared exactly, with no tolerance: the text "100.040" has to parse to the same
  // double as the literal 100.04.
  bool operator==(const Seen& o) const { return type == o.type && stamp == o.stamp && data == o.data; }
};

// The size in the head is taken from the data, so the two agree: Frame(2, "ab", "1.5") gives
// "SUCCESS:videotype=2;framesize=2;stamptime=1.5;ab". A test that needs a wrong size writes its
// head by hand.
std::string Frame(int type, const std::string& data, const char* stamp, const std::string& extra = "") {
  return "SUCCESS:" + extra + "videotype=" + std::to_string(type) + ";framesize=" + std::to_string(data.size()) +
         ";stamptime=" + stamp + ";" + data;
}

// The piece must be above 0, or the loop would not advance; the last chunk may be shorter. The
// reader keeps its state between calls, so one stream can be spread over several.
std::vector<Seen> Read(NvrFrameReader& reader, const std::string& stream, size_t piece) {
  std::vector<Seen> seen;
  for (size_t at = 0; at < stream.size(); at += piece) {
    const std::string chunk = stream.substr(at, piece);
    reader.Feed(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), [&](const NvrFrame& f) {
      seen.push_back({f.videoType, f.stampTime, std::string(reinterpret_cast<const char*>(f.data), f.length)});
    });
  }
  return seen;
}

TEST(ExtractBetween, TextBetweenTheFirstStartAndTheNextEnd) {
  struct Case {
    const char* text;
    const char* start;
    bool found;
    const char* value;
  } cases[] = {
      {"a=1;b=22;", "b=", true, "22"},     {"a=1;a=2;", "a=", true, "1"},  {"a=1", "a=", false, ""},
      {"x=1;", "a=", false, ""},           {"a=;", "a=", true, ""},
  };
  // Where nothing is found, the string stays as empty as it went in. "a=;" also gives an empty
  // value but counts as found, so only the result tells the two apart.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ExtractBetween(c.text, c.start, ";", &out), c.found) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
  EXPECT_EQ(ExtractIntBetween("framesize=4096;", "framesize=", ";"), 4096);
  // An empty number reads as 0, the same as a written 0.
  EXPECT_EQ(ExtractIntBetween("framesize=;", "framesize=", ";"), 0);
  EXPECT_DOUBLE_EQ(ExtractDoubleBetween("stamptime=1752566400.250;", "stamptime=", ";"), 1752566400.25);
}

TEST(NvrFrameReader, SameFramesHoweverTheStreamIsCut) {
  // The data holds the head's own words: only the head is searched.
  const std::string video(3000, 'v');
  // This payload is 132 bytes long, so taking its inner framesize=9 for the real one would cut it
  // short. The zero bytes show that lengths are counted, not found by a terminator.
  const std::string tricky = "SUCCESS:framesize=9;stamptime=1;" + std::string(100, '\0');
  const std::string stream = Frame(12, video, "100.040") + Frame(2, "audio-frame", "100.050", "channel=1;") +
                             Frame(13, tricky, "100.080");
  const std::vector<Seen> want = {{12, 100.04, video}, {2, 100.05, "audio-frame"}, {13, 100.08, tricky}};
  // One byte at a time cuts the heads at every position, while 1000 cuts mainly inside the video
  // data.
  for (size_t piece : {stream.size(), size_t{1}, size_t{7}, size_t{61}, size_t{1000}}) {
    NvrFrameReader reader;
    EXPECT_EQ(Read(reader, stream, piece), want) << piece;
    EXPECT_EQ(reader.Buffered(), 0u);
    EXPECT_EQ(reader.Dropped(), 0u);
  }
}

TEST(NvrFrameReader, WhatIsNotAFrameIsDropped) {
  struct Case {
    const char* name;
    std::string stream;
  } cases[] = {
      {"no magic", "FAILED:" + std::string(100, 'x')},
      {"frame above the frame buffer",
       "SUCCESS:videotype=12;framesize=" + std::to_string(NvrFrameReader::kFrameBufferSize + 1) + ";stamptime=1;" +
           std::string(80, 'x')},
      {"negative size", "SUCCESS:videotype=12;framesize=-5;stamptime=1;" + std::string(80, 'x')},
      {"head without end", "SUCCESS:videotype=12;framesize=5;" + std::string(NvrFrameReader::kMaxHead, 'x')},
  };
  for (const Case& c : cases) {
    NvrFrameReader reader;
    const std::vector<Seen> seen = Read(reader, c.stream, c.stream.size());
    EXPECT_TRUE(seen.empty()) << c.name;
    EXPECT_EQ(reader.Buffered(), 0u) << c.name;
    // Dropped counts bytes, not frames: the "no magic" stream adds 107.
    EXPECT_EQ(reader.Dropped(), c.stream.size()) << c.name;
    // The reader takes the next stream from scratch.
    EXPECT_EQ(Read(reader, Frame(12, std::string(70, 'v'), "1"), 100).size(), 1u) << c.name;
  }
}

TEST(NvrFrameReader, AShortTailWaitsForMore) {
  NvrFrameReader reader;
  // The head takes 49 bytes and the whole frame 549, so the first 300 bytes hold a complete head
  // but only 251 bytes of data.
  const std::string stream = Frame(12, std::string(500, 'v'), "2.5");
  EXPECT_TRUE(Read(reader, stream.substr(0, 300), 300).empty());
  EXPECT_EQ(reader.Buffered(), 300u);
  EXPECT_EQ(Read(reader, stream.substr(300), 1000).size(), 1u);
}

}  // namespace

// The interleaved RTSP demultiplexer: a stream made from an ffmpeg clip,
// packetised per RFC 6184 (H.264) and RFC 7798 (H.265) with text messages,
// audio, RTCP and alarm frames between the packets, must give the same
// callbacks however it is cut into pieces; plus the framing edge cases.
#include "rtspdemux.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shelltool.h"
#include "support/media_fixtures.h"

namespace mf = media_fixtures;
using Bytes = std::vector<uint8_t>;

namespace {

// Every callback as one line of text plus its bytes.
struct Event {
  // The callback's name plus what tells its variants apart: "video96" and "audio8" carry the codec
  // or payload type, "downloadMP" the marker and padding flags.
  std::string kind;
  Bytes data;
  // Stays 0 for texts, alarms and downloads, whose callbacks have no timestamp.
  unsigned long stamp = 0;
  // Compares kind, bytes and stamp, which lets whole event lists be compared in one step.
  bool operator==(const Event&) const = default;
};

// Logs the callbacks in the order they come. Errors go to a list of their own, so that they do not
// disturb the comparison of events.
class Recorder : public IRtspDemuxCB {
 public:
  int OnDemuxError(const char* desc) override {
    errors.push_back(desc);
    return 0;
  }
  int OnRtspText(const char* text) override {
    // The text arrives without a length, so it is taken up to its terminating zero.
    events.push_back({"text", Bytes(text, text + strlen(text))});
    return 0;
  }
  int OnVideoFrame(int codec, unsigned char* data, int length, unsigned long ts, tagRTPExtension* ext) override {
    // Holds even for the packets in RtpVariants that do carry a header extension.
    EXPECT_EQ(ext, nullptr);
    // The bytes are copied, so the event does not depend on the demultiplexer's buffer after the
    // call.
    events.push_back({"video" + std::to_string(codec), Bytes(data, data + length), ts});
    return 0;
  }
  int OnAudioFrame(int pt, unsigned char* data, int length, unsigned long ts) override {
    events.push_back({"audio" + std::to_string(pt), Bytes(data, data + length), ts});
    return 0;
  }
  int OnDownloadData(unsigned char* data, int length, bool marker, bool padding) override {
    events.push_back({std::string("download") + (marker ? "M" : "") + (padding ? "P" : ""), Bytes(data, data + length)});
    return 0;
  }
  int OnAlarmText(CStringEx text) override {
    events.push_back({"alarm", Bytes(text.c_str(), text.c_str() + text.GetLength())});
    return 0;
  }
  std::vector<Event> events;
  std::vector<std::string> errors;
};

const uint8_t kSC[4] = {0, 0, 0, 1};

// Builds an RTP packet with the fixed 12-byte header. The sequence number is 1 in every packet, so
// these tests say nothing about loss or reordering. The padding argument only sets the flag bit
// and adds no padding bytes.
Bytes Rtp(int pt, bool marker, uint32_t ts, const Bytes& payload, bool padding = false) {
  // The second byte joins marker and payload type: type 96 with the marker is 0x80 | 0x60 = 0xE0.
  // The timestamp is written high byte first.
  Bytes p = {static_cast<uint8_t>(0x80 | (padding ? 0x20 : 0)), static_cast<uint8_t>((marker ? 0x80 : 0) | pt), 0, 1,
             static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 8),
             static_cast<uint8_t>(ts), 0x11, 0x22, 0x33, 0x44};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// Puts "$", the channel and a two-byte length before the body. The length field limits a body to
// 65535 bytes.
void AddFrame(Bytes& out, int channel, const Bytes& body) {
  tagRtspInterleavedHeader h{'$', static_cast<uint8_t>(channel), {0, 0}};
  h.SetLength(static_cast<int>(body.size()));
  const uint8_t* hp = reinterpret_cast<const uint8_t*>(&h);
  // Copies the header struct as it lies in memory, which relies on it being exactly the four wire
  // bytes in wire order.
  out.insert(out.end(), hp, hp + 4);
  out.insert(out.end(), body.begin(), body.end());
}

// Text messages go into the stream with no frame around them, directly between the "$" frames.
void AddText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The NAL units of one access unit (each after a 4-byte start code).
std::vector<Bytes> NalsOf(const Bytes& unit) {
  // Holds the offset of the first byte after each start code. For 00 00 00 01 67 42 00 00 00 01 68
  // that is {4, 10}.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= unit.size(); ++i) {
    if (memcmp(&unit[i], kSC, 4) == 0) starts.push_back(i + 4);
  }
  std::vector<Bytes> nals;
  for (size_t k = 0; k < starts.size(); ++k) {
    // A unit ends where the next start code begins, four bytes before the next offset. In the
    // example the first NAL is [4, 6), or 67 42, and the last one runs to the end, [10, 11).
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 4 : unit.size();
    nals.emplace_back(unit.begin() + starts[k], unit.begin() + end);
  }
  return nals;
}

// A packetised clip: the wire bytes and the callbacks a sound demultiplexer
// must give for them, worked out NAL by NAL.
struct Stream {
  Bytes wire;
  std::vector<Event> expected;
};

// Writes the wire bytes and the expected events side by side. A NAL of up to mtu bytes travels
// whole and a larger one in fragments. The marker is set only on the last packet of an access
// unit, so pending is empty again when the unit ends.
Stream Packetise(const std::vector<Bytes>& units, bool hevc, size_t mtu) {
  Stream s;
  Bytes pending;  // the frame the demultiplexer is assembling
  const int codec = hevc ? 99 : 96;
  const int pt = hevc ? 99 : 96;
  uint32_t ts = 90000;
  int n = 0;
  for (const Bytes& unit : units) {
    std::vector<Bytes> nals = NalsOf(unit);
    for (size_t k = 0; k < nals.size(); ++k) {
      const Bytes& nal = nals[k];
      const bool lastNal = k + 1 == nals.size();
      // Added before the packets are written: whichever way the NAL travels, the frame must
      // contain it whole, header included, behind a start code.
      pending.insert(pending.end(), kSC, kSC + 4);
      pending.insert(pending.end(), nal.begin(), nal.end());
      bool complete;
      if (nal.size() <= mtu) {
        AddFrame(s.wire, 0, Rtp(pt, lastNal, ts, nal));
        // H.264 single NAL units are frames of their own; H.265 waits for the marker.
        complete = hevc ? lastNal : true;
      } else {
        // The NAL header is not sent as fragment data. The receiver rebuilds it from the
        // fragment's own header bytes, so the data starts behind it.
        const size_t hdr = hevc ? 2 : 1;
        // For H.264 with mtu 300, a NAL of 701 bytes gives offsets 1, 301 and 601 with 300, 300
        // and 100 bytes; the last is known by 601 + 100 = 701.
        for (size_t off = hdr; off < nal.size(); off += mtu) {
          const size_t len = std::min(mtu, nal.size() - off);
          const bool first = off == hdr, last = off + len == nal.size();
          Bytes payload;
          if (hevc) {
            // 98 is fragment type 49 shifted left by one. The third byte holds start bit, end bit
            // and NAL type: a first fragment of 0x26 has type 19 and gives 0x93. The fixed second
            // byte 1 means that a fragmented NAL of the clip has to have 0x01 there too, or the
            // rebuilt header would differ from the expected one.
            payload = {98, 1, static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | ((nal[0] >> 1) & 0x3F))};
          } else {
            // The first byte keeps the top three bits of the NAL header and puts 28 in place of
            // the type; the second carries the type itself. For 0x65 the start fragment has 0x7C
            // and 0x85.
            payload = {static_cast<uint8_t>((nal[0] & 0xE0) | 28),
                       static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | (nal[0] & 0x1F))};
          }
          payload.insert(payload.end(), nal.begin() + static_cast<long>(off), nal.begin() + static_cast<long>(off + len));
          AddFrame(s.wire, 0, Rtp(pt, last && lastNal, ts, payload));
        }
        // A fragmented NAL ends the frame only with the marker, for H.264 too. If more NALs follow
        // in the unit, it stays in pending and the next one joins it.
        complete = lastNal;
      }
      if (complete) {
        s.expected.push_back({"video" + std::to_string(codec), pending, ts});
        pending.clear();
      }
    }
    // Between access units: RTCP, audio, a reply with a body, now and then an alarm.
    AddFrame(s.wire, 1, Bytes(20, 0xEE));
    // Filled with the unit's number, so a payload delivered in the wrong place does not compare
    // equal.
    Bytes pcm(160, static_cast<uint8_t>(n));
    // Even units use payload type 0 and odd ones type 8, so both audio types occur.
    AddFrame(s.wire, 2, Rtp(n % 2 == 0 ? 0 : 8, true, ts, pcm));
    s.expected.push_back({"audio" + std::to_string(n % 2 == 0 ? 0 : 8), pcm, ts});
    if (n % 3 == 0) {
      std::string body = "cmd=alarm\r\nn=" + std::to_string(n) + "\r\n";
      // The header name is in lower case on purpose of coverage: the body belongs to the expected
      // text event, so the length has to be found in this spelling too.
      std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(n + 2) +
                          "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      AddText(s.wire, reply);
      s.expected.push_back({"text", Bytes(reply.begin(), reply.end())});
      std::string alarm = "alarm " + std::to_string(n);
      // An alarm frame carries the bare text, with no RTP header in front.
      AddFrame(s.wire, 99, Bytes(alarm.begin(), alarm.end()));
      s.expected.push_back({"alarm", Bytes(alarm.begin(), alarm.end())});
    }
    ts += 3600;
    ++n;
  }
  return s;
}

// Encodes the clips once for the suite and keeps the streams in static members, which the tests
// only read.
class ClipStreams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without ffmpeg, or when a clip cannot be made, the streams stay empty; the test asserts on
    // both conditions, so this does not pass unnoticed.
    if (!mf::HaveFfmpeg()) return;
    dir_ = mf::MakeTempDir("rtspdemux");
    for (bool hevc : {false, true}) {
      const std::string path = dir_ + (hevc ? "/clip.h265" : "/clip.h264");
      mf::ClipSpec spec{hevc ? "libx265" : "libx264", 160, 96, 6, 4};
      if (!mf::MakeClip(spec, path)) continue;
      auto units = mf::SplitAccessUnits(mf::ReadFile(path), hevc);
      (hevc ? h265_ : h264_) = Packetise(units, hevc, 300);
    }
  }
  static void TearDownTestSuite() {
    // dir_ is empty when the setup left early, and there is nothing to remove then.
    if (!dir_.empty()) mf::RemoveTree(dir_);
  }
  static std::string dir_;
  static Stream h264_, h265_;
};
std::string ClipStreams::dir_;
Stream ClipStreams::h264_, ClipStreams::h265_;

// Feeds the wire bytes in pieces and returns the events of this pass. The cuts are ascending
// offsets into the stream, not lengths: {4095, 8190} on 9000 bytes gives pieces of 4095, 4095 and
// 810. The demultiplexer is not reset, so an earlier pass must have left nothing half read.
std::vector<Event> Feed(CRtspDemux& demux, Recorder& rec, const Bytes& wire, const std::vector<size_t>& cuts) {
  rec.events.clear();
  size_t at = 0;
  for (size_t cut : cuts) {
    // Skips a cut at 0 or a repeated one, since Input refuses a length of 0.
    if (cut > at) {
      EXPECT_EQ(demux.Input(const_cast<uint8_t*>(&wire[at]), static_cast<int>(cut - at)), 0);
    }
    at = cut;
  }
  if (at < wire.size()) {
    EXPECT_EQ(demux.Input(const_cast<uint8_t*>(&wire[at]), static_cast<int>(wire.size() - at)), 0);
  }
  return rec.events;
}

TEST_F(ClipStreams, EveryCutGivesTheSameCallbacks) {
  ASSERT_TRUE(mf::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  struct Case {
    const char* name;
    const Stream* stream;
    bool hevc;
  };
  for (const Case& c : {Case{"H.264", &h264_, false}, Case{"H.265", &h265_, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.stream->wire.empty());
    // The clip has to exercise fragmentation and single NAL units alike.
    size_t fu = 0;
    for (size_t i = 0; i + 14 < c.stream->wire.size(); ++i) {
      if (c.stream->wire[i] == '$' && c.stream->wire[i + 1] == 0) {
        const uint8_t* payload = &c.stream->wire[i + 16];
        // 98 is the first byte of an H.265 fragment as Packetise writes it; for H.264 the low five
        // bits hold the type 28.
        if (c.hevc ? payload[0] == 98 : (payload[0] & 0x1F) == 28) ++fu;
      }
    }
    EXPECT_GT(fu, 3u);

    // One recorder and one demultiplexer serve all the passes of a codec, so state left over from
    // one pass would show up in the next.
    Recorder rec;
    CRtspDemux demux;
    demux.Init();
    demux.SetCB(&rec);
    demux.SetH265(c.hevc ? 1 : 0);
    const Bytes& wire = c.stream->wire;
    EXPECT_EQ(Feed(demux, rec, wire, {}), c.stream->expected);

    // Tries each way to cut the stream in two, so that a border falls inside headers, lengths,
    // text ends and payloads alike.
    for (size_t k = 1; k < wire.size(); ++k) {
      if (Feed(demux, rec, wire, {k}) != c.stream->expected) {
        ADD_FAILURE() << "cut at byte " << k;
        // After a mismatch the demultiplexer may still hold part of the stream, so later passes
        // would prove nothing.
        break;
      }
    }
    // Cuts after each byte, so Input gets the stream one byte at a time.
    std::vector<size_t> bytes;
    for (size_t k = 1; k < wire.size(); ++k) bytes.push_back(k);
    EXPECT_EQ(Feed(demux, rec, wire, bytes), c.stream->expected);
    std::vector<size_t> pieces;
    for (size_t k = 4095; k < wire.size(); k += 4095) pieces.push_back(k);
    EXPECT_EQ(Feed(demux, rec, wire, pieces), c.stream->expected);
    EXPECT_TRUE(rec.errors.empty());
  }
}

// Gives each test a new demultiplexer in H.264 mode, unless the test switches it, with its
// callbacks going to rec_.
class DemuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    demux_.Init();
    demux_.SetCB(&rec_);
  }
  // Input takes a writable pointer, hence the cast from constant data.
  int In(const Bytes& b) { return demux_.Input(const_cast<uint8_t*>(b.data()), static_cast<int>(b.size())); }
  int In(const std::string& s) { return demux_.Input(const_cast<char*>(s.data()), static_cast<int>(s.size())); }
  CRtspDemux demux_;
  Recorder rec_;
};

TEST_F(DemuxTest, InterleavedFrameWaitsForAllItsBytes) {
  Bytes wire;
  AddFrame(wire, 2, Rtp(8, true, 7, Bytes(40, 0x55)));
  // The frame has 4 + 12 + 40 = 56 bytes. The first 30 hold both headers and 14 payload bytes, and
  // even so nothing is delivered yet.
  EXPECT_EQ(In(Bytes(wire.begin(), wire.begin() + 30)), 0);
  EXPECT_TRUE(rec_.events.empty());
  EXPECT_EQ(In(Bytes(wire.begin() + 30, wire.end())), 0);
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(rec_.events[0], (Event{"audio8", Bytes(40, 0x55), 7}));

  // A 16-byte frame (empty payload) is only looked at once more bytes follow.
  Bytes empty;
  AddFrame(empty, 2, Rtp(0, true, 9, {}));
  ASSERT_EQ(empty.size(), 16u);
  EXPECT_EQ(In(empty), 0);
  EXPECT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(In(std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n")), 0);
  // The waiting empty frame and the text come out of the same call, in stream order.
  ASSERT_EQ(rec_.events.size(), 3u);
  EXPECT_EQ(rec_.events[1], (Event{"audio0", {}, 9}));
  EXPECT_EQ(rec_.events[2].kind, "text");
}

TEST_F(DemuxTest, ContentLengthHoldsTheMessageUntilItsBody) {
  for (const char* name : {"Content-Length", "content-length", "CONTENT-LENGTH"}) {
    SCOPED_TRACE(name);
    // Only the events are cleared; the demultiplexer goes on, so each spelling also checks that
    // the one before left no bytes behind.
    rec_.events.clear();
    const std::string head = std::string("RTSP/1.0 200 OK\r\nCSeq: 4\r\n") + name + ": 120\r\n\r\n";
    const std::string body(120, 'b');
    // With 119 of the 120 body bytes present the message is held back, and the single missing byte
    // releases it as one text.
    EXPECT_EQ(In(head + body.substr(0, 119)), 0);
    EXPECT_TRUE(rec_.events.empty());
    EXPECT_EQ(In(body.substr(119)), 0);
    ASSERT_EQ(rec_.events.size(), 1u);
    EXPECT_EQ(std::string(rec_.events[0].data.begin(), rec_.events[0].data.end()), head + body);
  }
}

TEST_F(DemuxTest, MalformedContentLengthGivesTheHeadWithoutBody) {
  // Negative, too large, not a number: the head is delivered, parsing goes on.
  for (const char* value : {"-50", "99999999999", "12abc", "", "524289"}) {
    SCOPED_TRACE(value);
    rec_.events.clear();
    const std::string head = std::string("RTSP/1.0 200 OK\r\nContent-Length: ") + value + "\r\n\r\n";
    const std::string next = "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n";
    EXPECT_EQ(In(head + next), 0);
    // The second event shows that no part of the next message was taken as a body for the first.
    ASSERT_EQ(rec_.events.size(), 2u);
    EXPECT_EQ(std::string(rec_.events[0].data.begin(), rec_.events[0].data.end()), head);
    EXPECT_EQ(std::string(rec_.events[1].data.begin(), rec_.events[1].data.end()), next);
  }
}

TEST_F(DemuxTest, H264FragmentsMakeOneFrame) {
  Bytes wire;
  const uint8_t nalHeader = 0x65;  // IDR slice, nal_ref_idc 3
  // 0x7C is 0x60 | 28 and 0x85 is 0x80 | 5. The receiver joins the top bits of the first with the
  // type in the second: 0x60 | 5 = 0x65.
  AddFrame(wire, 0, Rtp(96, false, 1000, {0x7C, 0x85, 1, 2, 3}));  // start
  AddFrame(wire, 0, Rtp(96, false, 1000, {0x7C, 0x05, 4, 5}));     // middle
  AddFrame(wire, 0, Rtp(96, true, 1000, {0x7C, 0x45, 6}));         // end, marker
  AddFrame(wire, 0, Rtp(96, false, 2000, {0x67, 0x42, 0x00}));     // SPS: a frame at once
  EXPECT_EQ(In(wire), 0);
  ASSERT_EQ(rec_.events.size(), 2u);
  EXPECT_EQ(rec_.events[0], (Event{"video96", {0, 0, 0, 1, nalHeader, 1, 2, 3, 4, 5, 6}, 1000}));
  // Start code, rebuilt header and the data of the three fragments: 11 bytes, with none of the
  // fragment headers among them.
  EXPECT_EQ(rec_.events[0].data.size(), 4u + 1 + 3 + 2 + 1);
  EXPECT_EQ(rec_.events[1], (Event{"video96", {0, 0, 0, 1, 0x67, 0x42, 0x00}, 2000}));
}

TEST_F(DemuxTest, H265FragmentsRebuildTheNalHeader) {
  // Has to come before the input: the type sits in other bits in H.265, and 98 read as H.264 would
  // give type 2 instead of a fragment.
  demux_.SetH265(1);
  Bytes wire;
  // 0x93 is the start bit with type 19 and 0x53 the end bit with the same type. The type goes back
  // into the header as 19 << 1 = 0x26, and the second byte 0x01 is taken over.
  AddFrame(wire, 0, Rtp(99, false, 5, {98, 1, 0x93, 0xA1, 0xA2}));  // start, type 19
  AddFrame(wire, 0, Rtp(99, true, 5, {98, 1, 0x53, 0xA3}));         // end
  EXPECT_EQ(In(wire), 0);
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(rec_.events[0], (Event{"video99", {0, 0, 0, 1, 0x26, 0x01, 0xA1, 0xA2, 0xA3}, 5}));
}

TEST_F(DemuxTest, PacketsThatCarryNothingUsableGiveNoCallback) {
  struct Case {
    const char* name;
    int channel;
    Bytes body;
    bool h265;
  };
  // Each body is dropped for a different reason: its channel, its payload type, or a length that
  // ends before the data. The short RTP case, for example, has 10 bytes where the header alone
  // needs 12.
  const Case cases[] = {
      {"JPEG payload type 26", 0, Rtp(26, true, 1, Bytes(20, 1)), false},
      {"RTCP channel 1", 1, Bytes(30, 0x80), false},
      {"channel 5", 5, Rtp(96, true, 1, Bytes(20, 1)), false},
      {"unknown payload type", 0, Rtp(33, true, 1, Bytes(20, 1)), false},
      {"RTP shorter than its header", 0, Bytes{0x80, 0xE0, 0, 1, 0, 0, 0, 1, 0, 0}, false},
      {"RTP without payload", 0, Rtp(96, true, 1, {}), false},
      {"FU-A without FU header", 0, Rtp(96, true, 1, {0x7C}), false},
      {"H.265 FU without FU header", 0, Rtp(99, true, 1, {98, 1}), true},
      {"download shorter than RTP header", 100, Bytes{0x80, 0x80, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new one for each case, because the codec differs and a fault in one case must not reach
    // the next.
    CRtspDemux demux;
    Recorder rec;
    demux.Init();
    demux.SetCB(&rec);
    demux.SetH265(c.h265 ? 1 : 0);
    Bytes wire;
    AddFrame(wire, c.channel, c.body);
    AddText(wire, "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n");  // the stream goes on
    EXPECT_EQ(demux.Input(wire.data(), static_cast<int>(wire.size())), 0);
    // Exactly one event, the text: the bad frame was stepped over by its length without a callback
    // and without losing the place in the stream.
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].kind, "text");
  }
}

TEST_F(DemuxTest, DownloadAndAlarmChannels) {
  Bytes wire;
  // The padding flag is only passed on: all three payload bytes are expected, although the last
  // one could be read as a padding count. Payload type and timestamp are not reported for
  // downloads.
  AddFrame(wire, 100, Rtp(97, true, 0, {1, 2, 3}, true));
  AddFrame(wire, 100, Rtp(97, false, 0, {4}));
  // The frame length ends the alarm, not a line end: all 15 bytes arrive, including the five after
  // CR LF.
  AddFrame(wire, 99, Bytes{'m', 'o', 't', 'i', 'o', 'n', '=', '1', '\r', '\n', 'x', 'y', 'z', 'z', 'y'});
  EXPECT_EQ(In(wire), 0);
  ASSERT_EQ(rec_.events.size(), 3u);
  EXPECT_EQ(rec_.events[0], (Event{"downloadMP", {1, 2, 3}}));
  EXPECT_EQ(rec_.events[1], (Event{"download", {4}}));
  EXPECT_EQ(rec_.events[2].kind, "alarm");
  EXPECT_EQ(std::string(rec_.events[2].data.begin(), rec_.events[2].data.end()), "motion=1\r\nxyzzy");
}

TEST_F(DemuxTest, FrameAboveThreeMegabytesIsDropped) {
  Bytes wire;
  const Bytes chunk(60000, 0xAB);
  // This start and the 60 middle fragments carry 61 * 60000 = 3,660,000 bytes, enough to pass the
  // limit before the end fragment comes.
  AddFrame(wire, 0, Rtp(96, false, 1, Cat({{0x7C, 0x85}, chunk})));
  for (int i = 0; i < 60; ++i) AddFrame(wire, 0, Rtp(96, false, 1, Cat({{0x7C, 0x05}, chunk})));
  AddFrame(wire, 0, Rtp(96, true, 1, {0x7C, 0x45, 1}));
  // Large interleaved frames arrive in pieces; waiting for one is not a stuck stream.
  for (size_t at = 0; at < wire.size(); at += 4095) {
    const int n = static_cast<int>(std::min<size_t>(4095, wire.size() - at));
    const int ret = demux_.Input(&wire[at], n);
    if (ret != 0) {
      ADD_FAILURE() << "Input gave " << ret << " at " << at;
    }
  }
  // Dropped when it passed 3 MB; what followed it is no whole frame either
  // until the next start.
  for (const Event& e : rec_.events) EXPECT_LE(e.data.size(), static_cast<size_t>(CRtspDemux::kMaxFrameSize));
  rec_.events.clear();
  Bytes next;
  // A single NAL unit after the oversized frame shows that video still gets through. Only the last
  // event is checked, by its timestamp 2.
  AddFrame(next, 0, Rtp(96, true, 2, {0x41, 9}));
  EXPECT_EQ(In(next), 0);
  ASSERT_FALSE(rec_.events.empty());
  EXPECT_EQ(rec_.events.back().stamp, 2u);
}

TEST_F(DemuxTest, StuckStreamReportsAndDumpsOnce) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(CShellTool::GetAppPath().c_str()) / "sdcard";
  // Counts the files in the dump folder. The error code makes a folder that does not exist count
  // as 0 instead of throwing.
  auto dumps = [&] {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  };
  std::error_code ec;
  // Deletes the whole folder, so that dumps of earlier runs do not count.
  fs::remove_all(folder, ec);
  const std::string garbage(9300, 'g');  // no "$", no CR LF CR LF
  // 9000 bytes without any message end are still accepted and 9300 are not, so the limit for a
  // stuck stream lies between the two.
  EXPECT_EQ(In(garbage.substr(0, 9000)), 0);
  EXPECT_EQ(In(garbage.substr(9000)), -1);
  EXPECT_EQ(In(std::string(100, 'g')), -1);  // still stuck: the bytes stay
  EXPECT_TRUE(rec_.events.empty());
  EXPECT_EQ(dumps(), 1u);  // one dump for the connection, not one per call
  EXPECT_EQ(In(std::string("\r\n\r\n")), 0);  // a message end takes them all
  ASSERT_EQ(rec_.events.size(), 1u);
  // 9300 + 100 + 4 = 9404: the bytes of the calls that returned -1 were kept as well and belong to
  // the one text.
  EXPECT_EQ(rec_.events[0].data.size(), 9300u + 100 + 4);
}

TEST_F(DemuxTest, NullOrEmptyInputIsRefused) {
  EXPECT_EQ(demux_.Input(nullptr, 10), -1);
  char c = 'x';
  EXPECT_EQ(demux_.Input(&c, 0), -1);
  EXPECT_TRUE(rec_.events.empty());
}

TEST(RtspInterleavedHeader, LengthIsBigEndian) {
  // Checks the single bytes as well as the round trip, because a pair of methods that both swapped
  // the bytes would still agree with each other.
  tagRtspInterleavedHeader h{'$', 2, {0, 0}};
  h.SetLength(0x1234);
  EXPECT_EQ(h.length[0], 0x12);
  EXPECT_EQ(h.length[1], 0x34);
  EXPECT_EQ(h.GetLength(), 0x1234);
}

// Legal RTP forms: CSRCs, a header extension and padding (RFC 3550) around the
// payload, STAP-A (RFC 6184), H.265 aggregation and fragments with other
// temporal ids (RFC 7798). Each gives the NAL units with start codes.
TEST(RtpVariants, ReadAsTheirRfcSays) {
  const Bytes sps = {0x67, 0x42, 0x00, 0x1e}, pps = {0x68, 0xce, 0x3c, 0x80}, idr = {0x65, 0x88, 0x84, 0x21};
  // Builds the expected frame: each unit behind its own start code, in the given order.
  auto annexB = [](std::initializer_list<Bytes> units) {
    Bytes out;
    for (const Bytes& u : units) {
      out.insert(out.end(), kSC, kSC + 4);
      out.insert(out.end(), u.begin(), u.end());
    }
    return out;
  };
  // Puts the optional parts into a finished packet. An extWords of -1 means no extension, and 0
  // means an extension with a header but no data. One CSRC, extWords 0 and 5 padding bytes give
  // the first byte 0xB1 and add 4 + 4 + 5 = 13 bytes.
  auto withHeaderExtras = [](Bytes rtp, int csrcs, int extWords, int pad) {
    rtp[0] = static_cast<uint8_t>(0x80 | (pad ? 0x20 : 0) | (extWords >= 0 ? 0x10 : 0) | csrcs);
    Bytes extra;
    for (int i = 0; i < csrcs * 4; ++i) extra.push_back(static_cast<uint8_t>(0xC0 + i));
    if (extWords >= 0) {
      // The last two bytes are the length in 32-bit words, which does not count these four bytes
      // themselves.
      extra.insert(extra.end(), {0xBE, 0xDE, 0, static_cast<uint8_t>(extWords)});
      for (int i = 0; i < extWords * 4; ++i) extra.push_back(0xEE);
    }
    // The fixed header ends at byte 12; the CSRCs come first there and the extension after them.
    rtp.insert(rtp.begin() + 12, extra.begin(), extra.end());
    // The last padding byte holds the number of padding bytes, itself included: 5 gives 0 0 0 0 5.
    for (int i = 0; i < pad; ++i) rtp.push_back(i + 1 == pad ? static_cast<uint8_t>(pad) : 0);
    return rtp;
  };
  // 0x18 is type 24. Each unit inside has a two-byte length before it, here 4, and none of these
  // bytes may reach the frame.
  Bytes stap = {0x18, 0, 4};
  stap.insert(stap.end(), sps.begin(), sps.end());
  stap.insert(stap.end(), {0, 4});
  stap.insert(stap.end(), pps.begin(), pps.end());
  // H.265: VPS (32) and SPS (33) with temporal id 1 in an AP; an IDR (19) in two
  // fragments with temporal id 3 and layer id 0.
  const Bytes vps = {0x40, 0x01, 0x0c, 0x01}, hsps = {0x42, 0x01, 0x01, 0x60};
  // 0x60 >> 1 is 48, the aggregation type. The header has two bytes here, so the first length
  // starts at the third.
  Bytes ap = {0x60, 0x01, 0, 4};
  ap.insert(ap.end(), vps.begin(), vps.end());
  ap.insert(ap.end(), {0, 4});
  ap.insert(ap.end(), hsps.begin(), hsps.end());
  // 0x62 >> 1 is 49, a fragment. The second byte 0x03 has to come back in the rebuilt header 0x26
  // 0x03, so a fixed 0x01 would fail.
  const Bytes fuStart = {0x62, 0x03, 0x80 | 19, 0xAA, 0xBB}, fuEnd = {0x62, 0x03, 0x40 | 19, 0xCC};
  // Frames lists the bytes of each expected callback. A STAP-A is a frame at once, even without
  // the marker, while the H.265 aggregate waits and shares one frame with the fragments after it.
  struct Case {
    const char* name;
    bool hevc;
    std::vector<Bytes> packets;
    std::vector<Bytes> frames;
  } cases[] = {
      {"plain", false, {Rtp(96, true, 9, idr)}, {annexB({idr})}},
      {"CSRCs", false, {withHeaderExtras(Rtp(96, true, 9, idr), 3, -1, 0)}, {annexB({idr})}},
      {"extension", false, {withHeaderExtras(Rtp(96, true, 9, idr), 0, 2, 0)}, {annexB({idr})}},
      {"empty extension and padding", false, {withHeaderExtras(Rtp(96, true, 9, idr), 1, 0, 5)}, {annexB({idr})}},
      {"STAP-A", false, {Rtp(96, false, 9, stap), Rtp(96, true, 9, idr)}, {annexB({sps, pps}), annexB({idr})}},
      {"STAP-A with extension", false, {withHeaderExtras(Rtp(96, false, 9, stap), 0, 1, 2)}, {annexB({sps, pps})}},
      {"H.265 AP and FU, temporal ids 1 and 3", true,
       {Rtp(99, false, 9, ap), Rtp(99, false, 9, fuStart), Rtp(99, true, 9, fuEnd)},
       {annexB({vps, hsps, {0x26, 0x03, 0xAA, 0xBB, 0xCC}})}},  // H.265 frames end at the marker
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    CRtspDemux demux;
    demux.Init();
    demux.SetCB(&rec);
    demux.SetH265(c.hevc ? 1 : 0);
    Bytes wire;
    for (const Bytes& p : c.packets) AddFrame(wire, 0, p);
    Feed(demux, rec, wire, {});
    std::vector<Bytes> frames;
    for (const Event& e : rec.events) {
      EXPECT_EQ(e.kind, c.hevc ? "video99" : "video96");
      frames.push_back(e.data);
    }
    // Compares the number of frames as well as their bytes, so a frame split in two or delivered
    // twice fails too.
    EXPECT_EQ(frames, c.frames);
  }
}

}  // namespace

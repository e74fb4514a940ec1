// The RTSP client's parsers without a network: SDP keys, the reorder
// buffer, the running-state demultiplexer and frame assembly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "preview.h"
#include "kxsdphelper.h"
#include "udpbuffer.h"

using namespace kxnet;

namespace {

// Drives the parsing layers one at a time with hand-built input: SDP text into CSdpHelper, RTP
// packets into CUdpBuffer, interleaved TCP blocks into _ThreadRTSP, and RTP packets straight into
// CPreview::OnRecvData. Small builders make the packets, and callbacks copy what comes out into a
// struct passed as context, so the checks run after the calls return. The demultiplexer tests
// replace OnRecvData with a recorder and therefore never reach frame assembly, which the Preview
// tests cover alone. Sessions and buffers carry state from one call to the next, so the order of
// packets within a test matters.
TEST(SdpHelper, VideoKeys) {
  // The rows pin several uneven rules: "framerate" loses its fraction (29.97 gives 29) and falls
  // back to 25 when unreadable, while "videoframerate" keeps 12.5. Separate sprop-vps, sprop-sps
  // and sprop-pps values are joined as "A,B,C;HEVC", but sprop-parameter-sets is copied to the end
  // of the line, including the ";x=1" behind it.
  struct Case {
    const char* sdp;
    const char* encoding;
    int clock;
    double rate;
    const char* params;
  } cases[] = {
      {"m=video 0 RTP/AVP 26\r\n", "JPEG", 0, 0.0, ""},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:29.97\r\n", "H264", 90000, 29.0, ""},
      {"m=video 0 RTP/AVP 96\r\na=framerate:x\r\n", "", 0, 25.0, ""},
      {"x\r\na=videoframerate:12.5\r\nm=video 0 RTP/AVP 96\r\n", "", 0, 12.5, ""},
      {"m=video 0 RTP/AVP 99\r\na=fmtp:99 sprop-vps=A;sprop-sps=B;sprop-pps=C;\r\n", "", 0, 0.0, "A,B,C;HEVC"},
      {"m=video 0 RTP/AVP 96\r\na=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0Ik,aM4;x=1\r\n", "", 0, 0.0,
       "Z0Ik,aM4;x=1"},
  };
  for (const Case& c : cases) {
    // A new struct for each row, so no value can leak in from the row before.
    SdpVideoInfo v;
    ASSERT_EQ(CSdpHelper(c.sdp).GetVideoInfo(&v), 0) << c.sdp;
    EXPECT_STREQ(v.encoding, c.encoding) << c.sdp;
    EXPECT_EQ(v.clockRate, c.clock) << c.sdp;
    EXPECT_DOUBLE_EQ(v.frameRate, c.rate) << c.sdp;
    EXPECT_STREQ(v.params, c.params) << c.sdp;
    EXPECT_EQ(v.present, 1);
  }
  SdpVideoInfo v;
  EXPECT_EQ(CSdpHelper("m=audio 0 RTP/AVP 0\r\n").GetVideoInfo(&v), -1);
  // A video line without a numeric payload type is refused just like a description without any
  // video line.
  EXPECT_EQ(CSdpHelper("m=video x\r\n").GetVideoInfo(&v), -1);
  // The payload type in a=framesize replaces the one from the m= line, so 97 wins over 96. The
  // control value ends at the first blank.
  ASSERT_EQ(CSdpHelper("m=video 0 RTP/AVP 96\r\na=framesize:97 1920-1080\r\na=control:track1 x\r\n").GetVideoInfo(&v), 0);
  EXPECT_EQ(v.payloadType, 97);
  EXPECT_EQ(v.width, 1920);
  EXPECT_EQ(v.height, 1080);
  EXPECT_STREQ(v.control, "track1");
  // 3000 characters are cut to 2047, which leaves room for the terminator in a 2048-byte field.
  std::string longSets = "m=video 0 RTP/AVP 96\r\nsprop-parameter-sets=" + std::string(3000, 'Q') + "\r\n";
  ASSERT_EQ(CSdpHelper(longSets.c_str()).GetVideoInfo(&v), 0);
  EXPECT_EQ(strlen(v.params), 2047u);
}

TEST(SdpHelper, AudioKeys) {
  SdpAudioInfo a;
  // AMR is accepted only in its octet-aligned form; octet-align=0 makes the whole audio
  // description fail.
  EXPECT_EQ(CSdpHelper("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\na=fmtp:97 octet-align=0\r\n").GetAudioInfo(&a), -1);
  ASSERT_EQ(CSdpHelper("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\na=fmtp:97 octet-align=1\r\n").GetAudioInfo(&a), 0);
  EXPECT_STREQ(a.encoding, "AMR");
  // Payload types 8 and 0 are static in RTP, so the encoding is known without an a=rtpmap line.
  ASSERT_EQ(CSdpHelper("m=audio 0 RTP/AVP 8\r\n").GetAudioInfo(&a), 0);
  EXPECT_STREQ(a.encoding, "ALAW");
  ASSERT_EQ(CSdpHelper("m=audio 0 RTP/AVP 0\r\na=control:a1\r\n").GetAudioInfo(&a), 0);
  EXPECT_STREQ(a.encoding, "PCMU");
  EXPECT_STREQ(a.control, "a1");
}

// Builds a 12-byte RTP header and appends the payload. 0x80 is version 2 without padding,
// extension or CSRC entries; the marker is the top bit of the second byte, above payload type 96.
// Sequence number and timestamp are big-endian, and the SSRC is fixed at 1. Packets share
// timestamp 1000 unless a caller passes another.
std::vector<uint8_t> Rtp(uint16_t seq, bool marker, std::vector<uint8_t> payload, uint32_t ts = 1000) {
  std::vector<uint8_t> p = {0x80, uint8_t((marker ? 0x80 : 0) | 96), uint8_t(seq >> 8), uint8_t(seq),
                            uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts), 0, 0, 0, 1};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

TEST(UdpBuffer, ReordersWithoutDropping) {
  struct Case {
    std::vector<uint16_t> arrive;
    std::vector<uint16_t> delivered;
  } cases[] = {
      {{10, 11, 13, 12}, {10, 11, 13, 12}},
      {{65535, 0, 1}, {65535, 0, 1}},
  };
  for (const Case& c : cases) {
    CUdpBuffer b;
    std::vector<uint16_t> got;
    // The lambda captures nothing so that it can serve as a plain function pointer; the result
    // vector travels through the owner argument. Bytes 2 and 3 of the packet hold the sequence
    // number.
    b.SetCallback([](uint8_t* d, int, int kind, void* owner) {
      EXPECT_EQ(kind, 1);
      static_cast<std::vector<uint16_t>*>(owner)->push_back(uint16_t(d[2] << 8 | d[3]));
    }, &got);
    // With a depth of 1 nothing is held back: packets come out as they arrive, 13 ahead of 12, and
    // the step from 65535 to 0 is no gap.
    ASSERT_TRUE(b.Init(2048, 1));
    for (uint16_t seq : c.arrive) {
      // GetPacket lends a buffer from the pool, and Push gives the same pointer back together with
      // the number of bytes filled.
      uint8_t* p = b.GetPacket();
      std::vector<uint8_t> pkt = Rtp(seq, false, {1});
      memcpy(p, pkt.data(), pkt.size());
      b.Push(p, uint16_t(pkt.size()));
    }
    EXPECT_EQ(got, c.delivered);
  }
}

TEST(UdpBuffer, OldestAcrossTheWrapGoesFirst) {
  CUdpBuffer b;
  std::vector<uint16_t> got;
  b.SetCallback([](uint8_t* d, int, int, void* owner) {
    static_cast<std::vector<uint16_t>*>(owner)->push_back(uint16_t(d[2] << 8 | d[3]));
  }, &got);
  ASSERT_TRUE(b.Init(2048, 3));  // holds until two packets wait
  // 100 starts the buffer and goes out once a second packet is held; then
  // with 101 missing, 65534 is older than 2.
  for (uint16_t seq : {uint16_t(100), uint16_t(65534), uint16_t(2)}) {
    uint8_t* p = b.GetPacket();
    std::vector<uint8_t> pkt = Rtp(seq, false, {1});
    memcpy(p, pkt.data(), pkt.size());
    b.Push(p, uint16_t(pkt.size()));
  }
  // Sequence numbers are compared modulo 65536: 2 - 65534 wraps to 4, so 65534 is four steps older
  // and leaves first. Packet 2 stays held, which the duplicate below depends on.
  EXPECT_EQ(got, (std::vector<uint16_t>{100, 65534}));
  // A duplicate replaces the held one and the pool keeps its size.
  int total = b.TotalPackets();
  uint8_t* p = b.GetPacket();
  std::vector<uint8_t> pkt = Rtp(2, false, {2});
  memcpy(p, pkt.data(), pkt.size());
  b.Push(p, uint16_t(pkt.size()));
  EXPECT_EQ(b.TotalPackets(), total);
}

// A session that records what the demultiplexer hands on.
class RecordingSession : public CPreview {
 public:
  std::vector<std::pair<int, std::string>> media;  // video flag, payload
  // The bytes are copied so that the later checks do not depend on the session's own buffer.
  void OnRecvData(uint8_t* data, int length, int video) override {
    media.emplace_back(video, std::string(reinterpret_cast<char*>(data), length));
  }
};

// RTSP interleaved framing: '$', one channel byte, then the payload length as 16 bits, high byte
// first. A payload of 300 bytes gives the length bytes 0x01 0x2C.
std::string Interleaved(int channel, const std::string& payload) {
  std::string s = "$";
  s += char(channel);
  s += char(payload.size() >> 8);
  s += char(payload.size() & 0xFF);
  return s + payload;
}

struct AlarmSeen {
  int calls = 0;
  // Starts at -1 because 0 is a code that an alarm can really deliver; -1 at the end means the
  // callback did not run.
  int code = -1;
  std::string data;
};

// The expected owner 7 is the handle that the Alarms test passes to SetStreamCallbacks. Alarms
// come with timestamp 0 and, as no codec was set, videoCodec 0.
void OnAlarm(KX_HANDLE owner, int code, const unsigned char* data, int length, int64_t ts,
             const KX_STREAM_INFO* info, void* ctx) {
  auto* seen = static_cast<AlarmSeen*>(ctx);
  EXPECT_EQ(owner, 7u);
  EXPECT_EQ(ts, 0);
  EXPECT_EQ(info->videoCodec, 0);
  seen->calls++;
  seen->code = code;
  seen->data.assign(reinterpret_cast<const char*>(data), length);
}

TEST(ThreadRtsp, PacketsAndRepliesInOneBlock) {
  RecordingSession s;
  std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 5\r\n\r\n";
  // Channel 0 is handed on as video and channel 2 as audio. The packet on channel 1 is consumed
  // without being handed on, so only two entries are expected.
  std::string block = Interleaved(0, "video") + Interleaved(2, "audio") + Interleaved(1, "rtcp") + reply;
  s._ThreadRTSP(block.data(), int(block.size()));
  ASSERT_EQ(s.media.size(), 2u);
  EXPECT_EQ(s.media[0], std::make_pair(1, std::string("video")));
  EXPECT_EQ(s.media[1], std::make_pair(0, std::string("audio")));
  // The reply behind the packets is queued at once, not left for another block.
  EXPECT_EQ(s.QueuedReplies(), 1u);
}

TEST(ThreadRtsp, SplitBlocksAndZeroLength) {
  RecordingSession s;
  std::string all = Interleaved(0, std::string(300, 'a')) + Interleaved(0, "") +
                    "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: 4\r\n\r\nbody" + Interleaved(0, "b");
  // Steps of 7 bytes cut through payloads, reply headers and the reply body, so the session has to
  // keep partial input between calls. The empty packet must be skipped without producing an entry
  // or losing the position of what follows.
  for (size_t i = 0; i < all.size(); i += 7) {
    std::string part = all.substr(i, 7);
    s._ThreadRTSP(part.data(), int(part.size()));
  }
  ASSERT_EQ(s.media.size(), 2u);
  EXPECT_EQ(s.media[0].second, std::string(300, 'a'));
  EXPECT_EQ(s.media[1].second, "b");
  std::string reply;
  // FindReplyBySeq takes the reply out of the queue, which is why the count is 0 afterwards. The
  // Content-Length of 4 makes "body" part of the reply.
  ASSERT_EQ(s.FindReplyBySeq(9, &reply), 0);
  EXPECT_EQ(reply, "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: 4\r\n\r\nbody");
  EXPECT_EQ(s.QueuedReplies(), 0u);
}

TEST(ThreadRtsp, OversizedReplyAndGarbageResync) {
  RecordingSession s;
  // Too long to keep: stepped over by its length, also across reads, and the
  // reply behind it (same read or next) still arrives.
  std::string big = "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x');
  std::string after = "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n";
  std::string both = big + after;
  // The first read ends inside the 5000-byte body, so the number of bytes still to skip must be
  // remembered for the second.
  s._ThreadRTSP(both.data(), 3000);
  s._ThreadRTSP(both.data() + 3000, int(both.size()) - 3000);
  EXPECT_FALSE(s.Resyncing());
  std::string reply;
  ASSERT_EQ(s.FindReplyBySeq(4, &reply), 0);
  EXPECT_EQ(reply, after);
  // The same bytes again in a single read. The empty queue afterwards shows that the oversized
  // reply with CSeq 3 was not stored.
  s._ThreadRTSP(both.data(), int(both.size()));
  ASSERT_EQ(s.FindReplyBySeq(4, &reply), 0);
  EXPECT_EQ(s.QueuedReplies(), 0u);
  std::string junk = "garbage!garbage!";
  s._ThreadRTSP(junk.data(), int(junk.size()));
  // Bytes that start neither a packet nor a reply switch the session to searching for a clean
  // start; a valid packet ends the search and is still delivered.
  EXPECT_TRUE(s.Resyncing());
  std::string next = Interleaved(0, "again");
  s._ThreadRTSP(next.data(), int(next.size()));
  EXPECT_FALSE(s.Resyncing());
  ASSERT_EQ(s.media.size(), 1u);
  EXPECT_EQ(s.media[0].second, "again");
  // Well-formed framing is not enough: a channel number the session does not know also starts the
  // search.
  std::string unknown = Interleaved(5, "x");
  s._ThreadRTSP(unknown.data(), int(unknown.size()));
  EXPECT_TRUE(s.Resyncing());
}

TEST(ThreadRtsp, ReplyHeldBehindStrayBytesIsKept) {
  // A body without Content-Length leaves text that is neither a packet nor a
  // reply; a reply already behind it in the same read must not be dropped,
  // nor one glued behind bytes that arrive while looking for a clean start.
  RecordingSession s;
  // The first reply has neither a CSeq nor a Content-Length, so it ends at its blank line and
  // "[Success]stray" is left over in front of the second reply.
  std::string block = "RTSP/1.0 200 OK\r\n\r\n[Success]stray" + std::string("RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n");
  s._ThreadRTSP(block.data(), int(block.size()));
  EXPECT_FALSE(s.Resyncing());
  std::string reply;
  ASSERT_EQ(s.FindReplyBySeq(4, &reply), 0);
  EXPECT_EQ(reply, "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n");

  std::string junk = "[Success]stray";
  s._ThreadRTSP(junk.data(), int(junk.size()));
  EXPECT_TRUE(s.Resyncing());
  // The session is already searching here, and 3000 filler bytes precede the reply. Discarding the
  // whole read as junk would lose CSeq 6.
  std::string glued(3000, 'x');
  glued.append("RTSP/1.0 200 OK\r\nCSeq: 6\r\n\r\n");
  s._ThreadRTSP(glued.data(), int(glued.size()));
  EXPECT_FALSE(s.Resyncing());
  ASSERT_EQ(s.FindReplyBySeq(6, &reply), 0);
}

// Alarm text arrives on interleaved channel 99. The type is matched with case: "TYPE=alarmin2;"
// still calls back, but with code 0 like an unknown type. Text without "TYPE=" makes no call, so
// the code keeps its initial -1. The complete text is passed on whatever the code.
TEST(ThreadRtsp, Alarms) {
  struct Case {
    const char* text;
    int calls;
    int code;
  } cases[] = {
      {"TYPE=ALARMIN2;CH=1", 1, 0x8}, {"TYPE=MOTIONDETECT;", 1, 0x4}, {"TYPE=HUMANDETECT;", 1, 0x1000},
      {"TYPE=SOMETHING;", 1, 0},      {"NOTYPE here;", 0, -1},         {"TYPE=alarmin2;", 1, 0},
  };
  for (const Case& c : cases) {
    RecordingSession s;
    AlarmSeen seen;
    s.SetStreamCallbacks(7, nullptr, &OnAlarm, &seen);
    std::string block = Interleaved(99, c.text);
    s._ThreadRTSP(block.data(), int(block.size()));
    EXPECT_EQ(seen.calls, c.calls) << c.text;
    EXPECT_EQ(seen.code, c.code) << c.text;
    if (c.calls) {
      EXPECT_EQ(seen.data, c.text);
    }
  }
}

struct Replies {
  std::vector<std::pair<int, std::string>> got;
};

TEST(ThreadRtsp, ReplyDeliveryDropsKeepAliveAndMatchesAnyCase) {
  RecordingSession s;
  Replies r;
  s.SetReplyCallback([](const char* reply, int cseq, void* ctx) {
    static_cast<Replies*>(ctx)->got.emplace_back(cseq, reply);
  }, &r);
  // The first reply carries this number, so it counts as the answer to the keep-alive and is not
  // handed to the callback.
  s.SetHeartbeatCSeqForTest(4);
  std::string block = std::string("RTSP/1.0 200 OK\r\ncseq: 4\r\n\r\n") + "RTSP/1.0 200 OK\r\nCSEQ: 5\r\n\r\n" +
                      "RTSP/1.0 200 OK\r\nCseq: 6\r\n\r\n中文\r\n";
  s._ThreadRTSP(block.data(), int(block.size()));
  // Each call handles at most one queued reply. Three are waiting, so four calls are enough even
  // with the dropped one.
  for (int i = 0; i < 4; ++i) s.DeliverQueuedReply();  // one per tick
  ASSERT_EQ(r.got.size(), 2u);
  EXPECT_EQ(r.got[0].first, 5);
  EXPECT_EQ(r.got[1].first, 6);
  int cseq = 0;
  // A reply without any CSeq header is reported as such instead of yielding a number.
  EXPECT_FALSE(CRTSPProtocol::GetReplyCSeq("RTSP/1.0 200 OK\r\n\r\n", &cseq));
}

// Frame assembly: a session with its callback recording every frame.
struct Frames {
  std::vector<std::pair<int, std::vector<uint8_t>>> got;
};

void OnFrame(KX_HANDLE, int kind, const unsigned char* data, int length, int64_t, const KX_STREAM_INFO*,
             void* ctx) {
  static_cast<Frames*>(ctx)->got.emplace_back(kind, std::vector<uint8_t>(data, data + length));
}

// Takes the packet by value because OnRecvData wants a writable buffer. Passing 0 for video marks
// the packet as audio.
void Feed(CPreview& p, std::vector<uint8_t> packet, int video = 1) {
  p.OnRecvData(packet.data(), int(packet.size()), video);
}

TEST(Preview, H264SingleAndFuA) {
  CPreview p;
  Frames f;
  // The session's own codec numbers are used here: 2 leads to H.264 assembly, and the tests below
  // use 7 for H.265 and 5 for JPEG.
  p.SetCodecForTest(2, 320, 240);
  p.SetStreamCallbacks(1, &OnFrame, nullptr, &f);
  Feed(p, Rtp(1, true, {0x41, 0x9A, 0x01}));
  // FU-A of an IDR (type 5, NRI 3): start, middle, end with the marker.
  Feed(p, Rtp(2, false, {0x7C, 0x85, 0xAA}));
  Feed(p, Rtp(3, false, {0x7C, 0x05, 0xBB}));
  Feed(p, Rtp(4, true, {0x7C, 0x45, 0xCC}));
  ASSERT_EQ(f.got.size(), 2u);
  EXPECT_EQ(f.got[0].second, (std::vector<uint8_t>{0, 0, 0, 1, 0x41, 0x9A, 0x01}));
  // The FU indicator 0x7C holds NRI 3 and type 28. The start fragment's 0x85 is the start bit plus
  // type 5, so the NAL header is rebuilt as 0x60 | 5 = 0x65 and both FU bytes disappear from the
  // output.
  EXPECT_EQ(f.got[1].second, (std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0xAA, 0xBB, 0xCC}));
  // Audio goes on at once, without its RTP header; a bad version drops the frame.
  Feed(p, Rtp(5, false, {1, 2, 3}), 0);
  ASSERT_EQ(f.got.size(), 3u);
  EXPECT_EQ(f.got[2], std::make_pair(2, std::vector<uint8_t>{1, 2, 3}));
  std::vector<uint8_t> bad = Rtp(6, true, {0x41});
  // 0x40 in the top two bits is RTP version 1.
  bad[0] = 0x40;
  Feed(p, bad);
  Feed(p, {0x80, 0x80, 0});  // shorter than its header
  EXPECT_EQ(f.got.size(), 3u);
}

TEST(Preview, ParameterSetPrefixBeforeTheFirstIdr) {
  // The H.265 type is (first byte >> 1) & 0x3F, so 0x26, 0x28 and 0x2A are types 19, 20 and 21.
  // Each of these starts a decodable picture and needs the parameter sets in front.
  struct Case {
    int codec;
    std::vector<uint8_t> sps, pps, idr;
  } const cases[] = {
      {2, {0x67, 0x42}, {0x68, 0xCE}, {0x65, 0x88}},
      {7, {0x42, 0x01}, {0x44, 0x01}, {0x26, 0x01}},  // IDR_W_RADL
      {7, {0x42, 0x01}, {0x44, 0x01}, {0x28, 0x01}},  // IDR_N_LP
      {7, {0x42, 0x01}, {0x44, 0x01}, {0x2A, 0x01}},  // CRA
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " idr " << int(c.idr[0]));
    CPreview p;
    Frames f;
    p.SetCodecForTest(c.codec, 320, 240);
    p.SetParameterSetsForTest(c.sps.data(), 2, c.pps.data(), 2);
    p.SetStreamCallbacks(1, &OnFrame, nullptr, &f);
    Feed(p, Rtp(1, true, c.idr));
    // The prefix is delivered as a frame of its own, ahead of the IDR, with a start code before
    // each set.
    ASSERT_EQ(f.got.size(), 2u);
    EXPECT_EQ(f.got[0].second,
              (std::vector<uint8_t>{0, 0, 0, 1, c.sps[0], c.sps[1], 0, 0, 0, 1, c.pps[0], c.pps[1]}));
    // An SPS in the stream spares the next IDR its prefix.
    Feed(p, Rtp(2, true, c.sps));
    Feed(p, Rtp(3, true, c.idr));
    // Two frames so far plus the SPS and the bare IDR make four; a repeated prefix would make
    // five.
    EXPECT_EQ(f.got.size(), 4u);
  }
}

// A new connection (here one that is refused) starts the stream afresh: a
// frame half assembled before it is dropped, and the parameter sets put in
// front of an IDR are the new connection's, not the last one's.
TEST(Preview, NewConnectionDropsTheLastFrameAndPrefix) {
  CPreview p;
  Frames f;
  p.SetCodecForTest(2, 320, 240);
  // The temporary vectors live only until the end of this statement, so the session has to keep
  // its own copy of the sets to emit them later.
  p.SetParameterSetsForTest(std::vector<uint8_t>{0x67, 0x42}.data(), 2, std::vector<uint8_t>{0x68, 0xCE}.data(), 2);
  p.SetStreamCallbacks(1, &OnFrame, nullptr, &f);
  Feed(p, Rtp(1, true, {0x65, 0x88}));
  ASSERT_EQ(f.got.size(), 2u);
  Feed(p, Rtp(2, false, {0x7C, 0x85, 0xAA}));  // FU-A start of an IDR, never ended

  RTSP_CONNECT_INFO info;
  memset(&info, 0, sizeof info);
  snprintf(info.address, sizeof info.address, "127.0.0.1");
  info.port = 1;  // nothing listens there
  snprintf(info.path, sizeof info.path, "live");
  // The attempt has to fail, and the old state must be gone all the same.
  EXPECT_NE(p.Connect(&info), 0);
  p.SetCodecForTest(2, 320, 240);  // what the new description says
  p.SetParameterSetsForTest(std::vector<uint8_t>{0x67, 0x64}.data(), 2, std::vector<uint8_t>{0x68, 0xEE}.data(), 2);
  Feed(p, Rtp(3, true, {0x65, 0x99}));
  // Two old frames, the new prefix and the new IDR. If the unfinished fragment had survived, its
  // 0xAA would show up in front of the new picture or as an extra frame.
  ASSERT_EQ(f.got.size(), 4u);
  EXPECT_EQ(f.got[2].second, (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68, 0xEE}));
  EXPECT_EQ(f.got[3].second, (std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0x99}));
}

TEST(Preview, H265FragmentationUnit) {
  CPreview p;
  Frames f;
  p.SetCodecForTest(7, 320, 240);
  p.SetStreamCallbacks(1, &OnFrame, nullptr, &f);
  Feed(p, Rtp(1, false, {0x62, 0x01, 0x93, 0xAA}));  // start of an IDR_W_RADL (19)
  Feed(p, Rtp(2, true, {0x62, 0x01, 0x53, 0xBB}));   // end
  ASSERT_EQ(f.got.size(), 1u);
  // In 0x62 the type field is 49, a fragmentation unit. The real type comes from the FU header:
  // 0x93 & 0x3F = 19, and 19 << 1 = 0x26 becomes the first header byte. The second byte, 0x01, is
  // taken over unchanged.
  EXPECT_EQ(f.got[0].second, (std::vector<uint8_t>{0, 0, 0, 1, 0x26, 0x01, 0xAA, 0xBB}));
}

// Builds the RTP/JPEG payload of RFC 2435: a zero type-specific byte, a 24-bit fragment offset,
// type, Q, then width and height in units of 8 pixels, so 40 and 30 mean 320x240. Types from 64 up
// carry a restart interval as well. The optional table block announces 128 bytes and fills them
// with 1 to 128, which lets a test recognise the first value.
std::vector<uint8_t> JpegPayload(int type, int q, uint32_t offset, int restart, bool tables, std::vector<uint8_t> data) {
  std::vector<uint8_t> j = {0, uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), uint8_t(type),
                            uint8_t(q), 40, 30};
  if (type >= 64) j.insert(j.end(), {uint8_t(restart >> 8), uint8_t(restart), 0xFF, 0xFF});
  if (tables) {
    j.insert(j.end(), {0, 0, 0, 128});
    for (int i = 0; i < 128; ++i) j.push_back(uint8_t(i + 1));
  }
  j.insert(j.end(), data.begin(), data.end());
  return j;
}

TEST(Preview, JpegHeaders) {
  struct Case {
    int type;
    int restart;
    uint8_t sampling;
    bool dri;
  } cases[] = {{1, 0, 0x22, false}, {64, 8, 0x21, true}};
  for (const Case& c : cases) {
    CPreview p;
    Frames f;
    p.SetCodecForTest(5, 320, 240);
    p.SetStreamCallbacks(1, &OnFrame, nullptr, &f);
    // Q 255 means that the quantisation tables travel in the stream, and only the fragment at
    // offset 0 carries them. The next offsets, 1 and 2, count scan bytes alone, without headers or
    // tables.
    Feed(p, Rtp(1, false, JpegPayload(c.type, 255, 0, c.restart, true, {0x11})));
    Feed(p, Rtp(2, false, JpegPayload(c.type, 255, 1, c.restart, false, {0x22})));
    Feed(p, Rtp(3, true, JpegPayload(c.type, 255, 2, c.restart, false, {0x33, 0xFF, 0xD9})));
    ASSERT_EQ(f.got.size(), 1u) << c.type;
    const std::vector<uint8_t>& img = f.got[0].second;
    ASSERT_GT(img.size(), 200u);
    EXPECT_EQ(img[0], 0xFF);
    EXPECT_EQ(img[1], 0xD8);
    // Two bytes of SOI, then the DQT marker, its length and the table id take up 2 + 5 bytes.
    EXPECT_EQ(img[2 + 5], 1);  // the first luminance value
    std::vector<uint8_t> dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x08};
    EXPECT_EQ(std::search(img.begin(), img.end(), dri.begin(), dri.end()) != img.end(), c.dri);
    // The frame header gives height before width: 0x00F0 is 240 and 0x0140 is 320.
    std::vector<uint8_t> sof = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 240, 0x01, 0x40, 0x03, 0x00, c.sampling};
    EXPECT_NE(std::search(img.begin(), img.end(), sof.begin(), sof.end()), img.end());
    std::vector<uint8_t> tail = {0x11, 0x22, 0x33, 0xFF, 0xD9};
    // The scan data already ends in FF D9. A second end marker would shift these last five bytes,
    // so the comparison also proves that none is added.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), img.end() - 5));
  }
}

TEST(Preview, ShortJpegAndOverflow) {
  CPreview p;
  Frames f;
  p.SetCodecForTest(5, 100, 100);  // 65,536 bytes
  p.SetStreamCallbacks(1, &OnFrame, nullptr, &f);
  Feed(p, Rtp(1, true, JpegPayload(1, 255, 0, 0, false, {})));  // tables promised, absent
  EXPECT_TRUE(f.got.empty());
  EXPECT_EQ(p.Capacity(), 65536);
  std::vector<uint8_t> chunk(40000, 0x55);
  Feed(p, Rtp(2, false, JpegPayload(1, 1, 0, 0, false, chunk)));
  // 40000 + 40000 bytes exceed the capacity of 65536, so the whole frame is dropped rather than
  // cut short.
  Feed(p, Rtp(3, true, JpegPayload(1, 1, 40000, 0, false, chunk)));  // overflow: dropped
  Feed(p, Rtp(4, true, JpegPayload(1, 1, 0, 0, false, {1, 2})));
  ASSERT_EQ(f.got.size(), 1u);
  // The next frame starts clean after the overflow. With Q 1 it is delivered without a generated
  // JPEG header, just its two bytes.
  EXPECT_EQ(f.got[0].second, (std::vector<uint8_t>{1, 2}));
  // Without a picture size the buffer grows instead.
  CPreview q;
  q.SetCodecForTest(4, 0, 0);
  std::vector<uint8_t> big(70000, 1);
  Feed(q, Rtp(1, true, big));
  // 70000 bytes do not fit into 65536, and the new capacity is exactly twice that.
  EXPECT_EQ(q.Capacity(), 131072);
}

}  // namespace

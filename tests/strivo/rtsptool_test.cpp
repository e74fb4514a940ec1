// RTSP head reader, SDP reader and the H.264 SPS size reader.
#include "rtsptool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base64ex.h"
#include "sdphelper.h"
#include "support/media_fixtures.h"

namespace mf = media_fixtures;

namespace {

// Each row feeds one whole head to a fresh CRtspTool and checks every getter. What a head does not
// carry reads as 0: a response has method 0, a request has status 0, and an empty text gives 0
// throughout.
TEST(RtspTool, ParsesTheHead) {
  struct Case {
    const char* text;
    int method, cseq, status, hasRange;
    float range;
  };
  // The lower-case "cseq" row shows that header names match in any case. An open-ended "npt=12.5-"
  // still counts as a range starting at 12.5, while PLAY without a Range header reports none.
  const Case cases[] = {
      {"RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n", 0, 3, 401, 0, 0},
      {"RTSP/1.0 200 OK\r\ncseq: 12\r\n\r\n", 0, 12, 200, 0, 0},
      {"OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 1\r\n\r\n", 1, 1, 0, 0, 0},
      {"DESCRIBE rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 2\r\n\r\n", 2, 2, 0, 0, 0},
      {"SETUP rtsp://127.0.0.1/t0 RTSP/1.0\r\nCSeq: 3\r\n\r\n", 3, 3, 0, 0, 0},
      {"PLAY rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 4\r\nRange: npt=12.5-\r\n\r\n", 4, 4, 0, 1, 12.5f},
      {"PLAY rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 4\r\n\r\n", 4, 4, 0, 0, 0},
      {"TEARDOWN rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 5\r\n\r\n", 5, 5, 0, 0, 0},
      {"GET_PARAMETER rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 6\r\n\r\n", 6, 6, 0, 0, 0},
      {"SET_PARAMETER rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 7\r\n\r\n", 7, 7, 0, 0, 0},
      {"ANNOUNCE rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 8\r\n\r\n", 8, 8, 0, 0, 0},
      {"PAUSE rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 9\r\n\r\n", 9, 9, 0, 0, 0},
      {"CMD * RTSP/1.0\r\nCSeq: 10\r\nAccept:TEXT/QXP\r\n\r\n", 10, 10, 0, 0, 0},
      {"RTSP/1.0 200 OK\r\n\r\n", 0, 0, 200, 0, 0},  // no CSeq
      {"", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CRtspTool tool(c.text);
    EXPECT_EQ(tool.GetMethod(), c.method);
    EXPECT_EQ(tool.GetCSeq(), c.cseq);
    EXPECT_EQ(tool.GetStatusCode(), c.status);
    // Only 200 counts as OK, so the 401 row is parsed in full and still gives false.
    EXPECT_EQ(tool.IsOK(), c.status == 200);
    EXPECT_EQ(tool.HasRange(), c.hasRange);
    EXPECT_FLOAT_EQ(tool.GetRangeStart(), c.range);
  }
}

// A bare "RTSP/1.0" with nothing after it is not taken for a response, and null is refused rather
// than read. User names match in any case; admin is level 0, so unknown names need -1 and the
// result cannot be used as a yes or no.
TEST(RtspTool, SmallHelpers) {
  EXPECT_TRUE(CRtspTool::IsResponse("RTSP/1.0 200 OK\r\n"));
  EXPECT_FALSE(CRtspTool::IsResponse("OPTIONS * RTSP/1.0\r\n"));
  EXPECT_FALSE(CRtspTool::IsResponse("RTSP/1.0"));
  EXPECT_FALSE(CRtspTool::IsResponse(nullptr));
  // The index is the command code. Codes 0 and 8 lie just outside the named range 1 to 7 and give
  // an empty name.
  const char* names[] = {"", "up", "down", "left", "right", "leftright", "updown", "stop", ""};
  for (int code = 0; code <= 8; ++code) EXPECT_STREQ(CRtspTool::GetPtzCmdName(code).c_str(), names[code]);
  EXPECT_EQ(CRtspTool::GetUserLevel("admin"), 0);
  EXPECT_EQ(CRtspTool::GetUserLevel("OPERATOR"), 1);
  EXPECT_EQ(CRtspTool::GetUserLevel("Guest"), 2);
  EXPECT_EQ(CRtspTool::GetUserLevel("root"), -1);
}

// The SPS of a one-frame clip made by ffmpeg, with its start code.
std::vector<uint8_t> SpsOf(const std::string& dir, int w, int h, const char* profile) {
  // Width and profile go into the name so that clips made in the same folder do not overwrite each
  // other.
  const std::string path = dir + "/sps_" + std::to_string(w) + profile + ".h264";
  if (mf::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
               "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25", "-frames:v", "1",
               "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", profile, "-f", "h264", path}) != 0) {
    // An empty result stands for failure here; the caller's size check turns it into a test
    // failure.
    return {};
  }
  const auto data = mf::ReadFile(path);
  // Looks for 00 00 01 followed by a NAL header whose low five bits are 7, the H.264 type of an
  // SPS: 0x67 & 0x1F = 7. The bound adds to i instead of subtracting from size(), which would wrap
  // around for an empty file.
  for (size_t i = 0; i + 5 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 7) {
      // The unit runs up to the next 00 00 00 or 00 00 01. Neither can occur inside it, because
      // H.264 escapes such sequences with a 03 byte.
      size_t end = i + 3;
      while (end + 3 < data.size() && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1)) ++end;
      // The start code is written anew with four bytes, whichever length the file used, so the NAL
      // header is at index 4. The test below relies on that when it cuts the SPS and when it skips
      // the start code.
      std::vector<uint8_t> sps = {0, 0, 0, 1};
      sps.insert(sps.end(), data.begin() + static_cast<long>(i + 3), data.begin() + static_cast<long>(end));
      return sps;
    }
  }
  return {};
}

// Gives each test its own temporary folder for clips. A failed assertion in SetUp skips the test
// body, but TearDown still runs.
class SpsFromFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mf::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
    dir_ = mf::MakeTempDir("sps");
  }
  void TearDown() override {
    // The name is still empty when SetUp stopped at the ffmpeg check, and then there is nothing to
    // remove.
    if (!dir_.empty()) mf::RemoveTree(dir_);
  }
  std::string dir_;
};

// Takes each SPS along two routes, straight through ParseH264SpsSize and Base64-coded inside an
// SDP, and expects the same size from both. For 1080 lines that is 68 rows * 16 = 1088.
TEST_F(SpsFromFfmpeg, SizeInMacroblocks) {
  struct Case {
    int w, h;
    const char* profile;
    int expectW, expectH;
  };
  // Cropping is not applied: 1080 lines read as 68 macroblock rows.
  for (const Case& c : {Case{320, 240, "baseline", 320, 240}, Case{1920, 1080, "high", 1920, 1088},
                        Case{352, 288, "main", 352, 288}}) {
    SCOPED_TRACE(c.profile);
    const auto sps = SpsOf(dir_, c.w, c.h, c.profile);
    // Stops on the empty vector of a failed ffmpeg run, and makes sure that the seven-byte cut
    // below stays inside the data.
    ASSERT_GT(sps.size(), 8u);
    int w = 0, h = 0;
    EXPECT_TRUE(CRtspTool::ParseH264SpsSize(sps.data(), static_cast<int>(sps.size()), w, h));
    EXPECT_EQ(w, c.expectW);
    EXPECT_EQ(h, c.expectH);
    // Cut before the size fields: refused, nothing read past the end.
    std::vector<uint8_t> cut(sps.begin(), sps.begin() + 7);
    // Seven bytes hold the start code, the NAL header and two bytes of the SPS. The -1 shows that
    // a refused call leaves the caller's width as it was.
    int w2 = -1, h2 = -1;
    EXPECT_FALSE(CRtspTool::ParseH264SpsSize(cut.data(), static_cast<int>(cut.size()), w2, h2));
    EXPECT_EQ(w2, -1);

    // The same SPS in an SDP without framesize gives the size.
    char* encoded = CBase64::base64Encode(reinterpret_cast<const char*>(sps.data() + 4),
                                          static_cast<unsigned>(sps.size() - 4));
    ASSERT_NE(encoded, nullptr);
    // The encoder's buffer belongs to the caller and is freed with delete[]. Copying it first
    // means no later assertion can return early and leak it.
    const std::string b64 = encoded;
    delete[] encoded;
    // SDP carries the sets without start codes, which is why the encoding began at offset 4. With
    // no framesize line, the size can come only from the first set.
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;"
                            "sprop-parameter-sets=" + b64 + ",aM48gA==\r\na=control:track1\r\n";
    tagSdpVideoInfo video;
    ASSERT_EQ(CSdpHelper(sdp.c_str()).ParseVideo(&video), 0);
    EXPECT_EQ(video.nWidth, c.expectW);
    EXPECT_EQ(video.nHeight, c.expectH);
    EXPECT_EQ(video.nKind, 2);
  }
}

// 0x68 & 0x1F = 8 is a PPS, not an SPS. A length of 4 leaves only the start code with no NAL
// header behind it, and null with length 0 is refused too.
TEST(SpsSize, NotAnSps) {
  const uint8_t pps[] = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  int w = 0, h = 0;
  EXPECT_FALSE(CRtspTool::ParseH264SpsSize(pps, sizeof pps, w, h));
  EXPECT_FALSE(CRtspTool::ParseH264SpsSize(pps, 4, w, h));
  EXPECT_FALSE(CRtspTool::ParseH264SpsSize(nullptr, 0, w, h));
}

// The same v goes through all the descriptions, so ParseVideo must also clear what the previous
// call left: the size falls from 1920 back to 0, and bValid from 1 to 0.
TEST(SdpHelper, Video) {
  const char* h264 =
      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=range:npt=0-12.5\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:15\r\n"
      "a=framesize:96 1920-1080\r\na=fmtp:96 sprop-parameter-sets=Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA==\r\n"
      "a=control:trackID=1\r\nm=audio 0 RTP/AVP 8\r\na=control:trackID=2\r\n";
  tagSdpVideoInfo v;
  ASSERT_EQ(CSdpHelper(h264).ParseVideo(&v), 0);
  EXPECT_EQ(v.bValid, 1);
  EXPECT_EQ(v.nPayloadType, 96);
  EXPECT_STREQ(v.szCodec, "H264");
  EXPECT_EQ(v.nClockRate, 90000);
  EXPECT_EQ(v.nFrameRate, 15);
  EXPECT_EQ(v.nWidth, 1920);  // from framesize, no SPS read
  EXPECT_EQ(v.nHeight, 1080);
  // The audio section that follows has its own control line, which must not replace this one.
  EXPECT_STREQ(v.szControl, "trackID=1");
  EXPECT_STREQ(v.szParamSets, "Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA==");
  EXPECT_EQ(v.nKind, 2);
  // The range stands before the first media line, so attributes of the whole session are read as
  // well.
  EXPECT_FLOAT_EQ(v.fRangeStart, 0.0f);
  EXPECT_FLOAT_EQ(v.fRangeEnd, 12.5f);

  const char* h265 =
      "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\na=framerate:\r\n"
      "a=fmtp:96 sprop-vps=QAEMAf//; sprop-sps=QgEBAWAA; sprop-pps=RAHA8vA8kA==\r\na=control:v\r\n";
  ASSERT_EQ(CSdpHelper(h265).ParseVideo(&v), 0);
  EXPECT_STREQ(v.szCodec, "H265");
  EXPECT_EQ(v.nFrameRate, 25);  // "a=framerate:" without digits
  // The three sprop values are joined by commas in the order VPS, SPS, PPS, and ";HEVC" is added
  // to mark the list.
  EXPECT_STREQ(v.szParamSets, "QAEMAf//,QgEBAWAA,RAHA8vA8kA==;HEVC");
  EXPECT_EQ(v.nKind, 3);
  EXPECT_EQ(v.nWidth, 0);  // a VPS is no SPS

  // Payload type 26 is fixed as JPEG by the RTP audio/video profile, so no rtpmap is needed.
  // Without a framerate line the rate is 25.
  ASSERT_EQ(CSdpHelper("m=video 0 RTP/AVP 26\r\na=control:mjpeg\r\n").ParseVideo(&v), 0);
  EXPECT_STREQ(v.szCodec, "JPEG");
  EXPECT_EQ(v.nKind, 1);
  EXPECT_EQ(v.nFrameRate, 25);

  // A description without video, a media line without a payload type and a null text all return
  // -1.
  EXPECT_EQ(CSdpHelper("v=0\r\nm=audio 0 RTP/AVP 0\r\n").ParseVideo(&v), -1);
  EXPECT_EQ(v.bValid, 0);
  EXPECT_EQ(CSdpHelper("m=video 0 RTP/AVP\r\n").ParseVideo(&v), -1);
  EXPECT_EQ(CSdpHelper(nullptr).ParseVideo(&v), -1);
}

// The codec comes from the rtpmap, with or without the sets beside it;
// without an rtpmap, from the sets given.
TEST(SdpHelper, KindByTheRtpmapWhetherOrNotTheSetsAreThere) {
  // The kinds are 1 for JPEG, 2 for H.264, 3 for H.265 and 0 for a codec that is not known. In the
  // row with only an SPS, the leading comma keeps the empty place of the missing VPS.
  struct Case {
    const char* media;
    int kind;
    const char* sets;
  } cases[] = {
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n", 2, ""},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n", 3, ""},
      {"m=video 0 RTP/AVP 99\r\na=rtpmap:99 H265/90000\r\na=fmtp:99 sprop-sps=QgEBAWAA\r\n", 3, ",QgEBAWAA"},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 JPEG/90000\r\n", 1, ""},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n", 0, ""},
      {"m=video 0 RTP/AVP 96\r\na=fmtp:96 sprop-parameter-sets=Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA==\r\n", 2,
       "Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA=="},
      {"m=video 0 RTP/AVP 96\r\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    tagSdpVideoInfo v;
    // An unknown codec is no failure: ParseVideo still returns 0 and only the kind is 0. The
    // joined string is a temporary that lives until the end of this statement, so its pointer
    // holds for the whole call.
    ASSERT_EQ(CSdpHelper((std::string("v=0\r\n") + c.media).c_str()).ParseVideo(&v), 0);
    EXPECT_EQ(v.nKind, c.kind);
    EXPECT_STREQ(v.szParamSets, c.sets);
  }
}

// H.265 without a picture size in the description: the size of the SPS
// among the parameter sets, its conformance window cut off (1080 lines are
// coded as 1088).
TEST(SdpHelper, HevcSizeFromTheSps) {
  struct Case {
    const char* sps;  // Base64, as in sprop-sps
    int w, h;
  } cases[] = {
      {"QgEBAWAAAAMAkAAAAwAAAwA/oAUCAXHy5bpKTC//AAEAAWoMDAwIAAADAAgAAAMAyEA=", 640, 360},  // GStreamer's x265
      {"QgEBBAgAAAMAnggAAAMAAHiQAHgQAhyyys0kmV4C3AgIABAAAAMAEAAAAwAQgA==", 1920, 1080},    // ffmpeg's libx265
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sps);
    const std::string sdp = std::string("v=0\r\nm=video 0 RTP/AVP 99\r\na=rtpmap:99 H265/90000\r\n"
                                        "a=fmtp:99 sprop-vps=QAEMAf//AWAAAAMAkAAAAwAAAwA/ugJA;sprop-sps=") +
                            c.sps + ";sprop-pps=RAHAcYMS\r\na=control:stream=0\r\n";
    tagSdpVideoInfo v;
    ASSERT_EQ(CSdpHelper(sdp.c_str()).ParseVideo(&v), 0);
    EXPECT_EQ(v.nWidth, c.w);
    EXPECT_EQ(v.nHeight, c.h);
    // The reader on its own, and refusing what is not a whole H.265 SPS.
    char raw[256];
    // Decoding starts at raw + 4 to leave room for a start code, and the limit shrinks by the same
    // four bytes. n receives the decoded length, so the unit is 4 + n bytes long.
    int n = 0;
    ASSERT_TRUE(CBase64::Decode(CStringEx(c.sps), raw + 4, sizeof raw - 4, n));
    std::vector<unsigned char> nal(raw, raw + 4 + n);
    // The decoded set has no start code, so the four bytes kept free are filled with 00 00 00 01
    // before the reader sees them.
    nal[0] = nal[1] = nal[2] = 0;
    nal[3] = 1;
    int w = 0, h = 0;
    EXPECT_TRUE(CRtspTool::ParseH265SpsSize(nal.data(), static_cast<int>(nal.size()), w, h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h));
    EXPECT_FALSE(CRtspTool::ParseH265SpsSize(nal.data(), 14, w, h));  // cut before the size
    EXPECT_FALSE(CRtspTool::ParseH264SpsSize(nal.data(), static_cast<int>(nal.size()), w, h));
    // H.265 keeps the type in the six bits above the lowest one: 0x40 >> 1 = 32, a VPS. The rest
    // of the bytes stay a valid SPS, so the refusal can come only from the type.
    nal[4] = 0x40;  // a VPS
    EXPECT_FALSE(CRtspTool::ParseH265SpsSize(nal.data(), static_cast<int>(nal.size()), w, h));
  }
}

// Over-long values are shortened and the parse still succeeds. The same 1000-character control
// keeps 319 characters for video but only 31 for audio, and the 200-character codec name keeps 31.
TEST(SdpHelper, LongFieldsAreCut) {
  const std::string codec(200, 'C');
  const std::string control(1000, 'k');
  const std::string sdp = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " + codec + "/90000\r\na=control:" + control + "\r\n";
  tagSdpVideoInfo v;
  ASSERT_EQ(CSdpHelper(sdp.c_str()).ParseVideo(&v), 0);
  EXPECT_EQ(strlen(v.szCodec), 31u);
  EXPECT_EQ(strlen(v.szControl), 319u);
  tagSdpAudioInfo a;
  const std::string audio = "m=audio 0 RTP/AVP 0\r\na=control:" + control + "\r\n";
  ASSERT_EQ(CSdpHelper(audio.c_str()).ParseAudio(&a), 0);
  EXPECT_EQ(strlen(a.szControl), 31u);
}

// Types 0 and 8 need no rtpmap, and PCMA in any case is reported as ALAW. AMR is accepted only
// when octet-aligned.
TEST(SdpHelper, Audio) {
  struct Case {
    const char* sdp;
    int ret, pt;
    const char* codec;
    const char* control;
  };
  const Case cases[] = {
      {"m=video 0 RTP/AVP 96\r\nm=audio 0 RTP/AVP 8\r\na=control:trackID=2\r\n", 0, 8, "ALAW", "trackID=2"},
      {"m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", 0, 0, "PCMU", ""},
      {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\na=fmtp:97 octet-align=1\r\n", 0, 97, "AMR", ""},
      {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\na=fmtp:97 octet-align=0\r\n", -1, 97, "AMR", ""},
      {"m=video 0 RTP/AVP 96\r\n", -1, 0, "", ""},
      // A-law described with LF line ends, or under a dynamic payload type.
      {"m=video 0 RTP/AVP 96\nm=audio 0 RTP/AVP 8\na=control:trackID=2\n", 0, 8, "ALAW", "trackID=2"},
      {"m=audio 0 RTP/AVP 100\r\na=rtpmap:100 PCMA/8000\r\na=control:stream=1\r\n", 0, 100, "ALAW", "stream=1"},
      {"m=audio 0 RTP/AVP 101\na=rtpmap:101 pcma/8000/1\n", 0, 101, "ALAW", ""},
      {"m=audio 0 RTP/AVP 100\r\na=rtpmap:100 PCMU/8000\r\n", 0, 100, "PCMU", ""},
      // The rtpmap of another payload type, or of the video, does not count.
      {"m=video 0 RTP/AVP 100\r\na=rtpmap:100 PCMA/8000\r\nm=audio 0 RTP/AVP 0\r\n", 0, 0, "PCMU", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sdp);
    tagSdpAudioInfo a;
    // The fields are compared even when -1 is expected: refused AMR still fills in type 97 and its
    // codec name. A missing audio section gives type 0, the same number as PCMU, so callers must
    // go by the return value or bValid.
    EXPECT_EQ(CSdpHelper(c.sdp).ParseAudio(&a), c.ret);
    EXPECT_EQ(a.nPayloadType, c.pt);
    EXPECT_STREQ(a.szCodec, c.codec);
    EXPECT_STREQ(a.szControl, c.control);
    EXPECT_EQ(a.bValid, c.ret == 0 ? 1 : 0);
  }
}

}  // namespace

// CBoard: capability and board parsing of OPTIONS replies, the DESCRIBE reply,
// the dispatch of camera parameter texts, talk state, rights and the
// live-stream list.
#include "board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base64ex.h"
#include "base_trace_capture.h"

namespace {

// Keeps the codes in the order they came, so a test can compare the whole sequence, and reads the
// talk status during the callback to show that the new value is already stored when the owner is
// told.
class Recorder : public IBoardCallBack {
 public:
  explicit Recorder(CBoard* b = nullptr) : board(b) {}
  int OnBoardMsg(int code) override {
    codes.push_back(code);
    // The owner may read the board from inside the notification.
    if (board != nullptr) readBack = board->GetTalkStatus();
    return 0;
  }
  std::vector<int> codes;
  CBoard* board;
  int readBack = -1;
};

struct BoardFixture : ::testing::Test {
  CBoard board;
  Recorder rec{&board};
  void SetUp() override { board.SetCallBack(&rec); }
};

using Board = BoardFixture;

std::string Options(const std::string& headers) { return "RTSP/1.0 200 OK\r\nCSeq: 1\r\n" + headers + "\r\n"; }

// A capability counts when a comma follows its name. In the first row IRLed has its comma and sets
// 0x04, while LightMode ends the text and leaves 0x08 clear; the second row closes all five names
// and gives 0x1F.
TEST_F(Board, DevCapsTokensNeedTheirComma) {
  struct Case {
    const char* caps;
    int bits;
    bool irled;
    int lightmode;
  };
  const Case cases[] = {
      {"IRLed,LightMode", 0x04, true, 0},
      {"VideoColor,MultipleLiveStream,IRLed,LightMode,HardwareOsd,", 0x1F, true, 1},
      {"LightMode,VideoColor", 0x08, false, 1},
      {"", 0, false, 0},
  };
  for (const auto& c : cases) {
    CBoard b;
    b.ParseOptionsAck(Options(std::string("DevCaps: ") + c.caps + "\r\n").c_str());
    tagIRLedState led;
    tagLightModeState lm;
    b.GetIRLed(led);
    b.GetLightMode(lm);
    EXPECT_EQ(b.GetCapabilities(), c.bits) << c.caps;
    EXPECT_EQ(led.supported, c.irled) << c.caps;
    EXPECT_EQ(lm.supported, c.lightmode) << c.caps;
  }
}

// A missing Board header gives None and an unrecognised name gives Unknown, with case significant,
// as mips shows. The command flag is separate: CMD in Public or the Server name can set it without
// a Board header.
TEST_F(Board, BoardTypeAndCommandFlags) {
  struct Case {
    const char* headers;
    int type;
    bool cmd;
  };
  const Case cases[] = {
      {"Board: HIS3512\r\n", eBoardType_HIS3512, false},
      {"Board: MIPS\r\nPublic: OPTIONS, CMD\r\n", eBoardType_MIPS, true},
      {"Public: OPTIONS\r\n", eBoardType_None, false},
      {"Server: Korvix cam\r\n", eBoardType_None, true},
      {"Server: korvix cam\r\n", eBoardType_None, false},  // the board's flag is case-exact
      {"Board: mips\r\n", eBoardType_Unknown, false},
  };
  for (const auto& c : cases) {
    CBoard b;
    b.ParseOptionsAck(Options(c.headers).c_str());
    EXPECT_EQ(b.GetBoardType(), c.type) << c.headers;
    EXPECT_EQ(b.IsCmdSupported(), c.cmd) << c.headers;
  }
  BaseTraceCapture capture;
  CBoard b;
  b.ParseOptionsAck(Options("Board: ARM9\r\n").c_str());
  auto lines = capture.Take();
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "3|unknown board=[ARM9]") != lines.end());
}

// ParseRtspAck picks the handling from the request text, since the reply doesn't name its method.
// The OPTIONS reply raises one code and no rights code, although CMD is already known; readiness
// comes with PLAY.
TEST_F(Board, OptionsReplyNotifiesFirst) {
  board.ParseRtspAck("OPTIONS rtsp://x RTSP/1.0\r\nCSeq: 1\r\n\r\n", Options("Public: CMD\r\n").c_str());
  EXPECT_EQ(rec.codes, std::vector<int>{eBoardMsg_OptionsAck});
  // A PLAY reply of a command camera makes the rights ready.
  board.ParseRtspAck("PLAY rtsp://x RTSP/1.0\r\nCSeq: 2\r\n\r\n", "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n");
  EXPECT_EQ(board.IsAuthReady(), 1);
  EXPECT_EQ(rec.codes.back(), eBoardMsg_AuthReady);
}

TEST_F(Board, DescribeReply) {
  std::string name = "客厅 camera";
  std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nDevId: ABC-123\r\nCurrentStreamUrl: media=1/channel=0\r\n"
                      "SoftwareMirror: 3\r\nDevName: " +
                      std::string(CBase64::Encode(name.c_str()).c_str()) +
                      "\r\nContent-Length: 60\r\n\r\nv=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
  board.ParseDescribeAck(reply.c_str());
  CSize size;
  board.GetVideoSize(size);
  EXPECT_EQ(size, CSize(320, 240));  // no size anywhere
  EXPECT_EQ(board.GetDeviceId(), CStringEx("ABC-123"));
  EXPECT_EQ(board.GetCurrentStreamUrl(), CStringEx("media=1/channel=0"));
  EXPECT_EQ(board.GetSoftwareMirror(), 3);
  // Base64, then UTF-8 to the GB code page.
  EXPECT_EQ(std::string(board.GetDeviceName().c_str()), "\xBF\xCD\xCC\xFC camera");
  // The exact list shows that storing the id, mirror and name, or falling back to the default
  // size, raises no code; the new stream address does.
  EXPECT_EQ(rec.codes, std::vector<int>{eBoardMsg_StreamUrlChanged});
  EXPECT_EQ(std::string(board.GetDescribeReply().c_str()), reply);

  // The size comes from the videosize attribute in the body, width and height joined by a dash,
  // and replaces the earlier fallback.
  board.ParseDescribeAck("RTSP/1.0 200 OK\r\n\r\nm=video 0 RTP/AVP 96\r\na=videosize:1280-720\r\n");
  board.GetVideoSize(size);
  EXPECT_EQ(size, CSize(1280, 720));
}

// All rows run on the same board, so the checks after the loop read what the rows left behind. Row
// order matters: the second fps row is silent because the first has already stored 15.
TEST_F(Board, CommandTextsUpdateStateAndNotify) {
  struct Case {
    const char* text;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"cmd=motiondetect\r\n", {eBoardMsg_MotionDetect}},
      {"cmd=LightMode\r\nmode=2\r\n", {eBoardMsg_LightModeChange}},
      {"cmd=bps\r\nname=high\r\nnameList=high,low\r\n", {eBoardMsg_BpsChange}},
      {"cmd=wpsEvent\r\ngotoWpsPage=1\r\n", {eBoardMsg_GotoWpsPage}},
      {"cmd=wpsEvent\r\ngotoWpsPage=0\r\n", {}},
      {"cmd=videomirror\r\nhmirror=1\r\nvmirror=0\r\n", {eBoardMsg_VideoMirrorChange}},
      {"cmd=videosize\r\nwidth=800\r\nheight=600\r\n", {eBoardMsg_VideoSizeChange}},
      {"cmd=videocolor\r\nbrightness=1\r\ncontrast=2\r\nhue=3\r\nsaturation=4\r\n", {eBoardMsg_VideoColorChange}},
      {"cmd=startspeak\r\n", {}},
      {"cmd=irled\r\nautomode=1\r\nopen=0\r\n", {eBoardMsg_IRLedChange}},
      {"cmd=ptzstatus\r\nstatus=EPTZSTATUS_MOVING\r\npresetId=3\r\nx=5\r\ny=6\r\nspeed=2\r\n",
       {eBoardMsg_PtzStatusChange}},
      {"cmd=startdisplayvideo\r\n", {}},
      {"cmd=vodEndOfFile\r\n", {eBoardMsg_VodEndOfFile}},
      {"cmd=GetTalkStatus\r\nEnableSimplexTalk=1\r\nClientSpeaking=1\r\n", {eBoardMsg_TalkStatusChanged}},
      {"cmd=IoAlarmEvent\r\nalarming=1\r\n", {eBoardMsg_IoAlarmStatusChanged}},
      {"cmd=RequestDownloadFile\r\nsrcFilePath=/a.mp4\r\nsrcFileSize=99\r\n", {eBoardMsg_StartDownloadFile}},
      {"cmd=CancelDownloadFile\r\n", {eBoardMsg_CancelDownloadFile}},
      {"cmd=whatever\r\n", {}},
      {"no command here\r\n", {}},
      {"cmd=fps\r\nfps=15\r\n", {eBoardMsg_FpsChanged}},
      {"cmd=fps\r\nfps=15\r\n", {}},  // unchanged: no second notification
  };
  // The codes are cleared per row so that a silent row shows an empty list. The return value is 0
  // even for unknown commands and for text without a command, so it doesn't tell whether the text
  // was understood.
  for (const auto& c : cases) {
    rec.codes.clear();
    EXPECT_EQ(board.ParseCmdAck(c.text), 0);
    EXPECT_EQ(rec.codes, c.codes) << c.text;
  }
  tagBpsInfo bps;
  board.GetBps(bps);
  EXPECT_EQ(bps.valid, 1);
  EXPECT_EQ(bps.nameList, CStringEx("high,low"));
  EXPECT_EQ(board.GetLightModeValue(), 2);
  EXPECT_EQ(board.GetHMirror(), 1);
  CSize size;
  board.GetVideoSize(size);
  EXPECT_EQ(size, CSize(800, 600));
  int b = 0, c = 0, h = 0, s = 0;
  tagVideoColor color;
  board.GetVideoColor(color);
  b = color.brightness, c = color.contrast, h = color.hue, s = color.saturation;
  EXPECT_EQ(std::vector<int>({b, c, h, s}), std::vector<int>({1, 2, 3, 4}));
  tagPtzStatus st;
  board.GetPtzStatus(st);
  // The camera's EPTZSTATUS_MOVING differs in case from the board's own name for this state, so
  // the match has to ignore case.
  EXPECT_EQ(st.status, ePtzStatus_Moving);
  EXPECT_EQ(st.pos, CPoint(5, 6));
  tagPtzSpeed sp;
  board.GetPtzSpeed(sp);
  EXPECT_EQ(sp.speed, 2);
  EXPECT_EQ(board.GetStartDisplay(), 1);
  EXPECT_TRUE(board.IsSimplexTalk());
  EXPECT_TRUE(board.IsAlarming());
  EXPECT_EQ(board.GetFps(), 15);
  tagDownloadFileAck dl;
  board.GetDownloadAck(dl);
  EXPECT_EQ(dl.srcFilePath, CStringEx("/a.mp4"));
  EXPECT_EQ(dl.srcFileSize, 99);
  tagIRLedState led;
  board.GetIRLed(led);
  EXPECT_TRUE(led.automode);
  EXPECT_FALSE(led.open);
  EXPECT_STREQ(GetPtzStatusName(5), "ePtzStatus_Moving");
  EXPECT_STREQ(GetPtzStatusName(10), "Unknown ptz Stauts");
  EXPECT_EQ(GetPtzStatusValue(""), 0);
}

// A nonzero error voids the rest of an fps reply: 30 is dropped, 10 stays and nobody is notified.
// A failed download request does raise a code and stores its error. Its command is in lower case
// here and in mixed case above, so case doesn't matter.
TEST_F(Board, ErrorRepliesChangeNothingButTheDownloadError) {
  board.ParseCmdAck("cmd=fps\r\nfps=10\r\n");
  rec.codes.clear();
  board.ParseCmdAck("cmd=fps\r\nfps=30\r\nerror=-5\r\nerror_desc=busy\r\n");
  EXPECT_EQ(board.GetFps(), 10);
  EXPECT_TRUE(rec.codes.empty());
  board.ParseCmdAck("cmd=requestdownloadfile\r\nerror=7\r\n");
  EXPECT_EQ(rec.codes, std::vector<int>{eBoardMsg_StartDownloadFile_Fail});
  tagDownloadFileAck dl;
  board.GetDownloadAck(dl);
  EXPECT_EQ(dl.error, 7);
}

// Masks are read whatever maxmaskcount says: it is 2, yet mask 3 is filled, and mask 1, absent
// from the text, comes out as zeros. Left and width lose their minus sign before the corner is
// computed: left 10 plus width 30 gives right 40, top 20 plus height 40 gives bottom 60.
TEST_F(Board, VideoMaskAlwaysReadsFourMasks) {
  board.ParseCmdAck(
      "cmd=videomask\r\nmaxmaskcount=2\r\nmask_enable0=1\r\ncolor0=255\r\nleft0=-10\r\ntop0=20\r\nwidth0=-30\r\n"
      "height0=40\r\nmask_enable3=1\r\nleft3=1\r\ntop3=2\r\nwidth3=3\r\nheight3=4\r\n");
  tagVideoMask m;
  board.GetVideoMask(0, m);
  EXPECT_EQ(m.enable, 1);
  EXPECT_EQ(m.color, 255);
  EXPECT_EQ(m.rc, (RECT{10, 20, 40, 60}));
  board.GetVideoMask(1, m);
  EXPECT_EQ(m.enable, 0);
  EXPECT_EQ(m.color, 0);
  EXPECT_EQ(m.rc, RECT{});
  board.GetVideoMask(3, m);
  EXPECT_EQ(m.rc, (RECT{1, 2, 4, 6}));
  EXPECT_EQ(rec.codes, std::vector<int>{eBoardMsg_VideoMaskChange});
}

// Limits missing from the reply become 5, 1 and 3 for maximum, minimum and default; limits the
// camera does send replace them.
TEST_F(Board, PtzSpeedDefaultsItsLimits) {
  board.ParseCmdAck("cmd=ptzspeed\r\nptzspeed=4\r\n");
  tagPtzSpeed s;
  board.GetPtzSpeed(s);
  EXPECT_EQ(s.speed, 4);
  EXPECT_EQ(s.maxspeed, 5);
  EXPECT_EQ(s.minspeed, 1);
  EXPECT_EQ(s.defspeed, 3);
  board.ParseCmdAck("cmd=ptzspeed\r\nptzspeed=7\r\nmaxspeed=9\r\nminspeed=2\r\ndefspeed=4\r\n");
  board.GetPtzSpeed(s);
  EXPECT_EQ(std::vector<int>({s.speed, s.maxspeed, s.minspeed, s.defspeed}), std::vector<int>({7, 9, 2, 4}));
}

// Presets are numbered from 1 in the text but from 0 in GetPtzPreset, so index 0 reads id_1,
// name_1, x_1 and y_1.
TEST_F(Board, PtzPresets) {
  board.ParseCmdAck("cmd=ptzpreset\r\nsupport=1\r\npresetcount=2\r\nid_1=5\r\nname_1=door\r\nx_1=1\r\ny_1=2\r\n"
                    "id_2=6\r\nname_2=gate\r\n");
  ASSERT_EQ(board.GetPtzPresetCount(), 2);
  tagPtzPreset p;
  board.GetPtzPreset(0, p);
  EXPECT_EQ(p.id, 5);
  EXPECT_EQ(p.name, CStringEx("door"));
  EXPECT_EQ(p.pos, CPoint(1, 2));
  // support=0 wins over presetcount=2: the stored presets are dropped and no new ones are read.
  // The raw text is still kept for GetPresetInfo.
  const char* off = "cmd=ptzpreset\r\nsupport=0\r\npresetcount=2\r\n";
  board.ParseCmdAck(off);
  EXPECT_EQ(board.GetPtzPresetCount(), 0);
  EXPECT_FALSE(board.IsPtzPresetSupported());
  EXPECT_EQ(board.GetPresetInfo(), CStringEx(off));
}

// Counts in camera text decide how many entries get built, so an absurd one is cut to the limit
// and traced with its original number. A negative count gives an empty list. Entries are made up
// to the capped count even when the text has no fields for them.
TEST_F(Board, CountsFromTheCameraAreCapped) {
  BaseTraceCapture capture;
  board.ParseCmdAck("cmd=ptzpreset\r\nsupport=1\r\npresetcount=2000000000\r\n");
  EXPECT_EQ(board.GetPtzPresetCount(), CBoard::kMaxTextCount);
  CArrayEx devs;
  CBoard::ParseStreamDevInfo("devcount=99999\r\ndev0_streamcount=-4\r\n", devs);
  EXPECT_EQ(devs.GetCount(), CBoard::kMaxTextCount);
  EXPECT_EQ(static_cast<tagStreamDev*>(devs.GetAt(0))->streams.GetCount(), 0);
  // The array holds plain pointers to tagStreamDev, so the caller has to release it this way;
  // pointers taken from it are dead afterwards.
  CBoard::ReleaseStreamDevInfo(devs);
  auto lines = capture.Take();
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "3|presetcount=2000000000 clipped to 1024") != lines.end());
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "3|devcount=99999 clipped to 1024") != lines.end());
}

// Talk goes to 1 when asked for, to 2 when the camera confirms startspeak, and back to 0 on
// StopSpeak or on an error reply to startspeak.
TEST_F(Board, TalkStatusMoves) {
  board.SetTalkStatus(1);
  board.ParseTalkAck("cmd=startspeak\r\n");
  EXPECT_EQ(board.GetTalkStatus(), 2);
  EXPECT_EQ(rec.readBack, 2);  // read back from inside the notification
  board.ParseTalkAck("cmd=StopSpeak\r\n");
  EXPECT_EQ(board.GetTalkStatus(), 0);
  board.SetTalkStatus(1);
  board.ParseTalkAck("cmd=startspeak\r\nerror=1\r\nerror_desc=busy\r\n");
  EXPECT_EQ(board.GetTalkStatus(), 0);
  // The five changes are 1, 2, 0, then 1 and 0 again for the refused start.
  EXPECT_EQ(std::count(rec.codes.begin(), rec.codes.end(), eBoardMsg_SpeakStatusChange), 5);
  board.SetTalkStatus(0);  // no change, no notification
  EXPECT_EQ(std::count(rec.codes.begin(), rec.codes.end(), eBoardMsg_SpeakStatusChange), 5);
}

// Right names are looked up without regard to case: PTZ in the text answers to ptz. A denied right
// and one that was not sent both read as 0, so the value alone can't tell them apart. Reset drops
// the rights and the ready mark.
TEST_F(Board, RightsFromTheActionReply) {
  EXPECT_EQ(board.IsAuthReady(), 0);
  board.ParseRtspAck("GET_PARAMETER RTSP/1.0\r\nCSeq: 4\r\n\r\ncmd=action\r\n",
                     "RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 44\r\n\r\n"
                     "cmd=action\r\nuserlevel=operator\r\nPTZ=1\r\nvideocfg=0\r\n");
  EXPECT_EQ(board.IsAuthReady(), 1);
  EXPECT_EQ(board.GetAuthValue("ptz"), 1);
  EXPECT_EQ(board.GetAuthValue("videocfg"), 0);
  EXPECT_EQ(board.GetAuthValue("missing"), 0);
  EXPECT_EQ(board.GetUserLevel(), 1);
  EXPECT_EQ(rec.codes, std::vector<int>{eBoardMsg_AuthReady});
  board.Reset();
  EXPECT_EQ(board.IsAuthReady(), 0);
  EXPECT_EQ(board.GetAuthValue("ptz"), 0);
}

// Both replies carry an fps body, so the status line makes the difference: 400 leaves fps at 0,
// 200 stores 9. The body is found without a Content-Length header.
TEST_F(Board, ReplyWithoutOkOrBodyIsNotParsed) {
  const char* req = "GET_PARAMETER RTSP/1.0\r\nCSeq: 4\r\n\r\ncmd=fps\r\n";
  board.ParseRtspAck(req, "RTSP/1.0 400 Bad\r\nCSeq: 4\r\n\r\ncmd=fps\r\nfps=9\r\n");
  EXPECT_EQ(board.GetFps(), 0);
  board.ParseRtspAck(req, "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\ncmd=fps\r\nfps=9\r\n");
  EXPECT_EQ(board.GetFps(), 9);
}

// The stored list is prefixed with the current stream address, so that address must be set before
// the reply is parsed. Setting it raises no code.
TEST_F(Board, LiveStreamInfo) {
  board.SetCurrentStreamUrl("media=0");
  const char* text =
      "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\ncmd=livestreaminfo\r\ndevcount=1\r\ndev0_name=cam\r\ndev0_streamcount=2\r\n"
      "dev0_stream0_name=main\r\ndev0_stream0_encoder=h264\r\ndev0_stream0_url=media=0\r\ndev0_stream1_name=sub\r\n";
  board.ParseCmdAck(text);
  EXPECT_EQ(rec.codes, std::vector<int>{eBoardMsg_LiveStreamInfoReady});
  CStringEx info = board.GetLiveStreamInfo();
  EXPECT_EQ(std::string(info.c_str()), std::string("currenturl=media=0\r\n") + strstr(text, "\r\n\r\n"));
  CArrayEx devs;
  CBoard::ParseStreamDevInfo(info, devs);
  ASSERT_EQ(devs.GetCount(), 1);
  auto* dev = static_cast<tagStreamDev*>(devs.GetAt(0));
  EXPECT_EQ(dev->name, CStringEx("cam"));
  ASSERT_EQ(dev->streams.GetCount(), 2);
  auto* s0 = static_cast<tagStreamInfo*>(dev->streams.GetHead());
  EXPECT_EQ(s0->encoder, CStringEx("h264"));
  // The value itself holds an equals sign, so the line has to be split at its first one.
  EXPECT_EQ(s0->url, CStringEx("media=0"));
  CBoard::ReleaseStreamDevInfo(devs);
  EXPECT_EQ(devs.GetCount(), 0);

  BaseTraceCapture capture;
  // Without a blank line there is no body to store: the earlier list is replaced by the address
  // line alone and the failed search is traced.
  board.SaveLiveStreamInfo("cmd=livestreaminfo\r\n");
  EXPECT_EQ(board.GetLiveStreamInfo(), CStringEx("currenturl=media=0\r\n"));
  auto lines = capture.Take();
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "3|fail find key") != lines.end());
}

// A board that got no callback returns -1, while the fixture's board reaches its recorder and
// returns 0.
TEST_F(Board, NotifyWithoutCallback) {
  CBoard b;
  EXPECT_EQ(b.Notify(5), -1);
  EXPECT_EQ(board.Notify(5), 0);
}

}  // namespace

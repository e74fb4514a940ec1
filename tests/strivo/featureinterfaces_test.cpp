// The RTSP client's feature interfaces, handed out by name, against a client
// logged in to the in-memory camera: same object per name, forwarding with
// the client's rights and ranges, the results without a client, talk state
// and the live-stream list parser with its guard.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base_trace_capture.h"
#include "board.h"
#include "ibpsinfo.h"
#include "iled.h"
#include "ilightmode.h"
#include "ilivestreamcfg.h"
#include "iptz.h"
#include "italk.h"
#include "ivideocolor.h"
#include "ivideomirror.h"
#include "rtsp_script_camera.h"
#include "rtspclienthandler.h"
#include "rtspfeatureinterfaces.h"
#include "support/text_lines.h"

namespace {

std::string Pushed(const std::string& body) {
  return "SET_PARAMETER rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: 70\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

using vyrtest::HasExactLine;

struct Session {
  std::unique_ptr<CRtspClientHandler> h = std::make_unique<CRtspClientHandler>();
  ScriptCamera cam;
  CRtspFeatureInterfaces features{h.get()};

  explicit Session(const char* action = nullptr) {
    cam.handler = h.get();
    if (action != nullptr) cam.paramBodies["action"] = action;
    h->SetServer("127.0.0.1", 554);
    h->SetCallback(&cam);
    h->SetStreamPath("media=0/channel=1&level=0");
    h->Play();
    h->StartSession("user", "pw");
    cam.Pump();
  }
  template <class I>
  I* Get(const char* name) {
    return static_cast<I*>(features.Get(name));
  }
  // The body of the one SET_PARAMETER `call` sent ("" when it sent nothing).
  std::string SentBy(const std::function<int()>& call, int* ret) {
    size_t n = cam.requests.size();
    *ret = call();
    if (cam.requests.size() == n) return "";
    if (cam.requests.size() != n + 1 || cam.requests.back().method != "SET_PARAMETER") return "<unexpected>";
    return cam.requests.back().body;
  }
};

TEST(FeatureInterfaces, HandedOutByExactNameOncePerName) {
  Session s;
  const char* names[] = {"IPtz", "ILed", "ILightMode", "IVideoMirror", "IVideoColor", "IBpsInfo", "ILiveStreamCfg",
                         "ITalk"};
  std::vector<void*> seen;
  for (const char* n : names) {
    void* first = s.features.Get(n);
    ASSERT_NE(first, nullptr) << n;
    EXPECT_EQ(s.features.Get(n), first) << n;
    for (void* other : seen) EXPECT_NE(other, first) << n;
    seen.push_back(first);
  }
  // The pointer is the interface's, whatever the layout of the object.
  EXPECT_EQ(s.Get<IPtz>("IPtz")->GetSpeed(), 0);

  BaseTraceCapture capture;
  const char* unknown[] = {"iptz", "IPTZ", "IPtz ", "", "IFeature"};
  for (const char* n : unknown) EXPECT_EQ(s.features.Get(n), nullptr) << n;
  EXPECT_EQ(s.features.Get(nullptr), nullptr);
  auto lines = capture.Take();
  EXPECT_TRUE(HasExactLine(lines, "3|unsupported interfaceName[iptz]"));
  EXPECT_TRUE(HasExactLine(lines, "3|unsupported interfaceName[IFeature]"));
}

TEST(FeatureInterfaces, PtzWordsAndSpeed) {
  Session s;
  IPtz* ptz = s.Get<IPtz>("IPtz");
  s.cam.Push(Pushed("cmd=ptzspeed\r\nptzspeed=3\r\n"));
  EXPECT_EQ(ptz->GetSpeed(), 3);
  struct Case {
    const char* what;
    std::function<int()> call;
    int ret;
    const char* sent;
  };
  const Case cases[] = {
      {"UP", [&] { return ptz->Ptz("UP"); }, 0, "cmd=ptz\r\ndir=up\r\n"},
      {"UpDown", [&] { return ptz->Ptz("UpDown"); }, 0, "cmd=ptz\r\ndir=updown\r\n"},
      {"north", [&] { return ptz->Ptz("north"); }, -1, ""},
      {"null", [&] { return ptz->Ptz(nullptr); }, -1, ""},
      {"Stop", [&] { return ptz->Stop(); }, 0, "cmd=ptz\r\ndir=stop\r\n"},
      {"speed 0", [&] { return ptz->SetSpeed(0); }, -1, ""},
      {"speed 6", [&] { return ptz->SetSpeed(6); }, -1, ""},
      {"speed current", [&] { return ptz->SetSpeed(3); }, 0, ""},
      {"speed 5", [&] { return ptz->SetSpeed(5); }, 0, "cmd=ptzspeed\r\nptzspeed=5\r\n"},
  };
  BaseTraceCapture capture;
  for (const auto& c : cases) {
    int ret = 99;
    EXPECT_EQ(s.SentBy(c.call, &ret), c.sent) << c.what;
    EXPECT_EQ(ret, c.ret) << c.what;
  }
  auto lines = capture.Take();
  EXPECT_TRUE(HasExactLine(lines, "3|skip ptz cmd(north) due to device not ready or auth"));
  EXPECT_TRUE(HasExactLine(lines, "3|invalid ptz speed(6)"));
}

TEST(FeatureInterfaces, SettersForwardWithTheClientsRights) {
  struct Rights {
    const char* action;
    bool ptz, videocfg;
  };
  const Rights rights[] = {
      {"cmd=action\r\nptz=1\r\nvideocfg=1\r\n", true, true},
      {"cmd=action\r\nptz=0\r\nvideocfg=0\r\n", false, false},
  };
  for (const auto& r : rights) {
    SCOPED_TRACE(r.action);
    Session s(r.action);
    struct Case {
      const char* what;
      std::function<int()> call;
      bool allowed;
      const char* sent;
    };
    const Case cases[] = {
        {"ptz", [&] { return s.Get<IPtz>("IPtz")->Ptz("left"); }, r.ptz, "cmd=ptz\r\ndir=left\r\n"},
        {"irled", [&] { return s.Get<ILed>("ILed")->SetIRLed(1, 0); }, r.videocfg,
         "cmd=irled\r\nautomode=1\r\nopen=0\r\n"},
        {"mirror", [&] { return s.Get<IVideoMirror>("IVideoMirror")->SetMirror(0, 1); }, r.videocfg,
         "cmd=videomirror\r\nhmirror=0\r\nvmirror=1\r\n"},
        {"color", [&] { return s.Get<IVideoColor>("IVideoColor")->SetVideoColor(1, 2, 3, 4); }, r.videocfg,
         "cmd=videocolor\r\nbrightness=1\r\ncontrast=2\r\nhue=3\r\nsaturation=4\r\n"},
        // Readiness only.
        {"lightmode", [&] { return s.Get<ILightMode>("ILightMode")->SetMode(1); }, true,
         "cmd=lightmode\r\nmode=1\r\n"},
        {"bps", [&] { return s.Get<IBpsInfo>("IBpsInfo")->SetBps("low"); }, true, "cmd=bps\r\nname=low\r\n"},
    };
    for (const auto& c : cases) {
      int ret = 99;
      std::string sent = s.SentBy(c.call, &ret);
      EXPECT_EQ(ret, c.allowed ? 0 : -1) << c.what;
      EXPECT_EQ(sent, c.allowed ? c.sent : "") << c.what;
    }
  }
}

TEST(FeatureInterfaces, GettersReadTheBoard) {
  Session s;
  s.cam.Push(Pushed("cmd=irled\r\nautomode=1\r\nopen=0\r\n"));
  s.cam.Push(Pushed("cmd=lightmode\r\nmode=2\r\n"));
  s.cam.Push(Pushed("cmd=videomirror\r\nhmirror=1\r\nvmirror=0\r\n"));
  s.cam.Push(Pushed("cmd=videocolor\r\nbrightness=10\r\ncontrast=20\r\nhue=30\r\nsaturation=40\r\n"));
  auto* led = s.Get<ILed>("ILed");
  EXPECT_TRUE(led->GetAutoMode());
  EXPECT_FALSE(led->IsOpen());
  EXPECT_EQ(s.Get<ILightMode>("ILightMode")->GetMode(), s.h->GetLightMode());
  auto* mirror = s.Get<IVideoMirror>("IVideoMirror");
  EXPECT_EQ(mirror->GetHMirror(), s.h->GetHMirror());
  EXPECT_EQ(mirror->GetVMirror(), s.h->GetVMirror());
  auto* color = s.Get<IVideoColor>("IVideoColor");
  int b = -1, c = -1, h = -1, sat = -1;
  EXPECT_EQ(color->GetVideoColor(&b, &c, &h, &sat), 0);
  int eb = 0, ec = 0, eh = 0, es = 0;
  s.h->GetVideoColor(&eb, &ec, &eh, &es);
  EXPECT_EQ(std::vector<int>({b, c, h, sat}), std::vector<int>({eb, ec, eh, es}));
  EXPECT_EQ(color->HasBrightness() + color->HasContrast() + color->HasHue() + color->HasSaturation(), 4);
  tagBpsInfo bps;
  EXPECT_EQ(s.Get<IBpsInfo>("IBpsInfo")->GetBps(bps), 0);
  EXPECT_STREQ(bps.name.c_str(), "high");
}

TEST(FeatureInterfaces, WithoutClientEveryCallFails) {
  CIPtz ptz;
  CILed led;
  CILightMode light;
  CIVideoMirror mirror;
  CIVideoColor color;
  CIBpsInfo bps;
  CILiveStreamCfg cfg;
  CITalk talk;
  tagBpsInfo info;
  int v = 7;
  struct Case {
    const char* what;
    std::function<int()> call;
    int want;
  };
  const Case cases[] = {
      {"Ptz", [&] { return ptz.Ptz("up"); }, -1},
      {"Stop", [&] { return ptz.Stop(); }, -1},
      {"SetSpeed", [&] { return ptz.SetSpeed(2); }, -1},
      {"GetSpeed", [&] { return ptz.GetSpeed(); }, -1},
      {"GetAutoMode", [&] { return led.GetAutoMode() ? 1 : 0; }, 0},
      {"IsOpen", [&] { return led.IsOpen() ? 1 : 0; }, 0},
      {"SetIRLed", [&] { return led.SetIRLed(1, 1); }, -1},
      {"GetMode", [&] { return light.GetMode(); }, -1},
      {"SetMode", [&] { return light.SetMode(1); }, -1},
      {"GetHMirror", [&] { return mirror.GetHMirror(); }, 0},
      {"GetVMirror", [&] { return mirror.GetVMirror(); }, 0},
      {"SetMirror", [&] { return mirror.SetMirror(1, 1); }, -1},
      {"GetVideoColor", [&] { return color.GetVideoColor(&v, &v, &v, &v); }, -1},
      {"SetVideoColor", [&] { return color.SetVideoColor(1, 1, 1, 1); }, -1},
      // Nothing read or sent is a failure.
      {"GetBps", [&] { return bps.GetBps(info); }, -1},
      {"SetBps", [&] { return bps.SetBps("low"); }, -1},
      {"SetStreamUrl", [&] { return cfg.SetStreamUrl("x"); }, -1},
      {"GetLiveStreamInfo", [&] { return cfg.GetLiveStreamInfo().GetLength(); }, 0},
      {"GetCurrentStreamUrl", [&] { return cfg.GetCurrentStreamUrl().GetLength(); }, 0},
      {"StartTalk", [&] { return talk.StartTalk(); }, -1},
      {"StopTalk", [&] { return talk.StopTalk(); }, -1},
      {"SendTalkAudio", [&] { return talk.SendTalkAudio("ab", 2); }, -1},
      {"GetTalkStatus", [&] { return talk.GetTalkStatus(); }, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.want) << c.what;
}

TEST(FeatureInterfaces, TalkFollowsTheCamerasStatus) {
  Session s;
  ITalk* talk = s.Get<ITalk>("ITalk");
  EXPECT_EQ(talk->GetTalkStatus(), 0);
  EXPECT_EQ(talk->SendTalkAudio("pcm", 3), -1);
  s.cam.autoReply = false;  // the camera has not answered yet
  int ret = 99;
  EXPECT_EQ(s.SentBy([&] { return talk->StartTalk(); }, &ret), "cmd=startspeak\r\n");
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(talk->GetTalkStatus(), 1);
  EXPECT_EQ(s.SentBy([&] { return talk->StartTalk(); }, &ret), "");
  EXPECT_EQ(ret, -1);
  EXPECT_EQ(talk->SendTalkAudio("pcm", 3), -1);  // not talking yet
  EXPECT_EQ(s.SentBy([&] { return talk->StopTalk(); }, &ret), "cmd=stopspeak\r\n");
  EXPECT_EQ(ret, 0);
}

TEST(FeatureInterfaces, LiveStreamConfiguration) {
  Session s;
  ILiveStreamCfg* cfg = s.Get<ILiveStreamCfg>("ILiveStreamCfg");
  EXPECT_EQ(cfg->SetStreamUrl("media=1/channel=1&level=1"), 0);
  EXPECT_STREQ(s.h->GetStreamPath().c_str(), "media=1/channel=1&level=1");
  EXPECT_STREQ(cfg->GetCurrentStreamUrl().c_str(), s.h->GetCurrentStreamUrl().c_str());
  s.cam.Push(Pushed("cmd=livestreaminfo\r\ndevcount=1\r\ndev0_name=cam\r\ndev0_streamcount=1\r\n"
                    "dev0_stream0_name=main\r\ndev0_stream0_encoder=H264\r\ndev0_stream0_url=media=0\r\n"));
  CStringEx info = cfg->GetLiveStreamInfo();
  EXPECT_STREQ(info.c_str(), s.h->GetLiveStreamInfo().c_str());

  CArrayEx devs;
  ILiveStreamCfg::CAutoDelete guard(devs);
  ASSERT_EQ(ILiveStreamCfg::ParseInfo(info, devs), 0);
  ASSERT_EQ(devs.GetCount(), 1);
  auto* dev = static_cast<tagStreamDev*>(devs.GetAt(0));
  EXPECT_STREQ(dev->name.c_str(), "cam");
  ASSERT_EQ(dev->streams.GetCount(), 1);
  POSITION pos = dev->streams.GetHeadPosition();
  auto* stream = static_cast<tagStreamInfo*>(dev->streams.GetNext(pos));
  EXPECT_STREQ(stream->url.c_str(), "media=0");
}

TEST(FeatureInterfaces, ParseInfoRefusesAFilledArrayUntouched) {
  CArrayEx devs;
  auto* mine = new tagStreamDev;
  mine->name = "mine";
  devs.Add(mine);
  BaseTraceCapture capture;
  EXPECT_EQ(ILiveStreamCfg::ParseInfo("devcount=2\r\ndev0_name=a\r\ndev1_name=b\r\n", devs), -1);
  EXPECT_TRUE(HasExactLine(capture.Take(), "3|CArrayEx must be empty! nc=1"));
  ASSERT_EQ(devs.GetCount(), 1);
  EXPECT_EQ(devs.GetAt(0), mine);
  {
    ILiveStreamCfg::CAutoDelete first(devs);
    ILiveStreamCfg::CAutoDelete second(first);  // shares the array; the second release finds it empty
  }
  EXPECT_EQ(devs.GetCount(), 0);
  EXPECT_EQ(ILiveStreamCfg::ParseInfo("devcount=2\r\ndev0_name=a\r\ndev1_name=b\r\n", devs), 0);
  EXPECT_EQ(devs.GetCount(), 2);
  ILiveStreamCfg::CAutoDelete release(devs);
}

}  // namespace

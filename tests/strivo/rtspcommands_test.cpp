// Device text commands, camera parameter texts and ajax inside the RTSP
// session: framing, the SDK-version gate, rights, PTZ words and listener
// routing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base_trace_capture.h"
#include "rtsp_script_camera.h"
#include "rtspclienthandler.h"
#include "support/text_lines.h"

namespace {

// Holds a client handler wired to a scripted camera. With start true the handshake is over when
// the constructor returns, so a test can send at once. With start false nothing has been sent yet,
// and the test can still change the camera's replies before it calls StartSession.
struct Session {
  std::unique_ptr<CRtspClientHandler> h = std::make_unique<CRtspClientHandler>();
  ScriptCamera cam;

  // The handler and the camera point at each other: the camera gets a plain pointer from h.get(),
  // and h stays the owner.
  explicit Session(bool start = true) {
    cam.handler = h.get();
    h->SetServer("127.0.0.1", 554);
    h->SetCallback(&cam);
    h->SetStreamPath("media=0/channel=1&level=0");
    if (start) {
      h->Play();
      h->StartSession("user", "pw");
      cam.Pump();
    }
  }
  // Tests take this count before a call and compare it afterwards, so a refused call shows as an
  // unchanged count.
  size_t Sent() const { return cam.requests.size(); }
  // Needs at least one recorded request. Each further send changes what it gives, so compare it
  // before the next call.
  const ScriptCamera::Request& Back() const { return cam.requests.back(); }
};

// A message the camera sends on its own, with its body.
std::string Pushed(const std::string& body) {
  // The length is taken from the body, so the two cannot disagree:
  // "cmd=ptzspeed\r\nptzspeed=3\r\n" gives 14 + 12 = 26.
  return "SET_PARAMETER rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: 70\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

using vyrtest::HasExactLine;

// Calls are logged into one shared journal to check the order across listeners.
struct Journal {
  std::vector<std::string> calls;
};

// Serves as the listener for one parameter request and logs "get" or "set" according to which
// callback ran.
class AckListener : public IDeviceCommandAckListener {
 public:
  explicit AckListener(Journal* j) : journal(j) {}
  int OnGetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx reply) override {
    journal->calls.push_back("get");
    // The handler passes the listener back as an argument; this checks that it is the same object
    // the request was sent with.
    selfOk = self == this;
    lastReply = reply.c_str();
    (void)request;
    return 0;
  }
  int OnSetRequestAck(IDeviceCommandAckListener* self, CStringEx, CStringEx) override {
    journal->calls.push_back("set");
    selfOk = self == this;
    return 0;
  }
  // Not owned: the journal has to outlive the listener, so tests declare it first.
  Journal* journal;
  // Starts false, so a true value also proves that a callback ran.
  bool selfOk = false;
  std::string lastReply;
};

// The name goes into the journal, which lets two instances be told apart and their order be
// checked.
class QxpListener : public IQivCmdListener {
 public:
  QxpListener(Journal* j, std::string n) : journal(j), name(std::move(n)) {}
  void OnQivCmdAck(const char* request, const char* reply) override {
    journal->calls.push_back(name);
    // Both texts are copied into strings, so a test can read them after Pump has returned.
    lastRequest = request;
    lastReply = reply;
  }
  Journal* journal;
  std::string name;
  std::string lastRequest, lastReply;
};

// Receives the request and the reply as parsed objects and keeps one field of each as a string,
// for reading after the call.
class AjaxListener : public IAjaxListener {
 public:
  AjaxListener(Journal* j, std::string n) : journal(j), name(std::move(n)) {}
  void OnAjaxAck(CTextProtocol* request, CTextProtocol* reply) override {
    journal->calls.push_back(name);
    url = request->GetString("ajaxUrl", "").c_str();
    result = reply->GetString("result", "").c_str();
  }
  Journal* journal;
  std::string name;
  std::string url, result;
};

TEST(RtspCommands, FramingOfTextParametersAndCommands) {
  Session s;
  // Read before the first send: the two requests below must then carry this number plus 1 and plus
  // 2, from one counter shared by parameters and commands.
  int cseq = s.Back().cseq;
  EXPECT_EQ(s.h->SendSetParameter("cmd=notify\r\n"), 0);
  EXPECT_EQ(s.Back().text, "SET_PARAMETER RTSP/1.0\r\nCSeq: " + std::to_string(cseq + 1) +
                               "\r\nContent-Length: 12\r\nContent-Type: text/parameters\r\n\r\ncmd=notify\r\n");
  // The caller's text has no line end here. The sender adds CR LF and counts it, so 10 characters
  // give a Content-Length of 12, while the parameter text above brought its own CR LF.
  EXPECT_EQ(s.h->SendQxpCmd("reboot -n1"), 0);  // 10 characters
  EXPECT_EQ(s.Back().text, "CMD * RTSP/1.0\r\nCSeq: " + std::to_string(cseq + 2) +
                               "\r\nAccept:TEXT/QXP\r\nContent-Length:12\r\n\r\nreboot -n1\r\n");
  s.cam.Pump();
  EXPECT_TRUE(s.cam.errors.empty());
  // Zero after the pump means that both replies were matched to their requests.
  EXPECT_EQ(s.h->GetPendingRequestCount(), 0);
}

TEST(RtspCommands, WithoutSdkVersionOnlyCommandsGoOut) {
  Session s(false);
  // Replaces the headers of the OPTIONS reply, so it has to be set before the session starts. With
  // only a Public line in them, the handler finds no SDK version.
  s.cam.optionsHeaders = "Public: OPTIONS, DESCRIBE, SETUP, PLAY, CMD\r\n";
  s.h->StartSession("user", "pw");
  s.cam.Pump();
  ASSERT_FALSE(s.h->HasSdkVersion());
  size_t n = s.Sent();
  Journal j;
  AckListener ack(&j);
  EXPECT_EQ(s.h->SendGetParameter("cmd=fps\r\n"), -1);
  EXPECT_EQ(s.h->SendSetRequest(&ack, "cmd=irled\r\n"), -1);
  EXPECT_EQ(s.h->AddRtspAjax("http://127.0.0.1/x"), -1);
  EXPECT_EQ(s.Sent(), n);
  // The refused SendSetRequest must not leave its listener waiting for a reply that cannot come.
  EXPECT_EQ(s.h->GetPendingCommandCount(), 0);
  // A command still goes out, with the next CSeq: the refusals used none.
  int last = s.Back().cseq;
  EXPECT_EQ(s.h->SendQxpCmd("timecfg -act get"), 0);
  EXPECT_EQ(s.Back().cseq, last + 1);
}

TEST(RtspCommands, PtzWords) {
  Session s;
  ASSERT_EQ(s.h->IsAuthReady(), 1);
  struct Case {
    const char* word;
    int result;
    const char* sent;  // null: nothing sent
  };
  // Words match in any letter case and go out in lower case: "UP" becomes dir=up. Unknown and
  // empty words give -1 and send nothing.
  const Case cases[] = {
      {"UP", 0, "cmd=ptz\r\ndir=up\r\n"},
      {"LeftRight", 0, "cmd=ptz\r\ndir=leftright\r\n"},
      {"stop", 0, "cmd=ptz\r\ndir=stop\r\n"},
      {"north", -1, nullptr},
      {"", -1, nullptr},
  };
  BaseTraceCapture capture;
  for (const auto& c : cases) {
    size_t n = s.Sent();
    EXPECT_EQ(s.h->MovePtz(c.word), c.result) << c.word;
    if (c.sent == nullptr) {
      EXPECT_EQ(s.Sent(), n) << c.word;
    } else {
      // Stops the test if nothing went out, because Back() would then show the request of an
      // earlier case.
      ASSERT_EQ(s.Sent(), n + 1) << c.word;
      EXPECT_EQ(s.Back().body, c.sent);
    }
  }
  // An unknown word is logged with the same text as a device that is not ready, although this
  // session is ready.
  EXPECT_TRUE(HasExactLine(capture.Take(), "3|skip ptz cmd(north) due to device not ready or auth"));
  EXPECT_EQ(s.h->SendPtzCmd(8), -1);
}

TEST(RtspCommands, PtzSpeed) {
  Session s;
  // The camera reports speed 3 by itself, which gives the handler a known value for the
  // "unchanged" case below.
  s.cam.Push(Pushed("cmd=ptzspeed\r\nptzspeed=3\r\n"));
  BaseTraceCapture capture;
  size_t n = s.Sent();
  // 6 and 0 lie just outside what is accepted, while 5 still goes out below.
  EXPECT_EQ(s.h->SetPtzSpeed(6), -1);
  EXPECT_EQ(s.h->SetPtzSpeed(0), -1);
  // A result of 0 does not prove that a request was sent: the speed the camera already has is
  // accepted without one.
  EXPECT_EQ(s.h->SetPtzSpeed(3), 0);  // unchanged
  EXPECT_EQ(s.Sent(), n);
  EXPECT_TRUE(HasExactLine(capture.Take(), "3|invalid ptz speed(6)"));
  EXPECT_EQ(s.h->SetPtzSpeed(5), 0);
  EXPECT_EQ(s.Back().body, "cmd=ptzspeed\r\nptzspeed=5\r\n");
}

TEST(RtspCommands, SettersNeedReadinessAndRights) {
  struct Rights {
    const char* action;
    bool ptz, videocfg;
  };
  // The last entry leaves videocfg out altogether, and a missing right counts as not granted.
  const Rights rights[] = {
      {"cmd=action\r\nptz=1\r\nvideocfg=1\r\n", true, true},
      {"cmd=action\r\nptz=0\r\nvideocfg=1\r\n", false, true},
      {"cmd=action\r\nptz=1\r\n", true, false},
  };
  for (const auto& r : rights) {
    Session s(false);
    // The rights come from the camera's answer to "action", so the body must be in place before
    // StartSession and Pump.
    s.cam.paramBodies["action"] = r.action;
    s.h->Play();
    s.h->StartSession("user", "pw");
    s.cam.Pump();
    // True only if the call gave 0 and exactly one request went out, so a silent success counts as
    // a failure.
    auto sends = [&s](auto&& call) {
      size_t n = s.Sent();
      int ret = call();
      return ret == 0 && s.Sent() == n + 1;
    };
    EXPECT_EQ(sends([&] { return s.h->MovePtz("up"); }), r.ptz) << r.action;
    // The 2 must differ from the speed the handler knows, or the call would give 0 without sending
    // and the helper would report false.
    EXPECT_EQ(sends([&] { return s.h->SetPtzSpeed(2); }), r.ptz) << r.action;
    EXPECT_EQ(sends([&] { return s.h->SetIRLed(1, 0); }), r.videocfg) << r.action;
    EXPECT_EQ(sends([&] { return s.h->SetVideoMirror(1, 1); }), r.videocfg) << r.action;
    EXPECT_EQ(sends([&] { return s.h->SetVideoColor(1, 2, 3, 4); }), r.videocfg) << r.action;
    // Light mode and bit rate depend on neither right, so they go out in all three cases.
    EXPECT_TRUE(sends([&] { return s.h->SetLightMode(2); })) << r.action;
    EXPECT_TRUE(sends([&] { return s.h->SetBps("low"); })) << r.action;
  }
  // Before the rights are known every setter refuses.
  Session early(false);
  // This session was neither played nor started, so the handler has no answer to "action" to go
  // by.
  EXPECT_EQ(early.h->SetLightMode(1), -1);
  EXPECT_EQ(early.h->SetBps("x"), -1);
  tagBpsInfo bps;
  EXPECT_EQ(early.h->GetBps(bps), -1);
  EXPECT_EQ(early.h->MovePtz("up"), -1);
  EXPECT_TRUE(early.cam.requests.empty());
}

TEST(RtspCommands, SetterBodies) {
  Session s;
  s.h->SetIRLed(1, 0);
  EXPECT_EQ(s.Back().body, "cmd=irled\r\nautomode=1\r\nopen=0\r\n");
  s.h->SetVideoMirror(0, 1);
  EXPECT_EQ(s.Back().body, "cmd=videomirror\r\nhmirror=0\r\nvmirror=1\r\n");
  // Four different values, so that two swapped arguments would show up in the body.
  s.h->SetVideoColor(10, 20, 30, 40);
  EXPECT_EQ(s.Back().body, "cmd=videocolor\r\nbrightness=10\r\ncontrast=20\r\nhue=30\r\nsaturation=40\r\n");
  s.h->SetLightMode(2);
  EXPECT_EQ(s.Back().body, "cmd=lightmode\r\nmode=2\r\n");
  s.h->SetBps("low");
  EXPECT_EQ(s.Back().body, "cmd=bps\r\nname=low\r\n");
  // The address goes into the body unescaped, with its own "?" and "=".
  s.h->AddRtspAjax("http://127.0.0.1/a?b=1");
  EXPECT_EQ(s.Back().body, "cmd=ajax\r\najaxUrl=http://127.0.0.1/a?b=1\r\n");
  EXPECT_EQ(s.Back().method, "SET_PARAMETER");
  // Getters read what the camera reported.
  s.cam.Push(Pushed("cmd=videocolor\r\nbrightness=1\r\ncontrast=2\r\nhue=3\r\nsaturation=4\r\n"));
  // Starting at -1 makes an output that the getter leaves untouched fail the comparison.
  int b = -1, c = -1, h = -1, sa = -1;
  // Gives the reported 1 to 4 and not the 10 to 40 sent above: sending a setting does not change
  // what the getter returns.
  EXPECT_EQ(s.h->GetVideoColor(&b, &c, &h, &sa), 0);
  EXPECT_EQ(std::vector<int>({b, c, h, sa}), std::vector<int>({1, 2, 3, 4}));
  tagBpsInfo bps;
  EXPECT_EQ(s.h->GetBps(bps), 0);
  // Still "high" although "low" was sent above, since no later report has changed it.
  EXPECT_EQ(bps.name, CStringEx("high"));
}

TEST(RtspCommands, ListenersAreRoutedOnceInOrder) {
  Session s;
  Journal j;
  AckListener ack(&j);
  QxpListener first(&j, "qxp1"), second(&j, "qxp2");
  AjaxListener ajax(&j, "ajax");
  EXPECT_EQ(s.h->AddQivCmdListener(&first), 0);
  EXPECT_EQ(s.h->AddQivCmdListener(&second), 0);
  // The second registration also leaves the place alone: the calls below still come as qxp2, qxp1.
  EXPECT_EQ(s.h->AddQivCmdListener(&first), 0);  // duplicate: kept once
  EXPECT_EQ(s.h->AddAjaxListener(&ajax), 0);
  EXPECT_EQ(s.h->AddAjaxListener(&ajax), 0);
  EXPECT_EQ(s.h->AddAjaxListener(nullptr), -1);

  // GET_PARAMETER through the command sender: its listener, then the QXP
  // listeners newest first.
  s.cam.paramBodies["ptzpreset"] = "cmd=ptzpreset\r\nsupport=0\r\n";
  EXPECT_EQ(s.h->SendGetRequest(&ack, "cmd=ptzpreset\r\n"), 0);
  // The listener is held from the send until the reply has been handled, and the count falls back
  // to 0 after the pump.
  EXPECT_EQ(s.h->GetPendingCommandCount(), 1);
  s.cam.Pump();
  EXPECT_EQ(j.calls, (std::vector<std::string>{"get", "qxp2", "qxp1"}));
  EXPECT_TRUE(ack.selfOk);
  EXPECT_NE(ack.lastReply.find("cmd=ptzpreset\r\nsupport=0\r\n"), std::string::npos);
  EXPECT_EQ(s.h->GetPendingCommandCount(), 0);

  j.calls.clear();
  EXPECT_EQ(s.h->SendSetRequest(&ack, "cmd=irled\r\nautomode=0\r\nopen=1\r\n"), 0);
  s.cam.Pump();
  EXPECT_EQ(j.calls, (std::vector<std::string>{"set", "qxp2", "qxp1"}));

  // Ajax replies reach only the ajax listener, once.
  j.calls.clear();
  s.cam.paramBodies["ajax"] = "cmd=ajax\r\nresult=ok\r\n";
  EXPECT_EQ(s.h->AddRtspAjax("http://127.0.0.1/ptz.cgi"), 0);
  s.cam.Pump();
  EXPECT_EQ(j.calls, std::vector<std::string>{"ajax"});
  EXPECT_EQ(ajax.url, "http://127.0.0.1/ptz.cgi");
  EXPECT_EQ(ajax.result, "ok");

  // CMD replies reach the QXP listeners with the raw texts.
  j.calls.clear();
  s.h->SendQxpCmd("timecfg -act get");
  s.cam.Pump();
  EXPECT_EQ(j.calls, (std::vector<std::string>{"qxp2", "qxp1"}));
  // 15 characters cover the start line and its CR, so the listener got the whole request text and
  // not just the command.
  EXPECT_EQ(first.lastRequest.substr(0, 15), "CMD * RTSP/1.0\r");
  EXPECT_EQ(first.lastReply.substr(0, 17), "RTSP/1.0 200 OK\r\n");

  // The keep-alive OPTIONS reaches nobody; its reply makes the client ask
  // "notify" and "action" again, and those two replies do.
  j.calls.clear();
  s.h->SendKeepAlive();
  s.cam.Pump();
  // Two replies with two listeners each make four entries.
  EXPECT_EQ(j.calls, (std::vector<std::string>{"qxp2", "qxp1", "qxp2", "qxp1"}));

  EXPECT_EQ(s.h->RemoveQivCmdListener(&second), 0);
  EXPECT_EQ(s.h->RemoveQivCmdListener(&second), -1);
  EXPECT_EQ(s.h->RemoveAjaxListener(&ajax), 0);
  // Made only now, so the trace holds just the second, failing removal of the ajax listener.
  BaseTraceCapture capture;
  EXPECT_EQ(s.h->RemoveAjaxListener(&ajax), -1);
  EXPECT_TRUE(HasExactLine(capture.Take(), "3|no find listener"));
  j.calls.clear();
  s.h->SendQxpCmd("x");
  s.cam.Pump();
  EXPECT_EQ(j.calls, std::vector<std::string>{"qxp1"});
}

TEST(RtspCommands, PendingCommandsAreDroppedWithTheHandler) {
  // The journal and the listener live outside the inner block, so they still exist while the
  // handler is destroyed.
  Journal j;
  AckListener ack(&j);
  BaseTraceCapture capture;
  {
    Session s;
    // Without automatic replies the first request stays pending until the session ends.
    s.cam.autoReply = false;
    EXPECT_EQ(s.h->SendGetRequest(&ack, "cmd=fps\r\n"), 0);
    // A failed send keeps no listener.
    s.cam.outputResult = -1;
    EXPECT_EQ(s.h->SendGetRequest(&ack, "cmd=bps\r\n"), -1);
    EXPECT_EQ(s.h->GetPendingCommandCount(), 1);
  }
  // Destroying the handler drops the waiting listener without calling it; the trace line below
  // comes from that same destruction, so it can only be read after the block.
  EXPECT_TRUE(j.calls.empty());
  EXPECT_TRUE(HasExactLine(capture.Take(), "3|has pending command,count=1"));
}

TEST(RtspCommands, FeatureInterfacesByExactName) {
  Session s(false);
  BaseTraceCapture capture;
  EXPECT_EQ(s.h->GetInterface(nullptr), nullptr);
  // A name that is not known gives null and a trace line, not an error code.
  EXPECT_EQ(s.h->GetInterface("iptz"), nullptr);
  EXPECT_TRUE(HasExactLine(capture.Take(), "3|unsupported interfaceName[iptz]"));
}

}  // namespace

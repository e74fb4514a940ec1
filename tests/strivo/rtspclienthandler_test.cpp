// The RTSP client session against an in-memory camera: request texts, the
// order of the session, CSeq matching, authentication, errors, pause, seek,
// teardown, talk and the notifications.
#include "rtspclienthandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base_trace_capture.h"
#include "crypt/digestaccessauth.h"
#include "crypt/rtspauth.h"
#include "rtsp_script_camera.h"

namespace {

constexpr char kPath[] = "media=0/channel=1&level=0";

struct Session {
  std::unique_ptr<CRtspClientHandler> h = std::make_unique<CRtspClientHandler>();
  ScriptCamera cam;

  Session() {
    cam.handler = h.get();
    h->SetServer("127.0.0.1", 554);
    h->SetCallback(&cam);
    h->SetStreamPath(kPath);
  }
  void Start(bool playFirst = true, const char* user = "user", const char* password = "pw") {
    if (playFirst) h->Play();
    h->StartSession(user, password);
    cam.Pump();
  }
};

// A camera that speaks plain RTSP (no text commands, no SDK version).
void MakePlainCamera(ScriptCamera& cam) {
  cam.optionsHeaders = "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE\r\n";
  cam.describeHeaders = "";
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(RtspClientHandler, VendorCameraRunsThroughToPlayInOrder) {
  Session s;
  s.h->SetLoginInUrl(true);  // the maker's camera, as its device connects it
  s.Start();
  std::vector<std::string> want = {
      "OPTIONS 1",           "DESCRIBE 2",     "SET_PARAMETER 3 notify", "GET_PARAMETER 4 action",
      "GET_PARAMETER 5 fps", "GET_PARAMETER 6 bps", "SETUP 7",          "SETUP 8",
      "PLAY 9",
  };
  EXPECT_EQ(s.cam.Summary(), want);
  EXPECT_TRUE(s.cam.errors.empty());
  EXPECT_EQ(s.h->GetPlayState(), 2);
  EXPECT_EQ(s.h->GetPendingRequestCount(), 0);  // every reply found its request

  // Byte-exact request texts.
  EXPECT_EQ(s.cam.requests[0].text,
            "OPTIONS rtsp://user:pw@127.0.0.1:554/media=0/channel=1&level=0 RTSP/1.0\r\nCSeq: 1\r\n"
            "User-Agent: Korvix VYR\r\nPrivate: NOTIFY,SDK_Version_1\r\n\r\n");
  EXPECT_EQ(s.cam.requests[1].text,
            "DESCRIBE rtsp://admin:@127.0.0.1:554/media=0/channel=1&level=0 RTSP/1.0\r\nCSeq: 2\r\n"
            "Accept: application / sdp\r\nUser-Agent: Korvix VYR\r\n\r\n");
  EXPECT_EQ(s.cam.requests[2].text,
            "SET_PARAMETER RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 12\r\nContent-Type: text/parameters\r\n\r\n"
            "cmd=notify\r\n");
  // A command camera gets its credentials inside the SETUP URL.
  EXPECT_EQ(s.cam.requests[6].text,
            "SETUP rtsp://user:pw@127.0.0.1:554/media=0/channel=1&level=0/trackID=0 RTSP/1.0\r\nCSeq: 7\r\n"
            "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
  EXPECT_EQ(s.cam.requests[7].text,
            "SETUP rtsp://user:pw@127.0.0.1:554/media=0/channel=1&level=0/trackID=1 RTSP/1.0\r\nCSeq: 8\r\n"
            "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\nSession: 12345678\r\n\r\n");
  EXPECT_EQ(s.cam.requests[8].text,
            "PLAY rtsp://127.0.0.1:554/media=0/channel=1&level=0/ RTSP/1.0\r\nCSeq: 9\r\nUser-Agent: Korvix VYR\r\n"
            "Session: 12345678\r\nRange: npt=0.000-\r\n\r\n");

  // Connected first, then StartWorking from the rights and again from PLAY.
  ASSERT_FALSE(s.cam.msgs.empty());
  EXPECT_EQ(s.cam.msgs.front(), eRtspMsg_Connected);
  EXPECT_EQ(std::count(s.cam.msgs.begin(), s.cam.msgs.end(), eRtspMsg_StartWorking), 2);
  EXPECT_EQ(std::count(s.cam.msgs.begin(), s.cam.msgs.end(), eRtspMsg_FpsChanged), 1);
  EXPECT_EQ(s.h->GetVideoSize(), CSize(640, 480));
  EXPECT_EQ(s.h->GetFps(), 20);
  EXPECT_TRUE(s.h->SupportsPause());
  EXPECT_EQ(s.h->GetBoard().GetBoardType(), eBoardType_MIPS);
}

TEST(RtspClientHandler, PlayAfterTheSetupsGoesOutAtOnce) {
  Session s;
  s.Start(false);
  // Without Play the session stops after DESCRIBE... which is only sent by Play.
  EXPECT_EQ(s.cam.Count("DESCRIBE"), 0);
  EXPECT_EQ(s.h->Play(), 0);
  s.cam.Pump();
  EXPECT_EQ(s.cam.Count("PLAY"), 1);
  EXPECT_EQ(s.h->GetPlayState(), 2);
}

TEST(RtspClientHandler, PlainCameraGetsNoTextParametersAndADigestLineOnSetup) {
  Session s;
  MakePlainCamera(s.cam);
  s.cam.sdp =
      "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framesize:96 320-240\r\na=control:trackID=0\r\n";
  s.Start();
  std::vector<std::string> want = {"OPTIONS 1", "DESCRIBE 2", "SETUP 3", "PLAY 4"};
  EXPECT_EQ(s.cam.Summary(), want);
  EXPECT_EQ(s.cam.requests[2].text,
            "SETUP rtsp://127.0.0.1:554/media=0/channel=1&level=0/trackID=0 RTSP/1.0\r\nCSeq: 3\r\n" +
                std::string(CRtspAuth::DigestLine("user", "pw", "", "", "SETUP",
                                                  "rtsp://127.0.0.1:554/media=0/channel=1&level=0/")) +
                "User-Agent: Korvix VYR\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
  // Without audio the video SETUP reply alone makes the session ready.
  EXPECT_EQ(s.h->GetPlayState(), 2);
  // Text parameters are refused and use no CSeq.
  EXPECT_EQ(s.h->SendGetParameter("cmd=fps\r\n"), -1);
  EXPECT_EQ(s.h->SendKeepAlive(), 0);
  EXPECT_EQ(s.cam.requests.back().cseq, 5);
}

TEST(RtspClientHandler, ContentBaseGetsASlashAndIsCutFromTheControl) {
  Session s;
  MakePlainCamera(s.cam);
  s.cam.contentBase = "rtsp://127.0.0.1:554/live";
  s.cam.sdp =
      "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:rtsp://127.0.0.1:554/live/track1\r\n"
      "m=audio 0 RTP/AVP 8\r\na=control:track2\r\n";
  // The header name in another case is found too.
  s.cam.script = [&s](const ScriptCamera::Request& r) -> std::optional<std::string> {
    if (r.method != "DESCRIBE") return std::nullopt;
    return ScriptCamera::Reply(r.cseq, "200 OK", "content-BASE: rtsp://127.0.0.1:554/live\r\n", s.cam.sdp);
  };
  s.Start();
  const auto* setup = &s.cam.requests[2];
  ASSERT_EQ(setup->method, "SETUP");
  EXPECT_EQ(setup->text.substr(0, setup->text.find("\r\n")), "SETUP rtsp://127.0.0.1:554/live/track1 RTSP/1.0");
  EXPECT_EQ(s.h->GetContentBase(), CStringEx("rtsp://127.0.0.1:554/live/"));
  const auto* audio = s.cam.Last("SETUP");
  EXPECT_TRUE(Contains(audio->text, "SETUP rtsp://127.0.0.1:554/live/track2 RTSP/1.0\r\n"));
  EXPECT_TRUE(Contains(audio->text, "\r\nSession: 12345678\r\n"));
  EXPECT_EQ(s.cam.Count("PLAY"), 1);
}

TEST(RtspClientHandler, SessionIdEndsAtSemicolonOrLineEnd) {
  struct Case {
    std::string header;
    std::string want;
  };
  const Case cases[] = {
      {"Session: 12345678;timeout=60\r\n", "12345678"},
      {"Session: abc+def_12\r\nServer: x;y\r\n", "abc+def_12"},  // no ";" on its line
      {"Session: " + std::string(80, 'a') + "\r\n", std::string(63, 'a')},
  };
  for (const auto& c : cases) {
    Session s;
    s.cam.sessionHeader = c.header;
    s.Start();
    EXPECT_EQ(std::string(s.h->GetVideoSession().c_str()), c.want) << c.header;
    EXPECT_TRUE(Contains(s.cam.Last("PLAY")->text, "\r\nSession: " + c.want + "\r\n"));
  }
}

TEST(RtspClientHandler, DigestChallengeIsAnsweredOnce) {
  Session s;
  MakePlainCamera(s.cam);
  int describes = 0;
  s.cam.script = [&describes](const ScriptCamera::Request& r) -> std::optional<std::string> {
    if (r.method != "DESCRIBE") return std::nullopt;
    ++describes;
    return ScriptCamera::Reply(r.cseq, "401 Unauthorized",
                               "WWW-Authenticate: Digest realm=\"cam realm\" , nonce=\"0123456789abcdef\", qop=\"auth\"\r\n");
  };
  s.Start(true, "user", "pw");
  EXPECT_EQ(describes, 2);
  ASSERT_EQ(s.cam.errors, std::vector<int>{4});
  // A camera without device commands: no account in its URL.
  const std::string url = "rtsp://127.0.0.1:554/media=0/channel=1&level=0";
  CDigestAccessAuth auth;
  CStringEx response = auth.CreateResponse("cam realm", "0123456789abcdef", "DESCRIBE", url.c_str(), "user", "pw");
  EXPECT_TRUE(Contains(s.cam.Last("DESCRIBE")->text,
                       "\r\nAuthorization: Digest username=\"user\", realm=\"cam realm\", nonce=\"0123456789abcdef\", "
                       "uri=\"" + url + "\", response=\"" + response.c_str() + "\"\r\n\r\n"));
}

TEST(RtspClientHandler, DigestSessionSignsSetupAndPlay) {
  Session s;
  MakePlainCamera(s.cam);
  s.cam.contentBase = "rtsp://127.0.0.1:554/media/";
  s.cam.sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:stream=0\r\n";
  s.cam.script = [](const ScriptCamera::Request& r) -> std::optional<std::string> {
    if (r.method == "DESCRIBE" && !Contains(r.text, "Authorization: Digest")) {
      return ScriptCamera::Reply(r.cseq, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"R\", nonce=\"N1\"\r\n");
    }
    return std::nullopt;
  };
  s.Start();
  EXPECT_TRUE(s.cam.errors.empty());
  std::string base = "rtsp://127.0.0.1:554/media/";
  EXPECT_TRUE(Contains(s.cam.Last("SETUP")->text,
                       std::string(CRtspAuth::DigestLine("user", "pw", "R", "N1", "SETUP", base.c_str()))));
  EXPECT_TRUE(Contains(s.cam.Last("PLAY")->text,
                       std::string(CRtspAuth::DigestLine("user", "pw", "R", "N1", "PLAY", base.c_str()))));
}

// A stream URL with a query, as ONVIF cameras give it, and a Content-Base
// without it: the SETUPs and the PLAY go to the base, and so does every
// later request on the session (the camera finds no media at the stream's
// URL and would keep the session until its time-out).
TEST(RtspClientHandler, EveryRequestOnTheSessionNamesItsControlUrl) {
  const std::string base = "rtsp://127.0.0.1:554/stream2/";
  struct Case {
    const char* name;
    bool pause;  // the camera lists PAUSE
    std::function<void(CRtspClientHandler&)> act;
    const char* method;
  } cases[] = {
      {"Pause", true, [](CRtspClientHandler& h) { h.Pause(); }, "PAUSE"},
      {"Pause without PAUSE", false, [](CRtspClientHandler& h) { h.Pause(); }, "TEARDOWN"},
      {"Teardown", true, [](CRtspClientHandler& h) { h.Teardown(); }, "TEARDOWN"},
      {"Seek", true, [](CRtspClientHandler& h) { h.Seek(4.0); }, "PLAY"},
      {"keep-alive", true, [](CRtspClientHandler& h) { h.SendKeepAlive(); }, "OPTIONS"},
      {"position query", true, [](CRtspClientHandler& h) { h.QueryVodPosition(); }, "GET_PARAMETER"},
      {"playback parameter", true, [](CRtspClientHandler& h) { h.SetVodParam("speed", 2); }, "SET_PARAMETER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    MakePlainCamera(s.cam);
    s.cam.optionsHeaders = c.pause ? "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER\r\n"
                                   : "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n";
    s.h->SetStreamPath("stream2?transportmode=unicast&profile=Profile_2");
    s.cam.contentBase = base;
    s.cam.sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n";
    s.Start();
    ASSERT_EQ(s.h->GetPlayState(), 2);
    EXPECT_EQ(s.cam.Last("SETUP")->text.rfind("SETUP " + base + "stream=0 RTSP/1.0\r\n", 0), 0u);
    EXPECT_EQ(s.cam.Last("PLAY")->text.rfind("PLAY " + base + " RTSP/1.0\r\n", 0), 0u);
    const size_t before = s.cam.requests.size();
    c.act(*s.h);
    ASSERT_GT(s.cam.requests.size(), before);
    for (size_t i = before; i < s.cam.requests.size(); ++i) {
      const ScriptCamera::Request& r = s.cam.requests[i];
      EXPECT_EQ(r.text.rfind(r.method + " " + base + " RTSP/1.0\r\n", 0), 0u) << r.text;
      EXPECT_TRUE(Contains(r.text, "\r\nSession: 12345678\r\n")) << r.text;
    }
    EXPECT_EQ(s.cam.requests.back().method, c.method);
  }
}

// The aggregate control URL, where PLAY and every later request on the
// session go: the description's session-level a=control, absolute or
// relative to the base, else the base; the base is Content-Base, else
// Content-Location, else the stream URL.
TEST(RtspClientHandler, TheSessionsRequestsGoToItsAggregateControlUrl) {
  struct Case {
    const char* name;
    const char* headers;         // of the DESCRIBE reply
    const char* sessionControl;  // the description's session-level line, "" none
    const char* setup;           // the video SETUP's URL
    const char* aggregate;       // PLAY's, PAUSE's, TEARDOWN's and the keep-alive's
  } cases[] = {
      {"base only", "Content-Base: rtsp://127.0.0.1:554/s/\r\n", "", "rtsp://127.0.0.1:554/s/stream=0",
       "rtsp://127.0.0.1:554/s/"},
      {"control *", "Content-Base: rtsp://127.0.0.1:554/s/\r\n", "a=control:*\r\n",
       "rtsp://127.0.0.1:554/s/stream=0", "rtsp://127.0.0.1:554/s/"},
      {"absolute control", "Content-Base: rtsp://127.0.0.1:554/s/\r\n",
       "a=control:rtsp://127.0.0.1:554/s/?transportmode=unicast\r\n", "rtsp://127.0.0.1:554/s/stream=0",
       "rtsp://127.0.0.1:554/s/?transportmode=unicast"},
      {"relative control", "Content-Base: rtsp://127.0.0.1:554/s/\r\n", "a=control:all\r\n",
       "rtsp://127.0.0.1:554/s/stream=0", "rtsp://127.0.0.1:554/s/all"},
      {"Content-Location", "Content-Location: rtsp://127.0.0.1:554/loc/\r\n", "",
       "rtsp://127.0.0.1:554/loc/stream=0", "rtsp://127.0.0.1:554/loc/"},
      {"no base", "", "", "rtsp://127.0.0.1:554/live/stream=0", "rtsp://127.0.0.1:554/live/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    MakePlainCamera(s.cam);
    s.cam.optionsHeaders = "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER\r\n";
    s.h->SetStreamPath("live");
    const std::string sdp = std::string("v=0\r\ns=-\r\n") + c.sessionControl +
                            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n";
    const std::string headers = c.headers;
    s.cam.script = [&](const ScriptCamera::Request& r) -> std::optional<std::string> {
      if (r.method != "DESCRIBE") return std::nullopt;
      return ScriptCamera::Reply(r.cseq, "200 OK", headers + "Content-Type: application/sdp\r\n", sdp);
    };
    s.Start();
    ASSERT_EQ(s.h->GetPlayState(), 2);
    EXPECT_EQ(s.cam.Last("SETUP")->text.rfind(std::string("SETUP ") + c.setup + " RTSP/1.0\r\n", 0), 0u)
        << s.cam.Last("SETUP")->text;
    EXPECT_EQ(s.h->SendKeepAlive(), 0);
    EXPECT_EQ(s.h->Pause(), 0);
    EXPECT_EQ(s.h->Play(), 0);
    EXPECT_EQ(s.h->Teardown(), 0);
    for (const char* method : {"PLAY", "OPTIONS", "PAUSE", "TEARDOWN"}) {
      EXPECT_EQ(s.cam.Last(method)->text.rfind(std::string(method) + " " + c.aggregate + " RTSP/1.0\r\n", 0), 0u)
          << s.cam.Last(method)->text;
    }
  }
}

TEST(RtspClientHandler, BasicChallengeIsAnsweredThreeTimes) {
  Session s;
  MakePlainCamera(s.cam);
  s.cam.script = [](const ScriptCamera::Request& r) -> std::optional<std::string> {
    if (r.method != "DESCRIBE") return std::nullopt;
    return ScriptCamera::Reply(r.cseq, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n");
  };
  s.Start(true, "user", "pw");
  EXPECT_EQ(s.cam.Count("DESCRIBE"), 4);
  EXPECT_EQ(s.cam.errors, std::vector<int>{4});
  EXPECT_TRUE(Contains(s.cam.Last("DESCRIBE")->text, "\r\nAuthorization: Basic dXNlcjpwdw==\r\n\r\n"));
}

TEST(RtspClientHandler, BasicSessionSignsTheSetupWithBasic) {
  Session s;
  MakePlainCamera(s.cam);
  s.cam.sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:stream=0\r\n";
  s.cam.script = [](const ScriptCamera::Request& r) -> std::optional<std::string> {
    if ((r.method == "DESCRIBE" || r.method == "SETUP") && !Contains(r.text, "Authorization: Basic")) {
      return ScriptCamera::Reply(r.cseq, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n");
    }
    return std::nullopt;
  };
  s.Start();
  EXPECT_TRUE(s.cam.errors.empty());
  EXPECT_EQ(s.cam.Count("PLAY"), 1);
  EXPECT_TRUE(Contains(s.cam.Last("SETUP")->text, "\r\nAuthorization: Basic dXNlcjpwdw==\r\n"));
}

TEST(RtspClientHandler, FailuresReportTheirCodes) {
  struct Case {
    const char* name;
    const char* method;
    std::string reply;  // with %d for the CSeq
    bool cmdCamera;
    int error;
    bool pathKept;
  };
  const Case cases[] = {
      {"options 401", "OPTIONS", "RTSP/1.0 401 Unauthorized\r\nCSeq: %d\r\n\r\n", false, 4, true},
      {"options 500", "OPTIONS", "RTSP/1.0 500 Internal Error\r\nCSeq: %d\r\n\r\n", false, 5, true},
      {"401 without challenge", "DESCRIBE", "RTSP/1.0 401 Unauthorized\r\nCSeq: %d\r\n\r\n", false, 4, false},
      {"401 without challenge, command camera", "DESCRIBE", "RTSP/1.0 401 Unauthorized\r\nCSeq: %d\r\n\r\n", true, 4,
       true},
      {"lower-case challenge header", "DESCRIBE",
       "RTSP/1.0 401 Unauthorized\r\nCSeq: %d\r\nwww-authenticate: Basic realm=\"x\"\r\n\r\n", false, 4, false},
      {"not found", "DESCRIBE", "RTSP/1.0 404 Not Found\r\nCSeq: %d\r\n\r\n", false, 6, false},
      // Refused for another reason than the credentials: no authentication failure.
      {"server error", "DESCRIBE", "RTSP/1.0 503 Service Unavailable\r\nCSeq: %d\r\n\r\n", false, 5, false},
      {"bad request", "DESCRIBE", "RTSP/1.0 400 Bad Request\r\nCSeq: %d\r\n\r\n", false, 5, false},
  };
  for (const auto& c : cases) {
    Session s;
    if (!c.cmdCamera) MakePlainCamera(s.cam);
    s.cam.script = [&c](const ScriptCamera::Request& r) -> std::optional<std::string> {
      if (r.method != c.method) return std::nullopt;
      char buf[512];
      snprintf(buf, sizeof buf, c.reply.c_str(), r.cseq);
      return std::string(buf);
    };
    s.Start();
    EXPECT_EQ(s.cam.errors, std::vector<int>{c.error}) << c.name;
    EXPECT_EQ(s.h->GetStreamPath() == CStringEx(kPath), c.pathKept) << c.name;
    EXPECT_EQ(s.cam.Count("SETUP"), 0) << c.name;
  }
}

TEST(RtspClientHandler, RealmonitorPathIgnoresAFailedOptionsAndUsesTheCamUrl) {
  Session s;
  MakePlainCamera(s.cam);
  s.h->SetStreamPath("realmonitor?channel=1&subtype=0");
  s.cam.script = [](const ScriptCamera::Request& r) -> std::optional<std::string> {
    if (r.method == "OPTIONS") return ScriptCamera::Reply(r.cseq, "401 Unauthorized", "");
    return std::nullopt;
  };
  s.Start();
  EXPECT_TRUE(s.cam.errors.empty());
  ASSERT_NE(s.cam.Last("DESCRIBE"), nullptr);
  EXPECT_EQ(s.cam.Last("DESCRIBE")->text.substr(0, 70),
            std::string("DESCRIBE rtsp://127.0.0.1:554/cam/realmonitor?channel=1&subtype=0 RTSP/1.0\r\n").substr(0, 70));
}

// The first OPTIONS names the login in its URL only when asked to (the
// maker's cameras); a plain camera that asks Digest gets it only in the
// answer to its challenge, and no request of the session names the password.
TEST(RtspClientHandler, TheFirstOptionsNamesTheLoginOnlyWhenAsked) {
  const struct {
    bool loginInUrl;
    const char* first;
  } cases[] = {
      {true, "OPTIONS rtsp://user:pw@127.0.0.1:554/media=0/channel=1&level=0 RTSP/1.0\r\n"},
      {false, "OPTIONS rtsp://127.0.0.1:554/media=0/channel=1&level=0 RTSP/1.0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loginInUrl ? "login in the URL" : "challenge only");
    Session s;
    MakePlainCamera(s.cam);
    s.cam.script = [](const ScriptCamera::Request& r) -> std::optional<std::string> {
      if (r.method != "DESCRIBE" || Contains(r.text, "\r\nAuthorization: Digest")) return std::nullopt;
      return ScriptCamera::Reply(r.cseq, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"R\", nonce=\"N1\"\r\n");
    };
    s.h->SetLoginInUrl(c.loginInUrl);
    s.Start();
    ASSERT_FALSE(s.cam.requests.empty());
    EXPECT_EQ(s.cam.requests[0].text.rfind(c.first, 0), 0u) << s.cam.requests[0].text;
    if (!c.loginInUrl) {
      for (const auto& r : s.cam.requests) EXPECT_FALSE(Contains(r.text, ":pw@")) << r.text;
    }
    EXPECT_TRUE(Contains(s.cam.Last("DESCRIBE")->text, "\r\nAuthorization: Digest username=\"user\""));
    EXPECT_NE(s.cam.Last("PLAY"), nullptr);
  }
}

TEST(RtspClientHandler, LowerCaseKorvixMakesACommandCamera) {
  struct Case {
    const char* server;
    bool credentialsInSetupUrl;
  };
  const Case cases[] = {{"Server: korvix\r\n", true}, {"Server: Korvix\r\n", false}};
  for (const auto& c : cases) {
    Session s;
    MakePlainCamera(s.cam);
    s.cam.optionsHeaders += c.server;
    s.Start();
    EXPECT_EQ(s.h->IsKorvix(), c.credentialsInSetupUrl) << c.server;
    EXPECT_EQ(Contains(s.cam.Last("SETUP")->text, "SETUP rtsp://user:pw@"), c.credentialsInSetupUrl) << c.server;
  }
}

// A login in a URL is percent-encoded wherever it goes: '@', ':', '/', a
// space or a line end in it cannot cut the request line or add a header.
TEST(RtspClientHandler, ALoginInTheUrlIsEncodedInEveryRequest) {
  Session s;
  s.h->SetLoginInUrl(true);
  s.Start(true, "ad min", "p@ss:w/rd\r\nX: y");
  const std::string login = "rtsp://ad%20min:p%40ss%3Aw%2Frd%0D%0AX%3A%20y@127.0.0.1:554/";
  for (const char* method : {"OPTIONS", "SETUP"}) {
    ASSERT_NE(s.cam.Last(method), nullptr) << method;
    EXPECT_EQ(s.cam.Last(method)->text.rfind(std::string(method) + " " + login, 0), 0u) << s.cam.Last(method)->text;
  }
  for (const auto& r : s.cam.requests) EXPECT_FALSE(Contains(r.text, "p@ss")) << r.text;
  EXPECT_NE(s.cam.Last("PLAY"), nullptr);
}

TEST(RtspClientHandler, DescribeAccountIsASetting) {
  Session s;
  s.h->SetDescribeAccount("viewer", "v1");
  s.Start();
  EXPECT_TRUE(Contains(s.cam.requests[1].text, "DESCRIBE rtsp://viewer:v1@127.0.0.1:554/"));
}

TEST(RtspClientHandler, UnmatchedReplyReportsFiveAndChangesNothing) {
  Session s;
  s.cam.autoReply = false;
  s.h->StartSession("user", "pw");
  s.cam.Queue("RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n");
  s.cam.Pump();
  EXPECT_EQ(s.cam.errors, std::vector<int>{5});
  EXPECT_EQ(s.h->GetPendingRequestCount(), 1);
  EXPECT_FALSE(s.h->GetSessionState().optionsOk);
  // The matching reply still works afterwards.
  s.cam.Queue(ScriptCamera::Reply(1, "200 OK", s.cam.optionsHeaders));
  s.cam.Pump();
  EXPECT_TRUE(s.h->GetSessionState().optionsOk);
  EXPECT_EQ(s.h->GetPendingRequestCount(), 2);  // notify and action
}

TEST(RtspClientHandler, RepliesMatchTheirRequestOutOfOrder) {
  Session s;
  s.cam.autoReply = false;
  s.h->StartSession("user", "pw");
  s.cam.Queue(ScriptCamera::Reply(1, "200 OK", s.cam.optionsHeaders));
  s.cam.Pump();
  ASSERT_EQ(s.cam.requests.size(), 3u);  // OPTIONS, notify, action
  // The action reply comes before the notify reply.
  s.cam.Queue(ScriptCamera::Reply(3, "200 OK", "", "cmd=action\r\nptz=1\r\n"));
  s.cam.Pump();
  EXPECT_EQ(s.h->IsAuthReady(), 1);
  EXPECT_EQ(s.h->GetPendingRequestCount(), 1);
  s.cam.Queue(ScriptCamera::Reply(2, "200 OK", ""));
  s.cam.Pump();
  EXPECT_EQ(s.h->GetPendingRequestCount(), 0);
  EXPECT_TRUE(s.cam.errors.empty());
}

TEST(RtspClientHandler, PauseSeekAndTeardown) {
  Session s;
  MakePlainCamera(s.cam);  // no "PAUSE," in the OPTIONS reply
  s.cam.optionsHeaders = "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n";
  s.Start();
  ASSERT_EQ(s.h->GetPlayState(), 2);

  EXPECT_EQ(s.h->Seek(12.5), 0);
  size_t n = s.cam.requests.size();
  ASSERT_GE(n, 2u);
  // Every request on the session names the URL its PLAY went to.
  EXPECT_EQ(s.cam.requests[n - 2].text,
            "TEARDOWN rtsp://127.0.0.1:554/media=0/channel=1&level=0/ RTSP/1.0\r\nCSeq: " +
                std::to_string(s.cam.requests[n - 2].cseq) + "\r\nRange: npt=0.000-\r\nSession: 12345678\r\n\r\n");
  EXPECT_TRUE(
      Contains(s.cam.requests[n - 1].text, "PLAY rtsp://127.0.0.1:554/media=0/channel=1&level=0/ RTSP/1.0\r\n"));
  EXPECT_TRUE(Contains(s.cam.requests[n - 1].text, "\r\nRange: npt=12.500\r\nSession: 12345678\r\n\r\n"));
  EXPECT_EQ(s.h->GetPlayState(), 2);

  EXPECT_EQ(s.h->Pause(), 0);
  EXPECT_EQ(s.h->GetPlayState(), 3);
  n = s.cam.requests.size();
  EXPECT_EQ(s.h->Seek(3.0), 0);  // stopped: nothing
  EXPECT_EQ(s.cam.requests.size(), n);
  EXPECT_EQ(s.h->Pause(), -1);  // not playing
  EXPECT_EQ(s.h->Play(), 0);    // play state 3 -> PLAY again
  EXPECT_EQ(s.h->GetPlayState(), 2);

  EXPECT_EQ(s.h->Teardown(), 0);
  const auto* td = s.cam.Last("TEARDOWN");
  ASSERT_NE(td, nullptr);
  // The session it ends is named: a camera cannot tell otherwise which one goes.
  EXPECT_EQ(td->text, "TEARDOWN rtsp://127.0.0.1:554/media=0/channel=1&level=0/ RTSP/1.0\r\nCSeq: " +
                          std::to_string(td->cseq) + "\r\nRange: npt=0.000-\r\nSession: 12345678\r\n\r\n");
  EXPECT_EQ(s.h->GetPlayState(), 0);
  EXPECT_FALSE(s.h->HasSession());
  n = s.cam.requests.size();
  EXPECT_EQ(s.h->Teardown(), 0);  // once only
  EXPECT_EQ(s.cam.requests.size(), n);
  // The connection's OPTIONS stays answered: a Play opens a new session at
  // once instead of waiting for the next keep-alive's answer.
  EXPECT_EQ(s.h->Play(), 0);
  ASSERT_GT(s.cam.requests.size(), n);
  EXPECT_EQ(s.cam.requests[n].method, "DESCRIBE");
  s.cam.Pump();
  EXPECT_EQ(s.h->GetPlayState(), 2);
  EXPECT_TRUE(s.h->HasSession());
}

// Whatever the camera was asked before, a Play goes on from there at once.
TEST(RtspClientHandler, PlayGoesOnFromWhereverTheSessionStands) {
  struct Case {
    const char* name;
    std::function<void(Session&)> before;
  } cases[] = {
      {"a pause while the DESCRIBE was out",
       [](Session& s) {
         s.h->Play();
         s.h->StartSession("user", "pw");
         s.cam.PumpOne();  // OPTIONS answered: the DESCRIBE goes out
         ASSERT_EQ(s.cam.Count("DESCRIBE"), 1);
         s.h->Pause();
         s.cam.Pump();
         EXPECT_EQ(s.cam.Count("SETUP"), 0);
       }},
      {"a teardown after playing",
       [](Session& s) {
         s.Start();
         s.h->Teardown();
         s.cam.Pump();
       }},
      {"never played",
       [](Session& s) {
         s.Start(false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    MakePlainCamera(s.cam);
    c.before(s);
    const int plays = s.cam.Count("PLAY");
    EXPECT_EQ(s.h->Play(), 0);
    s.cam.Pump();
    EXPECT_EQ(s.cam.Count("PLAY"), plays + 1);
    EXPECT_EQ(s.h->GetPlayState(), 2);
    EXPECT_TRUE(s.cam.errors.empty());
  }
}

// A camera that serves no further stream refuses the SETUP or the PLAY with
// 453 or 503: that is reported as such (not a lost connection), a session it
// opened first is ended, and the next Play asks again from the DESCRIBE.
TEST(RtspClientHandler, NoFurtherStreamIsReportedAndAskedAgainLater) {
  struct Case {
    const char* method;
    const char* status;
  } cases[] = {
      {"SETUP", "453 Not Enough Bandwidth"},
      {"SETUP", "503 Service Unavailable"},
      {"PLAY", "503 Service Unavailable"},
      {"PLAY", "453 Not Enough Bandwidth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.status);
    Session s;
    MakePlainCamera(s.cam);
    bool refuse = true;
    s.cam.script = [&](const ScriptCamera::Request& r) -> std::optional<std::string> {
      if (!refuse || r.method != c.method) return std::nullopt;
      return ScriptCamera::Reply(r.cseq, c.status, "");
    };
    s.Start();
    EXPECT_EQ(s.cam.errors, std::vector<int>{eRtspClientError_NoMoreStreams});
    EXPECT_EQ(s.h->GetPlayState(), 0);
    EXPECT_FALSE(s.h->HasSession());
    // A refused PLAY leaves the session the SETUP opened: it is ended.
    EXPECT_EQ(s.cam.Count("TEARDOWN"), std::string(c.method) == "PLAY" ? 1 : 0);
    if (const auto* td = s.cam.Last("TEARDOWN")) {
      EXPECT_TRUE(Contains(td->text, "\r\nSession: 12345678\r\n"));
    }

    refuse = false;
    const size_t n = s.cam.requests.size();
    EXPECT_EQ(s.h->Play(), 0);
    s.cam.Pump();
    ASSERT_GT(s.cam.requests.size(), n);
    EXPECT_EQ(s.cam.requests[n].method, "DESCRIBE");
    EXPECT_EQ(s.h->GetPlayState(), 2);
    EXPECT_EQ(s.cam.errors.size(), 1u);
  }
}

// A camera without PAUSE is paused with a TEARDOWN: its session is gone, and
// the PLAY that resumes is answered 454. The stream is set up again at once
// (once: a camera that forgets every session is a protocol fault).
TEST(RtspClientHandler, APlayForALostSessionSetsTheStreamUpAgain) {
  Session s;
  MakePlainCamera(s.cam);
  s.cam.optionsHeaders = "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n";
  bool forget = true;
  s.cam.script = [&](const ScriptCamera::Request& r) -> std::optional<std::string> {
    if (r.method == "PLAY" && forget && s.cam.Count("TEARDOWN") > 0) return ScriptCamera::Reply(r.cseq, "454 Session Not Found", "");
    return std::nullopt;
  };
  s.Start();
  ASSERT_EQ(s.h->Pause(), 0);
  EXPECT_EQ(s.cam.requests.back().method, "TEARDOWN");
  s.cam.Pump();
  const int describes = s.cam.Count("DESCRIBE");
  EXPECT_EQ(s.h->Play(), 0);
  forget = false;  // the new session is kept
  s.cam.Pump();
  EXPECT_EQ(s.cam.Count("DESCRIBE"), describes + 1);
  EXPECT_EQ(s.h->GetPlayState(), 2);
  EXPECT_TRUE(s.cam.errors.empty());

  // Forgotten again and again: reported, not asked in a loop.
  forget = true;
  ASSERT_EQ(s.h->Pause(), 0);
  s.cam.Pump();
  s.cam.script = [&](const ScriptCamera::Request& r) -> std::optional<std::string> {
    if (r.method == "PLAY") return ScriptCamera::Reply(r.cseq, "454 Session Not Found", "");
    return std::nullopt;
  };
  EXPECT_EQ(s.h->Play(), 0);
  s.cam.Pump();
  EXPECT_EQ(s.cam.errors, std::vector<int>{eRtspClientError_Protocol});
}

// A TEARDOWN goes out only for a session the camera opened, and is known to
// wait for its answer until it came.
TEST(RtspClientHandler, TeardownOnlyEndsAnOpenedSession) {
  Session s;
  MakePlainCamera(s.cam);
  s.Start(false);
  EXPECT_FALSE(s.h->HasSession());
  EXPECT_EQ(s.h->Teardown(), 0);
  EXPECT_EQ(s.cam.Count("TEARDOWN"), 0);
  EXPECT_FALSE(s.h->IsTeardownPending());

  s.h->Play();
  s.cam.Pump();
  ASSERT_TRUE(s.h->HasSession());
  EXPECT_EQ(s.h->Teardown(), 0);
  EXPECT_EQ(s.cam.Count("TEARDOWN"), 1);
  EXPECT_TRUE(s.h->IsTeardownPending());  // its answer is queued, not read yet
  s.cam.Pump();
  EXPECT_FALSE(s.h->IsTeardownPending());
  EXPECT_TRUE(s.cam.errors.empty());
}

TEST(RtspClientHandler, PauseWithPauseSupport) {
  Session s;
  s.Start();
  EXPECT_EQ(s.h->Pause(), 0);
  EXPECT_EQ(s.cam.requests.back().method, "PAUSE");
}

TEST(RtspClientHandler, OperationsBeforeTheSessionAreSkipped) {
  Session s;
  EXPECT_EQ(s.h->Pause(), -1);
  EXPECT_EQ(s.h->Teardown(), -1);
  EXPECT_EQ(s.h->SendDescribe(), -1);
  EXPECT_EQ(s.h->Play(), -1);
  EXPECT_TRUE(s.h->IsAutoPlay());
  EXPECT_EQ(s.h->QueryVodPosition(), -1);
  EXPECT_EQ(s.h->SetVodParam("speed", 2), -1);
  EXPECT_TRUE(s.cam.requests.empty());
  EXPECT_EQ(s.h->GetVideoSize(), CSize(0, 0));
  EXPECT_EQ(s.h->GetFps(), 25);
}

TEST(RtspClientHandler, KeepAliveAndPlaybackRequests) {
  Session s;
  s.Start();
  EXPECT_EQ(s.h->SendKeepAlive(), 0);
  const auto& ka = s.cam.requests.back();
  EXPECT_EQ(ka.text, "OPTIONS rtsp://127.0.0.1:554/media=0/channel=1&level=0 RTSP/1.0\r\nCSeq: " +
                         std::to_string(ka.cseq) + "\r\nSession: 12345678\r\n\r\n");
  EXPECT_EQ(s.h->QueryVodPosition(), 0);
  EXPECT_TRUE(Contains(s.cam.requests.back().text, "GET_PARAMETER rtsp://user:pw@127.0.0.1:554/"));
  EXPECT_TRUE(Contains(s.cam.requests.back().text,
                       "Content-Type: application/param\r\nContent-Length: 11\r\nSession: 12345678\r\n"));
  EXPECT_TRUE(Contains(s.cam.requests.back().text, "\r\n\r\nframetime\r\n"));
  EXPECT_EQ(s.h->SetVodParam("speed", 4), 0);
  EXPECT_TRUE(Contains(s.cam.requests.back().text, "Content-Length: 9\r\n"));
  EXPECT_TRUE(Contains(s.cam.requests.back().text, "\r\n\r\nspeed:4\r\n"));
}

TEST(RtspClientHandler, TalkStatusAndFrames) {
  Session s;
  EXPECT_EQ(s.h->StartTalk(), -1);  // rights not known yet
  s.Start();
  ASSERT_EQ(s.h->IsAuthReady(), 1);
  s.cam.autoReply = false;
  EXPECT_EQ(s.h->StartTalk(), 0);
  EXPECT_EQ(s.h->GetTalkStatus(), 1);
  EXPECT_EQ(s.h->StartTalk(), -1);  // already requesting
  EXPECT_EQ(s.h->SendTalkAudio("x", 1), -1);
  const auto req = s.cam.requests.back();
  EXPECT_EQ(req.cmd, "startspeak");
  s.cam.Queue(ScriptCamera::Reply(req.cseq, "200 OK", "", "cmd=startspeak\r\n"));
  s.cam.Pump();
  EXPECT_EQ(s.h->GetTalkStatus(), 2);

  std::string pcm(8176, '\x55');
  EXPECT_EQ(s.h->SendTalkAudio(pcm.data(), 8176), 0);
  ASSERT_EQ(s.cam.talkFrames.size(), 1u);
  const std::string& f = s.cam.talkFrames[0];
  ASSERT_EQ(f.size(), 8192u);
  EXPECT_EQ(f.substr(0, 4), std::string("$\x00\x1F\xFC", 4));  // 8176 + 12 = 0x1FFC
  EXPECT_EQ(f.substr(4, 12), std::string(12, '\0'));
  EXPECT_EQ(f.substr(16), pcm);
  EXPECT_EQ(s.h->SendTalkAudio(std::string(8177, 'a').data(), 8177), -1);
  EXPECT_EQ(s.cam.talkFrames.size(), 1u);

  EXPECT_EQ(s.h->StopTalk(), 0);
  const auto stop = s.cam.requests.back();
  EXPECT_EQ(stop.cmd, "stopspeak");
  s.cam.Queue(ScriptCamera::Reply(stop.cseq, "200 OK", "", "cmd=stopspeak\r\n"));
  s.cam.Pump();
  EXPECT_EQ(s.h->GetTalkStatus(), 0);
  EXPECT_EQ(std::count(s.cam.msgs.begin(), s.cam.msgs.end(), eRtspMsg_SpeakStatusChange), 3);
}

TEST(RtspClientHandler, PushedMessagesFramesAndAlarms) {
  Session s;
  s.Start();
  s.cam.msgs.clear();
  s.cam.Push("SET_PARAMETER rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: 90\r\nContent-Length: 18\r\n\r\ncmd=motiondetect\r\n");
  EXPECT_EQ(s.cam.msgs, std::vector<eRtspMsg>{eRtspMsg_MotionDetect});
  EXPECT_TRUE(s.cam.errors.empty());

  // An H.264 single NAL on channel 0, a G.711 packet on channel 2, an alarm text on channel 99.
  auto frame = [](int channel, int pt, const std::string& payload) {
    std::string rtp(12, '\0');
    rtp[0] = '\x80';
    rtp[1] = static_cast<char>(0x80 | pt);
    rtp += payload;
    std::string f = "$";
    f += static_cast<char>(channel);
    f += static_cast<char>(rtp.size() >> 8);
    f += static_cast<char>(rtp.size() & 0xFF);
    return f + rtp;
  };
  s.cam.Push(frame(0, 96, std::string("\x65\x88\x84\x00\x10", 5)));
  s.cam.Push(frame(2, 0, std::string(160, '\x7f')));
  std::string alarm = "cmd=alarm\r\nio=1\r\n";
  std::string a = "$";
  a += static_cast<char>(99);
  a += static_cast<char>(0);
  a += static_cast<char>(alarm.size());
  s.cam.Push(a + alarm);
  EXPECT_EQ(s.cam.videoFrames, 1);
  EXPECT_EQ(s.cam.audioFrames, 1);
  ASSERT_EQ(s.cam.alarms.size(), 1u);
  EXPECT_EQ(s.cam.alarms[0], alarm);
}

TEST(RtspClientHandler, BoardCodesAreTranslated) {
  struct Case {
    int code;
    eRtspMsg msg;
  };
  const Case cases[] = {{4, eRtspMsg_Connected},          {5, eRtspMsg_StartWorking},
                        {17, eRtspMsg_PtzChange},         {20, eRtspMsg_PtzChange},
                        {27, eRtspMsg_VodPlay},           {28, eRtspMsg_VodPause},
                        {34, eRtspMsg_CancelDownloadFile}, {26, eRtspMsg_StreamUrlChanged}};
  Session s;
  for (const auto& c : cases) {
    s.cam.msgs.clear();
    EXPECT_EQ(s.h->OnBoardMsg(c.code), 0);
    EXPECT_EQ(s.cam.msgs, std::vector<eRtspMsg>{c.msg}) << c.code;
  }
  BaseTraceCapture capture;
  s.cam.msgs.clear();
  EXPECT_EQ(s.h->OnBoardMsg(eBoardMsg_VideoSizeChange), 0);
  EXPECT_TRUE(s.cam.msgs.empty());
  auto lines = capture.Take();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l == "3|unknown msg=11"; }));
  EXPECT_STREQ(GetRtspMsgDesc(2), "eRtspMsg_Connected");
  EXPECT_STREQ(GetRtspMsgDesc(22), "Unknown");
}

TEST(RtspClientHandler, OutputWithoutCallbackFails) {
  CRtspClientHandler h;
  EXPECT_EQ(h.SendText("x"), -1);
  EXPECT_EQ(h.SendQxpCmd("reboot"), -1);
  EXPECT_EQ(h.GetPendingRequestCount(), 1);  // queued even so
}

// A session with a password must leave no trace of it, whatever the camera
// and the host send.
TEST(RtspClientHandler, TracesNeverCarryThePassword) {
  const std::string canary = "Cn4ry-pw-71";
  BaseTraceCapture capture;
  {
    Session s;
    s.cam.paramBodies["action"] = "cmd=action\r\nptz=1\r\npassword=" + canary + "\r\nsmtppasswd=" + canary + "\r\n";
    s.Start(true, "admin", canary.c_str());
    s.h->AddRtspAjax(("http://admin:" + canary + "@127.0.0.1/cgi?pwd=" + canary).c_str());
    s.cam.Pump();
    s.h->SendQxpCmd(("usercfg -act set -pwd " + canary).c_str());
    s.cam.Pump();
    s.cam.Push("SET_PARAMETER x RTSP/1.0\r\nCSeq: 99\r\nContent-Length: 28\r\n\r\ncmd=bogus\r\npasswd=" + canary +
               "\r\n");
    s.cam.script = [&canary](const ScriptCamera::Request& r) -> std::optional<std::string> {
      return ScriptCamera::Reply(r.cseq, "500 Oops", "X-Echo: rtsp://admin:" + canary + "@cam/\r\n");
    };
    s.h->Teardown();
    s.h->StartSession("admin", canary.c_str());
    s.h->Play();
    s.cam.Pump();
  }
  auto lines = capture.Take();
  ASSERT_FALSE(lines.empty());
  bool sawMasked = false;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find(canary), std::string::npos) << l;
    sawMasked = sawMasked || l.find("***") != std::string::npos;
  }
  EXPECT_TRUE(sawMasked);
}

}  // namespace

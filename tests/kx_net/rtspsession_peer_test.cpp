// The RTSP client, its stream channel and the NVR's streams against a
// scripted RTSP peer on loopback: the exact request bytes, the set-up states,
// Digest failures, alarms, playback commands and their reply routing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "nvr.h"
#include "preview.h"
#include "rtspmd5.h"
#include "rtspoverudp.h"
#include "streammediachannel.h"
#include "support/fake_nvr.h"
#include "support/fake_rtsp.h"
#include "support/wait.h"

using namespace kxnet;
using Request = FakeRtsp::Request;

namespace {

// Runs the client against peers whose handler scripts each answer and which record the requests
// they receive. A session test fills a connect record, calls Connect and then OpenStream, waits
// for the running state and compares the recorded requests. Later tests repeat this one layer up,
// through CStreamMediaChannel, and finally through CNvr after a login to a second fake server.
// Handlers and callbacks run on other threads, so shared results sit behind a mutex or an atomic,
// and conditions are waited for instead of being read once.
RTSP_CONNECT_INFO Record(uint16_t port, const char* path, int transport = 0, const char* user = "",
                         const char* password = "") {
  RTSP_CONNECT_INFO r;
  memset(&r, 0, sizeof r);
  r.transport = transport;
  r.port = port;
  snprintf(r.path, sizeof r.path, "%s", path);
  snprintf(r.address, sizeof r.address, "127.0.0.1");
  snprintf(r.userName, sizeof r.userName, "%s", user);
  snprintf(r.password, sizeof r.password, "%s", password);
  return r;
}

// Returns whether the condition came true within the limit, so callers can assert on it directly.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) { return vyrtest::WaitUntil(done, ms); }

TEST(RtspSession, RequestBytesThroughTheSetUp) {
  FakeRtsp peer;
  // With true the default answer also describes an audio track, which leads to the second SETUP;
  // the tests that pass false see only one.
  peer.SetHandler([](const Request& r) { return FakeRtsp::DefaultAnswer(r, true); });
  CPreview s;
  RTSP_CONNECT_INFO info = Record(peer.port(), "Cam/Main");
  ASSERT_EQ(s.Connect(&info), 0);
  EXPECT_EQ(s.GetStreamName(), "cam/main");
  ASSERT_EQ(s.OpenStream("Cam/Main"), 0);
  ASSERT_TRUE(WaitFor([&] { return s.State() == kStateRunning; }));
  EXPECT_EQ(s.SessionId(), " 12345678");  // leading blank kept, parameter cut
  std::string url = "rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/cam/main";
  // The peer keeps a request on its own thread, which may come after the
  // session saw the answer.
  ASSERT_TRUE(peer.WaitForRequests(4, 5000));
  std::vector<Request> got = peer.Requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].text, "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n"
                         "User-Agent: Korvix VYR\r\n\r\n");
  EXPECT_EQ(got[1].text, "SETUP " + url + "/track1 RTSP/1.0\r\nCSeq: 2\r\n"
                         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nUser-Agent: Korvix VYR \r\n\r\n");
  // The two kinds of request write the session id differently: this SETUP sends it without the
  // stored leading blank, while PLAY and later requests add their own blank before it and so show
  // two.
  EXPECT_EQ(got[2].text, "SETUP " + url + "/track2 RTSP/1.0\r\nCSeq: 3\r\nSession: 12345678\r\n"
                         "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\nUser-Agent: Korvix VYR \r\n\r\n");
  EXPECT_EQ(got[3].text, "PLAY " + url + "/ RTSP/1.0\r\nCSeq: 4\r\nSession:  12345678\r\nRange: npt=0.000-\r\n\r\n");

  int cseq = 0;
  ASSERT_EQ(s.SendVodRequest("SET_PARAMETER", "speed:2\r\n", &cseq), 0);
  // CSeq 5 went to SET_PARAMETER. Marking 6 as the keep-alive's number makes the command below
  // take 7.
  s.SetHeartbeatCSeqForTest(6);  // the keep-alive's CSeq is never reused
  ASSERT_EQ(s.SendCMDRequest("devinfo -act list", &cseq), 0);
  EXPECT_EQ(cseq, 7);
  ASSERT_TRUE(peer.WaitForRequests(6, 2000));
  got = peer.Requests();
  // Every request on the session names the URL its PLAY went to.
  EXPECT_EQ(got[4].text, "SET_PARAMETER " + url + "/ RTSP/1.0\r\nCSeq: 5\r\nContent-Type: application/param \r\n"
                         "Content-Length:9\r\nSession:  12345678\r\nUser-Agent: Korvix VYR \r\n\r\nspeed:2\r\n");
  // For CMD the session adds the line break itself: 17 characters of command plus 2 make the
  // Content-Length of 19.
  EXPECT_EQ(got[5].text, "CMD * RTSP/1.0\r\nCSeq: 7\r\nAccept:TEXT/QXP\r\nContent-Length:19\r\n\r\n"
                         "devinfo -act list\r\n");
  EXPECT_EQ(s.DisConnect(), 0);
  ASSERT_TRUE(peer.WaitForRequests(7, 2000));
  // TEARDOWN continues the same count with 8.
  EXPECT_EQ(peer.Requests()[6].text, "TEARDOWN " + url + "/ RTSP/1.0\r\nCSeq: 8\r\nSession:  12345678\r\n"
                                     "User-Agent: Korvix VYR \r\nContent-Length:0\r\n\r\n");
}

TEST(RtspSession, CredentialsInTheUrlAndUdpPorts) {
  // No handler is set, so the peer answers by its own defaults.
  FakeRtsp peer;
  CRtspOverUdp s;
  RTSP_CONNECT_INFO info = Record(peer.port(), "live", 1, "user", "pw");
  ASSERT_EQ(s.Connect(&info), 0);
  ASSERT_EQ(s.OpenStream("live"), 0);
  ASSERT_TRUE(WaitFor([&] { return s.State() == kStateRunning; }));
  std::vector<Request> got = peer.Requests();
  ASSERT_GE(got.size(), 2u);
  // With a user name the credentials go into the URL and the port is left out, unlike the URL
  // without credentials in the test above.
  EXPECT_EQ(got[0].text.substr(0, got[0].text.find("\r\n")), "DESCRIBE rtsp://user:pw@127.0.0.1/live RTSP/1.0");
  // One block of consecutive ports serves both tracks: video uses p and p + 1 for RTP and RTCP,
  // and audio starts at p + 2.
  int p = s.ClientVideoPort();
  EXPECT_GT(p, 0);
  EXPECT_NE(got[1].text.find("Transport: RTP/AVP;unicast;client_port=" + std::to_string(p) + "-" +
                             std::to_string(p + 1) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(s.ClientAudioPort(), p + 2);
}

TEST(RtspSession, PlayReplyWithoutOkStillRuns) {
  FakeRtsp peer;
  peer.SetHandler([](const Request& r) {
    // Only PLAY is refused. The session must reach the running state regardless, because it does
    // not depend on a 200 for that request.
    return r.method == "PLAY" ? FakeRtsp::Reply(r.cseq, "", "", "454 Session Not Found")
                              : FakeRtsp::DefaultAnswer(r, false);
  });
  CPreview s;
  RTSP_CONNECT_INFO info = Record(peer.port(), "live");
  ASSERT_EQ(s.Connect(&info), 0);
  ASSERT_EQ(s.OpenStream("live"), 0);
  EXPECT_TRUE(WaitFor([&] { return s.State() == kStateRunning; }));
  // The session runs once PLAY is sent; the peer may not have read it yet.
  EXPECT_TRUE(WaitFor([&] { return peer.Requests().size() >= 3u; }));
  EXPECT_EQ(peer.Requests().size(), 3u);  // no audio SETUP without m=audio
}

// Neither challenge can be answered, and the session does not report the 401 at once: OpenStream
// waits about five seconds and then returns -12. The two modes together therefore make this test
// take about ten seconds.
TEST(RtspSession, DigestFailuresEndByTimeOut) {
  // A 401 without nonce (mode 2), and a 401 in mode 1.
  for (int mode : {2, 1}) {
    FakeRtsp peer;
    peer.SetHandler([](const Request& r) {
      return FakeRtsp::Reply(r.cseq, "WWW-Authenticate: Digest realm=\"cam\"\r\n", "", "401 Unauthorized");
    });
    CPreview s;
    s.SetAuthMode(mode);
    RTSP_CONNECT_INFO info = Record(peer.port(), "live", 0, "u", "p");
    ASSERT_EQ(s.Connect(&info), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.OpenStream("live"), -12);
    // The limit lies 100 ms below the five-second wait to leave room for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    EXPECT_EQ(s.State(), 0);
  }
}

TEST(RtspSession, DigestRequestBytes) {
  FakeRtsp peer;
  peer.SetHandler([](const Request& r) {
    // The first DESCRIBE has no Authorization header and is challenged; the repeated one has it
    // and gets the normal answer.
    if (r.text.find("Authorization") == std::string::npos) {
      return FakeRtsp::Reply(r.cseq, "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc123\"\r\n", "",
                             "401 Unauthorized");
    }
    return FakeRtsp::DefaultAnswer(r, false);
  });
  CPreview s;
  s.SetAuthMode(2);  // realm left empty: still sent, as realm=""
  RTSP_CONNECT_INFO info = Record(peer.port(), "live", 0, "user", "pw");
  ASSERT_EQ(s.Connect(&info), 0);
  ASSERT_EQ(s.OpenStream("live"), 0);
  std::string uri = "rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/live";
  std::string ha1 = "08a27b9a55dca5ac5f0a2bc7361c514d";  // MD5("user::pw")
  // Checks the written-out hash itself, so that an error in the constant is not taken for one in
  // the session.
  ASSERT_EQ(Md5Hex("user::pw"), ha1);
  // Digest without qop: MD5(HA1:nonce:HA2), where HA2 covers the method and the URI. The realm
  // hashed is the session's own, empty here, and not the "cam" of the challenge.
  std::string response = Md5Hex(ha1 + ":abc123:" + Md5Hex("DESCRIBE:" + uri));
  ASSERT_TRUE(peer.WaitForRequests(2, 2000));
  EXPECT_EQ(peer.Requests()[1].text,
            "DESCRIBE " + uri + " RTSP/1.0\r\nCSeq: 2\r\nAuthorization: Digest username=\"user\", realm=\"\", "
            "nonce=\"abc123\", uri=\"" + uri + "\", response=\"" + response +
            "\"\r\nUser-Agent: Korvix VYR\r\nAccept: application/sdp\r\n\r\n");
}

// The nonce is read whole from the challenge, however its quoted values are
// written (RFC 7616), and the Digest request carries it escaped again.
TEST(RtspSession, DigestNonceWithCommasAndQuotes) {
  // The rows cover a comma inside quotes, an escaped quote inside the nonce, the text "nonce="
  // inside another value, and a lower-case scheme with unquoted values. In the second row the hash
  // uses x"y, z while the header carries the backslash again.
  struct Case {
    const char* challenge;
    std::string nonce;  // as used in the response
    const char* sent;   // as written in the request
  } cases[] = {
      {"Digest realm=\"a, b\", nonce=\"n,1\"", "n,1", "n,1"},
      {"Digest nonce=\"x\\\"y, z\", realm=\"r\"", "x\"y, z", "x\\\"y, z"},
      {"Digest realm=\"nonce=\\\"fake\\\"\", nonce=\"real\", stale=FALSE", "real", "real"},
      {"digest realm=r,nonce=tok,qop=\"auth\"", "tok", "tok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    FakeRtsp peer;
    // The handler keeps its own copy of the text, since it is called later on the peer's thread.
    const std::string challenge = c.challenge;
    peer.SetHandler([challenge](const Request& r) {
      if (r.text.find("Authorization") == std::string::npos)
        return FakeRtsp::Reply(r.cseq, "WWW-Authenticate: " + challenge + "\r\n", "", "401 Unauthorized");
      return FakeRtsp::DefaultAnswer(r, false);
    });
    CPreview s;
    s.SetAuthMode(2);
    s.SetRealm("cam, \"x\"");
    RTSP_CONNECT_INFO info = Record(peer.port(), "live", 0, "user", "pw");
    ASSERT_EQ(s.Connect(&info), 0);
    ASSERT_EQ(s.OpenStream("live"), 0);
    std::string uri = "rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/live";
    // The realm goes into the hash with its plain quotes, but into the header with escaped ones.
    // Mixing up the two forms would make the response wrong. The qop offered in the last row does
    // not change the formula.
    std::string response =
        Md5Hex(Md5Hex("user:cam, \"x\":pw") + ":" + c.nonce + ":" + Md5Hex("DESCRIBE:" + uri));
    ASSERT_TRUE(peer.WaitForRequests(2, 2000));
    EXPECT_NE(peer.Requests()[1].text.find("Authorization: Digest username=\"user\", realm=\"cam, \\\"x\\\"\", nonce=\"" +
                                           std::string(c.sent) + "\", uri=\"" + uri + "\", response=\"" + response +
                                           "\"\r\n"),
              std::string::npos)
        << peer.Requests()[1].text;
  }
}

// Filled by the two callbacks below on session threads; the lock guards both vectors.
struct Seen {
  std::mutex lock;
  std::vector<std::pair<KX_HANDLE, int>> alarms;
  std::vector<int> statuses;
};

void OnAlarm(KX_HANDLE stream, int code, const unsigned char*, int, int64_t, const KX_STREAM_INFO*, void* ctx) {
  auto* s = static_cast<Seen*>(ctx);
  std::lock_guard<std::mutex> hold(s->lock);
  s->alarms.emplace_back(stream, code);
}

void OnStatus(KX_HANDLE, int status, void* ctx) {
  auto* s = static_cast<Seen*>(ctx);
  std::lock_guard<std::mutex> hold(s->lock);
  s->statuses.push_back(status);
}

TEST(StreamChannel, AlarmsAndPlaybackCommands) {
  FakeRtsp peer;
  peer.SetHandler([](const Request& r) {
    // 4294967295 is the largest 32-bit unsigned value. It must come through as text and not be
    // turned into a signed number on the way.
    if (r.method == "GET_PARAMETER") return FakeRtsp::Reply(r.cseq, "", "frametime:4294967295\r\n");
    if (r.method == "PAUSE") return std::string();  // never answered
    return FakeRtsp::DefaultAnswer(r, false);
  });
  Seen seen;
  CStreamMediaChannel channel;
  KX_STREAM_INFO info;
  // The first context pointer belongs to the data and alarm callbacks, the second to the status
  // callback. Both are the same object here.
  ASSERT_EQ(channel.Open("127.0.0.1", "live", peer.port(), 0, "", "", 0, &info, nullptr, &OnAlarm, &OnStatus, &seen,
                         &seen),
            0);
  EXPECT_EQ(info.videoCodec, 4);
  auto* session = static_cast<CRTSPProtocol*>(channel.Session());
  ASSERT_TRUE(WaitFor([&] { return session->State() == kStateRunning; }));
  std::string alarm = "TYPE=ALARMIN2;";
  // The length 3 is needed because the string contains a zero byte. The bytes are '$', channel
  // 0x63 (99) and the high length byte; the low one, 14 for this text, is appended.
  ASSERT_TRUE(peer.Push(std::string("$\x63\x00", 3) + char(alarm.size()) + alarm));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(seen.lock);
    return !seen.alarms.empty();
  }));
  EXPECT_EQ(seen.alarms[0], std::make_pair(channel.Id(), 0x8));

  std::string reply;
  ASSERT_EQ(channel.SendVodCmd("GET_PARAMETER", "frametime\r\n", &reply), 0);
  EXPECT_NE(reply.find("frametime:4294967295"), std::string::npos);
  auto start = std::chrono::steady_clock::now();
  // A command that gets no answer gives up after about a second with -1, and its entry must leave
  // the table, or late replies would find a waiter that no longer exists.
  EXPECT_EQ(channel.SendVodCmd("PAUSE", "", &reply), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  EXPECT_EQ(channel.PendingCount(), 0u);
  channel.Close();
  // The lock is taken only after Close, because closing reports status 5 through OnStatus, which
  // needs the same mutex.
  std::lock_guard<std::mutex> hold(seen.lock);
  EXPECT_EQ(seen.statuses.front(), 3);
  EXPECT_EQ(seen.statuses.back(), 5);
}

TEST(StreamChannel, Mpeg4IsRefusedByTheStreamDescription) {
  FakeRtsp peer;
  peer.SetHandler([](const Request& r) {
    if (r.method != "DESCRIBE") return FakeRtsp::DefaultAnswer(r, false);
    return FakeRtsp::Reply(r.cseq, "Content-Type: application/sdp\r\n",
                           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=control:track1\r\n");
  });
  CStreamMediaChannel channel;
  KX_STREAM_INFO info;
  // The description is read and understood, yet the codec is not supported, so Open returns -50
  // and the stream info shows -1.
  EXPECT_EQ(channel.Open("127.0.0.1", "live", peer.port(), 0, "", "", 0, &info, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
            -50);
  EXPECT_EQ(info.videoCodec, -1);
  // The session numbers codecs differently from KX_STREAM_INFO: 4 is MPEG-4 here, but the stream
  // info uses 4 for H.264. The two must not be compared directly.
  EXPECT_EQ(static_cast<CRTSPProtocol*>(channel.Session())->VideoCodecId(), 4);
}

TEST(StreamChannel, RoutingTableAndWaiters) {
  CStreamMediaChannel channel;
  // A reply whose CSeq nobody waits for must not create an entry in the table.
  channel.HandleQxpCommandReply("RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n", 9);  // unknown: dropped
  EXPECT_EQ(channel.PendingCount(), 0u);
  std::vector<std::future<int>> waits;
  for (int cseq : {1, 2, 3}) {
    // std::launch::async forces real threads. A deferred task would only start at get(), and the
    // count below would never reach 3.
    waits.push_back(std::async(std::launch::async, [&channel, cseq] {
      // Starts non-empty so that the check can tell whether the woken call cleared the string; if
      // it did not, the result turns negative and misses the expected 202.
      std::string reply = "x";
      int r = channel.GetQxpCmdReply(&reply, cseq);
      return reply.empty() ? r : -r;
    }));
  }
  // All three must be registered before the wake-up, since one that arrived later would have to
  // sit out its own time limit.
  ASSERT_TRUE(WaitFor([&] { return channel.PendingCount() == 3; }));
  auto start = std::chrono::steady_clock::now();
  // One call releases every waiter without a reply; the time check below makes sure they did not
  // simply run into their limit.
  channel.WakeAllWaiters();
  for (auto& w : waits) EXPECT_EQ(w.get(), 202);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A stream that never reached the running state answers position queries with frame 0.
  CStreamMediaChannel idle;
  idle.SetSessionForTest(std::make_unique<CPreview>());
  std::string reply;
  EXPECT_EQ(idle.SendVodCmd("GET_PARAMETER", "frametime\r\n", &reply), 0);
  EXPECT_EQ(reply, "videoframeno:0\r\n");
  // Transport 3 makes no session.
  CStreamMediaChannel none;
  KX_STREAM_INFO info;
  // An unknown transport still returns 0, so the return value alone does not show that a session
  // exists.
  EXPECT_EQ(none.Open("127.0.0.1", "x", 1, 3, "", "", 0, &info, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(none.Session(), nullptr);
}

TEST(RtspSession, DisconnectFromItsOwnCallback) {
  FakeRtsp peer;
  auto s = std::make_unique<CPreview>();
  std::atomic<int> done{0};
  // The callback has to be a plain function, so the session and the result flag reach it through
  // this struct, which must outlive the session's loop.
  struct Ctx {
    CPreview* session;
    std::atomic<int>* done;
  } ctx{s.get(), &done};
  s->SetStreamCallbacks(5, nullptr, [](KX_HANDLE, int, const unsigned char*, int, int64_t, const KX_STREAM_INFO*,
                                       void* c) {
    auto* x = static_cast<Ctx*>(c);
    // 0 means the callback has not run yet, 1 that DisConnect succeeded, 2 that it failed.
    x->done->store(x->session->DisConnect() == 0 ? 1 : 2);  // on the loop thread: must not join itself
  }, &ctx);
  RTSP_CONNECT_INFO info = Record(peer.port(), "live");
  ASSERT_EQ(s->Connect(&info), 0);
  ASSERT_EQ(s->OpenStream("live"), 0);
  ASSERT_TRUE(WaitFor([&] { return s->State() == kStateRunning; }));
  std::string alarm = "TYPE=CABDIS;";
  ASSERT_TRUE(peer.Push(std::string("$\x63\x00", 3) + char(alarm.size()) + alarm));
  ASSERT_TRUE(WaitFor([&] { return done.load() != 0; }));
  EXPECT_EQ(done.load(), 1);
  // DESCRIBE, SETUP and PLAY come first, so the fourth request is the TEARDOWN sent from inside
  // the callback.
  ASSERT_TRUE(peer.WaitForRequests(4, 2000));
  EXPECT_EQ(peer.Requests().back().method, "TEARDOWN");
  s.reset();  // joins the ended loop here
  // And the object connects again after such a disconnect.
  CPreview again;
  ASSERT_EQ(again.Connect(&info), 0);
}

TEST(RtspSession, CloseEndsAPendingConnect) {
  // A listener whose queue is full leaves the next connect pending.
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(l, 0), 0);
  // The socket was bound to port 0, so the port chosen by the system has to be read back before
  // anyone can connect to it.
  getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // The fillers are non-blocking: they only have to occupy the queue, and a blocking connect
    // would stall the test itself.
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    fillers.push_back(f);
  }
  CPreview s;
  RTSP_CONNECT_INFO info = Record(ntohs(sa.sin_port), "live");
  // The second attempt gets its own copy because the other thread is using info at that moment.
  RTSP_CONNECT_INFO other = info;
  auto start = std::chrono::steady_clock::now();
  auto result = std::async(std::launch::async, [&] { return s.Connect(&info); });
  // The first connect waits on the full backlog; the second must find it busy.
  ASSERT_TRUE(WaitFor([&] {
    // Also stops waiting when the first connect has already returned, in which case IsConnecting
    // would not become true any more.
    return s.IsConnecting() || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  int busy = s.Connect(&other);
  // Close runs on this thread while Connect is still blocked on the other, and has to make it
  // return 1005 early.
  s.Close();
  int r = result.get();
  // Whether a full queue really holds back a connection depends on the kernel, so an accepted one
  // skips the test instead of failing it.
  if (r == 0) GTEST_SKIP() << "the kernel accepted the connection; nothing was pending";
  EXPECT_EQ(busy, 1012);
  EXPECT_EQ(r, 1005);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  for (int f : fillers) close(f);
  close(l);
}

TEST(NvrSession, StreamsAndPlaybackControl) {
  FakeNvr nvr("127.0.0.1");
  ASSERT_TRUE(nvr.ok());
  FakeRtsp peer("127.0.0.1");
  std::string lastBody;
  std::mutex bodyLock;
  peer.SetHandler([&](const Request& r) {
    if (r.method == "SET_PARAMETER") {
      std::lock_guard<std::mutex> hold(bodyLock);
      lastBody = r.text.substr(r.text.find("\r\n\r\n") + 4);
      // Only the seek to -3 is refused, which gives one command with a failing reply while the
      // others succeed.
      return lastBody.find("seektime:-3") != std::string::npos ? FakeRtsp::Reply(r.cseq, "", "", "400 Bad Request")
                                                               : FakeRtsp::Reply(r.cseq, "");
    }
    if (r.method == "GET_PARAMETER") return FakeRtsp::Reply(r.cseq, "", "frametime:3600\r\n");
    return FakeRtsp::DefaultAnswer(r, false);
  });
  CNvr session;
  KX_HANDLE stream = 0;
  KX_STREAM_INFO info;
  // Called before Login on purpose: without a login the result is -1001.
  EXPECT_EQ(session.GetNvrConfig(0x50000001, nullptr, 0, nullptr, 0, nullptr), -1001);
  NVR_LOGIN_INFO login;
  memset(&login, 0, sizeof login);
  snprintf(login.address, sizeof login.address, "127.0.0.1");
  login.port = nvr.port();
  snprintf(login.userName, sizeof login.userName, "admin");
  ASSERT_EQ(session.Login(&login), 0);
  ASSERT_EQ(session.StartStream(&stream, peer.port(), "ch1", 0, &info, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(stream, 0u);
  // Until PLAY is answered a position query meets the "too early" reply.
  double pos = -1;
  ASSERT_TRUE(WaitFor([&] { return session.VodGetPlayPos(stream, &pos) == 0; }));
  EXPECT_EQ(pos, 3600.0);
  auto body = [&] {
    std::lock_guard<std::mutex> hold(bodyLock);
    return lastBody;
  };
  // Forward and backward steps use different tables: forward 7 sends -2 and 11 sends 0, backward 0
  // sends 10 and 10 sends -15. Backward step -1 sends the same speed as step 0.
  struct SpeedCase {
    bool back;
    int step;
    const char* sent;
  } speeds[] = {{false, 7, "speed:-2\r\n"}, {false, 11, "speed:0\r\n"}, {true, 0, "speed:10\r\n"},
                {true, 10, "speed:-15\r\n"}, {true, -1, "speed:10\r\n"}};
  for (const SpeedCase& c : speeds) {
    EXPECT_EQ(c.back ? session.VodSetBackSpeed(stream, c.step) : session.VodSetSpeed(stream, c.step), 0);
    // The handler stores the body before it answers, and the call returns only once it has the
    // reply, so no extra wait is needed.
    EXPECT_EQ(body(), c.sent);
  }
  // The position is cut towards zero, not rounded: 12.9 becomes 12, and -3.7 below becomes -3
  // where rounding down would give -4.
  EXPECT_EQ(session.VodSetPlayPos(stream, 12.9), 0);
  EXPECT_EQ(body(), "seektime:12\r\n");
  EXPECT_EQ(session.VodSetPlayPos(stream, -3.7), -1);  // the reply lacks "200 OK"
  EXPECT_EQ(body(), "seektime:-3\r\n");
  // An unknown handle gives -1 from the playback commands but -1001 from StopStream.
  EXPECT_EQ(session.VodPause(stream + 1000), -1);
  EXPECT_EQ(session.StopStream(stream + 1000), -1001);
  EXPECT_EQ(session.StopStream(stream), 0);
  // The first stop removed the handle, so a second one is treated like an unknown stream.
  EXPECT_EQ(session.StopStream(stream), -1001);
  // A stream that cannot be opened: -12 and no handle.
  KX_HANDLE failed = 123;
  EXPECT_EQ(session.StartStream(&failed, 1, "ch1", 0, &info, nullptr, nullptr, nullptr), -12);
  EXPECT_EQ(failed, 0u);
}

}  // namespace

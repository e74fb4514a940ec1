// The scripted fake camera that the RTSP and device tests talk to.
#include "support/fake_camera.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/wait.h"

namespace {

using fakecam::FakeCamera;
using fakecam::Reply;
using fakecam::Request;

// A blocking loopback client with read deadlines.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    error_ = connected_ ? 0 : errno;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }
  int error() const { return error_; }
  void Send(const std::string& s) { ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }

  // Reads until `n` bytes are buffered, the peer closed or the time ran out.
  bool Fill(size_t n, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeoutMs));
    while (buf_.size() < n) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char tmp[4096];
      ssize_t r = recv(fd_, tmp, sizeof tmp, 0);
      if (r <= 0) {
        closed_ = true;
        return false;
      }
      buf_.append(tmp, static_cast<size_t>(r));
    }
    return true;
  }
  // One reply (head and Content-Length body), or "" on time-out.
  std::string ReadReply(int timeoutMs = 2000) {
    auto until = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeoutMs));
    for (;;) {
      size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t body = 0;
        size_t cl = buf_.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) body = std::stoul(buf_.substr(cl + 16));
        if (buf_.size() >= end + 4 + body) {
          std::string out = buf_.substr(0, end + 4 + body);
          buf_.erase(0, out.size());
          return out;
        }
        if (!Fill(end + 4 + body, Left(until))) return {};
        continue;
      }
      if (!Fill(buf_.size() + 1, Left(until))) return {};
    }
  }
  std::string ReadBytes(size_t n, int timeoutMs = 2000) {
    if (!Fill(n, timeoutMs)) return {};
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
  }
  // True when the peer closed within the time.
  bool WaitClosed(int timeoutMs) {
    Fill(buf_.size() + (1u << 20), timeoutMs);
    return closed_;
  }

 private:
  static int Left(std::chrono::steady_clock::time_point until) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
  }
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  int error_ = 0;
  std::string buf_;
};

std::string Req(const std::string& line, int cseq, const std::string& headers = {}, const std::string& body = {}) {
  std::string s = line + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
  if (!body.empty()) s += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return s + "\r\n" + body;
}

TEST(FakeCameraTest, Md5MatchesKnownDigests) {
  EXPECT_EQ(FakeCamera::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(FakeCamera::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FakeCamera::Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // RFC 2617 section 3.5 without qop uses the same formula; checked by hand.
  EXPECT_EQ(FakeCamera::DigestResponse("u", "p", "r", "n", "DESCRIBE", "rtsp://h/"),
            FakeCamera::Md5Hex(FakeCamera::Md5Hex("u:r:p") + ":n:" + FakeCamera::Md5Hex("DESCRIBE:rtsp://h/")));
}

TEST(FakeCameraTest, AnswersTheSessionWithVendorHeadersAndRecordsIt) {
  FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.SetOptionsHeader("DevCaps", "IRLed,LightMode,");
  cam.SetOptionsHeader("Board", "MIPS");
  cam.SetDescribeHeader("DevId", "CAM0001");
  Client c(cam.port());
  ASSERT_TRUE(c.connected());

  c.Send(Req("OPTIONS rtsp://u:p@127.0.0.1:81/media", 1, "User-Agent: t\r\nPrivate: NOTIFY,SDK_Version_1\r\n"));
  std::string r = c.ReadReply();
  EXPECT_EQ(r.rfind("RTSP/1.0 200 OK\r\nCSeq: 1\r\n", 0), 0u) << r;
  EXPECT_NE(r.find("Private: NOTIFY,SDK_Version_1\r\n"), std::string::npos);
  EXPECT_NE(r.find("PAUSE,"), std::string::npos);
  EXPECT_NE(r.find("\r\nDevCaps: IRLed,LightMode,\r\n"), std::string::npos);
  EXPECT_NE(r.find("\r\nBoard: MIPS\r\n"), std::string::npos);

  c.Send(Req("DESCRIBE rtsp://admin:@127.0.0.1:81/media", 2, "Accept: application / sdp\r\n"));
  r = c.ReadReply();
  EXPECT_NE(r.find("Content-Base: rtsp://127.0.0.1:81/media/\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\r\nDevId: CAM0001\r\n"), std::string::npos);
  EXPECT_NE(r.find("m=audio 0 RTP/AVP 0\r\n"), std::string::npos);
  EXPECT_NE(r.find("a=control:trackID=0\r\n"), std::string::npos);

  c.Send(Req("SETUP rtsp://127.0.0.1:81/media/trackID=0", 3, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
  r = c.ReadReply();
  EXPECT_NE(r.find("Session: 12345678;timeout=60\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"), std::string::npos);

  c.Send(Req("GET_PARAMETER", 4, "Content-Type: text/parameters\r\n", "cmd=action\r\n"));
  r = c.ReadReply();
  EXPECT_NE(r.find("\r\n\r\ncmd=action\r\nerror=0\r\nuserlevel=Admin\r\n"), std::string::npos) << r;
  c.Send(Req("SET_PARAMETER", 5, "", "cmd=irled\r\nautomode=1\r\nopen=0\r\n"));
  r = c.ReadReply();
  EXPECT_NE(r.find("\r\n\r\ncmd=irled\r\nerror=0\r\n"), std::string::npos) << r;
  // A device text command: no space after the colons, body ended by CRLF.
  cam.SetCmdReply("timecfg", "timecfg ok\r\n");
  c.Send("CMD * RTSP/1.0\r\nCSeq: 6\r\nAccept:TEXT/QXP\r\nContent-Length:21\r\n\r\ntimecfg -act get -x\r\n");
  r = c.ReadReply();
  EXPECT_NE(r.find("CSeq: 6\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\r\n\r\ntimecfg ok\r\n"), std::string::npos) << r;

  ASSERT_TRUE(cam.WaitForRequests(6, 2000));
  EXPECT_EQ(cam.Methods(), (std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "GET_PARAMETER",
                                                      "SET_PARAMETER", "CMD"}));
  auto reqs = cam.Requests();
  EXPECT_EQ(reqs[0].cseq, 1);
  EXPECT_EQ(reqs[0].uri, "rtsp://u:p@127.0.0.1:81/media");
  EXPECT_EQ(reqs[0].Header("private"), "NOTIFY,SDK_Version_1");
  EXPECT_EQ(reqs[3].uri, "");
  EXPECT_EQ(reqs[4].Cmd(), "irled");
  EXPECT_EQ(reqs[4].BodyValue("automode"), "1");
  EXPECT_EQ(reqs[5].body, "timecfg -act get -x\r\n");
  EXPECT_EQ(reqs[5].connection, 1);
}

TEST(FakeCameraTest, ChallengesDescribeUntilCredentialsAreRight) {
  struct Case {
    const char* name;
    bool digest;
  };
  for (Case k : {Case{"basic", false}, Case{"digest", true}}) {
    SCOPED_TRACE(k.name);
    FakeCamera cam;
    const std::string uri = "rtsp://127.0.0.1:81/media";
    if (k.digest) {
      cam.RequireDigest("admin", "canary-Pw1", "IPC", "abc123");
    } else {
      cam.RequireBasic("admin", "canary-Pw1", "IPC");
    }
    Client c(cam.port());
    c.Send(Req("DESCRIBE " + uri, 1));
    std::string r = c.ReadReply();
    EXPECT_EQ(r.rfind("RTSP/1.0 401 Unauthorized\r\n", 0), 0u) << r;
    EXPECT_NE(r.find(k.digest ? "WWW-Authenticate: Digest realm=\"IPC\", nonce=\"abc123\"\r\n"
                              : "WWW-Authenticate: Basic realm=\"IPC\"\r\n"),
              std::string::npos)
        << r;

    std::string wrong = k.digest ? "Authorization: Digest username=\"admin\", realm=\"IPC\", nonce=\"abc123\", uri=\"" +
                                       uri + "\", response=\"00000000000000000000000000000000\"\r\n"
                                 : "Authorization: Basic YWRtaW46d3Jvbmc=\r\n";
    c.Send(Req("DESCRIBE " + uri, 2, wrong));
    EXPECT_EQ(c.ReadReply().rfind("RTSP/1.0 401", 0), 0u);

    std::string right =
        k.digest ? "Authorization: Digest username=\"admin\", realm=\"IPC\", nonce=\"abc123\", uri=\"" + uri +
                       "\", response=\"" +
                       FakeCamera::DigestResponse("admin", "canary-Pw1", "IPC", "abc123", "DESCRIBE", uri) + "\"\r\n"
                 : "Authorization: Basic YWRtaW46Y2FuYXJ5LVB3MQ==\r\n";
    c.Send(Req("DESCRIBE " + uri, 3, right));
    r = c.ReadReply();
    EXPECT_EQ(r.rfind("RTSP/1.0 200 OK\r\nCSeq: 3\r\n", 0), 0u) << r;
    EXPECT_NE(r.find("\r\n\r\nv=0\r\n"), std::string::npos);
  }
}

TEST(FakeCameraTest, QueuedRepliesAndHandlersComeBeforeTheDefaults) {
  FakeCamera cam;
  cam.QueueReply("DESCRIBE", Reply::Status(404));
  Reply custom = Reply::Ok("cmd=fps\r\nfps=12\r\n");
  custom.headers.emplace_back("X-Test", "1");
  cam.QueueReply("GET_PARAMETER", custom);
  cam.SetHandler("PLAY", [](const Request& r) {
    Reply rep = Reply::Status(454);
    rep.reason = "Session Gone " + r.Header("Session");
    return rep;
  });
  Client c(cam.port());
  c.Send(Req("DESCRIBE rtsp://127.0.0.1/a", 1));
  EXPECT_EQ(c.ReadReply().rfind("RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n", 0), 0u);
  c.Send(Req("DESCRIBE rtsp://127.0.0.1/a", 2));
  EXPECT_EQ(c.ReadReply().rfind("RTSP/1.0 200 OK\r\n", 0), 0u);
  c.Send(Req("GET_PARAMETER", 3, "", "cmd=fps\r\n"));
  std::string r = c.ReadReply();
  EXPECT_NE(r.find("X-Test: 1\r\nContent-Length: 17\r\n\r\ncmd=fps\r\nfps=12\r\n"), std::string::npos) << r;
  c.Send(Req("GET_PARAMETER", 4, "", "cmd=fps\r\n"));
  EXPECT_NE(c.ReadReply().find("fps=25"), std::string::npos);
  c.Send(Req("PLAY rtsp://127.0.0.1/a", 5, "Session: 77\r\n"));
  EXPECT_EQ(c.ReadReply().rfind("RTSP/1.0 454 Session Gone 77\r\nCSeq: 5\r\n", 0), 0u);
  c.Send(Req("FOO rtsp://127.0.0.1/a", 6));
  EXPECT_EQ(c.ReadReply().rfind("RTSP/1.0 501 Not Implemented\r\n", 0), 0u);
}

TEST(FakeCameraTest, PushesFramesAndRecordsTalkFramesBetweenRequests) {
  FakeCamera cam;
  Client c(cam.port());
  ASSERT_TRUE(cam.WaitForOpenConnections(1, 2000));
  ASSERT_TRUE(cam.PushAlarm("alarm=1"));
  EXPECT_EQ(c.ReadBytes(11), std::string("$c\x00\x07" "alarm=1", 11));
  ASSERT_TRUE(cam.PushRtp(0, 96, true, 0x01020304, "\x65xy"));
  std::string f = c.ReadBytes(4 + 12 + 3);
  ASSERT_EQ(f.size(), 19u);
  EXPECT_EQ(f.substr(0, 4), std::string("$\x00\x00\x0f", 4));
  EXPECT_EQ(static_cast<uint8_t>(f[4]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(f[5]), 0x80 | 96);
  EXPECT_EQ(f.substr(8, 4), "\x01\x02\x03\x04");
  EXPECT_EQ(f.substr(16), "\x65xy");
  ASSERT_TRUE(cam.PushMessage("cmd=motiondetect\r\n"));
  EXPECT_EQ(c.ReadBytes(20), "cmd=motiondetect\r\n\r\n");

  // A talk frame and a request, cut at awkward places.
  std::string talk = std::string("$\x00\x00\x05", 4) + "hello";
  std::string opt = Req("OPTIONS rtsp://127.0.0.1/a", 9);
  std::string all = talk + opt;
  // Each piece is taken before the next is sent, so the camera parses it alone.
  c.Send(all.substr(0, 3));
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return cam.BytesReceived() == 3; }));
  c.Send(all.substr(3, 10));
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return cam.BytesReceived() == 13; }));
  c.Send(all.substr(13));
  ASSERT_TRUE(cam.WaitForFrames(1, 2000));
  ASSERT_TRUE(cam.WaitForRequest("OPTIONS", 2000));
  EXPECT_EQ(cam.Frames()[0].channel, 0);
  EXPECT_EQ(cam.Frames()[0].payload, "hello");
  EXPECT_EQ(cam.BytesReceived(), static_cast<int64_t>(all.size()));
  EXPECT_EQ(c.ReadReply().rfind("RTSP/1.0 200 OK\r\nCSeq: 9\r\n", 0), 0u);
}

TEST(FakeCameraTest, SilentClosingAndRefusingCameras) {
  FakeCamera cam;
  {
    cam.SetSilent(true);
    Client c(cam.port());
    c.Send(Req("OPTIONS rtsp://127.0.0.1/a", 1));
    ASSERT_TRUE(cam.WaitForRequest("OPTIONS", 2000));
    EXPECT_EQ(c.ReadReply(150), "");
    cam.SetSilent(false);
    cam.QueueReply("OPTIONS", Reply::Close());
    c.Send(Req("OPTIONS rtsp://127.0.0.1/a", 2));
    EXPECT_TRUE(c.WaitClosed(2000));
  }
  {
    Client c(cam.port());
    ASSERT_TRUE(cam.WaitForOpenConnections(1, 2000));
    cam.CloseConnections();
    EXPECT_TRUE(c.WaitClosed(2000));
    EXPECT_FALSE(cam.PushAlarm("x"));
  }
  {
    cam.SetCloseOnAccept(true);
    Client c(cam.port());
    EXPECT_TRUE(c.WaitClosed(2000));
    cam.SetCloseOnAccept(false);
  }
  EXPECT_EQ(cam.Connections(), 3);
  cam.Refuse();
  Client c(cam.port());
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(c.error(), ECONNREFUSED);
}

}  // namespace

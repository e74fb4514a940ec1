// The keep-alive on injected ticks: nothing without a session id, the
// ANNOUNCE text every 600 ticks with one, its CSeq skipped by the next
// command; the login command skips nothing. A socket pair stands for the
// camera's connection, so no loop thread runs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "rtspprotocol.h"

using namespace kxnet;

namespace {

class TickProbe : public CRTSPProtocol {
 public:
  explicit TickProbe(int fd) { m_socket = fd; }
  ~TickProbe() override { m_socket = INVALID_SOCKET; }
  void SetSession(const std::string& id, const std::string& url) {
    m_sessionId = id;
    m_url = url;
  }
};

std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(QxpKeepAlive, AnnounceEvery600TicksWithASession) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    TickProbe p(fds[0]);
    for (int i = 0; i < 600; ++i) p.OnTimer();
    EXPECT_EQ(Drain(fds[1]), "");  // no session id: nothing
    p.SetSession("12345678", "rtsp://127.0.0.1:554/live");
    for (int i = 0; i < 599; ++i) p.OnTimer();
    EXPECT_EQ(Drain(fds[1]), "");
    p.OnTimer();
    EXPECT_EQ(Drain(fds[1]),
              "ANNOUNCE rtsp://127.0.0.1:554/live/ RTSP/1.0\r\nCSeq: 1\r\nSession: 12345678\r\nUser-Agent: Korvix "
              "VYR\r\n\r\n");
    // The next command does not reuse the keep-alive's CSeq...
    p.SetStateForTest(kStateRunning);
    p.SetHeartbeatCSeqForTest(2);
    int cseq = 0;
    ASSERT_EQ(p.SendCMDRequest("authen  -act list", &cseq), 0);
    EXPECT_EQ(cseq, 3);
    EXPECT_EQ(Drain(fds[1]),
              "CMD * RTSP/1.0\r\nCSeq: 3\r\nAccept:TEXT/QXP\r\nContent-Length:19\r\n\r\nauthen  -act list\r\n");
    // ...while a login query takes the counter as it is.
    p.SetHeartbeatCSeqForTest(4);
    ASSERT_EQ(p.SendLoginCommand("showweb -act list"), 0);
    EXPECT_EQ(Drain(fds[1]),
              "CMD * RTSP/1.0\r\nCSeq: 4\r\nAccept:TEXT/QXP\r\nContent-Length:19\r\n\r\nshowweb -act list\r\n");
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

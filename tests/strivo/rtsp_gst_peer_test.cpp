// The RTSP client against a real server: GStreamer's RTSP server on
// loopback with Basic and with Digest authentication. The test drives the
// handler over a plain blocking socket: every Output is sent at once, every
// received block goes to InputData.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rtsp_socket_link.h"
#include "rtspclienthandler.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// tests/peers/gst_rtsp_server.py as a child process; it prints its port and
// ends when its standard input closes.
class GstRtspServer {
 public:
  GstRtspServer(const std::string& auth, const std::string& user, const std::string& password, bool audio) {
    const char* src = getenv("VYR_SOURCE_DIR");
    std::string script = std::string(src != nullptr ? src : ".") + "/tests/peers/gst_rtsp_server.py";
    std::vector<std::string> args = {"/usr/bin/python3", script, "--auth", auth, "--user", user,
                                     "--password", password, "--lifetime", "60"};
    if (audio) args.push_back("--audio");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (pid_ > 0) ReadPort();
  }
  ~GstRtspServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      // It leaves when its input closes; make sure it is gone.
      for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(20000);
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (stdout_ >= 0) close(stdout_);
  }
  int port() const { return port_; }

 private:
  void ReadPort() {
    std::string line;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(stdout_, &c, 1) != 1) return;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.rfind("PORT ", 0) == 0) {
        port_ = atoi(line.c_str() + 5);
        return;
      }
      line.clear();
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int port_ = 0;
};

struct Case {
  const char* name;
  const char* auth;
  bool audio;
};

class GstPeer : public ::testing::TestWithParam<Case> {};

TEST_P(GstPeer, PlaysAndFramesFlow) {
  const Case& c = GetParam();
  GstRtspServer server(c.auth, "viewer", "s3cret-pw", c.audio);
  ASSERT_GT(server.port(), 0) << "the GStreamer RTSP server did not start";
  RtspSocketLink link(server.port());
  ASSERT_TRUE(link.connected());
  link.handler.Play();  // early, as the device does
  link.handler.StartSession("viewer", "s3cret-pw");
  bool ok = link.RunUntil([&] { return link.videoFrames >= 10 && (!c.audio || link.audioFrames >= 5); }, 15000);
  EXPECT_TRUE(ok) << "video " << link.videoFrames << ", audio " << link.audioFrames;
  EXPECT_TRUE(link.errors.empty());
  EXPECT_EQ(link.handler.GetPlayState(), 2);
  EXPECT_EQ(link.Count("PLAY"), 1);
  EXPECT_EQ(link.Count("SETUP"), c.audio ? 2 : 1);
  EXPECT_EQ(link.lastCodec, 96u);
  EXPECT_EQ(link.annexB, link.videoFrames);
  EXPECT_EQ(link.handler.GetVideoSize(), CSize(320, 240));
  EXPECT_FALSE(link.handler.GetVideoSession().IsEmpty());
  if (std::string(c.auth) != "none") {
    EXPECT_EQ(link.Count("DESCRIBE"), 2);  // one challenge, one answer
  }

  // Keep-alive and teardown are answered too.
  EXPECT_EQ(link.handler.SendKeepAlive(), 0);
  EXPECT_EQ(link.handler.Teardown(), 0);
  link.RunUntil([&] { return link.handler.GetPendingRequestCount() == 0; }, 5000);
  EXPECT_EQ(link.handler.GetPendingRequestCount(), 0);
  EXPECT_TRUE(link.errors.empty());
}

TEST_P(GstPeer, WrongPasswordIsAnAuthenticationError) {
  const Case& c = GetParam();
  if (std::string(c.auth) == "none") GTEST_SKIP() << "no password to get wrong";
  GstRtspServer server(c.auth, "viewer", "s3cret-pw", false);
  ASSERT_GT(server.port(), 0) << "the GStreamer RTSP server did not start";
  RtspSocketLink link(server.port());
  ASSERT_TRUE(link.connected());
  link.handler.Play();
  link.handler.StartSession("viewer", "wrong");
  link.RunUntil([&] { return !link.errors.empty(); }, 10000);
  EXPECT_EQ(link.errors, std::vector<int>{4});
  // Digest is tried once; Basic three times.
  EXPECT_EQ(link.Count("DESCRIBE"), std::string(c.auth) == "digest" ? 2 : 4);
  EXPECT_EQ(link.Count("SETUP"), 0);
  EXPECT_EQ(link.videoFrames, 0);
}

INSTANTIATE_TEST_SUITE_P(Auth, GstPeer,
                         ::testing::Values(Case{"none", "none", false}, Case{"basic", "basic", true},
                                           Case{"digest", "digest", false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

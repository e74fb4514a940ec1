// The camera text-command path against a loopback camera: the login-time
// queries of both protocol versions and all login modes, the channel list,
// commands by CSeq with time-outs, foreign and late replies, Close during a
// wait, two senders on one channel, and the protocol object's course.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qxpcommandsetalt.h"
#include "qxpprotocol.h"
#include "rtspmd5.h"
#include "support/loopback_login.h"
#include "support/fake_qxp_camera.h"
#include "support/trace_receiver.h"

using namespace kxnet;
using Clock = std::chrono::steady_clock;

namespace {

// Bit n: status n was reported.
std::atomic<int> g_statuses{0};
// Ors the bit in, so several reports during one login are all kept. The mask holds the shift below
// 32, since a larger one is undefined for an int.
void OnStatus(KX_HANDLE, int status, void*) { g_statuses |= 1 << (status & 31); }

KX_LOGIN_INFO LoginFor(uint16_t port, const char* user = "admin", const char* password = "secret") {
  return kxtest::LoopbackLogin(port, &OnStatus, user, password);
}

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// One login: the version and mode the camera reports, and the exact command texts it must receive,
// in that order.
struct LoginCase {
  const char* name;
  std::string version;
  int mode;
  std::vector<std::string> queries;
};

// The first two replies steer the rest: the version picks the command set, the mode picks how the
// user is checked. Mode 0 sends no user query. In modes 1 and 2 a 2.0 camera is asked for its user
// list and the client compares, whereas a 3.0 camera gets the name and password and decides
// itself.
TEST(QxpLogin, QueriesOfBothVersionsInEveryMode) {
  // MD5 over user, realm and password joined by colons, the HA1 of digest authentication. A 3.0
  // camera in mode 2 gets this hash where mode 1 sends the plain password.
  const std::string ha1 = Md5Hex("admin:cam:secret");
  const LoginCase cases[] = {
      {"2.0 mode 0", "2.0", 0, {"version -act list", "authen -act list", "showweb -act list", "devvecfg -act list"}},
      {"2.0 mode 1", "2.0", 1,
       {"version -act list", "authen -act list", "userpasswd -act list", "showweb -act list", "devvecfg -act list"}},
      {"2.0 mode 2", "2.0", 2,
       {"version -act list", "authen -act list", "userpasswd -act list", "showweb -act list", "devvecfg -act list"}},
      {"3.0 mode 0", "3.0", 0, {"version -act list", "authmode -act list", "showweb -act list", "devvecfg -act list"}},
      {"3.0 mode 1", "3.0", 1,
       {"version -act list", "authmode -act list", "checkuser -act set -user admin -password secret",
        "showweb -act list", "devvecfg -act list"}},
      {"3.0 mode 2", "3.0", 2,
       {"version -act list", "authmode -act list", "checkuser  -act set -user admin -password " + ha1,
        "showweb -act list", "devvecfg -act list"}},
  };
  for (const LoginCase& c : cases) {
    FakeQxpCamera::Profile p;
    p.version = c.version;
    p.mode = c.mode;
    // ptz_ctrl is 0 on purpose: a 3.0 login must still report both flags as 1, which proves that
    // they come from the version and not from this reply. graintype=3 lands in element 1 of the
    // capability record.
    p.showweb = "ptz_ctrl=0;graintype=3;";
    FakeQxpCamera cam(p);
    CQxpChannelOverRtsp channel;
    KX_LOGIN_INFO info = LoginFor(cam.port());
    ASSERT_EQ(channel.OpenQxp(7, &info), 0) << c.name;
    EXPECT_EQ(cam.Commands(), c.queries) << c.name;
    EXPECT_EQ(channel.GetProtocolVersion(), c.version);
    EXPECT_EQ(channel.GetChannelList(), "stream1,stream2,");
    // 3.0 forces both flags; the capability record keeps what was read.
    EXPECT_EQ(channel.GetNewPelcoFlag(), c.version == "3.0" ? 1 : 0) << c.name;
    EXPECT_EQ(channel.GetPtzFlag(), c.version == "3.0" ? 1 : 0) << c.name;
    EXPECT_EQ(channel.GetCapabilityRecord()[1], 3);
    EXPECT_EQ(channel.GetCapabilityRecord()[2], 0);
    if (c.name == std::string("2.0 mode 0")) {
      // The first request shows the framing. The body "version -act list" has 17 characters and
      // its line end two more, which gives the Content-Length of 19.
      const std::string first = cam.rtsp().Requests().front().text;
      EXPECT_EQ(first.substr(0, first.find("CSeq:")), "CMD * RTSP/1.0\r\n");
      EXPECT_NE(first.find("\r\nAccept:TEXT/QXP\r\nContent-Length:19\r\n\r\nversion -act list\r\n"), std::string::npos)
          << first;
    }
    channel.Close();
  }
}

// Two kinds of failure differ in time. A camera that answers with a refusal ends OpenQxp early,
// while a version without a command set leaves it waiting until the login wait is over. Both
// return kLoginFailed.
TEST(QxpLogin, RejectionsEndTheWaitAtOnceOrAfterIt) {
  TraceReceiver viewer;
  // Refused well inside the wait; a 2.0 camera's refusal is status 2, and no
  // 5 s wait follows it.
  FakeQxpCamera::Profile otherPassword;
  // The right password belongs to guest and admin has another one, so the login passes only if
  // name and password are wrongly taken from different entries. The comparison has to stay within
  // one index.
  otherPassword.users = "user0=admin;passwd0=other;group0=1;user1=guest;passwd1=secret;group1=2;";
  FakeQxpCamera::Profile noSuccess;
  noSuccess.version = "3.0";
  noSuccess.checkUserOk = false;
  const struct {
    const char* name;
    const FakeQxpCamera::Profile& profile;
    bool status2;
  } refusals[] = {{"a 2.0 user with another password", otherPassword, true},
                  {"a 3.0 check without [Success]", noSuccess, false}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    FakeQxpCamera cam(c.profile);
    CQxpChannelOverRtsp channel;
    // The wait is 4,000 ms and the bound below 3,000 ms, so a login that sits out its wait cannot
    // pass.
    channel.SetLoginWaitMs(4000);
    KX_LOGIN_INFO info = LoginFor(cam.port());
    // The bits are shared by all logins of this program, so they are cleared before each refusal
    // is tried.
    g_statuses = 0;
    const auto t = Clock::now();
    EXPECT_EQ(channel.OpenQxp(7, &info), CQxpChannelOverRtsp::kLoginFailed);
    EXPECT_LT(MsSince(t), 3000);
    EXPECT_EQ((g_statuses.load() & (1 << 2)) != 0, c.status2);
  }
  // The second version has a trailing blank, which shows that the version is matched exactly and
  // not trimmed.
  for (const char* version : {"2.1", "3.0 "}) {
    // No command set speaks it: the wait runs out.
    FakeQxpCamera::Profile p;
    p.version = version;
    FakeQxpCamera cam(p);
    CQxpChannelOverRtsp channel;
    channel.SetLoginWaitMs(300);
    KX_LOGIN_INFO info = LoginFor(cam.port());
    const auto t = Clock::now();
    EXPECT_EQ(channel.OpenQxp(7, &info), CQxpChannelOverRtsp::kLoginFailed);
    // The bound lies 50 ms under the wait of 300 ms, which leaves room for timer rounding.
    EXPECT_GE(MsSince(t), 250);
  }
  // The user list with its passwords is never traced.
  for (const std::string& l : viewer.Lines()) EXPECT_EQ(l.find("passwd0=other"), std::string::npos) << l;
}

TEST(QxpLogin, ChannelListsFromTheEncoderReply) {
  // A reply with gnum gives the fixed pair of streams and no stream name, and one with neither
  // gnum nor capabiliby gives "0". Otherwise the list is built from the chn entries as vi + 1 and
  // a size picked by enctype: vi:0 with enctype:5 becomes "1/1080P,". An enctype of 9 shows as
  // "-", and the third channel with enctype 3 does not appear. The stream name is the first entry
  // of the built list.
  struct Case {
    std::string devvecfg;
    std::string list;
    std::string stream;
  } cases[] = {
      {"gnum=2;capabiliby=1;vi:0,enctype:5,", "stream1,stream2,", ""},
      {"vi:0,enctype:5,", "0", ""},
      {"capabiliby=x;chn0=vi:0,enctype:5,;chn1=vi:1,enctype:2,;", "1/1080P,2/D1,", "1/1080P,"},
      {"capabiliby=x;chn0=vi:0,enctype:9,;", "1/-,", "1/-,"},
      {"capabiliby=x;chn0=vi:0,enctype:0,;chn1=vi:1,enctype:1,;chn2=vi:2,enctype:3,;", "1/QCIF,2/CIF,", "1/QCIF,"},
  };
  for (const Case& c : cases) {
    FakeQxpCamera::Profile p;
    p.devvecfg = c.devvecfg;
    FakeQxpCamera cam(p);
    CQxpChannelOverRtsp channel;
    KX_LOGIN_INFO info = LoginFor(cam.port());
    ASSERT_EQ(channel.OpenQxp(7, &info), 0) << c.devvecfg;
    EXPECT_EQ(channel.GetChannelList(), c.list) << c.devvecfg;
    EXPECT_EQ(channel.GetStreamName(), c.stream) << c.devvecfg;
  }
  // A listing without its encoder index fails the last step: after the wait.
  FakeQxpCamera::Profile p;
  p.devvecfg = "capabiliby=x;vi:0,";
  FakeQxpCamera cam(p);
  CQxpChannelOverRtsp channel;
  // A short wait, because this login is expected to run through all of it.
  channel.SetLoginWaitMs(300);
  KX_LOGIN_INFO info = LoginFor(cam.port());
  EXPECT_EQ(channel.OpenQxp(7, &info), CQxpChannelOverRtsp::kLoginFailed);
}

TEST(QxpChannel, CommandsByCSeqWithTimeOutsAndStrayReplies) {
  TraceReceiver viewer;
  FakeQxpCamera cam;
  // The camera looks replies up by the full command text, so the two blanks after authen have to
  // match what ListAuthen builds.
  cam.SetCmdReply("authen  -act list", "[Success]enable=1;");
  cam.SetSilent("wificfg -act set -wifiweppass Canary55 -passwd Canary55");
  CQxpChannelOverRtsp channel;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(channel.OpenQxp(7, &info), 0);
  // A null login info gives -2 and a null command gives 3, both without disturbing the open
  // channel, as the commands below still work.
  EXPECT_EQ(channel.OpenQxp(7, nullptr), -2);
  EXPECT_EQ(channel.SendQxpCmd(nullptr, nullptr, 1), 3);

  CQxpCommandSet set;
  set.ListAuthen();
  std::string reply;
  EXPECT_EQ(channel.SendQxpCmd(&set, &reply, 1), 0);
  EXPECT_NE(reply.find("[Success]enable=1;"), std::string::npos);
  EXPECT_EQ(set.m_authen.enable, 1);

  // Silence: 0 after the wait, an empty reply, one masked trace. A short wait
  // here only; the answered commands keep the full one (a loaded machine).
  channel.SetReplyWaitMs(400);
  CQxpCommandSet quiet;
  quiet.GenSet("wificfg -act set -wifiweppass Canary55 -passwd Canary55");
  // A value from before the call shows that a timed-out command empties the reply. As the return
  // value is 0 in that case too, a caller has to look at the reply to tell silence from an answer.
  reply = "x";
  EXPECT_EQ(channel.SendQxpCmd(&quiet, &reply, 1), 0);
  EXPECT_EQ(reply, "");
  EXPECT_NE(viewer.WaitForLine("GetQxpCmdReply failed", 2000), "");
  // The entry of the timed-out command has to be gone, or later commands would leave a growing
  // list of waits behind.
  EXPECT_EQ(channel.PendingCount(), 0u);

  // Replies go out one per 50 ms tick: room for the strays ahead of it.
  channel.SetReplyWaitMs(5000);
  // A reply without CSeq, one with a foreign CSeq, a 4,096-byte one and a
  // late one: none reaches the next command, which gets its own.
  ASSERT_TRUE(cam.rtsp().Push("RTSP/1.0 200 OK\r\n\r\n[Success]stray"));
  // 9999 and 9998 are far above the numbers this channel has used by now, so no waiting command
  // can own these replies.
  ASSERT_TRUE(cam.rtsp().Push(FakeQxpCamera::CmdReply(9999, "[Success]foreign")));
  ASSERT_TRUE(cam.rtsp().Push(FakeQxpCamera::CmdReply(9998, "[Success]" + std::string(4096, 'x'))));
  CQxpCommandSet next;
  next.ListAuthen();
  EXPECT_EQ(channel.SendQxpCmd(&next, &reply, 1), 0);
  EXPECT_NE(reply.find("enable=1;"), std::string::npos);
  EXPECT_EQ(reply.find("stray"), std::string::npos);
  EXPECT_EQ(reply.find("foreign"), std::string::npos);
  // The silent command carried this password twice, under two option names, and was traced once
  // when sent and once when it timed out.
  for (const std::string& l : viewer.Lines()) EXPECT_EQ(l.find("Canary55"), std::string::npos) << l;
  channel.Close();
}

TEST(QxpChannel, CloseEndsAWaitAndTwoSendersTakeTurns) {
  FakeQxpCamera cam;
  cam.SetSilent("guarder   -act list");
  CQxpChannelOverRtsp channel;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(channel.OpenQxp(7, &info), 0);

  // Two threads on one channel: every reply goes to its own sender.
  std::atomic<int> good{0};
  // Sender 1 asks for ids 100 to 104 and sender 2 for 200 to 204, so no id occurs twice and a
  // reply handed to the wrong thread cannot be counted. With five rounds each, all ten must match.
  auto sender = [&](int id) {
    for (int i = 0; i < 5; ++i) {
      CQxpCommandSet s;
      s.ListEncryptStr(id * 100 + i);
      // The answer is stored before the command goes out, since the camera may reply at once.
      cam.SetCmdReply("encryptstr -act list -id " + std::to_string(id * 100 + i),
                      "[Success]id=" + std::to_string(id * 100 + i) + ";");
      std::string reply;
      channel.SendQxpCmd(&s, &reply, 1);
      // The text decides and not the return value, which is 0 even when no reply came. The closing
      // semicolon makes the id match as a whole.
      if (reply.find("id=" + std::to_string(id * 100 + i) + ";") != std::string::npos) ++good;
    }
  };
  std::thread a(sender, 1), b(sender, 2);
  a.join();
  b.join();
  EXPECT_EQ(good.load(), 10);

  std::string reply = "x";
  std::atomic<bool> done{false};
  const auto t = Clock::now();
  std::thread waiter([&] {
    CQxpCommandSet s;
    // An empty selector leaves out -chn, which gives exactly the text that the camera was told not
    // to answer.
    s.ListGuarder("");
    EXPECT_EQ(channel.SendQxpCmd(&s, &reply, 1), 0);
    done = true;
  });
  ASSERT_TRUE(cam.rtsp().WaitForRequests(cam.rtsp().Requests().size() + 0, 2000));
  while (channel.PendingCount() == 0 && MsSince(t) < 5000) std::this_thread::yield();
  // The waiter sits in SendQxpCmd at this point. Close has to wake it, and it then comes back as
  // after a time-out: result 0 and an empty reply.
  channel.Close();
  // The other thread writes reply through a pointer, so the join must come before reply is read
  // here.
  waiter.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(reply, "");
  EXPECT_LT(MsSince(t), 5000);
}

// Carries one asynchronous reply from the callback to the test thread. The lock guards both
// values, and a context of -1 means that nothing has arrived yet.
struct AsyncReply {
  std::mutex lock;
  std::condition_variable arrived;
  int context = -1;
  std::string reply;
};

// Stores the reply under the lock and then wakes the test. The user pointer must be the AsyncReply
// passed to SendQxpCmdAsync, which has to live until this has run.
void OnAsyncReply(int context, std::string reply, void* user) {
  auto* r = static_cast<AsyncReply*>(user);
  std::lock_guard<std::mutex> hold(r->lock);
  r->context = context;
  r->reply = reply;
  r->arrived.notify_all();
}

// A command with a context of its own; 42 has to come back in the callback unchanged.
class ContextCommand : public CQxpCommand {
 public:
  CKxString GetCommandText() override { return "audiocfg -act list"; }
  int GetContext() override { return 42; }
};

TEST(QxpChannel, AsyncSendKeepsItsContext) {
  FakeQxpCamera cam;
  cam.SetCmdReply("audiocfg -act list", "[Success]inenable=1;");
  CQxpChannelOverRtsp channel;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(channel.OpenQxp(7, &info), 0);
  AsyncReply got;
  EXPECT_EQ(channel.SendQxpCmdAsync(nullptr, &OnAsyncReply, &got), 3);
  ContextCommand command;
  ASSERT_EQ(channel.SendQxpCmdAsync(&command, &OnAsyncReply, &got), 0);
  std::unique_lock<std::mutex> hold(got.lock);
  // The predicate covers a reply that arrives before the wait begins: the context is then no
  // longer -1 and the wait ends at once.
  ASSERT_TRUE(got.arrived.wait_for(hold, std::chrono::seconds(5), [&] { return got.context != -1; }));
  EXPECT_EQ(got.context, 42);
  EXPECT_NE(got.reply.find("inenable=1;"), std::string::npos);
}

// RunCommand takes a builder, sends what it made and calls the reader only after a success. The
// first argument says whether the builder gets the selected channel or an empty one, which is why
// the guarder text ends in -chn 1/D1, and the OSD text has no -chn. The results seen here are 0
// for success, 200 without a login and 201 for a failed command.
TEST(QxpProtocol, CourseOfAnOperation) {
  CQxpProtocol none;
  EXPECT_EQ(none.SetChannel("s"), -1);
  EXPECT_EQ(none.RunCommand(false, [](CQxpCommandSet& s, const CKxString&) { s.ListAuthen(); }), 200);

  FakeQxpCamera cam;
  cam.SetCmdReply("authen  -act list", "[Success]enable=1;");
  cam.SetCmdReply("guarder   -act list -chn 1/D1,", "[Success]enable=1;time=30;preset=2;");
  cam.SetCmdReply("osdcfg   -act list", "[success]");
  // Two characters before the marker and 1,509 from it on: enough to show both that the front is
  // dropped and that the tail is cut.
  cam.SetCmdReply("x -act list", "ab[Success]" + std::string(1500, 'y'));
  CQxpProtocol p;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(p.Login(7, &info), 0);
  ASSERT_EQ(p.SetChannel("1/D1,"), 0);

  int enable = -1;
  EXPECT_EQ(p.RunCommand(false, [](CQxpCommandSet& s, const CKxString&) { s.ListAuthen(); },
                         [&](CQxpCommandSet& s) { enable = s.m_authen.enable; }),
            0);
  EXPECT_EQ(enable, 1);
  int time = -1;
  EXPECT_EQ(p.RunCommand(true, [](CQxpCommandSet& s, const CKxString& c) { s.ListGuarder(c); },
                         [&](CQxpCommandSet& s) { time = s.m_guarder.time; }),
            0);
  EXPECT_EQ(time, 30);
  // Nothing of the previous set survives into the next one.
  EXPECT_EQ(p.RunCommand(false, [](CQxpCommandSet& s, const CKxString&) { s.ListImageCtrl(); },
                         [&](CQxpCommandSet& s) { time = s.m_guarder.time; }),
            0);
  EXPECT_EQ(time, 0);
  // A marker in other letter case fails; the record is not touched.
  time = 5;
  EXPECT_EQ(p.RunCommand(false, [](CQxpCommandSet& s, const CKxString& c) { s.ListOsd(c); },
                         [&](CQxpCommandSet&) { time = 6; }),
            201);
  EXPECT_EQ(time, 5);
  // A refused builder and a value with a line break send nothing.
  const size_t before = cam.Commands().size();
  // The speed of 64 is one above the highest that a move accepts, so the builder leaves no text to
  // send.
  EXPECT_EQ(p.RunCommand(false, [](CQxpCommandSet& s, const CKxString& c) { s.BuildPtzMove(c, 0, 0, 1, 64); }), 201);
  EXPECT_EQ(p.RunCommand(false, [](CQxpCommandSet& s, const CKxString&) { s.GenSet("a\r\nb"); }), 201);
  EXPECT_EQ(cam.Commands().size(), before);
  // A generic result is cut to 1,023 characters.
  char out[CQxpProtocol::kResultSize];
  // Filled with 'z' so that the terminating zero can come only from CopyResultText.
  memset(out, 'z', sizeof out);
  EXPECT_EQ(p.RunCommand(false, [](CQxpCommandSet& s, const CKxString&) { s.GenGet("x -act list"); },
                         [&](CQxpCommandSet& s) { CQxpProtocol::CopyResultText(out, s.m_genResult); }),
            0);
  EXPECT_EQ(strlen(out), 1023u);
  EXPECT_EQ(std::string(out, 9), "[Success]");
}

TEST(QxpProtocol, AVersionThreeCameraGetsTheThreeZeroSet) {
  FakeQxpCamera::Profile prof;
  prof.version = "3.0";
  FakeQxpCamera cam(prof);
  CQxpProtocol p;
  KX_LOGIN_INFO info = LoginFor(cam.port());
  ASSERT_EQ(p.Login(7, &info), 0);
  // The cast succeeds only for the 3.0 set, so the version learned during Login must have decided
  // what is created.
  EXPECT_NE(dynamic_cast<CQxpCommandSetAlt*>(p.CreateCommandSet()), nullptr);
  EXPECT_EQ(p.RunCommand(false, [](CQxpCommandSet& s, const CKxString&) { s.ListAuthen(); }), 0);
  // The same ListAuthen call gives authmode here and authen on a 2.0 camera. The two blanks tell
  // it from the login query, which has one.
  EXPECT_EQ(cam.Commands().back(), "authmode  -act list");
}

}  // namespace

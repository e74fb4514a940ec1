// The NVR control channel against a scripted NVR on loopback: the login
// bytes, the session id in later headers, every configuration code, foreign
// and split frames, absurd lengths, a full buffer, a peer that goes away, and
// the traces (which never carry the password).
#include "ncpcontrolchannel.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kx_net/kx_net.h"
#include "kx_net/nvr_frame.h"
#include "ncpcodes.h"
#include "platform/resolve.h"
#include "support/fake_nvr.h"
#include "support/held_port.h"
#include "support/trace_receiver.h"

using kxnet::CNcpControlChannel;
using Step = FakeNvr::Step;

namespace {

// Runs the control channel over real loopback sockets against a scripted NVR, and checks both the
// bytes sent and the codes returned. A test sets the login mode, connects through the fixture's
// Login, then installs a handler that turns each request into a list of steps to send back.
// GetConfig and SetConfig results are compared with what the NVR recorded and what the trace
// receiver caught. This distinctive password is used in the login data so that TearDown can search
// the traces for it.
constexpr char kCanary[] = "Canary#pw-7731";
// Short enough to keep the silent cases quick. It also serves as an upper bound: a call that
// returns sooner cannot have waited for the time-out.
constexpr int kTestReplyTimeoutMs = 300;

// Counts the CPU time of all threads in the process, so a channel thread that spins shows up even
// while the test thread sleeps.
double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Uses the steady clock, so a change of the system time cannot upset the limits.
int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
      .count();
}

// Holds the trace receiver, the NVR and the channel in that order. Members are destroyed in
// reverse, so the channel goes away before its peer and the receiver.
class NcpChannelTest : public testing::Test {
 protected:
  // The address is a parameter so that a derived fixture can place the NVR on another loopback
  // address.
  explicit NcpChannelTest(const char* address = "127.0.0.1") : nvr(address) {}

  void SetUp() override {
    // Must hold before anything else counts: with no receiver listening, the password search in
    // TearDown would pass without having seen a line.
    ASSERT_TRUE(viewer.listening());
    ASSERT_TRUE(nvr.ok());
    memset(&info, 0, sizeof info);
    snprintf(info.address, sizeof info.address, "%s", nvr.address().c_str());
    info.port = nvr.port();
    info.timeoutSec = 5;
    snprintf(info.userName, sizeof info.userName, "admin");
    snprintf(info.password, sizeof info.password, "%s", kCanary);
  }

  void TearDown() override {
    // The channel is closed first, so lines traced while it shuts down are searched too.
    channel.reset();
    for (const std::string& line : viewer.Lines())
      EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  }

  // Makes a new channel on each call and drops the one before, so a test can log in repeatedly
  // without state carried over. The reply time-out is set before Connect; the wait for the login
  // uses info.timeoutSec instead.
  int Login() {
    channel = std::make_unique<CNcpControlChannel>();
    channel->SetReplyTimeoutForTest(kTestReplyTimeoutMs);
    return channel->Connect(nullptr, &info);
  }

  // The request most recently received by the NVR.
  FakeNvr::Request Last() {
    std::vector<FakeNvr::Request> all = nvr.Requests();
    // Gives an empty request when nothing has arrived, so a comparison fails normally instead of
    // reading past an empty list.
    return all.empty() ? FakeNvr::Request{} : all.back();
  }

  TraceReceiver viewer;
  FakeNvr nvr;
  NVR_LOGIN_INFO info{};
  std::unique_ptr<CNcpControlChannel> channel;
};

// Checks the login frame byte by byte, then two requests after it to see the session id and the
// sequence counter move on.
TEST_F(NcpChannelTest, LoginFrameAndSessionIdInLaterHeaders) {
  // The name field takes 16 bytes, so the last four characters must be cut off and must not spill
  // into the password behind it.
  snprintf(info.userName, sizeof info.userName, "abcdefghijklmnopqrst");  // 20 characters
  nvr.SetLogin(FakeNvr::Login::kGood, 0xCAFE0042);
  ASSERT_EQ(Login(), 0);
  EXPECT_EQ(channel->SessionId(), 0xCAFE0042u);
  std::vector<FakeNvr::Request> reqs = nvr.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const FakeNvr::Request& login = reqs[0];
  EXPECT_EQ(login.header.magic, 0x01FF);
  EXPECT_EQ(login.header.sessionId, 0u);
  EXPECT_EQ(login.header.sequence, 0);
  EXPECT_EQ(login.header.command, 3);
  EXPECT_EQ(login.header.result, 0);
  // The 36 bytes are 16 for the name and 20 for the password. The password's 14 characters and a
  // terminator end at offset 31, and the remaining 5 bytes must be zero, not leftover memory.
  ASSERT_EQ(login.body.size(), 36u);
  EXPECT_EQ(login.body.substr(0, 16), "abcdefghijklmnop");  // no terminator when full
  EXPECT_EQ(login.body.substr(16, 15), std::string(kCanary) + '\0');
  EXPECT_EQ(login.body.substr(31), std::string(5, '\0'));

  nvr.SetHandler([](const FakeNvr::Request& r) { return std::vector<Step>{{FakeNvr::Reply(r, 132)}}; });
  NVR_DEVICE_INFO dev{};
  int len = 0;
  ASSERT_EQ(channel->GetConfig(0x50000001, nullptr, 0, &dev, sizeof dev, &len), 0);
  EXPECT_EQ(len, 132);
  // The NVR fills its body with 1, 2, 3 and so on, so a field's value tells its offset plus one:
  // device_id starts with 101 and therefore lies at offset 100.
  EXPECT_EQ(dev.alarmin_chns, 1);
  EXPECT_EQ(dev.videoin_chns, 3);
  EXPECT_EQ(static_cast<uint8_t>(dev.device_id[0]), 101);
  ASSERT_EQ(channel->GetConfig(0x50000001, nullptr, 0, &dev, sizeof dev, &len), 0);
  reqs = nvr.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The login used sequence 0 and session id 0; these two must carry 1 and 2 and the id that the
  // login reply assigned.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(reqs[i].header.sessionId, 0xCAFE0042u);
    EXPECT_EQ(reqs[i].header.sequence, i);
    EXPECT_EQ(reqs[i].header.command, 5);
    EXPECT_EQ(reqs[i].header.bodyLength, 0u);
  }
}

// Arguments that satisfy a code: its minimum request or data, a big reply buffer.
struct CallArgs {
  std::string body;
  // The '#' fill shows which bytes a call wrote.
  std::vector<char> reply = std::vector<char>(20000, '#');
  // A preset that no reply here produces, so an untouched length can be told from a reported one.
  int replyLength = -7;
};

// Builds the shortest request a code accepts. With no minimum it sends 4 bytes, or none if the
// code takes no body. Filling with letters lets the test compare the body that arrives.
CallArgs ArgsFor(const kxnet::NcpCode& c) {
  CallArgs a;
  int n = c.minLength > 0 ? c.minLength : (c.body == kxnet::NcpBody::kNone ? 0 : 4);
  for (int i = 0; i < n; ++i) a.body.push_back(static_cast<char>('A' + i % 26));
  // Byte 4 selects the reply for this kind. '0' matches kPtzReplyLength0, which GoodLength uses.
  if (c.reply == kxnet::NcpReply::kPtz) a.body[4] = '0';
  return a;
}

// The top four bits give the direction: 0x50000001 shifted by 28 is 5, a reading code, while
// 0x60000002 gives 6.
bool IsReading(const kxnet::NcpCode& c) { return (c.code >> 28) == 5; }

// Sends a code through the method that matches its direction, since the other one refuses it with
// -1001. An empty body is passed as null with length 0.
int Call(CNcpControlChannel& ch, const kxnet::NcpCode& c, CallArgs& a, int replySize = 20000) {
  void* body = a.body.empty() ? nullptr : a.body.data();
  int len = static_cast<int>(a.body.size());
  return IsReading(c) ? ch.GetConfig(c.code, body, len, a.reply.data(), replySize, &a.replyLength)
                      : ch.SetConfig(c.code, body, len, a.reply.data(), replySize, &a.replyLength);
}

// The reply body a good NVR sends for a code.
size_t GoodLength(const kxnet::NcpCode& c) {
  // Exact kinds need their table length. The padded kind gets 100 bytes on purpose, fewer than
  // 320, so that the zero filling has something to do.
  switch (c.reply) {
    case kxnet::NcpReply::kExact:
      return static_cast<size_t>(c.replyLength);
    case kxnet::NcpReply::kVar:
      return 600;
    case kxnet::NcpReply::kPadded320:
      return 100;
    case kxnet::NcpReply::kPadded4:
      return 4;
    case kxnet::NcpReply::kPtz:
      return kxnet::kPtzReplyLength0;
    default:
      return 16;
  }
}

// Takes the codes from the library's own table, so a code added there is tested without a change
// here.
TEST_F(NcpChannelTest, EveryCodeSendsItsCommandAndTakesAGoodReply) {
  ASSERT_EQ(Login(), 0);
  // Runs for each request and finds the code by its command number, so one handler serves the
  // whole loop. A command not in the table gets an empty body.
  nvr.SetHandler([](const FakeNvr::Request& r) {
    const kxnet::NcpCode* code = nullptr;
    int count = 0;
    const kxnet::NcpCode* all = kxnet::NcpCodes(&count);
    for (int i = 0; i < count; ++i)
      if (all[i].command == r.header.command) code = &all[i];
    return std::vector<Step>{{FakeNvr::Reply(r, code != nullptr ? GoodLength(*code) : 0)}};
  });
  int count = 0;
  const kxnet::NcpCode* codes = kxnet::NcpCodes(&count);
  size_t sent = nvr.Requests().size();
  for (int i = 0; i < count; ++i) {
    const kxnet::NcpCode& c = codes[i];
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    CallArgs a = ArgsFor(c);
    ASSERT_EQ(Call(*channel, c, a), 0);
    // Some codes return as soon as the request is sent, so the test must wait for its arrival
    // before Last() can be relied on.
    ASSERT_TRUE(nvr.WaitForRequests(++sent, 5000));
    FakeNvr::Request r = Last();
    EXPECT_EQ(r.header.command, c.command);
    EXPECT_EQ(r.body, a.body);
    // PTZ is the exception among the writing codes: it does return data, so it goes on to the
    // checks below.
    if (!IsReading(c) && c.reply != kxnet::NcpReply::kPtz) {
      EXPECT_EQ(a.replyLength, -7);  // writing codes leave the reply alone
      EXPECT_EQ(a.reply[0], '#');
      continue;
    }
    size_t good = GoodLength(c);
    // The padded kind reports 320 although just 100 bytes came over the wire.
    int reported = c.reply == kxnet::NcpReply::kPadded320 ? 320 : static_cast<int>(good);
    EXPECT_EQ(a.replyLength, reported);
    size_t copied = good;
    for (size_t k = 0; k < copied; ++k) {
      // The pattern wraps at 256, so index 255 holds 0 and index 256 holds 1 again.
      char want = static_cast<char>(k + 1);
      // For codes with this flag the channel overwrites the last byte with 0, whatever the NVR
      // sent there.
      if (c.zeroLastByte && k + 1 == copied) want = 0;
      ASSERT_EQ(a.reply[k], want) << k;
    }
    if (c.reply == kxnet::NcpReply::kPadded320) {
      // A short body is padded with zeros up to the length reported.
      for (size_t k = copied; k < 320; ++k) ASSERT_EQ(a.reply[k], 0) << k;
      EXPECT_EQ(a.reply[320], '#');
    }
  }
}

// One reply that differs from the good one in body length or result, with the code that the caller
// must get.
struct BadReplyCase {
  uint32_t code;
  int replySize;
  size_t bodyLength;
  uint16_t result;
  int expected;
  const char* trace;  // expected trace text, or null
};

// Exact lengths reject one byte less and one byte more: 131 and 133 against 132 give -1010. A
// nonzero result gives -1009 even if the length is right. For the variable kind, 100 bytes fit a
// buffer of 100 and 101 do not; the padded kinds answer with -1007 instead.
TEST_F(NcpChannelTest, ReplyLengthsAndResultsGiveTheirCodes) {
  ASSERT_EQ(Login(), 0);
  const BadReplyCase cases[] = {
      {0x50000001, 200, 131, 0, -1010, nullptr},
      {0x50000001, 200, 133, 0, -1010, nullptr},
      {0x50000001, 200, 132, 1, -1009, nullptr},
      {0x60000002, 0, 0, 7, -1009, nullptr},
      {0x50000016, 600, 567, 0, -1010, "NVR_CMD_GET_PUALARMCFG:head->datalen is 567"},
      {0x50000039, 700, 605, 0, -1010, "NVR_CMD_GET_PUAIALARMCFG:head->datalen is 605"},
      {0x50000017, 100, 101, 0, -1010, nullptr},   // var: longer than the buffer
      {0x50000017, 100, 100, 0, 0, nullptr},
      {0x50000017, 100, 0, 0, 0, nullptr},
      {0x50000034, 400, 0, 0, -1007, nullptr},     // empty
      {0x50000034, 400, 401, 0, -1007, nullptr},   // longer than the buffer
      {0x50000035, 8, 2, 0, 0, nullptr},           // short: zero-filled to 4
      {0x50000035, 8, 9, 0, -1007, nullptr},
      {0x60000013, 10000, 9183, 0, -1010, nullptr},
  };
  for (const BadReplyCase& bc : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << bc.code << std::dec << " len " << bc.bodyLength);
    nvr.SetHandler([&](const FakeNvr::Request& r) {
      return std::vector<Step>{{FakeNvr::Reply(r, bc.bodyLength, bc.result)}};
    });
    // The result is dereferenced directly, so a row must use a code that is in the table.
    const kxnet::NcpCode& c = *kxnet::FindNcpCode(bc.code);
    CallArgs a = ArgsFor(c);
    EXPECT_EQ(Call(*channel, c, a, bc.replySize), bc.expected);
    if (bc.trace != nullptr) {
      std::string line = viewer.WaitForLine(bc.trace, 5000);
      EXPECT_NE(line, "");
      EXPECT_EQ(TraceReceiver::Level(line), 4096);
    }
    // A body of two bytes, 1 and 2, must be reported as four, with zeros behind it.
    if (bc.code == 0x50000035 && bc.expected == 0) {
      EXPECT_EQ(a.replyLength, 4);
      // The length is given explicitly, because the literal contains zero bytes that would end an
      // ordinary C string.
      EXPECT_EQ(std::string(a.reply.data(), 4), std::string("\x01\x02\0\0", 4));
    }
  }
}

// Calls that break one rule after another, each expected to fail before anything is sent. Code
// 0x50000002 shows the order: reply pointers, then the buffer size (43 gives -1007 even with no
// request), then a null request, then a request that is too short.
TEST_F(NcpChannelTest, ArgumentChecksComeInOrderAndSendNothing) {
  ASSERT_EQ(Login(), 0);
  char buf[2000] = {};
  char req[64] = {};
  int len = 0;
  CNcpControlChannel& ch = *channel;
  struct Case {
    const char* what;
    int result;
    std::function<int()> call;
  } cases[] = {
      {"unknown reading code", -1001, [&] { return ch.GetConfig(0x50000013, req, 4, buf, 2000, &len); }},
      {"writing code read", -1001, [&] { return ch.GetConfig(0x60000002, req, 64, buf, 2000, &len); }},
      {"reading code written", -1001, [&] { return ch.SetConfig(0x50000001, req, 4, buf, 2000, &len); }},
      {"null reply", -1004, [&] { return ch.GetConfig(0x50000002, nullptr, 0, nullptr, 2000, &len); }},
      {"null length", -1004, [&] { return ch.GetConfig(0x50000002, nullptr, 0, buf, 2000, nullptr); }},
      {"small buffer", -1007, [&] { return ch.GetConfig(0x50000002, nullptr, 0, buf, 43, &len); }},
      {"null request", -1004, [&] { return ch.GetConfig(0x50000002, nullptr, 4, buf, 44, &len); }},
      {"short request", -1008, [&] { return ch.GetConfig(0x50000002, req, 3, buf, 44, &len); }},
      {"320 buffer", -1007, [&] { return ch.GetConfig(0x50000034, nullptr, 0, buf, 319, &len); }},
      {"null data", -1004, [&] { return ch.SetConfig(0x60000002, nullptr, 44, nullptr, 0, nullptr); }},
      {"short data", -1008, [&] { return ch.SetConfig(0x60000002, req, 43, nullptr, 0, nullptr); }},
      {"negative data", -1008, [&] { return ch.SetConfig(0x60000034, req, -1, nullptr, 0, nullptr); }},
      {"p2p id null", -1004, [&] { return ch.SetConfig(0x60000034, nullptr, 5, nullptr, 0, nullptr); }},
      {"ptz null reply", -1004,
       [&] {
         // Selects the longer PTZ reply. The array is shared, so the '1' is still there for the
         // next case, whose 2000-byte buffer is too small for it.
         req[4] = '1';
         return ch.SetConfig(0x60000013, req, 8, nullptr, 0, &len);
       }},
      {"ptz small reply", -1007, [&] { return ch.SetConfig(0x60000013, req, 8, buf, 2000, &len); }},
      {"too large for the send buffer", -1005,
       [&] {
         // 32749 is one byte more than the longest body that is sent further down; the vector is
         // larger still, so reading the data would stay in bounds.
         static std::vector<char> big(40000);
         return ch.SetConfig(0x60000034, big.data(), 32749, nullptr, 0, nullptr);
       }},
  };
  size_t before = nvr.Requests().size();
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.what;
  // The next request is the first the NVR sees.
  nvr.SetHandler([](const FakeNvr::Request& r) { return std::vector<Step>{{FakeNvr::Reply(r, 4)}}; });
  EXPECT_EQ(ch.GetConfig(0x50000021, nullptr, 0, buf, 4, &len), 0);
  ASSERT_TRUE(nvr.WaitForRequests(before + 1, 5000));
  // Exactly one request more than before the loop proves that none of the refused calls reached
  // the wire.
  EXPECT_EQ(nvr.Requests().size(), before + 1);
  EXPECT_EQ(Last().header.command, 0x47);
  // A 32,748-byte body travels.
  std::vector<char> body(32748, 'p');
  EXPECT_EQ(ch.SetConfig(0x60000034, body.data(), 32748, nullptr, 0, nullptr), 0);
  EXPECT_EQ(Last().body.size(), 32748u);
}

// Byte 4 of the data decides which reply length the channel expects and whether it copies the
// reply at all: '1' takes the kPtzReplyLength1 form, while '2' succeeds without touching the
// caller's buffer.
TEST_F(NcpChannelTest, PtzReplyDependsOnDataByteFour) {
  ASSERT_EQ(Login(), 0);
  nvr.SetHandler([](const FakeNvr::Request& r) {
    // The size check covers the login and other short requests, which have no byte 4.
    char kind = r.body.size() > 4 ? r.body[4] : 0;
    size_t n = kind == '1' ? kxnet::kPtzReplyLength1 : kind == '0' ? kxnet::kPtzReplyLength0 : 12;
    return std::vector<Step>{{FakeNvr::Reply(r, n)}};
  });
  std::vector<char> reply(20000, '#');
  int len = -1;
  char data[8] = {'p', 't', 'z', '!', '1', 0, 0, 0};
  EXPECT_EQ(channel->SetConfig(0x60000013, data, 8, reply.data(), 20000, &len), 0);
  EXPECT_EQ(len, kxnet::kPtzReplyLength1);
  EXPECT_EQ(reply[0], 1);
  // Filled again so that data from the first reply cannot be mistaken for a copy made by the
  // second.
  std::fill(reply.begin(), reply.end(), '#');
  len = -1;
  data[4] = '2';  // sent, waited for, nothing copied
  EXPECT_EQ(channel->SetConfig(0x60000013, data, 8, reply.data(), 20000, &len), 0);
  EXPECT_EQ(Last().body, std::string(data, 8));
  EXPECT_EQ(len, -1);
  EXPECT_EQ(reply[0], '#');
}

// The channel must skip complete frames with other commands and put a reply together from pieces,
// whatever the boundaries.
TEST_F(NcpChannelTest, ForeignAndSplitFramesBeforeTheReply) {
  ASSERT_EQ(Login(), 0);
  nvr.SetHandler([](const FakeNvr::Request& r) {
    // Two unrelated frames go out first. The reply is then cut after 20 and after 30 bytes, so it
    // arrives in three parts.
    std::string reply = FakeNvr::Reply(r, 28);
    return std::vector<Step>{{FakeNvr::Frame(r.header.command + 3, 0, "other"), true},
                             {FakeNvr::Frame(2, 0, ""), true},
                             {reply.substr(0, 20), true},
                             {reply.substr(20, 10), true},
                             {reply.substr(30)}};
  });
  char buf[28];
  int len = 0;
  ASSERT_EQ(channel->GetConfig(0x50000003, nullptr, 0, buf, sizeof buf, &len), 0);
  EXPECT_EQ(len, 28);
  // The last byte of the pattern proves that the pieces were joined in order with none lost or
  // repeated.
  EXPECT_EQ(buf[27], 28);
}

// A silent NVR gives -1006 for codes that wait for a reply, but the trace depends on the code:
// 0x50000018 writes it, 0x50000047 and 0x50000001 do not.
TEST_F(NcpChannelTest, SilenceTimesOutAndOnlyFourCodesTraceIt) {
  ASSERT_EQ(Login(), 0);
  nvr.SetHandler([](const FakeNvr::Request&) { return std::vector<Step>{}; });
  std::vector<char> buf(2000);
  std::vector<char> req(64, 'r');
  int len = 0;
  EXPECT_EQ(channel->GetConfig(0x50000047, req.data(), 24, buf.data(), 2000, &len), -1006);
  EXPECT_EQ(channel->GetConfig(0x50000001, nullptr, 0, buf.data(), 2000, &len), -1006);
  // Has to come before the next call, which does write this line.
  EXPECT_FALSE(viewer.Contains("NVR_CMD timeout"));
  EXPECT_EQ(channel->GetConfig(0x50000018, req.data(), 20, buf.data(), 2000, &len), -1006);
  std::string line = viewer.WaitForLine("NVR_CMD timeout", 5000);
  ASSERT_NE(line, "");
  EXPECT_EQ(TraceReceiver::Level(line), 4096);
  // Codes that do not wait succeed once sent.
  EXPECT_EQ(channel->SetConfig(0x60000005, req.data(), 64, nullptr, 0, nullptr), -1008);
  std::vector<char> net(132, 'n');
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel->SetConfig(0x60000005, net.data(), 132, nullptr, 0, nullptr), 0);
  EXPECT_EQ(channel->SetConfig(0x60000046, nullptr, 0, nullptr, 0, nullptr), 0);
  // With a silent NVR, two calls that finish sooner than a single time-out cannot have waited for
  // a reply.
  EXPECT_LT(ElapsedMs(start), kTestReplyTimeoutMs);
}

// The header announces almost 4 GiB and no body follows. The call must fail at once with -1010,
// and the bad length must neither keep the loop busy nor spoil the next reply.
TEST_F(NcpChannelTest, AbsurdBodyLengthFailsTheCallAndTheLoopStaysIdle) {
  ASSERT_EQ(Login(), 0);
  nvr.SetHandler([](const FakeNvr::Request& r) {
    // The awaited reply carries the request's command plus one, so this frame is taken as the
    // answer and not skipped as a foreign one.
    return std::vector<Step>{{FakeNvr::Frame(r.header.command + 1, 0, "", 0xFFFFFFF0)}};
  });
  char buf[200];
  int len = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel->GetConfig(0x50000001, nullptr, 0, buf, sizeof buf, &len), -1010);
  EXPECT_LT(ElapsedMs(start), kTestReplyTimeoutMs);
  double cpu = ProcessCpuMs();
  // A measuring window, not a wait for a condition: the loop must stay idle.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A spinning thread would use close to 300 ms of CPU in this window; the limit of 100 leaves
  // room for normal background work.
  EXPECT_LT(ProcessCpuMs() - cpu, 100.0);
  // The channel works on.
  nvr.SetHandler([](const FakeNvr::Request& r) { return std::vector<Step>{{FakeNvr::Reply(r, 132)}}; });
  EXPECT_EQ(channel->GetConfig(0x50000001, nullptr, 0, buf, sizeof buf, &len), 0);
}

TEST_F(NcpChannelTest, FullBufferDropsBytesInsteadOfSpinning) {
  ASSERT_EQ(Login(), 0);
  // The answer to a request that is not waited for stays at the front while
  // 2 MiB more arrive: the receive buffer fills and overflows.
  nvr.SetHandler([](const FakeNvr::Request& r) {
    // 32 blocks of 64 KiB make 2 MiB, twice the 1,048,576 bytes that the overflow trace reports.
    std::vector<Step> steps{{FakeNvr::Reply(r, 8)}};
    for (int i = 0; i < 32; ++i) steps.push_back({std::string(64 * 1024, 'j')});
    return steps;
  });
  std::vector<char> net(132, 'n');
  ASSERT_EQ(channel->SetConfig(0x60000005, net.data(), 132, nullptr, 0, nullptr), 0);
  // The NVR can send all of this only if the channel goes on reading the socket while its buffer
  // is full.
  ASSERT_TRUE(nvr.WaitForAnswers(2, 20000));  // the login's and this one, sent whole
  std::string line = viewer.WaitForLine("CNcpControlChannel::OnReadSockets buffer overflow,1048576,1048576", 5000);
  EXPECT_NE(line, "");
  EXPECT_EQ(TraceReceiver::Level(line), 256);
  double cpu = ProcessCpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // measuring window
  EXPECT_LT(ProcessCpuMs() - cpu, 100.0);
  nvr.SetHandler([](const FakeNvr::Request& r) { return std::vector<Step>{{FakeNvr::Reply(r, 4)}}; });
  char buf[4];
  int len = 0;
  // A normal call still gets its answer, so the old bytes in the buffer do not block later
  // requests.
  EXPECT_EQ(channel->GetConfig(0x50000021, nullptr, 0, buf, 4, &len), 0);
}

TEST_F(NcpChannelTest, PeerCloseFailsTheWaitingCallAtOnce) {
  ASSERT_EQ(Login(), 0);
  nvr.SetHandler([](const FakeNvr::Request&) { return std::vector<Step>{{"", false, true}}; });
  // Raised to 20 s so that a return within 10 s must come from the closed connection and not from
  // the time-out.
  channel->SetReplyTimeoutForTest(20000);
  char buf[200];
  int len = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel->GetConfig(0x50000001, nullptr, 0, buf, sizeof buf, &len), -1006);
  EXPECT_LT(ElapsedMs(start), 10000);
  int again = channel->GetConfig(0x50000001, nullptr, 0, buf, sizeof buf, &len);
  // Both codes are right: depending on when the channel notices the closed connection, the send
  // fails or the wait for the reply does.
  EXPECT_TRUE(again == -1005 || again == -1006) << again;
  EXPECT_LT(ElapsedMs(start), 10000);
}

// Closes the channel from one thread while another is blocked in Connect. The waiting thread must
// wake at once and report the same code as a failed login.
TEST_F(NcpChannelTest, CloseEndsALoginWaitAtOnceAndLaterCallsFailAtTheSend) {
  nvr.SetLogin(FakeNvr::Login::kSilent);
  // Far above the 10 s limit checked below, so an early return can only come from Close.
  info.timeoutSec = 29;
  channel = std::make_unique<CNcpControlChannel>();
  auto start = std::chrono::steady_clock::now();
  std::future<int> login = std::async(std::launch::async, [&] { return channel->Connect(nullptr, &info); });
  // Ensures that the login has been sent and its reply is being waited for. Closing sooner would
  // test the connection phase instead.
  ASSERT_TRUE(nvr.WaitForRequests(1, 10000));
  channel->Close();
  EXPECT_EQ(login.get(), -1003);
  EXPECT_LT(ElapsedMs(start), 10000);
  char buf[200];
  int len = 0;
  EXPECT_EQ(channel->GetConfig(0x50000001, nullptr, 0, buf, sizeof buf, &len), -1005);
}

// A refused, a dropped and an unanswered login all give -1003, and later calls on that channel
// then fail with -1005. A channel that never connected gives -1 instead, and null login data gives
// -2.
TEST_F(NcpChannelTest, LoginFailures) {
  struct Case {
    FakeNvr::Login mode;
    const char* trace;
  } cases[] = {{FakeNvr::Login::kRefuse, "NVR Login failed 127.0.0.1, user admin"},
               {FakeNvr::Login::kClose, "nvr login: failed to recv login result"},
               {FakeNvr::Login::kSilent, "nvr login: failed to recv login result"}};
  // Keeps the unanswered case to about one second.
  info.timeoutSec = 1;
  for (const Case& c : cases) {
    nvr.SetLogin(c.mode);
    EXPECT_EQ(Login(), -1003);
    std::string line = viewer.WaitForLine(c.trace, 5000);
    EXPECT_NE(line, "");
    EXPECT_EQ(TraceReceiver::Level(line), 4096);
    char buf[200];
    int len = 0;
    EXPECT_EQ(channel->GetConfig(0x50000001, nullptr, 0, buf, sizeof buf, &len), -1005);
  }
  CNcpControlChannel never;
  char buf[200];
  int len = 0;
  EXPECT_EQ(never.GetConfig(0x50000001, nullptr, 0, buf, sizeof buf, &len), -1);
  EXPECT_EQ(never.Connect(nullptr, nullptr), -2);
}

TEST_F(NcpChannelTest, ConnectFailuresAndNames) {
  // A port nobody listens on (held so no other test takes it): refused at
  // once, not after the time-out.
  const vyrtest::DeadPort closed(SOCK_STREAM);
  ASSERT_NE(closed.port(), 0);
  info.port = closed.port();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Login(), -1002);
  // Less than the 5 s set in info.timeoutSec, which shows that the refusal ended the attempt.
  EXPECT_LT(ElapsedMs(start), 3000);
  EXPECT_NE(viewer.WaitForLine("NVR Login :connect 127.0.0.1 timeout", 5000), "");
  EXPECT_NE(viewer.WaitForLine("Connect NCP Failed. nErr = 10061 (127.0.0.1)", 5000), "");

  // Replaces name lookup for this scope with a table of one entry, so no real DNS query decides
  // the outcome.
  platform::ScopedResolver names(platform::TableResolver({{"nvr.test", {"127.0.0.1"}}}));
  info.port = nvr.port();
  snprintf(info.address, sizeof info.address, "unknown.test");
  // An unknown name and, below, an empty address give the same -1002 as a refused connection.
  EXPECT_EQ(Login(), -1002);
  snprintf(info.address, sizeof info.address, "%s", "");
  EXPECT_EQ(Login(), -1002);
  snprintf(info.address, sizeof info.address, "nvr.test");
  EXPECT_EQ(Login(), 0);
}

class NcpChannelOtherAddressTest : public NcpChannelTest {
 protected:
  NcpChannelOtherAddressTest() : NcpChannelTest("127.0.0.7") {}
};

// Repeats the main path through the exported functions with the library's own session, from login
// over configuration to logout, and then a refused login.
TEST_F(NcpChannelOtherAddressTest, ExportsLogInConfigureAndLogOut) {
  ASSERT_EQ(NVR_NET_Init(), 0);
  nvr.SetHandler([](const FakeNvr::Request& r) { return std::vector<Step>{{FakeNvr::Reply(r, 132)}}; });
  KX_HANDLE h = 0;
  ASSERT_EQ(NVR_NET_Login(&h, &info), 0);
  ASSERT_NE(h, 0u);
  NVR_DEVICE_INFO dev{};
  int len = 0;
  EXPECT_EQ(NVR_NET_GetNvrConfig(h, 0x50000001, nullptr, 0, &dev, sizeof dev, &len), 0);
  EXPECT_EQ(len, 132);
  // Here -1001 comes from the unknown configuration code, as the handle is valid.
  EXPECT_EQ(NVR_NET_GetNvrConfig(h, 0x50000013, nullptr, 0, &dev, sizeof dev, &len), -1001);
  KX_HANDLE stream = 0;
  EXPECT_EQ(NVR_NET_StartStream(&stream, h, "ch1", 554, 0, nullptr, nullptr, nullptr, nullptr), -12);
  EXPECT_EQ(NVR_NET_StartStream(nullptr, h, "ch1", 554, 0, nullptr, nullptr, nullptr, nullptr), -3);
  EXPECT_EQ(NVR_NET_StopStream(h, 1), -1001);
  EXPECT_EQ(NVR_VOD_Pause(h, 1, 1), -1);
  EXPECT_EQ(NVR_NET_Logout(h), 0);
  // The first logout removed the handle, so the second finds nothing and gives -2.
  EXPECT_EQ(NVR_NET_Logout(h), -2);

  nvr.SetLogin(FakeNvr::Login::kRefuse);
  // The preset 55 shows that a refused login writes 0 to the variable.
  h = 55;
  EXPECT_EQ(NVR_NET_Login(&h, &info), -1003);
  EXPECT_EQ(h, 0u);
  // This fixture's TearDown does not release the NVR registry, so the test has to do it.
  EXPECT_EQ(NVR_NET_DeInit(), 0);
}

}  // namespace

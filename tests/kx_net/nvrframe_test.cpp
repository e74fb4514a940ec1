// The NVR frame: header bytes, the body limit, command names, the receive
// scanner and the configuration code table.
#include "kx_net/nvr_frame.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ncpcodes.h"
#include "ncpframereader.h"
#include "support/fake_nvr.h"

namespace {

// The frame is compared byte by byte, so a change of field order, width or endianness fails even
// if BuildFrame and ReadHeader change together and still agree with each other.
TEST(NvrFrameTest, HeaderIsLittleEndianWithItsFieldsInPlace) {
  uint8_t out[64];
  size_t n = ncp::BuildFrame(out, sizeof out, 0x11223344, 0xBEEF, 0x10F, "abc", 3);
  ASSERT_EQ(n, 23u);
  // After the four magic bytes come the session id at offset 4, the sequence at 8, the command at
  // 12 and the body length at 16. The body starts at 20, so three bytes of body give 23. Command
  // 0x10F needs two bytes, which shows that the high one is written too.
  const uint8_t golden[] = {0xFF, 0x01, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0, 0,
                            0x0F, 0x01, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), std::vector<uint8_t>(golden, golden + sizeof golden));
  ncp::FrameHeader h;
  ASSERT_TRUE(ncp::ReadHeader(out, n, &h));
  EXPECT_EQ(h.magic, ncp::kMagic);
  EXPECT_EQ(h.sessionId, 0x11223344u);
  EXPECT_EQ(h.sequence, 0xBEEF);
  EXPECT_EQ(h.command, 0x10F);
  EXPECT_EQ(h.bodyLength, 3u);
  // 19 bytes is one short of the header, so ReadHeader must go by the length it is given, although
  // the array holds more.
  EXPECT_FALSE(ncp::ReadHeader(out, 19, &h));
}

TEST(NvrFrameTest, BodyLimitsAndBadArguments) {
  std::vector<uint8_t> send(ncp::kSendBufferSize);
  std::vector<uint8_t> body(ncp::kSendBufferSize);
  EXPECT_EQ(ncp::BuildFrame(send.data(), send.size(), 0, 0, 5, nullptr, 0), 20u);
  // 32748 bytes of body plus the 20 of the header fill 32768 exactly; one byte more returns 0,
  // which is how BuildFrame reports every refusal here.
  EXPECT_EQ(ncp::BuildFrame(send.data(), send.size(), 0, 0, 5, body.data(), 32748), 32768u);
  EXPECT_EQ(ncp::BuildFrame(send.data(), send.size(), 0, 0, 5, body.data(), 32749), 0u);
  // A null body is accepted only with length 0, as in the first call.
  EXPECT_EQ(ncp::BuildFrame(send.data(), send.size(), 0, 0, 5, nullptr, 4), 0u);
  EXPECT_EQ(ncp::BuildFrame(send.data(), send.size(), 0, 0, 5, body.data(), -1), 0u);
}

// The strings are compared whole, so a changed spelling in the table fails here. The numbers 0 and
// 117 lie just outside the named range and give null, which a caller must check before printing.
TEST(NvrFrameTest, CommandNames) {
  EXPECT_STREQ(ncp::CommandName(1), "NVR_CMD_HEARTBEAT_REQ");
  EXPECT_STREQ(ncp::CommandName(4), "NVR_CMD_LOGIN_RES");
  EXPECT_STREQ(ncp::CommandName(39), "NVR_CMD_GEIMAGEPARM_REQ");
  EXPECT_STREQ(ncp::CommandName(92), "NVR_CMD_FORAT_GRESS_RES");
  EXPECT_STREQ(ncp::CommandName(116), "NVR_CMD_GET_REC_STATUS_RES");
  EXPECT_EQ(ncp::CommandName(0), nullptr);
  EXPECT_EQ(ncp::CommandName(117), nullptr);
}

// A buffer of frames as the loop thread holds them.
struct Held {
  std::vector<uint8_t> buf;
  uint32_t held = 0;
  // The copy has no bounds check: bytes must not be longer than capacity. The scanner receives
  // held by pointer and lowers it as it drops frames.
  explicit Held(const std::string& bytes, uint32_t capacity = 4096) : buf(capacity) {
    std::copy(bytes.begin(), bytes.end(), buf.begin());
    held = static_cast<uint32_t>(bytes.size());
  }
};

// The last argument, 5, is the command of the pending request, and its reply carries 6, one
// higher. The frames 100 and 2 are removed and the rest moves down, so the reply begins at offset
// 0 and held is its length alone.
TEST(NcpScannerTest, ForeignFramesAreDroppedAndTheReplyStaysAtTheFront) {
  std::string reply = FakeNvr::Frame(6, 0, "reply");
  Held h(FakeNvr::Frame(100, 0, "xx") + FakeNvr::Frame(2, 0, "") + reply);
  kxnet::NcpScanResult r = kxnet::NcpScanFrames(h.buf.data(), &h.held, 4096, 5);
  EXPECT_TRUE(r.replyReady);
  EXPECT_EQ(r.dropped, 2);
  EXPECT_EQ(std::string(h.buf.begin(), h.buf.begin() + h.held), reply);
}

TEST(NcpScannerTest, IncompleteFramesWait) {
  std::string reply = FakeNvr::Frame(6, 0, std::string(50, 'b'));
  // The whole reply is 70 bytes. The cuts are an empty buffer, part of a header, a header without
  // its body, and one byte short. Held must stay as it was, so that the next read can append the
  // rest.
  for (size_t cut : {size_t{0}, size_t{7}, size_t{20}, size_t{69}}) {
    Held h(reply.substr(0, cut));
    kxnet::NcpScanResult r = kxnet::NcpScanFrames(h.buf.data(), &h.held, 4096, 5);
    EXPECT_FALSE(r.replyReady) << cut;
    EXPECT_EQ(h.held, cut);
  }
}

// Command 0 stands for no request yet, so there is no reply number to match and even frame 100
// counts as ready.
TEST(NcpScannerTest, BeforeAnyRequestTheFirstFrameIsTaken) {
  Held h(FakeNvr::Frame(100, 0, "x"));
  EXPECT_TRUE(kxnet::NcpScanFrames(h.buf.data(), &h.held, 4096, 0).replyReady);
}

TEST(NcpScannerTest, AtMostTenFramesPerRead) {
  std::string many;
  for (int i = 0; i < 12; ++i) many += FakeNvr::Frame(100, 0, "");
  many += FakeNvr::Frame(6, 0, "");
  Held h(many);
  // The first call stops after ten drops with two foreign frames and the reply still held. The
  // second call finds the reply without new bytes having arrived.
  kxnet::NcpScanResult r = kxnet::NcpScanFrames(h.buf.data(), &h.held, 4096, 5);
  EXPECT_FALSE(r.replyReady);
  EXPECT_EQ(r.dropped, 10);
  r = kxnet::NcpScanFrames(h.buf.data(), &h.held, 4096, 5);
  EXPECT_TRUE(r.replyReady);
  EXPECT_EQ(r.dropped, 2);
}

TEST(NcpScannerTest, LengthsThatCanNeverFitEmptyTheBuffer) {
  // Adding the 20 header bytes in 32 bits would wrap the first two lengths to 4 and 19, which look
  // as if they fit. The third gives 4097, one more than the capacity.
  for (uint32_t len : {0xFFFFFFF0u, 0xFFFFFFFFu, 4096u - 19u}) {
    Held h(FakeNvr::Frame(6, 0, "", len) + "tail");
    kxnet::NcpScanResult r = kxnet::NcpScanFrames(h.buf.data(), &h.held, 4096, 5);
    EXPECT_TRUE(r.framingError) << len;
    EXPECT_EQ(h.held, 0u);
  }
  // 4076 bytes of body and the header make 4096, the largest frame that the buffer can hold.
  Held exact(FakeNvr::Frame(6, 0, std::string(4096 - 20, 'f')));
  EXPECT_TRUE(kxnet::NcpScanFrames(exact.buf.data(), &exact.held, 4096, 5).replyReady);
}

TEST(NcpCodeTableTest, CodesAreUniqueWithOddCommands) {
  int count = 0;
  const kxnet::NcpCode* codes = kxnet::NcpCodes(&count);
  EXPECT_EQ(count, 43 + 39);
  std::set<uint32_t> seen;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(seen.insert(codes[i].code).second) << std::hex << codes[i].code;
    // A reply is matched as request command plus one, so requests are odd and replies even.
    EXPECT_EQ(codes[i].command % 2, 1) << std::hex << codes[i].code;
  }
  // A code without an entry gives null, so a lookup needs a check before its fields are used.
  EXPECT_EQ(kxnet::FindNcpCode(0x50000013), nullptr);
  EXPECT_EQ(kxnet::FindNcpCode(0x50000047)->command, 0x10F);
  EXPECT_EQ(kxnet::FindNcpCode(0x50000047)->timeoutMs, 30000);
  EXPECT_FALSE(kxnet::FindNcpCode(0x50000047)->traceTimeout);
  EXPECT_EQ(kxnet::FindNcpCode(0x60000036)->timeoutMs, 12000);
  EXPECT_EQ(kxnet::FindNcpCode(0x60000035)->timeoutMs, 6000);
  EXPECT_FALSE(kxnet::FindNcpCode(0x60000046)->waits);
  for (uint32_t c : {0x50000017u, 0x50000018u, 0x50000020u, 0x50000023u})
    EXPECT_TRUE(kxnet::FindNcpCode(c)->traceTimeout) << std::hex << c;
}

}  // namespace

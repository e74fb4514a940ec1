/*
 * Tests address checks, reply sizes and status mapping of WinPing, then real pings to the loopback
 * addresses. The size and status tests call static functions and need no object. The loopback
 * tests skip themselves when the constructor got no ICMP socket; the argument and
 * unavailable-socket tests have no such skip.
 */
#include "winping.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/icmp.h"

namespace {

// ASSERT_TRUE compiles only in void functions, so a bad literal is reported here and the test
// carries on.
IPAddress Ip(const char* text) {
  IPAddress ip;
  EXPECT_TRUE(IPFromText(text, &ip));
  return ip;
}

TEST(WinPing, EchoReplySizes) {
  EXPECT_EQ(WinPing::EchoReplySize(0, AF_INET), 36u);
  // IPv4 adds 28 and IPv6 52 to 1500, but an empty payload gives 36, not 28.
  EXPECT_EQ(WinPing::EchoReplySize(1500, AF_INET), 1528u);
  EXPECT_EQ(WinPing::EchoReplySize(1500, AF_INET6), 1552u);
  EXPECT_EQ(WinPing::EchoReplySize(1500, AF_UNSPEC), 0u);
}

TEST(WinPing, StatusCodesMapToResults) {
  EXPECT_EQ(WinPing::ResultFromStatus(0), WinPing::PR_OK);
  EXPECT_EQ(WinPing::ResultFromStatus(11009), WinPing::PR_TOO_LARGE);
  EXPECT_EQ(WinPing::ResultFromStatus(11010), WinPing::PR_TIMED_OUT);
  EXPECT_EQ(WinPing::ResultFromStatus(5), WinPing::PR_FAILED);
}

TEST(WinPing, ZeroArgumentsAreRejectedWithoutSending) {
  WinPing ping;
  const IPAddress lo = Ip("127.0.0.1");
  EXPECT_EQ(ping.Ping(lo, 32, 1000, 0, true), WinPing::PR_BAD_ARGUMENTS);
  EXPECT_EQ(ping.Ping(lo, 0, 1000, 1, true), WinPing::PR_BAD_ARGUMENTS);
  EXPECT_EQ(ping.Ping(lo, 32, 0, 1, true), WinPing::PR_BAD_ARGUMENTS);
  // Still zero, so the refusals came before a payload was built.
  EXPECT_EQ(ping.payload_size_for_test(), 0u);
}

TEST(WinPing, LoopbackAnswersOnBothFamilies) {
  WinPing ping;
  if (!ping.IsValid()) GTEST_SKIP() << "no ICMP socket on this machine (neither unprivileged ping nor raw)";
  EXPECT_EQ(ping.Ping(Ip("127.0.0.1"), 1000, 2000, 1, false), WinPing::PR_OK);
  // The payload is 1000 'z'; a smaller ping reuses the same buffer.
  const uint8_t* buf = ping.payload_for_test();
  ASSERT_EQ(ping.payload_size_for_test(), 1000u);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(buf[i], 'z');
  EXPECT_EQ(ping.Ping(Ip("::1"), 500, 2000, 1, false), WinPing::PR_OK);
  EXPECT_EQ(ping.payload_for_test(), buf);
  EXPECT_EQ(ping.payload_size_for_test(), 1000u);
}

TEST(WinPing, UnfragmentedPacketAboveTheLoopbackMtuIsTooLarge) {
  WinPing ping;
  if (!ping.IsValid()) GTEST_SKIP() << "no ICMP socket on this machine";
  // 65507 + 28 is the largest IPv4 datagram; one more byte cannot be sent.
  EXPECT_EQ(ping.Ping(Ip("127.0.0.1"), 65507, 2000, 1, false), WinPing::PR_OK);
  EXPECT_EQ(ping.Ping(Ip("127.0.0.1"), 65508, 2000, 1, false), WinPing::PR_TOO_LARGE);
}

TEST(WinPing, WithoutIcmpSocketsTheObjectIsNotValid) {
  // The switch is on only during construction: the object stays invalid after sockets are back.
  platform::SetIcmpUnavailableForTest(true);
  WinPing ping;
  platform::SetIcmpUnavailableForTest(false);
  EXPECT_FALSE(ping.IsValid());
  EXPECT_EQ(ping.Ping(Ip("127.0.0.1"), 32, 100, 1, true), WinPing::PR_FAILED);
}

}  // namespace

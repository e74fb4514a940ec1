/*
 * Checks the IPAddress value type and the free functions around it: parsing and printing,
 * ordering, address classes, prefixes, hashing and conversion from addrinfo. An IPAddress is IPv4,
 * IPv6 or unspecified, and nearly every group of checks includes the unspecified state, because a
 * failed parse leaves it behind. Numbers passed in or read out are in host order, while in_addr
 * and the hash use the bytes as stored.
 */
#include "ipaddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "nethelpers.h"
#include "socketaddress.h"

namespace {

// The check is not fatal: a bad literal is reported with its text, and the test goes on with the
// address the failed parse left.
IPAddress Ip(const char* text) {
  IPAddress ip;
  EXPECT_TRUE(IPFromText(text, &ip)) << text;
  return ip;
}

TEST(IPAddressText, ParseAndPrint) {
  IPAddress ip;
  ASSERT_TRUE(IPFromText("192.168.1.7", &ip));
  EXPECT_EQ(ip.Family(), AF_INET);
  // 192 is C0, 168 is A8, then 01 and 07.
  EXPECT_EQ(ip.V4HostOrder(), 0xC0A80107u);
  EXPECT_EQ(ip.ToText(), "192.168.1.7");
  EXPECT_EQ(ip.ByteSize(), 4u);

  ASSERT_TRUE(IPFromText("::1", &ip));
  EXPECT_EQ(ip.Family(), AF_INET6);
  EXPECT_EQ(ip.ByteSize(), 16u);
  EXPECT_TRUE(IPIsLoopbackAddress(ip));
  EXPECT_EQ(ip.V4HostOrder(), 0u);

  // ip still holds ::1 here, so the checks below show that a failed parse clears the output
  // instead of keeping the old address.
  EXPECT_FALSE(IPFromText("camera.example", &ip));
  EXPECT_TRUE(IPIsUnspecified(ip));
  EXPECT_EQ(ip.ToText(), "");
  EXPECT_EQ(ip.ByteSize(), 0u);
  EXPECT_FALSE(IPFromText("1.2.3.4", nullptr));

  std::ostringstream os;
  os << IPAddress(0x0A010203u);
  EXPECT_EQ(os.str(), "10.1.2.3");
}

TEST(IPAddressText, AddressToTextRespectsTheBuffer) {
  const in_addr a{htonl(0x0A010203u)};
  char buf[16];
  EXPECT_STREQ(AddressToText(AF_INET, &a, buf, sizeof(buf)), "10.1.2.3");
  char small[8];
  EXPECT_EQ(AddressToText(AF_INET, &a, small, sizeof(small)), nullptr);
  EXPECT_EQ(AddressToText(AF_UNIX, &a, buf, sizeof(buf)), nullptr);
  EXPECT_TRUE(IsIPv6Available());
}

TEST(IPAddressText, MaskedText) {
  EXPECT_EQ(Ip("192.168.1.7").ToMaskedText(), "192.168.1.7");
  // The switch is global for the process, so it is turned off again at the end; otherwise later
  // tests would see masked text. Masking replaces the last IPv4 number by x and keeps the first
  // three groups of an IPv6 address.
  SetMaskSensitiveText(true);
  EXPECT_EQ(Ip("192.168.1.7").ToMaskedText(), "192.168.1.x");
  EXPECT_EQ(Ip("2001:db8:1:2::5").ToMaskedText(), "2001:db8:1::");
  EXPECT_EQ(IPAddress().ToMaskedText(), "");
  SetMaskSensitiveText(false);
}

TEST(IPAddressOrder, FamiliesAndValues) {
  const IPAddress none;
  EXPECT_EQ(none, IPAddress());
  EXPECT_LT(none, Ip("0.0.0.0"));
  EXPECT_LT(Ip("255.255.255.255"), Ip("::"));
  EXPECT_FALSE(Ip("::") < Ip("1.2.3.4"));
  EXPECT_GT(Ip("::"), Ip("1.2.3.4"));
  // On a little-endian machine the stored words would compare as 0xFFFFFF09 and 0x0000000A, the
  // wrong way round.
  EXPECT_LT(Ip("9.255.255.255"), Ip("10.0.0.0"));  // by value, not bytes
  EXPECT_LT(Ip("1.0.0.2"), Ip("2.0.0.1"));
  EXPECT_LT(Ip("::1"), Ip("::2"));
  EXPECT_LT(Ip("fe80::"), Ip("ff00::"));
  // A mapped address is a different value from its IPv4 form until Unmapped or AsV6 brings both to
  // one family.
  EXPECT_NE(Ip("1.2.3.4"), Ip("::ffff:1.2.3.4"));
  EXPECT_EQ(Ip("::ffff:1.2.3.4").Unmapped(), Ip("1.2.3.4"));
  EXPECT_EQ(Ip("10.0.0.1").AsV6(), Ip("::ffff:10.0.0.1"));
  EXPECT_EQ(Ip("::5").Unmapped(), Ip("::5"));
  EXPECT_FALSE(none < none);
  EXPECT_FALSE(none > none);
}

TEST(IPAddressClass, Predicates) {
  EXPECT_FALSE(IPIsLoopbackAddress(Ip("127.0.0.2")));
  EXPECT_TRUE(IPIsPrivateAddress(Ip("127.0.0.2")));
  EXPECT_TRUE(IPIsLoopbackAddress(Ip("127.0.0.1")));
  for (const char* p : {"10.9.8.7", "172.16.0.1", "172.31.255.255", "192.168.0.1", "169.254.3.3",
                        "fe80::1", "::1"})
    EXPECT_TRUE(IPIsPrivateAddress(Ip(p))) << p;
  for (const char* p : {"172.32.0.1", "8.8.8.8", "fec0::1", "2001:db8::1"})
    EXPECT_FALSE(IPIsPrivateAddress(Ip(p))) << p;
  EXPECT_TRUE(IPIsAnyAddress(Ip("0.0.0.0")));
  EXPECT_TRUE(IPIsAnyAddress(Ip("::")));
  EXPECT_FALSE(IPIsAnyAddress(IPAddress()));
  EXPECT_TRUE(IPIsUniqueLocalAddress(Ip("fd00::1")));
  EXPECT_TRUE(IPIsSiteLocalAddress(Ip("fec0::1")));
}

TEST(IPAddressClass, Precedence) {
  // 2001:0::5 and 2001:db8::1 share their first 16 bits but rank 10 and 40, so that prefix must be
  // compared over more than one group. A mapped address ranks like plain IPv4.
  struct Case {
    const char* ip;
    int expected;
  } cases[] = {{"1.2.3.4", 30},  {"::1", 60},        {"fc00::1", 50},  {"::ffff:1.2.3.4", 30},
               {"2002::1", 20},  {"2001:0::5", 10},  {"::1.2.3.4", 1}, {"fec0::1", 1},
               {"3ffe::1", 1},   {"2001:db8::1", 40}};
  for (const Case& c : cases) EXPECT_EQ(IPPrecedence(Ip(c.ip)), c.expected) << c.ip;
  EXPECT_EQ(IPPrecedence(IPAddress()), 0);
}

TEST(IPAddressPrefix, CutsToLength) {
  EXPECT_EQ(IPPrefix(Ip("192.168.1.7"), 24), Ip("192.168.1.0"));
  // 192 is 11000000 in binary, and keeping one bit leaves 128.
  EXPECT_EQ(IPPrefix(Ip("192.168.1.7"), 1), Ip("128.0.0.0"));
  EXPECT_EQ(IPPrefix(Ip("192.168.1.7"), 0), Ip("0.0.0.0"));
  EXPECT_EQ(IPPrefix(Ip("192.168.1.7"), 32), Ip("192.168.1.7"));
  EXPECT_EQ(IPPrefix(Ip("192.168.1.7"), 33), Ip("192.168.1.7"));
  // A negative length gives an unspecified address, while length 0 keeps the family and gives
  // 0.0.0.0.
  EXPECT_TRUE(IPIsUnspecified(IPPrefix(Ip("192.168.1.7"), -1)));

  const IPAddress v6 = Ip("2001:db8:1:2:3:4:5:6");
  EXPECT_EQ(IPPrefix(v6, 32), Ip("2001:db8::"));
  EXPECT_EQ(IPPrefix(v6, 64), Ip("2001:db8:1:2::"));
  EXPECT_EQ(IPPrefix(v6, 48), Ip("2001:db8:1::"));
  // The last group, 6, is 110 in binary. Cutting one bit changes nothing because it is already 0;
  // cutting three bits gives 0.
  EXPECT_EQ(IPPrefix(v6, 127), Ip("2001:db8:1:2:3:4:5:6"));
  EXPECT_EQ(IPPrefix(v6, 125), Ip("2001:db8:1:2:3:4:5:0"));
  EXPECT_EQ(IPPrefix(v6, 128), v6);
  EXPECT_EQ(IPPrefix(v6, 129), v6);
  EXPECT_EQ(IPPrefix(v6, 0), Ip("::"));
  EXPECT_TRUE(IPIsUnspecified(IPPrefix(v6, -5)));
  EXPECT_TRUE(IPIsUnspecified(IPPrefix(IPAddress(), 8)));
}

TEST(IPAddressPrefix, MaskBitCount) {
  struct Case {
    const char* mask;
    int expected;
  } cases[] = {{"255.255.255.0", 24}, {"255.0.255.0", 24},           {"0.0.0.0", 0},
               {"255.255.255.255", 32}, {"ffff:ffff:ffff:ffff::", 64},
               {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 128},   {"ffff:fe00::", 23}};
  for (const Case& c : cases) EXPECT_EQ(IPMaskBitCount(Ip(c.mask)), c.expected) << c.mask;
  EXPECT_EQ(IPMaskBitCount(IPAddress()), 0);
}

TEST(IPAddressHash, WordsAsStored) {
  EXPECT_EQ(IPHash(Ip("1.2.3.4")), htonl(0x01020304u));
  EXPECT_EQ(IPHash(Ip("::")), 0u);
  // The 32-bit words are 0x00010000 twice and then two zeros, so their XOR is 0.
  EXPECT_EQ(IPHash(Ip("1:0:1::")), 0u);  // equal words cancel
  EXPECT_EQ(IPHash(IPAddress()), 0u);
}

TEST(IPAddressFromAddrinfo, Families) {
  IPAddress ip;
  EXPECT_FALSE(IPFromAddrinfoEntry(nullptr, &ip));
  sockaddr_in6 sa6{};
  sa6.sin6_family = AF_INET6;
  sa6.sin6_addr = in6addr_loopback;
  // ai_family stays 0, so the family has to come from the socket address that ai_addr points to.
  addrinfo ai{};
  ai.ai_addr = reinterpret_cast<sockaddr*>(&sa6);
  EXPECT_TRUE(IPFromAddrinfoEntry(&ai, &ip));
  EXPECT_EQ(ip, Ip("::1"));
  sockaddr_in sa4{};
  sa4.sin_family = AF_INET;
  sa4.sin_addr.s_addr = htonl(0x7F000001u);
  ai.ai_addr = reinterpret_cast<sockaddr*>(&sa4);
  EXPECT_TRUE(IPFromAddrinfoEntry(&ai, &ip));
  EXPECT_EQ(ip, Ip("127.0.0.1"));
  ai.ai_addr = nullptr;
  EXPECT_FALSE(IPFromAddrinfoEntry(&ai, &ip));
}

// inet_pton stops at a NUL: a text with one inside is no address literal.
TEST(IPAddressText, EmbeddedNulIsNoLiteral) {
  // The explicit lengths carry the text past the inner NUL; without them std::string would stop
  // there and hold a valid literal. The last case shows that a NUL at the very end is refused too.
  for (const std::string& text : {std::string("1.2.3.4\0.example", 17), std::string("::1\0x", 5),
                                 std::string("10.0.0.1\0", 9)}) {
    // Starts from a real address so that the comparison below proves the reset.
    IPAddress ip(0x01020304u);
    EXPECT_FALSE(IPFromText(text, &ip));
    EXPECT_EQ(ip, IPAddress());
    uint32_t v4 = 7;
    EXPECT_FALSE(StringToIP(text, &v4));
    EXPECT_EQ(StringToIP(text), 0u);
    IPAddress other;
    EXPECT_FALSE(StringToIP(text, &other));
    SocketAddress addr;
    addr.SetIP(text);
    EXPECT_EQ(addr.ipaddr(), IPAddress()) << "taken as a literal";
  }
}

}  // namespace

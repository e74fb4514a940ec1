/*
 * Checks a byte queue that is written at its end and read from its front, and the helpers that
 * turn integers into big-endian bytes and back. Integers are laid out in network order unless the
 * buffer is made with host order, and reads consume what they return. When the free tail is too
 * small, a write first moves the unread bytes to the front, and grows the storage if that isn't
 * enough. Both steps raise the version, which makes saved positions expire.
 */
#include "bytebuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "byteorder.h"

namespace {

std::string Unread(const NetByteBuffer& b) { return std::string(b.Data(), b.ReadableSize()); }

TEST(NetByteBuffer, DefaultIsEmptyWith4096) {
  NetByteBuffer b;
  EXPECT_EQ(b.Capacity(), 4096u);
  EXPECT_EQ(b.ReadableSize(), 0u);
  uint8_t v = 7;
  EXPECT_FALSE(b.ReadU8(&v));
  EXPECT_EQ(v, 7);
  NetByteBuffer text("abc");
  EXPECT_EQ(text.Capacity(), 3u);
  EXPECT_EQ(Unread(text), "abc");
}

TEST(NetByteBuffer, IntegerLayouts) {
  NetByteBuffer net;
  net.WriteU16(0x1234);
  net.WriteU24(0x00ABCDEF);
  net.WriteU32(0x01020304);
  net.WriteU64(0x0102030405060708ull);
  EXPECT_EQ(Unread(net), std::string("\x12\x34\xAB\xCD\xEF\x01\x02\x03\x04\x01\x02\x03\x04\x05\x06\x07\x08", 17));
  uint16_t u16;
  uint32_t u24, u32;
  uint64_t u64;
  ASSERT_TRUE(net.ReadU16(&u16));
  ASSERT_TRUE(net.ReadU24(&u24));
  ASSERT_TRUE(net.ReadU32(&u32));
  ASSERT_TRUE(net.ReadU64(&u64));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(u24, 0x00ABCDEFu);
  EXPECT_EQ(u32, 0x01020304u);
  EXPECT_EQ(u64, 0x0102030405060708ull);

  NetByteBuffer host(BYTE_ORDER_HOST);
  host.WriteU16(0x1234);
  host.WriteU24(0xFFABCDEF);  // only the low 24 bits
  EXPECT_EQ(Unread(host), std::string("\x34\x12\xEF\xCD\xAB", 5));
  ASSERT_TRUE(host.ReadU16(&u16));
  ASSERT_TRUE(host.ReadU24(&u24));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(u24, 0x00ABCDEFu);

  NetByteBuffer in("\x01\x02\x03", 3);
  ASSERT_TRUE(in.ReadU24(&u24));
  EXPECT_EQ(u24, 0x010203u);
  NetByteBuffer in_host("\x01\x02\x03", 3, BYTE_ORDER_HOST);
  ASSERT_TRUE(in_host.ReadU24(&u24));
  EXPECT_EQ(u24, 0x030201u);
}

// A read that can't be met in full leaves the output and the unread bytes as they were. ReadText
// appends to the string, which is why x is still in front.
TEST(NetByteBuffer, ShortReadsConsumeNothing) {
  NetByteBuffer b("\x01\x02\x03", 3);
  uint32_t v = 99;
  EXPECT_FALSE(b.ReadU32(&v));
  EXPECT_EQ(v, 99u);
  EXPECT_EQ(b.ReadableSize(), 3u);
  EXPECT_FALSE(b.ReadText(nullptr, 1));
  EXPECT_FALSE(b.ReadU16(nullptr));
  std::string s = "x";
  EXPECT_FALSE(b.ReadText(&s, 4));
  EXPECT_TRUE(b.ReadText(&s, 2));
  EXPECT_EQ(s, "x\x01\x02");
  char raw[4];
  EXPECT_FALSE(b.ReadRaw(raw, 2));
  EXPECT_FALSE(b.Skip(2));
  EXPECT_TRUE(b.Skip(1));
  EXPECT_EQ(b.ReadableSize(), 0u);
}

TEST(NetByteBuffer, CompactsBeforeGrowing) {
  NetByteBuffer b("abcdefgh", 8);
  ASSERT_TRUE(b.Skip(6));
  b.WriteRaw("1234", 4);  // 2 kept + 4 fit into 8
  EXPECT_EQ(b.Capacity(), 8u);
  EXPECT_EQ(b.Version(), 1);
  EXPECT_EQ(Unread(b), "gh1234");
  // The new capacity is the larger of the need and one and a half times the old one: 8 gives 12,
  // less than the 14 needed; later 14 gives 21, more than 15.
  b.WriteRaw("ABCDEFGH", 8);  // needs 14: max(14, 12)
  EXPECT_EQ(b.Capacity(), 14u);
  EXPECT_EQ(b.Version(), 2);
  EXPECT_EQ(Unread(b), "gh1234ABCDEFGH");
  b.WriteU8('!');  // needs 15: max(15, 21)
  EXPECT_EQ(b.Capacity(), 21u);
  EXPECT_EQ(Unread(b), "gh1234ABCDEFGH!");
}

TEST(NetByteBuffer, RegrowDropsBeyondSize) {
  NetByteBuffer b("abcdef", 6);
  b.Regrow(3);
  EXPECT_EQ(Unread(b), "abc");
  EXPECT_EQ(b.Capacity(), 6u);
  // The reserved bytes count as unread at once, so they must be filled before anything reads them.
  char* tail = b.ReserveTail(2);
  tail[0] = 'x';
  tail[1] = 'y';
  EXPECT_EQ(Unread(b), "abcxy");
}

TEST(NetByteBuffer, SavedPositionsDieWithTheVersion) {
  NetByteBuffer b("abcd", 4);
  char c;
  ASSERT_TRUE(b.ReadRaw(&c, 1));
  const BufferPosition pos = b.SavePosition();
  ASSERT_TRUE(b.ReadRaw(&c, 1));
  ASSERT_TRUE(b.RestorePosition(pos));
  EXPECT_EQ(Unread(b), "bcd");
  ASSERT_TRUE(b.ReadRaw(&c, 1));
  b.WriteRaw("e", 1);  // does not fit: regrows
  // The version rose with the write, so the saved position is refused; the refusal leaves the
  // unread bytes alone.
  EXPECT_FALSE(b.RestorePosition(pos));
  EXPECT_EQ(Unread(b), "cde");
}

TEST(NetByteBuffer, ResetZeroesAndBumpsVersion) {
  NetByteBuffer b("abcd", 4);
  // With nothing read, the write end minus 4 is the start of the storage. The pointer stays usable
  // after Reset because the storage is zeroed in place, not freed.
  char* storage = b.ReserveTail(0) - 4;
  b.Reset();
  EXPECT_EQ(b.ReadableSize(), 0u);
  EXPECT_EQ(b.Version(), 1);
  EXPECT_EQ(b.Capacity(), 4u);
  EXPECT_EQ(std::string(storage, 4), std::string(4, '\0'));
}

TEST(ByteOrder, Functions) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(GetBigEndian64(bytes), 0x0102030405060708ull);
  EXPECT_EQ(GetBigEndian32(bytes), 0x01020304u);
  EXPECT_EQ(GetBigEndian16(bytes), 0x0102u);
  uint8_t out[8] = {};
  PutBigEndian32(out, 0xA1B2C3D4u);
  EXPECT_EQ(out[0], 0xA1);
  EXPECT_EQ(out[3], 0xD4);
  PutBigEndian64(out, 0x1122334455667788ull);
  EXPECT_EQ(GetBigEndian64(out), 0x1122334455667788ull);
  PutBigEndian16(out, 0xBEEF);
  EXPECT_EQ(GetByteAt(out, 0), 0xBE);
  PutByteAt(out, 1, 0x42);
  EXPECT_EQ(out[1], 0x42);
  // The test expects a little-endian host, so the conversions below really swap bytes.
  EXPECT_FALSE(HostIsBigEndian());
  uint32_t n = HostToNet32(0x01020304u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&n)[0], 1);
  EXPECT_EQ(NetToHost32(n), 0x01020304u);
  EXPECT_EQ(NetToHost16(HostToNet16(0xABCD)), 0xABCD);
  EXPECT_EQ(NetToHost64(HostToNet64(42)), 42u);
  EXPECT_EQ(SmallerOf(3, 9), 3u);
  EXPECT_EQ(LargerOf(3, 9), 9u);
}

}  // namespace

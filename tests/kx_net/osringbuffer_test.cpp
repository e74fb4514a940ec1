// The ring buffer: the never-full rule, the wrap rule, records, counters and
// the failure traces.
#include "osringbuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/trace_receiver.h"

using kxnet::COsRingBuffer;

namespace {

// Equal positions mean empty, so a write that filled all 16 bytes would look like no data. That is
// why GetFree can report 1 while a write of one byte is refused.
TEST(RingBufferTest, HoldsAtMostCapacityLessOne) {
  COsRingBuffer rb;
  ASSERT_EQ(rb.Create(16), 0);
  std::vector<char> data(16, 'a');
  EXPECT_EQ(rb.Write(data.data(), 16, nullptr), -1);  // exactly the free space
  EXPECT_EQ(rb.GetStat(kxnet::kRingWriteErrors), 1u);
  uint32_t written = 0;
  EXPECT_EQ(rb.Write(data.data(), 15, &written), 0);
  EXPECT_EQ(written, 15u);
  EXPECT_EQ(rb.GetReadable(), 15u);
  EXPECT_EQ(rb.GetFree(), 1u);
  EXPECT_EQ(rb.Write(data.data(), 1, nullptr), -1);
  char out[16];
  EXPECT_EQ(rb.Read(out, 16, nullptr), -1);  // underflow
  EXPECT_EQ(rb.GetStat(kxnet::kRingReadErrors), 1u);
  // A refused read consumes nothing, so the 15 bytes can still be read by the next call.
  EXPECT_EQ(rb.ReadPos(), 0u);
  EXPECT_EQ(rb.Read(out, 15, nullptr), 0);
  EXPECT_EQ(rb.GetReadable(), 0u);
  EXPECT_EQ(rb.GetFree(), 16u);  // equal positions: empty
}

TEST(RingBufferTest, WriteEndingAtTheStorageEndLeavesPositionZero) {
  COsRingBuffer rb;
  ASSERT_EQ(rb.Create(16), 0);
  char buf[16] = {};
  // This write and read move both positions to 10. The six bytes that follow end exactly at 16,
  // and the write position must become 0 there rather than 16, an offset outside the storage.
  ASSERT_EQ(rb.Write("0123456789", 10, nullptr), 0);
  ASSERT_EQ(rb.Read(buf, 10, nullptr), 0);
  ASSERT_EQ(rb.Write("abcdef", 6, nullptr), 0);
  EXPECT_EQ(rb.WritePos(), 0u);
  ASSERT_EQ(rb.Write("XYZ", 3, nullptr), 0);  // wraps to the start
  EXPECT_EQ(rb.WritePos(), 3u);
  ASSERT_EQ(rb.Read(buf, 9, nullptr), 0);
  EXPECT_EQ(std::string(buf, 9), "abcdefXYZ");
  // The totals are 10 + 6 + 3 written in three calls and 10 + 9 read in two.
  EXPECT_EQ(rb.GetStat(kxnet::kRingWriteSize), 19u);
  EXPECT_EQ(rb.GetStat(kxnet::kRingReadSize), 19u);
  EXPECT_EQ(rb.GetStat(kxnet::kRingWriteTimes), 3u);
  EXPECT_EQ(rb.GetStat(kxnet::kRingReadTimes), 2u);
}

TEST(RingBufferTest, RecordsArePaddedToFourBytes) {
  COsRingBuffer rb;
  ASSERT_EQ(rb.Create(32), 0);
  uint32_t stored = 0;
  ASSERT_EQ(rb.WriteRecord("12345", 5, &stored), 0);
  // A record is a length word of 4 bytes and the payload rounded up to a multiple of 4, so 5 bytes
  // take 4 + 8 = 12. ReadRecord returns the true length, 5, while the size counter adds all 12.
  EXPECT_EQ(stored, 12u);
  EXPECT_EQ(rb.GetReadable(), 12u);
  char out[8];
  memset(out, '#', sizeof out);
  uint32_t len = 0;
  ASSERT_EQ(rb.ReadRecord(out, sizeof out, &len), 0);
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(std::string(out, 5), "12345");
  EXPECT_EQ(rb.GetStat(kxnet::kRingReadSize), 12u);
}

TEST(RingBufferTest, RecordsWrapAroundTheStorageEnd) {
  // Records of 8 + 4 bytes in 32: the tail cases 4 and 8 both occur.
  COsRingBuffer rb;
  ASSERT_EQ(rb.Create(32), 0);
  // Records start at 0, 12, 24, 4, 16, 28, 8, 20 and then at 0 again, so 40 rounds make five full
  // cycles. At 24 the payload is split after four bytes; at 28 the length word ends the storage
  // and the payload begins at 0.
  for (int i = 0; i < 40; ++i) {
    std::string payload = "rec" + std::to_string(i % 10) + "xyz";  // 7 bytes
    ASSERT_EQ(rb.WriteRecord(payload.data(), 7, nullptr), 0) << i;
    char out[8];
    uint32_t len = 0;
    ASSERT_EQ(rb.ReadRecord(out, sizeof out, &len), 0) << i;
    ASSERT_EQ(std::string(out, len), payload) << i;
  }
  EXPECT_EQ(rb.GetStat(kxnet::kRingReadErrors) + rb.GetStat(kxnet::kRingWriteErrors), 0u);
}

TEST(RingBufferTest, RecordFailures) {
  TraceReceiver viewer;
  COsRingBuffer rb;
  ASSERT_EQ(rb.Create(16), 0);
  char out[16];
  // The value 99 shows that a failed read leaves the caller's length untouched.
  uint32_t len = 99;
  // Empty: -1, not an error, no trace.
  EXPECT_EQ(rb.ReadRecord(out, sizeof out, &len), -1);
  EXPECT_EQ(rb.GetStat(kxnet::kRingReadErrors), 0u);
  // The attempt on an empty buffer still counts as a read, though not as an error.
  EXPECT_EQ(rb.GetStat(kxnet::kRingReadTimes), 1u);
  EXPECT_EQ(len, 99u);
  // Zero length: an error with its trace.
  EXPECT_EQ(rb.WriteRecord("x", 0, nullptr), -1);
  std::string line = viewer.WaitForLine("RB WR_ERR : ulDataLen=0.", 5000);
  EXPECT_NE(line, "");
  EXPECT_EQ(TraceReceiver::Level(line), 256);
  // 12 bytes stored would leave the buffer full: refused.
  EXPECT_EQ(rb.WriteRecord("123456789", 9, nullptr), -1);
  // Nine bytes are padded to 12, and the length word makes 16, all of the free space. This is the
  // second error after the zero length.
  EXPECT_EQ(rb.GetStat(kxnet::kRingWriteErrors), 2u);
  // A length word larger than what is held is reported and counted.
  uint32_t bogus = 200;
  // Plain writes build a false record: a length word of 200 with only four bytes behind it. The
  // reader wants 200 + 4 = 204 but 8 are held. It does not move the read position, so the bad word
  // stays at the front.
  ASSERT_EQ(rb.Write(&bogus, 4, nullptr), 0);
  ASSERT_EQ(rb.Write("abcd", 4, nullptr), 0);
  EXPECT_EQ(rb.ReadRecord(out, sizeof out, &len), -1);
  line = viewer.WaitForLine("RB RD_Error: ulMaxReadSize=8, ulReadSize=204, m_ulReadPos=0, m_ulWritePos=8, m_ulSize=16 >>", 5000);
  EXPECT_NE(line, "");
  EXPECT_EQ(TraceReceiver::Level(line), 4096);
  EXPECT_EQ(rb.ReadPos(), 0u);
}

TEST(RingBufferTest, ReadRecordRefusesABufferThatIsTooSmall) {
  COsRingBuffer rb;
  ASSERT_EQ(rb.Create(64), 0);
  ASSERT_EQ(rb.WriteRecord("12345", 5, nullptr), 0);
  char out[8];
  uint32_t len = 0;
  // The check uses the padded size, not the 5 bytes that the caller gets back. A refusal leaves
  // the record in place, and a second call with enough room succeeds.
  EXPECT_EQ(rb.ReadRecord(out, 5, &len), -1);  // the padded payload needs 8
  EXPECT_EQ(rb.GetReadable(), 12u);
  EXPECT_EQ(rb.ReadRecord(out, 8, &len), 0);
  EXPECT_EQ(len, 5u);
}

TEST(RingBufferTest, StatisticsBoundsAndRestart) {
  TraceReceiver viewer;
  COsRingBuffer rb;
  ASSERT_EQ(rb.Create(8), 0);
  // The types 6 and -1 lie on either side of the valid range. Both must be refused without
  // touching a counter, which the loop below confirms.
  rb.AddStat(6, 1);
  rb.AddStat(-1, 1);
  std::string line = viewer.WaitForLine("stattype :6 out of bounds", 5000);
  EXPECT_NE(line, "");
  EXPECT_EQ(TraceReceiver::Level(line), 256);
  for (int t = 0; t < kxnet::kRingStatCount; ++t) EXPECT_EQ(rb.GetStat(t), 0u);
  rb.AddStat(kxnet::kRingWriteSize, UINT64_MAX);
  EXPECT_EQ(rb.GetStat(kxnet::kRingWriteSize), UINT64_MAX);
  // Ordinary unsigned overflow would give 4 here; the counter drops the added amount and restarts
  // at 0.
  rb.AddStat(kxnet::kRingWriteSize, 5);  // at its maximum: starts again at 0
  EXPECT_EQ(rb.GetStat(kxnet::kRingWriteSize), 0u);
  rb.PrintStats();
  EXPECT_NE(viewer.WaitForLine("TotalWriteSize: 0, TotalReadSize: 0 ", 5000), "");
}

TEST(RingBufferTest, WithoutStorageEverythingFails) {
  COsRingBuffer rb;
  char buf[4] = {};
  EXPECT_EQ(rb.GetFree(), 0u);
  EXPECT_EQ(rb.Write("ab", 2, nullptr), -1);
  EXPECT_EQ(rb.WriteRecord("ab", 2, nullptr), -1);
  EXPECT_EQ(rb.Read(buf, 2, nullptr), -1);
  // Create accepts a size of 0 and reports success, so its result alone does not prove that there
  // is storage. A later Create with a real size works on the same object.
  EXPECT_EQ(rb.Create(0), 0);
  EXPECT_EQ(rb.GetCapacity(), 0u);
  ASSERT_EQ(rb.Create(8), 0);
  // Free returns the object to the state before Create: the capacity is 0 and writes fail.
  rb.Free();
  EXPECT_EQ(rb.GetCapacity(), 0u);
  EXPECT_EQ(rb.Write("ab", 2, nullptr), -1);
}

}  // namespace

/*
 * Tests a file class that gathers writes in one memory block and puts them on disk only when
 * flushed. The order is Alloc for the block, Write into it and FlushAndReset to send the bytes;
 * Open may come before or after the writes but must precede the flush. Return values differ by
 * call: Alloc and FlushAndReset give 0 for success, Open gives 0 for failure.
 */
#include "memfileex.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base_trace_capture.h"
#include "debugtrace.h"
#include "support/temp_dir.h"

namespace {

class CMemFileExTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Must stay above dir_: members are initialised in the order declared, and dir_ reads
  // tmp_.path().
  vyrtest::TempDir tmp_{"vyr-memfile"};
  std::string dir_ = tmp_.path();
};

TEST_F(CMemFileExTest, CollectsAndFlushesInOnePiece) {
  CMemFileEx f;
  ASSERT_EQ(f.Alloc(10), 0);
  EXPECT_EQ(f.GetDataLength(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.GetDataPointer()), 10), std::string(10, '\0'));
  ASSERT_NE(f.Open(CStringEx(Path("out.bin").c_str()), CMemFileEx::modeCreate | CMemFileEx::modeWrite), 0);
  EXPECT_EQ(f.Write("hello", 5), 5);
  EXPECT_EQ(f.Write("world", 5), 5);  // ends exactly at the block's end
  EXPECT_EQ(f.GetPos(), 10);
  EXPECT_EQ(ReadAll(Path("out.bin")), "");  // nothing flushed by itself
  EXPECT_EQ(f.FlushAndReset(), 0);
  EXPECT_EQ(f.GetPos(), 0);
  // The flush rewinds the block but not the file, so this byte lands behind the first ten.
  EXPECT_EQ(f.Write("!", 1), 1);
  EXPECT_EQ(f.FlushAndReset(), 0);
  EXPECT_EQ(ReadAll(Path("out.bin")), "helloworld!");
}

TEST_F(CMemFileExTest, RefusedWritesChangeNothing) {
  BaseTraceCapture capture;
  CMemFileEx f;
  ASSERT_EQ(f.Alloc(8), 0);
  ASSERT_EQ(f.Write("abcdef", 6), 6);
  char hex[32];
  snprintf(hex, sizeof hex, "%" PRIxPTR, reinterpret_cast<uintptr_t>(f.GetDataPointer()));
  struct Case {
    const void* src;
    int n;
  };
  // With 6 of 8 bytes used, three more would reach 9. The largest int would overflow if added to
  // the position, so it tests that the limit check does not wrap.
  const Case cases[] = {{"xyz", 3}, {"x", -1}, {"x", -2147483647}, {nullptr, 2}, {"x", 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    capture.Take();
    long before = CdtAssertCount();
    EXPECT_EQ(f.Write(c.src, c.n), 0);
    EXPECT_GT(CdtAssertCount(), before);
    EXPECT_EQ(f.GetPos(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.GetDataPointer()), 8), std::string("abcdef\0\0", 8));
    std::vector<std::string> lines = capture.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "3|CMemFileEx::Write fail,m_pBuf=0x" + std::string(hex) + ",m_nPos=6,cbBuf=" +
                            std::to_string(c.n) + ",m_cbBuf=8");
  }
  EXPECT_EQ(f.Write("xy", 2), 2);  // exactly to the end still fits

  CMemFileEx none;  // no block at all
  EXPECT_EQ(none.Write("x", 1), 0);
}

TEST_F(CMemFileExTest, AllocRules) {
  BaseTraceCapture capture;
  CMemFileEx f;
  ASSERT_EQ(f.Alloc(4), 0);
  f.Write("ab", 2);
  capture.Take();
  EXPECT_EQ(f.Alloc(16), -1);  // a block is already held
  EXPECT_EQ(capture.Take().front(), "3|m_pBuf is NOT null,fail Alloc");
  EXPECT_EQ(f.GetPos(), 2);
  // Empty only rewinds and keeps the block; EmptyEx gives the block up, so writes fail until the
  // next Alloc that makes one.
  f.Empty();
  EXPECT_EQ(f.GetPos(), 0);
  EXPECT_NE(f.GetDataPointer(), nullptr);
  f.EmptyEx();
  EXPECT_EQ(f.GetPos(), 0);
  EXPECT_EQ(f.Write("a", 1), 0);
  EXPECT_EQ(f.Alloc(0), 0);  // allocates nothing
  EXPECT_EQ(f.Write("a", 1), 0);
  EXPECT_EQ(f.Alloc(2), 0);
  EXPECT_EQ(f.Write("ab", 2), 2);
}

TEST_F(CMemFileExTest, FailedFlushKeepsTheBytes) {
  CMemFileEx f;
  f.Alloc(8);
  f.Write("abc", 3);
  // A failed flush leaves position and bytes alone, so the same data can still go out once a file
  // is open.
  EXPECT_EQ(f.FlushAndReset(), -1);  // no file open
  EXPECT_EQ(f.GetPos(), 3);
  EXPECT_EQ(f.Open(CStringEx(Path("missing/dir/x").c_str()), CMemFileEx::modeCreate | CMemFileEx::modeWrite), 0);
  EXPECT_EQ(f.Open(CStringEx(), CMemFileEx::modeCreate | CMemFileEx::modeWrite), 0);
  ASSERT_NE(f.Open(CStringEx(Path("late.bin").c_str()), CMemFileEx::modeCreate | CMemFileEx::modeWrite), 0);
  EXPECT_EQ(f.FlushAndReset(), 0);
  EXPECT_EQ(ReadAll(Path("late.bin")), "abc");

  // A file opened for reading only takes nothing.
  { std::ofstream(Path("ro.bin")) << "old"; }
  CMemFileEx r;
  r.Alloc(4);
  ASSERT_NE(r.Open(CStringEx(Path("ro.bin").c_str()), CMemFileEx::modeRead), 0);
  r.Write("new", 3);
  // Writing into memory works; that the file is read-only only shows at the flush.
  EXPECT_EQ(r.FlushAndReset(), -1);
  EXPECT_EQ(r.GetPos(), 3);
  EXPECT_EQ(ReadAll(Path("ro.bin")), "old");
}

TEST_F(CMemFileExTest, NoTruncateKeepsTheFile) {
  { std::ofstream(Path("keep.bin")) << "0123456789"; }
  CMemFileEx f;
  f.Alloc(4);
  ASSERT_NE(f.Open(CStringEx(Path("keep.bin").c_str()),
                   CMemFileEx::modeCreate | CMemFileEx::modeNoTruncate | CMemFileEx::modeWrite),
            0);
  f.Write("ab", 2);
  f.FlushAndReset();
  // The file is kept but written from its start: ab replaces 01.
  EXPECT_EQ(ReadAll(Path("keep.bin")), "ab23456789");
}

}  // namespace

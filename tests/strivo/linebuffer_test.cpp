/*
 * Drives CLineBuffer through its life: the first write allocates, Eat moves a head offset forward,
 * and a write that does not fit at the tail first uses the room before the head, then grows the
 * storage up to a maximum. A write beyond that maximum drops all data and arms a new buffer.
 * ProbeBuffer exposes the protected head, maximum and storage so that the tests can check where
 * the bytes lie as well as which ones are held. The last test compares random calls with a simple
 * deque model.
 */
#include "linebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base_trace_capture.h"
#include "debugtrace.h"

namespace {

struct ProbeBuffer : CLineBuffer {
  int Head() const { return m_nHead; }
  int Max() const { return m_cbMaxBuf; }
  unsigned char* Storage() const { return m_pBuf; }
  std::string Data() const {
    // An empty buffer may have no storage at all, so no string is built from its pointer.
    return m_nData == 0 ? std::string() : std::string(reinterpret_cast<const char*>(m_pBuf + m_nHead), m_nData);
  }
};

// Repeats 26 letters from first, so a shifted or missing block changes the text; a start at 'A'
// tells a second block from the first.
std::string Bytes(size_t n, char first = 'a') {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(first + i % 26);
  return s;
}

TEST(CLineBuffer, FirstWriteArmsTheBuffer) {
  ProbeBuffer b;
  EXPECT_EQ(b.IsInited(), 0);
  EXPECT_EQ(b.Write("hello", 5), 5);
  EXPECT_EQ(b.IsInited(), 1);
  // 2,048 bytes at first and at most 512 KiB are the sizes a buffer gets when SetBufferSize was
  // not called.
  EXPECT_EQ(b.GetBufferSize(), 2048);
  EXPECT_EQ(b.Max(), 524288);
  EXPECT_EQ(b.Data(), "hello");
  EXPECT_EQ(b.CheckValid(), 0);

  ProbeBuffer bare;
  // A failed assertion raises a counter and lets the program go on, so the test compares the
  // counter before and after.
  long before = CdtAssertCount();
  EXPECT_EQ(bare.WriteByte('x'), 0);  // WriteByte does not allocate
  EXPECT_GT(CdtAssertCount(), before);
  EXPECT_EQ(bare.IsInited(), 0);
  EXPECT_EQ(bare.CheckValid(), 0);
}

TEST(CLineBuffer, WriteForms) {
  ProbeBuffer b;
  // The cast picks the overload for text; a plain nullptr would not say which one is meant.
  EXPECT_EQ(b.Write(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(b.Write(""), 0);
  EXPECT_EQ(b.Write(CStringEx()), 0);
  EXPECT_EQ(b.IsInited(), 0);  // refused writes do not arm it
  EXPECT_EQ(b.Write("ab"), 2);
  EXPECT_EQ(b.Write(CStringEx("cd")), 2);
  EXPECT_EQ(b.WriteByte('e'), 1);
  EXPECT_EQ(b.Data(), "abcde");
}

// Writes and eats that are refused change nothing.
TEST(CLineBuffer, RefusedCallsChangeNothing) {
  ProbeBuffer b;
  b.Write("0123456789", 10);
  // Leaves 7 bytes behind a head of 3, so a refused call that moved either end would show, and 8
  // is the smallest count too large to eat.
  b.Eat(3);
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
  };
  char byte = 'x';
  // The tail has 2048 - 10 = 2038 free bytes, so WriteDirect with 2048 - 9 = 2039 is over by
  // exactly one. The cases share one buffer, and each relies on the one before having changed
  // nothing.
  const Case cases[] = {
      {"Write(null, 5)", [&] { return b.Write(nullptr, 5); }, 0},
      {"Write(p, 0)", [&] { return b.Write(&byte, 0); }, 0},
      {"Write(p, -1)", [&] { return b.Write(&byte, -1); }, 0},
      {"Eat(8)", [&] { return b.Eat(8); }, -1},
      {"Eat(-1)", [&] { return b.Eat(-1); }, -1},
      {"ReverseEat(8)", [&] { return b.ReverseEat(8); }, -1},
      {"ReverseEat(-1)", [&] { return b.ReverseEat(-1); }, -1},
      {"WriteDirect(-1)", [&] { return b.WriteDirect(-1); }, -1},
      {"WriteDirect(too many)", [&] { return b.WriteDirect(2048 - 9); }, -1},
      {"SetBufferSize on armed", [&] { return b.SetBufferSize(100, 100); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(b.Data(), "3456789");
    EXPECT_EQ(b.Head(), 3);
    EXPECT_EQ(b.GetBufferSize(), 2048);
  }
}

TEST(CLineBuffer, EatingEverythingResetsTheHead) {
  ProbeBuffer b;
  b.Write("abcdef", 6);
  EXPECT_EQ(b.Eat(2), 0);
  EXPECT_EQ(b.Head(), 2);
  // Taking the last byte puts the head back to 0, which gives the next write the full buffer
  // without moving data.
  EXPECT_EQ(b.Eat(4), 0);
  EXPECT_EQ(b.Head(), 0);
  EXPECT_EQ(b.IsEmpty(), 1);
  EXPECT_EQ(b.Eat(0), 0);

  b.Write("abcdef", 6);
  b.Eat(1);
  // ReverseEat removes from the end: "bcdef" becomes "bcd" and the head stays in place until
  // nothing is left.
  EXPECT_EQ(b.ReverseEat(2), 0);
  EXPECT_EQ(b.Data(), "bcd");
  EXPECT_EQ(b.ReverseEat(3), 0);
  EXPECT_EQ(b.Head(), 0);

  b.Write("abcdef", 6);
  b.Eat(4);
  b.MoveToHead();
  EXPECT_EQ(b.Head(), 0);
  EXPECT_EQ(b.Data(), "ef");
}

TEST(CLineBuffer, HeadSpaceIsReclaimedBeforeGrowing) {
  ProbeBuffer b;
  b.Write(Bytes(2048).data(), 2048);
  // Leaves 100 bytes at the very end with no free tail. The next 100 bytes fit only if the data
  // moves to the front, which must happen in the same storage.
  b.Eat(1948);
  unsigned char* storage = b.Storage();
  std::string more = Bytes(100, 'A');
  EXPECT_EQ(b.Write(more.data(), 100), 100);
  EXPECT_EQ(b.Storage(), storage);
  EXPECT_EQ(b.GetBufferSize(), 2048);
  EXPECT_EQ(b.Head(), 0);
  EXPECT_EQ(b.GetActualDataLength(), 200);
  EXPECT_EQ(b.Data(), Bytes(2048).substr(1948) + more);
}

TEST(CLineBuffer, GrowthTable) {
  struct Case {
    unsigned init, max;
    int held, extra, size;
  };
  // One byte is eaten before the second write, so the first row needs 1999 + 100 = 2099 bytes,
  // more than 2048, and gets one step of 8192. The third row needs 7999 + 8300 = 16299 and gets
  // two steps. The last needs 19 bytes, and its step is cut to the maximum of 400.
  const Case cases[] = {
      {2048, 524288, 2000, 100, 8192},
      {2048, 5000, 2000, 100, 5000},        // capped at the maximum
      {2048, 524288, 8000, 8300, 16384},    // rounded to the 8 KiB step
      {16, 400, 16, 4, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    ProbeBuffer b;
    ASSERT_EQ(b.SetBufferSize(c.init, c.max), 0);
    std::string all = Bytes(c.held + c.extra);
    EXPECT_EQ(b.Write(all.data(), c.held), c.held);
    b.Eat(1);
    EXPECT_EQ(b.Write(all.data() + c.held, c.extra), c.extra);
    EXPECT_EQ(b.GetBufferSize(), c.size);
    // Growing also moves the data to the front, so the eaten byte is not copied along.
    EXPECT_EQ(b.Head(), 0);
    EXPECT_EQ(b.Data(), all.substr(1));
    EXPECT_EQ(b.CheckValid(), 0);
  }
}

TEST(CLineBuffer, OverflowDropsEverythingAndRearms) {
  BaseTraceCapture capture;
  struct Case {
    unsigned max;
    int held, extra, rearmed;
  };
  // The new size is twice the old maximum but no more than 4 MiB. The first row holds 500000 +
  // 30000 = 530000 bytes against 524288, so it doubles to 1048576. In the last row the cap makes
  // the new maximum smaller than the old one.
  const Case cases[] = {
      {524288, 500000, 30000, 1048576},
      {3 * 1048576, 3 * 1048576, 1, 4 * 1048576},  // capped at 4 MiB
      {8 * 1048576, 10, 8 * 1048576, 4 * 1048576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    ProbeBuffer b;
    b.SetName("rtsp");
    ASSERT_EQ(b.SetBufferSize(2048, c.max), 0);
    std::string held = Bytes(c.held);
    ASSERT_EQ(b.Write(held.data(), c.held), c.held);
    // Discards earlier trace lines so that index 0 below is the overflow message.
    capture.Take();
    std::string extra(c.extra, 'z');
    // The result 0 means that the new bytes are lost together with the held ones; the caller has
    // to start over.
    EXPECT_EQ(b.Write(extra.data(), c.extra), 0);
    EXPECT_EQ(b.GetActualDataLength(), 0);
    EXPECT_EQ(b.Head(), 0);
    EXPECT_EQ(b.GetBufferSize(), c.rearmed);
    // Size and maximum are equal after an overflow, so the new buffer cannot grow any further.
    EXPECT_EQ(b.Max(), c.rearmed);
    std::vector<std::string> lines = capture.Take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "3|box overflow,name=[rtsp],m_cbMaxBuf=" + std::to_string(c.max) +
                            ",m_nData=" + std::to_string(c.held) + ",cbData=" + std::to_string(c.extra));
    EXPECT_EQ(lines[1].substr(0, 12), "3|" + held.substr(0, 10));
    // The re-armed buffer works.
    EXPECT_EQ(b.Write("ok", 2), 2);
  }
}

TEST(CLineBuffer, OverflowDumpStopsAtTheHeldData) {
  BaseTraceCapture capture;
  ProbeBuffer b;
  b.SetBufferSize(64, 64);
  // SetBufferSize has already allocated the 64 bytes, and filling exactly that many leaves the
  // guard bytes behind them alone.
  memset(b.Storage(), 'q', 64);  // stale bytes behind the data must not show
  b.Write("abc", 3);
  capture.Take();
  std::string big(100, 'z');
  EXPECT_EQ(b.Write(big.data(), 100), 0);
  std::vector<std::string> lines = capture.Take();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "3|abc");
}

TEST(CLineBuffer, OverflowDumpMasksSecrets) {
  BaseTraceCapture capture;
  ProbeBuffer b;
  b.SetBufferSize(256, 256);
  const char request[] = "GET /cgi?user=admin&password=Canary-9x HTTP/1.1\r\nAuthorization: Basic YWRtaW46Q2FuYXJ5\r\n";
  b.Write(request);
  capture.Take();
  std::string big(300, 'z');
  // 300 bytes exceed the maximum of 256 whatever is held, so the request is dumped to the trace.
  // The password value and the credentials must be missing there, while the user name stays
  // readable.
  EXPECT_EQ(b.Write(big.data(), 300), 0);
  std::vector<std::string> lines = capture.Take();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].find("Canary-9x"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find("YWRtaW46Q2FuYXJ5"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("user=admin"), std::string::npos) << lines[1];
}

TEST(CLineBuffer, MakeSureEndWithNull) {
  ProbeBuffer b;
  // The explicit length stores the NUL as data. The buffer then already ends with one, and the
  // length stays 3.
  b.Write("ab\0", 3);
  EXPECT_EQ(b.MakeSureEndWithNull(), 0);
  EXPECT_EQ(b.GetActualDataLength(), 3);

  ProbeBuffer c;
  c.Write("abc", 3);
  EXPECT_EQ(c.MakeSureEndWithNull(), 0);
  // The added NUL lies behind the data and is not counted in the length.
  EXPECT_EQ(c.GetActualDataLength(), 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(c.GetDataPointer()), "abc");

  ProbeBuffer full;
  // All 16 bytes are in use, so the NUL needs a 17th and forces the buffer to grow, here straight
  // to its maximum of 1000.
  full.SetBufferSize(16, 1000);
  full.Write(Bytes(16).data(), 16);
  EXPECT_EQ(full.MakeSureEndWithNull(), 0);
  EXPECT_EQ(full.GetBufferSize(), 1000);
  EXPECT_EQ(full.GetActualDataLength(), 16);
  EXPECT_EQ(full.GetDataPointer()[16], 0);

  ProbeBuffer bare;
  EXPECT_EQ(bare.MakeSureEndWithNull(), -1);
}

TEST(CLineBuffer, SetBufferSizeTakesTheLargerMaximum) {
  ProbeBuffer b;
  // A maximum below the initial size is raised to it, so the size never starts above its own
  // limit.
  EXPECT_EQ(b.SetBufferSize(4096, 1000), 0);
  EXPECT_EQ(b.Max(), 4096);
  EXPECT_EQ(b.GetBufferSize(), 4096);
  b.Write("keep", 4);
  EXPECT_EQ(b.SetBufferSize(100, 100), -1);
  EXPECT_EQ(b.Data(), "keep");
}

TEST(CLineBuffer, LockedBufferOnlyFillsTheTail) {
  ProbeBuffer b;
  b.SetBufferSize(64, 64);
  b.Write(Bytes(54).data(), 54);
  // 34 bytes remain from offset 20, with 10 free at the tail.
  b.Eat(20);  // head room must not be reclaimed while locked
  unsigned char* storage = b.Storage();
  b.Lock(true);
  EXPECT_TRUE(b.IsLock());
  std::string offer(50, 'L');
  // A locked buffer takes what fits and returns that count, 10 of 50, then 0 when the tail is
  // full. It neither moves nor grows, so pointers into the storage stay usable, and the caller
  // must check the result for a partial write.
  EXPECT_EQ(b.Write(offer.data(), 50), 10);
  EXPECT_EQ(b.Write(offer.data(), 50), 0);
  EXPECT_EQ(b.Storage(), storage);
  EXPECT_EQ(b.Head(), 20);
  EXPECT_EQ(b.Data(), Bytes(54).substr(20) + std::string(10, 'L'));
  b.Lock(false);
  EXPECT_EQ(b.Write("x", 1), 1);  // unlocked: the head room comes back
  EXPECT_EQ(b.Head(), 0);
}

TEST(CLineBuffer, PrepareBufAndDirectFill) {
  ProbeBuffer b;
  b.Write(Bytes(300).data(), 300);
  unsigned char* storage = b.Storage();
  // Drops the held data and zeroes the first 100 bytes without a new allocation, because 2048 is
  // large enough.
  EXPECT_EQ(b.PrepareBuf(100, true), 0);
  EXPECT_EQ(b.Storage(), storage);
  EXPECT_EQ(b.GetActualDataLength(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 100), std::string(100, '\0'));
  EXPECT_EQ(storage[100], static_cast<unsigned char>('a' + 100 % 26));  // only n bytes zeroed

  // The size becomes exactly 4096 here, not a multiple of the 8 KiB step that Write uses.
  EXPECT_EQ(b.PrepareBuf(4096, false), 0);
  EXPECT_EQ(b.GetBufferSize(), 4096);
  EXPECT_EQ(b.Max(), 524288);
  EXPECT_EQ(b.GetTailFreeSize(), 4096);
  // Bytes copied to this pointer do not count until WriteDirect adds their number to the length;
  // the caller must stay within GetTailFreeSize.
  memcpy(b.GetNewDataPointer(), "direct", 6);
  EXPECT_EQ(b.WriteDirect(6), 0);
  EXPECT_EQ(b.Data(), "direct");
  EXPECT_EQ(b.GetFreeSize(), 4090);

  ProbeBuffer bare;
  EXPECT_EQ(bare.PrepareBuf(0, true), 0);
  EXPECT_EQ(bare.IsInited(), 0);
}

TEST(CLineBuffer, EmptyExKeepsNameUserDataAndLock) {
  ProbeBuffer b;
  b.SetUserData(77);
  b.Write("abc", 3);
  // EmptyEx gives up the storage and both sizes but keeps the user data. Empty, further down,
  // removes only the data and leaves the buffer armed.
  b.EmptyEx();
  EXPECT_EQ(b.IsInited(), 0);
  EXPECT_EQ(b.GetBufferSize(), 0);
  EXPECT_EQ(b.Max(), 0);
  EXPECT_EQ(b.GetUserData(), 77u);
  EXPECT_EQ(b.Write("d", 1), 1);  // re-armed on the next write
  b.Empty();
  EXPECT_EQ(b.IsInited(), 1);
  EXPECT_EQ(b.IsEmpty(), 1);
}

TEST(CLineBuffer, GuardBytesCatchAWritePastTheEnd) {
  ProbeBuffer b;
  b.Write("abc", 3);
  EXPECT_EQ(b.CheckValid(), 0);
  // The guard bytes start right behind the usable size, so this write stays in the allocation and
  // damages only the guard.
  b.Storage()[b.GetBufferSize()] = 0;  // what an overrun would do
  long before = CdtAssertCount();
  EXPECT_EQ(b.CheckValid(), -1);
  EXPECT_GT(CdtAssertCount(), before);
}

TEST(CLineBuffer, SelfTestTracesAHundredValues) {
  BaseTraceCapture capture;
  // -1 is the expected result of the self test even when it runs through; the hundred trace lines
  // are what is checked.
  EXPECT_EQ(CLineBuffer::Test(), -1);
  std::vector<std::string> lines = capture.Take();
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[0], "5|value[0000]=   0");
  EXPECT_EQ(lines[99], "5|value[0099]=  99");
}

// Random writes, eats and reverse eats against a deque of the expected bytes.
TEST(CLineBuffer, RandomSequencesMatchADequeModel) {
  // The fixed seed makes a failing sequence come back on the next run.
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; round++) {
    ProbeBuffer b;
    // Odd rounds start at 100 bytes with a maximum of 20000, so growth and overflow come up often.
    // Even rounds use the default sizes and arm on the first write.
    const int maxSize = round % 2 == 0 ? 524288 : 20000;
    if (round % 2 != 0) b.SetBufferSize(100, maxSize);
    std::deque<char> model;
    for (int step = 0; step < 400; step++) {
      int op = static_cast<int>(rng() % 10);
      if (op < 5) {
        // About one write in four may reach 9000 bytes and the others stay within 300; adding 1
        // avoids a length of 0, which Write refuses.
        int n = static_cast<int>(rng() % (rng() % 4 == 0 ? 9000 : 300)) + 1;
        std::string bytes(n, ' ');
        for (char& ch : bytes) ch = static_cast<char>(rng());
        // Read before the write, because an overflow changes the maximum. An unarmed buffer
        // reports 0 there, so the default applies.
        const int limit = b.IsInited() ? b.Max() : CLineBuffer::kDefaultMax;
        int taken = b.Write(bytes.data(), n);
        // Only the held bytes count against the limit, not the head offset, since the room before
        // the head can be used again.
        if (static_cast<int>(model.size()) + n > limit) {
          ASSERT_EQ(taken, 0);
          model.clear();  // overflow: everything dropped
        } else {
          ASSERT_EQ(taken, n);
          model.insert(model.end(), bytes.begin(), bytes.end());
        }
      } else if (op < 8) {
        // Up to 49 more than the held bytes, so some calls ask for too much and must be refused
        // without a change.
        int n = static_cast<int>(rng() % (model.size() + 50));
        int r = b.Eat(n);
        if (n <= static_cast<int>(model.size())) {
          ASSERT_EQ(r, 0);
          model.erase(model.begin(), model.begin() + n);
        } else {
          ASSERT_EQ(r, -1);
        }
      } else if (op < 9) {
        // Takes at most about a quarter, so the buffer still fills up over time. Adding 2 avoids a
        // division by zero and lets n be 1 on an empty buffer, the one case that is refused here.
        int n = static_cast<int>(rng() % (model.size() / 4 + 2));
        int r = b.ReverseEat(n);
        if (n <= static_cast<int>(model.size())) {
          ASSERT_EQ(r, 0);
          model.erase(model.end() - n, model.end());
        } else {
          ASSERT_EQ(r, -1);
        }
      } else if (b.IsInited()) {
        // Worked out before the call, because an overflow replaces the maximum.
        const bool overflows = static_cast<int>(model.size()) + 1 > b.Max();
        int taken = b.WriteByte(static_cast<unsigned char>(step));
        if (overflows) {
          ASSERT_EQ(taken, 0);
          model.clear();
        } else {
          ASSERT_EQ(taken, 1);
          model.push_back(static_cast<char>(step));
        }
      }
      ASSERT_EQ(b.GetActualDataLength(), static_cast<int>(model.size()));
      ASSERT_EQ(b.Data(), std::string(model.begin(), model.end()));
      // Holds after every step: the data ends inside the buffer, the buffer is no larger than its
      // maximum, and an empty buffer has its head at 0.
      ASSERT_LE(b.Head() + b.GetActualDataLength(), b.GetBufferSize());
      ASSERT_LE(b.GetBufferSize(), b.Max());
      if (model.empty()) {
        ASSERT_EQ(b.Head(), 0);
      }
      // Checks the guard bytes after each step, so a write past the end is caught at the call that
      // made it.
      ASSERT_EQ(b.CheckValid(), 0);
    }
  }
}

}  // namespace

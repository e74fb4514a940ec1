/*
 * Checks the ring buffer at its edges: how full it may get, how copies split at the end of the
 * storage, what a refused call leaves behind, and whether it agrees with a plain queue over a long
 * random run. ProbeRing opens the positions and the storage to the tests, so a wrap can be staged
 * without filling the ring first. A write refused for lack of room also drops the ring, so its
 * owner must call Create again before going on.
 */
#include "ringbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// Setting both positions to the same value gives an empty ring that starts there. The positions
// are stored unchecked, so keep them below the created size.
struct ProbeRing : CRingBuffer {
  void SetPositions(uint32_t w, uint32_t r) {
    m_nWritePos = w;
    m_nReadPos = r;
  }
  uint32_t WritePos() const { return m_nWritePos; }
  uint32_t ReadPos() const { return m_nReadPos; }
  const unsigned char* Storage() const { return m_pData; }
};

TEST(CRingBuffer, HoldsAtMostCapacityMinusOne) {
  ProbeRing r;
  ASSERT_EQ(r.Create(8), 0);
  EXPECT_EQ(r.GetFreeSize(), 8u);
  unsigned done = 99;
  EXPECT_EQ(r.Write("1234567", 7, &done), 0);
  EXPECT_EQ(done, 7u);
  EXPECT_EQ(r.GetDataLength(), 7);
  EXPECT_EQ(r.GetFreeSize(), 1u);

  ProbeRing full;
  full.Create(8);
  EXPECT_EQ(full.Write("12345678", 8, &done), -1);  // n == free: refused
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(full.GetSize(), 0);  // and the ring is gone
  EXPECT_EQ(full.Storage(), nullptr);
  EXPECT_EQ(full.GetDataLength(), 0);
  EXPECT_EQ(full.GetFreeSize(), 0u);
  EXPECT_EQ(full.Write("1", 1), -1);  // an uncreated ring takes nothing
  ASSERT_EQ(full.Create(8), 0);       // the owner recreates it
  EXPECT_EQ(full.Write("1", 1), 0);
}

TEST(CRingBuffer, CopiesWrapAroundTheEnd) {
  ProbeRing r;
  r.Create(8);
  r.SetPositions(6, 6);
  EXPECT_EQ(r.Write("wxyz", 4), 0);
  EXPECT_EQ(r.WritePos(), 2u);
  EXPECT_EQ(r.GetDataLength(), 4);
  // The copy splits in two: "wx" fills offsets 6 and 7, and "yz" goes on at 0. The explicit length
  // 8 keeps the zero bytes in the expected string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Storage()), 8), std::string("yz\0\0\0\0wx", 8));
  char out[4];
  unsigned done = 0;
  EXPECT_EQ(r.Read(out, 4, &done), 0);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(out, 4), "wxyz");
  EXPECT_EQ(r.ReadPos(), 2u);

  // A copy that ends exactly at the end of the storage leaves the position at 0.
  ProbeRing e;
  e.Create(8);
  e.SetPositions(5, 5);
  EXPECT_EQ(e.Write("abc", 3), 0);
  EXPECT_EQ(e.WritePos(), 0u);
  EXPECT_EQ(e.Read(out, 3), 0);
  EXPECT_EQ(e.ReadPos(), 0u);
  EXPECT_EQ(std::string(out, 3), "abc");
}

TEST(CRingBuffer, ReadsAndRefusals) {
  ProbeRing r;
  r.Create(16);
  r.Write("hello", 5);
  char out[8] = {};
  // A value no read here could produce shows that a refused read leaves the count alone.
  unsigned done = 77;
  EXPECT_EQ(r.Read(out, 6, &done), -1);  // one more than readable
  EXPECT_EQ(done, 77u);
  EXPECT_EQ(r.GetDataLength(), 5);
  EXPECT_EQ(r.Read(nullptr, 2), -1);
  EXPECT_EQ(r.GetDataLength(), 5);
  EXPECT_EQ(r.Read(out, 5, &done), 0);
  EXPECT_EQ(r.GetDataLength(), 0);
  EXPECT_EQ(r.Read(out, 0, &done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(r.Write(nullptr, 3, &done), -1);  // nothing to copy: ring kept
  EXPECT_EQ(r.GetSize(), 16);

  EXPECT_EQ(r.Create(0), -1);  // unchanged
  EXPECT_EQ(r.GetSize(), 16);
  r.Write("abc", 3);
  EXPECT_EQ(r.Create(4), 0);  // recreating drops the data
  EXPECT_EQ(r.GetSize(), 4);
  EXPECT_EQ(r.GetDataLength(), 0);

  r.Write("abc", 3);
  r.Empty();
  EXPECT_EQ(r.GetDataLength(), 0);
  EXPECT_EQ(r.GetSize(), 4);
  r.Write("ab", 2);
  r.Clear();
  EXPECT_EQ(r.GetDataLength(), 0);
  r.Free();
  EXPECT_EQ(r.GetSize(), 0);
  // Zero bytes can be read even without storage; one byte cannot.
  EXPECT_EQ(r.Read(out, 0), 0);
  EXPECT_EQ(r.Read(out, 1), -1);
}

TEST(CRingBuffer, RandomSequencesMatchADequeModel) {
  std::mt19937 rng(7);
  ProbeRing r;
  r.Create(61);
  std::deque<char> model;
  for (int step = 0; step < 20000; step++) {
    if (r.GetSize() == 0) {
      ASSERT_EQ(r.Create(61), 0);
      model.clear();
    }
    unsigned n = rng() % 40;
    // The spare byte gives the buffer an element even when n is 0.
    std::vector<char> buf(n + 1);
    if (rng() % 2 == 0) {
      for (char& ch : buf) ch = static_cast<char>(rng());
      int res = r.Write(buf.data(), n);
      // With 30 bytes held, 31 are free: a write of 30 fits and one of 31 is refused. The model
      // never exceeds 60 bytes, so the unsigned subtraction cannot wrap.
      if (n >= 61 - model.size()) {
        ASSERT_EQ(res, -1);
        ASSERT_EQ(r.GetSize(), 0);
        model.clear();
      } else {
        ASSERT_EQ(res, 0);
        model.insert(model.end(), buf.begin(), buf.begin() + n);
      }
    } else {
      int res = r.Read(buf.data(), n);
      if (n > model.size()) {
        ASSERT_EQ(res, -1);
      } else {
        ASSERT_EQ(res, 0);
        ASSERT_EQ(std::string(buf.data(), n), std::string(model.begin(), model.begin() + n));
        model.erase(model.begin(), model.begin() + n);
      }
    }
    // This also proves that a refused read took nothing out.
    ASSERT_EQ(r.GetDataLength(), static_cast<int>(model.size()));
  }
}

}  // namespace

/*
 * Pins down the growth, shrinking and bounds behaviour of CArrayEx, an array of untyped pointers.
 * The tests compare exact capacities and block addresses, so a change in allocation policy fails
 * here even if the contents stay right. Bad indexes are checked through three effects at once: a
 * trace line, a raised assert count and an unchanged array.
 */
#include "arrayex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <functional>
#include <string>

#include "base_trace_capture.h"
#include "debugtrace.h"

namespace {

// Opens the protected capacity and grow-by fields to the tests without changing any behaviour.
struct ProbeArray : CArrayEx {
  int Capacity() const { return m_nCapacity; }
  int GrowBy() const { return m_nGrowBy; }
};

// Turns small integers into recognisable pointer values. They must not be dereferenced; the array
// just stores and compares them.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

std::string Hex(const void* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

TEST(CArrayEx, AppendsGrowByTenThenDouble) {
  ProbeArray a;
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GrowBy(), 10);
  std::vector<int> capacities;
  for (int i = 0; i < 89; i++) {
    EXPECT_EQ(a.Add(P(i + 1)), i);
    if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
  }
  // The first allocation is exact (1). After that the capacity grows by the larger of grow-by and
  // the current size: 1 + 10 = 11, 11 + 11 = 22, and so on. The 89th Add finds 88 slots full and
  // makes 176.
  EXPECT_EQ(capacities, (std::vector<int>{1, 11, 22, 44, 88, 176}));
  for (int i = 0; i < 89; i++) ASSERT_EQ(a[i], P(i + 1));
  EXPECT_EQ(a.GetCount(), 89);
  EXPECT_EQ(a.GetSize(), 89u);
  EXPECT_EQ(a.size(), 89u);
}

TEST(CArrayEx, TwelfthAddDoublesEleven) {
  ProbeArray a;
  for (int i = 0; i < 11; i++) a.Add(P(i));
  EXPECT_EQ(a.Capacity(), 11);
  a.Add(P(11));
  EXPECT_EQ(a.Capacity(), 22);
}

TEST(CArrayEx, SetAtGrowAndSetSize) {
  ProbeArray a;
  // Setting index 5 of an empty array makes the size 6, and the first allocation is again exact.
  a.SetAtGrow(5, P(55));
  EXPECT_EQ(a.GetCount(), 6);
  EXPECT_EQ(a.Capacity(), 6);
  EXPECT_EQ(a.GetAt(5), P(55));

  ProbeArray b;
  for (int i = 0; i < 10; i++) b.Add(P(i + 1));
  int cap = b.Capacity();
  void** data = b.GetData();
  // Shrinking to a size above 0 keeps the block and its capacity, whereas size 0 below frees it.
  b.SetSize(3);
  EXPECT_EQ(b.GetCount(), 3);
  EXPECT_EQ(b.Capacity(), cap);
  EXPECT_EQ(b.GetData(), data);
  EXPECT_EQ(b.GetAt(2), P(3));
  b.SetSize(0);
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.Capacity(), 0);

  // A new grow-by applies to the next growth; -1 keeps it.
  ProbeArray c;
  c.SetSize(1, 0);
  // With grow-by 0 the growth is max(0, 1) = 1, so the capacity goes from 1 to 2.
  c.SetSize(2, -1);
  EXPECT_EQ(c.GrowBy(), 0);
  EXPECT_EQ(c.Capacity(), 2);  // larger of the size and capacity + max(grow-by, size)
}

TEST(CArrayEx, RemoveAllFreesSlotsNotElements) {
  // x is on the stack, so an array that tried to free its elements would fail here.
  int x = 7;
  ProbeArray a;
  a.Add(&x);
  a.RemoveAll();
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(x, 7);
  a.Add(&x);
  a.Empty();
  EXPECT_EQ(a.GetData(), nullptr);
}

// Out-of-range access: each case traces its own line, asserts and changes nothing.
TEST(CArrayEx, OutOfRangeTracesAndChangesNothing) {
  BaseTraceCapture capture;
  ProbeArray a;
  a.Add(P(1));
  a.Add(P(2));
  // The address is taken once because no case may reallocate. Two spellings are needed: SetAt
  // traces it in decimal, the other calls in hex.
  const std::string addr = Hex(a.GetData());
  char dec[32];
  snprintf(dec, sizeof dec, "%" PRIuPTR, reinterpret_cast<uintptr_t>(a.GetData()));

  struct Case {
    const char* what;
    std::function<void()> call;
    std::string trace;
  };
  const Case cases[] = {
      {"GetAt(-1)", [&] { EXPECT_EQ(a.GetAt(-1), nullptr); }, "3|nIndex=-1,m_nSize=2,m_pData=0x" + addr},
      {"GetAt(size)", [&] { EXPECT_EQ(a.GetAt(2), nullptr); }, "3|nIndex=2,m_nSize=2,m_pData=0x" + addr},
      {"operator[](9)", [&] { EXPECT_EQ(a[9], nullptr); }, "3|nIndex=9,m_nSize=2,m_pData=0x" + addr},
      {"SetAt(2)", [&] { a.SetAt(2, P(9)); }, "3|nIndex=2,m_nSize=2,m_pData=" + std::string(dec)},
      {"SetAt(-3)", [&] { a.SetAt(-3, P(9)); }, "3|nIndex=-3,m_nSize=2,m_pData=" + std::string(dec)},
      {"SetAtGrow(-1)", [&] { a.SetAtGrow(-1, P(9)); }, "3|m_pData=0x" + addr + ",nIndex=-1,m_nSize=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long asserts = CdtAssertCount();
    // Takes away lines captured earlier, so that a match below can come only from this call.
    capture.Take();
    c.call();
    EXPECT_GT(CdtAssertCount(), asserts);
    std::vector<std::string> lines = capture.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.trace), lines.end()) << lines.size();
    EXPECT_EQ(a.GetCount(), 2);
    EXPECT_EQ(a.GetAt(0), P(1));
    EXPECT_EQ(a.GetAt(1), P(2));
  }

  // Without storage the address is 0.
  ProbeArray empty;
  capture.Take();
  EXPECT_EQ(empty.GetAt(0), nullptr);
  std::vector<std::string> lines = capture.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "3|nIndex=0,m_nSize=0,m_pData=0x0"), lines.end());

  // A negative size is refused.
  long asserts = CdtAssertCount();
  // a still holds its two elements from the cases above, so the count shows that the refused call
  // left them in place.
  a.SetSize(-1);
  EXPECT_GT(CdtAssertCount(), asserts);
  EXPECT_EQ(a.GetCount(), 2);
}

}  // namespace

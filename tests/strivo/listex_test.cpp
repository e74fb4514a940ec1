/*
 * Checks the links and the node pool of a pointer list that takes its nodes from blocks of ten.
 * ProbeList derives from CListEx to count blocks and free nodes and to read the list from both
 * ends, and the tests compare these readings after additions and removals. The elements are small
 * integers cast to pointers, so they are only compared and never dereferenced or freed.
 */
#include "listex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "debugtrace.h"

namespace {

struct ProbeList : CListEx {
  int Blocks() const {
    int n = 0;
    for (CNodeBlock* b = m_pBlocks; b != nullptr; b = b->pPrevBlock) n++;
    return n;
  }
  int FreeNodes() const {
    int n = 0;
    for (CNode* f = m_pNodeFree; f != nullptr; f = f->pNext) n++;
    return n;
  }
  // Compares addresses only, so it may be asked about a position whose node has already been
  // removed.
  bool HasFreeNode(POSITION pos) const {
    for (CNode* f = m_pNodeFree; f != nullptr; f = f->pNext) {
      if (reinterpret_cast<POSITION>(f) == pos) return true;
    }
    return false;
  }
  // Walks both directions and checks the links agree with the count.
  std::vector<intptr_t> Forward() const {
    std::vector<intptr_t> out;
    // GetNext returns the element at pos and moves pos on, so the walk ends when pos turns null
    // behind the tail.
    POSITION pos = GetHeadPosition();
    while (pos != nullptr) out.push_back(reinterpret_cast<intptr_t>(GetNext(pos)));
    // Inserting at the front turns the tail-to-head walk back into head-to-tail order, so sound
    // links give two equal vectors.
    std::vector<intptr_t> back;
    pos = GetTailPosition();
    while (pos != nullptr) back.insert(back.begin(), reinterpret_cast<intptr_t>(GetPrev(pos)));
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    EXPECT_EQ(out, back);
    EXPECT_EQ(static_cast<int>(out.size()), GetCount());
    return out;
  }
};

void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
using V = std::vector<intptr_t>;

TEST(CListEx, LinksAtEveryPlace) {
  ProbeList l;
  POSITION p2 = l.AddTail(P(2));
  l.AddHead(P(1));
  POSITION p4 = l.AddTail(P(4));
  l.InsertBefore(p4, P(3));
  l.InsertAfter(p4, P(5));
  l.InsertBefore(l.GetHeadPosition(), P(0));
  l.InsertBefore(nullptr, P(-1));  // null: at the head
  l.InsertAfter(nullptr, P(6));    // null: at the tail
  EXPECT_EQ(l.Forward(), (V{-1, 0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(l.GetHead(), P(-1));
  EXPECT_EQ(l.GetTail(), P(6));

  // Takes out an inner node, then the head, then the tail: 2, -1 and 6 go, which leaves 0, 1, 3,
  // 4, 5.
  l.RemoveAt(p2);
  l.RemoveAt(l.GetHeadPosition());
  l.RemoveAt(l.GetTailPosition());
  EXPECT_EQ(l.Forward(), (V{0, 1, 3, 4, 5}));
  EXPECT_EQ(l.RemoveHead(), P(0));
  EXPECT_EQ(l.RemoveTail(), P(5));
  EXPECT_EQ(l.Forward(), (V{1, 3, 4}));
}

TEST(CListEx, FindStartsBehindTheGivenPosition) {
  ProbeList l;
  l.AddTail(P(1));
  POSITION first = l.AddTail(P(7));
  l.AddTail(P(2));
  POSITION second = l.AddTail(P(7));
  // A null start searches from the head. Otherwise the search begins at the node after the given
  // one, so passing the last hit finds the next duplicate.
  EXPECT_EQ(l.Find(P(7), nullptr), first);
  EXPECT_EQ(l.Find(P(7), first), second);
  EXPECT_EQ(l.Find(P(7), second), nullptr);
  EXPECT_EQ(l.Find(P(1), first), nullptr);  // never behind the start
  EXPECT_EQ(l.Find(P(99), nullptr), nullptr);
}

TEST(CListEx, NodesComeTenAtATimeAndAreReused) {
  ProbeList l;
  EXPECT_EQ(l.Blocks(), 0);
  // The block's first node is taken first.
  POSITION a = l.AddTail(P(1));
  POSITION b = l.AddTail(P(2));
  // Neighbouring addresses show that a new block hands out its nodes in ascending order.
  EXPECT_EQ(reinterpret_cast<CListEx::CNode*>(b), reinterpret_cast<CListEx::CNode*>(a) + 1);
  for (int i = 3; i <= 10; i++) l.AddTail(P(i));
  EXPECT_EQ(l.Blocks(), 1);
  l.AddTail(P(11));  // the 11th node needs a second block
  EXPECT_EQ(l.Blocks(), 2);
  // Freed nodes come back before any new block.
  for (int i = 0; i < 11; i++) l.RemoveHead();
  // Two blocks of ten give 20 nodes, all free once the 11 elements are gone, so the 20 additions
  // below fit without a third block.
  EXPECT_EQ(l.FreeNodes(), 20);
  for (int i = 0; i < 20; i++) l.AddTail(P(i));
  EXPECT_EQ(l.Blocks(), 2);
}

TEST(CListEx, RemoveAtOfTheOnlyNode) {
  ProbeList l;
  POSITION pos = l.AddTail(P(1));
  l.RemoveAt(pos);
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.GetHeadPosition(), nullptr);
  EXPECT_EQ(l.GetTailPosition(), nullptr);
  EXPECT_TRUE(l.HasFreeNode(pos));
}

TEST(CListEx, RemoveAllKeepsBlocksButNotNodes) {
  ProbeList l;
  for (int i = 0; i < 3; i++) l.AddTail(P(i));
  l.RemoveAll();
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.size(), 0);
  EXPECT_EQ(l.GetHeadPosition(), nullptr);
  EXPECT_EQ(l.Blocks(), 1);
  EXPECT_EQ(l.FreeNodes(), 7);  // the three nodes stay lost in the block
  // Seven additions use up the free nodes, so the eighth needs a new block.
  for (int i = 0; i < 7; i++) l.AddTail(P(i));
  EXPECT_EQ(l.Blocks(), 1);
  l.AddTail(P(7));
  EXPECT_EQ(l.Blocks(), 2);

  // Unlike RemoveAll, this also gives up the blocks, and the free list must be emptied with them
  // because its nodes lie inside.
  l.RemoveAllEx();
  EXPECT_EQ(l.Blocks(), 0);
  EXPECT_EQ(l.FreeNodes(), 0);
  EXPECT_TRUE(l.IsEmpty());
  l.AddTail(P(1));  // usable again afterwards
  EXPECT_EQ(l.Forward(), (V{1}));
}

TEST(CListEx, EmptyListAccess) {
  ProbeList l;
  struct Case {
    const char* what;
    std::function<void*()> call;
    bool asserts;
  };
  // GetNext and GetPrev change the position passed to them, so they need a variable and not a
  // literal null.
  POSITION none = nullptr;
  const Case cases[] = {
      {"GetHead", [&] { return l.GetHead(); }, true},
      {"GetTail", [&] { return l.GetTail(); }, true},
      {"RemoveHead", [&] { return l.RemoveHead(); }, true},
      {"RemoveTail", [&] { return l.RemoveTail(); }, false},
      {"GetNext(null)", [&] { return l.GetNext(none); }, true},
      {"GetPrev(null)", [&] { return l.GetPrev(none); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long before = CdtAssertCount();
    EXPECT_EQ(c.call(), nullptr);
    // Comparing with the count taken just before keeps the cases independent. RemoveTail is the
    // one that returns null without an assert.
    EXPECT_EQ(CdtAssertCount() > before, c.asserts);
    EXPECT_TRUE(l.IsEmpty());
    // A failed access on an empty list must not allocate a block either.
    EXPECT_EQ(l.Blocks(), 0);
  }
  long before = CdtAssertCount();
  l.RemoveAt(nullptr);
  EXPECT_GT(CdtAssertCount(), before);
}

}  // namespace

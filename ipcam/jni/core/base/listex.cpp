/*
 * Links nodes that carry caller-supplied pointers, handing out node addresses as positions. Every
 * insertion takes its node through NewNode and every single removal gives it back through
 * FreeNode, so nodes are recycled without touching the heap. The element count is kept in those
 * two calls, while the callers keep the head, tail and neighbour links. A removed node's position
 * must not be used again, because a later insertion may reuse that node for another element.
 */
#include "listex.h"

#include <cstddef>
#include <new>

#include "debugtrace.h"

namespace {
// A plain cast in both directions; nothing checks that a position belongs to this list.
CListEx::CNode* NodeOf(POSITION pos) { return reinterpret_cast<CListEx::CNode*>(pos); }
POSITION PosOf(CListEx::CNode* node) { return reinterpret_cast<POSITION>(node); }
}  // namespace

CListEx::CListEx()
    : m_pNodeHead(nullptr),
      m_pNodeTail(nullptr),
      m_nCount(0),
      m_pNodeFree(nullptr),
      m_pBlocks(nullptr),
      m_nBlockSize(10) {}

CListEx::~CListEx() { RemoveAllEx(); }

// Sets the new node's own links only; the caller must still point the neighbours, or the head and
// tail, at it. A new block is allocated only when the free chain is empty.
CListEx::CNode* CListEx::NewNode(CNode* pPrev, CNode* pNext) {
  if (m_pNodeFree == nullptr) {
    // One allocation: the block link followed by the nodes.
    void* raw = ::operator new(sizeof(CNodeBlock) + sizeof(CNode) * static_cast<size_t>(m_nBlockSize));
    CNodeBlock* block = static_cast<CNodeBlock*>(raw);
    block->pPrevBlock = m_pBlocks;
    m_pBlocks = block;
    CNode* nodes = reinterpret_cast<CNode*>(block + 1);
    // Pushed last to first so that the block's first node is taken first.
    for (int i = m_nBlockSize - 1; i >= 0; --i) {
      CNode* node = new (&nodes[i]) CNode{};
      node->pNext = m_pNodeFree;
      m_pNodeFree = node;
    }
  }
  CNode* node = m_pNodeFree;
  m_pNodeFree = node->pNext;
  node->pPrev = pPrev;
  node->pNext = pNext;
  node->data = nullptr;
  m_nCount++;
  CDT_ASSERT(m_nCount > 0);
  return node;
}

// Overwrites pNext, so callers unlink the node and read its element and neighbours before calling
// this.
void CListEx::FreeNode(CNode* pNode) {
  if (pNode == nullptr) {
    CDT_ASSERT(pNode != nullptr);
    return;
  }
  pNode->pNext = m_pNodeFree;
  m_pNodeFree = pNode;
  m_nCount--;
  CDT_ASSERT(m_nCount >= 0);
  // The last node is already on the free chain here, and RemoveAll leaves that chain alone, so it
  // can be reused.
  if (m_nCount == 0) {
    RemoveAll();
  }
}

POSITION CListEx::AddHead(void* p) {
  CNode* node = NewNode(nullptr, m_pNodeHead);
  node->data = p;
  // On an empty list the node becomes both head and tail.
  if (m_pNodeHead != nullptr) {
    m_pNodeHead->pPrev = node;
  } else {
    m_pNodeTail = node;
  }
  m_pNodeHead = node;
  return PosOf(node);
}

POSITION CListEx::AddTail(void* p) {
  CNode* node = NewNode(m_pNodeTail, nullptr);
  node->data = p;
  if (m_pNodeTail != nullptr) {
    m_pNodeTail->pNext = node;
  } else {
    m_pNodeHead = node;
  }
  m_pNodeTail = node;
  return PosOf(node);
}

POSITION CListEx::InsertBefore(POSITION pos, void* p) {
  if (pos == nullptr) {
    return AddHead(p);
  }
  CNode* old = NodeOf(pos);
  CNode* node = NewNode(old->pPrev, old);
  node->data = p;
  if (old->pPrev != nullptr) {
    old->pPrev->pNext = node;
  } else {
    m_pNodeHead = node;
  }
  // Must come after the old predecessor has been relinked, since that step still reads old->pPrev.
  old->pPrev = node;
  return PosOf(node);
}

POSITION CListEx::InsertAfter(POSITION pos, void* p) {
  if (pos == nullptr) {
    return AddTail(p);
  }
  CNode* old = NodeOf(pos);
  CNode* node = NewNode(old, old->pNext);
  node->data = p;
  if (old->pNext != nullptr) {
    old->pNext->pPrev = node;
  } else {
    m_pNodeTail = node;
  }
  // As in InsertBefore, the old successor is patched first because it is reached through
  // old->pNext.
  old->pNext = node;
  return PosOf(node);
}

void* CListEx::GetHead() {
  if (m_pNodeHead == nullptr) {
    CDT_ASSERT(false);
    return nullptr;
  }
  return m_pNodeHead->data;
}

void* CListEx::GetTail() {
  if (m_pNodeTail == nullptr) {
    CDT_ASSERT(false);
    return nullptr;
  }
  return m_pNodeTail->data;
}

void* CListEx::RemoveHead() {
  if (m_pNodeHead == nullptr) {
    CDT_ASSERT(false);
    return nullptr;
  }
  CNode* old = m_pNodeHead;
  // The element is saved before FreeNode makes the node available for reuse.
  void* p = old->data;
  m_pNodeHead = old->pNext;
  if (m_pNodeHead != nullptr) {
    m_pNodeHead->pPrev = nullptr;
  } else {
    m_pNodeTail = nullptr;
  }
  FreeNode(old);
  return p;
}

void* CListEx::RemoveTail() {
  if (m_pNodeTail == nullptr) {
    return nullptr;
  }
  CNode* old = m_pNodeTail;
  void* p = old->data;
  m_pNodeTail = old->pPrev;
  if (m_pNodeTail != nullptr) {
    m_pNodeTail->pNext = nullptr;
  } else {
    m_pNodeHead = nullptr;
  }
  FreeNode(old);
  return p;
}

void CListEx::RemoveAt(POSITION pos) {
  if (pos == nullptr) {
    CDT_ASSERT(pos != nullptr);
    return;
  }
  CNode* old = NodeOf(pos);
  // The two ends are tested separately, so a sole node takes both first branches and leaves head
  // and tail null.
  if (old == m_pNodeHead) {
    m_pNodeHead = old->pNext;
  } else {
    old->pPrev->pNext = old->pNext;
  }
  if (old == m_pNodeTail) {
    m_pNodeTail = old->pPrev;
  } else {
    old->pNext->pPrev = old->pPrev;
  }
  FreeNode(old);
}

void* CListEx::GetNext(POSITION& pos) const {
  if (pos == nullptr) {
    CDT_ASSERT(pos != nullptr);
    return nullptr;
  }
  CNode* node = NodeOf(pos);
  // The position advances before the element is returned, so a caller that kept a copy of the old
  // position may remove that node and go on with the loop.
  pos = PosOf(node->pNext);
  return node->data;
}

void* CListEx::GetPrev(POSITION& pos) const {
  if (pos == nullptr) {
    CDT_ASSERT(pos != nullptr);
    return nullptr;
  }
  CNode* node = NodeOf(pos);
  pos = PosOf(node->pPrev);
  return node->data;
}

// The start node itself is skipped, so passing the last hit back in finds the next duplicate.
POSITION CListEx::Find(void* p, POSITION startAfter) {
  CNode* node = startAfter == nullptr ? m_pNodeHead : NodeOf(startAfter)->pNext;
  for (; node != nullptr; node = node->pNext) {
    if (node->data == p) {
      return PosOf(node);
    }
  }
  return nullptr;
}

void CListEx::RemoveAll() {
  m_nCount = 0;
  m_pNodeHead = nullptr;
  m_pNodeTail = nullptr;
}

// The free chain runs through the blocks, so it is dropped together with them. Each block's link
// is read before the block is released.
void CListEx::RemoveAllEx() {
  RemoveAll();
  m_pNodeFree = nullptr;
  while (m_pBlocks != nullptr) {
    CNodeBlock* prev = m_pBlocks->pPrevBlock;
    ::operator delete(m_pBlocks);
    m_pBlocks = prev;
  }
}

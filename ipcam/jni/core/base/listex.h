#pragma once
// Doubly linked list of untyped element pointers. Nodes come from blocks of
// ten and are reused through a free chain; blocks are kept until RemoveAllEx
// or destruction. The list never owns its elements. No locking.
#include "StrivoExport.h"

// A position is the address of a node; null means none. It stays valid until
// its node is removed.
struct __POSITION;
typedef __POSITION* POSITION;

class STRIVO_API CListEx {
 public:
  struct CNode {
    CNode* pNext;
    CNode* pPrev;
    void* data;
  };

  CListEx();
  virtual ~CListEx();  // RemoveAllEx(); elements are not deleted
  CListEx(const CListEx&) = delete;
  CListEx& operator=(const CListEx&) = delete;

  POSITION AddHead(void* p);
  POSITION AddTail(void* p);
  // A null pos means AddHead / AddTail.
  POSITION InsertBefore(POSITION pos, void* p);
  POSITION InsertAfter(POSITION pos, void* p);

  // Null on an empty list.
  void* GetHead();
  void* GetTail();
  // Unlink the first / last node and return its element; null when empty.
  void* RemoveHead();
  void* RemoveTail();
  // pos must be a position of this list; a null pos does nothing.
  void RemoveAt(POSITION pos);

  POSITION GetHeadPosition() const { return reinterpret_cast<POSITION>(m_pNodeHead); }
  POSITION GetTailPosition() const { return reinterpret_cast<POSITION>(m_pNodeTail); }
  // The element at pos; pos moves to the next / previous node (null at the
  // end). A null pos gives null.
  void* GetNext(POSITION& pos) const;
  void* GetPrev(POSITION& pos) const;
  // First node holding p (pointer comparison) after startAfter, or from the
  // head when startAfter is null; null when there is none.
  POSITION Find(void* p, POSITION startAfter = nullptr);

  int GetCount() const { return m_nCount; }
  int size() const { return m_nCount; }
  int IsEmpty() const { return m_nCount == 0 ? 1 : 0; }

  // Forgets every node without returning them to the free chain; their memory
  // stays in the blocks until RemoveAllEx or destruction.
  void RemoveAll();
  // RemoveAll, then releases the free chain and every node block.
  void RemoveAllEx();

 protected:
  struct CNodeBlock {
    CNodeBlock* pPrevBlock;  // followed by m_nBlockSize nodes
  };

  CNode* NewNode(CNode* pPrev, CNode* pNext);
  void FreeNode(CNode* pNode);

  CNode* m_pNodeHead;
  CNode* m_pNodeTail;
  int m_nCount;
  CNode* m_pNodeFree;      // free nodes, linked through pNext
  CNodeBlock* m_pBlocks;   // newest first
  int m_nBlockSize;        // nodes per block, 10
};

#pragma once
// Growable array of untyped element pointers. The array never owns its
// elements: removing or destroying leaves what the pointers point to alone.
// No locking; one thread at a time, or under the owner's lock.
#include "StrivoExport.h"

class STRIVO_API CArrayEx {
 public:
  CArrayEx();
  virtual ~CArrayEx();  // frees the slots, not the elements
  CArrayEx(const CArrayEx&) = delete;
  CArrayEx& operator=(const CArrayEx&) = delete;

  // Appends p; returns its index.
  int Add(void* p);
  // The element at i; null (with a level-3 trace) when i is out of range.
  void* GetAt(int i) const;
  void* operator[](int i) const { return GetAt(i); }
  // Stores p at i for 0 <= i < size; otherwise traces and stores nothing.
  void SetAt(int i, void* p);
  // Stores p at i, growing the size to i + 1 first when needed. Slots skipped
  // over hold undefined values until set. A negative i stores nothing.
  void SetAtGrow(int i, void* p);
  // Sets the element count; nGrowBy -1 keeps the current grow-by. Size 0 frees
  // the storage; shrinking otherwise keeps it. Grows by the grow-by while the
  // array is small and at least doubles afterwards.
  void SetSize(int nNewSize, int nGrowBy = -1);
  void RemoveAll() { SetSize(0, -1); }
  void Empty() { SetSize(0, -1); }

  unsigned GetSize() const { return static_cast<unsigned>(m_nSize); }
  int GetCount() const { return m_nSize; }
  unsigned size() const { return static_cast<unsigned>(m_nSize); }
  // The slots themselves (null while the array has no storage).
  void** GetData() const { return m_pData; }

 protected:
  void** m_pData;   // null while there is no storage
  int m_nSize;      // elements in use
  int m_nCapacity;  // slots allocated
  int m_nGrowBy;    // slots added per growth while the array is small
};

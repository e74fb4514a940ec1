/*
 * Holds untyped pointers in one heap block that grows as elements are stored. Add goes through
 * SetAtGrow, which calls SetSize when the index lies past the end, so storage is allocated, grown
 * and freed in SetSize alone. GetAt and SetAt check the index first and report a bad one.
 */
#include "arrayex.h"

#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstring>

#include "debugtrace.h"

CArrayEx::CArrayEx() : m_pData(nullptr), m_nSize(0), m_nCapacity(0), m_nGrowBy(10) {}

CArrayEx::~CArrayEx() { SetSize(0, -1); }

int CArrayEx::Add(void* p) {
  int index = m_nSize;
  SetAtGrow(index, p);
  return index;
}

void* CArrayEx::GetAt(int i) const {
  if (i < 0 || i >= m_nSize || m_pData == nullptr) {
    CDT_TRACE(3)("nIndex=%d,m_nSize=%d,m_pData=0x%" PRIxPTR, i, m_nSize, reinterpret_cast<uintptr_t>(m_pData));
    CDT_ASSERT(false);
    return nullptr;
  }
  return m_pData[i];
}

void CArrayEx::SetAt(int i, void* p) {
  if (i < 0 || i >= m_nSize || m_pData == nullptr) {
    CDT_TRACE(3)("nIndex=%d,m_nSize=%d,m_pData=%" PRIuPTR, i, m_nSize, reinterpret_cast<uintptr_t>(m_pData));
    CDT_ASSERT(false);
    return;
  }
  m_pData[i] = p;
}

void CArrayEx::SetAtGrow(int i, void* p) {
  // INT_MAX has no next size; treat it like any other index we cannot reach.
  if (i < 0 || i == INT_MAX) {
    CDT_ASSERT(i >= 0 && i < INT_MAX);
    CDT_TRACE(3)("m_pData=0x%" PRIxPTR ",nIndex=%d,m_nSize=%d", reinterpret_cast<uintptr_t>(m_pData), i, m_nSize);
    CDT_ASSERT(false);
    return;
  }
  if (i >= m_nSize) {
    SetSize(i + 1, -1);
  }
  m_pData[i] = p;
}

void CArrayEx::SetSize(int nNewSize, int nGrowBy) {
  if (nNewSize < 0) {
    CDT_ASSERT(nNewSize >= 0);
    return;
  }
  if (nGrowBy != -1) {
    m_nGrowBy = nGrowBy;
  }
  // This is the one path that gives memory back. It also resets the capacity, so the next growth
  // starts again from an exact allocation.
  if (nNewSize == 0) {
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = 0;
    m_nCapacity = 0;
    return;
  }
  if (m_pData == nullptr) {
    m_pData = new void*[nNewSize];
    m_nSize = nNewSize;
    m_nCapacity = nNewSize;
    return;
  }
  if (nNewSize <= m_nCapacity) {
    m_nSize = nNewSize;
    return;
  }
  // Grow by the grow-by while small, then double.
  int64_t g = m_nGrowBy > m_nSize ? m_nGrowBy : m_nSize;
  // Computed in 64 bits because the sum can pass INT_MAX. Adding one by one with a grow-by of 10
  // gives capacities 1, 11, 22, 44.
  int64_t wanted = static_cast<int64_t>(m_nCapacity) + g;
  if (wanted < nNewSize) {
    wanted = nNewSize;
  }
  if (wanted > INT_MAX) {
    wanted = INT_MAX;
  }
  int newCapacity = static_cast<int>(wanted);
  void** data = new void*[newCapacity];
  // Only the m_nSize used slots are copied; the new ones stay uninitialised.
  memcpy(data, m_pData, static_cast<size_t>(m_nSize) * sizeof(void*));
  delete[] m_pData;
  m_pData = data;
  m_nSize = nNewSize;
  m_nCapacity = newCapacity;
}

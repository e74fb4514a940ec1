#pragma once
// CMemFileEx: collects bytes in a fixed memory block and writes them to a file
// in one piece when the owner flushes. Not thread-safe: the owner locks.
#include "stringex.h"

class CMemFileEx {
 public:
  // Open flags (combine with |).
  enum : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    modeCreate = 0x1000,      // create, truncating an existing file
    modeNoTruncate = 0x2000,  // with modeCreate: keep an existing file's bytes
  };

  CMemFileEx();
  ~CMemFileEx();  // EmptyEx, then closes the file
  CMemFileEx(const CMemFileEx&) = delete;
  CMemFileEx& operator=(const CMemFileEx&) = delete;

  // Allocates a zero-filled block of n bytes. -1 when a block is already held
  // or cannot be had; n <= 0 allocates nothing.
  int Alloc(int n);
  // Opens the file that receives the collected bytes; nonzero on success.
  int Open(const CStringEx& name, unsigned flags);
  // Appends n bytes to the block and returns n; 0 (nothing changed) when they
  // do not fit, n is negative or there is no block. Never flushes by itself.
  int Write(const void* src, int n);
  // Writes the collected bytes to the file and starts over. 0, or -1 when the
  // file took not all of them (what it did not take stays collected).
  int FlushAndReset();
  void Empty() { m_nPos = 0; }  // drops the collected bytes, keeps the block
  void EmptyEx();               // releases the block

  unsigned char* GetDataPointer();
  int GetDataLength();
  int GetPos() const { return m_nPos; }

 private:
  unsigned char* m_pBuf;  // null when none
  int m_cbBuf;            // block size
  int m_nPos;             // bytes collected so far
  int m_fd;               // the receiving file, -1 while closed
};

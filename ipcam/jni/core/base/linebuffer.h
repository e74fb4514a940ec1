#pragma once
// CLineBuffer: growable byte buffer with an unread window. Write appends at the
// tail, Eat consumes from the head; the consumed head is reclaimed only when a
// later write needs the room. Storage is allocated on first use (2,048 bytes),
// grows in 8,192-byte steps up to a maximum (524,288 by default); a write that
// would pass the maximum drops everything and re-arms the buffer with twice
// the maximum (at most 4 MiB).
// No locking: one owner at a time, or under the owner's own lock.
#include <cstdint>

#include "StrivoExport.h"
#include "stringex.h"

class STRIVO_API CLineBuffer {
 public:
  static constexpr int kFirstSize = 2048;
  static constexpr int kDefaultMax = 524288;
  static constexpr int kGrowStep = 8192;
  static constexpr int kOverflowCap = 2097152;  // doubled on re-arming

  CLineBuffer();
  virtual ~CLineBuffer();
  CLineBuffer(const CLineBuffer&) = delete;
  CLineBuffer& operator=(const CLineBuffer&) = delete;

  // Arms a bare buffer: nInitSize usable bytes, maximum the larger of the two.
  // Also clears the lock flag. -1 when storage is already held (nothing
  // changes) or cannot be had.
  int SetBufferSize(unsigned nInitSize, unsigned nMaxSize);

  // Appends; returns the bytes taken: count, fewer on a locked buffer (only
  // the tail room is used), 0 for null/empty/negative input, a failed
  // allocation, or an overflow (which drops everything held).
  int Write(const void* p, int count);
  int Write(const char* text);  // without the terminating zero
  int Write(const CStringEx& text);
  // Appends one byte; 0 on a bare buffer (it does not allocate).
  int WriteByte(unsigned char b);

  // Filling in place: write up to GetTailFreeSize() bytes at
  // GetNewDataPointer(), then commit them with WriteDirect.
  unsigned char* GetNewDataPointer() const { return GetDataPointer() + m_nData; }
  int GetTailFreeSize();
  int WriteDirect(int n);  // 0, or -1 (nothing changed) when n does not fit

  unsigned char* GetDataPointer() const;
  int GetActualDataLength() const { return m_nData; }
  int IsEmpty() const { return m_nData == 0 ? 1 : 0; }
  int GetBufferSize() const { return m_cbBuf; }
  int GetFreeSize();  // usable bytes minus unread bytes (head space counts)
  int IsInited() const { return m_pBuf != nullptr ? 1 : 0; }

  // Consumes n bytes from the head; -1 (nothing changed) when n is negative
  // or more than is held. An emptied buffer has its head back at offset 0.
  int Eat(int n);
  // Drops n bytes from the tail end of the data; -1 as for Eat.
  int ReverseEat(int n);
  // Moves the unread bytes to the start of the storage.
  void MoveToHead();
  void Empty();    // forgets the data, keeps the storage
  void EmptyEx();  // releases the storage; lock flag, user data and name stay

  // Empties the buffer and makes sure at least n bytes are free (re-arming it
  // with exactly n bytes when it has less); zero fills those n bytes.
  int PrepareBuf(unsigned n, bool zero);
  // Puts an uncounted zero byte behind the data; 0, or -1 when impossible.
  int MakeSureEndWithNull();
  // 0 when the guard bytes behind the storage are intact (or no storage).
  int CheckValid();

  // While locked the storage never moves: Write only fills the tail room.
  void Lock(bool bLock) { m_bLock = bLock; }
  bool IsLock() const { return m_bLock; }
  void SetUserData(uint32_t data) { m_dwUserData = data; }
  uint32_t GetUserData() const { return m_dwUserData; }
  void SetName(const char* name) { m_strName = name; }

  // Self-check: writes and reads back 100 integers through a small buffer,
  // tracing each value. Returns -1.
  static int Test();

 protected:
  void ReleaseStorage();

  unsigned char* m_pBuf;  // null while bare
  int m_cbBuf;            // usable bytes (guard bytes not counted)
  int m_cbMaxBuf;         // size the storage may grow to
  int m_nHead;            // offset of the first unread byte
  int m_nData;            // unread bytes
  bool m_bLock;
  uint32_t m_dwUserData;  // kept for the owner, never interpreted
  CStringEx m_strName;    // shown in the overflow trace
};

#include "linebuffer_inl.h"

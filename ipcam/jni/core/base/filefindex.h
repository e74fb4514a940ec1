#pragma once
// CFileFindEx: lists one folder in a single pass, then steps through a sorted
// snapshot: files first, then sub-folders, each group by name without regard
// to case; "." and ".." never appear, nor entries whose status cannot be read.
// One thread at a time per object.
#include <sys/stat.h>

#include <cstdint>

#include "StrivoExport.h"
#include "arrayex.h"
#include "stringex.h"

// One listed entry: its name (without the folder) and its status record.
struct tagFindItem {
  CStringEx name;
  struct stat st;
};

class STRIVO_API CFileFindEx {
 public:
  CFileFindEx();
  virtual ~CFileFindEx();
  CFileFindEx(const CFileFindEx&) = delete;
  CFileFindEx& operator=(const CFileFindEx&) = delete;

  // Lists folder ("/" or "\" separators). 1 when at least one entry was
  // listed, else 0. No entry is current until the first FindNextFile.
  int FindFile(const char* folder);
  // Steps to the next entry (it stays on the last one). 1 when further
  // entries follow the current one, 0 when it is the last. Read an entry after
  // every call, including the one that returns 0.
  int FindNextFile();

  // Without a current entry: a debug assertion and "", 0, 0, 0.
  CStringEx GetFileName() const;
  int64_t GetLength() const;
  int GetCreationTime(int64_t& t) const;  // status-change time, seconds since 1970
  int IsDirectory() const;
  int IsDots() const { return 0; }

  void Close();  // forgets the listing

 protected:
  const tagFindItem* Current() const;

  int m_nIndex;           // current entry; -1 before the first step and after Close
  CStringEx m_strFolder;  // the folder last listed
  CArrayEx m_arrItems;    // owned tagFindItem pointers
};

#pragma once
// CFileEx: static wrappers of the file and folder operations for the whole
// system. "/" and "\" are both separators on input; paths built here are
// joined with "/"; "\" is read as "/" before a path reaches the OS. Results:
// 0 (or a count) for success, -1 for failure, 1/0 for yes/no questions.
// C-library failures are traced with errno and its text. No state: any thread.
// Paths are taken whole, whatever their length; nothing is cut to 259
// characters behind the caller's back.
#include <cstdint>
#include <cstdio>

#include "StrivoExport.h"
#include "stringex.h"

class CLineBuffer;

class STRIVO_API CFileEx {
 public:
  CFileEx& operator=(const CFileEx&) { return *this; }

  // ---- path texts
  static int IsPathSplitChar(char c);  // 1 for "/" or "\"
  // a + "/" + b, then "//" replaced by "/" until none is left (at most 10 rounds).
  static CStringEx ConcatPath(const char* a, const char* b);
  // folder + "/" (unless folder ends in "/") + file without its leading "/",
  // zero-filled and cut at size - 1; null for a null buffer or size <= 0.
  static char* concat_path_file(const char* folder, const char* file, char* buffer, int size);
  // The last "." of path and what follows; null when there is none or a
  // separator follows it; "" for a null or empty path. Points into path.
  static const char* GetFileExt(const char* path);
  static CStringEx GetPathFileName(const CStringEx& path);  // after the last separator
  static CStringEx GetPathLastName(const char* path);       // a/b/c/ gives c
  // path cut before its last separator at index 1 or later; unchanged
  // when it has none.
  static CStringEx GetUpperFolder(const char* path);
  static void RemoveTailPathSplitChar(char* path);
  // "\" to "/", then each pair of adjacent "/" becomes one (n slashes give
  // ceil(n / 2)). In place.
  static void PathMakePrettyA(char* path);

  // ---- files
  static int FileExists(const char* path);
  // The C library's fopen; failures are traced. Null for a null path.
  static FILE* fopen(const char* path, const char* mode);
  static int64_t GetFileLength(FILE* f);          // restores the position
  static int64_t GetFileLength(const char* path); // 0 when it cannot be read
  // Replaces buf's content by the whole file: -1 when the file cannot be
  // opened (or cannot fit a line buffer); 0 otherwise, with buf empty after a
  // short read.
  static int ReadFile(const char* path, CLineBuffer& buf);
  // Writes size bytes to path (its folder is created first). 0 when all were
  // written; -1 for bad arguments, an open or close failure, or size 0 (the
  // file is then left empty); the count written after a short write.
  static int Dump(const void* data, int size, const char* path);
  static int Dump(CLineBuffer& buf, const char* path);  // -1 when it holds nothing
  static int Dump(const CStringEx& text, const char* path);
  // Creates an empty, uniquely named "MG.*.tmp" file in the temporary folder
  // ($TMPDIR, else /tmp) and returns its path; empty on failure.
  static CStringEx CreateTmpFile();
  static int DeleteFileA(const char* path);  // 0 also when it does not exist
  // Moves a file or folder; never replaces an existing target. A file moves
  // across file systems by copy and delete. 0 or -1.
  static int MoveFileA(const char* from, const char* to);
  // Renames within one file system; never replaces an existing target. -1
  // (traced) on failure or a null argument.
  static int rename(const char* from, const char* to);
  // Sets the last-write time of an existing file (seconds since 1970). 0 / -1.
  static int SetFileModifyTime(const char* path, int64_t t);
  static int chmod(const char* path, unsigned long mode);  // -1: not provided
  static void sync() {}

  // ---- folders
  // Creates the folder and every missing one above it; 0 when created or
  // already a folder, -1 otherwise (null, empty, a file in the way). The mode
  // is not used.
  static int mkdir(const char* path, unsigned long mode = 0);
  static int MakeSureDirectoryPathExists(const char* path);  // 1 / 0
  // Creates the folder that will hold a file; 1 / 0. A bare file name needs
  // no folder (1).
  static int CreateFolderForFile(const char* path);
  static int PathIsDirectoryA(const char* path);  // 1 for a folder, else 0
  static int RemoveDirectoryA(const char* path);  // 1 when removed, else 0
  static int DeleteFolder(const char* path);      // 0 also when it does not exist
  // Removes the empty folders above a deleted file, nearest first (and the
  // path itself when it ends with a separator), stopping at the first that
  // still has content: then -1; 0 when the scan reached the front.
  static int DeleteParentFolder(const char* path);
  // Sets both to 0 and returns -1: not provided.
  static int GetFileSystemInfo(const char* path, unsigned long& total, unsigned long& free);
};

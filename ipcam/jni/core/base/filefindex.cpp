/*
 * FindFile fills m_arrItems with heap-allocated tagFindItem records, closes the directory handle
 * and sorts the pointers, so later steps touch no file system. FindNextFile moves m_nIndex, and
 * the getters read through Current, which gives null while the index is outside the list. A new
 * FindFile starts with Close, so one object can list several folders in turn.
 */
#include "filefindex.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "debugtrace.h"

CFileFindEx::CFileFindEx() : m_nIndex(-1) {}

CFileFindEx::~CFileFindEx() { Close(); }

void CFileFindEx::Close() {
  // The array holds untyped pointers, so the records have to be deleted here, before RemoveAll
  // forgets them.
  for (int i = 0; i < m_arrItems.GetCount(); ++i) delete static_cast<tagFindItem*>(m_arrItems.GetAt(i));
  m_arrItems.RemoveAll();
  m_nIndex = -1;
}

int CFileFindEx::FindFile(const char* folder) {
  Close();
  m_strFolder = folder;
  m_arrItems.SetSize(0, 200);
  if (!folder || !*folder) return 0;
  std::string path(folder);
  std::replace(path.begin(), path.end(), '\\', '/');
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return 0;
  int fd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    // Flag 0 follows symbolic links, so a link to a folder is listed and sorted as a folder.
    if (::fstatat(fd, e->d_name, &st, 0) != 0) continue;  // e.g. a dangling link
    auto* item = new tagFindItem{CStringEx(e->d_name), st};
    m_arrItems.Add(item);
  }
  ::closedir(dir);
  if (m_arrItems.GetCount() == 0) return 0;
  auto** first = reinterpret_cast<tagFindItem**>(m_arrItems.GetData());
  std::sort(first, first + m_arrItems.GetCount(), [](const tagFindItem* a, const tagFindItem* b) {
    bool aDir = S_ISDIR(a->st.st_mode), bDir = S_ISDIR(b->st.st_mode);
    if (aDir != bDir) return bDir;  // files first
    return CStringEx::stricmp(a->name.c_str(), b->name.c_str()) < 0;
  });
  return 1;
}

int CFileFindEx::FindNextFile() {
  int count = m_arrItems.GetCount();
  if (m_nIndex < count - 1) {
    ++m_nIndex;
  } else {
    CDT_ASSERT(!"FindNextFile past the last entry");
  }
  // With two entries the calls give 1, then 0, so a loop has to handle the entry first and test
  // the result afterwards.
  return m_nIndex < count - 1 ? 1 : 0;
}

const tagFindItem* CFileFindEx::Current() const {
  if (m_nIndex < 0 || m_nIndex >= m_arrItems.GetCount()) return nullptr;
  return static_cast<const tagFindItem*>(m_arrItems.GetAt(m_nIndex));
}

CStringEx CFileFindEx::GetFileName() const {
  const tagFindItem* item = Current();
  CDT_ASSERT(item);
  return item ? item->name : CStringEx();
}

int64_t CFileFindEx::GetLength() const {
  const tagFindItem* item = Current();
  CDT_ASSERT(item);
  return item ? static_cast<int64_t>(item->st.st_size) : 0;
}

int CFileFindEx::GetCreationTime(int64_t& t) const {
  const tagFindItem* item = Current();
  CDT_ASSERT(item);
  if (!item) return 0;
  t = static_cast<int64_t>(item->st.st_ctime);
  return 1;
}

int CFileFindEx::IsDirectory() const {
  const tagFindItem* item = Current();
  CDT_ASSERT(item);
  return (item && S_ISDIR(item->st.st_mode)) ? 1 : 0;
}

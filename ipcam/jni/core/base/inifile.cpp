/*
 * Keeps an INI text in memory as an ordered list of sections with their ordered lines, and lets
 * callers look up, change and write it back. Load and LoadBuffer both feed Parse through a
 * LineSource; Save and SaveBuffer both take their output from BuildText, so comments and blank
 * lines keep their place. Lookups go through FindSection and FindKey, which also create what
 * SetString needs. Nested calls take mLock again, so it has to stay recursive. The CObjBase
 * accessors at the end use the object path as section name.
 */
#include "inifile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugtrace.h"
#include "fileex.h"
#include "linebuffer.h"
#include "shelltool.h"

// Hands out the text piece by piece the way fgets does: at most size - 1
// bytes, up to and including a line feed.
class CIniFile::LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool Next(char* buffer, int size) = 0;
};

namespace {

class FileLineSource : public CIniFile::LineSource {
 public:
  explicit FileLineSource(FILE* f) : f_(f) {}
  bool Next(char* buffer, int size) override { return std::fgets(buffer, size, f_) != nullptr; }

 private:
  // Borrowed: Load opens the file and closes it after Parse.
  FILE* f_;
};

class MemoryLineSource : public CIniFile::LineSource {
 public:
  MemoryLineSource(const char* data, size_t size) : p_(data), end_(data + size) {}
  bool Next(char* buffer, int size) override {
    // A size below 2 has no room for a byte plus the terminator; going on would return empty
    // pieces without ever advancing.
    if (p_ >= end_ || size < 2) return false;
    const size_t room = static_cast<size_t>(size - 1);
    size_t n = static_cast<size_t>(end_ - p_) < room ? static_cast<size_t>(end_ - p_) : room;
    // Cuts the piece just after the first line feed within reach: "a=1\nb" comes out as "a=1\n",
    // then "b", then false.
    if (const void* lf = std::memchr(p_, '\n', n)) n = static_cast<const char*>(lf) - p_ + 1;
    std::memcpy(buffer, p_, n);
    buffer[n] = 0;
    p_ += n;
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

bool IsCommentStart(char c) { return c == '#' || c == ';'; }

// Splits "name=value" the way the scan pattern "%259[^=]=%8191[^\r\n]" reads
// it. False for a raw line.
bool SplitKeyLine(const char* line, CStringEx* name, CStringEx* value) {
  const char* eq = std::strchr(line, '=');
  // Only the first "=" splits, so "a=b=c" gives name "a" and value "b=c". Blanks are kept: "a = 1"
  // gives "a " and " 1". A line starting with "=" has no name and stays raw.
  if (!eq || eq == line) return false;
  const size_t name_len = static_cast<size_t>(eq - line);
  if (name_len > static_cast<size_t>(CIniFile::kMaxNameLength)) return false;
  // A commented-out setting such as "#port=80" must stay a raw line, or GetNextKey would list it
  // as a key.
  if (IsCommentStart(line[0])) return false;
  size_t value_len = std::strcspn(eq + 1, "\r\n");
  if (value_len > static_cast<size_t>(CIniFile::kMaxValueLength)) value_len = CIniFile::kMaxValueLength;
  *name = CStringEx(line, static_cast<int>(name_len));
  *value = CStringEx(eq + 1, static_cast<int>(value_len));
  return true;
}

}  // namespace

tagIniSection::~tagIniSection() {
  for (int i = 0; i < mKeys.GetCount(); ++i) delete GetKey(i);
  mKeys.RemoveAll();
}

CIniFile::CIniFile() : mModifyTick(0), mModifyCount(0), mLoaded(0) {}

CIniFile::~CIniFile() { Clear(); }

tagIniSection* CIniFile::CreateSection() { return new tagIniSection(); }

tagIniKey* CIniFile::CreateKey() { return new tagIniKey(); }

// Frees the sections, and through their destructor the keys, so pointers handed out by FindSection
// or FindKey die here. mModifyCount is left as it is.
void CIniFile::Clear() {
  CAutoLock lock(&mLock);
  for (int i = 0; i < mSections.GetCount(); ++i) delete GetSection(i);
  mSections.RemoveAll();
  mModifyTick = 0;
  mLoaded = 0;
}

// The old content is dropped before the file is opened, so a failed load leaves an empty object
// with mLoaded 0. The path is remembered even then, and a later Save without a path writes there.
int CIniFile::Load(const char* path) {
  CAutoLock lock(&mLock);
  Clear();
  mFilePath = path;
  if (!path) {
    CDT_ASSERT(path != nullptr);
    return -1;
  }
  // CFileEx::fopen traces its failures, so the file that may be absent goes through the plain C
  // call instead.
  FILE* f = std::strstr(path, "www.ini") ? std::fopen(path, "rt") : CFileEx::fopen(path, "rt");
  if (!f) {
    // A missing "www.ini" is expected.
    if (!std::strstr(path, "www.ini")) CDT_TRACE(3)("Fail to fopen(%s)", path);
    return -1;
  }
  FileLineSource source(f);
  const int ret = Parse(source);
  std::fclose(f);
  return ret;
}

int CIniFile::LoadBuffer(CLineBuffer* buffer) {
  CAutoLock lock(&mLock);
  Clear();
  // Content from a buffer has no file behind it, so Save needs an explicit path afterwards.
  mFilePath.Empty();
  if (!buffer) {
    CDT_ASSERT(buffer != nullptr);
    return -1;
  }
  const char* data = reinterpret_cast<const char*>(buffer->GetDataPointer());
  // A null data pointer is given length 0, so the source ends at once and the load succeeds with
  // no sections.
  MemoryLineSource source(data, data ? static_cast<size_t>(buffer->GetActualDataLength()) : 0);
  return Parse(source);
}

// Turns each piece into a section header or a line of the current section. It appends to
// mSections, so both callers run Clear first, and they hold mLock throughout.
int CIniFile::Parse(LineSource& source) {
  char* line = static_cast<char*>(std::malloc(kLineBufferSize));
  CAutoFree guard(line);
  if (!line) {
    CDT_ASSERT(line != nullptr);
    return -1;
  }
  tagIniSection* current = nullptr;
  bool first = true;
  bool cut = false;  // the previous piece filled the buffer before its line end
  while (source.Next(line, kLineBufferSize - 1)) {
    const size_t piece = std::strlen(line);
    char* text = line;
    // A UTF-8 byte order mark would hide a header on the first line, so it is skipped, and only
    // there. It is not kept, so a save writes the text without it.
    if (first && std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    first = false;
    size_t len = std::strlen(text);
    const bool was_cut = cut;
    // Next is given kLineBufferSize - 1 and returns one byte less than that, hence the - 2. The
    // length is taken from the whole piece, before the byte order mark is skipped, because that is
    // what filled the buffer.
    cut = piece == static_cast<size_t>(kLineBufferSize - 2) && line[piece - 1] != '\n';
    // The line end of a line that just filled the buffer is no line of its
    // own: keeping it would add a blank line on every load and save.
    if (was_cut && std::strspn(text, "\r\n") == len && len > 0 && text[len - 1] == '\n') continue;
    while (len > 0 && (text[len - 1] == '\r' || text[len - 1] == '\n')) text[--len] = 0;

    // The brackets must be the first and last characters: "[net]" opens a section, while "[net] "
    // with a trailing blank becomes a raw line of the current one.
    if (len >= 2 && text[0] == '[' && text[len - 1] == ']') {
      current = CreateSection();
      if (!current) {
        CDT_ASSERT(current != nullptr);
        break;
      }
      // The header is stored with its brackets, the form FindSection compares and BuildText
      // writes. "[]" leaves it empty, the same as the section for lines without a header.
      if (std::strcmp(text, "[]") != 0) current->mHeader = text;
      mSections.Add(current);
      continue;
    }
    // Lines ahead of the first header go into a section with an empty header, which FindSection
    // finds under the name "".
    if (!current) {
      current = CreateSection();
      if (!current) {
        CDT_ASSERT(current != nullptr);
        break;
      }
      mSections.Add(current);
    }
    tagIniKey* key = CreateKey();
    if (!key) {
      CDT_ASSERT(key != nullptr);
      break;
    }
    if (SplitKeyLine(text, &key->mName, &key->mValue)) {
      key->mType = tagIniKey::kKeyValue;
    } else {
      key->mType = tagIniKey::kRaw;
      // The whole text of a raw line sits in mName, so BuildText can write it back unchanged; a
      // blank line is a raw line with an empty name.
      key->mName = text;
    }
    current->mKeys.Add(key);
  }
  mLoaded = 1;
  CDT_ASSERT(mModifyTick == 0);
  return 0;
}

// Callers hold mLock. Every line ends in a single "\n", whatever line end was loaded.
CStringEx CIniFile::BuildText() {
  std::string out;
  for (int i = 0; i < mSections.GetCount(); ++i) {
    const tagIniSection* section = GetSection(i);
    if (!section->mHeader.IsEmpty()) {
      out += section->mHeader.c_str();
      out += '\n';
    }
    for (int k = 0; k < section->mKeys.GetCount(); ++k) {
      const tagIniKey* key = section->GetKey(k);
      if (key->mType == tagIniKey::kRaw) {
        out += key->mName.c_str();
      } else if (key->mType == tagIniKey::kKeyValue) {
        out += key->mName.c_str();
        out += '=';
        out += key->mValue.c_str();
      } else {
        CDT_ASSERT(!"unknown line type");
        continue;
      }
      out += '\n';
    }
  }
  return CStringEx(out.c_str());
}

int CIniFile::Save(const char* path) {
  CAutoLock lock(&mLock);
  // A given path is used for this save only; mFilePath keeps the loaded one.
  const CStringEx target = path ? CStringEx(path) : mFilePath;
  FILE* f = CFileEx::fopen(target, "wt");
  if (!f) {
    CDT_TRACE(3)("Fail to fopen(%s)", target.c_str());
    return -1;
  }
  const CStringEx text = BuildText();
  const size_t len = static_cast<size_t>(text.GetLength());
  const bool written = std::fwrite(text.c_str(), 1, len, f) == len;
  // A full disk shows only here: a failed write is not a save.
  if (std::fclose(f) != 0 || !written) {
    CDT_TRACE(3)("Fail to write(%s)", target.c_str());
    return -1;
  }
  // Reached only after a complete write and close, so after a failed save the content still counts
  // as modified.
  mModifyTick = 0;
  return 0;
}

int CIniFile::SaveBuffer(CLineBuffer* buffer) {
  CAutoLock lock(&mLock);
  if (!buffer) {
    CDT_ASSERT(buffer != nullptr);
    return -1;
  }
  const CStringEx text = BuildText();
  buffer->Empty();
  // An empty text skips the write, so an INI without lines gives an empty buffer and success.
  if (!text.IsEmpty() && buffer->Write(text) != text.GetLength()) return -1;
  mModifyTick = 0;
  return 0;
}

// The returned pointer stays owned by this object, and the lock is released on return; a later
// Clear or Load makes it invalid.
tagIniSection* CIniFile::FindSection(const char* name, int create) {
  if (!name) {
    CDT_ASSERT(name != nullptr);
    return nullptr;
  }
  CAutoLock lock(&mLock);
  // The name comes without brackets: "net" is looked up as "[net]". Of several equal headers the
  // first one wins.
  const CStringEx header = *name ? CStringEx("[") + name + "]" : CStringEx();
  for (int i = 0; i < mSections.GetCount(); ++i) {
    tagIniSection* section = GetSection(i);
    if (CStringEx::stricmp(section->mHeader, header) == 0) return section;
  }
  if (!create) return nullptr;
  tagIniSection* section = CreateSection();
  if (!section) {
    CDT_ASSERT(section != nullptr);
    return nullptr;
  }
  section->mHeader = header;
  mSections.Add(section);
  SetModified();
  return section;
}

tagIniKey* CIniFile::FindKey(const char* section, const char* key, int create) {
  if (!key) {
    CDT_ASSERT(key != nullptr);
    return nullptr;
  }
  CAutoLock lock(&mLock);
  // Passing create on means that a missing section is added together with its key.
  tagIniSection* sec = FindSection(section, create);
  if (!sec) return nullptr;
  for (int i = 0; i < sec->mKeys.GetCount(); ++i) {
    tagIniKey* entry = sec->GetKey(i);
    if (CStringEx::stricmp(entry->mName, key) == 0) return entry;
  }
  if (!create) return nullptr;
  tagIniKey* entry = CreateKey();
  if (!entry) {
    CDT_ASSERT(entry != nullptr);
    return nullptr;
  }
  entry->mName = key;
  sec->mKeys.Add(entry);
  SetModified();
  return entry;
}

CStringEx CIniFile::GetString(const char* section, const char* key, const char* def) {
  CAutoLock lock(&mLock);
  const tagIniKey* entry = FindKey(section, key, 0);
  // The default stands in only for a missing key; a key with an empty value gives "".
  if (!entry) return CStringEx(def ? def : "");
  return entry->mValue;
}

CStringEx CIniFile::GetStringJS(const char* section, const char* key, const char* def) {
  return CStringEx::GetStringJS(GetString(section, key, def));
}

int CIniFile::GetInt(const char* section, const char* key, int def) {
  const CStringEx value = GetString(section, key, nullptr);
  // The null default makes a missing key read as empty, so both cases give def. Other text goes to
  // atoi: "12abc" gives 12 and "abc" gives 0, not def.
  if (value.IsEmpty()) return def;
  return std::atoi(value);
}

int CIniFile::SetString(const char* section, const char* key, const char* value) {
  CAutoLock lock(&mLock);
  if (!section || !*section) {
    CDT_TRACE(3)("CIniFile::SetString(pszSection=%s,pszName=%s)", section ? section : "(null)",
                 key ? key : "(null)");
    CDT_ASSERT(section && *section);
  }
  if (!value) value = "";
  // A line break would load back as other keys or sections.
  if (std::strpbrk(value, "\r\n") != nullptr) return -1;
  tagIniKey* entry = FindKey(section, key, 1);
  if (!entry) return -1;
  // For an existing key an equal value gives -1 and leaves the modify marks alone, so -1 here
  // means nothing was changed.
  if (entry->mValue.Compare(value) == 0) return -1;
  entry->mValue = value;
  // FindKey also matches raw lines: a bare "port" line set to "80" has to change type to be
  // written as "port=80".
  entry->mType = tagIniKey::kKeyValue;
  SetModified();
  return 0;
}

int CIniFile::SetInt(const char* section, const char* key, int value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%d", value);
  return SetString(section, key, text);
}

CStringEx CIniFile::GetNextKey(const char* section, const char* after) {
  if (!section) return CStringEx();
  CAutoLock lock(&mLock);
  const tagIniSection* sec = FindSection(section, 0);
  if (!sec) return CStringEx();
  // Without a previous name the first key is returned. With keys a and b, "" gives a, a gives b,
  // and b gives "", which ends the walk.
  bool found = !after || !*after;
  for (int i = 0; i < sec->mKeys.GetCount(); ++i) {
    const tagIniKey* entry = sec->GetKey(i);
    if (entry->mType != tagIniKey::kKeyValue) continue;
    if (found) return entry->mName;
    found = CStringEx::stricmp(entry->mName, after) == 0;
  }
  return CStringEx();
}

int CIniFile::CopySection(CIniFile* source, const char* section) {
  if (!source || !section) {
    CDT_ASSERT(source && section);
    return 0;
  }
  // Walk the entries themselves: walking by name would come back to the first
  // of two equal names and never end.
  CArrayEx names;
  CAutoFree guard(&names);
  {
    // The source is locked only while the names are gathered. Below, GetString has returned before
    // SetString locks this object, so the two locks are not held together here.
    CAutoLock lock(&source->mLock);
    if (const tagIniSection* sec = source->FindSection(section, 0)) {
      for (int i = 0; i < sec->mKeys.GetCount(); ++i) {
        const tagIniKey* entry = sec->GetKey(i);
        if (entry->mType == tagIniKey::kKeyValue) names.Add(new CStringEx(entry->mName));
      }
    }
  }
  for (int i = 0; i < names.GetCount(); ++i) {
    const CStringEx& key = *static_cast<CStringEx*>(names.GetAt(i));
    // For a name that occurs twice, GetString gives the first value both times, so the second
    // round changes nothing.
    SetString(section, key, source->GetString(section, key, ""));
  }
  return 0;
}

int CIniFile::IsOwnerThread() const {
  return CShellTool::GetCurrentThreadId() == m_dwThreadId ? 1 : 0;
}

// A tick of 0 stands for no unsaved change and is restored by the save methods; the count goes on
// rising across saves.
void CIniFile::SetModified() {
  CAutoLock lock(&mLock);
  mModifyTick = CShellTool::GetTickCount();
  ++mModifyCount;
}

int CIniFile::Test() { return 0; }

// ---- settings accessors of CObjBase, through the nearest INI file

CIniFile* CObjBase::GetIniFile() const {
  // The search starts at the object itself, so its own INI file takes precedence over those of its
  // parents.
  for (const CObjBase* obj = this; obj; obj = obj->m_parent)
    if (obj->m_pIniFile) return obj->m_pIniFile;
  return nullptr;
}

int CObjBase::GetConfigInt(const char* name, int def) {
  CIniFile* ini = GetIniFile();
  if (!ini) return def;
  return ini->GetInt(GetObjectPath(), name, def);
}

CStringEx CObjBase::GetConfigString(const char* name, const char* def) {
  CIniFile* ini = GetIniFile();
  if (!ini) {
    CDT_ASSERT(ini != nullptr);
    return CStringEx(def ? def : "");
  }
  return ini->GetString(GetObjectPath(), name, def);
}

int CObjBase::SetConfigInt(const char* name, int value) {
  CIniFile* ini = GetIniFile();
  if (!ini) return -1;
  // The result is dropped because SetInt also gives -1 for an unchanged value; 0 here means an INI
  // file was found. The change stays in memory until Save.
  ini->SetInt(GetObjectPath(), name, value);
  return 0;
}

int CObjBase::SetConfigString(const char* name, const char* value) {
  CIniFile* ini = GetIniFile();
  if (!ini) {
    CDT_ASSERT(ini != nullptr);
    return -1;
  }
  ini->SetString(GetObjectPath(), name, value);
  return 0;
}

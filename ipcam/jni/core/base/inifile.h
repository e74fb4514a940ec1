#pragma once
// CIniFile: an INI text held in memory as sections of lines. Every line of
// the file is kept (comments, blank and unknown lines too), so writing it back
// changes only the values that were set. Names match case-insensitively;
// values compare case-sensitively. Any thread may call any operation: each
// holds the recursive mLock, and values are handed out as copies.
#include <cstdint>

#include "StrivoExport.h"
#include "arrayex.h"
#include "autolock.h"
#include "objectbase.h"
#include "stringex.h"

class CLineBuffer;

// One line of a section.
struct STRIVO_API tagIniKey {
  enum { kRaw = 0, kKeyValue = 1 };
  tagIniKey() : mType(kRaw) {}
  virtual ~tagIniKey() = default;
  int mType;         // 1: key=value; 0: any other line, or a key without value yet
  CStringEx mName;   // the key name, or the whole line for type 0
  CStringEx mValue;  // type 1 only
};

// A header line and the lines under it.
struct STRIVO_API tagIniSection {
  tagIniSection() = default;
  virtual ~tagIniSection();  // deletes its entries
  tagIniSection(const tagIniSection&) = delete;
  tagIniSection& operator=(const tagIniSection&) = delete;
  tagIniKey* GetKey(int i) const { return static_cast<tagIniKey*>(mKeys.GetAt(i)); }

  CStringEx mHeader;  // "[name]" as written; empty for the unnamed section
  CArrayEx mKeys;     // owned tagIniKey*, in file order
};

class STRIVO_API CIniFile : public CObjBase {
 public:
  // Read limits: a read line holds at most 8,190 bytes (longer ones arrive in
  // pieces), a name at most 259 characters (a longer one makes a raw line), a
  // value at most 8,191.
  static constexpr int kLineBufferSize = 8192;
  static constexpr int kMaxNameLength = 259;
  static constexpr int kMaxValueLength = 8191;

  CIniFile();
  ~CIniFile() override;

  // Replaces the content by the file's; 0 / -1 (the object is then empty).
  int Load(const char* path);
  // Writes the content to path (null: the path of the last Load); 0 / -1.
  int Save(const char* path = nullptr);
  // The same with a buffer's bytes as the file. SaveBuffer replaces the
  // buffer's content.
  virtual int LoadBuffer(CLineBuffer* buffer);
  virtual int SaveBuffer(CLineBuffer* buffer);
  virtual tagIniSection* CreateSection();
  virtual tagIniKey* CreateKey();

  void Clear();
  CStringEx GetString(const char* section, const char* key, const char* def);
  CStringEx GetStringJS(const char* section, const char* key, const char* def);
  int GetInt(const char* section, const char* key, int def);
  // 0 when the stored value changed; -1 when it was already that value or the
  // key could not be made.
  int SetString(const char* section, const char* key, const char* value);
  int SetInt(const char* section, const char* key, int value);
  // The key-value entry after `after` (the first one for an empty `after`);
  // empty when there is none.
  CStringEx GetNextKey(const char* section, const char* after);
  // Copies every key-value entry of a source section into this object; 0.
  int CopySection(CIniFile* source, const char* section);
  tagIniSection* FindSection(const char* name, int create);
  tagIniKey* FindKey(const char* section, const char* key, int create);
  int IsOwnerThread() const;
  void SetModified();
  static int Test();

  // Guarded by mLock.
  CArrayEx mSections;         // owned tagIniSection*, in file order
  CCriticalSectionEx mLock;
  uint32_t mModifyTick;       // tick of the last change; 0 when saved or cleared
  CStringEx mFilePath;        // the path of the last Load
  int mModifyCount;           // changes ever made
  int mLoaded;                // 1 after a Load finished reading

  class LineSource;  // where Parse takes its lines from (file or memory)

 protected:
  int Parse(LineSource& source);
  CStringEx BuildText();
  tagIniSection* GetSection(int i) const { return static_cast<tagIniSection*>(mSections.GetAt(i)); }
};

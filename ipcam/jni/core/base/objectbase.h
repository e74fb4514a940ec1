#pragma once
// CObjBase: base of the camera core's long-lived objects. Each object has a
// name, a numeric type, a place in a parent/child tree (searchable by name
// path or by type), listeners for its events, and settings kept in the INI
// file of the nearest ancestor that has one, in the section named by its path.
// Links never own: children, listeners and sources are not deleted with an
// object, but every link to a destroyed object is undone on both sides.
// No locks: a tree is used from one thread at a time.
#include <cstdint>

#include "StrivoExport.h"
#include "stringex.h"

class CArrayEx;
class CListEx;
class CIniFile;
struct Message;

// Object types in use; every other class keeps 0.
enum : int {
  kObjTypeAudioSource = 15,
  kObjTypeBaseThread = 24,
  kObjTypeTimer100ms = 36,
};

// Flag bit 0: the object runs its own tick; a parent's OnTick walk skips it.
constexpr uint32_t kObjFlagOwnTick = 1;

class STRIVO_API CObjBase {
 public:
  CObjBase();
  virtual ~CObjBase();
  CObjBase(const CObjBase&) = delete;
  CObjBase& operator=(const CObjBase&) = delete;

  // Messages handed to the object; the base ignores them.
  virtual void OnObjectMessage(Message* msg);
  // OnEvent(this, event) on every listener in order: 0; -1 without listeners.
  virtual int NotifyListeners(int event);
  // Traces the event and returns -1.
  virtual int OnEvent(CObjBase* source, int event);
  virtual int InitInstance();
  virtual int ExitInstance();
  // Ticks every child whose flag bit 0 is clear; 0.
  virtual int OnTick();
  // Follows the "/"-separated path from this object's children. On success the
  // path keeps the names after the one that matched last.
  virtual CObjBase* FindObject(CStringEx& path, int type);
  // A direct child of the type first, then the children's subtrees in order.
  virtual CObjBase* FindObjectByType(int type);
  // Names that match no child are skipped; *matched gets the index of the
  // name that matched.
  virtual CObjBase* FindObjectByPath(CArrayEx* names, int start, int* matched, int type);

  // 0 / -1 (traced): a null child, or one that is already a child.
  int AddChild(CObjBase* child);
  int RemoveChild(CObjBase* child);
  // -1 (traced) when this object already has a parent.
  int SetParent(CObjBase* parent);
  CObjBase* GetParent() const;

  int AddListener(CObjBase* listener);
  int RemoveListener(CObjBase* listener);
  int RemoveAllListeners();
  // Leaves the listener lists of every object this one listens to.
  int DetachFromSources();

  CStringEx GetObjectName() const;
  int SetObjectName(CStringEx name);
  int GetObjectType() const;
  uint32_t GetFlags() const;
  // Names from the root down joined by "/"; an unnamed root is left out.
  CStringEx GetObjectPath() const;

  // ---- settings through the nearest INI file (section = GetObjectPath())
  int SetIniFile(CIniFile* ini);
  // This object's INI file or that of the nearest ancestor; null if none.
  CIniFile* GetIniFile() const;
  int GetConfigInt(const char* name, int def);
  CStringEx GetConfigString(const char* name, const char* def);
  // 0, or -1 without an INI file.
  int SetConfigInt(const char* name, int value);
  int SetConfigString(const char* name, const char* value);

  // The text of an event code: empty for every code.
  static const char* GetEventText(int event);

  // The process-wide application object (borrowed; null when none).
  static void SetMainApp(CObjBase* app);
  static CObjBase* GetMainApp();

 protected:
  int m_nObjType;
  CObjBase* m_parent;
  CListEx* m_lstChild;     // created on the first AddChild
  CStringEx m_strName;
  CIniFile* m_pIniFile;    // borrowed
  uint32_t m_dwThreadId;   // the constructing thread
  uint32_t m_dwFlags;
  CListEx* m_lstListener;  // created on the first AddListener
  CListEx* m_lstSource;    // created when first added as a listener
  uint32_t m_dwExtra;
};

#include "inc/objectbase.h"

/*
 * Keeps two kinds of links, parent with child and source with listener, each recorded on both
 * sides so that either object can undo it. The list members stay null until the first link is
 * made, so the methods here treat a null list as an empty one. Events travel from NotifyListeners
 * to the listeners' OnEvent, and ticks go down the tree through OnTick. Lookups descend from the
 * children, while GetObjectPath climbs through the parents.
 */
#include "objectbase.h"

#include <atomic>
#include <cinttypes>

#include "arrayex.h"
#include "debugtrace.h"
#include "listex.h"
#include "shelltool.h"

namespace {

std::atomic<CObjBase*> g_mainApp{nullptr};

bool ListHas(CListEx* list, CObjBase* obj) { return list && list->Find(obj) != nullptr; }

// Removes the first entry holding obj; false when there is none.
bool ListRemove(CListEx* list, CObjBase* obj) {
  if (!list) return false;
  POSITION pos = list->Find(obj);
  if (!pos) return false;
  list->RemoveAt(pos);
  return true;
}

}  // namespace

CObjBase::CObjBase()
    : m_nObjType(0),
      m_parent(nullptr),
      m_lstChild(nullptr),
      m_pIniFile(nullptr),
      m_dwThreadId(CShellTool::GetCurrentThreadId()),
      m_dwFlags(0),
      m_lstListener(nullptr),
      m_lstSource(nullptr),
      m_dwExtra(0) {}

// The links are undone while both lists still exist, because RemoveListener on a source reaches
// back into this object's m_lstSource. The lists themselves are deleted last.
CObjBase::~CObjBase() {
  DetachFromSources();
  RemoveAllListeners();
  // A parent must not keep a pointer to a destroyed child.
  if (m_parent) ListRemove(m_parent->m_lstChild, this);
  m_parent = nullptr;
  if (m_lstChild) {
    // Children outlive this object, so their m_parent is cleared. Otherwise a child's own
    // destructor would follow it into freed memory.
    POSITION pos = m_lstChild->GetHeadPosition();
    while (pos) static_cast<CObjBase*>(m_lstChild->GetNext(pos))->m_parent = nullptr;
    delete m_lstChild;
    m_lstChild = nullptr;
  }
  CDT_ASSERT(!m_lstListener || m_lstListener->IsEmpty());
  CDT_ASSERT(!m_lstSource || m_lstSource->IsEmpty());
  delete m_lstListener;
  delete m_lstSource;
  m_lstListener = m_lstSource = nullptr;
}

void CObjBase::OnObjectMessage(Message*) {}

int CObjBase::NotifyListeners(int event) {
  // The -1 is returned only while no listener was ever added. Once the list exists it stays until
  // destruction, so an emptied list gives 0.
  if (!m_lstListener) return -1;
  POSITION pos = m_lstListener->GetHeadPosition();
  while (pos) {
    CObjBase* listener = static_cast<CObjBase*>(m_lstListener->GetNext(pos));
    // The listener's result is ignored, so no listener can stop the ones after it.
    listener->OnEvent(this, event);
  }
  return 0;
}

int CObjBase::OnEvent(CObjBase* source, int event) {
  CDT_TRACE(5)("CObjBase::OnEvent,src=0x%" PRIxPTR ",evt=%s", reinterpret_cast<uintptr_t>(source),
               GetEventText(event));
  return -1;
}

int CObjBase::InitInstance() { return 0; }

int CObjBase::ExitInstance() { return 0; }

int CObjBase::OnTick() {
  if (!m_lstChild) return 0;
  POSITION pos = m_lstChild->GetHeadPosition();
  while (pos) {
    CObjBase* child = static_cast<CObjBase*>(m_lstChild->GetNext(pos));
    // Grandchildren are reached through the child's OnTick, so skipping a child also leaves its
    // whole subtree out of this walk.
    if (!(child->m_dwFlags & kObjFlagOwnTick)) child->OnTick();
  }
  return 0;
}

// With type 0 and a child "cam", the path "cam/video" returns that child and leaves "video" in
// path. When nothing is found, path is unchanged.
CObjBase* CObjBase::FindObject(CStringEx& path, int type) {
  if (!m_lstChild) return nullptr;
  CArrayEx names;
  CAutoFree guard(&names);
  CStringEx::ExtractSubString(path, '/', names);
  if (names.GetCount() == 0) return nullptr;
  int matched = 0;
  CObjBase* found = FindObjectByPath(&names, 0, &matched, type);
  if (!found) return nullptr;
  CStringEx rest;
  for (int i = matched + 1; i < names.GetCount(); ++i) {
    if (!rest.IsEmpty()) rest += "/";
    rest += *static_cast<CStringEx*>(names.GetAt(i));
  }
  path = rest;
  return found;
}

// Two passes make a direct child win over a deeper match under an earlier sibling. Type 0 is no
// wildcard here, unlike in FindObjectByPath: it matches objects whose type is 0.
CObjBase* CObjBase::FindObjectByType(int type) {
  if (!m_lstChild) return nullptr;
  POSITION pos = m_lstChild->GetHeadPosition();
  while (pos) {
    CObjBase* child = static_cast<CObjBase*>(m_lstChild->GetNext(pos));
    if (child->GetObjectType() == type) return child;
  }
  pos = m_lstChild->GetHeadPosition();
  while (pos) {
    CObjBase* child = static_cast<CObjBase*>(m_lstChild->GetNext(pos));
    if (CObjBase* found = child->FindObjectByType(type)) return found;
  }
  return nullptr;
}

// Names are compared without regard to case, and type 0 accepts the first child whose name
// matches. *matched is written before the type is tested, so it may have changed even when null is
// returned.
CObjBase* CObjBase::FindObjectByPath(CArrayEx* names, int start, int* matched, int type) {
  if (!m_lstChild || !names) return nullptr;
  CDT_ASSERT(names->GetCount() > 0);
  const int count = names->GetCount();
  for (int i = start; i < count; ++i) {
    const CStringEx* name = static_cast<CStringEx*>(names->GetAt(i));
    POSITION pos = m_lstChild->GetHeadPosition();
    while (pos) {
      CObjBase* child = static_cast<CObjBase*>(m_lstChild->GetNext(pos));
      if (child->m_strName.CompareNoCase(*name) != 0) continue;
      if (matched) *matched = i;
      if (type == 0 || type == child->GetObjectType()) return child;
      if (start + 1 < count) return child->FindObjectByPath(names, start + 1, matched, type);
      break;
    }
  }
  return nullptr;
}

int CObjBase::AddChild(CObjBase* child) {
  if (!child) {
    CDT_TRACE(3)("AddChild obj=NULL");
    CDT_ASSERT(child != nullptr);
    return -1;
  }
  // A duplicate must be refused because ListRemove takes out one entry only. A second one would
  // survive RemoveChild and later point to a destroyed child.
  if (ListHas(m_lstChild, child)) {
    CDT_TRACE(3)("child has exists,thisObjType=%d,objType=%d", m_nObjType, child->m_nObjType);
    CDT_ASSERT(!"child has exists");
    return -1;
  }
  CDT_ASSERT(child->m_parent == nullptr);
  // A child still listed under another parent moves: no list keeps a stale link.
  if (child->m_parent && child->m_parent != this) ListRemove(child->m_parent->m_lstChild, child);
  if (!m_lstChild) m_lstChild = new CListEx();
  child->m_parent = this;
  m_lstChild->AddTail(child);
  return 0;
}

int CObjBase::RemoveChild(CObjBase* child) {
  if (!m_lstChild) {
    CDT_TRACE(3)("m_lstChild is NULL");
    return -1;
  }
  if (!child || !ListRemove(m_lstChild, child)) {
    CDT_TRACE(3)("invalid child");
    CDT_ASSERT(!"invalid child");
    return -1;
  }
  // Cleared only after the entry was found in this list, so a failed call leaves another parent's
  // child as it was. The child is not deleted.
  child->m_parent = nullptr;
  return 0;
}

// Unlike AddChild, this never moves an object: one that has a parent must first leave it through
// RemoveChild.
int CObjBase::SetParent(CObjBase* parent) {
  if (m_parent) {
    CDT_TRACE(3)("m_parent=0x%" PRIxPTR ",is not NULL", reinterpret_cast<uintptr_t>(m_parent));
    CDT_ASSERT(m_parent == nullptr);
    return -1;
  }
  if (!parent) {
    CDT_ASSERT(parent != nullptr);
    return -1;
  }
  parent->AddChild(this);
  return 0;
}

int CObjBase::AddListener(CObjBase* listener) {
  if (!listener) {
    CDT_ASSERT(listener != nullptr);
    return 0;
  }
  CDT_ASSERT(!ListHas(m_lstListener, listener));
  if (!m_lstListener) m_lstListener = new CListEx();
  if (!listener->m_lstSource) listener->m_lstSource = new CListEx();
  // Both entries are added together, so whichever object is destroyed first can find the other.
  // Listeners are called in the order they were added.
  m_lstListener->AddTail(listener);
  listener->m_lstSource->AddTail(this);
  return 0;
}

int CObjBase::RemoveListener(CObjBase* listener) {
  if (!listener || !ListRemove(m_lstListener, listener)) {
    CDT_ASSERT(!"listener not found");
    return -1;
  }
  ListRemove(listener->m_lstSource, this);
  return 0;
}

// The head is in the list by definition, so each pass removes one entry and the loop ends.
int CObjBase::RemoveAllListeners() {
  while (m_lstListener && !m_lstListener->IsEmpty())
    RemoveListener(static_cast<CObjBase*>(m_lstListener->GetHead()));
  return 0;
}

// On success the entry in m_lstSource is removed by the source's RemoveListener, not by this loop.
int CObjBase::DetachFromSources() {
  while (m_lstSource && !m_lstSource->IsEmpty()) {
    CObjBase* source = static_cast<CObjBase*>(m_lstSource->GetHead());
    // A one-sided link would make this loop endless: drop it here.
    if (source->RemoveListener(this) != 0) m_lstSource->RemoveHead();
  }
  return 0;
}

// An unnamed root with child "cam" and grandchild "audio" gives "cam/audio". Since the path is
// also the settings section, renaming or moving an object changes where its settings are looked
// up.
CStringEx CObjBase::GetObjectPath() const {
  if (!m_parent) return m_strName;
  CStringEx path = m_parent->GetObjectPath();
  if (path.IsEmpty()) return m_strName;
  CDT_ASSERT(!m_strName.IsEmpty());
  return path + "/" + m_strName;
}

// Pass null before the application object is destroyed, because ~CObjBase does not reset this
// pointer. Null is also needed before another object is set.
void CObjBase::SetMainApp(CObjBase* app) {
  CDT_ASSERT(app == nullptr || g_mainApp.load() == nullptr);
  g_mainApp.store(app);
}

CObjBase* CObjBase::GetMainApp() { return g_mainApp.load(); }

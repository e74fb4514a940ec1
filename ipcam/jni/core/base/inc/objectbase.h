/*
 * Plain accessors for an object's parent, name, type, flags and INI pointer; CObjBase::GetIniFile
 * climbs the parent links to the nearest object whose INI pointer is set.
 */
#pragma once
// Inline members of CObjBase (included by objectbase.h).

inline CObjBase* CObjBase::GetParent() const { return m_parent; }
inline CStringEx CObjBase::GetObjectName() const { return m_strName; }
inline int CObjBase::SetObjectName(CStringEx name) {
  m_strName = name;
  return 0;
}
inline int CObjBase::GetObjectType() const { return m_nObjType; }
inline uint32_t CObjBase::GetFlags() const { return m_dwFlags; }
inline int CObjBase::SetIniFile(CIniFile* ini) {
  m_pIniFile = ini;
  return 0;
}
inline const char* CObjBase::GetEventText(int) { return ""; }

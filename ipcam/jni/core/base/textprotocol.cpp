/*
 * Turns protocol text into heap-allocated name/value pairs and keeps an editable keyed list of the
 * same pair type. Parse clears the array before filling it from CR LF lines, while ParseSingleLine
 * adds to what is there, so pairs from a list survive only when the list is parsed last. Look-ups
 * are linear and ignore case, so the earliest of several equal names wins. The setters of
 * CKeyValue all end in SetString, where FindItem creates missing entries and the change counter
 * moves. Both containers hold raw pointers, which Empty and Clear delete and the destructors rely
 * on.
 */
#include "textprotocol.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "debugtrace.h"
#include "platform/secrets.h"

CTextProtocol::CTextProtocol(const char* text, char sep) : m_chSep(sep) {
  if (text != nullptr) {
    Parse(text, sep);
  }
}

CTextProtocol::~CTextProtocol() { Empty(); }

void CTextProtocol::Empty() {
  for (int i = 0; i < m_arrItems.GetCount(); i++) {
    delete static_cast<tagNameValue*>(m_arrItems.GetAt(i));
  }
  m_arrItems.RemoveAll();
}

int CTextProtocol::Parse(const char* text, char sep) {
  // The old pairs go before text is read, so text must not point into a value held by this object.
  Empty();
  if (text == nullptr || text[0] == '\0') {
    return -1;
  }
  const char* cur = text;
  for (;;) {
    // Text behind the last CR LF is an unfinished line and is ignored.
    const char* crlf = strstr(cur, "\r\n");
    if (crlf == nullptr) {
      break;
    }
    int lineLen = static_cast<int>(crlf - cur);
    // The search is bounded by the line, so a line without sep cannot pick up the separator of a
    // later line.
    const void* found = memchr(cur, sep, static_cast<size_t>(lineLen));
    if (found != nullptr) {
      int nameLen = static_cast<int>(static_cast<const char*>(found) - cur);
      tagNameValue* item = new (std::nothrow) tagNameValue;
      if (item == nullptr) {
        break;  // keep what was parsed so far
      }
      // CStringEx(p, n) stops at n bytes; the separator is never NUL here
      // because memchr stayed inside the line.
      item->strName = CStringEx(cur, nameLen);
      // For "port=80", lineLen is 7 and nameLen 4, so the value is 7 - 4 - 1 = 2 bytes from offset
      // 5. A line ending right behind the separator gets a count of 0 and an empty value.
      item->strValue = CStringEx(cur + nameLen + 1, lineLen - nameLen - 1);
      m_arrItems.Add(item);
    }
    cur = crlf + 2;
  }
  return 0;
}

int CTextProtocol::ParseSingleLine(const char* text, char sep, char delim) {
  CArrayEx parts;
  CStringEx::ExtractSubString(text, delim, parts);
  for (int i = 0; i < parts.GetCount(); i++) {
    const CStringEx* part = static_cast<const CStringEx*>(parts.GetAt(i));
    // Only the first sep splits, so a value may itself contain sep, as padded Base64 text does
    // with '='.
    int at = part->Find(sep, 0);
    if (at < 0) {
      continue;
    }
    tagNameValue* item = new tagNameValue;
    item->strName = part->Left(at);
    item->strValue = part->Mid(at + 1);
    item->strName.Trim();
    item->strValue.Trim();
    int len = item->strValue.GetLength();
    // Trimming comes first because a blank outside the quotes would hide them; blanks inside
    // survive. A value of five bytes, "abc" with its quotes, becomes Mid(1, 3). The length test
    // keeps a lone quote from counting as both ends.
    if (len > 1 && item->strValue[0] == '"' && item->strValue[len - 1] == '"') {
      item->strValue = item->strValue.Mid(1, len - 2);
    }
    m_arrItems.Add(item);
  }
  // The pairs hold their own copies, so the pieces can be freed here.
  CStringEx::EmptyStringArray(parts);
  return 0;
}

const tagNameValue* CTextProtocol::FindItem(const char* name) const {
  if (name == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < m_arrItems.GetCount(); i++) {
    const tagNameValue* item = static_cast<const tagNameValue*>(m_arrItems.GetAt(i));
    if (item->strName.CompareNoCase(name) == 0) {
      return item;
    }
  }
  return nullptr;
}

CStringEx CTextProtocol::GetString(const char* name, const char* def) const {
  const tagNameValue* item = FindItem(name);
  if (item == nullptr) {
    return CStringEx(def);
  }
  return item->strValue;
}

int CTextProtocol::GetInt(const char* name, int def) const {
  const tagNameValue* item = FindItem(name);
  if (item == nullptr) {
    return def;
  }
  // A pair that exists but does not start with a number gives 0, not def.
  return atoi(item->strValue.c_str());
}

int CTextProtocol::GetNameValue(int index, tagNameValue& out) {
  if (index < 0 || index >= m_arrItems.GetCount()) {
    CDT_ASSERT(index >= 0 && index < m_arrItems.GetCount());
    return -1;
  }
  const tagNameValue* item = static_cast<const tagNameValue*>(m_arrItems.GetAt(index));
  out.strName = item->strName;
  out.strValue = item->strValue;
  return 0;
}

void CTextProtocol::Dump() {
  CDT_TRACE(5)("CTextProtocol::Dump()#begin");
  for (int i = 0; i < m_arrItems.GetCount(); i++) {
    const tagNameValue* item = static_cast<const tagNameValue*>(m_arrItems.GetAt(i));
    // Device answers may carry passwords, header lines credentials.
    const char* name = item->strName.c_str();
    bool secret = platform::IsSecretKey(name) || CStringEx::stricmp(name, "Authorization") == 0 ||
                  CStringEx::stricmp(name, "Proxy-Authorization") == 0;
    CDT_TRACE(5)("[%s]=[%s]", name, secret ? platform::kMaskedSecret : item->strValue.c_str());
  }
  CDT_TRACE(5)("CTextProtocol::Dump()#end");
}

// ---------------------------------------------------------------- CKeyValue

CKeyValue::CKeyValue() : m_nChangeCount(0) {}

CKeyValue::~CKeyValue() { Clear(); }

tagNameValue* CKeyValue::FindItem(const char* name, int create) {
  if (name == nullptr) {
    return nullptr;
  }
  POSITION pos = m_listItems.GetHeadPosition();
  while (pos != nullptr) {
    tagNameValue* item = static_cast<tagNameValue*>(m_listItems.GetNext(pos));
    if (item->strName.CompareNoCase(name) == 0) {
      return item;
    }
  }
  if (!create) {
    return nullptr;
  }
  tagNameValue* item = new tagNameValue;
  item->strName = name;
  m_listItems.AddTail(item);
  IncChangeCount();
  return item;
}

int CKeyValue::GetInt(const char* name, int def) {
  tagNameValue* item = FindItem(name, 0);
  return item == nullptr ? def : atoi(item->strValue.c_str());
}

CStringEx CKeyValue::GetString(const char* name, CStringEx def) {
  tagNameValue* item = FindItem(name, 0);
  return item == nullptr ? def : item->strValue;
}

// Creation and change are counted separately: setting a new name to "1" raises the counter by 2,
// setting a new name to "" by 1, and repeating the same value by 0.
int CKeyValue::SetString(const char* name, const char* value) {
  tagNameValue* item = FindItem(name, 1);
  if (item == nullptr) {
    return -1;
  }
  // Compare gives -1 for null, so null is compared as ""; otherwise clearing an already empty
  // value would count as a change each time.
  if (item->strValue.Compare(value == nullptr ? "" : value) != 0) {
    item->strValue = value;
    IncChangeCount();
  }
  return 0;
}

int CKeyValue::SetString(const char* name, CStringEx value) { return SetString(name, value.c_str()); }

int CKeyValue::SetString(CStringEx name, CStringEx value) { return SetString(name.c_str(), value.c_str()); }

// The comparison in SetString is on text, so storing 7 over "007" counts as a change.
int CKeyValue::SetInt(const char* name, int value) {
  CStringEx text;
  text.Format("%d", value);
  return SetString(name, text.c_str());
}

int CKeyValue::SetInt(CStringEx name, int value) { return SetInt(name.c_str(), value); }

void CKeyValue::Clear() {
  // Tested before the deletion, since afterwards the list is empty in either case.
  if (!m_listItems.IsEmpty()) {
    IncChangeCount();
  }
  POSITION pos = m_listItems.GetHeadPosition();
  while (pos != nullptr) {
    // GetNext moves pos on before the item is deleted; the list nodes stay until RemoveAll.
    delete static_cast<tagNameValue*>(m_listItems.GetNext(pos));
  }
  m_listItems.RemoveAll();
}

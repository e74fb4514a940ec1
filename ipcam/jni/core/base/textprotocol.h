#pragma once
// Key=value text messages: one "name<sep>value" pair a line, each line ended
// by CR LF (device answers, RTSP header lines with ':'), and one-line lists
// such as a Digest challenge (items split by ',', pairs by '=').
// No locking: one thread at a time per object.
#include "StrivoExport.h"
#include "arrayex.h"
#include "listex.h"
#include "stringex.h"

struct STRIVO_API tagNameValue {
  CStringEx strName;   // exactly as it stood before the separator
  CStringEx strValue;  // exactly as it stood behind it
};

class STRIVO_API CTextProtocol {
 public:
  // When text is not null, parses it with sep.
  explicit CTextProtocol(const char* text = nullptr, char sep = '=');
  virtual ~CTextProtocol();
  CTextProtocol(const CTextProtocol&) = delete;
  CTextProtocol& operator=(const CTextProtocol&) = delete;

  // Replaces all pairs by those of text. Only lines ended by CR LF count; a
  // line splits at its first sep, nothing is trimmed; lines without sep are
  // skipped. Returns 0, or -1 for a null or empty text (left empty).
  int Parse(const char* text, char sep);
  // Appends the pairs of a one-line list: items split at delim (empty items
  // dropped), each at its first sep, both sides trimmed of spaces and tabs,
  // and one pair of surrounding double quotes removed from the value.
  // Items without sep are ignored. Returns 0.
  int ParseSingleLine(const char* text, char sep, char delim);

  // Value of the first pair whose name equals name ignoring case; def (null
  // gives the empty string) when there is none.
  CStringEx GetString(const char* name, const char* def) const;
  // atoi of the value found, or def.
  int GetInt(const char* name, int def) const;
  int GetCount() const { return m_arrItems.GetCount(); }
  // Copies pair index into out and returns 0; -1 (out unchanged) when out of range.
  int GetNameValue(int index, tagNameValue& out);
  // Traces every pair at level 5.
  void Dump();

 protected:
  void Empty();  // deletes every pair
  const tagNameValue* FindItem(const char* name) const;

  CArrayEx m_arrItems;  // owned tagNameValue*, in text order
  char m_chSep;         // the constructor's separator, for the record only
};

// Keyed list of name/value strings with a change counter.
class STRIVO_API CKeyValue {
 public:
  CKeyValue();
  virtual ~CKeyValue();
  CKeyValue(const CKeyValue&) = delete;
  CKeyValue& operator=(const CKeyValue&) = delete;

  // First entry named name (ignoring case). When there is none and create is
  // set, appends (name, "") and raises the counter; otherwise null.
  tagNameValue* FindItem(const char* name, int create);
  int GetInt(const char* name, int def);
  CStringEx GetString(const char* name, CStringEx def);
  // Creates the entry when absent; a changed value (case-sensitive) raises the
  // counter. Returns 0, or -1 when no entry could be had (null name).
  int SetString(const char* name, const char* value);
  int SetString(const char* name, CStringEx value);
  int SetString(CStringEx name, CStringEx value);
  int SetInt(const char* name, int value);
  int SetInt(CStringEx name, int value);
  // Deletes every entry; raises the counter once when there were any.
  void Clear();
  void IncChangeCount() { m_nChangeCount++; }

 protected:
  CListEx m_listItems;  // owned tagNameValue*, insertion order
  int m_nChangeCount;
};

// Base of system commands; carries no data.
class STRIVO_API CSystemCommand {
 public:
  CSystemCommand() = default;
  virtual ~CSystemCommand() = default;
};

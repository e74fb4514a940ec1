#pragma once
// Readers of device text-command replies and alarm texts. A reply is
// "[Success]" followed by ';'-separated name=value items; an alarm's "msg"
// value is such a list without the mark. Names compare without regard to case.
#include <string>
#include <utility>
#include <vector>

#include "stringex.h"

// The system code page is UTF-8 here: both are the identity (up to a zero).
CStringEx Utf8ToAnsi(const char* text);
CStringEx AnsiToUtf8(const char* text);

class QivProtocol {
 public:
  virtual ~QivProtocol() = default;

  // Fills the object from a command and its reply; pairs are appended to any
  // held before (the first of a repeated name wins). 0.
  int Parse(const CStringEx& command, const CStringEx& reply);
  CStringEx GetString(const char* name, const CStringEx& def) const;
  // Leading decimal digits (0 when none), else def.
  int GetInt(const char* name, int def) const;
  // True only for a value reading as 1, def when absent.
  bool GetBool(const char* name, bool def) const;

  std::string mCommandName;
  std::string mCommand;
  bool mSuccess = false;
  bool mIsList = false;
  bool mIsSet = false;
  std::vector<std::pair<std::string, std::string>> mPairs;

 private:
  const std::string* Find(const char* name) const;
};

class QivTextProtocol {
 public:
  virtual ~QivTextProtocol() = default;
  // Replaces the pairs; names and values trimmed. 0.
  int Parse(const CStringEx& text);
  CStringEx GetString(const char* name, const CStringEx& def) const;

  std::vector<std::pair<std::string, std::string>> mPairs;
};

/*
 * Splits device texts into name and value pairs held in arrival order, which the getters search
 * from the front. Both Parse methods share one splitter; only the reply reader looks for a success
 * mark and classifies the command, and only the alarm reader trims.
 */
#include "QivTextProtocol.h"

#include <cstdlib>
#include <strings.h>

namespace {
// Items of a ';'-separated list that hold '=': name before the first '=', value after.
template <typename Fn>
void ForEachPair(const std::string& text, Fn fn) {
  // "a=1;b;c=2=3" gives a with "1" and c with "2=3"; b is skipped. When no ';' is left, end is the
  // size and start passes it, which ends the loop. Empty text gives one empty item, also skipped.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) fn(item.substr(0, eq), item.substr(eq + 1));
    start = end + 1;
  }
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

const std::string* FindPair(const std::vector<std::pair<std::string, std::string>>& pairs, const char* name) {
  for (const auto& p : pairs) {
    // A null name is compared as "", since strcasecmp must not be given null.
    if (strcasecmp(p.first.c_str(), name ? name : "") == 0) return &p.second;
  }
  return nullptr;
}
}  // namespace

CStringEx Utf8ToAnsi(const char* text) { return CStringEx(text ? text : ""); }
CStringEx AnsiToUtf8(const char* text) { return CStringEx(text ? text : ""); }

int QivProtocol::Parse(const CStringEx& command, const CStringEx& reply) {
  mCommand = command.c_str();
  // Without a space find gives npos, and substr then takes the whole command as the name.
  mCommandName = mCommand.substr(0, mCommand.find(' '));
  const std::string r = reply.c_str();
  std::string pairText;
  mSuccess = false;
  if (!r.empty()) {
    mSuccess = r.compare(0, 9, "[Success]") == 0 && r.size() >= 9;
    // Cuts nine characters, the mark's length, whether or not the mark matched, so pairs can be
    // present while mSuccess is false.
    if (r.size() > 9) pairText = r.substr(9);
  }
  mIsList = mCommand.find("-act list") != std::string::npos;
  mIsSet = mCommand.find("-act set") != std::string::npos;
  ForEachPair(pairText, [this](const std::string& n, const std::string& v) {
    mPairs.emplace_back(n, Utf8ToAnsi(v.c_str()).c_str());
  });
  return 0;
}

const std::string* QivProtocol::Find(const char* name) const { return FindPair(mPairs, name); }

CStringEx QivProtocol::GetString(const char* name, const CStringEx& def) const {
  const std::string* v = Find(name);
  return v ? CStringEx(v->c_str()) : def;
}

int QivProtocol::GetInt(const char* name, int def) const {
  const std::string* v = Find(name);
  return v ? std::atoi(v->c_str()) : def;
}

bool QivProtocol::GetBool(const char* name, bool def) const {
  const std::string* v = Find(name);
  // atoi stops at the first non-digit: "1" and "1x" are true, "2" and "true" are false.
  return v ? std::atoi(v->c_str()) == 1 : def;
}

int QivTextProtocol::Parse(const CStringEx& text) {
  mPairs.clear();
  ForEachPair(text.c_str(), [this](const std::string& n, const std::string& v) { mPairs.emplace_back(Trim(n), Trim(v)); });
  return 0;
}

CStringEx QivTextProtocol::GetString(const char* name, const CStringEx& def) const {
  const std::string* v = FindPair(mPairs, name);
  return v ? CStringEx(v->c_str()) : def;
}

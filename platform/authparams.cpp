/*
 * Picks authentication parameters out of HTTP or RTSP message text and prepares values for
 * quoting. FindHeaderValue cuts one line's value out of a message head, and ParseAuthChallenge
 * takes such a value apart into a scheme and name=value pairs. The small scanners share one index,
 * passed by reference, and each leaves it just past what it consumed, so they must run in text
 * order.
 */
#include "platform/authparams.h"

#include <strings.h>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// tchar of RFC 7230.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (char t : std::string_view("!#$%&'*+-.^_`|~"))
    if (c == t) return true;
  return false;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because views carry no terminator and strncasecmp gets a single
  // length for both.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void SkipBlanks(std::string_view t, size_t& i) {
  while (i < t.size() && IsBlank(t[i])) ++i;
}

std::string_view Token(std::string_view t, size_t& i) {
  const size_t start = i;
  while (i < t.size() && IsTokenChar(t[i])) ++i;
  // Empty when t[i] is no token character; i then stays put, so a looping caller must advance it
  // itself.
  return t.substr(start, i - start);
}

// A quoted string from its opening quote at i; an unterminated one runs to
// the end.
std::string Quoted(std::string_view t, size_t& i) {
  std::string out;
  for (++i; i < t.size(); ++i) {
    if (t[i] == '"') {
      ++i;
      break;
    }
    // Stepping over the backslash takes the next character literally, so \" does not close the
    // string. A backslash that is the last character is kept.
    if (t[i] == '\\' && i + 1 < t.size()) ++i;
    out += t[i];
  }
  return out;
}

}  // namespace

const std::string* AuthChallenge::Find(std::string_view name) const {
  for (const auto& p : params)
    if (EqualNoCase(p.first, name)) return &p.second;
  // A non-null result points into params and lasts only until params is changed.
  return nullptr;
}

bool ParseAuthChallenge(std::string_view value, AuthChallenge& out) {
  out = AuthChallenge();
  size_t i = 0;
  SkipBlanks(value, i);
  out.scheme = std::string(Token(value, i));
  if (out.scheme.empty()) return false;
  while (i < value.size()) {
    SkipBlanks(value, i);
    if (i < value.size() && value[i] == ',') {
      ++i;
      continue;
    }
    const std::string_view name = Token(value, i);
    if (name.empty()) {
      ++i;  // a stray character: skip it
      continue;
    }
    SkipBlanks(value, i);
    // In `Digest realm="a", Basic realm="b"` the token Basic is followed by r, not =, so parsing
    // stops with realm=a alone.
    if (i >= value.size() || value[i] != '=') break;  // the scheme of the next challenge
    ++i;
    SkipBlanks(value, i);
    std::string v;
    if (i < value.size() && value[i] == '"') {
      v = Quoted(value, i);
    } else {
      const size_t start = i;
      while (i < value.size() && value[i] != ',' && !IsBlank(value[i])) ++i;
      v = std::string(value.substr(start, i - start));
    }
    out.params.emplace_back(std::string(name), std::move(v));
    // Anything after the value up to the next comma is not part of it.
    while (i < value.size() && value[i] != ',') ++i;
  }
  return true;
}

bool FindHeaderValue(std::string_view head, std::string_view name, std::string& value) {
  size_t line = 0;
  while (line < head.size()) {
    size_t end = head.find('\n', line);
    if (end == std::string_view::npos) end = head.size();
    std::string_view text = head.substr(line, end - line);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // The colon must sit right after the name: searching for Content does not match Content-Type.
    // The size test keeps that index in range.
    if (text.size() > name.size() && text[name.size()] == ':' && EqualNoCase(text.substr(0, name.size()), name)) {
      size_t v = name.size() + 1;
      SkipBlanks(text, v);
      size_t e = text.size();
      while (e > v && IsBlank(text[e - 1])) --e;
      value = std::string(text.substr(v, e - v));
      return true;
    }
    line = end + 1;
  }
  return false;
}

std::string EscapeAuthValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // Quoted undoes this: a"b becomes a\"b and reads back as a"b.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace platform

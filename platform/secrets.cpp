#include "platform/secrets.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Range = std::pair<size_t, size_t>;  // [first, last) of a secret

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(text[at + i]) != word[i]) return false;
  return true;
}

// "Authorization:" and "Proxy-Authorization:" header values, to the line end.
void FindAuthorizationValues(std::string_view t, std::vector<Range>& out) {
  static constexpr std::string_view kHeader = "authorization:";
  for (size_t i = 0; i + kHeader.size() <= t.size(); ++i) {
    if (Lower(t[i]) != 'a' || !StartsWithNoCase(t, i, kHeader)) continue;
    if (i > 0 && IsKeyChar(t[i - 1]) && t[i - 1] != '-') continue;
    size_t v = i + kHeader.size();
    while (v < t.size() && IsBlank(t[v])) ++v;
    size_t e = v;
    while (e < t.size() && t[e] != '\r' && t[e] != '\n') ++e;
    if (e > v) out.emplace_back(v, e);
    i = e;
  }
}

// token68 (RFC 7235): Base64 and its URL-safe form.
bool IsToken68Char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

// A "Basic <token>" or "Digest ...response=..." credential under any header
// name (peers echo them back as "X-Echo-Auth: Basic ..."). Challenges
// ("Basic realm=...", "Digest realm=..., nonce=...") carry no secret and stay.
void FindSchemeCredentials(std::string_view t, std::vector<Range>& out) {
  for (size_t i = 0; i < t.size(); ++i) {
    const char first = Lower(t[i]);  // most characters start neither word
    if (first != 'b' && first != 'd') continue;
    const bool basic = StartsWithNoCase(t, i, "basic");
    const bool digest = !basic && StartsWithNoCase(t, i, "digest");
    if (!basic && !digest) continue;
    if (i > 0 && IsKeyChar(t[i - 1])) continue;
    size_t v = i + (basic ? 5 : 6);
    if (v >= t.size() || !IsBlank(t[v])) continue;
    while (v < t.size() && IsBlank(t[v])) ++v;
    size_t e = v;
    if (basic) {
      while (e < t.size() && IsToken68Char(t[e])) ++e;
      const size_t word = e;
      while (e < t.size() && t[e] == '=') ++e;
      if (word == v) continue;
      if (e > word && (StartsWithNoCase(t, v, "realm") || StartsWithNoCase(t, v, "charset")) &&
          word - v <= 7)
        continue;
    } else {
      while (e < t.size() && t[e] != '\r' && t[e] != '\n') ++e;
      bool credential = false;
      for (size_t k = v; k < e && !credential; ++k) credential = StartsWithNoCase(t, k, "response");
      if (!credential) continue;
    }
    out.emplace_back(v, e);
    i = e;
  }
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

// "host:554", "host:554/", "10.0.0.2:8080)": what follows the colon is a port.
bool IsPortAfter(std::string_view afterColon) {
  size_t d = 0;
  while (d < afterColon.size() && afterColon[d] >= '0' && afterColon[d] <= '9') ++d;
  if (d == 0 || d > 5) return false;
  return afterColon.find_first_not_of(",.;:)]}", d) == std::string_view::npos;
}

// An address without brackets ("fe80::1%eth0") is no user:password.
bool IsBareIpv6(std::string_view host) {
  host = host.substr(0, host.find('%'));  // the zone is any name
  if (std::count(host.begin(), host.end(), ':') < 2) return false;
  return std::all_of(host.begin(), host.end(), [](char c) { return IsHexDigit(c) || c == ':' || c == '.' || c == '%'; });
}

// "scheme://user:password" whose '@' is not in the run [start, end): either
// the password holds blanks and its '@' comes later on the line, or the URL
// was cut before the '@'. A port or a bare IPv6 address is no password.
void FindUrlPasswordWithoutHost(std::string_view t, size_t start, size_t end, std::vector<Range>& out) {
  std::string_view run = t.substr(start, end - start);
  const size_t colon = run.find(':');
  if (colon == std::string_view::npos || colon == 0 || run[0] == '[') return;
  if (run.substr(0, colon).find_first_of("/?#@") != std::string_view::npos) return;
  std::string_view rest = run.substr(colon + 1);
  if (IsPortAfter(rest.substr(0, rest.find_first_of("/?#")))) return;
  if (IsBareIpv6(run.substr(0, run.find_first_of("/?#")))) return;
  // A later '@' on the same line, before any quote or another URL, ends it.
  size_t line_end = end;
  while (line_end < t.size() && !strchr("\"'<>\r\n", t[line_end])) ++line_end;
  std::string_view tail = t.substr(end, line_end - end);
  const size_t at = tail.find('@');
  if (at != std::string_view::npos && tail.substr(0, at).find("://") == std::string_view::npos) {
    out.emplace_back(start + colon + 1, end + at);
    return;
  }
  if (colon + 1 < run.size()) out.emplace_back(start + colon + 1, end);
}

// The password of "scheme://user:password@host". Traces often hold URLs built
// from raw settings, so a password may carry '/', '?', '#' or blanks
// unescaped; and a peer may echo a URL cut before its '@', which leaves
// "scheme://user:password" with no host behind it.
void FindUrlPasswords(std::string_view t, std::vector<Range>& out) {
  size_t pos = 0;
  while ((pos = t.find("://", pos)) != std::string_view::npos) {
    size_t start = pos + 3;
    size_t end = start;  // the whole URL-like run
    while (end < t.size() && !strchr("\"'<> \t\r\n", t[end])) ++end;
    std::string_view run = t.substr(start, end - start);
    size_t authority_end = run.find_first_of("/?#");
    std::string_view authority = run.substr(0, authority_end);
    size_t at = authority.rfind('@');
    size_t colon = authority.find(':');
    if (at == std::string_view::npos) {
      // Only an unescaped password can put '@' behind "/?#"; a port cannot.
      at = run.find('@');
      colon = run.find(':');
      bool port = colon != std::string_view::npos && colon < authority.size() &&
                  run.find_first_not_of("0123456789", colon + 1) == authority_end;
      if (at == std::string_view::npos || colon > at || port ||
          run.substr(0, colon).find_first_of("/?#") != std::string_view::npos)
        at = std::string_view::npos;
    }
    if (at != std::string_view::npos && colon != std::string_view::npos && colon < at && colon + 1 < at) {
      out.emplace_back(start + colon + 1, start + at);
    } else if (at == std::string_view::npos) {
      FindUrlPasswordWithoutHost(t, start, end, out);
    }
    pos = end;
  }
}

// The value behind a key at [ks, ke): key=value, key: value, "key":"value",
// -key value, <ns:key attr="">value</ns:key>.
void FindKeyValue(std::string_view t, size_t ks, size_t ke, std::vector<Range>& out) {
  // An XML element: "<key" or "<prefix:key".
  size_t b = ks;
  if (b > 0 && t[b - 1] == ':') {
    b -= 1;
    while (b > 0 && IsKeyChar(t[b - 1])) --b;
  }
  if (b > 0 && t[b - 1] == '<') {
    size_t gt = t.find('>', ke);
    if (gt == std::string_view::npos || t[gt - 1] == '/') return;
    size_t lt = t.find('<', gt + 1);
    size_t e = lt == std::string_view::npos ? t.size() : lt;
    if (e > gt + 1) out.emplace_back(gt + 1, e);
    return;
  }
  size_t p = ke;
  if (p < t.size() && (t[p] == '"' || t[p] == '\'') && ks > 0 && t[ks - 1] == t[p]) ++p;
  size_t q = p;
  while (q < t.size() && IsBlank(t[q])) ++q;
  if (q < t.size() && (t[q] == '=' || t[q] == ':')) {
    ++q;
    while (q < t.size() && IsBlank(t[q])) ++q;
  } else if (t[ks] == '-' && q > p && q < t.size()) {
    // An option followed by its value: "-pwd secret".
  } else {
    return;
  }
  if (q >= t.size()) return;
  if (t[q] == '"' || t[q] == '\'') {
    char quote = t[q];
    size_t e = q + 1;
    while (e < t.size() && t[e] != quote) e += (t[e] == '\\' && e + 1 < t.size()) ? 2 : 1;
    if (e > t.size()) e = t.size();
    if (e > q + 1) out.emplace_back(q + 1, e);
    return;
  }
  size_t e = q;
  while (e < t.size() && !strchr("&;, \t\r\n\"'<>", t[e])) ++e;
  if (e > q) out.emplace_back(q, e);
}

void FindKeyedSecrets(std::string_view t, std::vector<Range>& out) {
  size_t i = 0;
  while (i < t.size()) {
    if (!IsKeyChar(t[i])) {
      ++i;
      continue;
    }
    size_t s = i;
    while (i < t.size() && IsKeyChar(t[i])) ++i;
    if (IsSecretKey(t.substr(s, i - s))) FindKeyValue(t, s, i, out);
  }
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  while (!key.empty() && key.front() == '-') key.remove_prefix(1);
  std::string k;
  k.reserve(key.size());
  for (char c : key) k += Lower(c);
  if (k.find("passw") != std::string::npos || k.find("pwd") != std::string::npos ||
      k.find("passphrase") != std::string::npos)
    return true;
  // Camera options such as "wifiweppass" end in "pass"; ordinary words that
  // end so are not secrets.
  static constexpr std::string_view kWords[] = {"bypass", "compass", "overpass", "underpass", "surpass",
                                                "trespass"};
  if (k.size() < 4 || k.compare(k.size() - 4, 4, "pass") != 0) return false;
  return std::find(std::begin(kWords), std::end(kWords), k) == std::end(kWords);
}

std::string MaskSecrets(std::string_view text) {
  std::vector<Range> ranges;
  FindAuthorizationValues(text, ranges);
  FindSchemeCredentials(text, ranges);
  FindUrlPasswords(text, ranges);
  FindKeyedSecrets(text, ranges);
  if (ranges.empty()) return std::string(text);
  std::sort(ranges.begin(), ranges.end());
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t k = 0; k < ranges.size();) {
    size_t first = ranges[k].first;
    size_t last = ranges[k].second;
    for (++k; k < ranges.size() && ranges[k].first <= last; ++k) last = std::max(last, ranges[k].second);
    if (first < pos) first = pos;  // already inside a masked span
    out.append(text.substr(pos, first - pos));
    out += kMaskedSecret;
    pos = std::max(pos, last);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace platform

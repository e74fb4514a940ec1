#pragma once
// Reads an HTTP/RTSP authentication challenge ("WWW-Authenticate" value) the
// way RFC 7235 and RFC 7616 write it: a scheme, then name=value parameters
// separated by commas, each value a token or a quoted string that may hold
// commas and backslash-escaped characters. Stateless; any thread.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct AuthChallenge {
  std::string scheme;
  // In the order given; quoted values unquoted and unescaped.
  std::vector<std::pair<std::string, std::string>> params;

  // The value of the first parameter of that name (case-insensitive), or
  // nullptr.
  const std::string* Find(std::string_view name) const;
};

// The first challenge of a header value. A second challenge on the same line
// ("Digest realm=..., Basic realm=...") ends the first. False when the value
// has no scheme.
bool ParseAuthChallenge(std::string_view value, AuthChallenge& out);

// The value of a header line "name: value" in a message head (the name
// matched ignoring case, the first line wins), without its blanks. False when
// there is no such line.
bool FindHeaderValue(std::string_view head, std::string_view name, std::string& value);

// value escaped for the inside of a quoted string: '"' and '\' get a
// backslash.
std::string EscapeAuthValue(std::string_view value);

}  // namespace platform

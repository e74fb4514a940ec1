#pragma once
// Looking for a line among captured lines (traces, events, requests).
#include <algorithm>
#include <string>
#include <vector>

namespace vyrtest {

// Some line contains needle.
inline bool HasLine(const std::vector<std::string>& lines, const std::string& needle) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(needle) != std::string::npos; });
}

// Some line is exactly want.
inline bool HasExactLine(const std::vector<std::string>& lines, const std::string& want) {
  return std::find(lines.begin(), lines.end(), want) != lines.end();
}

}  // namespace vyrtest

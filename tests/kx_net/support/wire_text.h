#pragma once
// What the wire recordings under tests/kx_net/data/ are written with: texts
// escaped to printable bytes, records as hex (a digest above 4,096 bytes),
// caller records filled by kind, and the line-by-line comparison with a
// recording. VYR_WIRE_RECORD=<file> writes the recording instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace wiretext {

// The big records (tours, presets, search) are recorded as a digest.
constexpr size_t kHexLimit = 4096;

inline std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char b[8];
      snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  return out;
}

inline std::string Bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::ostringstream out;
  out << n << " bytes";
  if (n > kHexLimit) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    out << " fnv64 " << std::hex << h;
    return out.str();
  }
  static const char* const kDigits = "0123456789abcdef";
  out << ":";
  for (size_t i = 0; i < n; ++i) {
    if (i % 32 == 0) out << "\n   ";
    out << kDigits[p[i] >> 4] << kDigits[p[i] & 15];
  }
  return out.str();
}

// A caller's record of a kind: 0 zero, 1 letters without an end, 2 ints of
// -2 to 6, 3 (and above) short texts among small ints.
inline void Fill(void* data, size_t n, int kind) {
  auto* b = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    const size_t word = i / 4;
    uint8_t v = 0;
    if (kind == 1) v = static_cast<uint8_t>('a' + i % 26);
    if (kind == 2) {
      const int32_t x = static_cast<int32_t>(word % 9) - 2;
      v = reinterpret_cast<const uint8_t*>(&x)[i % 4];
    }
    if (kind >= 3) {
      static const char kText[4] = {'a', 'b', '1', '\0'};
      const int32_t x = static_cast<int32_t>(word % 5);
      v = word % 3 == 0 ? static_cast<uint8_t>(kText[i % 4]) : reinterpret_cast<const uint8_t*>(&x)[i % 4];
    }
    b[i] = v;
  }
}

// Compares `now` with tests/kx_net/data/<file>, line by line. `entry` gives
// the name a line starts (empty: it continues the entry before), so that a
// difference says `where` the last entry was.
inline void CompareWithRecording(const std::string& now, const std::string& file, const char* where,
                                 const std::function<std::string(const std::string&)>& entry) {
  if (const char* out = std::getenv("VYR_WIRE_RECORD")) {
    std::ofstream(out, std::ios::binary) << now;
    GTEST_SKIP() << "recorded to " << out;
  }
  const char* src = std::getenv("VYR_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::ifstream in(std::string(src) + "/tests/kx_net/data/" + file, std::ios::binary);
  ASSERT_TRUE(in.good()) << file;
  const std::string recorded((std::istreambuf_iterator<char>(in)), {});
  std::istringstream a(now), b(recorded);
  std::string la, lb, last;
  int line = 0;
  while (true) {
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    ++line;
    if (!ha && !hb) break;
    const std::string name = entry(la);
    if (!name.empty()) last = name;
    ASSERT_EQ(la, lb) << "line " << line << " " << where << " " << last;
  }
}

}  // namespace wiretext

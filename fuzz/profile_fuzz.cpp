// Settings files (vyr.ini, the application profile) are user-editable: any
// bytes must read without fault, and a write must land where the next read
// finds it without disturbing the values before it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Under $TMPDIR, removed at exit.
  const std::string& path = fuzzscratch::Path("vyr-profile-fuzz");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  platform::Profile p(path);
  // Each read parses the whole file: a few names cover the reader; the
  // seeds use them.
  const char* sections[] = {"Setting", "a"};
  const char* keys[] = {"disk", "blob"};
  std::vector<std::string> before;
  for (const char* s : sections) {
    for (const char* k : keys) before.push_back(p.GetString(s, k, "\x01"));
  }
  (void)p.GetInt("a", "disk", 7);
  std::vector<uint8_t> bin;
  (void)p.GetBinary("a", "blob", &bin);
  if (p.WriteString("Setting", "disk", "D")) {
    if (p.GetString("Setting", "disk", "") != "D") __builtin_trap();
    size_t i = 0;
    for (const char* s : sections) {
      for (const char* k : keys) {
        bool written = std::string(s) == "Setting" && std::string(k) == "disk";
        if (!written && p.GetString(s, k, "\x01") != before[i]) __builtin_trap();
        ++i;
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}

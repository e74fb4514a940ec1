#pragma once
// The one scratch file of a fuzz target's process, for code under test that
// reads or writes a file by name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzscratch {

// Made on the first call as $TMPDIR/<prefix>-XXXXXX (else under /tmp) and
// removed at exit; later calls return the same path whatever their prefix.
inline const std::string& Path(const char* prefix) {
  // Never destroyed: the exit handler below runs after static destructors
  // registered later, and must still find the name.
  static const std::string* const path = [prefix] {
    const char* tmp = getenv("TMPDIR");
    auto* p = new std::string(std::string(tmp != nullptr ? tmp : "/tmp") + "/" + prefix + "-XXXXXX");
    const int fd = mkstemp(p->data());
    if (fd >= 0) close(fd);
    atexit([] { unlink(Path("").c_str()); });
    return p;
  }();
  return *path;
}

// Rewrites the scratch file with the input; false when it cannot be opened.
inline bool WriteInput(const char* prefix, const uint8_t* data, size_t size) {
  FILE* f = fopen(Path(prefix).c_str(), "wb");
  if (f == nullptr) return false;
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);
  return true;
}

}  // namespace fuzzscratch

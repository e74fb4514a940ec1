#pragma once
// Collects the library's dbg lines for the lifetime of the object (one at a
// time per process), so tests can check the texts of refusals.
#include <mutex>
#include <string>
#include <vector>

class DbgCapture {
 public:
  DbgCapture();
  ~DbgCapture();
  DbgCapture(const DbgCapture&) = delete;
  DbgCapture& operator=(const DbgCapture&) = delete;

  std::vector<std::string> Lines() const;
  // Lines that contain `text`.
  int Count(const std::string& text) const;
  bool Has(const std::string& text) const { return Count(text) > 0; }
  void Clear();
  // All lines joined, for failure messages.
  std::string Dump() const;

 private:
  static void Sink(const char* line);
};

/*
 * Keeps the library's debug lines in one process-wide vector that exists from constructor to
 * destructor, filled by a static sink. Count and Dump work on the copy that Lines takes under the
 * mutex, so lines may keep arriving meanwhile.
 */
#include "support/dbg_capture.h"

#include "vumo_dbg.h"

namespace {
std::mutex g_mutex;
std::vector<std::string>* g_lines = nullptr;  // guarded by g_mutex
}  // namespace

DbgCapture::DbgCapture() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines = new std::vector<std::string>();
  }
  vumo_dbg_set_capture(&DbgCapture::Sink);
}

DbgCapture::~DbgCapture() {
  // Unhooking comes before the delete; a line already on its way to Sink then finds a null pointer
  // and is dropped.
  vumo_dbg_set_capture(nullptr);
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_lines;
  g_lines = nullptr;
}

void DbgCapture::Sink(const char* line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lines != nullptr) g_lines->push_back(line);
}

std::vector<std::string> DbgCapture::Lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines != nullptr ? *g_lines : std::vector<std::string>();
}

int DbgCapture::Count(const std::string& text) const {
  int n = 0;
  for (const std::string& line : Lines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

void DbgCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lines != nullptr) g_lines->clear();
}

std::string DbgCapture::Dump() const {
  std::string out;
  for (const std::string& line : Lines()) out += line;
  return out;
}

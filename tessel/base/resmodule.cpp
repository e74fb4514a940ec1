/*
 * Keeps a table from module ids to folders on disk: loading a folder registers its path, and
 * lookups turn an id into a bitmap path or a string read from the folder's strings.txt. One mutex
 * guards the table and the id counter. Nothing read is cached, so a string lookup opens the file
 * again.
 */
#include "tessel/resmodule.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/path.h"
#include "platform/resdir.h"

namespace tessel {

namespace {

std::mutex g_lock;
// The map is never deleted, so lookups during static destruction still find a live one.
std::map<HINSTANCE, std::string>& Modules() {  // guarded by g_lock
  static auto* modules = new std::map<HINSTANCE, std::string>;
  return *modules;
}
HINSTANCE g_next = 1;  // guarded by g_lock

// Compares whole steps between slashes, so "a/../b" matches but "a/..b" does not.
bool HasParentStep(const std::string& path) {
  std::string n = platform::NormalizePath(path);
  size_t start = 0;
  while (start <= n.size()) {
    size_t end = n.find('/', start);
    if (end == std::string::npos) end = n.size();
    if (n.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

HINSTANCE LoadResourceModule(const std::string& folder) {
  if (folder.empty() || HasParentStep(folder)) return 0;
  std::string path = platform::IsPathSeparator(folder.front()) ? platform::NormalizePath(folder)
                                                               : platform::ResourcePath(folder);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  HINSTANCE id = g_next++;
  // 0 means failure to callers, so the counter skips it when it wraps.
  if (g_next == 0) g_next = 1;
  Modules()[id] = path;
  return id;
}

bool FreeResourceModule(HINSTANCE module) {
  std::lock_guard<std::mutex> hold(g_lock);
  return Modules().erase(module) > 0;
}

std::string ResourceModuleBitmapFile(HINSTANCE module, UINT id) {
  if (id == 0) return {};
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = Modules().find(module);
  if (it == Modules().end()) return {};
  return it->second + "/" + std::to_string(id) + ".bmp";
}

bool ResourceModuleString(HINSTANCE module, UINT id, std::string* text) {
  if (id == 0 || text == nullptr) return false;
  std::string folder;
  {
    // The path is copied out so that the file is read without holding the lock.
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = Modules().find(module);
    if (it == Modules().end()) return false;
    folder = it->second;
  }
  std::ifstream in(folder + "/strings.txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string key = line.substr(0, eq);
    // strtoul alone would take a sign or leading blanks; with this check "007=x" matches id 7 and
    // "+7=x" is skipped.
    if (key.find_first_not_of("0123456789") != std::string::npos) continue;
    const unsigned long value = std::strtoul(key.c_str(), nullptr, 10);
    if (value != id) continue;
    *text = line.substr(eq + 1);
    return true;
  }
  return false;
}

}  // namespace tessel

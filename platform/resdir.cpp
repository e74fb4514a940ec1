/*
 * Finds the folder of the shipped resources by trying the environment value, the installed layout
 * beside the executable and the build folder, in that order, and joins relative names to it.
 */
#include "platform/resdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/path.h"

#ifndef VYR_BUILD_RES_DIR
#define VYR_BUILD_RES_DIR ""
#endif

namespace platform {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExePath() {
  char buf[4096];
  // readlink() writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::string ResolveResourceRoot(const char* env, std::string_view exe_path, std::string_view build_root) {
  if (env != nullptr && *env != '\0') return NormalizePath(env);
  if (!exe_path.empty()) {
    // For /opt/app/bin/run this tries /opt/app/share/vyr.
    std::string installed = NormalizePath(JoinPath(PathParent(exe_path), "../share/vyr"));
    if (IsDirectory(installed)) {
      char real[PATH_MAX];
      // Symbolic links are resolved where possible; otherwise the unresolved path serves.
      if (realpath(installed.c_str(), real) != nullptr) return real;
      return installed;
    }
  }
  return NormalizePath(build_root);
}

std::string ResourcePath(std::string_view rel) {
  std::string root = ResolveResourceRoot(std::getenv("VYR_RES_DIR"), ExePath(), VYR_BUILD_RES_DIR);
  if (rel.empty()) return root;
  return NormalizePath(JoinPath(root, rel));
}

}  // namespace platform

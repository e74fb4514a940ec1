/*
 * Works out the program folder from the environment, treating an unset variable like an empty one,
 * and falls back to the password database and then /tmp when HOME gives nothing.
 */
#include "platform/appdir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/path.h"

namespace platform {

namespace {

std::string FromEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = FromEnv("HOME");
  if (!home.empty()) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // No entry for the user is reported as 0 with found null, hence both checks. pw_dir points into
  // buf, so it is copied into the returned string.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/tmp";
}

// Stops at one character so that "/" stays the root.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string ProgramFolder() {
  std::string home = FromEnv("VYR_HOME");
  if (!home.empty()) return WithoutTrailingSlash(home);
  std::string data = FromEnv("XDG_DATA_HOME");
  // XDG base directories ignore relative values.
  if (data.empty() || data.front() != '/') data = JoinPath(HomeFolder(), ".local/share");
  return WithoutTrailingSlash(JoinPath(data, "vyr"));
}

}  // namespace platform

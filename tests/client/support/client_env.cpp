/*
 * Builds a temporary folder tree, points the environment variables, application profile and drive
 * table at it, and removes it on destruction. The constructor changes variables only through Set,
 * which records the previous state first; the destructor replays that record.
 */
#include "client/support/client_env.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/drives.h"
#include "platform/profile.h"
#include "support/temp_dir.h"

ClientEnv::ClientEnv() {
  // mkdtemp writes the final name into this buffer, so it must be mutable.
  std::string tmpl = vyrtest::TempTemplate("vyr-client-test");
  const char* made = mkdtemp(tmpl.data());
  if (made == nullptr) {
    std::perror("mkdtemp");  // no folder of its own: nothing else is safe to use
    std::abort();
  }
  root_ = made;
  for (const std::string& dir : {home(), config(), res(), drive('D'), drive('E')}) {
    std::filesystem::create_directories(dir);
  }
  Set("VYR_HOME", home());
  Set("XDG_CONFIG_HOME", config());
  Set("VYR_RES_DIR", res());
  platform::SetAppProfilePath("");
  platform::SetDriveTable({{'C', "/"}, {'D', drive('D')}, {'E', drive('E')}});
}

ClientEnv::~ClientEnv() {
  platform::SetDriveTable({});
  // Replayed oldest first, so each name may be Set once: a second record would bring back the
  // first Set's value.
  for (const auto& [name, old] : saved_) {
    if (old.first) setenv(name.c_str(), old.second.c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::error_code ec;
  // A root without owner rights could not be emptied.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root_, ec);
}

void ClientEnv::Set(const char* name, const std::string& value) {
  const char* old = getenv(name);
  // The flag tells unset from empty: {false, ""} leads to unsetenv, {true, ""} to an empty value.
  saved_.push_back({name, {old != nullptr, old ? old : ""}});
  setenv(name, value.c_str(), 1);
}

std::string ClientEnv::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ClientEnv::WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

/*
 * Checks the folder platform::ProgramFolder() gives: VYR_HOME without its trailing slashes, or,
 * when that is unset, vyr under XDG_DATA_HOME. EnvVar puts both variables back afterwards.
 */
#include "platform/appdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class EnvVar {
 public:
  explicit EnvVar(const char* name) : name_(name) {
    const char* v = getenv(name);
    // Keeps a variable set to an empty string apart from an unset one.
    had_ = v != nullptr;
    if (v) old_ = v;
  }
  ~EnvVar() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(ProgramFolder, HomeElseDataFolder) {
  EnvVar home("VYR_HOME"), data("XDG_DATA_HOME");
  setenv("VYR_HOME", "/data/vyr//", 1);
  EXPECT_EQ(platform::ProgramFolder(), "/data/vyr");
  unsetenv("VYR_HOME");
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(platform::ProgramFolder(), "/xdg/vyr");
}

}  // namespace

#pragma once
// A private world for one client test: temporary program, config and resource
// folders (VYR_HOME, XDG_CONFIG_HOME, VYR_RES_DIR), a private application
// profile and an injected drive table ("C" = the root, "D" = a folder of
// its own, "E" = another). Everything is restored when it goes.
#include <string>
#include <utility>
#include <vector>

class ClientEnv {
 public:
  ClientEnv();
  ~ClientEnv();
  ClientEnv(const ClientEnv&) = delete;
  ClientEnv& operator=(const ClientEnv&) = delete;

  const std::string& root() const { return root_; }
  std::string home() const { return root_ + "/home"; }      // VYR_HOME
  std::string config() const { return root_ + "/config"; }  // XDG_CONFIG_HOME
  std::string res() const { return root_ + "/res"; }        // VYR_RES_DIR
  std::string drive(char letter) const { return root_ + "/drive" + letter; }
  std::string ini() const { return home() + "/vyr.ini"; }

  static std::string ReadFile(const std::string& path);
  static void WriteFile(const std::string& path, const std::string& text);

 private:
  void Set(const char* name, const std::string& value);

  std::string root_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

#pragma once
// A private folder under /tmp for one test, removed with everything in it
// when the object goes.
#include <string>

namespace vyrtest {

class TempDir {
 public:
  // prefix names the folder ("/tmp/<prefix>-XXXXXX"); aborts the test
  // program when no folder can be made.
  explicit TempDir(const std::string& prefix = "vyr-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel.
  std::string Path(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

}  // namespace vyrtest

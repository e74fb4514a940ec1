#pragma once
// Temporary folders and files of a test, under $TMPDIR (else /tmp). The
// suite runs every test with a TMPDIR of its own (tests/home), so nothing a
// test makes this way outlives it, even when it forgets to remove it.
#include <cstdlib>
#include <string>

namespace vyrtest {

// $TMPDIR when it names an absolute folder, else /tmp.
inline std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
}

// TempRoot() + "/<prefix>-XXXXXX": a template for mkdtemp or mkstemp
// (pass .data()).
inline std::string TempTemplate(const std::string& prefix) { return TempRoot() + "/" + prefix + "-XXXXXX"; }

// A private folder for one test, removed with everything in it when the
// object goes.
class TempDir {
 public:
  // prefix names the folder (TempTemplate(prefix)); aborts the test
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

// The shared library exports the four C functions and the exported classes
// (with their tables and type information), nothing else: no helper, no
// component class, no template code of the standard library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Library() {
  const char* bin = getenv("VYR_BINARY_DIR");
  return bin != nullptr ? std::string(bin) + "/vyrbase/libVyrBase.so" : std::string();
}

TEST(VyrBaseExports, CFunctionsByName) {
  const std::string lib = Library();
  ASSERT_FALSE(lib.empty()) << "run through ctest (VYR_BINARY_DIR names the build tree)";
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char* name : {"CreateNvrSurveillPoint", "DestoryNvrSurveillPoint", "FormatNewFile", "FormatRecType"}) {
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  }
  EXPECT_EQ(dlsym(handle, "_ZN7vyrbase13CreateFileDirEPKc"), nullptr) << "the path functions stay inside";
  // A point made and destroyed through the C functions.
  using Create = void* (*)();
  using Destroy = void (*)(void*);
  auto create = reinterpret_cast<Create>(dlsym(handle, "CreateNvrSurveillPoint"));
  auto destroy = reinterpret_cast<Destroy>(dlsym(handle, "DestoryNvrSurveillPoint"));
  void* point = create();
  EXPECT_NE(point, nullptr);
  destroy(point);
  destroy(nullptr);
  dlclose(handle);
}

TEST(VyrBaseExports, OnlyThePublicNamesLeave) {
  const std::string lib = Library();
  ASSERT_FALSE(lib.empty());
  const std::string cmd = "nm -DC --defined-only '" + lib + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> names;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t at = text.find(' ', text.find(' ') + 1);
    if (at != std::string::npos) names.push_back(text.substr(at + 1));
  }
  pclose(pipe);
  ASSERT_FALSE(names.empty());
  const char* const allowed[] = {"CPlayer::",          "CRealPlayer::",        "CSurveillPoint::",
                                 "CNvrSurveillPoint::", "AlarmTextPayload::", "vtable for ",
                                 "typeinfo for ",       "typeinfo name for ",  "CreateNvrSurveillPoint",
                                 "DestoryNvrSurveillPoint", "FormatNewFile",  "FormatRecType"};
  bool sawPoint = false;
  for (const std::string& name : names) {
    bool ok = false;
    for (const char* prefix : allowed) ok = ok || name.rfind(prefix, 0) == 0;
    EXPECT_TRUE(ok) << name;
    sawPoint = sawPoint || name == "CSurveillPoint::StartPreview()";
  }
  EXPECT_TRUE(sawPoint);
}

}  // namespace

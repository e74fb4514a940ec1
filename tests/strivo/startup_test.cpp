// Loading the built library emits its start-up trace.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/fake_trace_viewer.h"

namespace {

TEST(LibraryStartup, LoadingTracesTheStartLine) {
  const char* bin = getenv("VYR_BINARY_DIR");
  ASSERT_NE(bin, nullptr) << "run through ctest (VYR_BINARY_DIR names the build tree)";
  std::string lib = std::string(bin) + "/ipcam/libStrivo.so";

  // The directory and the viewer must exist before dlopen, because the line is sent while the
  // library loads.
  ScopedRuntimeDir rt;  // the library resolves the viewer through the environment
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  std::string line = viewer.WaitForLine("*****************CStrivoApp*************************", 5000);
  // Unloaded before the checks, so a failing assertion cannot leave the library loaded; the line
  // is already a separate string. If none came, the parse below fails and says so.
  dlclose(handle);

  FakeTraceViewer::Line parsed;
  ASSERT_TRUE(FakeTraceViewer::Parse(line, &parsed)) << "no start-up trace";
  EXPECT_EQ(parsed.level, 5);
  EXPECT_EQ(parsed.message, "*****************CStrivoApp*************************");
  EXPECT_NE(parsed.file.find("Strivo.cpp"), std::string::npos);
}

}  // namespace

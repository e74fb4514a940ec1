#include "platform/resdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class ResourceRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = vyrtest::TempTemplate("vyr-resdir");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ + "/bin");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

TEST_F(ResourceRootTest, EnvironmentWinsThenInstalledFolderThenBuildTree) {
  const std::string exe = root_ + "/bin/vyr";
  // Without an installed share/vyr the build tree serves.
  EXPECT_EQ(platform::ResolveResourceRoot(nullptr, exe, "/build/share/vyr/"), "/build/share/vyr");
  EXPECT_EQ(platform::ResolveResourceRoot("", exe, "/build/share/vyr"), "/build/share/vyr");
  fs::create_directories(root_ + "/share/vyr");
  EXPECT_EQ(platform::ResolveResourceRoot(nullptr, exe, "/build/share/vyr"),
            fs::canonical(root_ + "/share/vyr").string());
  EXPECT_EQ(platform::ResolveResourceRoot("/opt/res//", exe, "/build/share/vyr"), "/opt/res");
}

TEST_F(ResourceRootTest, AFileNamedLikeTheFolderDoesNotCount) {
  fs::create_directories(root_ + "/share");
  FILE* f = fopen((root_ + "/share/vyr").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(platform::ResolveResourceRoot(nullptr, root_ + "/bin/vyr", "/b"), "/b");
}

TEST(ResourcePathTest, JoinsTheRelativePathToTheRootFromTheEnvironment) {
  const char* old = getenv("VYR_RES_DIR");
  std::string saved = old ? old : "";
  setenv("VYR_RES_DIR", "/srv/vyr-res", 1);
  EXPECT_EQ(platform::ResourcePath(), "/srv/vyr-res");
  EXPECT_EQ(platform::ResourcePath("skin"), "/srv/vyr-res/skin");
  EXPECT_EQ(platform::ResourcePath("playerres/3881.bmp"), "/srv/vyr-res/playerres/3881.bmp");
  unsetenv("VYR_RES_DIR");
  // The test program runs from the build tree: its resources are the build's.
  std::string binary = getenv("VYR_BINARY_DIR") ? getenv("VYR_BINARY_DIR") : "";
  if (!binary.empty()) {
    EXPECT_EQ(platform::ResourcePath(), fs::path(binary + "/share/vyr").lexically_normal().string());
  }
  if (old) setenv("VYR_RES_DIR", saved.c_str(), 1);
}

}  // namespace

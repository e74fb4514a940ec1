// The built library exports the player's calls and nothing of the camera
// core it links inside.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kx_player.h"

namespace {

TEST(KxPlayerExports, OrdinalsResolveByNameAndCoreClassesStayInside) {
  const char* bin = getenv("VYR_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string path = std::string(bin) + "/outside/kx_player/libkx_player.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto* table = static_cast<const KX_PLAYER_ORDINAL*>(dlsym(lib, "KX_PLAYER_OrdinalTable"));
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < KX_PLAYER_ORDINAL_COUNT; ++i) {
    SCOPED_TRACE(table[i].name);
    EXPECT_EQ(reinterpret_cast<void*>(table[i].proc), dlsym(lib, table[i].name));
  }
  for (const char* name : {"KX_PLAYER_SetYuvCallback", "KX_PLAYER_EnableDisplay", "KX_PLAYER_GetPicSize",
                           "KX_PLAYER_StartCollectAudio", "KX_MP4_Repair"}) {
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  // The MP4 writer, the drawing engine and the base lock of the camera core.
  for (const char* name : {"_ZN3MP49CMP4WriteC1Ev", "_ZN12CDIRECTXDraw14InitDirectDrawEjiii",
                           "_ZN18CCriticalSectionEx4LockEv"}) {
    EXPECT_EQ(dlsym(lib, name), nullptr) << name;
  }
  dlclose(lib);
}

}  // namespace

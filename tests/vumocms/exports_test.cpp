// The built shared library exports its C interface by name and nothing of
// its inside (nor of the platform layer it links).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Library {
  Library() {
    const char* bin = getenv("VYR_BINARY_DIR");
    const std::string path = std::string(bin ? bin : ".") + "/vumocms/libVumoCMS.so";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Library() {
    if (handle) dlclose(handle);
  }
  void* handle = nullptr;
};

// The platform layer is a shared library of its own: dlsym also finds its
// names through this library's dependencies, so only a symbol defined in
// this file counts.
bool DefinedInLibrary(void* handle, const char* name) {
  void* sym = dlsym(handle, name);
  Dl_info info{};
  return sym != nullptr && dladdr(sym, &info) != 0 && info.dli_fname != nullptr &&
         std::string(info.dli_fname).find("libVumoCMS.so") != std::string::npos;
}

TEST(Exports, InterfaceByNameAndNothingElse) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  for (const char* name : {"CVumoInitCMS", "CVumoUnInitCMS", "CVumoLogCollectOn", "CVumoLogCollectOff",
                           "CVumoCMS_VersionStr", "CVumoGetErrorMsg", "CVumoSessionState", "CVumoGetTerminalDeviceId",
                           "CVumoGetTerminalDeviceType", "CVumoGetIpAddrInfo", "initAudioEncode", "initAudioDecode",
                           "audioEncode", "audioDecode", "unInitAudioCodec", "CVumoDeviceProductInfoV5",
                           "CVumoUserDeviceAddV5", "CVumoLogOutV5", "CVumoLogInV5", "CVumoFreeGetAllTerminalDevice",
                           "CVumoGetDeviceType"})
    EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;
  for (const char* name : {"_ZN7vumocms15CheckResultCodeEPKcS1_", "_ZN7vumocms5StateEv", "_ZN8platform11MaskSecretsB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE"})
    EXPECT_FALSE(DefinedInLibrary(lib.handle, name)) << name;
}

TEST(Exports, VersionAndDefaultErrorThroughTheSharedLibrary) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  auto version = reinterpret_cast<void (*)(char*)>(dlsym(lib.handle, "CVumoCMS_VersionStr"));
  auto error = reinterpret_cast<void (*)(char*)>(dlsym(lib.handle, "CVumoGetErrorMsg"));
  ASSERT_TRUE(version && error);
  char text[256];
  version(text);
  EXPECT_STREQ(text, "1.0.1.190225");
  error(text);
  EXPECT_STREQ(text, "Unknow error");
}

}  // namespace

// The built shared library exports its C interface by name and nothing of
// its inside (nor of the static platform layer it carries).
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
    EXPECT_EQ(dlsym(lib.handle, name), nullptr) << name;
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

#pragma once
// Read-only resources shipped with the program (images, skins, resource
// modules): $VYR_RES_DIR when set and not empty, else <exe dir>/../share/vyr
// when that folder exists (an installed program), else the build tree's
// share/vyr, which the build fills from the libraries' res folders.
#include <string>
#include <string_view>

namespace platform {

// The resource root joined with rel ("" gives the root itself), without a
// trailing "/". Read from the environment at each call; nothing is created.
// Any thread.
std::string ResourcePath(std::string_view rel = {});

// The rule behind ResourcePath with its inputs spelled out (tests): env is the
// value of $VYR_RES_DIR (nullptr when unset), exe_path the running program's
// file, build_root the build tree's resource folder.
std::string ResolveResourceRoot(const char* env, std::string_view exe_path, std::string_view build_root);

}  // namespace platform

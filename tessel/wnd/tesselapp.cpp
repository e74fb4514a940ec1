/*
 * Builds skin folder paths that end in a separator.
 */
#include "tessel/tesselapp.h"

#include "platform/resdir.h"

CTesselApp::~CTesselApp() = default;

std::string CTesselApp::GetSkinPath() const { return platform::ResourcePath("skin") + "/"; }

std::string CTesselApp::SkinPathBesideProgram(const std::string& program) {
  std::string path = program;
  char sep = '/';
  // Index 0 is not tested: "/tool" stays whole and gives "/tool/skin/".
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == '\\' || path[i] == '/') {
      sep = path[i];
      path.resize(i);
      break;
    }
  }
  return path + sep + "skin" + sep;
}

CTesselApp& TesselApp() {
  // Never deleted, so it stays usable during static destruction.
  static CTesselApp* app = new CTesselApp;
  return *app;
}

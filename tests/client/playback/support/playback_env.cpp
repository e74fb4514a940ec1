/*
 * Sets up the world of a playback UI test, pointing the host's alert and message box callbacks at
 * the fixture's own vectors.
 */
#include "support/playback_env.h"

#include <cstdlib>
#include <filesystem>

#include "client/ui/qt_test_app.h"
#include "livehost.h"

PlaybackEnv::PlaybackEnv() {
  namespace fs = std::filesystem;
  fs::create_directories(res() + "/lang");
  fs::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/1033.lng", res() + "/lang/1033.lng");
  EnsureQtApp();
  lang_.LoadLanguages(1033);
  LiveHost host;
  host.showDesktopAlert = [this](const std::string& text) { alerts.push_back(text); };
  host.langMan = [this] { return &lang_; };
  SetLiveHost(host);
  SetLiveMessageBox([this](const std::string& text, bool) {
    boxes.push_back(text);
    return boxAnswer;
  });
}

// The host's callbacks capture this, so they go before the members do.
PlaybackEnv::~PlaybackEnv() { ResetLiveHost(); }

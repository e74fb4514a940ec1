#pragma once
// What the panes need of the application object, reached through one seam so
// the program binds it to theApp and tests script it: the desktop alert, the
// right check, the playback page's source kind and the language packs. Every
// function runs on the UI thread.
#include <functional>
#include <string>

class CLangMan;

struct LiveHost {
  // The non-blocking notice (ShowDesktopAlert); the text is already formatted.
  std::function<void(const std::string& text)> showDesktopAlert;
  // True when the current user holds the right (CheckRight without an alert).
  std::function<bool(const std::string& right)> hasRight;
  // The application's mPlaybackPage: 0 local, 1 NVR, 2 and 3 cloud.
  std::function<int()> playbackPage;
  // The application's language packs.
  std::function<CLangMan*()> langMan;
};

// Replaces the bindings; an empty member keeps its default. The defaults:
// the alert goes to the trace only, every right is held, page 0, and a
// language manager of this component loaded once from the resource folder.
void SetLiveHost(const LiveHost& host);
// Back to the defaults.
void ResetLiveHost();

void LiveShowDesktopAlert(const std::string& text);
bool LiveHasRight(const std::string& right);
// The modal message box (yesNo asks Yes/No): true for Yes (or OK). Without
// a binding it only traces and answers No; ResetLiveHost removes it too.
void SetLiveMessageBox(std::function<bool(const std::string& text, bool yesNo)> box);
bool LiveMessageBox(const std::string& text, bool yesNo);
int LivePlaybackPage();
CLangMan& LiveLang();
// The current pack's string id, as text.
std::string LiveString(int id);

/*
 * Holds the bindings in function-local statics, built at first use, and passes each call to its
 * binding or to a default. Nothing here locks them, so calls from several threads would race.
 */
#include "livehost.h"

#include "LangMan.h"
#include "debugtrace.h"
#include "platform/secrets.h"

namespace {

LiveHost& Host() {
  static LiveHost host;
  return host;
}

std::function<bool(const std::string&, bool)>& Box() {
  static std::function<bool(const std::string&, bool)> box;
  return box;
}

CLangMan& DefaultLang() {
  static CLangMan* lang = [] {
    auto* m = new CLangMan;  // lives as long as the process, as theApp's does
    m->LoadLanguages(1033);
    return m;
  }();
  return *lang;
}

}  // namespace

// Merges member by member: a second call that sets hasRight alone leaves an alert bound earlier in
// place, and ResetLiveHost is what unbinds it.
void SetLiveHost(const LiveHost& host) {
  LiveHost& h = Host();
  if (host.showDesktopAlert) h.showDesktopAlert = host.showDesktopAlert;
  if (host.hasRight) h.hasRight = host.hasRight;
  if (host.playbackPage) h.playbackPage = host.playbackPage;
  if (host.langMan) h.langMan = host.langMan;
}

void ResetLiveHost() {
  Host() = LiveHost{};
  // The box is kept apart from LiveHost, so it needs its own reset.
  Box() = nullptr;
}

void SetLiveMessageBox(std::function<bool(const std::string& text, bool yesNo)> box) { Box() = std::move(box); }

void LiveShowDesktopAlert(const std::string& text) {
  if (Host().showDesktopAlert) {
    Host().showDesktopAlert(text);
    return;
  }
  CDT_TRACE(5)("alert:%s", platform::MaskSecrets(text).c_str());
}

bool LiveHasRight(const std::string& right) { return Host().hasRight ? Host().hasRight(right) : true; }

bool LiveMessageBox(const std::string& text, bool yesNo) {
  if (Box()) return Box()(text, yesNo);
  CDT_TRACE(5)("box:%s", platform::MaskSecrets(text).c_str());
  return false;
}

int LivePlaybackPage() { return Host().playbackPage ? Host().playbackPage() : 0; }

// A bound langMan that returns null falls back to the default manager too, so the reference is
// valid during startup.
CLangMan& LiveLang() {
  if (Host().langMan) {
    if (CLangMan* m = Host().langMan()) return *m;
  }
  return DefaultLang();
}

std::string LiveString(int id) { return LiveLang().GetString(id); }

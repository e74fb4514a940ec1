/*
 * Gives tests a private settings folder, a way to run programs, and sample media shared by the
 * whole process. The settings folder works through the process environment, so it must be in place
 * before the code under test reads its settings.
 */
#include "outside_env.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/spawn.h"
#include "support/temp_dir.h"

ScopedConfigHome::ScopedConfigHome() {
  std::string tmpl = vyrtest::TempTemplate("vyr-test-cfg");
  // mkdtemp writes the final name into the template itself, hence the writable data().
  const char* made = mkdtemp(tmpl.data());
  root_ = made != nullptr ? made : "";
  const char* old = getenv("XDG_CONFIG_HOME");
  // Remembers whether the variable existed at all, since an unset variable must be unset again and
  // not restored as an empty one.
  had_old_ = old != nullptr;
  if (had_old_) old_ = old;
  setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
  if (had_old_) {
    setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

int RunProgram(const std::vector<std::string>& argv) {
  return platform::Spawn(argv, {.wait = true, .quiet = true});
}

namespace {

std::string MakeClip(const std::string& dir, const char* codec, const char* name, int frames) {
  std::string out = dir + "/" + name;
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=320x240:rate=25", "-frames:v", std::to_string(frames),
                                   "-c:v", codec, "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p"};
  if (std::string(codec) == "libx265") {
    argv.insert(argv.end(), {"-x265-params", "log-level=none:keyint=10:min-keyint=10:bframes=0"});
    argv.insert(argv.end(), {"-f", "hevc", out});
  } else {
    argv.insert(argv.end(), {"-x264-params", "keyint=10:min-keyint=10:scenecut=0", "-f", "h264", out});
  }
  return RunProgram(argv) == 0 ? out : "";
}

}  // namespace

const OutsideMedia& Media() {
  static OutsideMedia media;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string tmpl = vyrtest::TempTemplate("vyr-test-media");
    const char* made = mkdtemp(tmpl.data());
    // This return still completes the call_once, so every path stays empty for the rest of the
    // process.
    if (made == nullptr) return;
    std::string dir = made;
    media.h264 = MakeClip(dir, "libx264", "clip.h264", 50);
    media.h265 = MakeClip(dir, "libx265", "clip.h265", 30);
    media.alaw = dir + "/audio.alaw";
    {
      std::ofstream a(media.alaw, std::ios::binary);
      for (int i = 0; i < 8000; ++i) a.put(static_cast<char>(0xD5 ^ (i & 0x0F)));
    }
    media.garbage = dir + "/garbage.h264";
    std::ofstream g(media.garbage, std::ios::binary);
    // The values run from 0x40 to 0x99; with no zero byte, no start code can form.
    for (int i = 0; i < 5000; ++i) g.put(static_cast<char>(0x40 + (i * 7) % 90));
  });
  return media;
}

bool NoTraceHolds(const FakeTraceViewer& viewer, const std::vector<std::string>& secrets) {
  for (const auto& line : viewer.Lines()) {
    for (const auto& s : secrets) {
      if (line.find(s) != std::string::npos) return false;
    }
  }
  // Also the answer when the viewer got no lines, so callers must check separately that something
  // was traced.
  return true;
}

#pragma once
// Test environment of the outside libraries: a private settings profile and
// runtime folder (through XDG_CONFIG_HOME and XDG_RUNTIME_DIR, which the
// shared libraries read too), a trace viewer, and media clips made by ffmpeg.
#include <memory>
#include <string>
#include <vector>

#include "strivo/support/fake_trace_viewer.h"

// Points XDG_CONFIG_HOME at a fresh folder for its lifetime.
class ScopedConfigHome {
 public:
  ScopedConfigHome();
  ~ScopedConfigHome();
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::string old_;
  bool had_old_ = false;
};

// Runs a program (no shell) and returns its exit status, -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv);

// Media made once per process in a temporary folder: Annex-B H.264 and H.265
// clips of `frames` pictures at 320x240 with a key frame every 10, and raw
// A-law audio of 8000 bytes. Empty path when ffmpeg failed.
struct OutsideMedia {
  std::string h264;
  std::string h265;
  std::string alaw;
  std::string garbage;  // bytes without a single start code
};
const OutsideMedia& Media();

// True when no trace line holds any of the texts.
bool NoTraceHolds(const FakeTraceViewer& viewer, const std::vector<std::string>& secrets);

#pragma once
// What this process writes to its standard error between construction and
// Stop(): descriptor 2 points at a scratch file meanwhile, and back after.
// Children started meanwhile inherit the scratch file.
#include <string>

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores standard error (once) and returns what was written meanwhile.
  std::string Stop();

 private:
  int file_ = -1;
  int saved_ = -1;
  std::string text_;
};

/*
 * Points descriptor 2 at an unlinked scratch file, then puts it back and reads the file into
 * text_.
 */
#include "support/stderr_capture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "support/temp_dir.h"

StderrCapture::StderrCapture() {
  std::string path = vyrtest::TempTemplate("vyr-stderr");
  file_ = mkstemp(path.data());
  if (file_ < 0) return;
  unlink(path.c_str());
  fflush(stderr);
  saved_ = dup(2);
  if (saved_ >= 0) dup2(file_, 2);
}

StderrCapture::~StderrCapture() { Stop(); }

std::string StderrCapture::Stop() {
  if (saved_ >= 0) {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  if (file_ < 0) return text_;
  // Descriptor 2 was a duplicate sharing this file offset, so writes left it at the end of the
  // text.
  lseek(file_, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(file_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
  close(file_);
  file_ = -1;
  return text_;
}

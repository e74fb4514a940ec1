/*
 * A one-way signal between threads on an eventfd: opening adds to its counter, and waiting polls
 * it beside a second descriptor that can end the wait early.
 */
#include "OnvifSentGate.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

OnvifSentGate::OnvifSentGate() : mFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

OnvifSentGate::~OnvifSentGate() {
  if (mFd >= 0) close(mFd);
}

void OnvifSentGate::Open() {
  if (mFd < 0) return;
  const uint64_t one = 1;
  (void)!write(mFd, &one, sizeof one);
}

bool OnvifSentGate::Wait(int wakeFd, int timeoutMs) const {
  if (mFd < 0) return true;
  // The count is never read: once open, the gate stays readable.
  pollfd p[2] = {{mFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int n;
  do n = poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
  while (n < 0 && errno == EINTR);
  // An open gate wins even when wakeFd is readable too.
  return n > 0 && (p[0].revents & POLLIN);
}

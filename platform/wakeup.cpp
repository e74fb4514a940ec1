#include "platform/wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

WakeupEvent::WakeupEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeupEvent::~WakeupEvent() {
  if (fd_ >= 0) close(fd_);
}

void WakeupEvent::Set() {
  if (fd_ < 0) return;
  uint64_t one = 1;
  // A full counter (EAGAIN) is still "set".
  ssize_t n = write(fd_, &one, sizeof one);
  (void)n;
}

void WakeupEvent::Reset() {
  if (fd_ < 0) return;
  uint64_t value = 0;
  ssize_t n = read(fd_, &value, sizeof value);  // clears the counter; EAGAIN when not set
  (void)n;
}

bool WakeupEvent::IsSet() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace platform

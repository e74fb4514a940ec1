#include "OnvifCallStop.h"

#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

OnvifCallStop::OnvifCallStop() : mWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

OnvifCallStop::~OnvifCallStop() {
  if (mWake >= 0) close(mWake);
}

void OnvifCallStop::Stop() {
  std::lock_guard<std::mutex> lock(mMutex);
  mStopped = true;
  if (mFd >= 0) shutdown(mFd, SHUT_RDWR);
  if (mWake >= 0) {
    const uint64_t one = 1;
    (void)!write(mWake, &one, sizeof one);
  }
}

bool OnvifCallStop::Stopped() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mStopped;
}

void OnvifCallStop::Attach(int fd) {
  std::lock_guard<std::mutex> lock(mMutex);
  mFd = fd;
  // The stop came while the socket connected: the call fails on its first send.
  if (mStopped) shutdown(fd, SHUT_RDWR);
}

void OnvifCallStop::NoteAnswer() {
  std::lock_guard<std::mutex> lock(mMutex);
  mAnswered = true;
}

bool OnvifCallStop::AnswerBegun() const {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mAnswered) return true;
  // Held open under the lock: the descriptor is the call's.
  pollfd p{mFd, POLLIN, 0};
  return mFd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void OnvifCallStop::Detach(int fd) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mFd == fd) mFd = -1;
}

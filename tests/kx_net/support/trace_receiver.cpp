/*
 * Binds a Unix datagram socket in a fresh temporary runtime directory and gathers what arrives
 * there. A background thread appends each datagram to a list under a lock, and the query methods
 * read that list under the same lock.
 */
#include "support/trace_receiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/path.h"
#include "support/temp_dir.h"

TraceReceiver::TraceReceiver(std::string title) {
  std::string tmpl = vyrtest::TempTemplate("kxnet-trace");
  if (mkdtemp(tmpl.data()) == nullptr) return;
  dir_ = tmpl;
  if (const char* old = getenv("XDG_RUNTIME_DIR")) {
    hadOld_ = true;
    oldRuntime_ = old;
  }
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  std::string runtime = platform::UserRuntimeDir(true);
  if (runtime.empty()) return;
  path_ = runtime + "/" + title;
  sockaddr_un addr{};
  // The path must be shorter than sun_path, so the zeroed address still ends in a NUL after the
  // copy.
  if (path_.size() >= sizeof addr.sun_path) return;
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path_.c_str(), path_.size());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  // Set only once bind has succeeded, so a non-negative fd_ also tells the destructor that there
  // is a thread to join.
  fd_ = fd;
  reader_ = std::thread([this] { Run(); });
}

TraceReceiver::~TraceReceiver() {
  if (fd_ >= 0) {
    stop_ = true;
    reader_.join();
    close(fd_);
  }
  if (hadOld_) {
    setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void TraceReceiver::Run() {
  std::vector<char> buf(70000);
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 20 ms limit lets the loop notice stop_ when no datagrams come, which bounds the
    // destructor's join.
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n <= 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    lines_.emplace_back(buf.data(), strnlen(buf.data(), static_cast<size_t>(n)));
    arrived_.notify_all();
  }
}

std::vector<std::string> TraceReceiver::Lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

std::string TraceReceiver::WaitForLine(std::string_view needle, int timeoutMs) const {
  std::string found;
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate runs before the first wait, so a line that came earlier is found at once.
  arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    for (const std::string& l : lines_)
      if (l.find(needle) != std::string::npos) {
        found = l;
        return true;
      }
    return false;
  });
  return found;
}

bool TraceReceiver::Contains(std::string_view needle) const {
  for (const std::string& l : Lines())
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

int TraceReceiver::Level(const std::string& line) {
  // Starts at 4 to skip the leading marker: in "$$@@a.cpp(12)$$@@3$$@@hi" a is 13 and b is 18,
  // giving "3".
  size_t a = line.find("$$@@", 4);
  if (a == std::string::npos) return -1;
  size_t b = line.find("$$@@", a + 4);
  if (b == std::string::npos) return -1;
  return atoi(line.substr(a + 4, b - a - 4).c_str());
}

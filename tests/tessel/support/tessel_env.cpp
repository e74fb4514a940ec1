/*
 * Gives the Tessel tests their surroundings: one application object, a temporary folder that the
 * environment variables point to, image and text files in it, a socket that collects trace lines,
 * and a window handle that records messages. A ScopedEnv has to exist before a TraceReceiver,
 * because the socket is bound in the runtime folder in force at that moment. Receiver depends on
 * neither; it turns incoming window messages into Notice records that a test reads afterwards.
 */
#include "tessel_env.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/path.h"
#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"
#include "tessel/basewnd.h"
#include "tessel/sliderctrlex.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tesseltest {

QApplication& App() {
  // QApplication keeps references to argc and argv, so both must live as long as it does. The
  // object is built on the first call and shared by later ones.
  static int argc = 1;
  static char name[] = "tessel_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    platform::qt::InstallMessagePump();
    return a;
  }();
  return *app;
}

ScopedEnv::ScopedEnv() {
  std::string tmpl = vyrtest::TempTemplate("vyr-tessel");
  // mkdtemp writes the final name into the string's own buffer, so tmpl must be a modifiable copy.
  const char* made = mkdtemp(tmpl.data());
  if (made == nullptr) {
    std::perror("mkdtemp");  // no folder of its own: nothing else is safe to use
    std::abort();
  }
  root_ = made;
  std::filesystem::create_directories(root_ + "/res");
  std::filesystem::create_directories(root_ + "/rt");
  // The old value is copied before setenv, which may invalidate the pointer from getenv. The flag
  // tells a variable that was unset from one that was empty.
  if (const char* v = getenv("VYR_RES_DIR")) {
    had_res_ = true;
    old_res_ = v;
  }
  if (const char* v = getenv("XDG_RUNTIME_DIR")) {
    had_rt_ = true;
    old_rt_ = v;
  }
  setenv("VYR_RES_DIR", (root_ + "/res").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ + "/rt").c_str(), 1);
  platform::SetAppProfilePath(root_ + "/profile.ini");
}

ScopedEnv::~ScopedEnv() {
  platform::SetAppProfilePath("");
  if (had_res_) {
    setenv("VYR_RES_DIR", old_res_.c_str(), 1);
  } else {
    unsetenv("VYR_RES_DIR");
  }
  if (had_rt_) {
    setenv("XDG_RUNTIME_DIR", old_rt_.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::error_code ec;
  // The overload with an error code does not throw on a failed removal, which matters in a
  // destructor.
  std::filesystem::remove_all(root_, ec);
}

std::string ScopedEnv::WriteBmp(const std::string& rel, const QImage& img) const {
  const std::string path = root_ + "/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  img.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(path), "BMP");
  return path;
}

std::string ScopedEnv::WriteFile(const std::string& rel, const std::string& text) const {
  const std::string path = root_ + "/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  QFile f(QString::fromStdString(path));
  if (f.open(QIODevice::WriteOnly)) f.write(text.data(), static_cast<qint64>(text.size()));
  return path;
}

QImage Solid(int w, int h, QRgb colour) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  return img;
}

// Each early return leaves fd_ at -1, which ok() reports and the other methods check.
TraceReceiver::TraceReceiver(const std::string& title) {
  std::string dir = platform::UserRuntimeDir(true);
  if (dir.empty()) return;
  path_ = dir + "/" + title;
  sockaddr_un addr{};
  // A path as long as the field is refused too, since the zeroed address must keep one byte for
  // the terminator.
  if (path_.size() >= sizeof addr.sun_path) return;
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path_.data(), path_.size());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // bind fails on a path that already exists, such as a socket file left behind.
  unlink(path_.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
}

TraceReceiver::~TraceReceiver() {
  if (fd_ < 0) return;
  close(fd_);
  // Closing a socket does not remove its file.
  unlink(path_.c_str());
}

// Takes in whatever is waiting without blocking, one line per datagram cut at its first NUL, and
// returns the lines gathered since construction.
std::vector<std::string> TraceReceiver::Lines() {
  char buf[70000];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, 0) <= 0) break;
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    lines_.emplace_back(buf, strnlen(buf, static_cast<size_t>(n)));
  }
  return lines_;
}

// seen carries over between rounds, so a line is searched once. The deadline is fixed at the
// start, so unrelated lines do not prolong the wait.
std::string TraceReceiver::WaitForLine(const std::string& needle, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeout_ms));
  size_t seen = 0;
  for (;;) {
    std::vector<std::string> lines = Lines();
    for (; seen < lines.size(); ++seen) {
      if (lines[seen].find(needle) != std::string::npos) return lines[seen];
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fd_ < 0) return {};
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

Receiver::Receiver() : hwnd_(platform::CreateWindowHandle("receiver", platform::Rect{}, this)) {}

Receiver::~Receiver() { platform::DestroyWindowHandle(hwnd_); }

int64_t Receiver::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == WM_DRAWBK) return 0;  // a page under its controls: asked for backgrounds, draws none
  Notice n;
  n.message = msg.message;
  n.lparam = msg.lparam;
  if (msg.message == WM_COMMAND || msg.message == 0x07E8) {
    // The low word is the id and the high word the code: a wparam of 0x00030001 gives id 1 and
    // code 3.
    n.id = static_cast<uint32_t>(msg.wparam & 0xFFFF);
    n.code = static_cast<uint32_t>((msg.wparam >> 16) & 0xFFFF);
  } else if (msg.message == WM_NOTIFY && msg.payload != nullptr) {
    const NMSLIDEREX* nm = static_cast<NotifyPayload*>(msg.payload)->As<NMSLIDEREX>();
    n.id = static_cast<uint32_t>(nm->hdr.idFrom);
    n.code = nm->hdr.code;
    n.pos = nm->nPos;
    // For a slider notice, lparam is replaced by the sender's handle, which comes from the
    // payload.
    n.lparam = nm->hdr.hwndFrom;
  }
  // The probe runs while the message is still being handled, so it sees the state at that moment
  // and not after the event.
  if (probe) n.tracking = probe();
  notices.push_back(n);
  return 0;
}

}  // namespace tesseltest

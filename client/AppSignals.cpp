/*
 * Carries process signals into the Qt event loop and saves widget pictures to disk. OnSignal puts
 * the signal number into g_pipe, and a socket notifier on the read end drains the pipe and calls
 * the callback for each byte.
 */
#include "AppSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPixmap>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <cstdio>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int sig) {
  // write may change errno under the code that was interrupted, so it is put back.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t n = write(g_pipe[1], &byte, 1);
  (void)n;
  errno = saved;
}

}  // namespace

bool InstallSignalPipe(std::function<void(int)> onSignal) {
  // Installed once per process: a later call succeeds but its callback is dropped.
  if (g_pipe[0] >= 0) return true;
  // Non-blocking at both ends: a full pipe cannot stall the handler, and the reading loop ends
  // when the pipe is empty.
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // Owned by the application object, so it goes with it at exit.
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [onSignal = std::move(onSignal)] {
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1) onSignal(byte);
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGUSR1}) sigaction(sig, &sa, nullptr);
  return true;
}

bool GrabToFile(QWidget* widget, const std::string& path) {
  if (!widget || path.empty()) return false;
  const std::string aside = path + ".part";
  const QPixmap picture = widget->grab();
  if (!picture.save(QString::fromStdString(aside), "PNG")) return false;
  if (std::rename(aside.c_str(), path.c_str()) != 0) {
    unlink(aside.c_str());
    return false;
  }
  return true;
}

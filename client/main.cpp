// Vyr: start-up, the main loop, shutdown.
#include <signal.h>

#include <QApplication>
#include <QTimer>

#include <cstdlib>

#include "AppSignals.h"
#include "MainFrm.h"
#include "QivClient.h"
#include "WindowMessages.h"
#include "platform/qt/qtwinmsg.h"

namespace {

// $VYR_GRAB_FILE: where a picture of the main frame goes (tests).
std::string GrabFile() {
  const char* path = std::getenv("VYR_GRAB_FILE");
  return path ? path : "";
}

void OnProcessSignal(int sig) {
  if (sig == SIGUSR1) {
    if (theApp.mMainFrame) GrabToFile(theApp.mMainFrame, GrabFile());
    return;
  }
  // SIGTERM, SIGINT: close the frame the normal way, whoever is logged in (a
  // session's end that is refused ends in SIGKILL, cutting the recordings);
  // before the frame exists, end the login.
  if (theApp.mMainFrame) {
    platform::PostMessage(theApp.mMainFrame->GetSafeHwnd(), kWmClose, kCloseBySystem);
  } else if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->close();
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  platform::qt::InstallMessagePump();
  InstallSignalPipe(OnProcessSignal);

  int rc = 0;
  if (theApp.InitInstance()) {
    if (!GrabFile().empty())
      QTimer::singleShot(0, [] {
        if (theApp.mMainFrame) GrabToFile(theApp.mMainFrame, GrabFile());
      });
    rc = app.exec();
  }
  const int exitCode = theApp.ExitInstance();
  return rc != 0 ? rc : exitCode;
}

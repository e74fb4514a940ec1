#pragma once
// The private world of an application test: ClientEnv's folders, the built
// resources, a private runtime folder (the instance lock), scripted message
// boxes and alerts, quick password hashes. Restores everything when it goes.
#include <sys/stat.h>

#include <QMessageBox>

#include <cstdlib>
#include <string>
#include <vector>

#include "MsgBox.h"
#include "PasswordHash.h"
#include "QivClient.h"
#include "client/support/client_env.h"

class AppEnv {
 public:
  AppEnv() {
    const char* bin = std::getenv("VYR_BINARY_DIR");
    setenv("VYR_RES_DIR", (std::string(bin ? bin : ".") + "/share/vyr").c_str(), 1);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime_ = old != nullptr;
    if (old) oldRuntime_ = old;
    const std::string run = env.root() + "/run";
    mkdir(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    SetPasswordHashIterations(1000);
    SetMessageBoxHook([this](const QString& text, QMessageBox::StandardButtons buttons) {
      boxes.push_back(text.toStdString());
      if (answer != QMessageBox::NoButton) return answer;
      // Unscripted questions are declined: a Yes would open dialogs (the
      // first start's offer to add devices) that the test knows nothing of.
      return (buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    });
    SetDesktopAlertHook([this](const std::string& text) { alerts.push_back(text); });
  }
  ~AppEnv() {
    SetMessageBoxHook({});
    SetDesktopAlertHook({});
    SetPasswordHashIterations(0);
    if (hadRuntime_) setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
  // vyr.ini with the remembered automatic login.
  void RememberLogin(const std::string& extra = "") {
    ClientEnv::WriteFile(env.ini(), "[LoginDlg]\nrememberMe=1\nautoLogin=1\n" + extra);
  }

  ClientEnv env;
  std::vector<std::string> boxes;
  std::vector<std::string> alerts;
  // The answer to every box; NoButton: No where offered, else OK.
  QMessageBox::StandardButton answer = QMessageBox::NoButton;

 private:
  bool hadRuntime_ = false;
  std::string oldRuntime_;
};

// The application object's services without the rest of start-up: vyr.ini,
// the English pack, the database with its default administrator. The
// dialogs under test use them through theApp.
inline bool OpenAppServices() {
  theApp.mIniConfig.path = std::string(std::getenv("VYR_HOME")) + "/vyr.ini";
  theApp.mLangMan.LoadLanguages(1033);
  const std::string db = CDBMan::DatabasePath();
  if (CDBMan::CreateEmptyDatabase(db) != 0 || theApp.mDBMan.Open(db) != 0) return false;
  return theApp.mUserMan.EnsureDefaultAdmin() == 0;
}

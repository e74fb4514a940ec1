#pragma once
// One QApplication for a test executable, made on first use (offscreen).
#include <QApplication>

#include <cstdlib>

inline QApplication* EnsureQtApp() {
  static int argc = 1;
  static char name[] = "vyr_client_ui_test";
  static char* argv[] = {name, nullptr};
  if (QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

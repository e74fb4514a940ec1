/*
 * Creates the QApplication lazily; argc and argv are static because Qt keeps using them.
 */
#include "client/support/qt_app.h"

#include <QApplication>

QApplication* EnsureQtApp() {
  static int argc = 1;
  static char name[] = "vyr-client-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

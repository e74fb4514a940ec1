#pragma once
// The one QApplication of a test process (offscreen in CTest), made on first
// use and kept to the end.
class QApplication;
QApplication* EnsureQtApp();

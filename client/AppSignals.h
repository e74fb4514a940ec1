#pragma once
// Process signals for the program: SIGTERM and SIGINT ask the program to
// close, SIGUSR1 asks for a picture of the main frame. The handler only writes
// the signal number to a pipe; the UI thread reads it (self-pipe), so nothing
// but write(2) runs in signal context. UI thread.
#include <functional>
#include <string>

class QWidget;

// Installs the handlers; onSignal runs on the UI thread with the number.
bool InstallSignalPipe(std::function<void(int)> onSignal);

// Writes a PNG picture of the widget to path: beside it first, then renamed,
// so a reader never sees half a file. False when it could not.
bool GrabToFile(QWidget* widget, const std::string& path);

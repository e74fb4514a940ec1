#pragma once
// Answers the next file dialog that opens (Qt's own, as on a desktop without
// a native one): notes the folder it shows, then cancels it.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

class FileDialogProbe {
 public:
  FileDialogProbe() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (dialog == nullptr || !dialog->isVisible()) continue;
        folder = dialog->directory().absolutePath().toStdString();
        dialog->reject();
        timer_.stop();
        return;
      }
    });
    timer_.start();
  }
  std::string folder;  // "" until a dialog opened

 private:
  QTimer timer_;
};

#pragma once
// Helpers of the widget tests: the offscreen application with the message
// pump, a private resource and runtime folder with PNG fixtures, and a
// message window that records what reaches it.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qt/qtwinmsg.h"
#include "platform/winmsg.h"
#include "support/temp_dir.h"

namespace widgetstest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "vyr_widgets_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto* a = new QApplication(argc, argv);
    platform::qt::InstallMessagePump();
    return a;
  }();
  return *app;
}

// Declared first in a fixture, so that its widgets come after the application.
struct AppGuard {
  AppGuard() { App(); }
};

// $VYR_RES_DIR and $XDG_RUNTIME_DIR in a fresh folder for the object's life.
class ScopedResDir {
 public:
  ScopedResDir() {
    std::string tmpl = vyrtest::TempTemplate("vyr-widgets");
    const char* made = mkdtemp(tmpl.data());
    root_ = made != nullptr ? made : "/tmp";
    std::filesystem::create_directories(root_ + "/res");
    std::filesystem::create_directories(root_ + "/rt");
    Save("VYR_RES_DIR", &old_res_, &had_res_);
    Save("XDG_RUNTIME_DIR", &old_rt_, &had_rt_);
    setenv("VYR_RES_DIR", (root_ + "/res").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/rt").c_str(), 1);
  }
  ~ScopedResDir() {
    Restore("VYR_RES_DIR", old_res_, had_res_);
    Restore("XDG_RUNTIME_DIR", old_rt_, had_rt_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ScopedResDir(const ScopedResDir&) = delete;
  ScopedResDir& operator=(const ScopedResDir&) = delete;

  // Writes img under res/ (folders made) in the given format; the full path.
  std::string Write(const std::string& rel, const QImage& img, const char* format = "PNG") const {
    const std::string path = root_ + "/res/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    img.save(QString::fromStdString(path), format);
    return path;
  }
  std::string Path(const std::string& rel) const { return root_ + "/res/" + rel; }

 private:
  static void Save(const char* name, std::string* old, bool* had) {
    if (const char* v = getenv(name)) {
      *had = true;
      *old = v;
    }
  }
  static void Restore(const char* name, const std::string& old, bool had) {
    if (had) {
      setenv(name, old.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::string root_, old_res_, old_rt_;
  bool had_res_ = false, had_rt_ = false;
};

inline QImage Solid(int w, int h, QColor c, QImage::Format format = QImage::Format_ARGB32) {
  QImage img(w, h, format);
  img.fill(c);
  return img;
}

struct Received {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
};

// A widget bound to a message window that records every message.
class RecordingWidget : public QWidget, public platform::IWindowHandler {
 public:
  explicit RecordingWidget(QWidget* parent = nullptr) : QWidget(parent) {
    platform::qt::SetWidgetHandler(this, this);
  }
  ~RecordingWidget() override { platform::qt::ReleaseWindowFor(this); }
  HWND hwnd() { return platform::qt::WindowFor(this); }
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    got.push_back({msg.message, msg.wparam, msg.lparam});
    return 0;
  }
  std::vector<Received> got;
};

inline QImage Shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace widgetstest

#pragma once
// Helpers of the in-process program tests: modal dialogs driven from inside
// their own loops, a measure of how much a pane's picture moved, and a time
// of day today.
#include <QApplication>
#include <QColor>
#include <QDate>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>

namespace clienttest {

// Each step waits until the active modal dialog is of its type and ready,
// then acts once, from a timer of its own.
class ModalScript {
 public:
  ModalScript() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
  }
  template <class Dlg>
  void Then(std::function<bool(Dlg&)> ready, std::function<void(Dlg&)> act) {
    steps_.push_back([ready, act](QWidget* modal) {
      auto* dlg = dynamic_cast<Dlg*>(modal);
      if (!dlg || !ready(*dlg)) return std::function<void()>();
      return std::function<void()>([dlg, act] { act(*dlg); });
    });
  }
  bool Done() const { return steps_.empty(); }

 private:
  void Tick() {
    if (steps_.empty()) return;
    std::function<void()> act = steps_.front()(QApplication::activeModalWidget());
    if (!act) return;
    steps_.pop_front();
    QTimer::singleShot(0, act);
  }
  QTimer timer_;
  std::deque<std::function<std::function<void()>(QWidget*)>> steps_;
};

// Share of the pixels whose colour moved by more than a little.
inline double ChangedShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60)
        ++changed;
    }
  }
  return static_cast<double>(changed) / (a.width() * a.height());
}

// hour:minute:00 today, local time. Today as the pages read it: time() reads a
// coarser clock, which can stand on the other side of midnight.
inline time_t TodayAt(int hour, int minute) {
  const QDate today = QDate::currentDate();
  std::tm tm{};
  tm.tm_year = today.year() - 1900;
  tm.tm_mon = today.month() - 1;
  tm.tm_mday = today.day();
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

}  // namespace clienttest

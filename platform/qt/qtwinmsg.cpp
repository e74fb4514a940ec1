#include "platform/qt/qtwinmsg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QVariant>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>

#include <atomic>

namespace platform::qt {

namespace {

const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives as long as the process: the wake hook may fire from other threads at
// any time, also while the application shuts down.
class Pump : public QObject {
 public:
  Pump() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Run(); });
  }

  void Wake() {
    if (pending_.exchange(true)) return;  // one queued event serves any number of wake-ups
    if (QCoreApplication::instance() == nullptr) return;
    auto* e = new QEvent(kPumpEvent);
    // Published through an atomic of ours: the event is made on the waking
    // thread and read on the UI thread, and Qt's queue hands it over through
    // locks that a race detector cannot see.
    posted_.store(e, std::memory_order_release);
    QCoreApplication::postEvent(this, e);
  }

  bool event(QEvent* e) override {
    if (e != posted_.load(std::memory_order_acquire) || e->type() != kPumpEvent) return QObject::event(e);
    posted_.store(nullptr, std::memory_order_relaxed);
    Run();
    return true;
  }

  void Run() {
    pending_ = false;
    // Armed before the handlers run: one that opens a nested loop (a modal
    // question) returns only when it closes, and the window timers must tick
    // inside that loop. A tick there calls Run again, which re-arms for the
    // dues the handlers left; what this pass leaves re-arms below.
    ArmForNextTimer();
    // A bounded number of passes, so that a flood of posts cannot starve
    // Qt's own events; what is left re-arms the pump.
    for (int pass = 0; pass < 64; ++pass) {
      int n = PumpWindowMessages(0);
      if (n < 0) {
        QCoreApplication::quit();
        break;
      }
      if (n == 0) break;
      if (pass == 63) Wake();
    }
    ArmForNextTimer();
  }

  void ArmForNextTimer() {
    int next = NextWindowTimerMs();
    if (next >= 0) {
      timer_.start(next);
    } else {
      timer_.stop();
    }
  }

 private:
  std::atomic<bool> pending_{false};
  std::atomic<QEvent*> posted_{nullptr};  // the pump event in the queue, if any
  QTimer timer_;
};

Pump* g_pump = nullptr;  // UI thread

// Child object of a bound widget: keeps the client rectangle in step and
// destroys the handle with the widget. The program and each library may link
// their own copy of this binding, so the tie between widget and handle lives
// in Qt's object tree (an object name and a property), never in a map of one
// copy: every copy sees the bindings the others made.
constexpr char kBindingName[] = "vyr.winmsg.binding";
constexpr char kHandleProperty[] = "vyr.winmsg.hwnd";

class Binding : public QObject {
 public:
  Binding(QWidget* widget, WindowHandle hwnd) : QObject(widget), widget_(widget), hwnd_(hwnd) {
    setObjectName(kBindingName);
    widget->setProperty(kHandleProperty, QVariant::fromValue<quint32>(hwnd));
    widget->installEventFilter(this);
  }
  ~Binding() override {
    if (widget_) widget_->setProperty(kHandleProperty, QVariant());
    DestroyWindowHandle(hwnd_);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == widget_ && e->type() == QEvent::Resize) {
      QSize s = static_cast<QResizeEvent*>(e)->size();
      SetClientRect(hwnd_, Rect{0, 0, s.width(), s.height()});
    }
    return false;
  }

 private:
  QPointer<QWidget> widget_;
  WindowHandle hwnd_;
};

QObject* BindingOf(const QWidget* widget) {
  if (widget == nullptr) return nullptr;
  return widget->findChild<QObject*>(kBindingName, Qt::FindDirectChildrenOnly);
}

}  // namespace

void InstallMessagePump() {
  if (g_pump != nullptr) return;
  g_pump = new Pump;
  Pump* pump = g_pump;
  SetWindowQueueWakeHook([pump] { pump->Wake(); });
  pump->Wake();  // serve what was queued before the hook existed
}

int PumpNow() {
  int total = 0;
  for (;;) {
    int n = PumpWindowMessages(0);
    if (n < 0) return -1;
    if (n == 0) return total;
    total += n;
  }
}

WindowHandle WindowFor(QWidget* widget) {
  if (widget == nullptr) return 0;
  if (WindowHandle hwnd = FindWindowFor(widget)) return hwnd;
  Rect rc{0, 0, widget->width(), widget->height()};
  WindowHandle hwnd = CreateWindowHandle(widget->objectName().toStdString(), rc, nullptr);
  if (hwnd == 0) return 0;
  new Binding(widget, hwnd);
  return hwnd;
}

WindowHandle FindWindowFor(const QWidget* widget) {
  if (BindingOf(widget) == nullptr) return 0;
  return widget->property(kHandleProperty).value<quint32>();
}

QWidget* WidgetFor(WindowHandle hwnd) {
  if (hwnd == 0 || !IsWindow(hwnd)) return nullptr;
  // A few hundred widgets at most; a paint asks this once per borrowed background.
  for (QWidget* w : QApplication::allWidgets()) {
    QVariant v = w->property(kHandleProperty);
    if (v.isValid() && v.value<quint32>() == hwnd) return w;
  }
  return nullptr;
}

bool SetWidgetHandler(QWidget* widget, IWindowHandler* handler) {
  WindowHandle hwnd = WindowFor(widget);
  return hwnd != 0 && SetWindowHandler(hwnd, handler);
}

void ReleaseWindowFor(QWidget* widget) {
  delete BindingOf(widget);
}

}  // namespace platform::qt

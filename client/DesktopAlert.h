#pragma once
// The desktop alert: a frameless tool window at the bottom right of the
// primary screen, title "Message", opacity 200/255, closed after 3,000 ms.
// It never takes the focus and never blocks. UI thread.
#include <QString>
#include <QWidget>

class DesktopAlert : public QWidget {
 public:
  // Makes and shows one alert; it deletes itself when it closes.
  static DesktopAlert* Show(const QString& text);

  static constexpr int kCloseMs = 3000;
  static constexpr int kOpacity = 200;

 private:
  explicit DesktopAlert(const QString& text);
};

#pragma once
// The about box (dialog 100): the version and build time; five quick
// double-clicks on the icon switch the debug trace. UI thread.
#include <QDialog>

#include <cstdint>

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // A double-click on the icon (control 3021), timed by platform::Tick32.
  void OnIconDoubleClick();

  static constexpr uint32_t kWindowMs = 5000;
  static constexpr int kClicks = 5;

  uint32_t mLastClick = 0;
  int mClickCount = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

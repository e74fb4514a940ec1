#pragma once
// The view inside the main frame: hosts the live console page and up to four
// playback pages, one shown at a time. UI thread.
#include <QWidget>

#include "PlayerPageHost.h"
#include "platform/winmsg.h"

class ConsolePage;
class PlayerPageEx;

class CChildView : public QWidget, public platform::IWindowHandler {
 public:
  explicit CChildView(QWidget* parent = nullptr);
  ~CChildView() override;

  // Makes the console page (dialog 310) and shows it. False when it cannot.
  bool Create();

  void ShowPlayerPage0() { ShowPlayerPage(0); }
  void ShowPlayerPage1() { ShowPlayerPage(1); }
  void ShowPlayerPage2() { ShowPlayerPage(2); }
  void ShowPlayerPage3() { ShowPlayerPage(3); }
  void ShowPlayerPage(int n);
  // Back to the live view: the console shown, drawing re-enabled, the
  // playback pages deleted 100 ms later (view timer 100).
  void PreClose();
  void LayoutPages();

  ConsolePage* GetConsolePage() const { return mConsolePage; }
  PlayerPageEx* GetPlayerPage(int n) const { return (n >= 0 && n < kPages) ? mPlayerPages[n] : nullptr; }

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  static constexpr int kPages = 4;
  static constexpr uint32_t kDeletePagesTimer = 100;
  static constexpr uint32_t kDeletePagesMs = 100;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetShownCamerasDecoding(bool on);
  // The playback pages' bindings to the application and to this view.
  PlayerPageHost MakePlayerPageHost();
  void DeletePlayerPages();

  ConsolePage* mConsolePage = nullptr;
  PlayerPageEx* mPlayerPages[kPages] = {};
  bool mDeletePending = false;
};

#pragma once
// Splitter: a narrow frameless window owned by the console page (a window of
// its own, not a child) holding one image button (id 103) that fills it.
// Each click flips it between collapsed and expanded, swaps the "push" and
// "pull" images and posts the side-panel message to the target window.
// UI thread.
#include <QDialog>

#include "imagebutton.h"
#include "platform/winmsg.h"

class Splitter : public QDialog, public platform::IWindowHandler {
 public:
  static constexpr int kButtonId = 103;

  // owner: the window that owns the splitter (may be null).
  explicit Splitter(QWidget* owner = nullptr);
  ~Splitter() override;

  // The window told about collapsing (kMsgSidePanel, wparam 1 collapsed, 0
  // expanded); 0 for none.
  void SetTarget(HWND target) { m_hWndTarget = target; }
  bool IsCollapsed() const { return m_bCollapsed; }
  ImageButton* Button() { return &m_button; }

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void SetButtonImages();

  HWND m_hWndTarget = 0;
  ImageButton m_button;
  bool m_bCollapsed = false;
};

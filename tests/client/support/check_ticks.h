#pragma once
// Counts a window timer's ticks while a dialog checks or hashes a password,
// to show that the window is served meanwhile.
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "platform/winmsg.h"

// Counts a window timer's ticks while `checking` holds, and of them those
// with the busy sign up (ok disabled, the wait cursor on the window).
struct CheckTicks : platform::IWindowHandler {
  QWidget* window = nullptr;
  QWidget* ok = nullptr;
  std::function<bool()> checking;
  int duringCheck = 0, busyShown = 0;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    if (msg.message != platform::WM_TIMER || !checking()) return 0;
    ++duringCheck;
    if (!ok->isEnabled() && window->cursor().shape() == Qt::WaitCursor) ++busyShown;
    return 0;
  }
  // Clicks ok with a 5 ms window timer running; the click returns once the
  // dialog has the answer.
  void Click() {
    const platform::WindowHandle hwnd = platform::CreateWindowHandle("check ticks", {}, this);
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(platform::SetTimer(hwnd, 7, 5));
    QTest::mouseClick(ok, Qt::LeftButton);
    platform::KillTimer(hwnd, 7);
    platform::DestroyWindowHandle(hwnd);
    EXPECT_GT(duringCheck, 0) << "the window timers stood still during the check";
    EXPECT_EQ(busyShown, duringCheck);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_NE(window->cursor().shape(), Qt::WaitCursor);
  }
};

#pragma once
// The week grid of a record schedule: 7 day rows (Sunday first) by 48
// half-hour columns. A left drag sets the slots it meets, a right drag clears
// them; after a drag that met a cell the notify window gets the notify
// message (wParam 0, lParam 0). UI thread.
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winmsg.h"

class CWeekTimeWnd : public QWidget {
 public:
  static constexpr int kLabelWidth = 48;
  static constexpr int kHeaderHeight = 24;
  static constexpr int kDays = 7;
  static constexpr int kSlots = 48;
  static constexpr int kMaskBytes = 42;

  struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
  };

  explicit CWeekTimeWnd(QWidget* parent = nullptr);

  // Slot n of day d: bit n % 8 of byte d * 6 + n / 8.
  static bool SlotSet(const uint8_t* mask, int day, int slot);
  static void SetSlot(uint8_t* mask, int day, int slot, bool on);

  // Cell (day, slot) of the current client size, inside its grid lines
  // (right and bottom exclusive).
  Rect CellRect(int day, int slot) const;
  int CellWidth() const { return (width() - kLabelWidth) / kSlots; }
  int RowHeight() const { return (height() - kHeaderHeight) / kDays; }

  // The hour labels of the header at the current size, each centred over its
  // hour and kept inside the grid's columns: every hour when they fit apart,
  // else every second, third, fourth, sixth or twelfth hour.
  struct HourLabel {
    int hour;
    QString text;
    QRect rect;  // the text's own width, the header's height
  };
  std::vector<HourLabel> HourLabels() const;
  // The font of the labels and day names.
  static QFont LabelFont();
  static constexpr int kLabelGap = 4;  // pixels at least between two labels

  std::array<uint8_t, kMaskBytes> mMask{};
  std::array<std::string, kDays> mDayNames;
  platform::WindowHandle mNotifyWnd = 0;
  uint32_t mNotifyMsg = 0;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  Rect DragRect() const;
  bool Meets(const Rect& cell, const Rect& drag) const;
  // Sets or clears every slot that the drag rectangle meets; true when any.
  bool ApplyDrag(bool on);

  bool mLeftDrag = false;
  bool mRightDrag = false;
  QPoint mStart;
  QPoint mCursor;
};

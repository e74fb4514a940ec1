/*
 * Shows a week of half-hour slots as a grid and lets the mouse set or clear them. A press starts a
 * drag, moves update its far corner, and painting previews the result without touching mMask. Only
 * the release writes the bits, through ApplyDrag(), and then posts the notify message. Painting
 * and applying share CellRect(), DragRect() and Meets(), so the preview shows the same cells that
 * the release changes.
 */
#include "CWeekTimeWnd.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

const QColor kSet(0, 205, 205);
const QColor kOddHour(238, 238, 238);
const QColor kLine(0, 0, 255);

// QRect's two-point constructor takes inclusive corners while Rect's right and bottom are
// exclusive, hence the -1.
QRect ToQRect(const CWeekTimeWnd::Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

}  // namespace

CWeekTimeWnd::CWeekTimeWnd(QWidget* parent) : QWidget(parent) {
  static const char* const kDigits[kDays] = {"日", "一", "二", "三", "四", "五", "六"};
  for (int d = 0; d < kDays; ++d) mDayNames[d] = std::string("星期") + kDigits[d];
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::StrongFocus);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
}

bool CWeekTimeWnd::SlotSet(const uint8_t* mask, int day, int slot) {
  // Six bytes hold the 48 slots of a day. Day 1 at 09:30 is slot 19: byte 6 + 2 = 8, bit 3.
  // Nothing checks the range, so callers keep day within 0 to 6 and slot within 0 to 47.
  return (mask[day * 6 + slot / 8] >> (slot % 8)) & 1;
}

void CWeekTimeWnd::SetSlot(uint8_t* mask, int day, int slot, bool on) {
  uint8_t& byte = mask[day * 6 + slot / 8];
  const uint8_t bit = static_cast<uint8_t>(1u << (slot % 8));
  byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

CWeekTimeWnd::Rect CWeekTimeWnd::CellRect(int day, int slot) const {
  // At a width of 1008 a column is 20 pixels, so slot 2 runs from 89 to 107, right exclusive. In a
  // very small window right can fall to left or below it; Meets() and the painting both pass over
  // such a cell.
  const int cw = CellWidth(), rh = RowHeight();
  return {kLabelWidth + slot * cw + 1, kHeaderHeight + day * rh + 1, kLabelWidth + (slot + 1) * cw - 1,
          kHeaderHeight + (day + 1) * rh - 1};
}

CWeekTimeWnd::Rect CWeekTimeWnd::DragRect() const {
  Rect r{std::min(mStart.x(), mCursor.x()), std::min(mStart.y(), mCursor.y()), std::max(mStart.x(), mCursor.x()),
         std::max(mStart.y(), mCursor.y())};
  // A click without movement would give an empty rectangle that meets nothing; one pixel is enough
  // to hit the cell under the cursor.
  if (r.right <= r.left) r.right = r.left + 1;
  if (r.bottom <= r.top) r.bottom = r.top + 1;
  return r;
}

bool CWeekTimeWnd::Meets(const Rect& cell, const Rect& drag) const {
  // Rectangles that merely share an edge do not meet, as right and bottom are exclusive.
  return std::max(cell.left, drag.left) < std::min(cell.right, drag.right) &&
         std::max(cell.top, drag.top) < std::min(cell.bottom, drag.bottom);
}

QFont CWeekTimeWnd::LabelFont() {
  QFont font(QStringLiteral("新宋体"));
  font.setPointSize(10);
  return font;
}

std::vector<CWeekTimeWnd::HourLabel> CWeekTimeWnd::HourLabels() const {
  const int hourWidth = 2 * CellWidth();
  const int left = kLabelWidth + 1, right = kLabelWidth + kSlots * CellWidth() - 1;
  const QFontMetrics metrics(LabelFont());
  std::vector<HourLabel> labels;
  // The first step whose labels all fit wins. Each step divides 24, so the labels stay evenly
  // spaced over the day. If even 12 fails, the labels built for it so far are returned.
  for (int step : {1, 2, 3, 4, 6, 12}) {
    labels.clear();
    bool apart = true;
    for (int hour = 0; hour < 24 && apart; hour += step) {
      const QString text = QString::asprintf("%02d:00", hour);
      const int width = metrics.horizontalAdvance(text) + 2;
      const int centre = kLabelWidth + hour * hourWidth + hourWidth / 2;
      QRect rect(centre - width / 2, 0, width, kHeaderHeight);
      if (rect.left() < left) rect.moveLeft(left);
      if (rect.right() > right) rect.moveRight(right);
      // A label wider than the columns is still outside after both moves, which this test catches.
      // QRect::right() is inclusive, so after a label ending at 100 the next may start at 105,
      // leaving the four pixels of kLabelGap.
      apart = rect.left() >= left && rect.right() <= right &&
              (labels.empty() || rect.left() - labels.back().rect.right() > kLabelGap);
      labels.push_back({hour, text, rect});
    }
    if (apart) return labels;
  }
  return labels;
}

void CWeekTimeWnd::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  const int w = width(), h = height();
  dc.fillRect(rect(), Qt::white);
  const int cw = CellWidth(), rh = RowHeight();
  dc.setFont(LabelFont());
  dc.setPen(QPen(kLine, 1));
  const std::vector<HourLabel> labels = HourLabels();
  for (const HourLabel& label : labels) dc.drawText(label.rect, Qt::AlignCenter | Qt::TextSingleLine, label.text);
  dc.drawLine(0, 0, kLabelWidth, kHeaderHeight);
  // An hour's line stops below the header where a label spans it.
  const auto underLabel = [&labels](int x) {
    return std::any_of(labels.begin(), labels.end(),
                       [x](const HourLabel& l) { return x >= l.rect.left() && x <= l.rect.right(); });
  };
  for (int i = 0; i < kSlots; ++i) {
    const int x = kLabelWidth + i * cw;
    // Even columns begin an hour and may reach the top; half-hour lines start below the header.
    dc.drawLine(x, i % 2 == 0 && !underLabel(x) ? 0 : kHeaderHeight, x, h);
  }
  // Drawn one pixel inward: at a width of 1008 the grid ends at 1008, while the last visible
  // column is 1007.
  dc.drawLine(kLabelWidth + kSlots * cw - 1, kHeaderHeight, kLabelWidth + kSlots * cw - 1, h);
  for (int r = 0; r <= kDays; ++r) {
    const int y = kHeaderHeight + r * rh - (r == kDays ? 1 : 0);
    dc.drawLine(0, y, w, y);
  }
  for (int d = 0; d < kDays; ++d) {
    dc.drawText(QRect(0, kHeaderHeight + d * rh, kLabelWidth, rh), Qt::AlignCenter | Qt::TextSingleLine,
                QString::fromStdString(mDayNames[d]));
  }
  const bool dragging = mLeftDrag || mRightDrag;
  const Rect drag = DragRect();
  for (int d = 0; d < kDays; ++d) {
    for (int s = 0; s < kSlots; ++s) {
      const Rect cell = CellRect(d, s);
      // Slots 2 and 3 of each group of four form an odd hour, such as 01:00 to 02:00, and get the
      // gray shade.
      const QColor background = (s % 4 >= 2) ? kOddHour : QColor(Qt::white);
      bool on = SlotSet(mMask.data(), d, s);
      // Inside the rectangle a left drag previews set slots, a right drag cleared ones.
      if (dragging && Meets(cell, drag)) on = mLeftDrag;
      if (cell.right > cell.left && cell.bottom > cell.top) dc.fillRect(ToQRect(cell), on ? kSet : background);
    }
  }
  dc.setPen(QPen(kLine, 1));
  dc.drawRect(0, 0, w - 1, h - 1);
}

void CWeekTimeWnd::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (e->button() == Qt::LeftButton) {
    mStart = mCursor = p;
    mLeftDrag = true;
    update();
  } else if (e->button() == Qt::RightButton && !mLeftDrag) {
    mStart = mCursor = p;
    mRightDrag = true;
    update();
  }
}

void CWeekTimeWnd::mouseMoveEvent(QMouseEvent* e) {
  if (!mLeftDrag && !mRightDrag) return;
  mCursor = e->position().toPoint();
  update();
}

bool CWeekTimeWnd::ApplyDrag(bool on) {
  const Rect drag = DragRect();
  bool any = false;
  for (int d = 0; d < kDays; ++d) {
    for (int s = 0; s < kSlots; ++s) {
      if (!Meets(CellRect(d, s), drag)) continue;
      SetSlot(mMask.data(), d, s, on);
      // Counts a met cell even if its bit already had the wanted value, so the notify message does
      // not prove a change.
      any = true;
    }
  }
  return any;
}

void CWeekTimeWnd::mouseReleaseEvent(QMouseEvent* e) {
  const bool left = e->button() == Qt::LeftButton && mLeftDrag;
  const bool right = e->button() == Qt::RightButton && mRightDrag;
  if (!left && !right) return;
  // The release position becomes the final corner and must be stored before ApplyDrag() computes
  // the rectangle.
  mCursor = e->position().toPoint();
  (left ? mLeftDrag : mRightDrag) = false;
  const bool any = ApplyDrag(left);
  update();
  if (any && mNotifyWnd) platform::PostMessage(mNotifyWnd, mNotifyMsg, 0, 0);
}

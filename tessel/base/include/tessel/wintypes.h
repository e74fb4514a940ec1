#pragma once
// The Windows-shaped value types of the skinned controls' interface: integer
// names, colours as 0x00BBGGRR, and rectangles whose right and bottom edges
// are exclusive (unlike QRect's).
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <type_traits>

#include "platform/winmsg.h"

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t COLORREF;  // 0x00BBGGRR
typedef uint64_t WPARAM;
typedef int64_t LPARAM;
typedef int64_t LRESULT;
// A resource module: a non-zero id from Tessel's registry (tessel/resmodule.h).
typedef uint32_t HINSTANCE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
constexpr WPARAM MAKEWPARAM(uint16_t low, uint16_t high) {
  return static_cast<WPARAM>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}

using CPoint = QPoint;

struct CSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const CSize&) const = default;
};

// A rectangle with exclusive right and bottom edges.
struct CRect : platform::Rect {
  CRect() = default;
  CRect(int l, int t, int r, int b) : platform::Rect{l, t, r, b} {}
  explicit CRect(const QRect& q) : platform::Rect{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  // Left and top inclusive, right and bottom exclusive.
  bool PtInRect(const QPoint& p) const { return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom; }
  QPoint TopLeft() const { return QPoint(left, top); }
  QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
  bool operator==(const CRect&) const = default;
};

// Window messages the controls send (the Windows numbers, kept).
inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t BN_DOUBLECLICKED = 5;

// The header of a WM_NOTIFY record.
struct NMHDR {
  HWND hwndFrom = 0;
  uintptr_t idFrom = 0;
  UINT code = 0;
};

// The payload of a message that carries one kind of record by address
// (WM_DRAWBK): the record belongs to the sender and is valid during the send.
template <typename T>
class RecordPayload final : public platform::MessagePayload {
 public:
  explicit RecordPayload(T* record) : record_(record) {}
  T* record() const { return record_; }

 private:
  T* record_;
};

// The payload of WM_NOTIFY: the sender's record reached through its header,
// the record's first member. Read hdr()->code, then take the record of that
// code with As<T>(). Borrowed for the send.
class NotifyPayload final : public platform::MessagePayload {
 public:
  explicit NotifyPayload(NMHDR* hdr) : hdr_(hdr) {}
  NMHDR* hdr() const { return hdr_; }
  template <typename T>
  T* As() const {
    static_assert(std::is_standard_layout_v<T>, "a notification record starts with its NMHDR");
    return reinterpret_cast<T*>(hdr_);
  }

 private:
  NMHDR* hdr_;
};

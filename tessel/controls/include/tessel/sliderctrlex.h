#pragma once
// CSliderCtrlEx: a horizontal skinned slider. The part of the track left of
// the thumb is filled with a skin image; the thumb has four state images
// (normal, hover, pressed, disabled). A press or drag moves the position to
// the cursor at once and notifies the receiver with WM_NOTIFY: code 5 on the
// press and on every move while pressed, code 8 on the release. UI thread.
#include <array>

#include "tessel/basewnd.h"
#include "tessel/painter.h"

inline constexpr UINT TB_THUMBTRACK = 5;
inline constexpr UINT TB_ENDTRACK = 8;

// Carried by WM_NOTIFY (wparam: the control id; payload: a NotifyPayload
// borrowed for the send).
struct NMSLIDEREX {  // standard layout: the header first
  NMHDR hdr;
  int nPos = 0;
};

class TESSEL_API CSliderCtrlEx : public CBaseWnd {
 public:
  CSliderCtrlEx();
  ~CSliderCtrlEx() override;

  // Stores the five image ids and loads them; TRUE.
  BOOL SetImage(UINT normal, UINT hover, UINT pressed, UINT disabled, UINT track);
  // The maximum becomes the larger of the two; the position is clamped;
  // repaints only when bRedraw is set.
  void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
  // Clamped to the range; no notification.
  void SetPos(int nPos);
  int GetPos() const { return m_nPos; }
  int GetRangeMin() const { return m_nRangeMin; }
  int GetRangeMax() const { return m_nRangeMax; }
  void SetMargin(CRect rcThumb, CRect rcTrack);
  // The slider holds the capture (between a press on it and the release).
  BOOL IsTracking() const { return HasCapture() ? TRUE : FALSE; }

 protected:
  void UpdateImage();
  CRect GetThumbRect() const;
  int GetPosFromPoint(CPoint point) const;

  void Draw(CDC* pDC) override;
  LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam) override;
  BOOL OnSetCursor(CPoint point) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;

  int m_nRangeMin = 0;
  int m_nRangeMax = 100;
  int m_nPos = 0;
  std::array<CBitmap, 5> m_bmpImage;  // thumb normal, hover, pressed, disabled; track fill
  std::array<UINT, 5> m_nImageID{};
  CRect m_rcThumbMargin;
  CRect m_rcTrackMargin;  // only left and right are read
  BOOL m_bThumbHover = FALSE;

 private:
  void Notify(UINT code, int pos);
  // Thumb half width and the centres at the minimum and the maximum.
  void TrackGeometry(int* half, int* x0, int* x1) const;
};

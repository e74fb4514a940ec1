#pragma once
// CCheckBox: a check box whose 20-pixel box is drawn by the style and whose
// caption, 20 pixels in and centred vertically, has its own text and
// background colours and size. UI thread.
#include <QCheckBox>

#include "tessel/wintypes.h"

class CCheckBox : public QCheckBox {
 public:
  static constexpr int kBoxWidth = 20;

  explicit CCheckBox(QWidget* parent = nullptr);

  void SetTextColor(COLORREF c) { m_clrText = c; update(); }
  void SetBkColor(COLORREF c) { m_clrBk = c; update(); }
  // Tenths of a point; below 1 keeps the widget's font.
  void SetFontSize(int tenths) { m_nFontSize = tenths; update(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  COLORREF m_clrText = RGB(0, 0, 0);
  COLORREF m_clrBk = RGB(255, 255, 255);
  int m_nFontSize = 0;
};

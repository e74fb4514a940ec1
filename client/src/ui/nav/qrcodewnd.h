#pragma once
// CQRCodeWnd: shows its text as a QR Code symbol on the largest square
// centred in the window: a white square holding the symbol and its quiet
// zone of four modules (readers find no symbol without it), each module a
// whole number of pixels where the square allows; the rest is button face.
// UI thread only.
#include <QWidget>

#include "stringex.h"

class QPainter;

class CQRCodeWnd : public QWidget {
 public:
  explicit CQRCodeWnd(QWidget* parent = nullptr);
  ~CQRCodeWnd() override;

  // Stores the text and schedules a repaint, only when it differs from the
  // stored one (compared case-sensitively).
  void SetText(const CStringEx& text);
  const CStringEx& GetText() const { return m_strText; }

  // Encodes `text` and draws the symbol with its quiet zone on the square of
  // side min(width, height) centred in `target`. 0 when drawn, -1 when the text
  // cannot be encoded (nothing is drawn then).
  static int DrawQRCode(const char* text, const QRect& target, QPainter& dc);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CStringEx m_strText;
};

#pragma once
// CLSButton: a button drawn from a strip of four equally wide images
// (normal, hover, pressed, locked) with one colour see-through. Locked shows
// the fourth image and ignores presses; latched keeps the hover image after
// the pointer leaves. Optional tooltip and cursor. Clicks reach the parent
// as WM_COMMAND. UI thread.
#include <QAbstractButton>
#include <QCursor>
#include <QImage>
#include <string>

#include "tessel/wintypes.h"

class CLSButton : public QAbstractButton {
 public:
  explicit CLSButton(QWidget* parent = nullptr);

  // Loads the strip (mid greys become the palette's 3D colours, as a
  // bitmap loaded with the system's colour mapping); image size = (width /
  // 4, height); hover and latched = latched; the button keeps its top-left
  // corner and takes the image size. A file that does not load leaves the
  // button without images.
  void SetBitmapFile(const std::string& path, COLORREF transparent, bool latched);
  void SetToolTipText(const QString& text) { setToolTip(text); }
  void SetLocked(bool locked) { m_bLocked = locked; update(); }
  bool IsLocked() const { return m_bLocked; }
  // A cursor shown over the button; cleared by UseDefaultCursor.
  void SetCustomCursor(const QCursor& cursor);
  void UseDefaultCursor();
  bool IsHover() const { return m_bHover; }
  // The strip index the button shows now: 3 locked, 2 pressed, 1 hover, 0.
  int ImageIndex() const;
  QSize ImageSize() const { return m_szImage; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QImage m_strip;  // transparent colour already made see-through
  COLORREF m_clrTransparent = 0;
  bool m_bLocked = false;
  bool m_bHover = false;
  bool m_bLatched = false;
  bool m_bCustomCursor = false;
  QSize m_szImage;
};

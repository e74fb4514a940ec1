#pragma once
// ImageButton: a button drawn from up to three images (normal, hover,
// pressed) over the matching piece of a background window's last painted
// picture, optionally with its text in white. A click goes to the parent as
// WM_COMMAND (BN_CLICKED) and as Qt's clicked(). The control id is the
// objectName. UI thread.
#include <QAbstractButton>
#include <QPointer>
#include <string>

#include "gdiplusbitmap.h"

class ImageButton : public QAbstractButton {
 public:
  // Option bits.
  static constexpr uint8_t kNoHover = 0x01;
  static constexpr uint8_t kNoPressed = 0x02;
  static constexpr uint8_t kDrawText = 0x04;

  explicit ImageButton(QWidget* parent = nullptr);

  // Loads the normal image; when that fails nothing else happens. Otherwise
  // loads the hover and pressed images (failures leave them empty) and
  // sizes the button to the normal image, keeping its position.
  void SetImages(const std::string& normal, const std::string& hover, const std::string& pressed);

  void SetOptions(uint8_t options) { m_nOptions = options; update(); }
  uint8_t GetOptions() const { return m_nOptions; }
  // The window whose painted picture the button copies its background from
  // (asked with the background request at each paint); null for none.
  void SetBkSource(QWidget* source) { m_pBkSource = source; update(); }

  bool IsHover() const { return m_bHover; }
  bool IsPressed() const { return m_bPressed; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void DrawBackground(QPainter& dc);

  CGdiPlusBitmap m_normal, m_hover, m_pressed;
  bool m_bHover = false;
  bool m_bPressed = false;
  uint8_t m_nOptions = 0;
  QPointer<QWidget> m_pBkSource;
};

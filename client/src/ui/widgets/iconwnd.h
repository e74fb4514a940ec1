#pragma once
// CIconWnd: a small child window shaped like its image: every pixel whose
// 32-bit ARGB value equals the key colour is cut out of the window. It paints
// red, then the image at its own size; it can hide itself on a click. An
// image of nothing but the key colour leaves the window hidden and
// unclickable. UI thread.
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <string>

class CIconWnd : public QWidget {
 public:
  static constexpr int kId = 1001;

  explicit CIconWnd(QWidget* parent = nullptr);

  // Places the window (objectName "1001", shown) in the parent, stores the
  // key colour and sets the image; false for a null parent.
  bool Create(const std::string& path, uint32_t key, const QRect& rect, QWidget* parent);
  // Stores the path; when the file exists and is no folder, loads it and
  // shapes the window. Other pixel formats are converted to 32-bit ARGB
  // first. Always true.
  bool SetImageFile(const std::string& path);

  void SetHideOnClick(bool on) { m_bHideOnClick = on; }
  // The shape of a picture: the pixels whose ARGB value differs from key.
  static QRegion RegionOf(const QImage& image, uint32_t key);

  void setVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  uint32_t m_key = 0;
  std::string m_path;
  bool m_bHideOnClick = false;
  bool m_bEmptyShape = false;  // Qt reads an empty mask as none: stay hidden instead
  bool m_bWantVisible = false;
};

#pragma once
// The small overlay icon of a video pane: a child window shaped like its
// image, every pixel whose 32-bit ARGB value equals the key colour cut out.
// It paints red, then the image at its own size. A missing image leaves the
// window unshaped (red). An image of nothing but the key colour leaves it
// unseen. UI thread.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <string>

class PaneIconWnd : public QWidget {
 public:
  static constexpr int kId = 1001;

  explicit PaneIconWnd(QWidget* parent);

  // Places the window (objectName "1001") in its parent, stores the key and
  // sets the image.
  void Create(const std::string& path, uint32_t key, const QRect& rect);
  void SetImageFile(const std::string& path);
  bool HasImage() const { return !mImage.isNull(); }
  void setVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  uint32_t mKey = 0;
  QImage mImage;
  bool mEmptyShape = false;  // Qt reads an empty mask as none: stay hidden instead
};

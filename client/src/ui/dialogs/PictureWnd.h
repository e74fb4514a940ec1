#pragma once
// A child window that shows one picture file centred, and sends message 3031
// to its parent's message window when double-clicked. UI thread.
#include <QWidget>
#include <string>

#include "PictureHolderEx.h"

class CPictureWnd : public QWidget {
 public:
  // Sent (wparam 0, lparam 0) to the parent on a double-click.
  static constexpr uint32_t kMsgDoubleClick = 3031;

  explicit CPictureWnd(QWidget* parent = nullptr);

  // Loads the file; on success keeps the path and repaints. False when the
  // file does not open or decode (the previous picture stays).
  bool ShowFile(const std::string& path);
  void DrawPicture(QPainter& dc);
  // Keep shape: a picture larger than the window is scaled down with its own
  // proportions instead of stretched over the window. Off at first.
  void SetKeepShape(bool on) { mKeepShape = on; }

  CPictureHolderEx& Holder() { return mHolder; }
  const std::string& FilePath() const { return mFilePath; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  // The erase colour, RGB(2, 2, 2).
  static QColor EraseColor() { return QColor(2, 2, 2); }

  std::string mFilePath;
  CPictureHolderEx mHolder;
  bool mKeepShape = false;
};

#pragma once
// CImageListEx: an indexed list of icons that all share one size, as the
// navigation control draws them. Copyable; UI thread only.
#include <QPixmap>
#include <QSize>

#include <vector>

class QPainter;

class CImageListEx {
 public:
  CImageListEx(int cx, int cy);

  // Appends an icon; its index, or -1 (nothing added) when its size is not
  // the list's icon size.
  int Add(const QPixmap& icon);
  int GetImageCount() const { return static_cast<int>(m_images.size()); }
  QSize GetIconSize() const { return m_size; }
  // Null for an index out of range.
  const QPixmap* GetImage(int index) const;

 private:
  QSize m_size;
  std::vector<QPixmap> m_images;
};

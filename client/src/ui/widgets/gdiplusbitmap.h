#pragma once
// CGdiPlusBitmap: holds one decoded image (null at start and after a failed
// load). UI thread or any one thread at a time.
#include <QImage>
#include <string>

class CGdiPlusBitmap {
 public:
  // Drops the held image, then decodes the file (PNG, BMP and the other
  // formats Qt reads); true when an image came back.
  bool LoadFile(const std::string& path);
  bool IsNull() const { return m_image.isNull(); }
  const QImage& Image() const { return m_image; }

 private:
  QImage m_image;
};

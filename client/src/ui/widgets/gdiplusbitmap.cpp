/*
 * Decodes picture files through QImage and treats an empty path as a failure.
 */
#include "gdiplusbitmap.h"

bool CGdiPlusBitmap::LoadFile(const std::string& path) {
  m_image = QImage();
  if (path.empty()) return false;
  return m_image.load(QString::fromStdString(path));
}

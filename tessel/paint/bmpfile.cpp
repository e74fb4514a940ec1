/*
 * Loads a BMP through Qt and brings whatever depth it had to 32-bit pixels.
 */
#include "bmpfile.h"

namespace tessel {

QImage LoadBitmapFile(const std::string& path) {
  QImage img;
  if (path.empty() || !img.load(QString::fromStdString(path), "BMP") || img.isNull()) return QImage();
  return img.convertToFormat(QImage::Format_RGB32);
}

}  // namespace tessel

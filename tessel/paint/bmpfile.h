#pragma once
// Loading a bitmap file as the controls use it (Format_RGB32), without a trace.
#include <QImage>
#include <string>

namespace tessel {

// A null image when the file does not load as a BMP.
QImage LoadBitmapFile(const std::string& path);

}  // namespace tessel

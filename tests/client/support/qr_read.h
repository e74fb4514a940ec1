#pragma once
// Reads a QR code symbol out of a picture with zbarimg, an independent
// decoder: the symbol's raw bytes, or an error text starting with "!".
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

inline std::string ReadQrCode(const QImage& picture) {
  QTemporaryDir dir;
  const QString file = dir.filePath("symbol.png");
  if (!picture.save(file)) return "!cannot save";
  QProcess zbar;
  zbar.start("zbarimg", {"-q", "--raw", "-Sbinary", file});
  if (!zbar.waitForFinished(60000)) return "!zbarimg did not run";
  return zbar.readAllStandardOutput().toStdString();
}

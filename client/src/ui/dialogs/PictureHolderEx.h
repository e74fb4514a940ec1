#pragma once
// One picture file held decoded. UI thread.
#include <QImage>
#include <QSize>
#include <string>

class QPainter;
class QRect;

class CPictureHolderEx {
 public:
  // Decoding stops above this many MiB, so a huge or hostile file cannot
  // exhaust memory.
  static constexpr int kAllocationLimitMb = 128;

  CPictureHolderEx() = default;
  virtual ~CPictureHolderEx() = default;

  // False when the file cannot be opened (a folder, missing, unreadable); the
  // path is kept once it opened. The current picture is replaced only when
  // the new one decodes, so a bad file leaves the previous one shown.
  bool Load(const std::string& path);
  bool HasPicture() const { return !mPicture.isNull(); }
  // Pixels; (0, 0) without a picture.
  QSize GetSizeInPixels() const;
  // The whole picture stretched into rect (an empty rect: its own size at
  // the origin); false without a picture.
  bool Render(QPainter& dc, const QRect& rect) const;
  // Own size centred with white margins when it fits, else stretched.
  bool DrawCentered(QPainter& dc, const QRect& rect) const;
  // As DrawCentered, but a picture larger than the rectangle is scaled down
  // to fit it with its own shape, centred, the rest white. False without a
  // picture.
  bool DrawFitted(QPainter& dc, const QRect& rect) const;

  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
  QImage mPicture;
};

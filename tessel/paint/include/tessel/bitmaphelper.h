#pragma once
// BMP files: bitmap information blocks, writing a bitmap as a BMP file,
// rewriting a file in another colour depth, and the size of a file.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tessel/color.h"
#include "tessel/tesselexport.h"
#include "tessel/wintypes.h"

struct BITMAPINFOHEADER {
  DWORD biSize;
  int32_t biWidth;
  int32_t biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

inline constexpr DWORD BI_RGB = 0;

// A zero-filled bitmap information block: the header followed by its colour
// table. Owned by the caller.
class BitmapInfoBlock {
 public:
  explicit BitmapInfoBlock(size_t size) : bytes_(size, 0) {}
  size_t size() const { return bytes_.size(); }
  BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(bytes_.data()); }
  const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(bytes_.data()); }
  const uint8_t* bytes() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

class TESSEL_API CBitmapHelper {
 public:
  virtual ~CBitmapHelper();

  // Writes the bitmap as a BMP file in its own depth (1, 8, 16, 24 or 32 bits
  // by the image's format). 1 on success, 0 on any failure (a null bitmap,
  // the file cannot be created or written); a file already created stays as
  // far as it was written.
  static int CreateBMPFile(const std::string& file, HBITMAP bitmap);
  // Rewrites a BMP file in bit_count bits per pixel (1, 4, 8, 16, 24 or 32).
  // 1 when the file loaded (also when it already had that depth), 0 when it
  // did not load or the depth is not one of those.
  static int ConvertBmp(const std::string& file, int bit_count);
  // Width and height of a BMP file; (-1, -1) when it does not load.
  static CSize GetSize(const std::string& file);
  // No effect.
  static void ChangeHue(HBITMAP bitmap, int hue, DWORD key, DWORD use_key);
  // No effect; 0.
  static int ResizeBmpFile(const std::string& file, CSize size);

 protected:
  // The block for a bitmap: its depth (planes x bits per pixel) rounded up to
  // 1, 4, 8, 16, 24 or 32 sets the colour table (2^c entries below 24, none at
  // 24, one entry's room at 32) and the image size; the header keeps the
  // bitmap's own bit count. An empty block for a null bitmap.
  static BitmapInfoBlock CreateBitmapInfoStruct(HBITMAP bitmap);
  static BitmapInfoBlock CreateBmpInfo(int width, int height, WORD bit_count);
};

/*
 * Saves images as BMP files and rewrites such files in another colour depth. An image is first
 * brought into a pixel format whose rows match a BMP depth, MakeBlock then fills a header for that
 * depth, and BuildFile turns image and header into one byte vector for WriteNewFile. BuildFile
 * copies rows by the header's bit count and does not look at the image's format, so both must come
 * from the same conversion. Nothing is kept between calls.
 */
#include "tessel/bitmaphelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cstring>

namespace {

// Rounds up to the next depth a BMP can have, so 15 gives 16; anything above 24, such as 48 or 64,
// ends at 32.
int RoundDepth(int bits) {
  if (bits <= 1) return 1;
  if (bits <= 4) return 4;
  if (bits <= 8) return 8;
  if (bits <= 16) return 16;
  if (bits <= 24) return 24;
  return 32;
}

BitmapInfoBlock MakeBlock(int width, int height, WORD planes, WORD bit_count, int c) {
  // c must be a result of RoundDepth, because it is used as a shift count. At 8 bits the block
  // takes 40 + 4 * 256 = 1064 bytes.
  size_t size = c == 24 ? 40 : c == 32 ? 44 : 40 + 4 * (size_t{1} << c);
  BitmapInfoBlock block(size);
  BITMAPINFOHEADER& h = block.get()->bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = planes;
  h.biBitCount = bit_count;
  h.biCompression = BI_RGB;
  h.biClrUsed = c < 24 ? (DWORD{1} << c) : 0;
  // Rows are padded to a multiple of 32 bits: 5 pixels at 24 bits are 120 bits, rounded up to 128,
  // so 16 bytes a row. The 64-bit arithmetic keeps width * c from overflowing an int.
  h.biSizeImage = static_cast<DWORD>((((static_cast<int64_t>(width) * c + 31) & ~int64_t{31}) / 8) * height);
  return block;
}

// The image in one of the formats a BMP file holds, by depth.
QImage InBmpFormat(const QImage& image, int c) {
  switch (c) {
    case 1:
      // Format_MonoLSB is converted too, since a BMP row keeps its leftmost pixel in the highest
      // bit, as Format_Mono does.
      return image.format() == QImage::Format_Mono ? image
                                                   : image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    case 4: {
      // The sixteen colours of the classic palette.
      static const QList<QRgb> kVga = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                       0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                       0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
      // QImage has no 4-bit format, so the pixels stay one index per byte and BuildFile packs
      // them. An image with at most sixteen colours keeps its own palette; others are matched to
      // the nearest classic colour.
      if (image.format() == QImage::Format_Indexed8 && image.colorCount() <= 16) return image;
      return image.convertToFormat(QImage::Format_Indexed8, kVga, Qt::ThresholdDither);
    }
    case 8:
      // Format_Grayscale8 carries no colour table, and the conversion to Format_Indexed8 supplies
      // the one BuildFile writes.
      return image.format() == QImage::Format_Indexed8
                 ? image
                 : image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    case 16:
      return image.convertToFormat(QImage::Format_RGB555);
    case 24:
      // BGR888 stores blue first, the byte order of a 24-bit BMP, so rows can be copied unchanged.
      return image.convertToFormat(QImage::Format_BGR888);
    default:
      return image.convertToFormat(QImage::Format_RGB32);
  }
}

// The depth a bitmap is written in: its own where a BMP file has it.
int OwnDepth(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
      return 8;
    case QImage::Format_RGB555:
    case QImage::Format_RGB16:
      return 16;
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
      return 24;
    default:
      return 32;
  }
}

void PutLe(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  // Lowest byte first: 0x1234 in two bytes goes out as 0x34, 0x12.
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The file's bytes: file header, information header, colour table, bits
// (bottom-up rows padded to four bytes), each field little-endian.
std::vector<uint8_t> BuildFile(const QImage& img, const BitmapInfoBlock& block) {
  const BITMAPINFOHEADER& h = block.get()->bmiHeader;
  const int c = RoundDepth(h.biBitCount);
  const uint32_t table = 4 * h.biClrUsed;
  std::vector<uint8_t> out;
  out.reserve(14 + 40 + table + h.biSizeImage);
  out.push_back('B');
  out.push_back('M');
  PutLe(&out, 14 + 40 + table + h.biSizeImage, 4);
  PutLe(&out, 0, 4);
  // Offset of the pixel data from the start of the file; with 256 colours it is 14 + 40 + 1024 =
  // 1078.
  PutLe(&out, 14 + 40 + table, 4);
  PutLe(&out, h.biSize, 4);
  PutLe(&out, static_cast<uint32_t>(h.biWidth), 4);
  PutLe(&out, static_cast<uint32_t>(h.biHeight), 4);
  PutLe(&out, h.biPlanes, 2);
  PutLe(&out, h.biBitCount, 2);
  PutLe(&out, h.biCompression, 4);
  PutLe(&out, h.biSizeImage, 4);
  PutLe(&out, 0, 4);
  PutLe(&out, 0, 4);
  PutLe(&out, h.biClrUsed, 4);
  PutLe(&out, h.biClrImportant, 4);
  const QList<QRgb> colours = img.colorTable();
  for (uint32_t i = 0; i < h.biClrUsed; ++i) {
    // The table must have exactly biClrUsed entries or the pixel offset above would be wrong, so
    // missing ones are filled with black. A 4-bit image with 10 colours gets 6 such entries, and a
    // 16-bit image gets 65536.
    QRgb q = (c <= 8 && i < static_cast<uint32_t>(colours.size())) ? colours[static_cast<int>(i)] : 0;
    out.push_back(static_cast<uint8_t>(qBlue(q)));
    out.push_back(static_cast<uint8_t>(qGreen(q)));
    out.push_back(static_cast<uint8_t>(qRed(q)));
    out.push_back(0);
  }
  const int w = img.width(), rows = img.height();
  const size_t stride = ((static_cast<size_t>(w) * c + 31) & ~size_t{31}) / 8;
  const size_t bits_at = out.size();
  // The zero fill supplies the row padding and is also needed by the 4-bit case, which only ORs
  // bits in.
  out.resize(bits_at + stride * static_cast<size_t>(rows), 0);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* src = img.constScanLine(y);
    // BMP rows run from the bottom up: with 3 rows, image row 0 lands in file row 2.
    uint8_t* dst = out.data() + bits_at + stride * static_cast<size_t>(rows - 1 - y);
    switch (c) {
      case 1:
        memcpy(dst, src, (static_cast<size_t>(w) + 7) / 8);
        break;
      case 4:
        for (int x = 0; x < w; ++x) dst[x / 2] |= static_cast<uint8_t>((src[x] & 0x0F) << (x % 2 ? 0 : 4));
        // The even pixel takes the high half of the byte, so indices 3 and 10 become 0x3A.
        break;
      case 8:
        memcpy(dst, src, static_cast<size_t>(w));
        break;
      case 16:
        memcpy(dst, src, static_cast<size_t>(w) * 2);
        break;
      case 24:
        memcpy(dst, src, static_cast<size_t>(w) * 3);
        break;
      default:
        for (int x = 0; x < w; ++x) {
          memcpy(dst + 4 * x, src + 4 * x, 3);  // B, G, R; the fourth byte stays 0
        }
        break;
    }
  }
  return out;
}

bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A signal interrupted the call before it wrote anything, so the same bytes are tried again.
    // Short writes are handled by advancing done.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure as well, otherwise the loop could spin without progress.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a write error only at close, so its result counts too.
  if (close(fd) != 0) ok = false;
  return ok;
}

// The bit count in a BMP file's header; 0 when it cannot be read.
int FileBitCount(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  QByteArray head = f.read(30);
  if (head.size() < 30 || head[0] != 'B' || head[1] != 'M') return 0;
  // The bit count sits 14 bytes into the information header, which follows the 14-byte file
  // header. The casts stop a byte above 127 from being sign-extended.
  return static_cast<uint8_t>(head[28]) | (static_cast<uint8_t>(head[29]) << 8);
}

bool LoadBmp(const std::string& path, QImage* out) {
  return out->load(QString::fromStdString(path), "BMP") && !out->isNull();
}

}  // namespace

CBitmapHelper::~CBitmapHelper() = default;

BitmapInfoBlock CBitmapHelper::CreateBitmapInfoStruct(HBITMAP bitmap) {
  if (bitmap == nullptr || bitmap->isNull()) return BitmapInfoBlock(0);
  const int bits = bitmap->depth();
  return MakeBlock(bitmap->width(), bitmap->height(), 1, static_cast<WORD>(bits), RoundDepth(bits));
}

BitmapInfoBlock CBitmapHelper::CreateBmpInfo(int width, int height, WORD bit_count) {
  return MakeBlock(width, height, 1, bit_count, RoundDepth(bit_count));
}

int CBitmapHelper::CreateBMPFile(const std::string& file, HBITMAP bitmap) {
  if (bitmap == nullptr || bitmap->isNull()) return 0;
  QImage img = InBmpFormat(*bitmap, OwnDepth(*bitmap));
  // The block is made from the converted image, not from the caller's: a 64-bit source is already
  // RGB32 here, and the header must say 32 to match the rows.
  BitmapInfoBlock block = CreateBitmapInfoStruct(&img);
  return WriteNewFile(file, BuildFile(img, block)) ? 1 : 0;
}

int CBitmapHelper::ConvertBmp(const std::string& file, int bit_count) {
  QImage img;
  if (!LoadBmp(file, &img)) return 0;
  // The depth is read from the file itself because a 4-bit file has no QImage format of that depth
  // to be recognised by once loaded.
  if (FileBitCount(file) == bit_count) return 1;
  switch (bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      return 0;  // a header with a depth outside these would make a file nobody reads
  }
  QImage converted = InBmpFormat(img, bit_count);
  BitmapInfoBlock block = CreateBmpInfo(converted.width(), converted.height(), static_cast<WORD>(bit_count));
  WriteNewFile(file, BuildFile(converted, block));
  return 1;
}

CSize CBitmapHelper::GetSize(const std::string& file) {
  QImage img;
  if (!LoadBmp(file, &img)) return CSize{-1, -1};
  return CSize{img.width(), img.height()};
}

void CBitmapHelper::ChangeHue(HBITMAP, int, DWORD, DWORD) {}

int CBitmapHelper::ResizeBmpFile(const std::string&, CSize) { return 0; }

/*
 * Supplies the renderer defaults that a platform renderer overrides, and turns a decoded picture
 * into a JPEG file. Most defaults just report failure, while the stretch flag and zoom factor are
 * plain state kept for derived classes. A snapshot runs in a fixed order: check the picture,
 * convert it to packed BGR, patch odd edges, encode in memory, write the file. It uses no renderer
 * state, only its arguments and local buffers.
 */
#include "videorenderbase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "debugtrace.h"
#include "savejpegtomemory.h"
#include "yv12converter.h"

CVideoRenderBase::~CVideoRenderBase() = default;

int CVideoRenderBase::IsInited() {
  // A string literal is never null, so its negation is false and the assertion fires whenever this
  // default is reached.
  CDT_ASSERT(!"CVideoRenderBase::IsInited");
  return 0;
}

int CVideoRenderBase::Init(HWND, int, int) {
  CDT_ASSERT(!"CVideoRenderBase::Init");
  return -1;
}

int CVideoRenderBase::UnInit() {
  CDT_ASSERT(!"CVideoRenderBase::UnInit");
  return -1;
}

int CVideoRenderBase::Draw(tagVideoDecodeOutputInfo*) { return -1; }

int CVideoRenderBase::DrawYV12(unsigned char*, int, int, int) {
  CDT_ASSERT(!"CVideoRenderBase::DrawYV12");
  return -1;
}

int CVideoRenderBase::DrawReserved(int, int, int, int) { return -1; }

int CVideoRenderBase::Redraw() {
  CDT_ASSERT(!"CVideoRenderBase::Redraw");
  return -1;
}

int CVideoRenderBase::SetStretch(int) {
  CDT_ASSERT(!"CVideoRenderBase::SetStretch");
  return -1;
}

int CVideoRenderBase::IsStretch() { return m_bStretch; }

int CVideoRenderBase::SetMargins(int, int, int, int) {
  CDT_ASSERT(!"CVideoRenderBase::SetMargins");
  return -1;
}

int CVideoRenderBase::SnapshotToFile(int, int, int, const char*, int) {
  CDT_ASSERT(!"CVideoRenderBase::SnapshotToFile");
  return -1;
}

int CVideoRenderBase::SetZoom(const float& zoom) {
  m_fZoom = zoom;
  return 0;
}

namespace {

bool SnapshotPictureValid(const tagVideoDecodeOutputInfo* info) {
  if (!info || !info->pY || !info->pU || !info->pV) return false;
  const int w = info->nWidth;
  const int h = info->nHeight;
  if (w <= 0 || h <= 0 || w > CVideoRenderBase::kMaxSnapshotSide || h > CVideoRenderBase::kMaxSnapshotSide) {
    return false;
  }
  // Rounded up for odd widths: 5 pixels need 3 chroma samples. The converter reads both chroma
  // planes with nUStride.
  return info->nYStride >= w && info->nUStride >= (w + 1) / 2;
}

// The converter fills whole 2 x 2 blocks; an odd last column or row repeats
// its neighbour so the picture has no black seam.
void FillOddEdges(unsigned char* rgb, int w, int h) {
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  if (w & 1) {
    // Columns go first and skip an odd last row, which then copies a finished row, corner
    // included. For 5 x 3, column 4 of rows 0 and 1 is filled, then row 2 repeats row 1.
    for (int r = 0; r < (h & ~1); ++r) {
      unsigned char* px = rgb + r * rowBytes + static_cast<size_t>(w - 1) * 3;
      if (w > 1) std::memcpy(px, px - 3, 3);
    }
  }
  if (h & 1) {
    unsigned char* last = rgb + static_cast<size_t>(h - 1) * rowBytes;
    if (h > 1) std::memcpy(last, last - rowBytes, rowBytes);
  }
}

bool WriteWhole(const char* path, const unsigned char* data, unsigned long size) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // Closing flushes buffered bytes and can fail on a full disk, so its result counts. It stands
  // first so that a short write still closes the file.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) std::remove(path);  // no partial snapshot
  return ok;
}

}  // namespace

int CVideoRenderBase::Snapshot(const tagVideoDecodeOutputInfo* info, const char* path, int /*quality*/) {
  if (!path || !*path || !SnapshotPictureValid(info)) {
    CDT_TRACE(3)("CVideoRenderBase::Snapshot refused picture");
    return -1;
  }
  const int w = info->nWidth;
  const int h = info->nHeight;
  // Sized from the picture: a fixed 4K buffer would overflow on larger ones.
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  // Zeroed because the converter leaves odd edges unwritten; a side of one pixel has no neighbour
  // to copy and stays black.
  auto* rgb = static_cast<unsigned char*>(std::calloc(bytes, 1));
  if (!rgb) return -1;
  CDT_TRACE(5)("CVideoRenderBase::Snapshot");

  CYV12Converter::YV12ToBGR24(rgb, info->pY, info->pU, info->pV, w, h, info->nYStride, info->nUStride, w,
                              info->nColorMatrix);
  FillOddEdges(rgb, w, h);

  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  int rc = -1;
  if (SaveJpegToMemory(100, &jpeg, &jpegSize, w, h, 3, rgb) == 0 && jpegSize > 0) {
    rc = WriteWhole(path, jpeg, jpegSize) ? 0 : -1;
  }
  std::free(jpeg);
  CDT_TRACE(5)("save jpg");
  std::free(rgb);
  return rc;
}

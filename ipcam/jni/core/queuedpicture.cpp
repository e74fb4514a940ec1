/*
 * Copies the three planes of a decoded picture into one owned buffer and later presents that copy
 * as a decoder output record. Reserve has to make room for BytesFor's result before CopyFrom,
 * which does not grow the buffer itself.
 */
#include "queuedpicture.h"

#include <cstring>
#include <new>

size_t QueuedPicture::BytesFor(const tagVideoDecodeOutputInfo& info) {
  if (info.nHeight <= 0 || info.nYStride <= 0 || info.nUStride <= 0 || info.nVStride <= 0) return 0;
  // Chroma rows round up for odd heights: height 5 with strides 8, 4 and 4 needs 5 * 8 + 3 * 8 =
  // 64 bytes.
  const size_t chromaRows = static_cast<size_t>(info.nHeight + 1) / 2;
  return static_cast<size_t>(info.nHeight) * info.nYStride +
         chromaRows * (static_cast<size_t>(info.nUStride) + info.nVStride);
}

bool QueuedPicture::Reserve(size_t bytes) {
  if (data && capacity >= bytes) return true;
  data.reset(new (std::nothrow) unsigned char[bytes]);
  // After a failed allocation the old buffer is gone too, so the capacity drops to 0.
  capacity = data ? bytes : 0;
  return data != nullptr;
}

bool QueuedPicture::CopyFrom(const tagVideoDecodeOutputInfo& info) {
  const size_t bytes = BytesFor(info);
  if (bytes == 0 || !data || capacity < bytes) return false;
  const size_t chromaRows = static_cast<size_t>(info.nHeight + 1) / 2;
  const size_t yBytes = static_cast<size_t>(info.nHeight) * info.nYStride;
  const size_t uBytes = chromaRows * info.nUStride;
  std::memcpy(data.get(), info.pY, yBytes);
  std::memcpy(data.get() + yBytes, info.pU, uBytes);
  std::memcpy(data.get() + yBytes + uBytes, info.pV, chromaRows * info.nVStride);
  width = info.nWidth;
  height = info.nHeight;
  yStride = info.nYStride;
  uStride = info.nUStride;
  vStride = info.nVStride;
  return true;
}

void QueuedPicture::Describe(tagVideoDecodeOutputInfo* info) const {
  info->Clear();
  info->nWidth = width;
  info->nHeight = height;
  info->nYStride = yStride;
  info->nUStride = uStride;
  info->nVStride = vStride;
  // The pointers hold only until Reserve replaces the buffer or the picture is destroyed.
  info->pY = data.get();
  info->pData = info->pY;
  info->nDataSize = static_cast<unsigned>(width) * static_cast<unsigned>(height) * 3u / 2u;
  info->pU = info->pY + static_cast<size_t>(yStride) * height;
  info->pV = info->pU + static_cast<size_t>(uStride) * ((height + 1) / 2);
}

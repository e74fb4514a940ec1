#pragma once
// A decoded picture copied out of the decoder for paced drawing: the planes
// back to back (Y, Cb, Cr) with the geometry they were copied with, so a
// picture is drawn as it was decoded even after the stream changed size.
#include <cstddef>
#include <memory>

#include "videodecoder.h"

struct QueuedPicture {
  std::unique_ptr<unsigned char[]> data;
  size_t capacity = 0;
  int width = 0;
  int height = 0;
  int yStride = 0;
  int uStride = 0;
  int vStride = 0;

  // The three planes of info with their strides; 0 for a picture without a
  // height or strides.
  static size_t BytesFor(const tagVideoDecodeOutputInfo& info);
  // Grows the buffer to at least bytes (the contents are not kept); false when
  // memory runs out.
  bool Reserve(size_t bytes);
  // Copies the planes and geometry of info; false, with nothing copied, when
  // the buffer is smaller.
  bool CopyFrom(const tagVideoDecodeOutputInfo& info);
  // A record of the copy; its planes point into data.
  void Describe(tagVideoDecodeOutputInfo* info) const;
};

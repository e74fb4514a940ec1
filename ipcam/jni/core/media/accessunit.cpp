#include "accessunit.h"

#include "nalkinds.h"
#include "videodecoder.h"

namespace {

// Calls fn(nal, size) for each NAL unit behind a 3- or 4-byte start code;
// stops when fn returns true and answers whether it did.
template <typename Fn>
bool ForEachNal(const unsigned char* data, int len, Fn fn) {
  if (data == nullptr || len <= 0) return false;
  auto nextStart = [&](int from) {
    for (int i = from; i + 3 <= len; ++i) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return len;
  };
  int at = nextStart(0);
  while (at < len) {
    const int nal = at + 3;
    int next = nextStart(nal);
    int end = next;
    // The zero of a 4-byte start code belongs to the next one.
    while (end > nal && next < len && data[end - 1] == 0) --end;
    if (end > nal && fn(data + nal, end - nal)) return true;
    at = next;
  }
  return false;
}

using nalkinds::IsFirstSlice;
using nalkinds::IsH265;
using nalkinds::IsSliceType;
using nalkinds::NalType;
using nalkinds::OpensPicture;

}  // namespace

bool AccessUnit::StartsPicture(int codec, const unsigned char* data, int len, bool heldHasSlice) {
  bool starts = false;
  ForEachNal(data, len, [&](const unsigned char* nal, int size) {
    const int type = NalType(codec, nal);
    if (IsSliceType(codec, type)) {
      starts = heldHasSlice && IsFirstSlice(codec, nal, size);
      return true;
    }
    if (heldHasSlice && OpensPicture(codec, type)) {
      starts = true;
      return true;
    }
    return false;
  });
  return starts;
}

bool AccessUnit::HasKeyFrame(int codec, const unsigned char* data, int len) {
  return ForEachNal(data, len, [&](const unsigned char* nal, int size) {
    if (IsH265(codec)) return size >= 2 && VideoDecoder::IsH265IFrame(const_cast<unsigned char*>(nal)) != 0;
    return size >= 2 && VideoDecoder::IsH264IFrame(const_cast<unsigned char*>(nal)) != 0;
  });
}

bool AccessUnit::HasSlice(int codec, const unsigned char* data, int len) {
  // Most frames are one slice behind a 4-byte start code: no scan for them.
  if (data != nullptr && len > 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1 &&
      IsSliceType(codec, NalType(codec, data + 4))) {
    return true;
  }
  return ForEachNal(data, len, [&](const unsigned char* nal, int) { return IsSliceType(codec, NalType(codec, nal)); });
}

bool AccessUnit::Append(int codec, const unsigned char* data, int len, uint32_t timestamp) {
  if (data == nullptr || len <= 0 || len > kMaxBytes - Size()) return false;
  if (bytes_.empty() || !hasSlice_) timestamp_ = timestamp;
  bytes_.insert(bytes_.end(), data, data + len);
  if (!hasSlice_) hasSlice_ = HasSlice(codec, data, len);
  return true;
}

void AccessUnit::Clear() {
  bytes_.clear();
  hasSlice_ = false;
  timestamp_ = 0;
}

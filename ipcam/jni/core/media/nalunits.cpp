#include "nalunits.h"

#include <cstring>

#include "accessunit.h"
#include "nalkinds.h"
#include "videodecoder.h"

namespace {

using nalkinds::IsFirstSlice;
using nalkinds::IsH265;
using nalkinds::IsSliceType;
using nalkinds::NalType;
using nalkinds::OpensPicture;

int StartCodeAt(const unsigned char* data, int len) {
  if (len >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) return 4;
  if (len >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return 3;
  return 0;
}

// The first 00 00 01 at or after from (its first zero), len when none. The
// scan jumps from one 01 byte to the next.
int NextCode(const unsigned char* data, int len, int from) {
  int p = from + 2;
  while (p < len) {
    const void* hit = std::memchr(data + p, 1, static_cast<size_t>(len - p));
    if (hit == nullptr) return len;
    p = static_cast<int>(static_cast<const unsigned char*>(hit) - data);
    if (data[p - 1] == 0 && data[p - 2] == 0) return p - 2;
    // Neither of the next two bytes can end a start code: this one is no zero.
    p += 3;
  }
  return len;
}

constexpr int kH264NalIdrSlice = 5;
constexpr int kH264NalDelimiter = 9;

}  // namespace

void NalUnits::Scan(int codec, const unsigned char* data, int len) {
  codec_ = codec;
  len_ = len;
  units_.clear();
  framed_ = false;
  if (data == nullptr || len <= 0) return;
  auto add = [&](int start, int header, int end, bool last) {
    NalUnit unit;
    unit.start = start;
    unit.header = header;
    unit.end = end;
    int nalEnd = end;
    if (!last) {
      while (nalEnd > header && data[nalEnd - 1] == 0) --nalEnd;
    }
    unit.nalEnd = nalEnd;
    if (end > header) unit.type = NalType(codec, data + header);
    units_.push_back(unit);
  };
  const int sc = StartCodeAt(data, len);
  if (sc == 0) {
    add(0, 0, len, true);
    return;
  }
  framed_ = true;
  int start = 0;
  int header = sc;
  for (;;) {
    int at = NextCode(data, len, header);
    if (at >= len) break;
    // A zero in front makes it a 4-byte code, the zero not the unit's.
    if (at > header && data[at - 1] == 0) --at;
    add(start, header, at, false);
    start = at;
    header = at + StartCodeAt(data + at, len - at);
  }
  add(start, header, len, true);
}

bool NalUnits::StartsPicture(const unsigned char* data, bool heldHasSlice) const {
  if (!framed_) return AccessUnit::StartsPicture(codec_, data, len_, heldHasSlice);
  for (const NalUnit& u : units_) {
    const int size = u.nalEnd - u.header;
    if (size <= 0) continue;
    if (IsSliceType(codec_, u.type)) return heldHasSlice && IsFirstSlice(codec_, data + u.header, size);
    if (heldHasSlice && OpensPicture(codec_, u.type)) return true;
  }
  return false;
}

bool NalUnits::HasKeyFrame(const unsigned char* data) const {
  if (!framed_) return AccessUnit::HasKeyFrame(codec_, data, len_);
  for (const NalUnit& u : units_) {
    if (u.nalEnd - u.header < 2) continue;
    unsigned char* nal = const_cast<unsigned char*>(data + u.header);
    if ((IsH265(codec_) ? VideoDecoder::IsH265IFrame(nal) : VideoDecoder::IsH264IFrame(nal)) != 0) return true;
  }
  return false;
}

bool NalUnits::HasSlice(const unsigned char* data) const {
  if (!framed_) return AccessUnit::HasSlice(codec_, data, len_);
  // As AccessUnit: a slice type behind a leading 4-byte code counts as it is.
  if (len_ > 5 && units_.front().header == 4) {
    const int first = IsH265(codec_) ? (data[4] >> 1) & 0x3F : data[4] & 0x1F;
    if (IsSliceType(codec_, first)) return true;
  }
  for (const NalUnit& u : units_) {
    if (u.nalEnd > u.header && IsSliceType(codec_, u.type)) return true;
  }
  return false;
}

bool NalUnits::IsRecordKeyFrame(const unsigned char* data) const {
  if (codec_ != VideoDecoder::kCodecH264) return false;
  for (const NalUnit& u : units_) {
    const int size = u.end - u.header;
    if (size <= 0 || u.type == kH264NalDelimiter) continue;
    // IsH264IFrame reads the second byte of a slice.
    if (size < 2 && u.type != 7) continue;
    if (VideoDecoder::IsH264IFrame(const_cast<unsigned char*>(data + u.header)) == 0) continue;
    if (u.type == kH264NalIdrSlice && (data[u.header + 1] & 0x80) == 0) continue;
    return true;
  }
  return false;
}

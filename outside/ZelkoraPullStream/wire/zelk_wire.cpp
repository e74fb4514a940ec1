/*
 * Turns messages, frames, events, talk data and hex text into byte strings and back, with integers
 * as little-endian u32. A sender builds a payload with one of the payload encoders and wraps it
 * with EncodeMessage. A receiver passes incoming bytes to MessageReader::Feed, calls Next until it
 * stops returning kMessage, then hands each payload to the decoder for its type. Only
 * MessageReader keeps state between calls, and it has no lock.
 */
#include "zelk_wire.h"

#include <cstring>

namespace zelk::wire {

// Reads through unsigned char because a signed char of 0x80 or more would sign-extend and spoil
// the higher bytes. Bytes 10 01 00 00 (hex) give 0x110, or 272. The caller guarantees four
// readable bytes.
uint32_t GetU32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void PutU32(std::string* out, uint32_t v) {
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  out->append(b, 4);
}

// The caller keeps payload within kMaxPayload, since Next answers kError above it.
std::string EncodeMessage(MsgType type, std::string_view payload) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  PutU32(&out, static_cast<uint32_t>(type));
  PutU32(&out, static_cast<uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

void MessageReader::Feed(const void* data, size_t size) {
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  buf_.append(static_cast<const char*>(data), size);
}

// An incomplete message stays buffered and *out is untouched. After kError nothing is consumed, so
// further calls return kError again.
MessageReader::Result MessageReader::Next(Message* out) {
  size_t avail = buf_.size() - pos_;
  if (avail < kHeaderSize) return Result::kNeedMore;
  uint32_t type = GetU32(buf_.data() + pos_);
  uint32_t len = GetU32(buf_.data() + pos_ + 4);
  // Checked before waiting for the payload, so a bad length never makes the reader buffer towards
  // it.
  if (type < static_cast<uint32_t>(MsgType::kRequest) ||
      type > static_cast<uint32_t>(MsgType::kTalkData) || len > kMaxPayload) {
    return Result::kError;
  }
  // Subtracting is safe from wrap-around because avail is at least kHeaderSize here.
  if (avail - kHeaderSize < len) return Result::kNeedMore;
  out->type = static_cast<MsgType>(type);
  out->payload.assign(buf_, pos_ + kHeaderSize, len);
  pos_ += kHeaderSize + len;
  // Compact once the consumed part dominates, so a long stream stays small.
  if (pos_ > 65536 && pos_ * 2 > buf_.size()) {
    // With pos_ 70000 of 100000 bytes, the 30000 unread ones move to the front; fewer bytes move
    // than are dropped.
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  return Result::kMessage;
}

std::string EncodeFrame(const FrameHeader& h, const void* data, size_t size) {
  std::string out;
  out.reserve(kFrameHeaderSize + size);
  // This order is the wire layout: seven u32 make kFrameHeaderSize, and DecodeFrame reads the same
  // offsets.
  for (uint32_t v : {h.kind, h.format, h.key, h.timeStamp, h.bits, h.rate, h.channels}) PutU32(&out, v);
  out.append(static_cast<const char*>(data), size);
  return out;
}

// *data is a view into payload, valid only while those bytes live; it is empty for a bare header.
bool DecodeFrame(std::string_view payload, FrameHeader* h, std::string_view* data) {
  if (payload.size() < kFrameHeaderSize) return false;
  const char* p = payload.data();
  h->kind = GetU32(p);
  h->format = GetU32(p + 4);
  h->key = GetU32(p + 8);
  h->timeStamp = GetU32(p + 12);
  h->bits = GetU32(p + 16);
  h->rate = GetU32(p + 20);
  h->channels = GetU32(p + 24);
  *data = payload.substr(kFrameHeaderSize);
  return true;
}

std::string EncodeEvent(uint32_t type, std::string_view text) {
  std::string out;
  PutU32(&out, type);
  out.append(text);
  return out;
}

bool DecodeEvent(std::string_view payload, uint32_t* type, std::string* text) {
  if (payload.size() < 4) return false;
  *type = GetU32(payload.data());
  text->assign(payload.substr(4));
  // The text goes to callers as a C string: it ends at its first NUL.
  text->resize(strnlen(text->c_str(), text->size()));
  return true;
}

std::string EncodeTalkFormat(uint32_t codec, uint32_t bits, uint32_t rate, uint32_t channels) {
  std::string out;
  for (uint32_t v : {codec, bits, rate, channels}) PutU32(&out, v);
  return out;
}

// Demands exactly 16 bytes, unlike the decoders with a variable tail.
bool DecodeTalkFormat(std::string_view payload, uint32_t out[4]) {
  if (payload.size() != 16) return false;
  for (int i = 0; i < 4; ++i) out[i] = GetU32(payload.data() + 4 * i);
  return true;
}

std::string EncodeTalkData(uint32_t seconds, const void* data, size_t size) {
  std::string out;
  PutU32(&out, seconds);
  out.append(static_cast<const char*>(data), size);
  return out;
}

bool DecodeTalkData(std::string_view payload, uint32_t* seconds, std::string_view* data) {
  if (payload.size() < 4) return false;
  *seconds = GetU32(payload.data());
  *data = payload.substr(4);
  return true;
}

std::string HexEncode(const void* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  const auto* b = static_cast<const unsigned char*>(data);
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kHex[b[i] >> 4];
    out[2 * i + 1] = kHex[b[i] & 0x0F];
  }
  return out;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// An odd length leaves *out untouched, while a bad digit leaves the bytes decoded before it. "3f"
// becomes 3 << 4 | 15, or 63.
bool HexDecode(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  out->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]);
    int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi << 4 | lo));
  }
  return true;
}

}  // namespace zelk::wire

/*
 * Cuts a byte stream into frames by collecting chunks and taking whole frames off the front. Feed
 * appends a chunk and calls TakeFrame until it finds no complete frame; a read position moves
 * forward over used bytes, and the buffer is compacted only now and then. Bytes that cannot be a
 * frame empty the whole buffer and are counted.
 */
#include "NvrFrameReader.h"

#include <cstdlib>
#include <cstring>

#include "debugtrace.h"

namespace {
constexpr std::string_view kMagic = "SUCCESS:";
constexpr std::string_view kStampKey = "stamptime=";
}  // namespace

bool ExtractBetween(std::string_view text, std::string_view start, std::string_view end, std::string* out) {
  const size_t at = text.find(start);
  if (at == std::string_view::npos) return false;
  const size_t from = at + start.size();
  const size_t to = text.find(end, from);
  if (to == std::string_view::npos) return false;
  if (out != nullptr) out->assign(text.substr(from, to - from));
  return true;
}

int ExtractIntBetween(std::string_view text, std::string_view start, std::string_view end) {
  std::string value;
  if (!ExtractBetween(text, start, end, &value)) return 0;
  return static_cast<int>(strtol(value.c_str(), nullptr, 10));
}

double ExtractDoubleBetween(std::string_view text, std::string_view start, std::string_view end) {
  std::string value;
  if (!ExtractBetween(text, start, end, &value)) return 0;
  return strtod(value.c_str(), nullptr);
}

void NvrFrameReader::Feed(const uint8_t* data, size_t length, const FrameFn& onFrame) {
  if (Buffered() + length > kBufferSize) {
    // A frame never needs this much: the stream is not what we read.
    CDT_TRACE(3)("download stream overflow, %zu bytes dropped", Buffered() + length);
    // The refused chunk was not stored, so it is counted here; DropAll counts only what was
    // already buffered.
    mDropped += length;
    DropAll();
    return;
  }
  if (mStart > 0 && mStart == mBuffer.size()) {
    mBuffer.clear();
    mStart = 0;
  }
  mBuffer.insert(mBuffer.end(), data, data + length);
  while (Buffered() > kMinBuffered && TakeFrame(onFrame)) {
  }
  // Keep the front of the buffer from growing without end.
  if (mStart > kBufferSize / 2) {
    mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<ptrdiff_t>(mStart));
    mStart = 0;
  }
}

bool NvrFrameReader::TakeFrame(const FrameFn& onFrame) {
  const std::string_view text(reinterpret_cast<const char*>(mBuffer.data() + mStart), Buffered());
  if (text.substr(0, kMagic.size()) != kMagic) {
    DropAll();
    return false;
  }
  // The head ends with the ";" after "stamptime=": only the head is searched,
  // never frame data.
  const std::string_view window = text.substr(0, kMaxHead);
  const size_t stamp = window.find(kStampKey);
  const size_t headEnd = stamp == std::string_view::npos ? stamp : window.find(';', stamp + kStampKey.size());
  if (headEnd == std::string_view::npos) {
    // Below 1024 bytes the rest of the head may still be on its way; from there on it cannot be a
    // head.
    if (text.size() >= kMaxHead) DropAll();
    return false;
  }
  // The closing semicolon is kept in the head, because the stamptime lookup below needs it as its
  // end marker.
  const std::string_view head = text.substr(0, headEnd + 1);
  const int type = ExtractIntBetween(head, "videotype=", ";");
  const int size = ExtractIntBetween(head, "framesize=", ";");
  if (size < 0 || static_cast<size_t>(size) > kFrameBufferSize) {
    CDT_TRACE(3)("download frame of %d bytes dropped", size);
    DropAll();
    return false;
  }
  // Nothing is consumed yet, so the head is parsed again on the next chunk: an 80 byte head with
  // framesize 5000 waits for 5080 bytes.
  if (text.size() - head.size() < static_cast<size_t>(size)) return false;
  NvrFrame frame;
  frame.videoType = type;
  frame.stampTime = ExtractDoubleBetween(head, kStampKey, ";");
  frame.data = mBuffer.data() + mStart + head.size();
  frame.length = static_cast<size_t>(size);
  // The frame counts as read before the callback runs. Its data still points into the buffer, so a
  // receiver must copy what it keeps beyond the call.
  mStart += head.size() + frame.length;
  onFrame(frame);
  return true;
}

void NvrFrameReader::DropAll() {
  mDropped += Buffered();
  mBuffer.clear();
  mStart = 0;
}

void NvrFrameReader::Reset() {
  // Swapping with an empty vector gives the memory back, which clear would not do. The dropped
  // count is kept.
  std::vector<uint8_t>().swap(mBuffer);
  mStart = 0;
}

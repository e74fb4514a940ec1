#pragma once
// NvrFrameReader: cuts the byte stream an NVR sends on a record download's
// data connection into frames. Each frame is a text head
// "SUCCESS:...videotype=<n>;...framesize=<n>;...stamptime=<seconds>;" (the
// stamptime item last) followed by framesize bytes of frame data. Chunks may
// cut heads and data anywhere. A stream that does not start a frame with
// "SUCCESS:", or whose head is malformed, is dropped up to the end of what is
// buffered. One thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The text between the first start marker and the next end marker after it;
// false when either is missing.
bool ExtractBetween(std::string_view text, std::string_view start, std::string_view end, std::string* out);
// That text as a number; 0 when missing or not a number.
int ExtractIntBetween(std::string_view text, std::string_view start, std::string_view end);
double ExtractDoubleBetween(std::string_view text, std::string_view start, std::string_view end);

struct NvrFrame {
  int videoType = 0;   // 12 H.264, 13 H.265, anything else audio
  double stampTime = 0;  // seconds
  const uint8_t* data = nullptr;
  size_t length = 0;
};

class NvrFrameReader {
 public:
  static constexpr size_t kBufferSize = 2097152;     // bytes waiting for their frame
  static constexpr size_t kFrameBufferSize = 1048576;  // largest frame
  static constexpr size_t kMinBuffered = 60;         // a head is never shorter
  static constexpr size_t kMaxHead = 1024;           // a longer head is not one

  using FrameFn = std::function<void(const NvrFrame&)>;

  // Appends the chunk and hands each whole frame to onFrame, in order.
  void Feed(const uint8_t* data, size_t length, const FrameFn& onFrame);
  // Forgets what is buffered and releases the buffer.
  void Reset();
  size_t Buffered() const { return mBuffer.size() - mStart; }
  // Bytes dropped as not being frames (tests, traces).
  uint64_t Dropped() const { return mDropped; }

 private:
  // One frame from the front; false when more bytes are needed or the
  // buffer was dropped.
  bool TakeFrame(const FrameFn& onFrame);
  void DropAll();

  std::vector<uint8_t> mBuffer;
  size_t mStart = 0;  // first unread byte
  uint64_t mDropped = 0;
};

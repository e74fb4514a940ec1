#pragma once
// A 16-bit mono PCM WAV file written as samples arrive; the header's sizes are
// filled in when it is finished.
#include <cstdint>
#include <cstdio>
#include <string>

namespace kxplayer {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { Finish(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (truncates) the file; false when it cannot be created.
  bool Open(const std::string& path, int sampleRate);
  // False after a failed write (the file is then finished as far as written).
  bool Write(const int16_t* samples, size_t count);
  // Writes the sizes and closes; nothing when not open.
  void Finish();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  FILE* file_ = nullptr;  // owned
  uint32_t dataBytes_ = 0;
  int rate_ = 8000;
};

}  // namespace kxplayer

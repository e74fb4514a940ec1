/*
 * Writes 16-bit samples behind a 44-byte header laid out byte by byte in little-endian order. Open
 * writes the header with a data size of zero, Write appends samples and counts their bytes, and
 * Finish rewrites the header from offset 0 with that count. A null file_ means no file is open,
 * and Open finishes a previous file before starting the next.
 */
#include "wav_writer.h"

namespace kxplayer {

namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

void Header(uint8_t (&h)[44], int rate, uint32_t dataBytes) {
  const uint8_t tags[][4] = {{'R', 'I', 'F', 'F'}, {'W', 'A', 'V', 'E'}, {'f', 'm', 't', ' '}, {'d', 'a', 't', 'a'}};
  for (int i = 0; i < 4; ++i) h[0 + i] = tags[0][i], h[8 + i] = tags[1][i], h[12 + i] = tags[2][i], h[36 + i] = tags[3][i];
  // The RIFF size leaves out its own tag and size field, 44 - 8 = 36: 16000 data bytes give 16036.
  Put32(h + 4, 36 + dataBytes);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 1);  // mono
  Put32(h + 24, static_cast<uint32_t>(rate));
  Put32(h + 28, static_cast<uint32_t>(rate) * 2);
  Put16(h + 32, 2);
  Put16(h + 34, 16);
  Put32(h + 40, dataBytes);
}

}  // namespace

bool WavWriter::Open(const std::string& path, int sampleRate) {
  Finish();
  file_ = fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  dataBytes_ = 0;
  uint8_t h[44];
  Header(h, sampleRate, 0);
  rate_ = sampleRate;
  if (fwrite(h, 1, sizeof h, file_) != sizeof h) {
    fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

bool WavWriter::Write(const int16_t* samples, size_t count) {
  if (file_ == nullptr) return false;
  // WAV sizes are 32-bit: stop short of the limit rather than wrap.
  if (dataBytes_ + count * 2 > 0xFFFFFF00u) return false;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b[2];
    Put16(b, static_cast<uint16_t>(samples[i]));
    if (fwrite(b, 1, 2, file_) != 2) return false;
  }
  // Counted only once the whole block is out, so the header never claims samples from a block that
  // failed.
  dataBytes_ += static_cast<uint32_t>(count * 2);
  return true;
}

void WavWriter::Finish() {
  if (file_ == nullptr) return;
  uint8_t h[44];
  Header(h, rate_, dataBytes_);
  if (fseek(file_, 0, SEEK_SET) == 0) fwrite(h, 1, sizeof h, file_);
  fclose(file_);
  file_ = nullptr;
}

}  // namespace kxplayer

#pragma once
// Builds MP4 files byte by byte for the reader's tests: single boxes, and whole
// recordings laid out like the recorder's (ftyp, marker box, mdat, moov).
#include <cstdint>
#include <string>
#include <vector>

namespace mp4box {

using Bytes = std::vector<uint8_t>;

Bytes U16(uint16_t v);
Bytes U32(uint32_t v);
Bytes Cat(const std::vector<Bytes>& parts);
// A box of `type` (four characters) around the concatenated parts; its size
// field is the real size unless `size` overrides it.
Bytes Box(const char* type, const std::vector<Bytes>& parts = {}, int64_t size = -1);

struct Track {
  bool video = true;
  const char* entry = "avc1";  // sample entry inside "stsd"
  std::vector<Bytes> samples;
  std::vector<uint32_t> deltas;  // one per sample; stored as runs
  std::vector<uint32_t> keys;    // 1-based; empty and hasStss: no entries
  bool hasStss = true;
  bool hasTkhd = true;
  bool hasMdhd = true;
  uint32_t timescale = 90000;
  int64_t mdhdDuration = -1;  // -1: the sum of the deltas
  uint32_t tkhdDuration = 0;
  int width = 320;
  int height = 240;
  bool uniformSize = false;  // "stsz" with one size and no table
  int samplesPerChunk = 1;
  bool compactStsc = false;  // one "stsc" entry for all chunks, not one per chunk
  std::vector<std::string> omit;  // table boxes left out ("stco", ...)
  int headerVersion = 0;          // of "tkhd" and "mdhd": 1 has 64-bit times
  Bytes entryChildren;            // boxes after the visual sample entry's fields ("avcC", ...)
  std::vector<int32_t> compositionOffsets;  // one per sample, stored as "ctts" runs; empty: none
  Bytes trakExtra;                          // boxes after "tkhd" ("edts", ...)
};

struct Recording {
  std::vector<Track> tracks;
  const char* marker = "QIVK";  // null: no marker box
  bool withMoov = true;
  bool zeroMdatSize = false;
};

// The file and, per track, the file offset of each sample.
struct Built {
  Bytes file;
  std::vector<std::vector<uint32_t>> offsets;
};
Built Build(const Recording& recording);

// Writes bytes to a file; false on failure.
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace mp4box

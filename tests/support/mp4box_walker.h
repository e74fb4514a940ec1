#pragma once
// Test helper: a small MP4 box walker over a file's bytes, for byte-level
// checks of recordings (box order, sizes, table entries).
#include <cstdint>
#include <string>
#include <vector>

namespace mp4box {

using Bytes = std::vector<uint8_t>;

struct Box {
  std::string type;
  size_t offset = 0;  // of the header
  uint32_t size = 0;  // as stored (0 for an unfinished mdat)
  size_t end = 0;     // offset + size, or the end of the file for size 0
  std::vector<Box> children;
  size_t Payload() const { return offset + 8; }
};

uint32_t Be32(const Bytes& b, size_t at);
uint32_t Be24(const Bytes& b, size_t at);

// The 8-byte header in front of a sample of a repairable recording, in the
// form of marker version 2: the exact-gap mark in bit 7 of the id byte, the
// duration's bits 24-30 above the key flag.
struct SampleHeader {
  uint32_t id = 0;
  uint32_t length = 0;
  bool key = false;
  uint32_t duration = 0;
  bool exact = false;
};
SampleHeader ReadSampleHeader(const Bytes& b, size_t at);
uint16_t Be16(const Bytes& b, size_t at);

// Top-level boxes of the file; containers (moov, trak, mdia, minf, dinf,
// stbl) hold their children.
std::vector<Box> Walk(const Bytes& file);

// First box along a path such as "moov/trak/mdia/mdhd"; "trak#1" picks the
// second "trak". Null when absent.
const Box* Find(const std::vector<Box>& boxes, const std::string& path);

// Entries of a full box with a 32-bit entry count after version/flags, each
// entry `words` 32-bit values.
std::vector<std::vector<uint32_t>> Entries(const Bytes& file, const Box& box, int words);

}  // namespace mp4box

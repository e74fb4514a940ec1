/*
 * Reads MP4 bytes back for checks: Walk builds a tree of boxes, Find picks one by path, and
 * Entries decodes its table. Boxes hold positions rather than data, so Entries needs the same
 * bytes that Walk was given.
 */
#include "support/mp4box_walker.h"

#include <set>

namespace mp4box {

// A read past the end gives 0, which looks the same as a stored 0.
uint32_t Be32(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
uint32_t Be24(const Bytes& b, size_t at) {
  if (at + 3 > b.size()) return 0;
  return (uint32_t{b[at]} << 16) | (uint32_t{b[at + 1]} << 8) | b[at + 2];
}
uint16_t Be16(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

namespace {

std::vector<Box> WalkRange(const Bytes& file, size_t begin, size_t end) {
  static const std::set<std::string> kContainers = {"moov", "trak", "mdia", "minf", "dinf", "stbl"};
  std::vector<Box> out;
  size_t at = begin;
  while (at + 8 <= end) {
    Box box;
    box.offset = at;
    box.size = Be32(file, at);
    box.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    box.end = box.size == 0 ? end : at + box.size;
    // A size below 8 could not cover its own header, and following it could read the same bytes
    // again. The walk of this range ends here and keeps the boxes found so far.
    if (box.size != 0 && box.size < 8) break;
    // Keeps children and the next step inside the parent; box.size still shows the stored value.
    if (box.end > end) box.end = end;
    if (kContainers.count(box.type)) box.children = WalkRange(file, at + 8, box.end);
    out.push_back(box);
    at = box.end;
  }
  return out;
}

}  // namespace

std::vector<Box> Walk(const Bytes& file) { return WalkRange(file, 0, file.size()); }

// The result points into boxes and lives only as long as that tree.
const Box* Find(const std::vector<Box>& boxes, const std::string& path) {
  size_t slash = path.find('/');
  std::string head = path.substr(0, slash);
  int index = 0;
  size_t hash = head.find('#');
  if (hash != std::string::npos) {
    index = std::stoi(head.substr(hash + 1));
    head.resize(hash);
  }
  for (const Box& b : boxes) {
    if (b.type != head) continue;
    // For "trak#1" the first trak lowers index from 1 to 0 and is passed over; the second is
    // taken.
    if (index-- > 0) continue;
    if (slash == std::string::npos) return &b;
    return Find(b.children, path.substr(slash + 1));
  }
  return nullptr;
}

std::vector<std::vector<uint32_t>> Entries(const Bytes& file, const Box& box, int words) {
  std::vector<std::vector<uint32_t>> out;
  uint32_t count = Be32(file, box.Payload() + 4);
  size_t at = box.Payload() + 8;
  // The box end also limits the loop, so a count larger than the table yields only whole entries
  // that fit.
  for (uint32_t i = 0; i < count && at + 4u * words <= box.end; ++i) {
    std::vector<uint32_t> e;
    for (int w = 0; w < words; ++w, at += 4) e.push_back(Be32(file, at));
    out.push_back(e);
  }
  return out;
}

// Reads are not all bounds-checked, so the eight bytes from at must lie within b.
SampleHeader ReadSampleHeader(const Bytes& b, size_t at) {
  SampleHeader h;
  h.id = b[at] & 0x7Fu;
  h.exact = (b[at] & 0x80) != 0;
  h.length = Be24(b, at + 1);
  h.key = (b[at + 4] & 1) != 0;
  h.duration = static_cast<uint32_t>(b[at + 4] >> 1) << 24 | Be24(b, at + 5);
  return h;
}

}  // namespace mp4box

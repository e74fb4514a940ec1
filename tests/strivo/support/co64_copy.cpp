/*
 * Reads a whole MP4 file into memory, rewrites the boxes ahead of the media with wider chunk
 * offset tables, and writes them out followed by a gap and the unchanged media bytes. The offsets
 * have to be counted before the rewrite, because the growth of the tables is itself part of the
 * distance by which each offset moves. Counting and rewriting walk the same nesting of boxes, and
 * a size check at the end confirms that they agree.
 */
#include "support/co64_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace co64copy {

namespace {

using Bytes = std::vector<uint8_t>;

// MP4 numbers are big-endian; the caller makes sure that four bytes are there.
uint32_t Be32(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void Put32(Bytes* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

void Put64(Bytes* out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v >> 32));
  Put32(out, static_cast<uint32_t>(v));
}

bool IsContainer(const std::string& type) {
  return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl";
}

// Chunk offsets in [from, to): how many.
size_t CountOffsets(const Bytes& b, size_t from, size_t to) {
  size_t n = 0;
  for (size_t at = from; at + 8 <= to;) {
    const uint32_t size = Be32(b, at);
    // A box cannot be smaller than its 8-byte header, and a size of 0 would keep the loop in
    // place, so the count ends here.
    if (size < 8 || at + size > to) return n;
    const std::string type(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8);
    if (IsContainer(type)) n += CountOffsets(b, at + 8, at + size);
    // After the box header come 4 bytes of version and flags, then the entry count at 12 and the
    // entries from 16 on.
    if (type == "stco") n += Be32(b, at + 12);
    at += size;
  }
  return n;
}

// The boxes in [from, to) with every "stco" as a "co64" whose offsets are
// `shift` further on.
void Rewrite(const Bytes& b, size_t from, size_t to, uint64_t shift, Bytes* out) {
  for (size_t at = from; at + 8 <= to;) {
    const uint32_t size = Be32(b, at);
    const std::string type(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8);
    if (IsContainer(type)) {
      // A container's size depends on how far the tables inside it grow, so its content is built
      // first and its header written afterwards.
      Bytes inner;
      Rewrite(b, at + 8, at + size, shift, &inner);
      Put32(out, static_cast<uint32_t>(inner.size() + 8));
      out->insert(out->end(), type.begin(), type.end());
      out->insert(out->end(), inner.begin(), inner.end());
    } else if (type == "stco") {
      const uint32_t count = Be32(b, at + 12);
      // Entries go from 4 to 8 bytes behind the same 16 bytes of header: a table of 3 grows from
      // 28 to 40 bytes.
      Put32(out, 16 + count * 8);
      out->insert(out->end(), {'c', 'o', '6', '4'});
      Put32(out, Be32(b, at + 8));
      Put32(out, count);
      for (uint32_t i = 0; i < count; ++i) Put64(out, Be32(b, at + 16 + 4 * i) + shift);
    } else {
      out->insert(out->end(), b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + size));
    }
    at += size;
  }
}

}  // namespace

bool Make(const std::string& source, const std::string& copy, uint64_t hole) {
  std::ifstream in(source, std::ios::binary);
  const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Top level: everything before "mdat" (the movie box among it), then "mdat" last.
  size_t mdat = 0, moov = 0, at = 0;
  while (at + 8 <= b.size()) {
    const uint32_t size = Be32(b, at);
    if (size < 8 || at + size > b.size()) return false;
    if (memcmp(&b[at + 4], "moov", 4) == 0) moov = at + 1;
    if (memcmp(&b[at + 4], "mdat", 4) == 0) {
      mdat = at + 1;
      // Anything behind the media would not be copied, so such a source is refused.
      if (at + size != b.size()) return false;
      break;
    }
    at += size;
  }
  if (mdat == 0 || moov == 0 || moov > mdat) return false;
  const size_t mdatAt = mdat - 1;
  const size_t payload = b.size() - mdatAt - 8;
  // Each offset grows by what the bigger tables, the longer "mdat" header and
  // the hole put before it.
  const uint64_t growth = 4 * CountOffsets(b, 0, mdatAt);
  // The payload began 8 bytes after mdatAt and now begins 16 bytes plus the hole after the grown
  // head. With 100 offsets and no hole that is 400 + 8 = 408 bytes further on.
  const uint64_t shift = growth + 8 + hole;
  Bytes head;
  Rewrite(b, 0, mdatAt, shift, &head);
  if (head.size() != mdatAt + growth) return false;
  // A size field of 1 announces that the real size follows the type as a 64-bit number, which
  // makes this header 16 bytes long.
  Put32(&head, 1);
  head.insert(head.end(), {'m', 'd', 'a', 't'});
  Put64(&head, 16 + hole + payload);
  const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const off_t media = static_cast<off_t>(head.size() + hole);
  // Nothing is written between the head and the media position, so the file system can leave that
  // range unallocated and it reads as zeros.
  const bool ok = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                  pwrite(fd, &b[mdatAt + 8], payload, media) == static_cast<ssize_t>(payload);
  // The close comes first in the expression so that the descriptor is released even when a write
  // failed.
  return close(fd) == 0 && ok;
}

}  // namespace co64copy

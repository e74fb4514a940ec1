#pragma once
// Test helper: a copy of a finished MP4 file (its movie box ahead of its
// media, as ffmpeg's faststart writes it) whose media lie `hole` bytes
// further on, behind an "mdat" of 64-bit size, and whose chunk offsets are
// 64-bit ("co64"). The hole is sparse: a copy past 4 GB costs no disk.
#include <cstdint>
#include <string>

namespace co64copy {

// False when the source is not such a file or the copy cannot be written.
bool Make(const std::string& source, const std::string& copy, uint64_t hole);

}  // namespace co64copy

// Arbitrary bytes as a cut-off recording: scan it, rebuild it, then scan and
// read the result. A file the repair reports as rebuilt must scan as such.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mp4read.h"
#include "mp4repair.h"

namespace {

// One scratch file for the process, rewritten for each input.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* tmp = getenv("TMPDIR");
    std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/mp4repair_fuzz-XXXXXX";
    const int fd = mkstemp(p.data());
    if (fd >= 0) close(fd);
    atexit([] { unlink(ScratchPath().c_str()); });
    return p;
  }();
  return path;
}

constexpr int kMaxReads = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(ScratchPath().c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);

  int repaired = -1;
  {
    MP4::CMP4Repair repair;
    if (repair.Open(ScratchPath().c_str()) != 0) return 0;
    repair.GetState();
    repaired = repair.Repair();
  }
  if (repaired != 0) return 0;
  MP4::CMP4Repair again;
  if (again.Open(ScratchPath().c_str()) != 0 || again.GetState() != MP4::CMP4Repair::kRepaired) abort();

  MP4::CMP4Read reader;
  if (reader.Open(ScratchPath().c_str()) != 0) return 0;
  static std::vector<uint8_t> buffer(1 << 16);
  int length = 0, duration = 0;
  for (int i = 0; i < kMaxReads; ++i) {
    if (reader.ReadVideoFrame(buffer.data(), static_cast<int>(buffer.size()), &length, &duration) != 0 ||
        length == 0)
      break;
  }
  for (int i = 0; i < kMaxReads; ++i) {
    if (reader.ReadAudioFrame(buffer.data(), static_cast<int>(buffer.size()), &length, &duration) != 0 ||
        length == 0)
      break;
  }
  return 0;
}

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
#include "scratch_file.h"
#include "mp4repair.h"

namespace {

// One scratch file for the process, rewritten for each input.
const std::string& ScratchPath() { return fuzzscratch::Path("mp4repair_fuzz"); }

constexpr int kMaxReads = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzscratch::WriteInput("mp4repair_fuzz", data, size)) return 0;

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

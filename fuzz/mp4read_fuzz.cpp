// Arbitrary bytes as a recording file: open it, read every sample of both
// tracks (video samples turned into start-code form, with their presentation
// times) and seek around by values taken from the input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mp4read.h"
#include "scratch_file.h"

namespace {

// One scratch file for the process, rewritten for each input.
const std::string& ScratchPath() { return fuzzscratch::Path("mp4read_fuzz"); }

// Bounded, so that a table claiming billions of tiny samples cannot stall the run.
constexpr int kMaxReads = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzscratch::WriteInput("mp4read_fuzz", data, size)) return 0;

  MP4::CMP4Read reader;
  if (reader.Open(ScratchPath().c_str()) != 0) return 0;
  MP4::tagMP4VideoInfo video{};
  MP4::tagMP4AudioInfo audio{};
  reader.GetVideoInfo(&video);
  reader.GetAudioInfo(&audio);
  static std::vector<uint8_t> buffer(1 << 16);
  int length = 0, duration = 0;
  for (int i = 0; i < kMaxReads; ++i) {
    const int r = reader.ReadVideoFrame(buffer.data(), static_cast<int>(buffer.size()), &length, &duration);
    if (r != 0 || length == 0) break;
    reader.IsKeyFrame(reader.GetVideoSampleIndex());
    // As the player hands a sample to the decoder.
    static std::vector<unsigned char> converted;
    if (reader.GetVideoNalLengthSize() == 4) {
      MP4::CMP4Read::LengthsToStartCodes(buffer.data(), length);
    } else {
      MP4::CMP4Read::LengthsToStartCodes(buffer.data(), length, reader.GetVideoNalLengthSize(), &converted);
    }
    reader.GetVideoPresentationTime(reader.GetVideoSampleIndex());
  }
  reader.GetVideoParameterSets();
  for (int i = 0; i < kMaxReads; ++i) {
    const int r = reader.ReadAudioFrame(buffer.data(), static_cast<int>(buffer.size()), &length, &duration);
    if (r != 0 || length == 0) break;
  }
  // Seeks driven by the last bytes of the input.
  const uint32_t t = size >= 4 ? (uint32_t{data[size - 4]} << 24 | uint32_t{data[size - 3]} << 16 |
                                  uint32_t{data[size - 2]} << 8 | data[size - 1])
                               : 0;
  reader.SeekTime(t);
  reader.ReadVideoFrame(buffer.data(), static_cast<int>(buffer.size()), &length, &duration);
  reader.SeekNextKeyFrame();
  reader.SeekPrevKeyFrame();
  reader.SeekFrame(video.nFrames > 0 ? static_cast<int>(t % static_cast<uint32_t>(video.nFrames)) : 0);
  reader.ReadVideoFrame(buffer.data(), 4, &length, &duration);
  reader.ReadAudioFrame(buffer.data(), static_cast<int>(buffer.size()), &length, &duration);
  return 0;
}

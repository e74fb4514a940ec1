#pragma once
// Test helper: realistic recordings made with the MP4 writer from frames that
// ffmpeg encoded, fed the way the camera path feeds them (one NAL unit per
// call, start code included, all units of a picture with its 90 kHz RTP time
// stamp; 20 ms mu-law packets with 8 kHz stamps, interleaved by time).
#include <cstdint>
#include <string>
#include <vector>

namespace mp4box {

using Bytes = std::vector<uint8_t>;

// Encodes a test pattern with ffmpeg into an Annex-B stream whose key frames
// repeat their parameter sets, and splits it into pictures, each a list of NAL
// units with their 4-byte start codes. slices > 0 cuts each picture into
// that many slices. The stream stays at dir/clip.h264 or dir/clip.hevc.
// ramp > 0: instead of the pattern, a flat grey picture whose luma is
// 16 + ramp * n in picture n (0-based), so a drawn picture tells which one it
// is. Empty on failure.
std::vector<std::vector<Bytes>> EncodePictures(const std::string& dir, bool hevc, int width, int height,
                                               int frames, int gop, int slices = 0, double ramp = 0);

// The picture of a ramp whose flat grey (shown as RGB from limited range) is
// nearest to the given grey.
inline int RampPictureOf(int grey, double ramp) { return static_cast<int>(grey * 219.0 / 255.0 / ramp + 0.5); }

// "sps,pps" (H.264) or "vps,sps,pps;HEVC" (H.265) from the first picture.
std::string ParameterSetText(const std::vector<Bytes>& firstPicture, bool hevc);

struct RecordingSpec {
  bool hevc = false;
  int width = 320;
  int height = 240;
  int frames = 50;  // at 25 fps
  int gop = 25;
  bool ulaw = true;  // 160-byte packets, two per picture
  int options = 1;   // repairable
  // As the camera recorder does: parameter sets and SEI written too. When
  // false only picture slices are written (the sets are in the sample
  // description anyway).
  bool nonPictureUnits = true;
  // The size the track header declares, when not 0 (a header that does not
  // match the pictures).
  int declaredWidth = 0;
  int declaredHeight = 0;
  int slices = 0;                    // slices per picture, each written by itself; 0: the encoder's choice
  uint32_t videoStamp = 0x12345678;  // first RTP stamps
  uint32_t audioStamp = 0x00ABCDEF;
  double ramp = 0;  // the grey ramp of EncodePictures instead of the pattern
};

struct RecordingInfo {
  int pictures = 0;
  int nalUnits = 0;  // video units written
  int audioPackets = 0;
};

// Writes the recording at path (closed normally), in place of any file
// there. False when ffmpeg or the writer failed.
bool MakeRecording(const std::string& scratchDir, const std::string& path, const RecordingSpec& spec,
                   RecordingInfo* info = nullptr);

}  // namespace mp4box

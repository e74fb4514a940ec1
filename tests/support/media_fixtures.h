#pragma once
// Test clips made with ffmpeg at test time, split into access units, and the
// reference pictures ffmpeg decodes from the same files.
#include <cstdint>
#include <string>
#include <vector>

namespace media_fixtures {

using Bytes = std::vector<uint8_t>;

// A fresh private folder under $TMPDIR (or /tmp), removed by RemoveTree.
std::string MakeTempDir(const char* tag);
void RemoveTree(const std::string& dir);

// Runs a program with arguments (no shell) and waits; its exit status, or -1.
// Output of the program is discarded.
int Run(const std::vector<std::string>& argv);
bool HaveFfmpeg();

struct ClipSpec {
  const char* encoder;  // "libx264" or "libx265"
  int width;
  int height;
  int frames;
  int gop;
  const char* pixFmt = "yuv420p";
};
// Encodes a moving test pattern as a raw Annex-B stream at `path`.
bool MakeClip(const ClipSpec& spec, const std::string& path);

Bytes ReadFile(const std::string& path);

// An mp4 of 3 s of H.264 as the ffmpeg program writes it, whose pictures no
// decoder can decode: its sample entry's "avcC" keeps its size and place but
// counts no sequence parameter set, and the samples carry none.
bool MakeUndecodableMp4(const std::string& path);

// Splits an Annex-B stream into access units; each unit is returned with
// four-byte start codes, the way the camera path hands frames to the decoder.
std::vector<Bytes> SplitAccessUnits(const Bytes& stream, bool hevc);

// One 4:2:0 picture with tightly packed planes (ffmpeg -f rawvideo).
struct RawPicture {
  int width = 0;
  int height = 0;
  Bytes y, u, v;
};
// Decodes the clip with the ffmpeg program to yuv420p pictures (through the
// scratch file `scratch`.ref.yuv).
std::vector<RawPicture> DecodeWithFfmpeg(const std::string& clip, int width, int height, const std::string& scratch);

// A picture with flat planes and given strides (stride >= plane width).
struct Planes {
  int width = 0;
  int height = 0;
  int yStride = 0;
  int uvStride = 0;
  Bytes y, u, v;
  const uint8_t* Y() const { return y.data(); }
  const uint8_t* U() const { return u.data(); }
  const uint8_t* V() const { return v.data(); }
};
Planes FlatPlanes(int width, int height, uint8_t y, uint8_t u, uint8_t v, int yPad = 0, int uvPad = 0);

}  // namespace media_fixtures

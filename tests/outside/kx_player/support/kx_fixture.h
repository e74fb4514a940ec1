#pragma once
// What the player tests share: ffmpeg-made clips as device frames, stream
// descriptions, and a check that JPEG bytes decode.
#include <cstdint>
#include <string>
#include <vector>

#include "kx_player.h"
#include "support/media_fixtures.h"

namespace kxtest {

using media_fixtures::Bytes;

struct Clip {
  std::vector<Bytes> frames;  // access units with 4-byte start codes
  int width = 0;
  int height = 0;
  int codec = 0;  // device codec: 4 H.264, 5 H.265
};

// Encodes a clip of `frames` pictures (key frame every `gop`) in dir; empty
// frames when ffmpeg failed.
Clip MakeClip(const std::string& dir, const char* encoder, int width, int height, int frames, int gop = 10);

// An MPEG-4 Visual (codec 3) or Motion JPEG (codec 6) clip cut into frames
// the way devices deliver them.
Clip MakeOtherClip(const std::string& dir, int codec, int width, int height, int frames);

KX_STREAM_INFO StreamInfo(int videoCodec, int width, int height, int audioCodec = 0);

// G.711 (format "alaw" or "mulaw") of a loud 1 kHz tone, `seconds` long, cut
// into 20 ms packets.
std::vector<Bytes> MakeG711(const std::string& dir, const char* format, double seconds);

// Decodes JPEG bytes; true with the picture's size.
bool DecodeJpeg(const uint8_t* data, size_t len, int* width, int* height);

// Feeds every frame; false at the first refused one.
bool FeedVideo(unsigned player, const Clip& clip);

}  // namespace kxtest

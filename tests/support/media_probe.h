#pragma once
// Test helper: what ffprobe and ffmpeg make of a media file.
#include <string>
#include <vector>

namespace media_probe {

struct Stream {
  std::string codec;  // ffprobe's codec_name
  long packets = -1;  // nb_frames: samples in the container's tables
  long decoded = -1;  // nb_read_frames: frames the decoder produced
};

// The streams of the file in index order; empty when ffprobe refused it.
std::vector<Stream> ProbeStreams(const std::string& path);

// Decodes every stream with "ffmpeg -f null"; the exit status, with what
// ffmpeg said in *log.
int DecodeAll(const std::string& path, std::string* log);

}  // namespace media_probe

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

// Runs argv (no shell) with stdout and stderr into the file `out`; the exit
// status, or -1 when it did not run or end normally.
int Capture(const std::vector<std::string>& argv, const std::string& out);
// The same with standard output alone in `out` (standard error dropped).
int CaptureOutput(const std::vector<std::string>& argv, const std::string& out);

// The whole text of a file; empty when it cannot be read.
std::string Text(const std::string& path);

// The streams of the file in index order; empty when ffprobe refused it.
std::vector<Stream> ProbeStreams(const std::string& path);

// The container's length in seconds as ffprobe reads it (its words go to
// path + ".duration"); -1 when it refused the file.
double DurationSeconds(const std::string& path);

// Decodes every stream with "ffmpeg -f null"; the exit status, with what
// ffmpeg said in *log.
int DecodeAll(const std::string& path, std::string* log);

}  // namespace media_probe

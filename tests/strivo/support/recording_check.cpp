/*
 * Examines a recording by three routes: it runs ffprobe and parses its CSV text, searches the raw
 * bytes for boxes, and reads samples through `MP4::CMP4Read`. Each function that takes a path
 * opens the file afresh, so no state is shared and calls may come in any order. The remaining
 * functions work on bytes in memory: they cut a stream or a sample into NAL units and read the
 * units' types. Samples from the reader go through `Units`, which expects length prefixes, while
 * `SplitNalUnits` expects start codes.
 */
#include "support/recording_check.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mp4read.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/mp4box_walker.h"
#include "support/temp_dir.h"

namespace reccheck {

namespace {

// ffprobe's standard output for argv; empty when it failed.
std::string Run(const std::vector<std::string>& argv) {
  // mkstemp writes the chosen name into this string, so the same string then names the file for
  // the capture, the reading and the unlink.
  std::string tmpl = vyrtest::TempTemplate("vyr-probe");
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return {};
  // Only the name is needed from here on; the empty file stays behind to reserve it.
  close(fd);
  const int status = media_probe::CaptureOutput(argv, tmpl);
  std::string text = media_probe::Text(tmpl);
  unlink(tmpl.c_str());
  // The file is read and removed before the status is looked at, so a failed run leaves nothing
  // behind and its partial output is dropped.
  return status == 0 ? text : std::string();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Blank lines are dropped, so the parsers that follow never see an empty string.
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace

namespace {

std::vector<double> PacketTimes(const std::string& path, const char* stream) {
  std::vector<double> out;
  for (const std::string& line : Lines(Run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                            "packet=pts_time", "-of", "csv=p=0", path}))) {
    // stod reads the leading number and ignores anything after it on the line.
    out.push_back(std::stod(line));
  }
  return out;
}

}  // namespace

std::vector<double> VideoPacketTimes(const std::string& path) { return PacketTimes(path, "v:0"); }
std::vector<double> AudioPacketTimes(const std::string& path) { return PacketTimes(path, "a:0"); }

std::vector<PacketPlace> PacketPlaces(const std::string& path, bool video) {
  std::vector<PacketPlace> out;
  for (const std::string& line : Lines(Run({"ffprobe", "-v", "error", "-select_streams", video ? "v:0" : "a:0",
                                            "-show_entries", "packet=pts_time,pos,size", "-of", "csv=p=0", path}))) {
    PacketPlace p;
    // ffprobe prints fields in its own order, not the order asked for: size comes before pos,
    // hence the swapped arguments. A line without all three numbers is left out.
    if (std::sscanf(line.c_str(), "%lf,%lld,%lld", &p.time, &p.size, &p.pos) == 3) out.push_back(p);
  }
  return out;
}

Probe ProbeFile(const std::string& path) {
  Probe p;
  std::string streams = Run(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0", path});
  for (const std::string& line : Lines(streams)) {
    size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    // Here too ffprobe's order rules: a line reads `h264,video`, the codec name first although
    // codec_type was asked for first.
    std::string name = line.substr(0, comma), type = line.substr(comma + 1);
    // The first video stream gives the name; later ones are ignored. Audio streams are all
    // counted, but again only the first gives its name.
    if (type == "video" && p.video.empty()) p.video = name;
    if (type == "audio") {
      ++p.audioStreams;
      if (p.audio.empty()) p.audio = name;
    }
  }
  std::string duration =
      Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  // Run keeps the line end, so the text for an unknown duration is compared with its newline. The
  // duration then stays 0.
  if (!duration.empty() && duration != "N/A\n") p.duration = std::stod(duration);
  // Rests on the video alone: a file with only sound is not ok, while one without a known duration
  // can be.
  p.ok = !p.video.empty();
  return p;
}

std::string Marker(const std::string& path) {
  mp4box::Bytes file = media_fixtures::ReadFile(path);
  auto boxes = mp4box::Walk(file);
  for (const auto& b : boxes) {
    // Matches on the first three letters and returns the whole type of the first such box, so the
    // caller can tell the kinds apart.
    if (b.type.rfind("QIV", 0) == 0) return b.type;
  }
  return {};
}

std::vector<Bytes> SampleDescriptionSets(const std::string& path) {
  mp4box::Bytes file = media_fixtures::ReadFile(path);
  std::vector<Bytes> sets;
  // The whole file is searched for avcC before hvcC is tried, and the first hit ends the search.
  for (const char* kind : {"avcC", "hvcC"}) {
    const uint8_t tag[4] = {static_cast<uint8_t>(kind[0]), static_cast<uint8_t>(kind[1]),
                            static_cast<uint8_t>(kind[2]), static_cast<uint8_t>(kind[3])};
    // Starts at 4 because a box's 32-bit size stands just before its type. With the type at offset
    // 100, the size is read at 96 and the box ends at 96 plus that size.
    for (size_t i = 4; i + 4 <= file.size(); ++i) {
      if (std::equal(tag, tag + 4, file.begin() + static_cast<long>(i))) {
        size_t end = i - 4 + mp4box::Be32(file, i - 4);
        size_t at = i + 4;
        if (kind[0] == 'a') {
          // version, profile (3), length size, SPS count, SPS, PPS count, PPS
          at += 5;
          // Two rounds: the SPS list, then the PPS list, each a count followed by units behind
          // 16-bit lengths. The mask removes the reserved upper bits of the SPS count byte, so
          // 0xE1 means one.
          for (int k = 0; k < 2 && at < end; ++k) {
            int count = file[at++] & 0x1F;
            for (int n = 0; n < count && at + 2 <= end; ++n) {
              size_t len = mp4box::Be16(file, at);
              sets.emplace_back(file.begin() + static_cast<long>(at + 2),
                                file.begin() + static_cast<long>(at + 2 + len));
              at += 2 + len;
            }
          }
        } else {
          // Skips the fixed part of the hvcC record, which ends just before the number of arrays.
          // Each array then has one byte for the unit type and two for its count, hence `at + 1`
          // and the step of 3.
          at += 22;
          int arrays = file[at++];
          for (int k = 0; k < arrays && at + 3 <= end; ++k) {
            int count = mp4box::Be16(file, at + 1);
            at += 3;
            for (int n = 0; n < count && at + 2 <= end; ++n) {
              size_t len = mp4box::Be16(file, at);
              sets.emplace_back(file.begin() + static_cast<long>(at + 2),
                                file.begin() + static_cast<long>(at + 2 + len));
              at += 2 + len;
            }
          }
        }
        return sets;
      }
    }
  }
  return sets;
}

std::vector<Sample> ReadVideoSamples(const std::string& path) {
  std::vector<Sample> out;
  MP4::CMP4Read reader;
  if (reader.Open(path.c_str()) != 0) return out;
  std::vector<uint8_t> buf(1 << 20);
  for (;;) {
    int len = 0, duration = 0;
    int r = reader.ReadVideoFrame(buf.data(), static_cast<int>(buf.size()), &len, &duration);
    // A positive result is taken as a size the buffer must hold: it grows to twice that and the
    // read is tried again, with no sample stored for this round. A result of 1500000 gives a
    // buffer of 3000000 bytes.
    if (r > 0) {
      buf.resize(static_cast<size_t>(r) * 2);
      continue;
    }
    if (r < 0 || len <= 0) break;
    Sample s;
    s.data.assign(buf.begin(), buf.begin() + len);
    // The key flag is asked for right after the read, while the reader's sample index still
    // belongs to this frame.
    s.key = reader.IsKeyFrame(reader.GetVideoSampleIndex());
    out.push_back(std::move(s));
  }
  return out;
}

int CountAudioSamples(const std::string& path) {
  MP4::CMP4Read reader;
  if (reader.Open(path.c_str()) != 0) return -1;
  MP4::tagMP4AudioInfo info{};
  // A file that opens but gives no audio information counts as 0 samples; -1 is kept for a file
  // that does not open.
  if (reader.GetAudioInfo(&info) != 0) return 0;
  return info.nFrames;
}

double AudioSeconds(const std::string& path) {
  MP4::CMP4Read reader;
  if (reader.Open(path.c_str()) != 0) return -1;
  MP4::tagMP4AudioInfo info{};
  if (reader.GetAudioInfo(&info) != 0) return -1;
  // The duration is in ticks of 8000 a second: 16000 ticks are 2.0 seconds.
  return info.nDuration / 8000.0;
}

// Notes for each start code where it begins and where its unit begins; a unit runs up to the next
// code's beginning. In 00 00 00 01 67 00 00 01 68 the codes begin at 0 and 5 and the units at 4
// and 8, giving 67 and 68. Bytes before the first code are dropped.
std::vector<Bytes> SplitNalUnits(const Bytes& stream) {
  std::vector<Bytes> out;
  std::vector<size_t> starts, codeStarts;
  for (size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      // A zero just before 00 00 01 makes it a four-byte code; without this step that zero would
      // end up at the tail of the previous unit.
      codeStarts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
      starts.push_back(i + 3);
      i += 2;
    }
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? codeStarts[k + 1] : stream.size();
    out.emplace_back(stream.begin() + static_cast<long>(starts[k]), stream.begin() + static_cast<long>(end));
  }
  return out;
}

int NalType(const Bytes& unit, bool hevc) {
  if (unit.empty()) return -1;
  // H.265 keeps the type in the six bits below the top one, H.264 in the low five: 0x26 gives 19
  // for H.265, 0x65 gives 5 for H.264.
  return hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
}

int FirstPictureType(const std::vector<Sample>& samples, bool hevc) {
  for (const Sample& s : samples) {
    for (const Bytes& unit : Units(s.data)) {
      int t = NalType(unit, hevc);
      // Picture slices are types below 32 in H.265 and 1 to 5 in H.264; parameter sets and SEI lie
      // above and are passed over.
      if (hevc ? t < 32 : (t >= 1 && t <= 5)) return t;
    }
  }
  return -1;
}

std::vector<Bytes> Units(const Bytes& sample) {
  std::vector<Bytes> out;
  size_t at = 0;
  while (sample.size() - at >= 4) {
    const size_t len = static_cast<size_t>(sample[at]) << 24 | static_cast<size_t>(sample[at + 1]) << 16 |
                       static_cast<size_t>(sample[at + 2]) << 8 | sample[at + 3];
    // Compared by subtraction, so a huge length cannot wrap the sum, and `at` never passes the
    // end, which keeps the unsigned loop condition valid. For 00 00 00 02 AA BB 00 00 00 01 CC,
    // `at` goes 0, 6, 11 and two units come out.
    if (len > sample.size() - at - 4) return {};
    out.emplace_back(sample.begin() + static_cast<long>(at + 4), sample.begin() + static_cast<long>(at + 4 + len));
    at += 4 + len;
  }
  // One to three bytes left over mean the lengths do not add up, so the units already found are
  // discarded too.
  if (at != sample.size()) return {};
  return out;
}

Bytes Payload(const Bytes& sample) {
  if (sample.size() >= 4 && sample[0] == 0 && sample[1] == 0 && sample[2] == 0 && sample[3] == 1) {
    return Bytes(sample.begin() + 4, sample.end());
  }
  if (sample.size() >= 4) {
    uint32_t len = static_cast<uint32_t>(sample[0]) << 24 | sample[1] << 16 | sample[2] << 8 | sample[3];
    // The prefix counts as a length only if it covers exactly the rest: 00 00 00 03 before three
    // bytes is removed, but before four bytes the sample is returned whole.
    if (len == sample.size() - 4) return Bytes(sample.begin() + 4, sample.end());
  }
  return sample;
}

}  // namespace reccheck

#pragma once
// Test helper: what a finished recording holds, seen by ffprobe, by the box
// walker and by our own reader.
#include <cstdint>
#include <string>
#include <vector>

namespace reccheck {

using Bytes = std::vector<uint8_t>;

struct Probe {
  bool ok = false;
  double duration = 0;       // seconds, the container's
  std::string video, audio;  // ffprobe codec names ("" when absent)
  int audioStreams = 0;
};
Probe ProbeFile(const std::string& path);

// The file's marker box text ("QIVK", "QIVX", "QIVR"), "" without one.
std::string Marker(const std::string& path);

// The parameter sets of the sample description: avcC (SPS, PPS) or hvcC
// (VPS, SPS, PPS). Empty when there is neither.
std::vector<Bytes> SampleDescriptionSets(const std::string& path);

// The video samples as our reader gives them (the stored form: NAL units
// behind 4-byte lengths, a whole picture each; one unit each in older
// recordings), with the key-frame flag of each.
struct Sample {
  Bytes data;
  bool key = false;
};
std::vector<Sample> ReadVideoSamples(const std::string& path);
int CountAudioSamples(const std::string& path);
// Length of the audio track in seconds (8 kHz units); -1 without one.
double AudioSeconds(const std::string& path);

// Presentation times of the video packets in seconds, in file order, as
// ffprobe reads them from the tables (what a player's readout shows);
// empty when ffprobe refused the file.
std::vector<double> VideoPacketTimes(const std::string& path);
// The same for the sound's packets (one a sample in our recordings).
std::vector<double> AudioPacketTimes(const std::string& path);

// Where each packet of the first video (or sound) stream lies in the file,
// in file order.
struct PacketPlace {
  double time = 0;      // presentation time, s
  long long pos = 0;    // first byte in the file
  long long size = 0;
};
std::vector<PacketPlace> PacketPlaces(const std::string& path, bool video);

// The NAL units of an Annex-B stream without their start codes.
std::vector<Bytes> SplitNalUnits(const Bytes& stream);
// NAL unit type of the first picture slice among the samples' units; -1 for none.
int FirstPictureType(const std::vector<Sample>& samples, bool hevc);
// NAL unit type of a unit without start code (H.264 or H.265).
int NalType(const Bytes& unit, bool hevc);
// A unit with its length prefix or start code taken off.
Bytes Payload(const Bytes& sample);
// The NAL units of a sample, without their lengths; empty when the lengths
// do not add up to the sample.
std::vector<Bytes> Units(const Bytes& sample);

}  // namespace reccheck

/*
 * Encodes a generated clip with ffmpeg, cuts it into pictures and NAL units, and feeds these to
 * the MP4 writer with computed time stamps and optional mu-law sound. The parameter sets of the
 * first picture describe the video track, so encoding has to come before the writer is set up.
 * Every unit keeps its 4-byte start code along the way, and the helpers that look at a unit's
 * content skip those four bytes.
 */
#include "support/mp4box_recording.h"

#include <cstdio>
#include <cstring>

#include "base64ex.h"
#include "mp4write.h"
#include "support/media_fixtures.h"

namespace mp4box {

namespace {

std::vector<Bytes> SplitNals(const Bytes& unit) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= unit.size(); ++i) {
    // Only the 4-byte start code separates units; each unit runs up to the next one or to the end
    // of the data.
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 0 && unit[i + 3] == 1) starts.push_back(i);
  }
  std::vector<Bytes> nals;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : unit.size();
    nals.emplace_back(unit.begin() + static_cast<long>(starts[k]), unit.begin() + static_cast<long>(end));
  }
  return nals;
}

int NalType(const Bytes& nal, bool hevc) { return hevc ? (nal[4] >> 1) & 0x3F : nal[4] & 0x1F; }

bool IsPictureSlice(const Bytes& nal, bool hevc) {
  int type = NalType(nal, hevc);
  // H.265 reserves the types below 32 for picture data; in H.264 it is 1 to 5, which leaves out
  // SEI (6) and the parameter sets (7 and 8).
  return hevc ? type < 32 : type >= 1 && type <= 5;
}

std::string Base64(const Bytes& nal) {
  char* text = CBase64::base64Encode(reinterpret_cast<const char*>(nal.data() + 4),
                                     static_cast<unsigned>(nal.size() - 4));
  std::string out = text != nullptr ? text : "";
  // The encoder hands over an array that the caller must free; a null result becomes an empty
  // string.
  delete[] text;
  return out;
}

}  // namespace

std::vector<std::vector<Bytes>> EncodePictures(const std::string& dir, bool hevc, int width, int height,
                                               int frames, int gop, int slices, double ramp) {
  std::string path = dir + (hevc ? "/clip.hevc" : "/clip.h264");
  std::string g = std::to_string(gop);
  const std::string sliceOption = slices > 0 ? ":slices=" + std::to_string(slices) : "";
  // No B-frames are allowed, so pictures are stored in the order they are shown and a picture's
  // index is enough to compute its time. In the grey variant N is ffmpeg's frame number, counted
  // from 0.
  std::vector<std::string> argv = {
      "ffmpeg",
      "-nostdin",
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      (ramp > 0 ? "color=c=black:size=" : "testsrc=size=") + std::to_string(width) + "x" + std::to_string(height) +
          ":rate=25" + (ramp > 0 ? ",format=yuv420p,geq=lum='16+" + std::to_string(ramp) + "*N':cb=128:cr=128" : ""),
      "-frames:v",
      std::to_string(frames),
      "-pix_fmt",
      "yuv420p",
      "-preset",
      "ultrafast",
      "-bf",
      "0"};
  if (hevc) {
    // Repeated headers put the parameter sets into the stream itself, where ParameterSetText looks
    // for them in the first picture.
    argv.insert(argv.end(), {"-c:v", "libx265", "-x265-params",
                             "log-level=none:repeat-headers=1:keyint=" + g + ":min-keyint=" + g + sliceOption, "-bsf:v",
                             "hevc_mp4toannexb", "-f", "hevc"});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-g", g, "-x264-params", "repeat-headers=1" + sliceOption, "-bsf:v",
                             "h264_mp4toannexb", "-f", "h264"});
  }
  argv.push_back(path);
  std::vector<std::vector<Bytes>> pictures;
  if (media_fixtures::Run(argv) != 0) return pictures;
  for (const Bytes& unit : media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(path), hevc)) {
    pictures.push_back(SplitNals(unit));
  }
  return pictures;
}

std::string ParameterSetText(const std::vector<Bytes>& firstPicture, bool hevc) {
  std::string vps, sps, pps;
  for (const Bytes& nal : firstPicture) {
    int type = NalType(nal, hevc);
    // If a picture carries several sets of one type, the last one is used; a missing set leaves
    // its field empty.
    if (hevc ? type == 32 : false) vps = Base64(nal);
    if (type == (hevc ? 33 : 7)) sps = Base64(nal);
    if (type == (hevc ? 34 : 8)) pps = Base64(nal);
  }
  return hevc ? vps + "," + sps + "," + pps + ";HEVC" : sps + "," + pps;
}

bool MakeRecording(const std::string& scratchDir, const std::string& path, const RecordingSpec& spec,
                   RecordingInfo* info) {
  std::vector<std::vector<Bytes>> pictures =
      EncodePictures(scratchDir, spec.hevc, spec.width, spec.height, spec.frames, spec.gop, spec.slices, spec.ramp);
  if (pictures.empty()) return false;
  std::string text = ParameterSetText(pictures[0], spec.hevc);
  MP4::CMP4Write writer;
  std::remove(path.c_str());  // the writer never writes over a recording
  if (writer.Open(path.c_str(), spec.options) != 0) return false;
  const int declaredW = spec.declaredWidth > 0 ? spec.declaredWidth : spec.width;
  const int declaredH = spec.declaredHeight > 0 ? spec.declaredHeight : spec.height;
  if (writer.AddVideoTrack(96, declaredW, declaredH, text.c_str()) != 0) return false;
  if (spec.ulaw && writer.AddAudioTrack(0) != 0) return false;
  RecordingInfo out;
  uint8_t packet[160];
  for (size_t p = 0; p < pictures.size(); ++p) {
    // 90000 ticks per second at 25 pictures per second make 3600 per picture. All units of a
    // picture share the stamp, and the unsigned sum wraps at 32 bits as RTP stamps do.
    uint32_t stamp = spec.videoStamp + static_cast<uint32_t>(p) * 3600;
    for (Bytes& nal : pictures[p]) {
      // A skipped unit is not counted in nalUnits, while its picture still counts.
      if (!spec.nonPictureUnits && !IsPictureSlice(nal, spec.hevc)) continue;
      if (writer.WriteFrame(1, nal.data(), static_cast<int>(nal.size()), stamp) != 0) return false;
      ++out.nalUnits;
    }
    ++out.pictures;
    // 40 ms of sound per picture: two 20 ms packets of a slow ramp.
    for (int k = 0; spec.ulaw && k < 2; ++k) {
      // The value rises by one every 16 samples and repeats after 512. The packet count is part of
      // the sum, so the ramp runs on across packets: the second one starts at 160 / 16 = 10, which
      // is 0x8A.
      for (int i = 0; i < 160; ++i)
        packet[i] = static_cast<uint8_t>(0x80 + ((out.audioPackets * 160 + i) / 16) % 32);
      // At 8000 samples per second a 20 ms packet holds 160 samples, so the stamp moves on by 160.
      uint32_t astamp = spec.audioStamp + static_cast<uint32_t>(out.audioPackets) * 160;
      if (writer.WriteFrame(0, packet, sizeof packet, astamp) != 0) return false;
      ++out.audioPackets;
    }
  }
  writer.Close();
  // The counts reach the caller only on success; after an early return info is untouched.
  if (info != nullptr) *info = out;
  return true;
}

}  // namespace mp4box

/*
 * Writes a stream's packets into a video track and an optional audio track, and can rebuild a
 * recording that was cut off. Write takes the lock and hands each packet to WriteLocked, which
 * checks it and passes video on to WriteVideo. For H.264 and H.265 that method collects parameter
 * sets until a key frame lets AddTracks create the tracks; MPEG-4 and JPEG get theirs at the first
 * video packet. From then on tracks_ lets sound through too. RepairRecording works on a path alone
 * and shares no state with a Recorder.
 */
#include "recorder.h"

#include <vector>

#include "debugtrace.h"
#include "mp4repair.h"

extern "C" {
#include <libavutil/base64.h>
}

namespace kxplayer {

namespace {

constexpr int kCodecMpeg4 = 3, kCodecH264 = 4, kCodecH265 = 5, kCodecJpeg = 6;
constexpr unsigned kPayloadDynamic = 96;  // H.264, H.265 and MPEG-4 by their text
constexpr unsigned kPayloadJpeg = 26;

struct Unit {
  const uint8_t* p;  // with its start code
  int len;
  int header;  // start-code bytes
};

// The NAL units of an Annex-B frame (3- or 4-byte start codes).
std::vector<Unit> SplitUnits(const uint8_t* d, int len) {
  std::vector<Unit> units;
  auto codeAt = [&](int i) -> int {
    if (i + 3 <= len && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return 3;
    if (i + 4 <= len && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) return 4;
    return 0;
  };
  // A unit ends where the next start code begins, so it is stored only when that code or the end
  // of the data is reached; bytes before the first code are dropped. For 00 00 00 01 67 AA 00 00
  // 01 68 the units are 6 bytes with header 4, then 4 bytes with header 3.
  int start = -1, header = 0;
  for (int i = 0; i < len;) {
    const int c = codeAt(i);
    if (c == 0) {
      ++i;
      continue;
    }
    if (start >= 0) units.push_back({d + start, i - start, header});
    start = i;
    header = c;
    i += c;
  }
  if (start >= 0) units.push_back({d + start, len - start, header});
  return units;
}

std::string Base64(const std::string& bytes) {
  // AV_BASE64_SIZE includes the terminating zero, which lets the result be returned as a C string.
  std::vector<char> out(AV_BASE64_SIZE(bytes.size()));
  if (av_base64_encode(out.data(), static_cast<int>(out.size()), reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<int>(bytes.size())) == nullptr) {
    return {};
  }
  return out.data();
}

int AudioTrackCodec(int deviceCodec) {
  switch (deviceCodec) {
    case 1: return 8;    // A-law
    case 2: return 0;    // mu-law
    // Reached only for device codec 5, since Open turns audio_ on for 1, 2 and 5 alone.
    default: return 97;  // AMR-NB
  }
}

}  // namespace

int Recorder::Open(const char* path, const KX_STREAM_INFO& info) {
  const int vc = info.videoCodec;
  if (vc != kCodecMpeg4 && vc != kCodecH264 && vc != kCodecH265 && vc != kCodecJpeg) return KX_PLAYER_ERR_ARG;
  std::lock_guard<std::mutex> lock(mu_);
  info_ = info;
  // AddTracks reads this field as a C string, so the copy is terminated even if the caller filled
  // every byte.
  info_.videoParams[sizeof info_.videoParams - 1] = '\0';
  // Another audio codec does not fail Open: the recording gets no audio track, and WriteLocked
  // answers sound with KX_PLAYER_ERR_STATE.
  audio_ = info.audioCodec == 1 || info.audioCodec == 2 || info.audioCodec == 5;
  if (writer_.Open(path, MP4::CMP4Write::kOptionRepairable) != 0) {
    CDT_TRACE(3)("kx_player: cannot record to %s", path);
    return KX_PLAYER_ERR_WRITE;
  }
  path_ = path;
  return KX_PLAYER_OK;
}

bool Recorder::AddTracks() {
  const int vc = info_.videoCodec;
  std::string text;
  unsigned payload = kPayloadDynamic;
  if (vc == kCodecH264 || vc == kCodecH265) {
    text = info_.videoParams;
    // Parameters given with the stream info win. Otherwise the text is built from the collected
    // units, comma-separated in the order VPS (H.265 only), SPS, PPS.
    if (text.empty()) {
      const bool h265 = vc == kCodecH265;
      if (sps_.empty() || pps_.empty() || (h265 && vps_.empty())) return false;
      text = (h265 ? Base64(vps_) + "," : std::string()) + Base64(sps_) + "," + Base64(pps_);
    }
    if (vc == kCodecH265 && text.find(";HEVC") == std::string::npos) text += ";HEVC";
  } else if (vc == kCodecJpeg) {
    payload = kPayloadJpeg;
  }
  int r = writer_.AddVideoTrack(payload, info_.videoWidth, info_.videoHeight, text.empty() ? nullptr : text.c_str());
  if (r == 0 && audio_) r = writer_.AddAudioTrack(AudioTrackCodec(info_.audioCodec));
  // Set even when the writer refused a track. WriteVideo relies on this to tell a refusal,
  // reported as KX_PLAYER_ERR_WRITE, from parameter sets still missing, where it returns
  // KX_PLAYER_OK and waits for a later key frame.
  tracks_ = true;
  return r == 0;
}

int Recorder::WriteVideo(const uint8_t* data, int len, uint32_t ts) {
  const int vc = info_.videoCodec;
  if (vc == kCodecMpeg4 || vc == kCodecJpeg) {
    if (!tracks_ && !AddTracks()) return KX_PLAYER_ERR_WRITE;
    // A JPEG frame's start code is not part of the picture and is left out of the file.
    int skip = (vc == kCodecJpeg && len > 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) ? 4 : 0;
    return writer_.WriteFrame(1, const_cast<uint8_t*>(data + skip), len - skip, ts) == 0 ? KX_PLAYER_OK
                                                                                         : KX_PLAYER_ERR_WRITE;
  }
  const std::vector<Unit> units = SplitUnits(data, len);
  if (!tracks_) {
    bool key = false;
    // Parameter sets are kept in members, so they may arrive in earlier packets than the key
    // frame. A newer set replaces the older one until the tracks exist.
    for (const Unit& u : units) {
      // A start code with nothing behind it has no NAL header byte to read.
      if (u.header >= u.len) continue;
      const uint8_t* nal = u.p + u.header;
      std::string body(reinterpret_cast<const char*>(nal), u.len - u.header);
      if (vc == kCodecH264) {
        // The type is the low five bits: 0x67 gives 7 (SPS), 0x65 gives 5 (an IDR slice).
        const int t = nal[0] & 0x1F;
        if (t == 7) sps_ = body;
        if (t == 8) pps_ = body;
        key = key || t == 5;
      } else {
        // H.265 keeps the type in bits 1 to 6: 0x40 gives 32 (VPS), 0x26 gives 19 (IDR). Types 16
        // to 21 are the random access pictures a decoder can start from.
        const int t = (nal[0] >> 1) & 0x3F;
        if (t == 32) vps_ = body;
        if (t == 33) sps_ = body;
        if (t == 34) pps_ = body;
        key = key || (t >= 16 && t <= 21);
      }
    }
    // A recording starts at a key frame whose parameter sets are known.
    if (!key || !AddTracks()) return tracks_ ? KX_PLAYER_ERR_WRITE : KX_PLAYER_OK;
  }
  // Units are written one by one with their start codes, and those of one frame share its
  // timestamp.
  for (const Unit& u : units) {
    if (u.header >= u.len) continue;
    if (writer_.WriteFrame(1, const_cast<uint8_t*>(u.p), u.len, ts) != 0) return KX_PLAYER_ERR_WRITE;
  }
  return KX_PLAYER_OK;
}

int Recorder::Write(int kind, const uint8_t* data, int len, int64_t timestamp) {
  if (data == nullptr || len <= 0) return KX_PLAYER_ERR_ARG;
  std::lock_guard<std::mutex> lock(mu_);
  const int r = WriteLocked(kind, data, len, timestamp);
  // Traced once per recording: a full disk fails every packet after it.
  if (r == KX_PLAYER_ERR_WRITE && !writeFailed_) {
    writeFailed_ = true;
    CDT_TRACE(3)("kx_player: writing %s failed", path_.c_str());
  }
  return r;
}

int Recorder::WriteLocked(int kind, const uint8_t* data, int len, int64_t timestamp) {
  // The device's stamps are RTP clock values: the writer takes their low 32 bits.
  const uint32_t ts = static_cast<uint32_t>(timestamp);
  // Covers packets that come before Open or after Close.
  if (!writer_.IsOpen()) return KX_PLAYER_ERR_WRITE;
  if (kind == KX_PLAYER_KIND_VIDEO) {
    // H.264 and H.265 frames begin with a 4-byte start code; MPEG-4 and JPEG
    // frames are written as they come.
    const bool annexB = len > 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
    const int vc = info_.videoCodec;
    if (len <= 4 || ((vc == kCodecH264 || vc == kCodecH265) && !annexB)) return KX_PLAYER_ERR_ARG;
    return WriteVideo(data, len, ts);
  }
  if (kind != KX_PLAYER_KIND_AUDIO) return KX_PLAYER_ERR_ARG;
  if (!audio_) return KX_PLAYER_ERR_STATE;
  if (!tracks_) return KX_PLAYER_OK;  // sound before the first key frame is not kept
  return writer_.WriteFrame(0, const_cast<uint8_t*>(data), len, ts) == 0 ? KX_PLAYER_OK : KX_PLAYER_ERR_WRITE;
}

void Recorder::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  // The check makes a second Close harmless; the destructor calls it again after an explicit one.
  if (writer_.IsOpen()) writer_.Close();
}

int RepairRecording(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  MP4::CMP4Repair repair;
  // Open refuses a file whose writer still holds its lock.
  if (repair.Open(path) != 0) {
    CDT_TRACE(3)("kx_player: %s not repaired: cannot open it or it is being written", path);
    return -1;
  }
  int r = -1;
  switch (repair.GetState()) {
    // A file that needs no work counts as success, so repairing the same file twice returns 0 both
    // times.
    case MP4::CMP4Repair::kFinished:
    case MP4::CMP4Repair::kRepaired: r = 0; break;
    case MP4::CMP4Repair::kUnfinished:
      // HoldsNoSample is asked only after Repair failed, to report a recording without samples
      // apart from other failures.
      r = repair.Repair() == 0 ? 0 : repair.HoldsNoSample() ? KX_PLAYER_ERR_STATE : -1;
      break;
    default: break;
  }
  repair.Close();
  CDT_TRACE(r == 0 ? 5 : 3)("kx_player: repair of %s %s", path,
                            r == 0 ? "done" : r == KX_PLAYER_ERR_STATE ? "found no sample" : "failed");
  return r;
}

}  // namespace kxplayer

/*
 * Turns the SDP text of a DESCRIBE answer into a video and an audio record. Each getter clears its
 * record, finds its m= line, takes the payload type from it and fills the rest from attribute
 * searches. Later steps overwrite earlier ones, so the order of the steps decides which attribute
 * wins. The present field is set last, so after a failed parse a record may hold some values but
 * has present at 0.
 */
#include "kxsdphelper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxtrace.h"

namespace kxnet {

namespace {

constexpr size_t kMaxParams = sizeof(SdpVideoInfo::params) - 1;

size_t FindFrom(const std::string& s, const char* key, size_t from) {
  return from == std::string::npos ? std::string::npos : s.find(key, from);
}

// The text right after key (found from `from`) up to the nearer of ";" and
// "\r\n" (or only "\r\n" when semicolon is false); false when neither follows.
bool ValueAfter(const std::string& s, const char* key, size_t from, bool semicolon, std::string* out) {
  size_t at = FindFrom(s, key, from);
  if (at == std::string::npos) return false;
  size_t begin = at + strlen(key);
  size_t end = s.find("\r\n", begin);
  // npos is the largest size_t, so the minimum also works when one end is absent: with a line end
  // at 40 and no semicolon, the value ends at 40.
  if (semicolon) end = std::min(end, s.find(';', begin));
  if (end == std::string::npos) return false;
  *out = s.substr(begin, end - begin);
  return true;
}

void CopyText(char* field, size_t size, const std::string& value) {
  // The size must be at least 1, or size - 1 would wrap around. A longer value is cut to leave
  // room for the terminator.
  size_t n = std::min(value.size(), size - 1);
  memcpy(field, value.data(), n);
  field[n] = '\0';
}

void ReadControl(const std::string& s, size_t from, char* control) {
  size_t at = FindFrom(s, "a=control:", from);
  // 31 characters and the terminator fill the 32-byte control fields of both records, so the width
  // must change with them. Reading stops at white space, which includes the line end.
  if (at != std::string::npos) sscanf(s.c_str() + at + strlen("a=control:"), "%31s", control);
}

}  // namespace

int CSdpHelper::GetVideoInfo(SdpVideoInfo* info) const {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  const std::string& s = m_sdp;
  size_t line = s.find("m=video");
  if (line == std::string::npos) return -1;
  size_t at = s.find("\r\na=videoframes:");
  if (at != std::string::npos) info->frames = atoi(s.c_str() + at + strlen("\r\na=videoframes:"));
  at = s.find("\r\na=videoframerate:");
  if (at != std::string::npos) info->frameRate = atof(s.c_str() + at + strlen("\r\na=videoframerate:"));
  // The port and the protocol are skipped: "m=video 0 RTP/AVP 96" gives 96.
  if (sscanf(s.c_str() + line, "m=video %*d %*s %d", &info->payloadType) != 1) return -1;
  if (info->payloadType == 26) CopyText(info->encoding, sizeof info->encoding, "JPEG");

  std::string value;
  if (ValueAfter(s, "sprop-parameter-sets=", line, false, &value)) {
    CopyText(info->params, sizeof info->params, value);
  }
  // H.265 sets: "VPS,SPS,PPS;HEVC", the form the parameter-set split expects.
  std::string joined;
  if (ValueAfter(s, "sprop-vps=", line, true, &value)) {
    CopyText(info->params, sizeof info->params, value);
    joined = value;
  }
  if (ValueAfter(s, "sprop-sps=", line, true, &value)) {
    CopyText(info->params, sizeof info->params, value);
    joined += "," + value;
  }
  if (ValueAfter(s, "sprop-pps=", line, true, &value)) {
    joined += "," + value + ";HEVC";
    // Sets A, B and C end up as "A,B,C;HEVC". The copies made above last only when no sprop-pps
    // value is found.
    CopyText(info->params, kMaxParams + 1, joined);
  }

  at = s.find("a=framerate:", line);
  if (at != std::string::npos) {
    int rate = 0;
    // Replaces a rate read from a=videoframerate; 25 is used when no integer follows the key.
    info->frameRate = sscanf(s.c_str() + at + strlen("a=framerate:"), "%d", &rate) == 1 ? rate : 25.0;
  }
  at = s.find("a=framesize:", line);
  if (at != std::string::npos) {
    sscanf(s.c_str() + at, "a=framesize:%d %d-%d", &info->payloadType, &info->width, &info->height);
  } else {
    at = s.find("a=videowidth:");
    if (at != std::string::npos) info->width = atoi(s.c_str() + at + strlen("a=videowidth:"));
    at = s.find("a=videoheight:");
    if (at != std::string::npos) info->height = atoi(s.c_str() + at + strlen("a=videoheight:"));
  }
  at = s.find("a=rtpmap:", line);
  if (at != std::string::npos) {
    int pt = 0;
    char name[32] = {};
    // Both items must be read before the record changes. "a=rtpmap:96 H264/90000" gives payload
    // type 96, encoding "H264" and, from the text after the slash, clock rate 90000.
    if (sscanf(s.c_str() + at, "a=rtpmap:%d %31[^/]", &pt, name) == 2) {
      info->payloadType = pt;
      CopyText(info->encoding, sizeof info->encoding, name);
      size_t rate = s.find(std::string(name) + "/", line);
      if (rate != std::string::npos) info->clockRate = atoi(s.c_str() + rate + strlen(name) + 1);
    }
  }
  ReadControl(s, line, info->control);
  info->present = 1;
  return 0;
}

int CSdpHelper::GetAudioInfo(SdpAudioInfo* info) const {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  const std::string& s = m_sdp;
  size_t line = s.find("m=audio");
  if (line == std::string::npos) return -1;
  if (sscanf(s.c_str() + line, "m=audio %*d %*s %d", &info->payloadType) != 1) return -1;
  CopyText(info->encoding, sizeof info->encoding, "PCMU");
  size_t map = s.find("a=rtpmap:", line);
  if (map != std::string::npos) {
    if (s.find("AMR/", map) != std::string::npos) CopyText(info->encoding, sizeof info->encoding, "AMR");
  } else if (s.find("RTP/AVP 8\r\n", line) != std::string::npos) {
    CopyText(info->encoding, sizeof info->encoding, "ALAW");
  }
  if (info->payloadType == 97 && s.find("octet-align=0", line) != std::string::npos) {
    KX_TRACE(kTraceWarn)("invalid amr fmt,only support octet-align=1");
    return -1;
  }
  ReadControl(s, line, info->control);
  info->present = 1;
  return 0;
}

}  // namespace kxnet

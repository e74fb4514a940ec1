#include "sdphelper.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base64ex.h"
#include "debugtrace.h"
#include "rtsptool.h"
#include "stringex.h"

namespace {

// Copies the value at p up to the first of the stop texts (or the end of the
// text), cut to size - 1 characters.
void CopyValue(const char* p, const char* stop1, const char* stop2, char* out, int size) {
  size_t n = strlen(p);
  for (const char* stop : {stop1, stop2}) {
    if (stop == nullptr) continue;
    const char* e = strstr(p, stop);
    if (e != nullptr && static_cast<size_t>(e - p) < n) n = static_cast<size_t>(e - p);
  }
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(out, p, n);
  out[n] = '\0';
}

// The value behind key (searched from `from`), or null.
const char* ValueOf(const char* from, const char* key) {
  const char* p = strstr(from, key);
  return p == nullptr ? nullptr : p + strlen(key);
}

// The picture size from the SPS among the parameter sets ("sps,pps" for
// H.264, "vps,sps,pps;HEVC" for H.265), when the description gives none.
void SizeFromParamSets(tagSdpVideoInfo* info) {
  char sets[sizeof info->szParamSets];
  CopyValue(info->szParamSets, ";", nullptr, sets, sizeof sets);
  for (const char* p = sets; *p != '\0';) {
    char one[1024];
    CopyValue(p, ",", nullptr, one, sizeof one);
    const char* comma = strchr(p, ',');
    p = comma != nullptr ? comma + 1 : p + strlen(p);
    unsigned char nal[4 + 1024] = {0, 0, 0, 1};
    int count = 0;
    if (one[0] == '\0' || !CBase64::Decode(CStringEx(one), reinterpret_cast<char*>(nal + 4), 1024, count)) continue;
    int w = 0, h = 0;
    if (CRtspTool::ParseH264SpsSize(nal, 4 + count, w, h) || CRtspTool::ParseH265SpsSize(nal, 4 + count, w, h)) {
      info->nWidth = w;
      info->nHeight = h;
      return;
    }
  }
}

}  // namespace

CSdpHelper::CSdpHelper(const char* sdp) {
  m_text[0] = '\0';
  if (sdp != nullptr) {
    strncpy(m_text, sdp, kMaxText);
    m_text[kMaxText] = '\0';
  }
}

int CSdpHelper::ParseAudio(tagSdpAudioInfo* info) {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  const char* media = strstr(m_text, "m=audio");
  if (media == nullptr) return -1;
  int pt = 0;
  if (sscanf(media, "m=audio %*d %*s %d", &pt) != 1) return -1;
  info->nPayloadType = pt;

  // A-law by its static payload type, or by the rtpmap of a dynamic one; the
  // description may end its lines with LF alone.
  bool alaw = pt == 8;
  char map[32];
  snprintf(map, sizeof map, "a=rtpmap:%d ", pt);
  const char* entry = strstr(media, map);
  const char* nextMedia = strstr(media, "\nm=");
  if (entry != nullptr && (nextMedia == nullptr || entry < nextMedia)) {
    alaw = strncasecmp(entry + strlen(map), "PCMA/", 5) == 0;
  }
  snprintf(info->szCodec, sizeof info->szCodec, "%s", alaw ? "ALAW" : "PCMU");
  const char* rtpmap = strstr(media, "a=rtpmap:");
  if (rtpmap != nullptr && strstr(rtpmap, "AMR/") != nullptr) snprintf(info->szCodec, sizeof info->szCodec, "AMR");

  if (pt == 97 && strstr(media, "octet-align=0") != nullptr) {
    CDT_TRACE(3)("invalid amr fmt,only support octet-align=1");
    return -1;
  }
  const char* control = strstr(media, "a=control:");
  if (control != nullptr) sscanf(control, "a=control:%31s", info->szControl);
  info->bValid = 1;
  return 0;
}

int CSdpHelper::ParseVideo(tagSdpVideoInfo* info) {
  if (info == nullptr) return -1;
  memset(info, 0, sizeof *info);
  const char* media = strstr(m_text, "m=video");
  if (media == nullptr) return -1;
  int pt = 0;
  if (sscanf(media, "m=video %*d %*s %d", &pt) != 1) return -1;
  info->nPayloadType = pt;
  if (pt == 26) {
    snprintf(info->szCodec, sizeof info->szCodec, "JPEG");
    info->nKind = 1;
  }

  if (const char* sets = ValueOf(media, "sprop-parameter-sets=")) {
    CopyValue(sets, "\r\n", nullptr, info->szParamSets, sizeof info->szParamSets);
    info->nKind = 2;
  }

  // H.265: "vps,sps,pps;HEVC". A value ends at ';' or at the end of its line.
  CStringEx hevc;
  char value[2048];
  if (const char* vps = ValueOf(media, "sprop-vps=")) {
    CopyValue(vps, ";", "\r\n", value, sizeof value);
    hevc = value;
  }
  if (const char* sps = ValueOf(media, "sprop-sps=")) {
    CopyValue(sps, ";", "\r\n", value, sizeof value);
    hevc.AppendFormat(",%s", value);
  }
  if (const char* pps = ValueOf(media, "sprop-pps=")) {
    CopyValue(pps, ";", "\r\n", value, sizeof value);
    hevc.AppendFormat(",%s;HEVC", value);
    info->nKind = 3;
  }
  if (!hevc.IsEmpty()) snprintf(info->szParamSets, sizeof info->szParamSets, "%s", hevc.c_str());

  info->nFrameRate = kDefaultFrameRate;
  if (const char* rate = strstr(media, "a=framerate:")) {
    int fps = 0;
    if (sscanf(rate, "a=framerate:%d", &fps) == 1) info->nFrameRate = fps;
  }

  if (const char* size = strstr(media, "a=framesize:")) {
    sscanf(size, "a=framesize:%d %d-%d", &info->nPayloadType, &info->nWidth, &info->nHeight);
  }

  if (const char* rtpmap = strstr(media, "a=rtpmap:")) {
    int mapPt = 0;
    char codec[32] = {};
    if (sscanf(rtpmap, "a=rtpmap:%d %31[^/]", &mapPt, codec) == 2) {
      info->nPayloadType = mapPt;
      snprintf(info->szCodec, sizeof info->szCodec, "%s", codec);
      // The map names the codec, whether or not the sets come with it: many
      // cameras send them only in the stream.
      if (strcasecmp(codec, "H264") == 0) {
        info->nKind = 2;
      } else if (strcasecmp(codec, "H265") == 0) {
        info->nKind = 3;
      } else if (strcasecmp(codec, "JPEG") == 0) {
        info->nKind = 1;
      }
      char key[40];
      snprintf(key, sizeof key, "%s/", codec);
      if (const char* clock = ValueOf(media, key)) info->nClockRate = atoi(clock);
    }
  }

  if (const char* control = strstr(media, "a=control:")) sscanf(control, "a=control:%319s", info->szControl);

  if (const char* range = ValueOf(m_text, "range:npt=")) {
    sscanf(range, "%f-%f", &info->fRangeStart, &info->fRangeEnd);
    CDT_TRACE(5)("range=%.3f-%.3f", info->fRangeStart, info->fRangeEnd);
  }

  if (info->nWidth == 0 && info->szParamSets[0] != '\0') SizeFromParamSets(info);
  info->bValid = 1;
  return 0;
}

/*
 * Reads the head of one RTSP message by prefix tests and string searches, and picture sizes from
 * H.264 and H.265 parameter sets bit by bit. Parse fills the fields the getters return; the other
 * methods are static and keep no state. Both size readers carry one bit position through ReadBits
 * and ReadUE in the order the standards lay the fields out, so unused fields must be stepped over
 * too. They write width and height only on success.
 */
#include "rtsptool.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debugtrace.h"
#include "platform/secrets.h"

namespace {

struct MethodWord {
  int code;
  const char* word;
};

// Parse compares these as prefixes of the message, case-sensitively, and the first match wins. A
// response matches none and keeps eRtspMethod_None.
constexpr MethodWord kMethods[] = {
    {eRtspMethod_Options, "OPTIONS "},          {eRtspMethod_Describe, "DESCRIBE "},
    {eRtspMethod_Setup, "SETUP "},              {eRtspMethod_Play, "PLAY "},
    {eRtspMethod_Teardown, "TEARDOWN "},        {eRtspMethod_GetParameter, "GET_PARAMETER "},
    {eRtspMethod_SetParameter, "SET_PARAMETER "}, {eRtspMethod_Announce, "ANNOUNCE "},
    {eRtspMethod_Pause, "PAUSE"},               {eRtspMethod_Cmd, "CMD"},
};

constexpr char kResponsePrefix[] = "RTSP/1.0";

}  // namespace

void CRtspTool::Parse(const char* text) {
  if (text == nullptr) text = "";
  m_text = text;
  m_nStatusCode = 0;
  m_nMethod = eRtspMethod_None;
  m_nCSeq = 0;
  m_bHasRange = 0;
  m_fRangeStart = 0.0f;

  char first[64] = {};
  char second[64] = {};
  // "RTSP/1.0 200 OK" leaves "200" in second. In a request the second word is normally a URL,
  // which atoi turns into 0.
  if (sscanf(text, "%63[^ ] %63[^ ]", first, second) == 2) m_nStatusCode = atoi(second);

  for (const MethodWord& m : kMethods) {
    if (strncmp(text, m.word, strlen(m.word)) == 0) {
      m_nMethod = m.code;
      break;
    }
  }

  // Header names may come in any case, so the search runs on a lowered copy. The leading line
  // break in the key keeps it from matching in the middle of a line.
  CStringEx lower(text);
  lower.MakeLower();
  static const char kCSeq[] = "\r\ncseq: ";
  const int pos = lower.Find(kCSeq);
  if (pos < 0) {
    CDT_TRACE(3)("no find CSeq in RTSP request:[%s]", platform::MaskSecrets(text).c_str());
    CDT_ASSERT(pos >= 0);
  } else {
    m_nCSeq = static_cast<int>(strtoll(lower.c_str() + pos + strlen(kCSeq), nullptr, 10));
  }

  if (m_nMethod == eRtspMethod_Play) {
    static const char kRange[] = "\r\nRange: npt=";
    const char* range = strstr(text, kRange);
    if (range != nullptr) {
      m_bHasRange = 1;
      // atof stops at the first character that is no number: "npt=12.5-" gives 12.5, and
      // "npt=now-" gives 0 with the range flag still set.
      m_fRangeStart = static_cast<float>(atof(range + strlen(kRange)));
    }
  }
}

bool CRtspTool::IsResponse(const char* text) {
  const size_t prefixLen = strlen(kResponsePrefix);
  if (text == nullptr || strlen(text) <= prefixLen) {
    CDT_TRACE(3)("invalid cmd=[%s]", text == nullptr ? "" : platform::MaskSecrets(text).c_str());
    CDT_ASSERT(text != nullptr && strlen(text) > prefixLen);
    return false;
  }
  return strncmp(text, kResponsePrefix, prefixLen) == 0;
}

// bitPos moves on by n even past the end, which lets a caller detect overrun afterwards by
// comparing it with len * 8. Example: 5 bits of 0x67 from position 3 are 00111, so 7.
uint32_t CRtspTool::ReadBits(const unsigned char* buf, int len, int& bitPos, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) {
    const int pos = bitPos + i;
    uint32_t bit = 0;
    if (pos >= 0 && pos / 8 < len) bit = (buf[pos / 8] >> (7 - pos % 8)) & 1;
    value = (value << 1) | bit;
  }
  bitPos += n;
  return value;
}

// Counts zeros up to the first 1, which the loop consumes, then reads as many bits again. Example:
// 00101 has two zeros, so 3 plus the bits 01 gives 4. The limit of 31 keeps the shift within 32
// bits.
uint32_t CRtspTool::ReadUE(const unsigned char* buf, int len, int& bitPos) {
  int zeros = 0;
  const int totalBits = len * 8;
  while (bitPos < totalBits && ReadBits(buf, len, bitPos, 1) == 0) {
    if (++zeros == 31) break;
  }
  if (zeros == 0) return 0;
  return ((1u << zeros) - 1) + ReadBits(buf, len, bitPos, zeros);
}

// Odd codes are positive and even ones negative: 3 gives 2, 4 gives -2. The 64-bit step keeps the
// + 1 from wrapping.
int32_t CRtspTool::ReadSE(const unsigned char* buf, int len, int& bitPos) {
  const uint32_t ue = ReadUE(buf, len, bitPos);
  const int64_t magnitude = (static_cast<int64_t>(ue) + 1) / 2;
  return static_cast<int32_t>((ue & 1) != 0 ? magnitude : -magnitude);
}

bool CRtspTool::ParseH264SpsSize(const unsigned char* data, int length, int& width, int& height) {
  if (data == nullptr || length <= 4) return false;
  const unsigned char* buf = data + 4;
  const int len = length - 4;
  int pos = 0;
  ReadBits(buf, len, pos, 1);
  ReadBits(buf, len, pos, 2);
  // The first byte holds 1 forbidden bit, 2 reference bits and this 5-bit NAL type; 7 is an SPS.
  if (ReadBits(buf, len, pos, 5) != 7) return false;
  const uint32_t profile = ReadBits(buf, len, pos, 8);
  ReadBits(buf, len, pos, 4);  // constraint flags 0-3
  ReadBits(buf, len, pos, 4);
  ReadBits(buf, len, pos, 8);  // level_idc
  ReadUE(buf, len, pos);       // seq_parameter_set_id
  // These profiles put chroma format and bit depths ahead of the common fields; chroma format 3
  // (4:4:4) brings one extra flag.
  if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
    if (ReadUE(buf, len, pos) == 3) ReadBits(buf, len, pos, 1);
    ReadUE(buf, len, pos);
    ReadUE(buf, len, pos);
    ReadBits(buf, len, pos, 1);
    if (ReadBits(buf, len, pos, 1) != 0) ReadBits(buf, len, pos, 8);
  }
  ReadUE(buf, len, pos);  // log2_max_frame_num_minus4
  // The order-count type decides what follows: one code for 0, a flag, two offsets and a counted
  // list for 1, nothing for 2.
  const uint32_t pocType = ReadUE(buf, len, pos);
  if (pocType == 0) {
    ReadUE(buf, len, pos);
  } else if (pocType == 1) {
    ReadBits(buf, len, pos, 1);
    ReadSE(buf, len, pos);
    ReadSE(buf, len, pos);
    const uint32_t count = ReadUE(buf, len, pos);
    // Bounds the loop below, since a damaged set could otherwise announce billions of entries.
    if (count > 255) return false;
    for (uint32_t i = 0; i < count; ++i) ReadSE(buf, len, pos);
  }
  ReadUE(buf, len, pos);  // max_num_ref_frames
  ReadBits(buf, len, pos, 1);
  const uint32_t w = ReadUE(buf, len, pos);
  const uint32_t h = ReadUE(buf, len, pos);
  // The size fields must lie inside the data and give an int.
  if (pos > len * 8) return false;
  // Sizes are stored as 16-pixel blocks less one: 39 and 29 give 640 x 480. The 64-bit product
  // cannot wrap before the INT_MAX test.
  const uint64_t pw = (static_cast<uint64_t>(w) + 1) * 16;
  const uint64_t ph = (static_cast<uint64_t>(h) + 1) * 16;
  if (pw > INT_MAX || ph > INT_MAX) return false;
  width = static_cast<int>(pw);
  height = static_cast<int>(ph);
  return true;
}

namespace {
// The payload without emulation-prevention bytes (00 00 03 -> 00 00).
std::vector<unsigned char> Unescape(const unsigned char* data, int length) {
  std::vector<unsigned char> out;
  out.reserve(static_cast<size_t>(length));
  int zeros = 0;
  for (int i = 0; i < length; ++i) {
    // Restarting the count after a dropped byte matters: in 00 00 03 03 only the first 03 goes.
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}
}  // namespace

bool CRtspTool::ParseH265SpsSize(const unsigned char* data, int length, int& width, int& height) {
  constexpr int kMaxSide = 16384;
  // The type sits in bits 1 to 6 of the first header byte: 0x42 gives 33. The H.265 NAL header is
  // two bytes, so the payload starts at data + 6.
  if (data == nullptr || length < 4 + 4 || ((data[4] >> 1) & 63) != 33) return false;
  // Beyond the size fields nothing is read: a long set need not be copied whole.
  const std::vector<unsigned char> rbsp = Unescape(data + 6, std::min(length - 6, 256));
  const unsigned char* b = rbsp.data();
  const int len = static_cast<int>(rbsp.size());
  int pos = 0;
  ReadBits(b, len, pos, 4);  // video parameter set id
  const int subLayers = static_cast<int>(ReadBits(b, len, pos, 3));
  ReadBits(b, len, pos, 1);
  pos += 96;  // general profile, tier and level
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (int i = 0; i < subLayers; ++i) {
    profilePresent[i] = ReadBits(b, len, pos, 1) != 0;
    levelPresent[i] = ReadBits(b, len, pos, 1) != 0;
  }
  // The flag pairs are padded to eight: with 2 sub-layers, 4 bits were read and 12 are skipped.
  if (subLayers > 0) pos += 2 * (8 - subLayers);
  for (int i = 0; i < subLayers; ++i) pos += (profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0);
  ReadUE(b, len, pos);  // seq parameter set id
  const uint32_t chroma = ReadUE(b, len, pos);
  if (chroma == 3) ReadBits(b, len, pos, 1);
  const uint64_t w = ReadUE(b, len, pos);
  const uint64_t h = ReadUE(b, len, pos);
  uint64_t cutX = 0, cutY = 0;
  if (ReadBits(b, len, pos, 1) != 0) {  // conformance window, in chroma units
    const uint64_t unitX = (chroma == 1 || chroma == 2) ? 2 : 1;
    const uint64_t unitY = chroma == 1 ? 2 : 1;
    const uint64_t left = ReadUE(b, len, pos), right = ReadUE(b, len, pos);
    const uint64_t top = ReadUE(b, len, pos), bottom = ReadUE(b, len, pos);
    // The window counts chroma samples, so 4:2:0 doubles it both ways: height 1088 with a bottom
    // offset of 4 loses 8 and gives 1080.
    cutX = (left + right) * unitX;
    cutY = (top + bottom) * unitY;
  }
  // The cuts are tested before the subtractions because the values are unsigned and would wrap;
  // this also rejects a zero side.
  if (pos > len * 8 || cutX >= w || cutY >= h || w - cutX > kMaxSide || h - cutY > kMaxSide) return false;
  width = static_cast<int>(w - cutX);
  height = static_cast<int>(h - cutY);
  return true;
}

CStringEx CRtspTool::GetPtzCmdName(int code) {
  static const char* const kNames[] = {"up", "down", "left", "right", "leftright", "updown", "stop"};
  // Codes start at 1 and the table at 0, so 7 reads entry 6, "stop".
  if (code < 1 || code > 7) return CStringEx("");
  return CStringEx(kNames[code - 1]);
}

int CRtspTool::GetUserLevel(CStringEx name) {
  if (name.CompareNoCase("Admin") == 0) return 0;
  if (name.CompareNoCase("Operator") == 0) return 1;
  if (name.CompareNoCase("Guest") == 0) return 2;
  return -1;
}

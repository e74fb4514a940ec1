#pragma once
// CRtspTool: reads the head of one RTSP message (method, CSeq, status code,
// PLAY range), plus small static helpers: the H.264 SPS picture-size reader
// with its bit reader, PTZ direction words and user-level words.
// Short-lived local object; no lock.
#include <cstdint>

#include "StrivoExport.h"
#include "stringex.h"

enum eRtspMethod {
  eRtspMethod_None = 0,  // responses
  eRtspMethod_Options = 1,
  eRtspMethod_Describe = 2,
  eRtspMethod_Setup = 3,
  eRtspMethod_Play = 4,
  eRtspMethod_Teardown = 5,
  eRtspMethod_GetParameter = 6,
  eRtspMethod_SetParameter = 7,
  eRtspMethod_Announce = 8,
  eRtspMethod_Pause = 9,
  eRtspMethod_Cmd = 10,
};

class STRIVO_API CRtspTool {
 public:
  CRtspTool() = default;
  explicit CRtspTool(const char* text) { Parse(text); }

  // Reads method, status code, CSeq and (for PLAY) the range start. A null
  // text reads as empty.
  void Parse(const char* text);

  int GetStatusCode() const { return m_nStatusCode; }
  bool IsOK() const { return m_nStatusCode == 200; }
  int GetMethod() const { return m_nMethod; }
  int GetCSeq() const { return m_nCSeq; }
  int HasRange() const { return m_bHasRange; }
  float GetRangeStart() const { return m_fRangeStart; }
  const CStringEx& GetText() const { return m_text; }

  // True when text is longer than "RTSP/1.0" and begins with it.
  static bool IsResponse(const char* text);

  // Picture size from an H.264 SPS that follows a 4-byte start code. False
  // for another NAL type or an SPS that ends before the size fields.
  static bool ParseH264SpsSize(const unsigned char* data, int length, int& width, int& height);
  // The same for an H.265 SPS (NAL type 33): the luma size less the
  // conformance window. False for another NAL type, a set that ends early or
  // a size outside 1..16384.
  static bool ParseH265SpsSize(const unsigned char* data, int length, int& width, int& height);
  // Bit reader over buf[0, len): n bits (n <= 32), most significant first,
  // from *bitPos, which moves on by n. Bits past the end read as 0.
  static uint32_t ReadBits(const unsigned char* buf, int len, int& bitPos, int n);
  // Exp-Golomb codes; leading zeros are counted up to the end of the data
  // (at most 31).
  static uint32_t ReadUE(const unsigned char* buf, int len, int& bitPos);
  static int32_t ReadSE(const unsigned char* buf, int len, int& bitPos);

  // 1 "up" ... 7 "stop"; other codes give "".
  static CStringEx GetPtzCmdName(int code);
  // "Admin" 0, "Operator" 1, "Guest" 2 (any case), else -1.
  static int GetUserLevel(CStringEx name);

 private:
  CStringEx m_text;
  int m_nMethod = eRtspMethod_None;
  int m_nCSeq = 0;
  int m_nStatusCode = 0;
  int m_bHasRange = 0;
  float m_fRangeStart = 0.0f;
};

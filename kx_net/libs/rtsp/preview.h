#pragma once
// CPreview: the RTSP session that turns received RTP packets into whole
// frames for the stream data callback: Annex-B H.264 and H.265 access units
// (FU-A and H.265 FU rebuilt in place), MPEG-4 frames, and JPEG frames with
// rebuilt headers (RFC 2435); audio goes on packet by packet. All of it runs
// on the connection's loop thread.
#include <memory>

#include "rtspprotocol.h"

namespace kxnet {

class CPreview : public CRTSPProtocol {
 public:
  static constexpr int kMaxCapacity = 4194304;
  static constexpr int kPrefixSize = 1024;

  CPreview();
  ~CPreview() override;

  // packet starts with its 12-byte RTP header and may be written in place;
  // video 1 or 0 (audio).
  void OnRecvData(uint8_t* packet, int length, int video) override;

  // Frame buffer capacity for a picture area (0 when unknown).
  static int CapacityFor(int64_t area);
  int Capacity() const { return m_capacity; }
  // Tests: the encoding and picture size the SDP would have set.
  void SetCodecForTest(int codecId, int width, int height);
  void SetParameterSetsForTest(const uint8_t* sps, int spsLen, const uint8_t* pps, int ppsLen);

 protected:
  // Also the half-assembled frame and the parameter-set prefix: a camera
  // may come back with other sets (another picture size).
  void ResetConnection() override;

 private:
  void Deliver(int kind, const uint8_t* data, int length, uint32_t timestamp);
  bool Append(const uint8_t* data, int length);
  bool DepacketizeH264(uint8_t* p, int n, uint8_t** piece, int* pieceLen, bool* end);
  bool DepacketizeH265(uint8_t* p, int n, uint8_t** piece, int* pieceLen, bool* end);
  bool IsKeyUnit() const;
  void PrefixStep(uint32_t timestamp);
  bool AppendJpeg(const uint8_t* j, int length);
  int WriteJpegHeaders(uint8_t* out, int room, int type, int width, int height, int restart) const;
  void DropFrame() { m_fill = 0, m_key = false; }

  std::unique_ptr<uint8_t[]> m_frame;
  int m_capacity = 0;
  int m_fill = 0;
  bool m_key = false;
  bool m_paramsSeen = false;
  uint8_t m_lumaTable[64] = {};
  uint8_t m_chromaTable[64] = {};
  std::unique_ptr<uint8_t[]> m_prefix;
  int m_prefixLength = 0;
};

}  // namespace kxnet

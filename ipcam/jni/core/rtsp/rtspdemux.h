#pragma once
// CRtspDemux: splits the byte stream of one RTSP-over-TCP connection into
// complete RTSP text messages and interleaved "$" frames, turns H.264/H.265
// RTP payloads into whole Annex B frames and hands everything to its
// IRtspDemuxCB. Lives in the RTSP client of one connection and runs on the
// device thread only; no lock.
#include <cstdint>
#include <vector>

#include "StrivoExport.h"
#include "linebuffer.h"
#include "stringex.h"

// The 4-byte interleaved frame header (RFC 2326 10.12).
struct tagRtspInterleavedHeader {
  uint8_t magic;    // '$'
  uint8_t channel;
  uint8_t length[2];  // big-endian length of what follows

  void SetLength(int n) {
    length[0] = static_cast<uint8_t>((n >> 8) & 0xFF);
    length[1] = static_cast<uint8_t>(n & 0xFF);
  }
  int GetLength() const { return (length[0] << 8) | length[1]; }
};
static_assert(sizeof(tagRtspInterleavedHeader) == 4);

// An RTP header extension as on the wire (RFC 3550 5.3.1), big-endian.
struct tagRTPExtension {
  uint16_t wProfile;  // 0x2008 in this system
  uint16_t wLength;   // in 32-bit words (4)
  uint8_t data[16];
};
static_assert(sizeof(tagRTPExtension) == 20);

// The demultiplexer's receiver. Results are ignored by the demultiplexer.
class STRIVO_API IRtspDemuxCB {
 public:
  virtual ~IRtspDemuxCB() = default;
  virtual int OnDemuxError(const char* desc) = 0;
  // One whole RTSP message (head and body), zero-terminated.
  virtual int OnRtspText(const char* text) = 0;
  // codec 96 H.264 or 99 H.265; data an Annex B frame, valid during the call;
  // ext is always null.
  virtual int OnVideoFrame(int codec, unsigned char* data, int length, unsigned long timestamp,
                           tagRTPExtension* ext) = 0;
  virtual int OnAudioFrame(int payloadType, unsigned char* data, int length, unsigned long timestamp) = 0;
  virtual int OnDownloadData(unsigned char* data, int length, bool marker, bool padding) = 0;
  virtual int OnAlarmText(CStringEx text) = 0;
};

class STRIVO_API CRtspDemux {
 public:
  static constexpr int kRtpHeaderSize = 12;
  static constexpr int kMaxFrameSize = 0x300000;  // 3 MB
  static constexpr int kFirstFrameSize = 0x10000;  // the frame buffer starts here and doubles
  static constexpr int kStuckLimit = 9216;         // unparsable bytes before the stream counts as stuck
  static constexpr int kMaxContentLength = 524288;  // the inbox's maximum
  static constexpr int kMaxDumpsPerProcess = 8;

  CRtspDemux();
  virtual ~CRtspDemux();
  CRtspDemux(const CRtspDemux&) = delete;
  CRtspDemux& operator=(const CRtspDemux&) = delete;

  // Sizes the video and audio inboxes when they have no storage yet; 0.
  int Init();
  void SetCB(IRtspDemuxCB* cb) { m_pCB = cb; }
  void SetH265(int h265) { m_bH265 = h265; }
  // G.711 described under a dynamic payload type: its packets are handed on
  // as the static type (0 for mu-law, 8 for A-law). -1: none.
  void SetDynamicAudio(int dynamicPt, int staticPt) {
    m_dynamicAudioPt = dynamicPt;
    m_dynamicAudioAs = staticPt;
  }

  // Takes every received byte. 0, or -1 after an error (also while stuck).
  virtual int Input(void* data, int length);

  // Empties the three inboxes and forgets the frame being assembled.
  void Reset();

  // During OnVideoFrame: whether the RTP packet that completed the frame had
  // its marker bit set, i.e. the frame ends its picture (RFC 6184 5.1).
  bool FrameEndsPicture() const { return m_bFrameEndsPicture; }
  // During OnVideoFrame: when the frame's first byte left the socket, i.e. the
  // Input call that brought it (platform::NowUs).
  uint64_t FrameArrivalUs() const { return m_frameArrivalUs; }
  // Whole RTSP messages and interleaved packets taken so far: what tells a
  // peer that speaks RTSP from one that only sends bytes.
  uint64_t UnitsTaken() const { return m_unitsTaken; }

 protected:
  int OnError(const char* desc);
  // Parses the inbox, whose first `held` bytes came before this Input (at
  // m_inboxFrontUs) and the rest at `now`.
  int ParseRtspData(int held, uint64_t now);
  // How many bytes of the text message at p (left bytes) to consume: 0 when
  // it is not complete yet.
  int ParseTextMessage(const unsigned char* p, int left);
  int OnInterleavedPacket(const unsigned char* frame, int size);
  // Room for `more` bytes behind the frame so far (never beyond
  // kMaxFrameSize); false when memory runs out.
  bool ReserveFrame(int more);
  int OnVideoRtp(const unsigned char* rtp, int n);
  int OnAudioRtp(const unsigned char* rtp, int n, int pt);
  int Unaggregate(const unsigned char* p, int left, bool& complete);
  // Appends the packet's share of the frame to m_pFrameBuf; -1 for a packet
  // too short for its headers. complete tells whether the frame ends here.
  int DepacketizeH264(const unsigned char* rtp, int n, bool& complete);
  int DepacketizeH265(const unsigned char* rtp, int n, bool& complete);
  void OnStuck(int left);

  CLineBuffer m_inbox;
  CLineBuffer m_videoInbox;
  CLineBuffer m_audioInbox;
  int m_bH265 = 0;
  int m_dynamicAudioPt = -1;
  int m_dynamicAudioAs = 0;
  IRtspDemuxCB* m_pCB = nullptr;
  unsigned char* m_pFrameBuf = nullptr;
  int m_nFrameCapacity = 0;
  int m_nFrameLen = 0;
  tagRTPExtension m_ext = {};      // kept zeroed; never passed on
  bool m_bAwaitingLength = false;  // the front is a frame or message of known length, not all here yet
  bool m_bFrameEndsPicture = false;
  uint64_t m_inboxFrontUs = 0;    // when the inbox's first unread byte came in
  uint64_t m_packetArrivalUs = 0;  // when the packet being parsed began to come in
  uint64_t m_frameArrivalUs = 0;   // when the frame being assembled began to come in
  uint64_t m_unitsTaken = 0;
  bool m_bDumped = false;          // a stuck-stream dump was written for this connection
  std::vector<unsigned char> m_plainRtp;  // a packet without CSRCs, extension and padding
  std::vector<char> m_textCopy;    // zero-terminated copy of one text message
};

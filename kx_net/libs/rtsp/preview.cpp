/*
 * Gathers RTP payloads into one frame buffer and hands whole frames to the data callback, as kind
 * 1 for video and 2 for audio. OnRecvData picks the path by codec id: H.264 and H.265 packets are
 * rewritten in place with start codes, MPEG-4 payloads are joined unchanged, and JPEG gets new
 * headers before its scan data. m_fill counts the bytes gathered so far and returns to 0 after a
 * delivery or a bad packet. Before a random-access picture PrefixStep sends the stored parameter
 * sets, unless the stream has just carried its own.
 */
#include "preview.h"

#include <cstring>

#include "kxtrace.h"

namespace kxnet {

namespace {

constexpr int kRtpHeader = 12;

// Picture area in pixels and the buffer bytes it gets. Rows must stay in ascending order of area,
// because CapacityFor takes the first one that fits.
struct AreaCapacity {
  int64_t area;
  int capacity;
};
constexpr AreaCapacity kCapacities[] = {
    {19200, 65536},     {76800, 131072},    {307200, 262144},   {921600, 524288},
    {1228800, 786432},  {2073600, 1048576}, {2985984, 1310720}, {3686400, 1572864},
    {4915200, 2097152}, {8294400, 2621440},
};

// The typical Huffman tables of ITU-T T.81 Annex K.3: code-length counts, values.
constexpr uint8_t kLumDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kLumDcVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kChmDcBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kChmDcVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kLumAcBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kLumAcVals[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kChmAcBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kChmAcVals[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Appends bytes to a header being written, counting even past the room so
// that the caller sees the whole size.
struct HeaderWriter {
  uint8_t* out;
  int room;
  int size = 0;
  void Put(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) Byte(b);
  }
  void Byte(uint8_t b) {
    if (size < room) out[size] = b;
    ++size;
  }
  void Bytes(const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) Byte(p[i]);
  }
  // Writes one DHT segment. The length counts its own 2 bytes, the table byte, 16 code counts and
  // the values: 12 values give 31, 162 give 181. It is written as a single low byte, so count may
  // not exceed 236.
  void Huffman(uint8_t classTable, const uint8_t* bits, const uint8_t* vals, int count) {
    Put({0xFF, 0xC4, 0x00, static_cast<uint8_t>(19 + count), classTable});
    Bytes(bits, 16);
    Bytes(vals, count);
  }
};

inline uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

CPreview::CPreview() = default;
CPreview::~CPreview() {
  // The loop must be gone before the frame buffer it fills.
  DisConnect();
  StopLoop();
}

void CPreview::ResetConnection() {
  CRTSPProtocol::ResetConnection();
  DropFrame();
  m_paramsSeen = false;
  // A zero length makes PrefixStep build the prefix again from the sets of the new connection; the
  // frame buffer itself stays allocated.
  m_prefixLength = 0;
}

// An area equal to a row still belongs to it: 1920 x 1080 is 2073600 and gives 1048576 bytes,
// while 1920 x 1088 is 2088960 and moves on to 1310720. Area 0 gives the smallest buffer, 65536.
int CPreview::CapacityFor(int64_t area) {
  for (const AreaCapacity& c : kCapacities) {
    if (area <= c.area) return c.capacity;
  }
  return kMaxCapacity;
}

void CPreview::SetCodecForTest(int codecId, int width, int height) {
  m_codecId = codecId;
  m_h265 = codecId == 7 ? 1 : 0;
  m_video.width = width;
  m_video.height = height;
  m_frame.reset();
}

// Stores each set behind a 4-byte start code, the form in which PrefixStep can simply join them.
void CPreview::SetParameterSetsForTest(const uint8_t* sps, int spsLen, const uint8_t* pps, int ppsLen) {
  for (auto [set, data, len] : {std::tuple{&m_sps, sps, spsLen}, std::tuple{&m_pps, pps, ppsLen}}) {
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    memcpy(set->data, kStart, 4);
    memcpy(set->data + 4, data, len);
    set->length = len + 4;
  }
}

// The data points into buffers that the next packets refill, so a callback must copy what it wants
// to keep after it returns.
void CPreview::Deliver(int kind, const uint8_t* data, int length, uint32_t timestamp) {
  StreamCallbacks cb = GetStreamCallbacks();
  if (cb.data != nullptr) cb.data(cb.owner, kind, data, length, timestamp, &m_streamInfo, cb.context);
}

// Takes the whole piece or nothing; filling the buffer to its last byte is allowed.
bool CPreview::Append(const uint8_t* data, int length) {
  if (length < 0 || m_fill + length > m_capacity) return false;
  memcpy(m_frame.get() + m_fill, data, length);
  m_fill += length;
  return true;
}

void CPreview::OnRecvData(uint8_t* packet, int length, int video) {
  if (!m_frame) {
    m_capacity = CapacityFor(int64_t(m_video.width) * m_video.height);
    m_frame.reset(new uint8_t[m_capacity]());
  }
  // A null packet gets this far only to have the frame buffer allocated.
  if (packet == nullptr) return;
  int version = length > 0 ? packet[0] >> 6 : 0;
  if (version != 2 || length < kRtpHeader) {
    DropFrame();
    KX_TRACE(kTraceError)("CPreview::OnRecvDataV : Invalid RTP Packet... pHdr->version = %d nRTPRecv = %d", version,
                          length);
    return;
  }
  uint32_t timestamp = Be32(packet + 4);
  bool marker = (packet[1] & 0x80) != 0;
  if (!video) {
    Deliver(2, packet + kRtpHeader, length - kRtpHeader, timestamp);
    return;
  }
  // This counts the payload alone. A start code written in place can make the piece up to 4 bytes
  // longer, which Append checks again.
  if (m_fill + length - kRtpHeader >= m_capacity) {
    KX_TRACE(kTraceError)("Video Buffer overflow... buffer size = %d, height = %d, ", m_capacity, m_video.height);
    DropFrame();
    // Without a picture size the first guess is small: grow instead of losing
    // every larger frame.
    if (int64_t(m_video.width) * m_video.height == 0 && m_capacity < kMaxCapacity) m_capacity *= 2;
    // The frame in progress is already dropped, so nothing needs copying. Six doublings take 65536
    // to kMaxCapacity.
    m_frame.reset(new uint8_t[m_capacity]());
    return;
  }
  switch (m_codecId) {
    case 2:
    case 7: {
      uint8_t* piece = nullptr;
      int pieceLen = 0;
      bool end = false;
      bool ok = m_h265 ? DepacketizeH265(packet, length, &piece, &pieceLen, &end)
                       : DepacketizeH264(packet, length, &piece, &pieceLen, &end);
      if (!ok || !Append(piece, pieceLen)) {
        DropFrame();
        KX_TRACE(kTraceError)("CPreview::OnRecvDataV : Invalid RTP Packet... pHdr->version = %d nRTPRecv = %d",
                              version, length);
        return;
      }
      if (!end) return;
      // The order matters: PrefixStep depends on m_key, and the prefix must reach the callback
      // before the frame that needs it.
      m_key = IsKeyUnit();
      PrefixStep(timestamp);
      Deliver(1, m_frame.get(), m_fill, timestamp);
      DropFrame();
      return;
    }
    case 4:
      // The result can be ignored, as the overflow test above has already made sure that the
      // payload fits.
      Append(packet + kRtpHeader, length - kRtpHeader);
      break;
    case 5:
      if (!AppendJpeg(packet + kRtpHeader, length - kRtpHeader)) return;
      break;
    default:
      KX_TRACE(kTraceError)("emEncFormat %d not support", m_codecId);
      return;
  }
  if (!marker) return;
  Deliver(1, m_frame.get(), m_fill, timestamp);
  DropFrame();
}

// Points piece into the packet itself. An FU-A (type 28) fragment ends its unit at the marker bit;
// a packet of another type counts as a complete unit whatever its marker says, so parameter sets
// sent alone are delivered alone.
bool CPreview::DepacketizeH264(uint8_t* p, int n, uint8_t** piece, int* pieceLen, bool* end) {
  if (n < 13) return false;
  if ((p[12] & 0x1F) == 28) {
    if (n < 14) return false;
    uint8_t f = p[13];
    *end = (p[1] & 0x80) != 0;
    // Start bit set, end bit clear: the NAL header is put together from the top bits of the
    // indicator and the type of the FU header, so 0x7C and 0x85 give 0x65. The start code and
    // header take bytes 9 to 13, directly before the payload at 14.
    if ((f & 0xE0) == 0x80) {
      uint8_t header = (p[12] & 0xE0) | (f & 0x1F);
      p[9] = p[10] = p[11] = 0;
      p[12] = 1;
      p[13] = header;
      *piece = p + 9, *pieceLen = n - 9;
    } else {
      *piece = p + 14, *pieceLen = n - 14;
    }
    return true;
  }
  // The start code replaces the last 4 bytes of the RTP header. The timestamp in bytes 4 to 7 was
  // read before and is not touched.
  p[8] = p[9] = p[10] = 0;
  p[11] = 1;
  *piece = p + 8, *pieceLen = n - 8;
  *end = true;
  return true;
}

// Unlike H.264, only the marker bit ends a unit here, so several NAL units can gather in one
// frame. The bytes 0x62 0x01 are the header of a fragmentation unit, type 49.
bool CPreview::DepacketizeH265(uint8_t* p, int n, uint8_t** piece, int* pieceLen, bool* end) {
  if (n < 14) return false;
  *end = (p[1] & 0x80) != 0;
  if (p[12] == 0x62 && p[13] == 0x01) {
    if (n < 15) return false;
    uint8_t f = p[14];
    if ((f & 0x80) != 0) {
      p[9] = p[10] = p[11] = 0;
      p[12] = 1;
      // The type moves up one bit into the two-byte NAL header: an FU header of 0x93 holds type 19
      // and gives 0x26 0x01.
      p[13] = static_cast<uint8_t>((f & 0x3F) << 1);
      p[14] = 0x01;
      *piece = p + 9, *pieceLen = n - 9;
    } else {
      *piece = p + 15, *pieceLen = n - 15;
    }
    return true;
  }
  p[8] = p[9] = p[10] = 0;
  p[11] = 1;
  *piece = p + 8, *pieceLen = n - 8;
  return true;
}

// Judges by the first NAL unit alone, whose header follows the 4-byte start code. For H.265 the
// random-access pictures, parameter sets and SEI count as key.
bool CPreview::IsKeyUnit() const {
  if (m_fill < 5) return false;
  uint8_t b = m_frame[4];
  if (m_h265) {
    int t = (b >> 1) & 0x3F;
    return (t >= 16 && t <= 21) || (t >= 32 && t <= 34) || t == 39 || t == 40;
  }
  int t = b & 0x1F;
  return t == 5 || t == 7 || t == 8 || (t == 1 && m_fill > 5 && m_frame[5] == 0x88);
}

void CPreview::PrefixStep(uint32_t timestamp) {
  if (m_sps.length == 0 || !m_key) return;
  if (!m_prefix) m_prefix.reset(new uint8_t[kPrefixSize]());
  // Built once per connection. Sets that together exceed kPrefixSize leave the length at 0, and
  // then no prefix is sent.
  if (m_prefixLength == 0 && m_vps.length + m_sps.length + m_pps.length <= kPrefixSize) {
    for (const ParamSet* set : {&m_vps, &m_sps, &m_pps}) {
      memcpy(m_prefix.get() + m_prefixLength, set->data, set->length);
      m_prefixLength += set->length;
    }
  }
  if (m_prefixLength == 0) return;
  int type = m_h265 ? (m_frame[4] >> 1) & 0x3F : m_frame[4] & 0x1F;
  bool idr = m_h265 ? type >= 16 && type <= 21 : type == 5;  // every random-access picture
  bool sps = m_h265 ? type == 33 : type == 7;
  if (idr) {
    // An SPS seen in the stream spares the next random-access picture the prefix. The flag is used
    // up here, so the picture after that gets the prefix unless another SPS comes first.
    if (m_paramsSeen) {
      m_paramsSeen = false;
    } else {
      Deliver(1, m_prefix.get(), m_prefixLength, timestamp);
    }
  } else if (sps) {
    m_paramsSeen = true;
  }
}

// Strips the RTP JPEG headers and appends the scan data. A false return means the frame gathered
// so far is gone, and OnRecvData then skips its marker test.
bool CPreview::AppendJpeg(const uint8_t* j, int length) {
  if (length < 8) {
    DropFrame();
    KX_TRACE(kTraceError)("CPreview::OnRecvDataV : Invalid RTP Packet... pHdr->version = %d nRTPRecv = %d", 2,
                          length + kRtpHeader);
    return false;
  }
  m_key = true;
  int type = j[4];
  int restart = 0;
  int skip = 8;
  // Types from 64 up carry a 4-byte restart header after the main 8 bytes, so the data begins at
  // 12.
  if (type >= 64) {
    if (length < 12) {
      DropFrame();
      return false;
    }
    restart = j[8] << 8 | j[9];
    skip = 12;
  }
  uint32_t offset = uint32_t(j[1]) << 16 | uint32_t(j[2]) << 8 | j[3];
  // Only the first fragment, offset 0, brings quantization tables: 4 bytes of table header and two
  // tables of 64, together 132. With a restart header the scan data then starts at 12 + 132 = 144.
  if (offset == 0 && j[5] >= 128) {
    if (length < skip + 132) {
      DropFrame();
      KX_TRACE(kTraceWarn)("Wrong Jpeg Fill Header Computer,Throw now frame");
      return false;
    }
    memcpy(m_lumaTable, j + skip + 4, 64);
    memcpy(m_chromaTable, j + skip + 68, 64);
    int room = m_capacity - m_fill;
    // Bit 64 only announces the restart header; without it the type tells the chroma sampling.
    int size = WriteJpegHeaders(m_frame.get() + m_fill, room, type & ~64, j[6], j[7], restart);
    if (size <= 0 || size > room) {
      KX_TRACE(kTraceWarn)("Wrong Jpeg Fill Header Computer,Throw now frame");
      DropFrame();
      return false;
    }
    m_fill += size;
    skip += 132;
  }
  if (!Append(j + skip, length - skip)) {
    DropFrame();
    return false;
  }
  return true;
}

// Returns the size needed even when room is too small, which is how AppendJpeg notices a header
// cut short. The whole is 605 bytes, or 611 with a restart interval.
int CPreview::WriteJpegHeaders(uint8_t* out, int room, int type, int width, int height, int restart) const {
  HeaderWriter w{out, room};
  w.Put({0xFF, 0xD8});
  w.Put({0xFF, 0xDB, 0x00, 0x43, 0x00});
  w.Bytes(m_lumaTable, 64);
  w.Put({0xFF, 0xDB, 0x00, 0x43, 0x01});
  w.Bytes(m_chromaTable, 64);
  if (restart != 0) w.Put({0xFF, 0xDD, 0x00, 0x04, uint8_t(restart >> 8), uint8_t(restart)});
  // RTP carries the dimensions in units of 8 pixels: a height of 135 means 1080 and is written as
  // 0x04 0x38.
  int h = height * 8, wd = width * 8;
  w.Put({0xFF, 0xC0, 0x00, 0x11, 0x08, uint8_t(h >> 8), uint8_t(h), uint8_t(wd >> 8), uint8_t(wd), 0x03});
  // Type 0 has luma sampled 2 x 1 against chroma (4:2:2), the others 2 x 2 (4:2:0).
  w.Put({0x00, uint8_t(type == 0 ? 0x21 : 0x22), 0x00, 0x01, 0x11, 0x01, 0x02, 0x11, 0x01});
  w.Huffman(0x00, kLumDcBits, kLumDcVals, sizeof kLumDcVals);
  w.Huffman(0x10, kLumAcBits, kLumAcVals, sizeof kLumAcVals);
  w.Huffman(0x01, kChmDcBits, kChmDcVals, sizeof kChmDcVals);
  w.Huffman(0x11, kChmAcBits, kChmAcVals, sizeof kChmAcVals);
  w.Put({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x01, 0x11, 0x02, 0x11, 0x00, 0x3F, 0x00});
  return w.size;
}

}  // namespace kxnet

#include "rtspdemux.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "byteorder.h"
#include "debugtrace.h"
#include "fileex.h"
#include "platform/clock.h"
#include "shelltool.h"

namespace {

constexpr unsigned char kStartCode[4] = {0, 0, 0, 1};
constexpr char kContentLength[] = "\r\nContent-Length:";

// Process-wide diagnostics of stuck streams, shared by every connection.
std::atomic<int> g_dumpCounter{0};
std::mutex g_logLock;
FILE* g_errorLog = nullptr;  // guarded by g_logLock; stays open for the process

// Case-insensitive search for needle in [p, p + n).
const unsigned char* FindNoCase(const unsigned char* p, int n, const char* needle) {
  const int m = static_cast<int>(strlen(needle));
  for (int i = 0; i + m <= n; ++i) {
    int j = 0;
    while (j < m && tolower(p[i + j]) == tolower(static_cast<unsigned char>(needle[j]))) ++j;
    if (j == m) return p + i;
  }
  return nullptr;
}

// The Content-Length value in [p, end) behind the header name: blanks, then
// decimal digits, then blanks up to the line end. -1 when malformed or above
// max.
int ReadContentLength(const unsigned char* p, const unsigned char* end, int max) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end || *p < '0' || *p > '9') return -1;
  int64_t value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    if (value > max) return -1;
    ++p;
  }
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p != end) return -1;
  return static_cast<int>(value);
}

}  // namespace

CRtspDemux::CRtspDemux() {
  m_inbox.SetName("CRtspDemux.m_inbox");
  m_videoInbox.SetName("CRtspDemux.m_videoInbox");
  m_audioInbox.SetName("CRtspDemux.m_audioInbox");
  Reset();
}

CRtspDemux::~CRtspDemux() { delete[] m_pFrameBuf; }

int CRtspDemux::Init() {
  if (!m_videoInbox.IsInited()) m_videoInbox.SetBufferSize(512 * 1024, 1024 * 1024);
  if (!m_audioInbox.IsInited()) m_audioInbox.SetBufferSize(2048, 512 * 1024);
  return 0;
}

void CRtspDemux::Reset() {
  m_inbox.Empty();
  m_videoInbox.Empty();
  m_audioInbox.Empty();
  m_nFrameLen = 0;
}

int CRtspDemux::OnError(const char* desc) {
  CDT_TRACE(3)("CRtspDemux::OnError,desc=[%s]", desc);
  if (m_pCB != nullptr) m_pCB->OnDemuxError(desc);
  return -1;
}

int CRtspDemux::Input(void* data, int length) {
  if (data == nullptr || length <= 0) {
    CDT_TRACE(3)("CRtspDemux::Input,invalid data,length=%d", length);
    return -1;
  }
  // Bytes held from earlier calls keep their arrival; the new ones arrive now.
  const uint64_t now = platform::NowUs();
  const int held = m_inbox.GetActualDataLength();
  if (held == 0) m_inboxFrontUs = now;
  const int ret = m_inbox.Write(data, length);
  if (ret < length) {
    CDT_TRACE(3)("m_inbox.Write,cbData=%d,ret=%d", length, ret);
    return OnError("");
  }
  if (m_inbox.MakeSureEndWithNull() != 0) return OnError("fail m_inbox.MakeSureEndWithNull");
  if (ParseRtspData(held, now) != 0) {
    CDT_TRACE(3)("fail ParseRtspData");
    return OnError("");
  }
  const int left = m_inbox.GetActualDataLength();
  if (left <= kStuckLimit || m_bAwaitingLength) return 0;
  OnStuck(left);
  return -1;
}

// No complete message or frame in more than 9,216 bytes, and the bytes are
// not the front of a frame or message whose length is known: the stream is
// out of step. The bytes stay; the dump and log line are written once per connection
// and a few times per process, as every further Input in this state would
// write another.
void CRtspDemux::OnStuck(int left) {
  CDT_TRACE(3)("cbLeft=%d,totalLen=%d", left, m_inbox.GetBufferSize());
  if (m_bDumped) return;
  m_bDumped = true;
  const int index = g_dumpCounter.fetch_add(1);
  if (index >= kMaxDumpsPerProcess) return;

  const CStringEx folder = CShellTool::GetAppPath();
  CStringEx path;
  path.Format("%s/sdcard/badpack_%04d.bin", folder.c_str(), index);
  CFileEx::Dump(m_inbox.GetDataPointer(), left, path.c_str());
  fputs("rtspmux_error \n", stderr);

  std::lock_guard<std::mutex> lock(g_logLock);
  if (g_errorLog == nullptr) {
    CStringEx logPath;
    logPath.Format("%s/rtspmux_error.txt", folder.c_str());
    g_errorLog = CFileEx::fopen(logPath.c_str(), "a");
  }
  if (g_errorLog != nullptr) {
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    fprintf(g_errorLog, "[%s] rtspmux_error\n", stamp);
    fflush(g_errorLog);
  }
}

int CRtspDemux::ParseRtspData(int held, uint64_t now) {
  const unsigned char* const start = m_inbox.GetDataPointer();
  int left = m_inbox.GetActualDataLength();
  if (left <= 0) {
    CDT_ASSERT(left > 0);
    return -1;
  }
  const unsigned char* p = start;
  m_bAwaitingLength = false;
  while (left > 0) {
    int used = 0;
    m_packetArrivalUs = p - start < held ? m_inboxFrontUs : now;
    if (*p == '$') {
      // Only with the 4-byte header and a whole 12-byte RTP header present.
      if (left <= 16) break;
      const int size = 4 + ((p[2] << 8) | p[3]);
      if (left < size) {
        m_bAwaitingLength = true;
        break;
      }
      // A packet counts when it is one of the session's: random bytes that
      // start with "$" are no RTSP peer.
      const int channel = p[1];
      const bool known = channel == 0 || channel == 2 || channel == 99 || channel == 100;
      if (OnInterleavedPacket(p, size) == 0 && known) ++m_unitsTaken;
      used = size;
    } else {
      used = ParseTextMessage(p, left);
      if (used == 0) break;
      ++m_unitsTaken;
    }
    p += used;
    left -= used;
  }
  if (p - start >= held) m_inboxFrontUs = now;
  m_inbox.Eat(static_cast<int>(p - start));
  return 0;
}

int CRtspDemux::ParseTextMessage(const unsigned char* p, int left) {
  const void* end = memmem(p, static_cast<size_t>(left), "\r\n\r\n", 4);
  if (end == nullptr) return 0;
  const int headLen = static_cast<int>(static_cast<const unsigned char*>(end) - p) + 4;
  int bodyLen = 0;
  // The header line must end inside the head; its value is a plain decimal.
  const unsigned char* name = FindNoCase(p, headLen, kContentLength);
  if (name != nullptr) {
    const unsigned char* value = name + strlen(kContentLength);
    const int rest = static_cast<int>(p + headLen - value);
    const void* eol = memmem(value, static_cast<size_t>(rest), "\r\n", 2);
    if (eol != nullptr) {
      bodyLen = ReadContentLength(value, static_cast<const unsigned char*>(eol), kMaxContentLength);
      if (bodyLen < 0) {
        CDT_TRACE(3)("CRtspDemux,invalid Content-Length,message taken without body");
        bodyLen = 0;
      }
    }
  }
  if (left < headLen + bodyLen) {
    m_bAwaitingLength = true;
    return 0;
  }
  const int total = headLen + bodyLen;
  m_textCopy.resize(static_cast<size_t>(total) + 1);
  memcpy(m_textCopy.data(), p, static_cast<size_t>(total));
  m_textCopy[static_cast<size_t>(total)] = '\0';
  if (m_pCB != nullptr) m_pCB->OnRtspText(m_textCopy.data());
  return total;
}

int CRtspDemux::OnInterleavedPacket(const unsigned char* frame, int size) {
  const int channel = frame[1];
  const unsigned char* rtp = frame + 4;
  int n = size - 4;
  switch (channel) {
    case 99:
      if (m_pCB != nullptr) m_pCB->OnAlarmText(CStringEx(reinterpret_cast<const char*>(rtp), n));
      return 0;
    case 100: {
      if (n < kRtpHeaderSize) return -1;  // no RTP header: nothing to hand on
      CDT_ASSERT(m_pCB != nullptr);
      if (m_pCB == nullptr) return 0;
      const bool marker = (rtp[1] & 0x80) != 0;
      const bool padding = (rtp[0] & 0x20) != 0;
      m_pCB->OnDownloadData(const_cast<unsigned char*>(rtp + kRtpHeaderSize), n - kRtpHeaderSize, marker, padding);
      return 0;
    }
    case 0:
    case 2:
      break;
    default:
      return 0;
  }
  if (n < kRtpHeaderSize) return -1;
  // CSRCs, a header extension and padding (RFC 3550) are dropped here, so that
  // what follows reads a plain 12-byte header and the payload behind it.
  if ((rtp[0] & 0x3F) != 0) {
    int head = kRtpHeaderSize + 4 * (rtp[0] & 0x0F);
    if ((rtp[0] & 0x10) != 0) {
      if (n < head + 4) return -1;
      head += 4 + 4 * ((rtp[head + 2] << 8) | rtp[head + 3]);
    }
    int end = n;
    if ((rtp[0] & 0x20) != 0) end -= rtp[n - 1];
    if (end <= head) return -1;
    m_plainRtp.assign(rtp, rtp + kRtpHeaderSize);
    m_plainRtp[0] &= 0xC0;
    m_plainRtp.insert(m_plainRtp.end(), rtp + head, rtp + end);
    rtp = m_plainRtp.data();
    n = static_cast<int>(m_plainRtp.size());
  }
  switch (rtp[1] & 0x7F) {
    case 96:
    case 26:
    case 99:
      return OnVideoRtp(rtp, n);
    case 0:
    case 8:
      return OnAudioRtp(rtp, n, rtp[1] & 0x7F);
    default:
      if (m_dynamicAudioPt >= 0 && (rtp[1] & 0x7F) == m_dynamicAudioPt) return OnAudioRtp(rtp, n, m_dynamicAudioAs);
      return -1;
  }
}

int CRtspDemux::OnAudioRtp(const unsigned char* rtp, int n, int pt) {
  if (m_pCB != nullptr) {
    m_pCB->OnAudioFrame(pt, const_cast<unsigned char*>(rtp + kRtpHeaderSize), n - kRtpHeaderSize,
                        GetBigEndian32(rtp + 4));
  }
  return 0;
}

// Most streams' frames are far below the limit: the buffer grows with them
// instead of taking the whole limit for every connection.
bool CRtspDemux::ReserveFrame(int more) {
  const int64_t need = std::min<int64_t>(int64_t(m_nFrameLen) + more, kMaxFrameSize);
  if (need <= m_nFrameCapacity) return true;
  int64_t capacity = std::max(kFirstFrameSize, m_nFrameCapacity);
  while (capacity < need) capacity *= 2;
  capacity = std::min<int64_t>(capacity, kMaxFrameSize);
  unsigned char* grown = new (std::nothrow) unsigned char[capacity];
  if (grown == nullptr) return false;
  if (m_nFrameLen > 0) memcpy(grown, m_pFrameBuf, static_cast<size_t>(m_nFrameLen));
  delete[] m_pFrameBuf;
  m_pFrameBuf = grown;
  m_nFrameCapacity = static_cast<int>(capacity);
  return true;
}

int CRtspDemux::OnVideoRtp(const unsigned char* rtp, int n) {
  const int pt = rtp[1] & 0x7F;
  if (pt != 96 && pt != 99) return 0;  // JPEG (26) is not reassembled
  if (m_nFrameLen + n > kMaxFrameSize) {
    m_nFrameLen = 0;
    return -1;
  }
  // An aggregation packet's units gain 2 bytes each: at most twice the packet.
  if (!ReserveFrame(2 * n)) return -1;
  if (m_nFrameLen == 0) m_frameArrivalUs = m_packetArrivalUs;
  bool complete = false;
  const int ret = m_bH265 != 0 ? DepacketizeH265(rtp, n, complete) : DepacketizeH264(rtp, n, complete);
  if (ret != 0) return -1;
  if (complete) {
    m_bFrameEndsPicture = (rtp[1] & 0x80) != 0;
    if (m_pCB != nullptr) {
      m_pCB->OnVideoFrame(m_bH265 != 0 ? 99 : 96, m_pFrameBuf, m_nFrameLen, GetBigEndian32(rtp + 4), nullptr);
    }
    m_nFrameLen = 0;
    m_videoInbox.Empty();
  }
  return 0;
}

int CRtspDemux::DepacketizeH264(const unsigned char* rtp, int n, bool& complete) {
  complete = false;
  // A payload needs at least its NAL header, an FU its indicator and header.
  if (n < kRtpHeaderSize + 1) return -1;
  const unsigned char* payload = rtp + kRtpHeaderSize;
  const unsigned char b0 = payload[0];
  unsigned char* out = m_pFrameBuf + m_nFrameLen;
  if ((b0 & 0x1F) == 28) {
    if (n < kRtpHeaderSize + 2) return -1;
    const unsigned char b1 = payload[1];
    const int fragment = n - 14;
    if ((b1 & 0xE0) == 0x80) {
      memcpy(out, kStartCode, 4);
      out[4] = static_cast<unsigned char>((b0 & 0xE0) | (b1 & 0x1F));
      memcpy(out + 5, payload + 2, static_cast<size_t>(fragment));
      m_nFrameLen += n - 9;
    } else {
      memcpy(out, payload + 2, static_cast<size_t>(fragment));
      m_nFrameLen += fragment;
    }
    complete = (rtp[1] & 0x80) != 0;
    return 0;
  }
  if ((b0 & 0x1F) == 24) return Unaggregate(payload + 1, n - kRtpHeaderSize - 1, complete);
  // A single NAL unit is a frame of its own.
  memcpy(out, kStartCode, 4);
  memcpy(out + 4, payload, static_cast<size_t>(n - kRtpHeaderSize));
  m_nFrameLen += n - 8;
  complete = true;
  return 0;
}

int CRtspDemux::DepacketizeH265(const unsigned char* rtp, int n, bool& complete) {
  complete = false;
  if (n < kRtpHeaderSize + 1) return -1;
  const unsigned char* payload = rtp + kRtpHeaderSize;
  unsigned char* out = m_pFrameBuf + m_nFrameLen;
  // The NAL unit type sits in bits 1-6 of the first byte; layer and temporal
  // ids may take any value.
  const int type = n >= kRtpHeaderSize + 2 ? (payload[0] >> 1) & 0x3F : -1;
  if (type == 48) {
    const int ret = Unaggregate(payload + 2, n - kRtpHeaderSize - 2, complete);
    complete = (rtp[1] & 0x80) != 0;
    return ret;
  }
  if (type == 49) {
    if (n < kRtpHeaderSize + 3) return -1;
    const unsigned char fu = payload[2];
    const int fragment = n - 15;
    if ((fu & 0x80) != 0) {
      memcpy(out, kStartCode, 4);
      out[4] = static_cast<unsigned char>((payload[0] & 0x81) | ((fu & 0x3F) << 1));
      out[5] = payload[1];
      memcpy(out + 6, payload + 3, static_cast<size_t>(fragment));
      m_nFrameLen += n - 9;
    } else {
      memcpy(out, payload + 3, static_cast<size_t>(fragment));
      m_nFrameLen += fragment;
    }
  } else {
    memcpy(out, kStartCode, 4);
    memcpy(out + 4, payload, static_cast<size_t>(n - kRtpHeaderSize));
    m_nFrameLen += n - 8;
  }
  complete = (rtp[1] & 0x80) != 0;
  return 0;
}

// The NAL units of an aggregation packet (STAP-A, H.265 AP without DONL), each
// a 16-bit size and the unit, appended with start codes: a frame of its own.
int CRtspDemux::Unaggregate(const unsigned char* p, int left, bool& complete) {
  complete = false;
  int need = 0;
  for (int at = 0; at < left;) {
    if (left - at < 2) return -1;
    const int size = (p[at] << 8) | p[at + 1];
    if (size == 0 || size > left - at - 2) return -1;
    need += 4 + size;
    at += 2 + size;
  }
  if (need == 0 || m_nFrameLen + need > kMaxFrameSize) return -1;
  for (int at = 0; at < left;) {
    const int size = (p[at] << 8) | p[at + 1];
    unsigned char* out = m_pFrameBuf + m_nFrameLen;
    memcpy(out, kStartCode, 4);
    memcpy(out + 4, p + at + 2, static_cast<size_t>(size));
    m_nFrameLen += 4 + size;
    at += 2 + size;
  }
  complete = true;
  return 0;
}

#include "mp4repair.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "debugtrace.h"
#include "mp4trak.h"
#include "mp4write.h"

namespace MP4 {

namespace {

constexpr int kMaxRecords = 2;                  // the writer holds one video and one audio track
constexpr int kMaxVideoId = 96;                 // the writer stores larger codec values as 96
constexpr size_t kMaxText = 1023;               // the writer keeps at most this much of a text
constexpr int64_t kMaxFileLength = 0x7FFFFFFF;  // offsets are signed 32-bit
constexpr size_t kWindow = 4096;                // > kMaxText: a text is one read
constexpr uint32_t kAmrDuration = 160;
constexpr int kCodecUlaw = 0;
constexpr int kCodecAlaw = 8;
const int kAmrSpeechBytes[8] = {12, 13, 15, 17, 19, 20, 26, 31};

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool IsG711(int codec) { return codec == kCodecUlaw || codec == kCodecAlaw; }

}  // namespace

struct CMP4Repair::Walk {
  int64_t pos = 0;
  int64_t end = 0;
  CMP4Trak* video = nullptr;
  CMP4Trak* audio = nullptr;
  bool audioListed = false;  // the marker names an audio track
  int audioCodec = -1;
  uint32_t audioSize = 0;
  int64_t samples = 0;
  bool zeroTail = false;  // the walk ended at an all-zero header: the media ends there
  bool cutShort = false;  // the walk ended at a sample the end of the file cuts short
  // The header of the sample at pos.
  uint32_t id = 0;
  uint32_t length = 0;
  bool key = false;
  uint32_t duration = 0;
  bool exact = false;
};

CMP4Repair::~CMP4Repair() { Close(); }

int CMP4Repair::Open(const char* path) {
  if (m_pFile != nullptr || path == nullptr) return -1;
  m_strPath = path;
  FILE* file = path[0] != '\0' ? fopen(path, "r+b") : nullptr;
  if (file == nullptr) {
    CDT_TRACE(3)("fail to open mp4 file:[%s]", path);
    m_strPath.clear();
    return -1;
  }
  // A writer holds this lock for as long as it records: rebuilding the file
  // under it would corrupt both.
  if (flock(fileno(file), LOCK_EX | LOCK_NB) != 0) {
    CDT_TRACE(3)("mp4 file is being written:[%s]", path);
    fclose(file);
    m_strPath.clear();
    return -1;
  }
  m_pFile = file;
  Scan();
  return 0;
}

int CMP4Repair::Close() {
  if (m_pFile != nullptr) fclose(m_pFile);
  m_pFile = nullptr;
  m_strPath.clear();
  m_nState = kClosed;
  m_nMarkerPos = m_nMdatPos = m_nMoovPos = m_nFileLength = m_nMarkerSize = 0;
  m_nMarkerVersion = 0;
  m_bQuickTimeFtyp = false;
  m_bRepaired = false;
  m_bNoSample = false;
  m_records.clear();
  m_window.clear();
  m_nWindowPos = 0;
  return 0;
}

bool CMP4Repair::ReadAt(int64_t pos, void* out, size_t n) {
  if (pos < m_nWindowPos ||
      pos + static_cast<int64_t>(n) > m_nWindowPos + static_cast<int64_t>(m_window.size())) {
    m_window.resize(kWindow);
    ssize_t got = pread(fileno(m_pFile), m_window.data(), kWindow, pos);
    m_window.resize(got > 0 ? static_cast<size_t>(got) : 0);
    m_nWindowPos = pos;
    if (m_window.size() < n) return false;
  }
  memcpy(out, m_window.data() + (pos - m_nWindowPos), n);
  return true;
}

void CMP4Repair::Scan() {
  m_nState = kNotRepairable;
  struct stat st {};
  if (fstat(fileno(m_pFile), &st) != 0) return;
  m_nFileLength = st.st_size;
  int64_t pos = 0;
  while (m_nFileLength - pos >= 4) {
    uint8_t head[8];
    if (!ReadAt(pos, head, 4)) return;
    int64_t size = Be32(head);
    if (size < 9) size = 8;
    if (pos + size > m_nFileLength) {
      CDT_TRACE(3)("atom out of mp4 file end!");
      m_nState = kNotRepairable;
      return;
    }
    if (!ReadAt(pos + 4, head + 4, 4)) return;
    const char* type = reinterpret_cast<const char*>(head + 4);
    if (memcmp(type, "mdat", 4) == 0) m_nMdatPos = pos;
    if (memcmp(type, "moov", 4) == 0) m_nMoovPos = pos;
    if (memcmp(type, "ftyp", 4) == 0) {
      uint8_t brand[4];
      m_bQuickTimeFtyp = size >= 12 && ReadAt(pos + 8, brand, 4) && memcmp(brand, "mp42", 4) == 0;
    }
    static const char* const kMarkers[] = {"QIVK", "QIVX", "QIVR"};
    for (int i = 0; i < 3; ++i) {
      if (memcmp(type, kMarkers[i], 4) != 0) continue;
      m_nState = kFinished + i;
      m_nMarkerPos = pos;
      m_nMarkerSize = size;
    }
    if (size <= 8) break;
    pos += size;
  }
  if (m_nMdatPos == 0) m_nState = kNotRepairable;
  if (m_nState == kNotRepairable) return;
  // Not files the writer makes: each would make a rebuilt file that no
  // reader takes, or send the rebuild outside the file.
  if (m_nFileLength > kMaxFileLength) {
    CDT_TRACE(3)("mp4 file too large:[%s]", m_strPath.c_str());
    m_nState = kNotRepairable;
  } else if (m_nMarkerPos == 0 || m_nMarkerPos + m_nMarkerSize > m_nMdatPos || !ReadMarker()) {
    CDT_TRACE(3)("invalid mp4 marker box:[%s]", m_strPath.c_str());
    m_nState = kNotRepairable;
    m_records.clear();
  }
}

bool CMP4Repair::ReadMarker() {
  const int64_t boxEnd = m_nMarkerPos + m_nMarkerSize;
  uint8_t head[8];
  if (m_nMarkerSize < 16 || !ReadAt(m_nMarkerPos + 8, head, 8)) return false;
  const uint32_t version = Be32(head);
  const uint32_t count = Be32(head + 4);
  m_nMarkerVersion = version;
  if (count > kMaxRecords) return false;
  const int64_t recordSize = version != 0 ? 28 : 24;
  int64_t pos = m_nMarkerPos + 16;
  bool haveVideo = false, haveAudio = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t r[28];
    if (pos + recordSize > boxEnd || !ReadAt(pos, r, static_cast<size_t>(recordSize))) return false;
    // Version 0 has no codec field: every track was H.264.
    const uint8_t* rest = version != 0 ? r + 12 : r + 8;
    TrackRecord rec;
    rec.id = Be32(r);
    rec.video = memcmp(r + 4, "vide", 4) == 0;
    rec.h265 = version != 0 && memcmp(r + 8, "H265", 4) == 0;
    rec.width = static_cast<int>(Be32(rest));
    rec.height = static_cast<int>(Be32(rest + 4));
    const uint32_t textLength = Be32(rest + 12);
    pos += recordSize;
    if (textLength > boxEnd - pos) return false;
    rec.text.resize(textLength < kMaxText ? textLength : kMaxText);
    if (!rec.text.empty() && !ReadAt(pos, &rec.text[0], rec.text.size())) return false;
    rec.text.resize(strnlen(rec.text.c_str(), rec.text.size()));
    pos += textLength;
    bool& seen = rec.video ? haveVideo : haveAudio;
    if (seen || (rec.video && rec.id > kMaxVideoId)) return false;
    seen = true;
    m_records.push_back(std::move(rec));
  }
  return true;
}

int CMP4Repair::Repair() {
  if (m_pFile == nullptr || m_nState != kUnfinished || m_nMdatPos == 0 || m_bRepaired) return -1;
  if (m_nMoovPos != 0 && m_nMoovPos < m_nMdatPos) return -1;
  Walk walk;
  walk.pos = m_nMdatPos + 8;
  walk.end = m_nMoovPos != 0 ? m_nMoovPos : m_nFileLength;

  CMP4Write writer;
  writer.Attach(m_pFile);
  for (const TrackRecord& rec : m_records) {
    if (!rec.video) {
      walk.audioListed = true;
      continue;  // added at its first sample, whose header tells the codec
    }
    std::string text = rec.h265 ? rec.text + ";HEVC" : rec.text;
    writer.AddVideoTrack(rec.id, rec.width, rec.height, text.c_str());
  }
  walk.video = writer.VideoTrack();
  while (walk.pos + 8 <= walk.end && TakeSample(writer, walk)) {
  }
  if (walk.samples == 0) {
    CDT_TRACE(3)("no complete sample in mp4 file:[%s]", m_strPath.c_str());
    // Only the header, or a first sample cut short: the walk ended for want
    // of bytes, not at bytes it could not read as a sample.
    m_bNoSample = walk.pos + 8 > walk.end || walk.zeroTail || walk.cutShort;
    writer.Detach();
    return -1;
  }
  // Bytes after the last sample stay inside "mdat" (a cut-off sample), except
  // a writer's reserved zeros, or when their room is needed for the index.
  int64_t end = walk.end;
  if (walk.zeroTail || !CMP4Write::FitsWithMoov(end, walk.samples)) end = walk.pos;
  int r = fseeko(m_pFile, end, SEEK_SET) == 0 ? 0 : -1;
  if (r == 0) {
    writer.SetMarkerPos(m_nMarkerPos);
    writer.SetMdatPos(m_nMdatPos);
    writer.SetTruncatePos(end);
    r = writer.FinishRepairedFile();
  }
  writer.Detach();
  m_window.clear();  // the file changed behind it
  if (r != 0) {
    CDT_TRACE(3)("fail to repair mp4 file:[%s]", m_strPath.c_str());
    return -1;
  }
  m_bRepaired = true;
  CDT_TRACE(5)
  ("mp4 file repaired:[%s] video=%d audio=%d", m_strPath.c_str(),
   walk.video != nullptr ? walk.video->SampleCount() : 0,
   walk.audio != nullptr ? walk.audio->SampleCount() : 0);
  return 0;
}

bool CMP4Repair::TakeSample(CMP4Write& writer, Walk& walk) {
  uint8_t h[8];
  if (!ReadAt(walk.pos, h, 8)) return false;
  const SampleHeaderFields f = UnpackSampleHeader(h, m_nMarkerVersion);
  walk.id = f.id;
  walk.length = f.length;
  walk.key = f.key;
  walk.duration = f.duration;
  walk.exact = f.exact;
  const int64_t data = walk.pos + 8;
  // An all-zero header is where the samples end (space a writer reserved
  // ahead of them).
  static const uint8_t kZeros[8] = {};
  if (memcmp(h, kZeros, sizeof h) == 0) {
    walk.zeroTail = true;
    CDT_TRACE(5)("media ends at pos=%lld", static_cast<long long>(walk.pos));
    return false;
  }
  if (data + walk.length > walk.end) {
    walk.cutShort = true;
    CDT_TRACE(5)("incomplete last sample dropped,pos=%lld", static_cast<long long>(walk.pos));
    return false;
  }
  // The writer never writes an empty sample: zeros left by a power cut are no samples.
  if (walk.length == 0) {
    CDT_TRACE(3)("invalid sample header,pos=%lld", static_cast<long long>(walk.pos));
    return false;
  }
  if (!CMP4Write::FitsWithMoov(data + walk.length, walk.samples + 1)) {
    CDT_TRACE(3)("no room for the movie box of more samples,pos=%lld", static_cast<long long>(walk.pos));
    return false;
  }
  if (walk.video != nullptr && walk.id == static_cast<uint32_t>(walk.video->Id() & 0xFF)) {
    if (walk.video->IsLengthPrefixed() && !UnitsFill(data, walk.length)) {
      CDT_TRACE(3)("sample bytes are not its units,pos=%lld", static_cast<long long>(walk.pos));
      return false;
    }
    walk.video->EnterWalkedSample(walk.length, data, walk.key, walk.duration, walk.exact);
  } else if (walk.id == static_cast<uint32_t>(CMP4Trak::kAudioId)) {
    // Downloads add their audio track after the first frame, so the marker
    // may not name it.
    if (!TakeAudio(writer, walk)) return false;
  } else {
    CDT_TRACE(3)("unknown track id %u in sample header,pos=%lld", walk.id, static_cast<long long>(walk.pos));
    return false;
  }
  walk.samples++;
  walk.pos = data + walk.length;
  return true;
}

bool CMP4Repair::UnitsFill(int64_t data, uint32_t length) {
  const int64_t end = data + length;
  for (int64_t pos = data; pos < end;) {
    uint8_t prefix[4];
    if (end - pos < 5 || !ReadAt(pos, prefix, sizeof prefix)) return false;
    const uint32_t n = Be32(prefix);
    if (n == 0 || n > end - pos - 4) return false;
    pos += 4 + static_cast<int64_t>(n);
  }
  return true;
}

bool CMP4Repair::TakeAudio(CMP4Write& writer, Walk& walk) {
  // The marker calls every audio track "ULAW"; the headers tell the codec:
  // a G.711 sample lasts its length, an AMR frame 160 and is as long as its
  // frame type says; a G.711 sample that ends a long gap is marked and lasts
  // longer (never the track's first). The writer gives the file the
  // QuickTime "ftyp" exactly when a mu-law track exists at the first frame,
  // so a listed G.711 track in a plain file is A-law; mu-law otherwise.
  int codec = -1;
  if (walk.exact && walk.audio != nullptr && IsG711(walk.audioCodec) && walk.duration > walk.length) {
    codec = walk.audioCodec;
  } else if (walk.duration == walk.length && !walk.exact) {
    codec = walk.audioListed && !m_bQuickTimeFtyp ? kCodecAlaw : kCodecUlaw;
  } else if (walk.duration == kAmrDuration) {
    uint8_t toc = 0;
    if (!ReadAt(walk.pos + 8, &toc, 1)) return false;
    int type = (toc >> 3) & 0x0F;
    if (type < 8 && walk.length == static_cast<uint32_t>(kAmrSpeechBytes[type] + 1))
      codec = CMP4Trak::kAudioId;
  }
  bool fits = codec >= 0;
  if (fits && walk.audio != nullptr) {
    // One codec a track; G.711 packets all have the track's size.
    fits = IsG711(codec) == IsG711(walk.audioCodec) && (!IsG711(codec) || walk.length == walk.audioSize);
  }
  if (!fits) {
    CDT_TRACE(3)("invalid audio sample header,pos=%lld", static_cast<long long>(walk.pos));
    return false;
  }
  if (walk.audio == nullptr) {
    if (writer.AddAudioTrack(codec) != 0) return false;
    walk.audio = writer.AudioTrack();
    walk.audioCodec = codec;
    walk.audioSize = walk.length;
  }
  walk.audio->EnterWalkedSample(walk.length, walk.pos + 8, true, walk.duration, walk.exact);
  return true;
}

}  // namespace MP4

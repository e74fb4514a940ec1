/*
 * Builds one track of an MP4 recording: incoming video units and audio packets become samples in a
 * file shared with the owner, their sizes, offsets and durations collect in memory tables, and the
 * box writers turn those tables into the track's box tree. Video units gather into a picture until
 * EndPicture commits it, while audio passes from WriteAudioPacket down to WriteAudioSample. A
 * sample enters the tables only after the owner has taken its bytes, so both agree. Each new
 * sample enters the duration of the one before it, so Finish must run before WriteTrak to give the
 * last sample its own. EnterWalkedSample fills the same tables for samples already in the file.
 */
#include "mp4trak.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitstream.h"
#include "debugtrace.h"
#include "mp4base64.h"
#include "mp4write.h"

namespace MP4 {

namespace {

constexpr int kMaxText = 1023;
constexpr uint32_t kMaxVideoGap = 900000;         // 10 s at 90 kHz
constexpr uint32_t kDefaultVideoDuration = 3600;  // one frame at 25 fps
constexpr uint32_t kAmrFrameDuration = 160;       // 20 ms at 8 kHz
// A backward AMR stamp passes as a wrap only this close to 2^32: 80000 ticks are 10 s at 8 kHz.
constexpr uint32_t kAbnormalAudioJump = 80000;
constexpr uint32_t kMaxSilenceUnits = 10 * 60 * 8000;  // 10 minutes of G.711
constexpr int64_t kMaxSampleSize = 0xFFFFFF;  // the sample header has 24 bits
// Speech bytes by AMR frame type, without the table-of-contents byte: type 7 has 31, so its stored
// sample is 32 bytes long.
const int kAmrSpeechBytes[8] = {12, 13, 15, 17, 19, 20, 26, 31};

// One counter for the tracks of the whole process, shown only in the trace; atomic so that tracks
// on different threads can raise it.
std::atomic<int> gMuteFramesInserted{0};

// Length of the start code (00 00 01 or 00 00 00 01) at data; 0 without one.
int StartCodeLength(const uint8_t* data, int length) {
  if (length >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return 3;
  if (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) return 4;
  return 0;
}

// Both read the first byte of the unit unchecked, so callers must have ruled out an empty unit
// first.
int H264Type(const uint8_t* nal) { return nal[0] & 0x1F; }
int H265Type(const uint8_t* nal) { return (nal[0] >> 1) & 0x3F; }

// Owns the buffer of one decoded parameter set and frees it at the end of the scope. At gives 0
// past the end, so a short or absent set reads as zeros instead of running over the buffer.
struct Bytes {
  unsigned char* data = nullptr;
  int len = 0;
  Bytes() = default;
  explicit Bytes(const std::string& text) { data = Mp4Base64Decode(text.c_str(), &len, 0); }
  ~Bytes() { delete[] data; }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  uint8_t At(int i) const { return i < len ? data[i] : 0; }
};

}  // namespace

CMP4Trak::CMP4Trak(CMP4Write* owner, FILE* file) : m_pOwner(owner) { m_pFile = file; }

// The text comes from strdup, hence free and not delete. Owner and file are not released here.
CMP4Trak::~CMP4Trak() { free(m_fmtp_spropparametersets); }

// The codec number doubles as the track id, and numbers above 96 fall back to 96: codec 97 gives
// track id 96. A size of 0x0 becomes 720x576, but a single zero is kept as given.
void CMP4Trak::SetupVideo(unsigned codec, int width, int height, const char* text) {
  m_bVideo = true;
  if (codec > 96) codec = 96;
  if (width == 0 && height == 0) {
    width = 720;
    height = 576;
  }
  m_nCodec = static_cast<int>(codec);
  m_nId = m_nCodec;
  m_nWidth = width;
  m_nHeight = height;
  memcpy(m_handler, "vide", 5);
  m_nTimescale = kVideoTimescale;
  if (text == nullptr || text[0] == '\0') return;
  std::string copy(text, strnlen(text, kMaxText));
  // The suffix selects H.265 and is cut off with all that follows it, leaving the comma-separated
  // base64 sets: "A,B,C;HEVC" is kept as "A,B,C". The search sees only the first kMaxText
  // characters.
  size_t hevc = copy.find(";HEVC");
  if (hevc != std::string::npos) {
    m_bH265 = 1;
    copy.resize(hevc);
  }
  m_fmtp_spropparametersets = strdup(copy.c_str());
  const char* kept = m_fmtp_spropparametersets;
  CDT_TRACE(5)("m_fmtp_spropparametersets=[%s] w=%dx%d bH265=%d", kept, m_nWidth, m_nHeight, m_bH265);
}

void CMP4Trak::SetupAudio(int codec) {
  m_bVideo = false;
  m_nCodec = codec;
  m_nId = kAudioId;
  memcpy(m_handler, "soun", 5);
  m_nTimescale = kAudioTimescale;
}

// Judges a frame by its first unit alone. For H.264 an IDR slice (5), an SPS (7) or a PPS (8)
// counts, since parameter sets in front announce a key picture.
bool CMP4Trak::IsKeyFrame(const uint8_t* data, int length) const {
  if (IsMjpeg()) return true;
  int at = StartCodeLength(data, length);
  if (IsH264() || IsH265()) {
    if (length <= at) return false;
    if (IsH264()) {
      int type = data[at] & 0x1F;
      return type == 5 || type == 7 || type == 8;
    }
    int type = (data[at] >> 1) & 0x3F;
    // Random-access pictures (BLA, IDR, CRA) and VPS, SPS, PPS. A stream may
    // begin at a CRA: decoders drop its skipped leading pictures themselves.
    return (type >= 16 && type <= 21) || type == 32 || type == 33 || type == 34;
  }
  // MPEG-4 Visual: VOS and GOV headers, or an intra VOP.
  if (length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1) return false;
  if (data[3] == 0xB0 || data[3] == 0xB3) return true;
  // The top two bits after the B6 start code are the coding type, 0 being intra: a byte 0x10 makes
  // a key frame, 0x50 (type 1) does not.
  return data[3] == 0xB6 && length >= 5 && (data[4] >> 6) == 0;
}

// Tells whether the next sample opens a chunk and where it would start. In a repairable file an
// 8-byte header separates the samples, so each one is a chunk of its own: with the media end at
// 1000 its offset is 1008. Otherwise a chunk goes on until another track writes. Call it before
// the bytes are appended, as it starts from the current media end.
bool CMP4Trak::NextChunk(int64_t* offset) {
  int64_t pos = m_pOwner->MediaEnd();
  if (m_pOwner->IsRepairable()) {
    *offset = pos + 8;
    return true;
  }
  *offset = pos;
  return m_pOwner->LastTrack() != this;
}

// The stsc table gets one entry per chunk, without merging equal neighbours. A new entry starts at
// 0 samples because the line after the branch counts the sample in both cases. Continuing a chunk
// relies on SetLastTrack having been called here for an earlier sample of this track, so that an
// entry exists.
void CMP4Trak::EnterChunk(bool newChunk, int64_t offset) {
  if (newChunk) {
    m_chunkOffsets.push_back(static_cast<uint32_t>(offset));
    m_stsc.push_back({static_cast<uint32_t>(++m_nChunkCount), 0, 1});
  }
  m_stsc.back().samplesPerChunk++;
  m_pOwner->SetLastTrack(this);
}

void CMP4Trak::SampleHeader(uint8_t (&h)[8], int length, bool key, uint32_t duration, bool exact) const {
  SampleHeaderFields f;
  f.id = static_cast<uint32_t>(m_nId);
  f.length = static_cast<uint32_t>(length);
  f.key = key;
  // A longer video duration is a jump the table replaces anyway.
  f.duration = duration;
  f.exact = exact;
  PackSampleHeader(f, h);
}

int CMP4Trak::AppendSampleBytes(const uint8_t* data, int length, bool key, uint32_t duration, bool exact) {
  // Repair header and sample leave together.
  uint8_t header[8];
  iovec parts[2];
  int count = 0;
  if (m_pOwner->IsRepairable()) {
    SampleHeader(header, length, key, duration, exact);
    parts[count++] = {header, sizeof header};
  }
  // An iovec has no const pointer, hence the cast.
  parts[count++] = {const_cast<uint8_t*>(data), static_cast<size_t>(length)};
  return m_pOwner->AppendSample(parts, count);
}

// Enters the duration of the previous sample; the sample being added is not counted yet. Equal
// neighbours share one run: 3600 three times is the single entry {3, 3600}. The exact-gap mark
// serves one call and is cleared at once, so it cannot excuse a later jump. Without it, a video
// duration of 1000000 is replaced by the stream's rhythm.
void CMP4Trak::EnterDuration(uint32_t d) {
  const bool exact = m_bExactGap;
  m_bExactGap = false;
  if (m_bVideo && d > kMaxVideoGap && !exact) {
    // A jump of the stamps, not a measured gap: the picture lasts as long as
    // the stream's pictures do (the repair, walking the same durations,
    // comes to the same value).
    CDT_TRACE(3)("######### dwDurationLastFrame=%d", static_cast<int>(d));
    const uint32_t rhythm = PictureRhythm();
    d = rhythm > 0 && rhythm <= kMaxVideoGap ? rhythm : kDefaultVideoDuration;
  }
  m_nDuration += d;
  if (!m_stts.empty() && m_stts.back().delta == d) {
    m_stts.back().count++;
  } else {
    m_stts.push_back({1, d});
  }
}

bool CMP4Trak::StartsPicture(const uint8_t* nal, int length) const {
  if (IsH265()) {
    const int type = H265Type(nal);
    // A slice segment: the first bit after the 2-byte header is
    // first_slice_segment_in_pic_flag.
    if (type < 32) return length > 2 && (nal[2] & 0x80) != 0;
    // VPS, SPS, PPS, delimiter, prefix SEI and the reserved types that may
    // only open an access unit.
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
  }
  const int type = H264Type(nal);
  // first_mb_in_slice is ue(v): 0 is the single bit 1.
  if (type == 1 || type == 2 || type == 5) return length > 1 && (nal[1] & 0x80) != 0;
  return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
}

uint32_t CMP4Trak::PictureRhythm() const {
  // The duration most pictures had (the earliest on a tie: gaps come later).
  const SttsEntry* most = nullptr;
  // Runs are compared one by one and not added up per duration: {5, 3600}, {8, 3000}, {5, 3600}
  // gives 3000. Zero durations are passed over, and the result is 0 while no run qualifies.
  for (const SttsEntry& e : m_stts) {
    if (e.delta > 0 && (most == nullptr || e.count > most->count)) most = &e;
  }
  return most != nullptr ? most->delta : 0;
}

// Prepares the track for stamps that start over, as after a pause; elapsed is the gap in track
// ticks since the last sample. Nothing changes until MapStamp sees the next stamp. The gap counts
// from m_dwTickRTPLast, which a picture still being gathered reaches only through EndPicture.
// Without any sample there is nothing to continue from, so the call does nothing.
void CMP4Trak::NewTimeBase(uint32_t elapsed) {
  if (m_nSampleCount == 0) return;
  m_bRebasePending = true;
  const uint32_t rhythm = m_bVideo ? PictureRhythm() : 0;
  // Rounds the gap to the nearest whole number of pictures: elapsed 10000 with a rhythm of 3600
  // gives n = 11800 / 3600 = 3 and a gap of 10800. A gap shorter than one picture stays as
  // measured, which also keeps n from becoming 0.
  if (rhythm > 0 && elapsed >= rhythm) {
    // The pictures keep their rhythm across the gap, which was measured by
    // arrival anyway: a gap off it leaves the durations a divisor far
    // smaller than a picture's, and readers that guess the frame rate from
    // it play every picture out of time.
    uint64_t n = (static_cast<uint64_t>(elapsed) + rhythm / 2) / rhythm;
    // Sample headers hold durations of 31 bits, so rounding up must not carry the gap past that
    // limit.
    if (n * rhythm > 0x7FFFFFFF) --n;
    elapsed = static_cast<uint32_t>(n * rhythm);
  }
  m_dwRebaseGap = elapsed;
}

// Shifts incoming stamps onto the track's continuous time line. With a last stamp of 90000, a gap
// of 10800 and a first new stamp of 500, the offset becomes 100300: 500 maps to 100800 and 4100 to
// 104400, so the step of 3600 survives. The arithmetic is unsigned, so a wrap on the way does no
// harm.
uint32_t CMP4Trak::MapStamp(uint32_t timestamp) {
  if (m_bRebasePending) {
    m_bRebasePending = false;
    // Where the gap puts this stamp; the new session's wraps stay wraps.
    m_dwStampOffset = m_dwTickRTPLast + m_dwRebaseGap - timestamp;
    if (m_bVideo) {
      // Lets EnterDuration keep this gap even when it is longer than kMaxVideoGap.
      m_bExactGap = true;
    } else if (IsG711()) {
      // The packet advances the clock by its length before it is written.
      const uint32_t size = m_sampleSizes.empty() ? 0 : m_sampleSizes[0];
      // With a last stamp of 8000, a gap of 4000 and packets of 160 bytes the clock is set to
      // 11840, and WriteAudioPacket then raises it to 12000.
      m_dwG711Clock = m_dwTickRTPLast + m_dwRebaseGap - size;
    }
  }
  return timestamp + m_dwStampOffset;
}

// Takes one unit per call for length-prefixed formats and a whole frame for the others. Units
// collect ahead of the media end and become a sample only in EndPicture, so the newest picture
// stays pending until another unit ends it or EndPicture is called.
int CMP4Trak::WriteVideoFrame(const uint8_t* data, int length, uint32_t timestamp) {
  timestamp = MapStamp(timestamp);
  if (!IsLengthPrefixed()) return WriteWholeFrame(data, length, timestamp);
  const int code = StartCodeLength(data, length);
  data += code;
  length -= code;
  if (length <= 0) return 0;  // a start code alone holds no unit
  const int type = IsH265() ? H265Type(data) : H264Type(data);
  const bool slice = IsH265() ? type < 32 : (type >= 1 && type <= 5);
  const bool key = IsH265() ? (type >= 16 && type <= 23) : type == 5;
  // Keeps a failure of the picture that this call ends. The new unit is still taken, so a result
  // of -1 does not always mean that this unit was lost.
  int r = 0;
  // The picture held is complete when a unit opens the next one or the time
  // moves on. Units before the first slice wait for it, whatever their stamps.
  if (m_bPictureHasSlice && (timestamp != m_dwPictureStamp || StartsPicture(data, length))) r = EndPicture();
  // Before the first slice the held bytes are those waiting in m_picture; after it they are
  // already counted in m_nPictureBytes.
  const int64_t held = m_bPictureHasSlice ? m_nPictureBytes : static_cast<int64_t>(m_picture.size());
  if (held + 4 + length > kMaxSampleSize) {
    CDT_TRACE(3)("video frame too large for the recording,len=%d", static_cast<int>(held + 4 + length));
    // A picture already begun is given up whole, because a sample must not lack one of its units.
    // Units that still wait in memory stay there for a later slice.
    if (m_bPictureHasSlice) DropPicture();
    return -1;
  }
  // The start code is replaced by a 4-byte big-endian length: a unit of 300 bytes gets 00 00 01
  // 2C. WriteAvcC announces this prefix size.
  const uint8_t prefix[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  // A unit that is no slice but follows the first slice, such as an H.265 suffix SEI, belongs to
  // the running picture and passes on to PutPictureBytes.
  if (!slice && !m_bPictureHasSlice) {
    // Parameter sets, SEI and delimiters wait in memory for their picture.
    m_picture.insert(m_picture.end(), prefix, prefix + 4);
    m_picture.insert(m_picture.end(), data, data + length);
    return r;
  }
  if (!m_bPictureHasSlice) {
    m_bPictureHasSlice = true;
    m_dwPictureStamp = timestamp;
    m_nPictureBytes = 0;
    // An H.265 recording starts at a random-access picture: decoders drop the
    // skipped leading pictures of a CRA themselves.
    m_bPictureSkipped = IsH265() && !m_bKeyFrameSeen && !key;
    // The waiting units go first, so that the sample begins with its parameter sets. If that
    // fails, DropPicture has set m_bPictureFailed and the slice is refused a few lines below.
    if (!m_bPictureSkipped && !m_picture.empty()) {
      const iovec lead = {m_picture.data(), m_picture.size()};
      if (PutPictureBytes(&lead, 1) != 0) r = -1;
    }
    // Also emptied for a skipped picture, whose waiting units are not carried over to the next
    // one.
    m_picture.clear();
  }
  // Skipping before the first random-access picture is no error, so the caller gets only the
  // result of the picture that ended.
  if (m_bPictureSkipped) return r;
  if (m_bPictureFailed) return -1;
  // One key slice makes the whole picture a sync sample; later slices cannot take that back.
  if (key) m_bPictureKey = true;
  const iovec unit[2] = {{const_cast<uint8_t*>(prefix), sizeof prefix},
                         {const_cast<uint8_t*>(data), static_cast<size_t>(length)}};
  return PutPictureBytes(unit, 2) != 0 ? -1 : r;
}

// Lays bytes down behind those gathered so far. With the media end at 1000, an 8-byte header and
// 500 bytes gathered, the next part goes to 1508. The media end must not move while a picture is
// being gathered, or its parts would not be contiguous.
int CMP4Trak::PutPictureBytes(const iovec* parts, int count) {
  int64_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += static_cast<int64_t>(parts[i].iov_len);
  const int64_t header = m_pOwner->IsRepairable() ? 8 : 0;
  // The units are gathered behind the room of the sample's header; the
  // whole sample goes into the file once the picture is complete.
  if (m_pOwner->CheckRoom(header + m_nPictureBytes + bytes) != 0 ||
      m_pOwner->PutAhead(m_pOwner->MediaEnd() + header + m_nPictureBytes, parts, count) != 0) {
    DropPicture();
    return -1;
  }
  m_nPictureBytes += bytes;
  return 0;
}

void CMP4Trak::DropPicture() {
  // Units gathered so far must not become part of the next sample.
  if (m_nPictureBytes > 0) m_pOwner->DropAhead();
  // Stays set until EndPicture, so the remaining units of this picture are refused instead of
  // forming a sample without its beginning.
  m_bPictureFailed = true;
  m_nPictureBytes = 0;
}

// Commits the gathered picture as one sample and resets the picture state whether or not that
// worked, so a failure costs one picture only. Without a slice it does nothing, and units waiting
// in m_picture stay there.
int CMP4Trak::EndPicture() {
  if (!m_bPictureHasSlice) return 0;
  int r = 0;
  if (!m_bPictureSkipped && !m_bPictureFailed) {
    m_bKeyFrameSeen = 1;
    r = CommitVideoSample(m_nPictureBytes, m_bPictureKey, m_dwPictureStamp);
  }
  m_bPictureHasSlice = false;
  m_bPictureKey = false;
  m_bPictureSkipped = false;
  m_bPictureFailed = false;
  m_nPictureBytes = 0;
  // The owner is told of skipped and failed pictures as well, and only after the reset, when this
  // track no longer holds a picture.
  if (m_pOwner->PictureEnded() != 0) r = -1;
  return r;
}

int CMP4Trak::WriteWholeFrame(const uint8_t* data, int length, uint32_t timestamp) {
  const bool key = IsKeyFrame(data, length);
  // An MPEG-4 track has to start at a key frame; earlier frames are passed over with 0, not as an
  // error.
  if (IsMpeg4() && m_nSampleCount == 0 && !key) return 0;
  if (length > kMaxSampleSize) {
    CDT_TRACE(3)("video frame too large for the recording,len=%d", length);
    return -1;
  }
  return PutVideoSample(data, length, key, timestamp);
}

uint32_t CMP4Trak::VideoDuration(uint32_t timestamp) const {
  if (m_nSampleCount == 0) return 0;
  // Modulo 2^32: across a wrap as anywhere else.
  const uint32_t duration = timestamp - m_dwTickRTPLast;
  // A smaller stamp is only traced. After a wrap the difference is right: from 0xFFFFFF00 to
  // 0x00000D10 it is 3600. A stamp one tick back gives 0xFFFFFFFF, which EnterDuration replaces
  // with the rhythm unless the gap is marked exact.
  if (timestamp >= m_dwTickRTPLast) return duration;
  // clang-format off
  CDT_TRACE(3)("RTP timestamp loop back,m_dwTickRTPLast=%u,dwRTPTimeStamp=%u,dwDurationLastFrame=%u",
               m_dwTickRTPLast, timestamp, duration);
  // clang-format on
  return duration;
}

void CMP4Trak::EnterVideoSample(int64_t length, bool key, uint32_t timestamp, uint32_t duration, bool newChunk,
                                int64_t chunkOffset) {
  // A failed sample leaves the track as it was, so the next one spans its time.
  m_dwTickRTPLast = timestamp;
  m_sampleSizes.push_back(static_cast<uint32_t>(length));
  EnterChunk(newChunk, chunkOffset);
  if (m_nSampleCount > 0) EnterDuration(duration);
  m_nSampleCount++;
  // Sync sample numbers count from 1, so this comes after the count was raised: a key picture at
  // the start enters 1.
  if (key) m_syncSamples.push_back(static_cast<uint32_t>(m_nSampleCount));
}

int CMP4Trak::PutVideoSample(const uint8_t* data, int length, bool key, uint32_t timestamp) {
  if (m_pOwner->CheckRoom(length + (m_pOwner->IsRepairable() ? 8 : 0)) != 0) return -1;
  const uint32_t duration = VideoDuration(timestamp);
  int64_t chunkOffset = 0;
  bool newChunk = NextChunk(&chunkOffset);
  // The exact-gap mark is only read here and cleared later by EnterDuration, so after a failed
  // write it is still there for the next sample.
  if (AppendSampleBytes(data, length, key, duration, m_bExactGap) != 0) return -1;
  EnterVideoSample(length, key, timestamp, duration, newChunk, chunkOffset);
  return 0;
}

// Does the work of PutVideoSample for a picture whose bytes already lie ahead of the media end:
// only the header, or null in a file without headers, goes along with the commit. On failure those
// bytes are dropped, so the next picture starts clean at the media end.
int CMP4Trak::CommitVideoSample(int64_t length, bool key, uint32_t timestamp) {
  const uint32_t duration = VideoDuration(timestamp);
  int64_t chunkOffset = 0;
  bool newChunk = NextChunk(&chunkOffset);
  uint8_t header[8];
  SampleHeader(header, static_cast<int>(length), key, duration, m_bExactGap);
  if (m_pOwner->CommitSample(m_pOwner->IsRepairable() ? header : nullptr, length) != 0) {
    m_pOwner->DropAhead();
    return -1;
  }
  EnterVideoSample(length, key, timestamp, duration, newChunk, chunkOffset);
  return 0;
}

// G.711 has one byte per tick, so after the first packet the clock counts bytes and ignores the
// stamps: from 1000, packets of 160 bytes fall at 1160 and 1320 however unevenly their stamps
// arrive. Only a rebase in MapStamp puts a gap into this clock.
int CMP4Trak::WriteAudioPacket(const uint8_t* data, int length, uint32_t timestamp) {
  timestamp = MapStamp(timestamp);
  if (!IsG711()) return WriteAmrPayload(data, length, timestamp);
  if (!m_bG711ClockSet) {
    m_bG711ClockSet = true;
    m_dwG711Clock = timestamp;
  } else {
    m_dwG711Clock += static_cast<uint32_t>(length);
  }
  return WriteG711(data, length, m_dwG711Clock);
}

int CMP4Trak::AudioDuration(uint32_t timestamp, uint32_t length, uint32_t* duration) {
  const uint32_t step = timestamp - m_dwTickRTPLast;
  // Half the 32-bit range or more counts as a step backwards; the packet's own length then serves
  // as the duration.
  if (step >= 0x80000000u) {
    // clang-format off
    CDT_TRACE(3)("检测到异常ulaw rtp timestamp回绕:m_dwTickRTPLast=0x%x,dwRTPTimeStamp=0x%x",
                 m_dwTickRTPLast, timestamp);
    // clang-format on
    *duration = length;
    return -1;
  }
  *duration = step;
  // A smaller stamp with a small step is a plain wrap: from 0xFFFFFFC0 to 0x60 the step is 160.
  if (timestamp < m_dwTickRTPLast) {
    // clang-format off
    CDT_TRACE(3)("RTP timestamp回绕,m_dwTickRTPLast=0x%x,dwRTPTimeStamp=0x%x,dwDurationLastFrame=0x%x",
                 m_dwTickRTPLast, timestamp, *duration);
    // clang-format on
  }
  return 0;
}

// Fills a gap with silent packets before writing the real one. The length must be above 0, as it
// divides the gap. The 10 extra ticks let a gap slightly short of a whole packet count as one.
// With packets of 160 bytes a gap of 800 gives times = 5: four silent packets and the real one.
int CMP4Trak::WriteG711(const uint8_t* data, int length, uint32_t timestamp) {
  uint32_t duration = 0;
  if (m_nSampleCount > 0) AudioDuration(timestamp, static_cast<uint32_t>(length), &duration);
  const uint32_t len = static_cast<uint32_t>(length);
  uint32_t times = (duration + 10) / len;
  // A long gap (a camera away for hours) is not all silence in the file:
  // past the limit the last silent packet lasts the rest of it.
  uint32_t rest = 0;
  // For packets of 160 bytes the limit is 30000 silent ones. A gap of 8000000 ticks gives times =
  // 50000, cut to 30001, and rest = 8000000 - 30001 * 160 = 3199840, so the total length of the
  // gap is kept.
  if (times > 1 && (times - 1) > kMaxSilenceUnits / len) {
    rest = duration - (kMaxSilenceUnits / len + 1) * len;
    times = kMaxSilenceUnits / len + 1;
  }
  if (times > 1) {
    std::vector<uint8_t> silence(static_cast<size_t>(length), 0xEF);
    for (uint32_t i = 1; i < times; ++i) {
      CDT_TRACE(5)("insert mute audio frame,nTimes=%d", ++gMuteFramesInserted);
      if (WriteG711Packet(silence.data(), length, timestamp, 0) != 0) return -1;
    }
  }
  // The rest is passed with the real packet, but its duration is entered for the sample before it,
  // the last silent one.
  return WriteG711Packet(data, length, timestamp, rest);
}

int CMP4Trak::WriteG711Packet(const uint8_t* data, int length, uint32_t timestamp, uint32_t extra) {
  // The track stores one size for all its audio samples, which WriteStsz writes once, so a G.711
  // packet of another length cannot be described and is refused.
  if (!m_sampleSizes.empty() && static_cast<uint32_t>(length) != m_sampleSizes[0]) {
    CDT_TRACE(3)("audio packet should be the sample size");
    return -1;
  }
  // The rest of a gap goes into the header too, marked, so a repair keeps it.
  const uint32_t len = static_cast<uint32_t>(length);
  return WriteAudioSample(data, length, timestamp, len + extra, extra != 0);
}

int CMP4Trak::WriteAudioSample(const uint8_t* data, int length, uint32_t timestamp, uint32_t duration,
                               bool exact) {
  if (length > kMaxSampleSize) {
    CDT_TRACE(3)("audio packet too large for the recording,len=%d", length);
    return -1;
  }
  if (m_pOwner->CheckRoom(length + (m_pOwner->IsRepairable() ? 8 : 0)) != 0) return -1;
  int64_t chunkOffset = 0;
  bool newChunk = NextChunk(&chunkOffset);
  // A sample that is not in the file must not be in the tables.
  if (AppendSampleBytes(data, length, true, duration, exact) != 0) return -1;
  m_dwTickRTPLast = timestamp;
  // Audio keeps only the first size; m_nAudioSampleCount supplies the number of samples for stsz.
  if (m_sampleSizes.empty()) m_sampleSizes.push_back(static_cast<uint32_t>(length));
  m_nAudioSampleCount++;
  EnterChunk(newChunk, chunkOffset);
  if (m_nSampleCount > 0) EnterDuration(duration);
  m_nSampleCount++;
  return 0;
}

// Splits a payload of one or more AMR frames into one sample per frame. The layout is a mode
// request byte, k table-of-contents entries and then the speech data of the k frames. The stamp is
// only checked; the samples are spaced by kAmrFrameDuration.
int CMP4Trak::WriteAmrPayload(const uint8_t* data, int length, uint32_t timestamp) {
  // Byte 0 is the codec mode request, then the table of contents.
  int k = 0;
  uint8_t toc = 0;
  for (int i = 1;; ++i) {
    if (i >= length) return -1;
    toc = data[i];
    ++k;
    // A set top bit means that another entry follows. The loop therefore ends with the last entry,
    // and a payload that runs out before it is refused.
    if ((toc & 0x80) == 0) break;
  }
  int type = (toc >> 3) & 0x0F;
  if (type >= 8) return -1;
  m_nAmrFrameType = static_cast<uint8_t>(type);
  int speech = kAmrSpeechBytes[type];
  // The last entry's type is taken for all frames, and the exact length must confirm it: two
  // frames of type 7 need 1 + 2 * 32 = 65 bytes.
  if (length != 1 + k * (1 + speech)) return -1;
  // The frames keep their own pace (m_dwTickRTPLast counts them): a stamp
  // that did not move forward is refused unless it is just past 2^32.
  if (m_nSampleCount > 0 && timestamp <= m_dwTickRTPLast) {
    // Measures the distance from 2^32: a stamp of 160 gives 161 and passes, 100000 gives 100001
    // and is refused. In 64 bits the sign change cannot overflow.
    int64_t c = static_cast<int32_t>(~timestamp);
    if (c < 0) c = -c;
    if (c >= kAbnormalAudioJump) {
      // clang-format off
      CDT_TRACE(3)("检测到异常ulaw rtp timestamp回绕:m_dwTickRTPLast=0x%x,dwRTPTimeStamp=0x%x",
                   m_dwTickRTPLast, timestamp);
      // clang-format on
      return -1;
    }
    // clang-format off
    CDT_TRACE(3)("RTP timestamp回绕,m_dwTickRTPLast=0x%x,dwRTPTimeStamp=0x%x,dwDurationLastFrame=0x%x",
                 m_dwTickRTPLast, timestamp, timestamp - m_dwTickRTPLast);
    // clang-format on
  }
  std::vector<uint8_t> frame(static_cast<size_t>(speech + 1));
  // The last entry has its top bit clear, so no stored frame claims that another one follows.
  frame[0] = toc;
  const uint8_t* bytes = data + 1 + k;
  for (int i = 0; i < k; ++i, bytes += speech) {
    memcpy(frame.data() + 1, bytes, static_cast<size_t>(speech));
    // When a frame fails, those before it stay in the file and in the tables.
    if (WriteAmrFrame(frame.data(), speech + 1, m_dwTickRTPLast + kAmrFrameDuration) != 0) return -1;
  }
  return 0;
}

int CMP4Trak::WriteAmrFrame(const uint8_t* frame, int length, uint32_t timestamp) {
  m_nAmrFrameType = static_cast<uint8_t>((frame[0] >> 3) & 0x0F);
  return WriteAudioSample(frame, length, timestamp, kAmrFrameDuration, false);
}

// Fills the tables as writing to a repairable file would, with one chunk per sample, from values
// already read out of the file. It writes nothing and leaves m_dwTickRTPLast alone; offset is the
// position of the sample bytes, behind their header.
void CMP4Trak::EnterWalkedSample(uint32_t length, int64_t offset, bool key, uint32_t duration, bool exact) {
  m_bExactGap = exact;
  if (m_nSampleCount > 0) EnterDuration(duration);
  // The first sample skips EnterDuration, which would otherwise have cleared the mark; left set,
  // it would pass to the next sample.
  m_bExactGap = false;
  m_chunkOffsets.push_back(static_cast<uint32_t>(offset));
  m_stsc.push_back({static_cast<uint32_t>(++m_nChunkCount), 1, 1});
  if (m_bVideo) {
    m_sampleSizes.push_back(length);
  } else {
    if (m_sampleSizes.empty()) m_sampleSizes.push_back(length);
    m_nAudioSampleCount++;
  }
  m_nSampleCount++;
  if (m_bVideo && key) m_syncSamples.push_back(static_cast<uint32_t>(m_nSampleCount));
}

// Saves table sizes instead of copies. That is enough because the tables grow only at the end, and
// only the last stts and stsc entries are changed in place, so their counts are kept as well.
CMP4Trak::Mark CMP4Trak::GetMark() const {
  Mark m;
  m.stts = m_stts.size();
  m.stsc = m_stsc.size();
  m.chunkOffsets = m_chunkOffsets.size();
  m.syncSamples = m_syncSamples.size();
  m.sampleSizes = m_sampleSizes.size();
  m.sttsLastCount = m_stts.empty() ? 0 : m_stts.back().count;
  m.stscLastSamples = m_stsc.empty() ? 0 : m_stsc.back().samplesPerChunk;
  m.audioSampleCount = m_nAudioSampleCount;
  m.sampleCount = m_nSampleCount;
  m.chunkCount = m_nChunkCount;
  m.keyFrameSeen = m_bKeyFrameSeen;
  m.duration = m_nDuration;
  m.tickLast = m_dwTickRTPLast;
  m.exactGap = m_bExactGap;
  return m;
}

// Returns the tables to a mark taken earlier on this track. If the last run was {5, 3600} and has
// since become {7, 3600}, {1, 7200}, the second entry is cut off and the first count goes back to
// 5. The stamp offset, the G.711 clock and a picture being gathered are not restored.
void CMP4Trak::Rollback(const Mark& m) {
  m_stts.resize(m.stts);
  if (!m_stts.empty()) m_stts.back().count = m.sttsLastCount;
  m_stsc.resize(m.stsc);
  if (!m_stsc.empty()) m_stsc.back().samplesPerChunk = m.stscLastSamples;
  m_chunkOffsets.resize(m.chunkOffsets);
  m_syncSamples.resize(m.syncSamples);
  m_sampleSizes.resize(m.sampleSizes);
  m_nAudioSampleCount = m.audioSampleCount;
  m_nSampleCount = m.sampleCount;
  m_nChunkCount = m.chunkCount;
  m_bKeyFrameSeen = m.keyFrameSeen;
  m_nDuration = m.duration;
  m_dwTickRTPLast = m.tickLast;
  m_bExactGap = m.exactGap;
}

// Gives the last sample the duration that no later sample can supply: 90000 / 25 = 3600 for video,
// and for mu-law the packet size, one tick per byte. Call it once, after the last sample, as a
// second call would lengthen the track again.
void CMP4Trak::Finish() {
  if (m_nSampleCount == 0) return;
  if (m_bVideo) {
    EnterDuration(m_nTimescale / 25);
  } else if (m_nCodec == 0) {
    EnterDuration(m_sampleSizes.empty() ? 0 : m_sampleSizes[0]);
  } else {
    EnterDuration(kAmrFrameDuration);
  }
}

int CMP4Trak::WriteMarkerRecord() {
  const char* text = m_fmtp_spropparametersets != nullptr ? m_fmtp_spropparametersets : "";
  uint32_t textLen = static_cast<uint32_t>(strlen(text));
  put32(static_cast<uint32_t>(m_nId));
  put4cc(m_handler);
  put4cc(m_bVideo ? (IsH265() ? "H265" : "H264") : "ULAW");
  put32(m_bVideo ? static_cast<uint32_t>(m_nWidth) : 0);
  put32(m_bVideo ? static_cast<uint32_t>(m_nHeight) : 0);
  put32(m_nTimescale);
  put32(textLen);
  // The 28 bytes are the seven 4-byte fields above, followed by the text without a terminator. The
  // repair reads these records back, so a change of layout has to be made there too.
  return 28 + putBytes(text, static_cast<int>(textLen));
}

// ---- boxes ----

int CMP4Trak::WriteMatrix() {
  // The identity matrix: 0x00010000 is 1.0 in 16.16, and the last word is 1.0 in 2.30.
  put32(0x00010000);
  putZeroWords(3);
  put32(0x00010000);
  putZeroWords(3);
  put32(0x40000000);
  return 36;
}

// The box writers share one pattern: note the position, write the header, add up the bytes and
// pass both to endBox. The result is what the parent adds to its own size, so a field written but
// not counted would make the enclosing sizes wrong.
int CMP4Trak::WriteTrak(bool quickTime) {
  int64_t pos = tell();
  int size = putBoxHeader("trak");
  size += WriteTkhd(quickTime);
  size += WriteMdia();
  return endBox(pos, size);
}

int CMP4Trak::WriteTkhd(bool quickTime) {
  // Dividing first keeps whole seconds only: 135000 ticks at 90 kHz are 1 s and give 600. The mdhd
  // box holds the full duration.
  const uint64_t duration = (m_nDuration / m_nTimescale) * 600;
  // Version 1 (64-bit times and duration) only where 32 bits do not hold it.
  const bool wide = duration > UINT32_MAX;
  int64_t pos = tell();
  int size = putBoxHeader("tkhd");
  size += put32((wide ? 0x01000000u : 0) | (quickTime ? 0x0000000Fu : 0x00000001u));
  size += PutTimes(wide);
  size += put32(static_cast<uint32_t>(m_nId));
  size += put32(0);
  size += PutDuration(duration, wide);
  size += putZeroWords(3);
  // Volume in 8.8 followed by two reserved bytes: 1.0 for sound, 0 for video.
  size += put32(m_bVideo ? 0 : 0x01000000);
  size += WriteMatrix();
  // Width and height are 16.16, so 720 is written as 0x02D00000.
  size += put32(m_bVideo ? static_cast<uint32_t>(m_nWidth) << 16 : 0);
  size += put32(m_bVideo ? static_cast<uint32_t>(m_nHeight) << 16 : 0);
  return endBox(pos, size);
}

int CMP4Trak::WriteMdia() {
  int64_t pos = tell();
  int size = putBoxHeader("mdia");
  size += WriteMdhd();
  size += WriteHdlr();
  size += WriteMinf();
  return endBox(pos, size);
}

int CMP4Trak::WriteMdhd() {
  // 2^32 units at 90 kHz are 13.25 hours; a recording may last a day.
  const bool wide = m_nDuration > UINT32_MAX;
  int64_t pos = tell();
  int size = putBoxHeader("mdhd");
  size += put32(wide ? 0x01000000u : 0);
  size += PutTimes(wide);
  size += put32(m_nTimescale);
  size += PutDuration(m_nDuration, wide);
  size += put16(0);
  size += put16(0);
  return endBox(pos, size);
}

int CMP4Trak::WriteHdlr() {
  int64_t pos = tell();
  int size = putBoxHeader("hdlr");
  size += put32(0);
  // A mu-law track gets a QuickTime-style handler with a component type and a name; the others
  // leave that type 0 and end with an empty name.
  if (!m_bVideo && m_nCodec == 0) {
    size += put4cc("mhlr");
    size += put4cc("soun");
    size += put4cc("appl");
    size += putZeroWords(2);
    size += putText("Apple Sound Media Handler", true);
  } else {
    size += put32(0);
    size += put4cc(m_handler);
    size += putZeroWords(3);
    size += put8(0);
  }
  return endBox(pos, size);
}

int CMP4Trak::WriteMinf() {
  int64_t pos = tell();
  int size = putBoxHeader("minf");
  int64_t head = tell();
  if (m_bVideo) {
    size += putBoxHeader("vmhd");
    size += put32(0x00000001);
    if (IsH264()) {
      size += put16(0x0040);
      size += put16(0x8000);
      size += put16(0x8000);
      size += put16(0x8000);
    } else {
      size += putZeroWords(2);
    }
    // Either branch above fills 8 bytes, so with the header (8) and the flags (4) the box is 20
    // bytes long.
    endBox(head, 20);
  } else {
    size += putBoxHeader("smhd");
    size += putZeroWords(2);
    endBox(head, 16);
  }
  size += WriteDinf();
  size += WriteStbl();
  return endBox(pos, size);
}

int CMP4Trak::WriteDinf() {
  int64_t pos = tell();
  int size = putBoxHeader("dinf");
  int64_t dref = tell();
  int drefSize = putBoxHeader("dref");
  drefSize += put32(0);
  drefSize += put32(1);
  int64_t url = tell();
  int urlSize = putBoxHeader("url ");
  // Flag 1 says that the media lies in this same file, so no address follows.
  urlSize += put32(0x00000001);
  drefSize += endBox(url, urlSize);
  size += endBox(dref, drefSize);
  return endBox(pos, size);
}

int CMP4Trak::WriteStbl() {
  int64_t pos = tell();
  int size = putBoxHeader("stbl");
  size += WriteStsd();
  size += WriteStts();
  size += WriteStsc();
  size += WriteStsz();
  size += WriteStco();
  // Without an stss box readers take every sample as a sync sample, which holds for audio and for
  // MJPEG.
  if (m_bVideo && !IsMjpeg()) size += WriteStss();
  return endBox(pos, size);
}

int CMP4Trak::WriteStsd() {
  int64_t pos = tell();
  int size = putBoxHeader("stsd");
  size += put32(0);
  size += put32(1);
  if (m_bVideo) {
    if (IsH265() || IsH264()) {
      int64_t entry = tell();
      int entrySize = WriteVisualEntryHead(IsH265() ? "hvc1" : "avc1", "appl", IsH265() ? "H.265" : "H.264");
      entrySize += IsH265() ? WriteHvcC() : WriteAvcC();
      size += endBox(entry, entrySize);
    } else if (IsMjpeg()) {
      size += WriteMjpa();
    } else {
      int64_t entry = tell();
      int entrySize = WriteVisualEntryHead("mp4v", nullptr, nullptr);
      entrySize += WriteEsds();
      size += endBox(entry, entrySize);
    }
  } else {
    size += WriteAudioEntry();
  }
  return endBox(pos, size);
}

// Writes only the part that the visual entries have in common and leaves the box open: the caller
// adds its codec box and calls endBox with the total.
int CMP4Trak::WriteVisualEntryHead(const char* type, const char* vendor, const char* compressor) {
  int size = putBoxHeader(type);
  size += putZeroWords(1) + put16(0);  // 6 reserved bytes
  size += put16(1);
  size += put16(0);
  size += put16(0);
  size += vendor != nullptr ? put4cc(vendor) : put32(0);
  size += putZeroWords(2);
  size += put16(static_cast<uint32_t>(m_nWidth));
  size += put16(static_cast<uint32_t>(m_nHeight));
  size += put32(0x00480000);
  size += put32(0x00480000);
  size += put32(0);
  size += put16(1);
  // The name field is 32 bytes wide. The loop starts at the count putText returned and fills up
  // with zeros, so size grows by 32 whatever the name.
  int name = compressor != nullptr ? putText(compressor, true) : 0;
  for (; name < 32; ++name) put8(0);
  size += 32;
  size += put16(24);
  size += put16(0xFFFF);
  return size;
}

int CMP4Trak::WriteAvcC() {
  std::string text(m_fmtp_spropparametersets);
  size_t comma = text.find(',');
  Bytes sps(text.substr(0, comma));
  Bytes pps(comma == std::string::npos ? std::string() : text.substr(comma + 1));
  int64_t pos = tell();
  int size = putBoxHeader("avcC");
  size += put8(1);
  // Bytes 1 to 3 of the SPS are its profile, compatibility flags and level, which the box repeats
  // in front of the sets.
  size += put8(sps.At(1));
  size += put8(sps.At(2));
  size += put8(sps.At(3));
  // The low two bits hold the prefix size minus one: 3 stands for the 4-byte lengths that
  // WriteVideoFrame puts before each unit.
  size += put8(0xFF);
  // The low five bits are the number of SPS: 0xE1 is one, 0xE0 none.
  size += put8(sps.len > 0 ? 0xE1 : 0xE0);
  if (sps.len > 0) {
    size += put16(static_cast<uint32_t>(sps.len));
    size += putBytes(sps.data, sps.len);
  }
  size += put8(pps.len > 0 ? 1 : 0);
  if (pps.len > 0) {
    size += put16(static_cast<uint32_t>(pps.len));
    size += putBytes(pps.data, pps.len);
  }
  return endBox(pos, size);
}

int CMP4Trak::WriteHvcC() {
  static const uint8_t kFixed[23] = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0x00, 0xF0, 0x00, 0xFC, 0xFC, 0xF8, 0xF8, 0x00, 0x00, 0x03, 0x03};
  std::string text(m_fmtp_spropparametersets);
  std::string parts[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t comma = i < 2 ? text.find(',', start) : std::string::npos;
    if (start > text.size()) break;
    parts[i] = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  int64_t pos = tell();
  int size = putBoxHeader("hvcC");
  size += putBytes(kFixed, sizeof kFixed);
  for (int i = 0; i < 3; ++i) {
    Bytes set(parts[i]);
    // The top bit marks the array as complete and the low six bits are the unit type: 32 VPS, 33
    // SPS, 34 PPS. The text must therefore list the sets in that order.
    size += put8(0xA0 + static_cast<uint32_t>(i));
    size += put16(1);
    size += put16(static_cast<uint32_t>(set.len));
    size += putBytes(set.data, set.len);
  }
  return endBox(pos, size);
}

int CMP4Trak::WriteEsds() {
  CMpeg4BitStream config;
  config.BuildConfig(m_nWidth, m_nHeight);
  int64_t pos = tell();
  int size = putBoxHeader("esds");
  size += put32(0);
  // Descriptor lengths in four bytes: 0x80 0x80 0x80 and the length, patched
  // once the descriptor is complete.
  auto open = [this](uint32_t tag, int64_t* lengthPos) {
    put8(tag);
    put8(0x80);
    put8(0x80);
    put8(0x80);
    *lengthPos = tell();
    put8(0);
    return 5;
  };
  int64_t esLen = 0, dcLen = 0, dsLen = 0, slLen = 0;
  open(3, &esLen);
  int es = put16(0) + put8(0);
  open(4, &dcLen);
  int dc = put8(0x20) + put8(0x11) + put8(0x00) + put16(0xFFFF) + put32(0x000FFFFF) + put32(0x000FFFFF);
  open(5, &dsLen);
  int ds = putBytes(config.Data(), CMpeg4BitStream::kConfigBytes);
  // Lengths are patched from the inside out, because each outer descriptor adds 5 bytes of tag and
  // length for the one inside it.
  putByteAt(dsLen, static_cast<uint32_t>(ds));
  dc += 5 + ds;
  putByteAt(dcLen, static_cast<uint32_t>(dc));
  es += 5 + dc;
  open(6, &slLen);
  int sl = put8(2);
  putByteAt(slLen, static_cast<uint32_t>(sl));
  es += 5 + sl;
  // Only the last length byte carries a value, and it has 7 bits. With N config bytes, dc is 13 +
  // 5 + N and es is 3 + 5 + dc + 6 = N + 32, so N must not exceed 95.
  putByteAt(esLen, static_cast<uint32_t>(es));
  size += 5 + es;
  return endBox(pos, size);
}

int CMP4Trak::WriteMjpa() {
  int64_t pos = tell();
  int size = WriteVisualEntryHead("mjpa", nullptr, nullptr);
  // The two inner boxes have their sizes written out: 4 + 4 + 2 = 10 and 4 + 4 + 4 = 12. The gamma
  // 0x0001CCCC is about 1.8 in 16.16.
  size += put32(10);
  size += put4cc("fiel");
  size += put8(2);
  size += put8(1);
  size += put32(12);
  size += put4cc("gama");
  size += put32(0x0001CCCC);
  size += put32(0);
  return endBox(pos, size);
}

int CMP4Trak::WriteAudioEntry() {
  int64_t pos = tell();
  int size = 0;
  if (m_nCodec == 0 || m_nCodec == 8) {
    size += putBoxHeader(m_nCodec == 0 ? "ulaw" : "alaw");
    size += putZeroWords(1) + put16(0);
    size += put16(1);
    size += put16(0);
    size += put16(0);
    size += put32(0);
    size += put16(1);
    size += put16(16);
    size += put16(0xFFFE);
    size += put16(0);
    // The sampling rate is 16.16: 8000 becomes 0x1F400000.
    size += put32(8000u << 16);
    return endBox(pos, size);
  }
  size += putBoxHeader("samr");
  size += putZeroWords(1) + put16(0);
  size += put16(1);
  size += putZeroWords(2);
  size += put16(2);
  size += put16(16);
  size += put32(0);
  size += put32(8000u << 16);
  int64_t damr = tell();
  int damrSize = putBoxHeader("damr");
  damrSize += put4cc("QIV ");
  damrSize += put8(1);
  damrSize += put16(0x0080);
  damrSize += put8(0);
  // One frame per sample, which is how WriteAmrPayload stores them.
  damrSize += put8(1);
  size += endBox(damr, damrSize);
  return endBox(pos, size);
}

int CMP4Trak::WriteStts() {
  int64_t pos = tell();
  int size = putBoxHeader("stts");
  size += put32(0);
  size += put32(static_cast<uint32_t>(m_stts.size()));
  for (const SttsEntry& e : m_stts) {
    size += put32(e.count);
    // Two samples with the same stamp leave a delta of 0, which is written as one tick.
    // m_nDuration does not include that tick.
    size += put32(e.delta == 0 ? 1 : e.delta);
  }
  return endBox(pos, size);
}

int CMP4Trak::WriteStsc() {
  int64_t pos = tell();
  int size = putBoxHeader("stsc");
  size += put32(0);
  size += put32(static_cast<uint32_t>(m_stsc.size()));
  for (const StscEntry& e : m_stsc) {
    size += put32(e.firstChunk);
    size += put32(e.samplesPerChunk);
    size += put32(e.descriptionIndex);
  }
  return endBox(pos, size);
}

int CMP4Trak::WriteStsz() {
  bool uniform = true;
  for (size_t i = 1; i < m_sampleSizes.size(); ++i) {
    if (m_sampleSizes[i - 1] != 0 && m_sampleSizes[i] != m_sampleSizes[i - 1]) {
      uniform = false;
      break;
    }
  }
  int64_t pos = tell();
  int size = putBoxHeader("stsz");
  size += put32(0);
  // A size other than 0 stands for all samples, and no list follows: three pictures of 900 bytes
  // give 900 and a count of 3. Audio takes this form from its single stored size.
  size += put32(uniform && !m_sampleSizes.empty() ? m_sampleSizes.back() : 0);
  size +=
      put32(static_cast<uint32_t>(m_bVideo ? static_cast<int>(m_sampleSizes.size()) : m_nAudioSampleCount));
  if (!uniform) {
    for (uint32_t s : m_sampleSizes) size += put32(s);
  }
  return endBox(pos, size);
}

int CMP4Trak::WriteStco() {
  int64_t pos = tell();
  int size = putBoxHeader("stco");
  size += put32(0);
  size += put32(static_cast<uint32_t>(m_chunkOffsets.size()));
  // Offsets are 32-bit positions in the file, so the chunks have to start below 4 GiB.
  for (uint32_t o : m_chunkOffsets) size += put32(o);
  return endBox(pos, size);
}

int CMP4Trak::WriteStss() {
  int64_t pos = tell();
  int size = putBoxHeader("stss");
  size += put32(0);
  size += put32(static_cast<uint32_t>(m_syncSamples.size()));
  for (uint32_t s : m_syncSamples) size += put32(s);
  return endBox(pos, size);
}

}  // namespace MP4

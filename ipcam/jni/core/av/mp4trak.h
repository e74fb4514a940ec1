#pragma once
// One track of a CMP4Write: codec, sample tables and time-stamp state. It
// writes its own samples while recording and its own "trak" box at the end.
#include <sys/uio.h>

#include <cstdint>
#include <vector>

#include "mp4base.h"

namespace MP4 {

class CMP4Write;

// The marker box's version: 2 announces the sample header below; files of
// versions 0 and 1 have a whole id byte, a 24-bit duration and no mark.
constexpr uint32_t kMarkerVersion = 2;

// The 8-byte header before every sample of a repairable file. Version 2:
// byte 0 the exact-gap mark (bit 7) and the track id (bits 0-6; ids are at
// most 97), bytes 1-3 the length, byte 4 the key flag (bit 0) and bits 24-30
// of the duration (bits 1-7), bytes 5-7 the duration's low 24 bits.
struct SampleHeaderFields {
  uint32_t id = 0;
  uint32_t length = 0;  // below 2^24
  bool key = false;
  uint32_t duration = 0;  // below 2^31 (more is cut to that)
  bool exact = false;     // a measured gap: never replaced by a picture's length
};
inline void PackSampleHeader(const SampleHeaderFields& f, uint8_t (&h)[8]) {
  const uint32_t duration = f.duration > 0x7FFFFFFFu ? 0x7FFFFFFFu : f.duration;
  h[0] = static_cast<uint8_t>((f.id & 0x7F) | (f.exact ? 0x80 : 0));
  h[1] = static_cast<uint8_t>(f.length >> 16);
  h[2] = static_cast<uint8_t>(f.length >> 8);
  h[3] = static_cast<uint8_t>(f.length);
  h[4] = static_cast<uint8_t>((f.key ? 1 : 0) | (duration >> 24) << 1);
  h[5] = static_cast<uint8_t>(duration >> 16);
  h[6] = static_cast<uint8_t>(duration >> 8);
  h[7] = static_cast<uint8_t>(duration);
}
inline SampleHeaderFields UnpackSampleHeader(const uint8_t* h, uint32_t markerVersion) {
  SampleHeaderFields f;
  const bool wide = markerVersion >= 2;
  f.id = wide ? h[0] & 0x7Fu : h[0];
  f.exact = wide && (h[0] & 0x80) != 0;
  f.length = uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
  f.key = (h[4] & 1) != 0;
  f.duration = uint32_t{h[5]} << 16 | uint32_t{h[6]} << 8 | h[7];
  if (wide) f.duration |= static_cast<uint32_t>(h[4] >> 1) << 24;
  return f;
}

class CMP4Trak : public CMP4Base {
 public:
  static constexpr int kAudioId = 97;
  static constexpr uint32_t kVideoTimescale = 90000;
  static constexpr uint32_t kAudioTimescale = 8000;

  CMP4Trak(CMP4Write* owner, FILE* file);
  ~CMP4Trak() override;

  void SetFile(FILE* file) { m_pFile = file; }
  void SetupVideo(unsigned codec, int width, int height, const char* text);
  void SetupAudio(int codec);

  bool IsVideo() const { return m_bVideo; }
  bool IsH265() const { return m_bH265 != 0; }
  bool IsH264() const { return !m_bH265 && m_fmtp_spropparametersets != nullptr; }
  bool IsMjpeg() const { return m_fmtp_spropparametersets == nullptr && m_nCodec == 26; }
  bool IsMpeg4() const { return m_bVideo && !IsH265() && !IsH264() && !IsMjpeg(); }
  bool IsG711() const { return m_nCodec == 0 || m_nCodec == 8; }
  bool IsLengthPrefixed() const { return IsH264() || IsH265(); }
  int Codec() const { return m_nCodec; }
  int Id() const { return m_nId; }
  int SampleCount() const { return m_nSampleCount; }
  uint64_t Duration() const { return m_nDuration; }
  uint32_t Timescale() const { return m_nTimescale; }
  const char* ParameterSets() const { return m_fmtp_spropparametersets; }
  // The newest sample in the tables is a sync sample.
  bool LastSampleIsKey() const {
    return m_nSampleCount > 0 && !m_syncSamples.empty() && m_syncSamples.back() == static_cast<uint32_t>(m_nSampleCount);
  }

  // Key-frame test on the frame as received (start code or not).
  bool IsKeyFrame(const uint8_t* data, int length) const;

  // H.264/H.265: one NAL unit (start code optional), gathered with the other
  // units of its picture into one sample: from the picture's first slice on
  // the writer gathers them behind the media's end, and the picture before
  // becomes a sample once this unit or a new time stamp shows that it is
  // complete. Parameter sets, SEI and delimiters wait in memory for the
  // picture that follows them. -1 when the unit, or the picture before it,
  // could not be written. MPEG-4 and Motion JPEG: one frame, one sample.
  int WriteVideoFrame(const uint8_t* data, int length, uint32_t timestamp);
  // Makes the picture being gathered a sample, if it holds a slice (the next
  // picture begins, or Close). -1 when it could not be written.
  int EndPicture();
  // Whether units of a picture are gathered behind the media's end.
  bool IsGathering() const { return m_bPictureHasSlice && !m_bPictureSkipped && !m_bPictureFailed; }
  // G.711 packet or AMR payload.
  int WriteAudioPacket(const uint8_t* data, int length, uint32_t timestamp);
  // The stream's time stamps start afresh (the camera's new session, with
  // an RTP clock of its own): the next sample follows the last one after
  // `elapsed` track units, and the stamps after it count from there. Video:
  // call with no picture being gathered; the gap becomes the nearest whole
  // number of the pictures' usual duration (when it is at least one). A
  // G.711 gap is filled with silence; AMR frames keep their own pace.
  // Nothing before the first sample.
  void NewTimeBase(uint32_t elapsed);

  // Enters a sample found in the file by the repair, as WriteVideoFrame or
  // the audio writes would have: the duration of the sample before it (not
  // for the first), a chunk of its own at offset, its size and, for video,
  // key frames as sync samples.
  // exact: the duration is a measured gap, kept however long.
  void EnterWalkedSample(uint32_t length, int64_t offset, bool key, uint32_t duration, bool exact);

  // Gives the last sample its duration.
  void Finish();

  // Where the tables stand, to take back samples entered after it (a batch
  // of samples that did not reach the file). Tables only grow at their end.
  struct Mark {
    size_t stts = 0, stsc = 0, chunkOffsets = 0, syncSamples = 0, sampleSizes = 0;
    uint32_t sttsLastCount = 0, stscLastSamples = 0;
    int audioSampleCount = 0, sampleCount = 0, chunkCount = 0, keyFrameSeen = 0;
    uint64_t duration = 0;
    uint32_t tickLast = 0;
    bool exactGap = false;
  };
  Mark GetMark() const;
  void Rollback(const Mark& mark);
  // The track record of the marker box; returns its size.
  int WriteMarkerRecord();
  // "trak"; quickTime selects the tkhd flags 0x0F. Returns its size.
  int WriteTrak(bool quickTime);

 private:
  struct SttsEntry {
    uint32_t count;
    uint32_t delta;
  };
  struct StscEntry {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t descriptionIndex;
  };

  // Whether the unit opens a new picture after units that hold a slice.
  bool StartsPicture(const uint8_t* nal, int length) const;
  // Puts bytes of the picture being gathered behind those put before; -1
  // (the picture dropped) when they do not fit.
  int PutPictureBytes(const iovec* parts, int count);
  // Gives up the picture being gathered; its later units are refused.
  void DropPicture();
  // One whole frame as one sample (MPEG-4, Motion JPEG).
  int WriteWholeFrame(const uint8_t* data, int length, uint32_t timestamp);
  // Duration of the sample before one at timestamp.
  uint32_t VideoDuration(uint32_t timestamp) const;
  void EnterVideoSample(int64_t length, bool key, uint32_t timestamp, uint32_t duration, bool newChunk,
                        int64_t chunkOffset);
  // Puts one video sample with its tables; -1 when it is not in the file.
  int PutVideoSample(const uint8_t* data, int length, bool key, uint32_t timestamp);
  // Makes the gathered picture (length bytes already put) a sample.
  int CommitVideoSample(int64_t length, bool key, uint32_t timestamp);
  int WriteG711(const uint8_t* data, int length, uint32_t timestamp);
  // extra: added to the duration of the packet before (a gap not filled).
  int WriteG711Packet(const uint8_t* data, int length, uint32_t timestamp, uint32_t extra);
  int WriteAmrPayload(const uint8_t* data, int length, uint32_t timestamp);
  int WriteAmrFrame(const uint8_t* frame, int length, uint32_t timestamp);
  // Writes an audio sample (header in repairable mode, then bytes) and enters
  // it with the given duration. -1 on a short write.
  // exact: the duration is (or ends) a measured gap.
  int WriteAudioSample(const uint8_t* data, int length, uint32_t timestamp, uint32_t duration, bool exact);
  // Chunking for the next sample at the current position: whether it starts
  // a chunk and that chunk's offset.
  bool NextChunk(int64_t* offset);
  void EnterChunk(bool newChunk, int64_t offset);
  // The 8-byte header before each sample of a repairable file
  // (SampleHeaderFields).
  void SampleHeader(uint8_t (&h)[8], int length, bool key, uint32_t duration, bool exact) const;
  // Appends one sample's bytes, behind its header in repairable mode, in one
  // write; -1 when they are not in the file.
  int AppendSampleBytes(const uint8_t* data, int length, bool key, uint32_t duration, bool exact);
  void EnterDuration(uint32_t d);
  // The duration most pictures had so far; 0 before the second.
  uint32_t PictureRhythm() const;
  // A stamp of the stream in the track's time base.
  uint32_t MapStamp(uint32_t timestamp);
  // Duration from the last audio stamp to this one, modulo 2^32: a stamp
  // less than half the range ahead is a step forward (across a wrap
  // included); one behind is an abnormal jump: -1, and the packet's length.
  int AudioDuration(uint32_t timestamp, uint32_t length, uint32_t* duration);

  int WriteTkhd(bool quickTime);
  int WriteMdia();
  int WriteMdhd();
  int WriteHdlr();
  int WriteMinf();
  int WriteDinf();
  int WriteStbl();
  int WriteStsd();
  int WriteVisualEntryHead(const char* type, const char* vendor, const char* compressor);
  int WriteAvcC();
  int WriteHvcC();
  int WriteEsds();
  int WriteMjpa();
  int WriteAudioEntry();
  int WriteStts();
  int WriteStsc();
  int WriteStsz();
  int WriteStco();
  int WriteStss();
  int WriteMatrix();

  std::vector<SttsEntry> m_stts;
  std::vector<StscEntry> m_stsc;
  std::vector<uint32_t> m_chunkOffsets;
  std::vector<uint32_t> m_syncSamples;
  std::vector<uint32_t> m_sampleSizes;  // audio: only the first size
  int m_nAudioSampleCount = 0;
  int m_nId = 0;
  uint32_t m_nTimescale = 1;
  uint64_t m_nDuration = 0;  // a day at 90 kHz passes 32 bits
  int m_nWidth = 0;
  int m_nHeight = 0;
  char m_handler[5] = {0};
  CMP4Write* m_pOwner;  // not owned
  int m_nSampleCount = 0;
  int m_nChunkCount = 0;
  uint32_t m_dwTickRTPLast = 0;
  int m_nCodec = 0;
  char* m_fmtp_spropparametersets = nullptr;  // owned; without ";HEVC"
  uint8_t m_nAmrFrameType = 0;
  uint32_t m_dwG711Clock = 0;
  bool m_bG711ClockSet = false;
  int m_bH265 = 0;
  int m_bKeyFrameSeen = 0;
  bool m_bVideo = false;
  // The picture being gathered. Units before its first slice wait here, each
  // behind its 4-byte length; from the first slice on the writer gathers
  // them, m_nPictureBytes of them, behind the room of the sample header.
  std::vector<uint8_t> m_picture;
  int64_t m_nPictureBytes = 0;
  bool m_bPictureHasSlice = false;
  bool m_bPictureKey = false;
  bool m_bPictureSkipped = false;  // H.265 before the first random-access picture
  bool m_bPictureFailed = false;   // a unit did not fit: the picture is dropped
  uint32_t m_dwPictureStamp = 0;   // of its first slice
  // Added to the stream's stamps: the time base of the sessions before.
  uint32_t m_dwStampOffset = 0;
  bool m_bRebasePending = false;  // the next stamp starts a new time base
  uint32_t m_dwRebaseGap = 0;     // that far behind the last sample
  bool m_bExactGap = false;       // the next duration is a measured gap: never replaced
};

}  // namespace MP4

#pragma once
// Reader of this system's MP4 recordings and of other muxers' files, their
// fragmented form too ("moof" boxes after the movie box, read into the same
// sample tables when the file is opened): the box tree, one video and at most
// one audio track, their samples one by one and positioning by time, index and
// key frame. One thread uses a reader at a time.
#include <cstdint>
#include <vector>

#include "StrivoExport.h"

namespace MP4 {

// The file's video track; all zero while the reader is closed.
struct tagMP4VideoInfo {
  int bValid;        // 1 when a video track with "tkhd" exists
  int nPayloadType;  // always 96
  int nWidth;
  int nHeight;
  double dFps;
  int nTimeScale;
  int64_t nDuration;  // in nTimeScale units (a day at 90 kHz passes 32 bits)
  int nFrames;
  int nCodec;  // 1 mp4v, 2 avc1 (H.264), 3 mjpa, 4 hvc1 (H.265); 0 none
};

struct tagMP4AudioInfo {
  int bValid;
  int nPayloadType;  // 0 ulaw, 8 alaw, 97 other
  int64_t nDuration;
  int nFrames;
};

class IReadFile;
class CMP4Read_atom;
class CMP4Read_atom_trak;
class CMP4Read_atom_trun;
struct FragmentDefaults;
struct FragmentRun;

class STRIVO_API CMP4Read {
 public:
  CMP4Read();
  ~CMP4Read();
  CMP4Read(const CMP4Read&) = delete;
  CMP4Read& operator=(const CMP4Read&) = delete;

  // 0, or -1 (reader left closed) for an empty path, a file that cannot be
  // opened or one that is not a finished recording with one video track. A
  // fragmented file cut while written opens with its whole fragments.
  int Open(const char* path);
  int Close();
  bool IsOpen() const;

  // 0 and a copy; -1 and a zeroed record without such a track.
  int GetVideoInfo(tagMP4VideoInfo* info);
  int GetAudioInfo(tagMP4AudioInfo* info);

  // 0 with *length > 0: one sample copied; 0 with *length 0: end of track;
  // > 0: the buffer is smaller than the next sample, whose size this is
  // (nothing consumed); -1: no such track or a failed read.
  int ReadVideoFrame(void* buffer, int bufferSize, int* length, int* duration);
  int ReadAudioFrame(void* buffer, int bufferSize, int* length, int* duration);

  // Steps the video track back over the sample read last, so that the next
  // read gives it again; the sound track stays. 0, or -1 before any read.
  int UnreadVideoFrame();
  // Video track time in its own units (nTimeScale a second; 90 kHz in our
  // recordings).
  uint64_t GetVideoTime() const;
  // The sound track's codec, and what its decoder needs.
  enum eAudioCodec { kAudioNone = 0, kAudioG711 = 1, kAudioAac = 2, kAudioAmrNb = 3, kAudioOther = 4 };
  int GetAudioCodec() const { return mAudioCodec; }
  // The decoder configuration of the sample entry (AAC: AudioSpecificConfig).
  const std::vector<unsigned char>& GetAudioConfig() const { return mAudioConfig; }
  // The sample entry's channels and samples a second (0 when it does not say).
  int GetAudioChannels() const { return mAudioChannels; }
  int GetAudioSampleRate() const { return mAudioSampleRate; }
  // Ticks a second of the sound track's times and durations: its "mdhd"
  // time scale, 8000 without one or without a sound track.
  uint32_t GetAudioTimeScale() const;
  // The video sample entry's parameter sets (VPS, SPS, PPS from "avcC" or
  // "hvcC"), each behind a 4-byte start code; empty when it stores none.
  const std::vector<unsigned char>& GetVideoParameterSets() const { return mParameterSets; }
  // Bytes of each NAL unit length in the video samples (1 to 4; 4 without a
  // decoder configuration, as in our recordings).
  int GetVideoNalLengthSize() const { return mNalLengthSize; }
  // Whether the video samples carry composition offsets (pictures stored out
  // of their presentation order, as with B-frames).
  bool HasCompositionOffsets() const;
  // Presentation time of a video sample in the track's units, from the first
  // picture shown; its decode time without composition offsets. -1 for an
  // index outside the track.
  int64_t GetVideoPresentationTime(int sampleIndex) const;
  // Decode time of a video sample in the track's units; -1 outside the track.
  int64_t GetVideoDecodeTime(int sampleIndex) const;
  // Index of the video sample read last; -1 before the first read.
  int GetVideoSampleIndex() const;
  bool IsKeyFrame(int sampleIndex) const;

  // An H.264/H.265 sample holds one NAL unit (older recordings) or every unit
  // of a picture, each behind its 4-byte length: turns those lengths into
  // start codes in place, for a decoder of byte streams. The first 4 bytes
  // always become a start code; a length that runs past the sample ends the
  // walk. Returns the units found.
  static int LengthsToStartCodes(unsigned char* sample, int length);
  // The same for NAL unit lengths of lengthSize bytes (1 to 4), into `out`
  // (replaced): a length that runs past the sample ends the walk, and what
  // is left of the sample is dropped. Returns the units copied.
  static int LengthsToStartCodes(const unsigned char* sample, int length, int lengthSize,
                                 std::vector<unsigned char>* out);

  // 0, or -1 when the video has no sample at `time` (video track units): a
  // time beyond the video moves neither track. The sound goes to the same
  // moment by the two tracks' time scales; past its end it is at its end.
  int SeekTime(uint64_t time);
  int SeekFrame(int sampleIndex);
  int SeekNextKeyFrame();
  int SeekPrevKeyFrame();

 private:
  int Load();
  bool CheckTopLevel();
  void TakeAudioCodec();
  // Adds the samples of the file's fragments ("moof") to their tracks.
  bool TakeFragments(const std::vector<CMP4Read_atom_trak*>& tracks);
  // One run's samples at run->offset; false when they do not lie in the file.
  bool TakeRun(const CMP4Read_atom_trun& trun, const FragmentDefaults& defaults, FragmentRun* run) const;
  int ReadFrame(CMP4Read_atom_trak* track, const char* name, void* buffer, int bufferSize, int* length,
                int* duration);

  IReadFile* mInput = nullptr;  // owned
  int64_t mFileLength = 0;
  CMP4Read_atom* mRoot = nullptr;  // owned
  tagMP4VideoInfo mVideoInfo{};
  tagMP4AudioInfo mAudioInfo{};
  CMP4Read_atom_trak* mVideoTrack = nullptr;  // into the tree
  CMP4Read_atom_trak* mAudioTrack = nullptr;
  uint32_t mAudioTimeScale = 0;
  std::vector<unsigned char> mParameterSets;
  int mAudioCodec = kAudioNone;
  std::vector<unsigned char> mAudioConfig;
  int mAudioChannels = 0;
  int mAudioSampleRate = 0;
  int mNalLengthSize = 4;
};

}  // namespace MP4

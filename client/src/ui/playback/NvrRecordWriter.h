#pragma once
// NvrRecordWriter: turns the frames of NVR record downloads into MP4 files
// through the camera core's recording functions. The parameter sets (SPS,
// PPS, VPS) and the picture size are looked for only while one is missing,
// so those of the first recording serve the later ones too. No frame, audio
// included, is written before an SPS and a PPS (and for H.265 a VPS) are
// known. One thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NvrFrameReader.h"

class NvrRecordWriter {
 public:
  static constexpr int kH264 = 12;
  static constexpr int kH265 = 13;
  static constexpr int kG711MuType = 2;          // audio stored with codec 0, other audio with 8
  static constexpr size_t kMaxParameterSet = 260;
  static constexpr unsigned kVideoCodec = 96;

  ~NvrRecordWriter() { End(); }

  // The file of the next frames (its folders are made as needed).
  void Begin(const std::string& mp4Path);
  void OnFrame(const NvrFrame& frame);
  // Finishes the file (when one was opened) and forgets the time stamps.
  void End();

  bool HasWriter() const { return mHandle != 0; }
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  bool HasSps() const { return !mSps.empty(); }
  bool HasPps() const { return !mPps.empty(); }
  bool HasVps() const { return !mVps.empty(); }

 private:
  void FindParameterSets(int type, const uint8_t* data, size_t length);
  void WriteVideo(const NvrFrame& frame);
  void WriteAudio(const NvrFrame& frame);

  std::string mPath;
  unsigned mHandle = 0;
  std::vector<uint8_t> mSps, mPps, mVps;
  int mSpsType = 0;  // the codec of the SPS found
  int mWidth = 0;
  int mHeight = 0;
  bool mVideoSeen = false;
  bool mAudioSeen = false;
  double mFirstVideo = 0;
  double mFirstAudio = 0;
};

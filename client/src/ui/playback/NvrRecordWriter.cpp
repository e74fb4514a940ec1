/*
 * Writes downloaded frames to an MP4 file, opening it only once the stream's parameter sets are
 * known. OnFrame collects missing sets from video frames, opens the file when they are complete
 * and passes the frame to the audio or video track. Begin and End bracket one file: the time
 * stamps restart with each, while the parameter sets and picture size stay for the next.
 */
#include "NvrRecordWriter.h"

#include "SpsResolution.h"
#include "debugtrace.h"
#include "zandoexports.h"

namespace {

constexpr size_t kStartCode = 4;
// The 4 byte start code and at least 2 bytes behind it; a shorter rest ends the walk.
constexpr size_t kMinPiece = 6;

// Position of the next 4-byte start code at or after from; length when none.
size_t NextStartCode(const uint8_t* data, size_t length, size_t from) {
  for (size_t i = from; i + kStartCode <= length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) return i;
  }
  return length;
}

// Calls fn(nal, nalLength) for each NAL unit behind a 4-byte start code.
template <typename Fn>
void ForEachNal(const uint8_t* data, size_t length, Fn fn) {
  // Bytes before the first start code are skipped, and a buffer without one yields no call at all.
  size_t at = NextStartCode(data, length, 0);
  while (at < length && length - at >= kMinPiece) {
    const size_t begin = at + kStartCode;
    const size_t next = NextStartCode(data, length, begin);
    if (!fn(data + begin, next - begin)) return;
    at = next;
  }
}

// Audio stamps as the recorder has always written them; the writer times
// G.711 by its bytes after the first frame. The video track counts 90 kHz.
constexpr double kAudioStampScale = 4000.0;
constexpr double kVideoClock = 90000.0;

}  // namespace

void NvrRecordWriter::Begin(const std::string& mp4Path) {
  // Finishes a file still open, so that calling Begin twice in a row does not leave the first
  // handle behind.
  End();
  mPath = mp4Path;
}

void NvrRecordWriter::End() {
  if (mHandle != 0) ZANDO_CloseMp4File(mHandle);
  mHandle = 0;
  mVideoSeen = mAudioSeen = false;
  // Cleared so that the next file's tracks start at stamp 0 again; the parameter sets are kept on
  // purpose.
  mFirstVideo = mFirstAudio = 0;
}

void NvrRecordWriter::FindParameterSets(int type, const uint8_t* data, size_t length) {
  ForEachNal(data, length, [&](const uint8_t* nal, size_t size) {
    // Returning true moves on to the next NAL unit, so an oversized one is passed over without
    // ending the search.
    if (size == 0 || size > kMaxParameterSet) return true;
    if (type == kH264) {
      // H.264 keeps the type in the low five bits: 0x67 gives 7, an SPS, and 0x68 gives 8, a PPS.
      const int kind = nal[0] & 0x1F;
      if (kind == 7 && mSps.empty()) {
        mSps.assign(nal, nal + size);
        mSpsType = kH264;
        ParseH264SpsResolution(nal, size, &mWidth, &mHeight);
        CDT_TRACE(5)("get h264 resolution %d, %d, spslen=%d", mWidth, mHeight, static_cast<int>(size));
      } else if (kind == 8 && mPps.empty()) {
        mPps.assign(nal, nal + size);
      }
    } else {
      // H.265 keeps the type in six bits above the lowest: 0x42 gives 33, an SPS, 0x44 gives 34, a
      // PPS, and 0x40 gives 32, a VPS.
      const int kind = (nal[0] >> 1) & 63;
      if (kind == 33 && mSps.empty()) {
        mSps.assign(nal, nal + size);
        mSpsType = kH265;
        ParseH265SpsResolution(nal, size, &mWidth, &mHeight);
        CDT_TRACE(5)("p2p get h265 resolution %d, %d", mWidth, mHeight);
      } else if (kind == 34 && mPps.empty()) {
        mPps.assign(nal, nal + size);
      } else if (kind == 32 && mVps.empty()) {
        mVps.assign(nal, nal + size);
      }
    }
    return true;
  });
}

void NvrRecordWriter::OnFrame(const NvrFrame& frame) {
  const bool video = frame.videoType == kH264 || frame.videoType == kH265;
  if (video && frame.length >= kMinPiece) {
    const bool missing = mSps.empty() || mPps.empty() || (frame.videoType == kH265 && mVps.empty());
    if (missing) FindParameterSets(frame.videoType, frame.data, frame.length);
  }
  if (ZANDO_CreateFolderForFile(mPath.c_str()) == 0) return;
  // The writer tells H.265 by its VPS: without one the file would say H.264.
  const bool setsKnown = !mSps.empty() && !mPps.empty() && (mSpsType != kH265 || !mVps.empty());
  if (mHandle == 0 && setsKnown) {
    static const char kNone[1] = {0};
    const char* vps = mVps.empty() ? kNone : reinterpret_cast<const char*>(mVps.data());
    mHandle = ZANDO_OpenMp4File(mPath.c_str(), kVideoCodec, 0, static_cast<unsigned>(mWidth),
                                static_cast<unsigned>(mHeight), reinterpret_cast<const char*>(mSps.data()),
                                static_cast<unsigned>(mSps.size()), reinterpret_cast<const char*>(mPps.data()),
                                static_cast<unsigned>(mPps.size()), vps, static_cast<unsigned>(mVps.size()));
  }
  // Frames that come before the sets are known, or while the file cannot be opened, are dropped
  // here and not queued.
  if (mHandle == 0) return;
  if (video) WriteVideo(frame);
  else WriteAudio(frame);
}

void NvrRecordWriter::WriteAudio(const NvrFrame& frame) {
  if (!mAudioSeen) {
    mAudioSeen = true;
    mFirstAudio = frame.stampTime;
  }
  // Counted from the first audio frame written, apart from the video's own start: a frame 0.5 s
  // later gets 2000.
  const auto stamp = static_cast<unsigned>((frame.stampTime - mFirstAudio) * kAudioStampScale);
  ZANDO_WriteDownLoadFrame(mHandle, false, const_cast<uint8_t*>(frame.data), static_cast<int>(frame.length), stamp,
                           frame.videoType == kG711MuType ? 0 : 8);
}

void NvrRecordWriter::WriteVideo(const NvrFrame& frame) {
  if (!mVideoSeen) {
    mVideoSeen = true;
    mFirstVideo = frame.stampTime;
  }
  // A frame 0.04 s after the first gets 3600 units.
  const auto stamp = static_cast<unsigned>((frame.stampTime - mFirstVideo) * kVideoClock);
  // The writer gets each NAL unit without its start code, and the units of one frame share one
  // stamp.
  ForEachNal(frame.data, frame.length, [&](const uint8_t* nal, size_t size) {
    ZANDO_WriteFrame(mHandle, true, const_cast<uint8_t*>(nal), static_cast<int>(size), stamp);
    return true;
  });
}

#pragma once
// CPreRecordMgn: the last seconds of audio and video kept while no file is
// written, so that a record can begin with the frames from before its start.
// The buffer holds at least `maxVideoFrames` video frames; beyond that, once
// it holds one and a half groups of pictures, each push drops the oldest
// group (with its audio) so that it starts at a key frame again. A buffer
// that never sees a key frame stops at twice the limit of video frames,
// dropping its oldest entries. Every
// operation takes the buffer's own lock; any thread.
#include <deque>
#include <mutex>

struct PreRecordFrame {
  int isVideo;            // 1 video, 0 audio
  unsigned int length;    // bytes in data
  unsigned char* data;    // own copy, exactly `length` bytes
  unsigned int timeStamp; // low 32 bits of the frame's time stamp
};

class CPreRecordMgn {
 public:
  static constexpr int kDefaultMaxVideoFrames = 250;
  static constexpr int kMaxVideoFramesLimit = 90000;
  static constexpr unsigned kMinVideoDataMax = 0x40000;

  // maxVideoFrames outside 1..90000 becomes 250. A videoDataMax of 0 keeps the
  // limit 0: such a buffer refuses every frame.
  CPreRecordMgn(int maxVideoFrames, int isH264, unsigned videoDataMax);
  virtual ~CPreRecordMgn();
  CPreRecordMgn(const CPreRecordMgn&) = delete;
  CPreRecordMgn& operator=(const CPreRecordMgn&) = delete;

  // 0 for 0 (limit unchanged); else at least 262144, then (value + 1024)
  // rounded down to a multiple of 1024; 1.
  int SetVideoDataMax(unsigned dwVideoDataMax);
  // 1..90000 empties the buffer and becomes the limit (1); else 0.
  int SetMaxVideoFrames(int count);
  // Stores a copy: 1, or 0 when refused (limit 0, no memory).
  int PushAVData(int isVideo, const unsigned char* data, unsigned length, unsigned timeStamp);
  int GetFrameCount();
  // Entry i (null out of range); valid until the next push or clear.
  PreRecordFrame* GetFrame(int i);
  int GetVideoFrameCount();
  // Entries from the first key frame to the key frame that follows the next
  // run of non-key frames; -1 when there are not two such key frames.
  int GetGopLength();
  int FindFirstKeyFrame();  // index, or maxVideoFrames when there is none
  int IsKeyFrame(const PreRecordFrame* frame) const;
  void ClearFrames();

  int GetMaxVideoFrames();
  unsigned GetVideoDataMax();

 private:
  void TrimOneGroupLocked();
  void PopFrontLocked();
  static void Free(PreRecordFrame* frame);

  int m_isH264;
  std::deque<PreRecordFrame*> m_frames;  // guarded by m_lock; oldest first
  std::recursive_mutex m_lock;
  int m_maxVideoFrames;                  // guarded by m_lock
  int m_videoFrames = 0;                 // video entries of m_frames; guarded by m_lock
  unsigned m_videoDataMax = 0;           // guarded by m_lock
};

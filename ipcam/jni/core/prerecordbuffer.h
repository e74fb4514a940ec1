#pragma once
// PreRecordBuffer: the newest pictures of a camera's stream, kept so that a
// recording can begin with the key picture at or before its start, with the
// sound that came with them and the parameter sets the stream brought. Each
// frame comes with its units, found once by the caller; the buffer copies
// the frame into storage it reuses (trimmed pictures give theirs back), so
// a camera that does not record pays one copy a frame and no allocation.
//
// Threads: one (the device thread), but for NewestKeyWallMs (any thread).
// Arrival times are platform::NowMs.
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "nalunits.h"

class PreRecordBuffer {
 public:
  // Pictures kept at least; more while the newest key picture lies further
  // back.
  static constexpr int kMinPictures = 30;
  // What the buffer may hold in any case: a stream without key pictures
  // then starts at its next one.
  static constexpr int kMaxPictures = 1200;
  static constexpr int64_t kMaxBytes = 32 << 20;

  struct Frame {
    std::vector<unsigned char> data;  // the frame as received
    std::vector<NalUnit> units;       // its units, as scanned
    unsigned long timestamp = 0;
    bool ends = false;  // its picture's last frame (the RTP marker)
    int Len() const { return static_cast<int>(data.size()); }
  };
  struct Picture {
    std::vector<Frame> frames;
    uint64_t seq = 0;
    uint64_t arrivalMs = 0;   // of its first frame
    bool key = false;         // a recording may start here
    bool newSession = false;  // the first picture of a session
  };
  struct Sound {
    std::vector<unsigned char> data;
    unsigned long timestamp = 0;
    uint64_t arrivalMs = 0;
    bool newSession = false;
  };
  // The picture frames are going into (its copy in the buffer may be gone).
  struct Current {
    uint64_t seq = 0;  // 0: none yet
    uint64_t arrivalMs = 0;
    bool key = false;
    bool newSession = false;
  };
  // The stream's parameter sets, NAL units without start code.
  struct ParamSets {
    std::vector<unsigned char> vps, sps, pps;
    bool Complete(unsigned long codec) const;
  };

  PreRecordBuffer() = default;
  PreRecordBuffer(const PreRecordBuffer&) = delete;
  PreRecordBuffer& operator=(const PreRecordBuffer&) = delete;

  // The next frame opens the first picture of a new session.
  void OnSessionStart() { sessionStarts_ = true; }
  // Puts the frame (units: its scan) into the picture it belongs to, a new
  // one when it opens one, and keeps the parameter sets it brings. ends:
  // the frame is its picture's last (the RTP marker), so the next frame
  // opens the next picture, whatever its units. false when no copy could be
  // made (the picture is still counted).
  bool Add(unsigned long codec, const unsigned char* data, int len, unsigned long timestamp, const NalUnits& units,
           bool ends = false);
  // Keeps the sound packet as long as the pictures it came with.
  void AddSound(const unsigned char* data, int len, unsigned long timestamp, uint64_t arrivalMs, bool newSession);
  void ClearSound() { sound_.clear(); }
  // Drops the oldest pictures beyond the newest kMinPictures that lie before
  // the newest key picture, and any beyond kMaxPictures or kMaxBytes; never
  // the picture frames are going into.
  void Trim();
  // Everything goes (the storage stays for reuse); the current picture and
  // the sequence go on.
  void Clear();

  // The picture a recording that began before picture startSeq starts at:
  // the newest key picture begun before it, else the first key picture
  // after it; an H.265 stream without one the oldest picture (the writer
  // waits for a random-access picture). Pictures() when none.
  size_t FirstRecordedPicture(unsigned long codec, uint64_t startSeq) const;
  // Hands the pictures from FirstRecordedPicture on to onFrame(picture,
  // frame), then the sound that came from the first of them on to
  // onSound(sound), and clears the buffer. Whether there was a first picture.
  template <class OnFrame, class OnSound>
  bool Flush(unsigned long codec, uint64_t startSeq, OnFrame onFrame, OnSound onSound);

  // The sets of the pictures from first on, those missing taken from the
  // newest the stream brought.
  ParamSets SetsFrom(unsigned long codec, size_t first) const;
  const ParamSets& StreamSets() const { return streamSets_; }
  // Fills the sets missing in sets from the frame's units.
  static void TakeParamSets(unsigned long codec, const unsigned char* data, const std::vector<NalUnit>& units,
                            ParamSets* sets);

  const Current& CurrentPicture() const { return current_; }
  // The sequence number the next picture gets.
  uint64_t NextSeq() const { return nextSeq_; }
  size_t Pictures() const { return pictures_.size(); }
  const Picture& At(size_t i) const { return pictures_[i]; }
  int64_t Bytes() const { return bytes_; }
  // The storage the buffered frames hold, their unused room included (tests).
  int64_t ReservedBytes() const;
  // The newest buffered key picture's arrival; false when none.
  bool NewestKeyArrival(uint64_t* arrivalMs) const;
  // Wall-clock ms of the newest buffered key picture, 0 when none.
  int64_t NewestKeyWallMs() const { return newestKeyWallMs_.load(); }

 private:
  static constexpr size_t kSpareFrames = 16;
  static constexpr size_t kSparePictures = 8;
  static constexpr size_t kSpareSlackBytes = 4096;
  void Recycle(Picture&& picture);
  Frame TakeFrame();

  std::deque<Picture> pictures_;  // oldest first
  std::deque<Sound> sound_;       // oldest first
  std::vector<Frame> spareFrames_;
  std::vector<Picture> sparePictures_;
  int64_t bytes_ = 0;
  uint64_t nextSeq_ = 1;
  uint64_t newestKeySeq_ = 0;  // 0: none in the buffer
  std::atomic<int64_t> newestKeyWallMs_{0};
  Current current_;
  bool currentHasSlice_ = false;
  bool currentEnded_ = false;  // its last frame came: the next opens a picture
  unsigned long currentStamp_ = 0;  // of its first slice
  bool sessionStarts_ = true;
  ParamSets streamSets_;
};

template <class OnFrame, class OnSound>
bool PreRecordBuffer::Flush(unsigned long codec, uint64_t startSeq, OnFrame onFrame, OnSound onSound) {
  const size_t first = FirstRecordedPicture(codec, startSeq);
  const bool found = first < pictures_.size();
  for (size_t i = first; i < pictures_.size(); ++i) {
    for (const Frame& frame : pictures_[i].frames) onFrame(pictures_[i], frame);
  }
  // Without a picture no sound: the writer takes sound only after one.
  for (const Sound& sound : sound_) {
    if (found && sound.arrivalMs >= pictures_[first].arrivalMs) onSound(sound);
  }
  Clear();
  return found;
}

/*
 * Groups incoming stream frames into pictures and keeps a run of the newest ones, so that a
 * recording can start at a key picture that came earlier. Add decides whether a frame opens a
 * picture, remembers its parameter sets and copies it. Trim and Clear give storage back through
 * Recycle, and Add draws on it again. Sequence numbers tie this together: current_ is the picture
 * being filled, newestKeySeq_ the newest buffered key picture, and 0 means none in both. Add does
 * not trim, so the bounds hold only when the caller runs Trim as well.
 */
#include "prerecordbuffer.h"

#include <new>
#include <utility>

#include "platform/clock.h"
#include "videodecoder.h"

namespace {

constexpr int kH264NalSps = 7;
constexpr int kH264NalPps = 8;
constexpr int kH265NalVps = 32;
constexpr int kH265NalSps = 33;
constexpr int kH265NalPps = 34;

// H.265 keeps the type in the six bits above the lowest one, H.264 in the low five: 0x40 gives 32
// (VPS) for H.265, 0x67 gives 7 (SPS) for H.264.
int NalTypeOf(unsigned long codec, unsigned char header) {
  return codec == VideoDecoder::kCodecH265 ? (header >> 1) & 0x3F : header & 0x1F;
}

bool IsSliceType(unsigned long codec, int type) {
  return codec == VideoDecoder::kCodecH265 ? type >= 0 && type < 32 : type >= 1 && type <= 5;
}

}  // namespace

bool PreRecordBuffer::ParamSets::Complete(unsigned long codec) const {
  return !sps.empty() && !pps.empty() && (codec != VideoDecoder::kCodecH265 || !vps.empty());
}

void PreRecordBuffer::TakeParamSets(unsigned long codec, const unsigned char* data,
                                    const std::vector<NalUnit>& units, ParamSets* sets) {
  for (const NalUnit& unit : units) {
    const unsigned char* nal = data + unit.header;
    int n = unit.end - unit.header;
    while (n > 0 && nal[n - 1] == 0) --n;  // the next start code's zeros
    if (n <= 0) continue;
    std::vector<unsigned char>* set = nullptr;
    if (codec == VideoDecoder::kCodecH265) {
      set = unit.type == kH265NalVps   ? &sets->vps
            : unit.type == kH265NalSps ? &sets->sps
            : unit.type == kH265NalPps ? &sets->pps
                                       : nullptr;
    } else {
      set = unit.type == kH264NalSps ? &sets->sps : unit.type == kH264NalPps ? &sets->pps : nullptr;
    }
    // The first set of a kind wins, so sets the caller already holds are kept and later units fill
    // only the gaps.
    if (set != nullptr && set->empty()) set->assign(nal, nal + n);
  }
}

// A spare still carries its old data, units, timestamp and end flag; Add has to overwrite all
// four.
PreRecordBuffer::Frame PreRecordBuffer::TakeFrame() {
  if (spareFrames_.empty()) return Frame{};
  Frame frame = std::move(spareFrames_.back());
  spareFrames_.pop_back();
  return frame;
}

// Frames beyond kSpareFrames are freed by the clear. The emptied frame list keeps its own room,
// which is why the picture is worth keeping too.
void PreRecordBuffer::Recycle(Picture&& picture) {
  for (Frame& frame : picture.frames) {
    if (spareFrames_.size() >= kSpareFrames) break;
    spareFrames_.push_back(std::move(frame));
  }
  picture.frames.clear();
  if (sparePictures_.size() < kSparePictures) sparePictures_.push_back(std::move(picture));
}

bool PreRecordBuffer::Add(unsigned long codec, const unsigned char* data, int len, unsigned long timestamp,
                          const NalUnits& units, bool ends) {
  // Without NAL units there is nothing to join frames by, so for other codecs each frame becomes a
  // picture of its own.
  const bool nals = codec == VideoDecoder::kCodecH264 || codec == VideoDecoder::kCodecH265;
  // A picture ends at its marker, where a unit opens the next one, or where
  // the time moves on.
  const bool opens = current_.seq == 0 || sessionStarts_ || !nals || currentEnded_ ||
                     units.StartsPicture(data, currentHasSlice_) || (currentHasSlice_ && timestamp != currentStamp_);
  if (opens) {
    currentEnded_ = false;
    current_.seq = nextSeq_++;
    current_.arrivalMs = platform::NowMs();
    current_.key = false;
    current_.newSession = sessionStarts_;
    sessionStarts_ = false;
    currentHasSlice_ = false;
  }
  // The time is taken from the first slice, so parameter sets sent ahead with a different
  // timestamp do not split the picture.
  if (nals && !currentHasSlice_ && units.HasSlice(data)) {
    currentHasSlice_ = true;
    currentStamp_ = timestamp;
  }
  // Sets and delimiters alone end nothing: they open the picture behind them.
  if (ends && currentHasSlice_) currentEnded_ = true;
  const bool key = codec == VideoDecoder::kCodecH265 ? units.HasKeyFrame(data) : units.IsRecordKeyFrame(data);
  if (key) current_.key = true;
  // Parameter sets precede the slices of a frame.
  const std::vector<NalUnit>& list = units.Units();
  const int head = list.empty() ? len : list.front().header;
  // Only the first unit is tested: a frame that begins with a slice skips the search for sets.
  // Without units head equals len, and data[head] is not read.
  if (nals && head < len && !IsSliceType(codec, NalTypeOf(codec, data[head]))) {
    ParamSets seen;
    TakeParamSets(codec, data, list, &seen);
    for (auto [set, kept] : {std::pair{&seen.vps, &streamSets_.vps}, std::pair{&seen.sps, &streamSets_.sps},
                             std::pair{&seen.pps, &streamSets_.pps}}) {
      // Only the kinds this frame brought are replaced; the others stay from earlier frames.
      if (!set->empty()) *kept = std::move(*set);
    }
  }
  // The entry is also missing when Clear ran in the middle of a picture. The remaining frames then
  // go into a new entry with the same number, which counts as key only if a key frame is among
  // them.
  if (pictures_.empty() || pictures_.back().seq != current_.seq) {
    Picture picture;
    if (!sparePictures_.empty()) {
      picture = std::move(sparePictures_.back());
      sparePictures_.pop_back();
    }
    picture.seq = current_.seq;
    picture.arrivalMs = current_.arrivalMs;
    picture.key = false;
    picture.newSession = current_.newSession;
    pictures_.push_back(std::move(picture));
  }
  Picture& picture = pictures_.back();
  Frame frame = TakeFrame();
  // A spare far larger than the frame (a key picture's) would keep that size
  // for as long as it circulates: the buffer's memory would follow its largest
  // frames, not what it holds.
  if (frame.data.capacity() > 2 * static_cast<size_t>(len) + kSpareSlackBytes) {
    std::vector<unsigned char>().swap(frame.data);
  }
  try {
    frame.data.assign(data, data + len);
    frame.units.assign(list.begin(), list.end());
  } catch (const std::bad_alloc&) {
    // Returning here leaves bytes_ as it was, since it counts only frames that reached a picture.
    return false;
  }
  frame.timestamp = timestamp;
  frame.ends = ends && currentHasSlice_;
  picture.frames.push_back(std::move(frame));
  bytes_ += len;
  if (key) {
    picture.key = true;
    // The first key frame of a picture sets the time: wall clock now less the picture's age. With
    // a wall clock of 100,000, NowMs at 5,000 and an arrival at 4,800, the result is 99,800.
    if (newestKeySeq_ != picture.seq) {
      newestKeyWallMs_ = platform::WallClockMs() - static_cast<int64_t>(platform::NowMs() - picture.arrivalMs);
    }
    newestKeySeq_ = picture.seq;
  }
  return true;
}

void PreRecordBuffer::AddSound(const unsigned char* data, int len, unsigned long timestamp, uint64_t arrivalMs,
                               bool newSession) {
  // Sound older than the oldest picture could not be recorded with it. With no picture buffered,
  // everything before the new packet goes.
  while (!sound_.empty() && (pictures_.empty() || sound_.front().arrivalMs < pictures_.front().arrivalMs)) {
    sound_.pop_front();
  }
  Sound sound;
  sound.data.assign(data, data + len);
  sound.timestamp = timestamp;
  sound.arrivalMs = arrivalMs;
  sound.newSession = newSession;
  sound_.push_back(std::move(sound));
}

void PreRecordBuffer::Trim() {
  while (!pictures_.empty()) {
    const Picture& oldest = pictures_.front();
    const size_t count = pictures_.size();
    const bool over = count > static_cast<size_t>(kMaxPictures) || bytes_ > kMaxBytes;
    // Beyond the newest pictures, only what lies before the newest key
    // picture goes: a start must find the key picture before it.
    const bool spare =
        count > static_cast<size_t>(kMinPictures) && (newestKeySeq_ == 0 || newestKeySeq_ > oldest.seq);
    if (!over && !spare) break;
    // The last picture stays even above the byte limit, because Add may still be putting frames
    // into it.
    if (count == 1) break;
    // The sizes must be taken off before Recycle moves the frames away.
    for (const Frame& f : oldest.frames) bytes_ -= f.Len();
    // Pictures leave oldest first, so once the newest key picture goes no other one is left behind
    // it.
    if (oldest.seq == newestKeySeq_) {
      newestKeySeq_ = 0;
      newestKeyWallMs_ = 0;
    }
    Recycle(std::move(pictures_.front()));
    pictures_.pop_front();
  }
}

void PreRecordBuffer::Clear() {
  while (!pictures_.empty()) {
    Recycle(std::move(pictures_.front()));
    pictures_.pop_front();
  }
  sound_.clear();
  bytes_ = 0;
  newestKeySeq_ = 0;
  newestKeyWallMs_ = 0;
}

size_t PreRecordBuffer::FirstRecordedPicture(unsigned long codec, uint64_t startSeq) const {
  size_t first = pictures_.size();
  for (size_t i = pictures_.size(); i-- > 0;) {
    // The comparison is strict: with key pictures 10 and 40, a startSeq of 40 picks 10 and 41
    // picks 40.
    if (pictures_[i].key && pictures_[i].seq < startSeq) {
      first = i;
      break;
    }
  }
  // Reached without a result only when no key picture lies before startSeq, so the first one found
  // from the front is at or after it.
  for (size_t i = 0; first == pictures_.size() && i < pictures_.size(); ++i) {
    if (pictures_[i].key) first = i;
  }
  if (first == pictures_.size() && codec == VideoDecoder::kCodecH265 && !pictures_.empty()) first = 0;
  return first;
}

PreRecordBuffer::ParamSets PreRecordBuffer::SetsFrom(unsigned long codec, size_t first) const {
  ParamSets sets;
  // Later pictures are read only while a set is missing, so the sets nearest the start of the
  // recording win over newer ones.
  for (size_t i = first; i < pictures_.size() && !sets.Complete(codec); ++i) {
    for (const Frame& frame : pictures_[i].frames) TakeParamSets(codec, frame.data.data(), frame.units, &sets);
  }
  for (auto [set, seen] : {std::pair{&sets.vps, &streamSets_.vps}, std::pair{&sets.sps, &streamSets_.sps},
                           std::pair{&sets.pps, &streamSets_.pps}}) {
    if (set->empty()) *set = *seen;
  }
  return sets;
}

// Spare frames waiting for reuse are not counted.
int64_t PreRecordBuffer::ReservedBytes() const {
  int64_t bytes = 0;
  for (const Picture& picture : pictures_) {
    for (const Frame& frame : picture.frames) bytes += static_cast<int64_t>(frame.data.capacity());
  }
  return bytes;
}

bool PreRecordBuffer::NewestKeyArrival(uint64_t* arrivalMs) const {
  for (size_t i = pictures_.size(); i-- > 0;) {
    if (pictures_[i].key) {
      *arrivalMs = pictures_[i].arrivalMs;
      return true;
    }
  }
  return false;
}

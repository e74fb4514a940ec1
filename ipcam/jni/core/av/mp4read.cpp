/*
 * Opens an MP4 file, checks it whole and then hands out its samples one at a time. Load does the
 * work of opening: it walks the top-level boxes, parses the box tree, picks the tracks, adds the
 * samples of fragments to them and fills the info records; a failure on the way closes the reader
 * again. After that, reading and seeking need no parsing, as they work on each track's tables with
 * its cursor (the next sample) and its time. Reads move one track, while seeks position the video
 * first and bring the sound to the same moment. The track pointers lead into the tree, so they
 * live only until Close.
 */
#include "mp4read.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugtrace.h"
#include "mp4readatom.h"
#include "readfile.h"

namespace MP4 {

namespace {

constexpr int kVideoPayloadType = 96;
constexpr int kDefaultTimeScale = 90000;
constexpr double kDefaultFps = 25.0;
constexpr int kMaxTracks = 100;
// Ticks each AMR sample moves its track on, whatever the track's own table of durations says: 160
// ticks at 8000 a second are 20 ms.
constexpr int kAmrDuration = 160;
// The sound's ticks a second when its track does not say.
constexpr uint32_t kDefaultAudioTimeScale = 8000;

// Looks each entry type up below "stsd" in the order of the table; the first one present decides.
// The 0 for none of them makes Load refuse the file.
int VideoCodec(const CMP4Read_atom_trak* trak) {
  // "avc3" and "hev1" are the entries of streams that may also carry their
  // parameter sets in band (other muxers' usual form for H.265).
  static const struct {
    const char* entry;
    int codec;
  } kEntries[] = {{"mp4v", 1}, {"avc1", 2}, {"mjpa", 3}, {"hvc1", 4}, {"avc3", 2}, {"hev1", 4}};
  for (const auto& e : kEntries) {
    std::string path = std::string("mdia.minf.stbl.stsd.") + e.entry;
    if (trak->FindAtom(path.c_str()) != nullptr) return e.codec;
  }
  return 0;
}

}  // namespace

CMP4Read::CMP4Read() = default;

CMP4Read::~CMP4Read() { Close(); }

// An open reader is refused rather than reopened, so Close comes first. When Load fails it has
// already closed the reader, and Open may be called again with another path.
int CMP4Read::Open(const char* path) {
  if (IsOpen() || path == nullptr || path[0] == '\0') return -1;
  mInput = CReadFile::Create(path, "rb");
  if (mInput == nullptr) return -1;
  return Load();
}

// Puts every field back to its initial value, so that nothing of one file shows through after the
// next Open. Load calls this from its failure paths with the reader half filled; deleting null
// pointers does nothing, so a second call does no harm.
int CMP4Read::Close() {
  delete mRoot;
  mRoot = nullptr;
  delete mInput;
  mInput = nullptr;
  mFileLength = 0;
  mVideoInfo = {};
  mAudioInfo = {};
  mVideoTrack = nullptr;
  mAudioTrack = nullptr;
  mAudioTimeScale = 0;
  mParameterSets.clear();
  mNalLengthSize = 4;
  mAudioCodec = kAudioNone;
  mAudioConfig.clear();
  mAudioChannels = 0;
  mAudioSampleRate = 0;
  return 0;
}

bool CMP4Read::IsOpen() const { return mInput != nullptr; }

// Hops from box to box by their sizes, reading only headers, and sets mFileLength for all later
// range checks. True needs a "moov" box; bytes left over that are too few for a header fail the
// file.
bool CMP4Read::CheckTopLevel() {
  mFileLength = mInput->GetLength();
  if (mFileLength == 0) return false;
  bool haveMoov = false;
  bool haveFragments = false;
  int64_t pos = 0;
  for (;;) {
    uint8_t header[8];
    if (mInput->Seek(pos, SEEK_SET) != 0) return false;
    const size_t got = mInput->Read(header, 1, 8);
    if (got == 0) break;
    if (got < 8) return false;
    uint64_t size = 0;
    int headerSize = 8;
    if (!ReadBoxSize(mInput, pos, header, &size, &headerSize)) return false;
    // A box that claims less than its own header would not carry the walk past that header; with a
    // size of 0 the walk would stay on the same spot for ever.
    if (size < static_cast<uint64_t>(headerSize)) {
      TraceInvalidAtomSize(header, pos, size);
      return false;
    }
    if (size > static_cast<uint64_t>(mFileLength - pos)) {
      // A fragmented file cut while written: the fragments before the cut
      // are whole and play.
      if (!haveMoov || !haveFragments) return false;
      CDT_TRACE(3)("fragmented mp4 file cut at %lld", static_cast<long long>(pos));
      // From here on the file counts as ending before the cut box: with 1000 bytes and a box at
      // 900 that claims 300, mFileLength becomes 900. If the cut box held the samples of a whole
      // "moof" before it, TakeRun finds them past this end and leaves them out.
      mFileLength = pos;
      break;
    }
    // Cannot overflow: size was just found to be no more than what is left of the file after pos.
    const int64_t end = pos + static_cast<int64_t>(size);
    if (memcmp(header + 4, "moov", 4) == 0) haveMoov = true;
    if (memcmp(header + 4, "moof", 4) == 0) haveFragments = true;
    if (end > mFileLength) return false;
    if (end == mFileLength) break;
    pos = end;
  }
  return haveMoov;
}

// The order matters: fragments are added before any count or duration is taken, and the video
// record is complete before its codec is tested.
int CMP4Read::Load() {
  if (!CheckTopLevel()) {
    CDT_TRACE(3)("invalid mp4 file");
    Close();
    return -1;
  }
  // The root is no box of the file. It stands for the whole range from 0 to mFileLength, so the
  // top-level boxes become its children and paths such as "moov.trak[0]" are looked up from it.
  mRoot = CMP4Read_atom::Create("");
  mRoot->mStart = 0;
  mRoot->mEnd = mFileLength;
  mRoot->mSize = mFileLength;
  mRoot->mInput = mInput;
  mRoot->mContainer = 1;
  if (!mRoot->Parse()) {
    CDT_TRACE(3)("invalid mp4 file");
    Close();
    return -1;
  }

  std::vector<CMP4Read_atom_trak*> tracks;
  char path[32];
  for (int i = 0; i < kMaxTracks; ++i) {
    snprintf(path, sizeof path, "moov.trak[%d]", i);
    auto* trak = static_cast<CMP4Read_atom_trak*>(mRoot->FindAtom(path));
    if (trak == nullptr) break;
    tracks.push_back(trak);
  }
  const int ncTrak = static_cast<int>(tracks.size());
  if (ncTrak != 1 && ncTrak != 2) {
    CDT_TRACE(3)("ncTrak=%d", ncTrak);
    Close();
    return -1;
  }
  // The first track of each kind is taken. With two tracks of the same kind the second is not
  // played.
  for (CMP4Read_atom_trak* trak : tracks) {
    if (trak->mVideo && mVideoTrack == nullptr) mVideoTrack = trak;
    if (!trak->mVideo && mAudioTrack == nullptr) mAudioTrack = trak;
  }
  // Every track is finished even when the fragments could not be read, and before SampleCount and
  // TotalDuration are asked below.
  const bool fragmentsRead = TakeFragments(tracks);
  for (CMP4Read_atom_trak* trak : tracks) trak->FinishFragments();
  if (!fragmentsRead) {
    Close();
    return -1;
  }

  // Without a video track, or without its "tkhd", the record stays zeroed, and the test for nCodec
  // 0 further down refuses the file.
  if (mVideoTrack != nullptr) {
    const auto* tkhd = static_cast<CMP4Read_atom_tkhd*>(mVideoTrack->FindAtom("tkhd"));
    const auto* mdhd = static_cast<CMP4Read_atom_mdhd*>(mVideoTrack->FindAtom("mdia.mdhd"));
    if (tkhd != nullptr) {
      tagMP4VideoInfo& v = mVideoInfo;
      v.bValid = 1;
      v.nPayloadType = kVideoPayloadType;
      v.nWidth = tkhd->mWidth;
      v.nHeight = tkhd->mHeight;
      v.nFrames = static_cast<int>(mVideoTrack->SampleCount());
      // The rate is samples divided by seconds: 250 samples over 900000 ticks at 90000 a second
      // last 10 s and give 25 frames a second. A scale of 0 would divide by zero, so it is treated
      // like a missing "mdhd".
      if (mdhd != nullptr && mdhd->mTimeScale != 0) {
        // A fragmented file's movie box tells the length of what it holds
        // itself, often nothing: the samples tell the whole.
        const uint64_t duration = mVideoTrack->mFragmented ? mVideoTrack->TotalDuration() : mdhd->mDuration;
        v.nTimeScale = static_cast<int>(mdhd->mTimeScale);
        v.nDuration = static_cast<int64_t>(duration);
        // A zero duration would give an infinite rate.
        v.dFps = duration == 0 ? kDefaultFps : v.nFrames / (static_cast<double>(duration) / mdhd->mTimeScale);
      } else {
        v.nTimeScale = kDefaultTimeScale;
        v.nDuration = static_cast<int64_t>(tkhd->mDuration);
        v.dFps = kDefaultFps;
      }
      v.nCodec = VideoCodec(mVideoTrack);
    }
    // The sets are joined in stored order, each behind its start code: one of 20 bytes and one of
    // 4 become 24 + 8 = 32 bytes. Without a valid configuration the length size stays at the 4
    // that Close set.
    if (const CMP4Read_atom_codecConfig* config = mVideoTrack->mCodecConfig; config != nullptr && config->mValid) {
      mNalLengthSize = config->mLengthSize;
      for (const std::vector<uint8_t>& set : config->mSets) {
        mParameterSets.insert(mParameterSets.end(), {0, 0, 0, 1});
        mParameterSets.insert(mParameterSets.end(), set.begin(), set.end());
      }
    }
  }
  if (mAudioTrack != nullptr) {
    const auto* tkhd = static_cast<CMP4Read_atom_tkhd*>(mAudioTrack->FindAtom("tkhd"));
    const auto* mdhd = static_cast<CMP4Read_atom_mdhd*>(mAudioTrack->FindAtom("mdia.mdhd"));
    // Sound without "tkhd" is dropped and the file still opens, as if it had video alone; sound
    // reads then return -1.
    if (tkhd == nullptr) {
      mAudioTrack = nullptr;
    } else {
      tagMP4AudioInfo& a = mAudioInfo;
      a.bValid = 1;
      if (mAudioTrack->FindAtom("mdia.minf.stbl.stsd.ulaw") != nullptr) {
        a.nPayloadType = 0;
      } else if (mAudioTrack->FindAtom("mdia.minf.stbl.stsd.alaw") != nullptr) {
        a.nPayloadType = 8;
      } else {
        a.nPayloadType = 97;
      }
      // A missing or zero scale is kept as 0 in mAudioTimeScale, for which GetAudioTimeScale
      // answers with the default, so SeekTime always has a scale to multiply by.
      const bool useMdhd = mdhd != nullptr && mdhd->mTimeScale != 0;
      a.nDuration = static_cast<int64_t>(mAudioTrack->mFragmented ? mAudioTrack->TotalDuration()
                                         : useMdhd                   ? mdhd->mDuration
                                                                     : tkhd->mDuration);
      mAudioTimeScale = useMdhd ? mdhd->mTimeScale : 0;
      a.nFrames = static_cast<int>(mAudioTrack->SampleCount());
      TakeAudioCodec();
    }
  }
  mInput->Seek(0, SEEK_SET);
  // Also catches a video track whose sample entry is none of those VideoCodec knows. An open
  // reader therefore has a video track and a valid video record.
  if (mVideoInfo.nCodec == 0) {
    Close();
    return -1;
  }
  // Reading relies on all four tables; refuse here rather than fail later.
  for (const CMP4Read_atom_trak* trak : {mVideoTrack, mAudioTrack}) {
    if (trak != nullptr && !trak->HasSampleTables()) {
      CDT_TRACE(3)("trak start=%lld lacks stts, stsc, stsz or stco", static_cast<long long>(trak->mStart));
      Close();
      return -1;
    }
  }
  return 0;
}

namespace {

// Bit in a fragment sample's flags that marks it as no key frame: 0x01010000 has it set,
// 0x02000000 does not and is a key frame.
constexpr uint32_t kSampleIsNonSync = 0x10000;

}  // namespace

// Each "moof" in file order adds its track fragments' samples to their
// tracks. A fragment whose data do not lie in the file (a file cut while
// written) ends the walk: what comes before it plays.
bool CMP4Read::TakeFragments(const std::vector<CMP4Read_atom_trak*>& tracks) {
  const CMP4Read_atom* mvex = mRoot->FindAtom("moov.mvex");
  for (const CMP4Read_atom* moof : mRoot->mChildren) {
    if (memcmp(moof->mType, "moof", 4) != 0) continue;
    // Serves track fragments that name no base of their own: the first one counts from the start
    // of its "moof", a later one from where the data of the one before ended.
    uint64_t dataEnd = static_cast<uint64_t>(moof->mStart);  // of the track fragment before
    for (const CMP4Read_atom* traf : moof->mChildren) {
      if (memcmp(traf->mType, "traf", 4) != 0) continue;
      const auto* tfhd = static_cast<const CMP4Read_atom_tfhd*>(traf->FindAtom("tfhd"));
      if (tfhd == nullptr) {
        CDT_TRACE(3)("[traf] start=%lld without tfhd", static_cast<long long>(traf->mStart));
        return false;
      }
      CMP4Read_atom_trak* trak = nullptr;
      for (CMP4Read_atom_trak* t : tracks) {
        if (t->TrackId() == tfhd->mTrackId) trak = t;
      }
      if (trak == nullptr) continue;  // a track this reader does not play
      // Defaults come in layers: the track's "trex" first, then whatever "tfhd" flags as present,
      // and in TakeRun the run's own tables over both. A "trex" size of 500 with a "tfhd" size of
      // 700 gives 700, unless the run lists its sizes.
      FragmentDefaults defaults;
      for (size_t i = 0; mvex != nullptr && i < mvex->mChildren.size(); ++i) {
        const auto* trex = dynamic_cast<const CMP4Read_atom_trex*>(mvex->mChildren[i]);
        if (trex != nullptr && trex->mValid && trex->mTrackId == tfhd->mTrackId) {
          defaults = {trex->mDefaultDuration, trex->mDefaultSize, trex->mDefaultFlags};
        }
      }
      if ((tfhd->mFlags & CMP4Read_atom_tfhd::kDefaultDuration) != 0) defaults.duration = tfhd->mDefaultDuration;
      if ((tfhd->mFlags & CMP4Read_atom_tfhd::kDefaultSize) != 0) defaults.size = tfhd->mDefaultSize;
      if ((tfhd->mFlags & CMP4Read_atom_tfhd::kDefaultFlags) != 0) defaults.flags = tfhd->mDefaultFlags;
      const uint64_t base = (tfhd->mFlags & CMP4Read_atom_tfhd::kBaseDataOffset) != 0 ? tfhd->mBaseDataOffset
                            : (tfhd->mFlags & CMP4Read_atom_tfhd::kBaseIsMoof) != 0
                                ? static_cast<uint64_t>(moof->mStart)
                                : dataEnd;
      std::vector<FragmentRun> runs;
      // Where a run without an offset of its own starts: right behind the run before. With base
      // 5000, a first run at offset 108 and samples of 300 and 200 bytes, the second run starts at
      // 5000 + 108 + 500 = 5608.
      uint64_t next = base;
      for (const CMP4Read_atom* child : traf->mChildren) {
        const auto* trun = dynamic_cast<const CMP4Read_atom_trun*>(child);
        if (trun == nullptr) continue;
        FragmentRun run;
        // The sum is unsigned, so a negative offset works by wrapping: base 5000 with -8 gives
        // 4992. One that reaches back before the start of the file turns into a huge value, which
        // TakeRun refuses.
        run.offset = (trun->mFlags & CMP4Read_atom_trun::kDataOffset) != 0
                         ? base + static_cast<uint64_t>(static_cast<int64_t>(trun->mDataOffset))
                         : next;
        if (!TakeRun(*trun, defaults, &run)) {
          CDT_TRACE(3)("[trun] start=%lld: its samples do not lie in the file", static_cast<long long>(trun->mStart));
          // Runs already collected for this same track fragment are lost with it, because
          // AppendFragment is called only after the last run. Fragments appended earlier stay, and
          // the file still opens.
          return true;
        }
        // Must come before the run is moved into the list, as the move takes its sizes away.
        next = run.offset;
        for (uint32_t size : run.sizes) next += size;
        runs.push_back(std::move(run));
      }
      dataEnd = next;
      const auto* tfdt = static_cast<const CMP4Read_atom_tfdt*>(traf->FindAtom("tfdt"));
      // The base time goes along with a flag telling whether there is one, since 0 is also a valid
      // time. A refusal here fails the whole Open, unlike samples that lie past the end.
      if (!trak->AppendFragment(runs, tfdt != nullptr, tfdt != nullptr ? tfdt->mBaseTime : 0)) return false;
    }
  }
  return true;
}

// Turns the run's optional tables and the defaults into one full set of values per sample. The
// caller sets run->offset first; on false the run may be partly filled and must not be used.
bool CMP4Read::TakeRun(const CMP4Read_atom_trun& trun, const FragmentDefaults& defaults, FragmentRun* run) const {
  const uint64_t length = static_cast<uint64_t>(mFileLength);
  // Keeps length - run->offset from wrapping in the checks below. With a length of 10000, an
  // offset of 4000 and a default size of 500, at most 6000 / 500 = 12 samples pass; a count of 13
  // is refused before any memory is taken for it.
  if (run->offset > length) return false;
  // Without a table of sizes the count is checked against the file before
  // anything is made of it.
  if (trun.mSizes.empty() && trun.mCount > 0 &&
      (defaults.size == 0 || trun.mCount > (length - run->offset) / defaults.size)) {
    return false;
  }
  const uint32_t n = trun.mCount;
  run->sizes.resize(n);
  run->durations.resize(n);
  run->keys.resize(n);
  if (!trun.mOffsets.empty()) run->offsets.resize(n);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < n; ++i) {
    run->sizes[i] = trun.mSizes.empty() ? defaults.size : trun.mSizes[i];
    run->durations[i] = trun.mDurations.empty() ? defaults.duration : trun.mDurations[i];
    // The run's table of flags wins; without it the first sample may have flags of its own and the
    // rest take the default. That is how a run can say "one key frame, then none" without a table.
    const uint32_t flags = !trun.mSampleFlags.empty()                                        ? trun.mSampleFlags[i]
                           : i == 0 && (trun.mFlags & CMP4Read_atom_trun::kFirstSampleFlags) != 0 ? trun.mFirstSampleFlags
                                                                                             : defaults.flags;
    run->keys[i] = (flags & kSampleIsNonSync) == 0;
    // Version 0 stores the offsets unsigned; values past 2^31 are not met.
    if (!trun.mOffsets.empty()) run->offsets[i] = static_cast<int32_t>(trun.mOffsets[i]);
    bytes += run->sizes[i];
  }
  // The 64-bit sum cannot overflow, as both the count and each size fit in 32 bits.
  return bytes <= length - run->offset;
}

// Needs nPayloadType set, as G.711 is told by that alone. Only the first sample entry is looked
// at; where it is missing or is no sound entry, the channels and the rate stay 0 and the codec
// stays as first guessed.
void CMP4Read::TakeAudioCodec() {
  mAudioCodec = mAudioInfo.nPayloadType == 0 || mAudioInfo.nPayloadType == 8 ? kAudioG711 : kAudioOther;
  const CMP4Read_atom* stsd = mAudioTrack->FindAtom("mdia.minf.stbl.stsd");
  if (stsd == nullptr || stsd->mChildren.empty()) return;
  const auto* entry = dynamic_cast<const CMP4Read_atom_soundCodec*>(stsd->mChildren[0]);
  if (entry == nullptr) return;
  mAudioChannels = static_cast<int>(entry->mChannels);
  mAudioSampleRate = static_cast<int>(entry->mSampleRate);
  if (memcmp(entry->mType, "samr", 4) == 0) {
    mAudioCodec = kAudioAmrNb;
    return;
  }
  const auto* esds = static_cast<const CMP4Read_atom_esds*>(entry->FindAtom("esds"));
  // MPEG-4 AAC, and the three MPEG-2 AAC profiles.
  const int type = esds != nullptr ? esds->mObjectType : 0;
  if (type == 0x40 || type == 0x66 || type == 0x67 || type == 0x68) {
    mAudioCodec = kAudioAac;
    mAudioConfig.assign(esds->mConfig.begin(), esds->mConfig.end());
  }
}

int CMP4Read::GetVideoInfo(tagMP4VideoInfo* info) {
  if (info == nullptr) return -1;
  if (mVideoInfo.bValid == 0) {
    *info = {};
    return -1;
  }
  *info = mVideoInfo;
  return 0;
}

int CMP4Read::GetAudioInfo(tagMP4AudioInfo* info) {
  if (info == nullptr) return -1;
  if (mAudioInfo.bValid == 0) {
    *info = {};
    return -1;
  }
  *info = mAudioInfo;
  return 0;
}

// Shared by both tracks. The outputs are zeroed before anything can fail, and the cursor and time
// move only after all bytes are read, so a failed read or a buffer too small leaves the track on
// the same sample for another try.
int CMP4Read::ReadFrame(CMP4Read_atom_trak* track, const char* name, void* buffer, int bufferSize, int* length,
                       int* duration) {
  int lengthOut = 0, durationOut = 0;
  int* lengthPtr = length != nullptr ? length : &lengthOut;
  int* durationPtr = duration != nullptr ? duration : &durationOut;
  *lengthPtr = 0;
  *durationPtr = 0;
  if (track == nullptr || mInput == nullptr) return -1;
  if (track->mCursor >= track->SampleCount()) return 0;
  // Uncompressed sound goes out in blocks of the file's chunks; every frame
  // in them lasts one tick.
  int64_t offset = 0;
  uint32_t samples = 1;
  uint32_t size = 0;
  // LocateSoundBlock tells how many frames from the cursor go out together: 400 frames of 2 bytes
  // make one read of 800 bytes that lasts 400 ticks and moves the cursor by 400.
  if (track->mSoundFrameBytes != 0) {
    if (!track->LocateSoundBlock(track->mCursor, &offset, &samples)) return -1;
    size = samples * track->mSoundFrameBytes;
  } else {
    size = track->SampleSize(track->mCursor);
  }
  // Lengths go out as int, both in *length and as the return value, so a larger size could not be
  // told.
  if (size > INT_MAX) return -1;
  // A null buffer or a negative size counts as no room at all, so such a call returns the size of
  // the next sample and consumes nothing.
  const int capacity = buffer == nullptr || bufferSize < 0 ? 0 : bufferSize;
  if (capacity < static_cast<int>(size)) {
    CDT_TRACE(3)("%s buf too small,nSampleSize = %d > cbFrame=%d", name, static_cast<int>(size), bufferSize);
    return static_cast<int>(size);
  }
  const uint32_t delta = track->mAmr                   ? kAmrDuration
                         : track->mSoundFrameBytes != 0 ? samples
                                                         : track->SampleDelta(track->mCursor);
  if (track->mSoundFrameBytes == 0 && !track->LocateSample(track->mCursor, &offset)) return -1;
  // Checked against mFileLength, which for a file cut while written ends before the cut, so table
  // entries that point past it fail here.
  if (offset + size > mFileLength) return -1;
  if (mInput->Seek(offset, SEEK_SET) != 0) return -1;
  if (size > 0 && mInput->Read(buffer, 1, size) != size) return -1;
  *lengthPtr = static_cast<int>(size);
  *durationPtr = static_cast<int>(delta);
  track->mTime += delta;
  track->mCursor += samples;
  return 0;
}

int CMP4Read::ReadVideoFrame(void* buffer, int bufferSize, int* length, int* duration) {
  return ReadFrame(mVideoTrack, "ReadVideoFrame", buffer, bufferSize, length, duration);
}

int CMP4Read::ReadAudioFrame(void* buffer, int bufferSize, int* length, int* duration) {
  return ReadFrame(mAudioTrack, "ReadAudioFrame", buffer, bufferSize, length, duration);
}

// The cursor steps back first, because the duration to take off is that of the sample being given
// back. From cursor 5 and time 18000 with samples of 3600 ticks it goes to cursor 4 and time
// 14400, undoing what ReadFrame added.
int CMP4Read::UnreadVideoFrame() {
  if (mVideoTrack == nullptr || mVideoTrack->mCursor == 0) return -1;
  --mVideoTrack->mCursor;
  mVideoTrack->mTime -= mVideoTrack->mAmr ? kAmrDuration : mVideoTrack->SampleDelta(mVideoTrack->mCursor);
  return 0;
}

uint64_t CMP4Read::GetVideoTime() const { return mVideoTrack == nullptr ? 0 : mVideoTrack->mTime; }

uint32_t CMP4Read::GetAudioTimeScale() const {
  return mAudioTimeScale != 0 ? mAudioTimeScale : kDefaultAudioTimeScale;
}

bool CMP4Read::HasCompositionOffsets() const {
  return mVideoTrack != nullptr && mVideoTrack->HasCompositionOffsets();
}

int64_t CMP4Read::GetVideoPresentationTime(int sampleIndex) const {
  if (mVideoTrack == nullptr || sampleIndex < 0 || static_cast<uint32_t>(sampleIndex) >= mVideoTrack->SampleCount())
    return -1;
  return mVideoTrack->PresentationTime(static_cast<uint32_t>(sampleIndex));
}

int64_t CMP4Read::GetVideoDecodeTime(int sampleIndex) const {
  if (mVideoTrack == nullptr || sampleIndex < 0 || static_cast<uint32_t>(sampleIndex) >= mVideoTrack->SampleCount())
    return -1;
  return static_cast<int64_t>(mVideoTrack->DecodeTime(static_cast<uint32_t>(sampleIndex)));
}

// The cursor names the next sample to read: after samples 0 to 4 it is 5 and this gives 4; at
// cursor 0 it gives -1, the same as without a track.
int CMP4Read::GetVideoSampleIndex() const {
  return mVideoTrack == nullptr ? -1 : static_cast<int>(mVideoTrack->mCursor) - 1;
}

bool CMP4Read::IsKeyFrame(int sampleIndex) const {
  if (mVideoInfo.bValid == 0 || mVideoTrack == nullptr) return false;
  if (sampleIndex < 0 || sampleIndex >= mVideoInfo.nFrames) return false;
  return mVideoTrack->IsKeySample(static_cast<uint32_t>(sampleIndex));
}

// Works in place because a length and a start code both take 4 bytes. A sample of 16 bytes with
// units of 5 and 3 has its lengths at 0 and 9, and gives 2.
int CMP4Read::LengthsToStartCodes(unsigned char* sample, int length) {
  if (sample == nullptr || length < 4) return 0;
  int units = 0;
  int at = 0;
  do {
    const uint32_t size = ReadBe32(sample + at);
    sample[at] = 0;
    sample[at + 1] = 0;
    sample[at + 2] = 0;
    sample[at + 3] = 1;
    ++units;
    // Tested after the start code is written and the unit counted, so a last unit that is cut
    // short still counts. The right side cannot go negative, as at least 4 bytes were left at
    // `at`.
    if (size > static_cast<uint32_t>(length - at - 4)) break;
    at += 4 + static_cast<int>(size);
  } while (length - at >= 4);
  return units;
}

// Needs a second buffer, since a start code may be longer than the length it replaces: with
// lengthSize 2, the bytes 00 03 and 3 of data become 4 + 3 bytes. `out` must not be null, and
// sample must not point into it, as it is cleared first.
int CMP4Read::LengthsToStartCodes(const unsigned char* sample, int length, int lengthSize,
                                  std::vector<unsigned char>* out) {
  out->clear();
  if (sample == nullptr || length <= 0 || lengthSize < 1 || lengthSize > 4) return 0;
  int units = 0;
  int at = 0;
  // Strictly more than a length must be left, so a length with no byte behind it ends the walk.
  while (length - at > lengthSize) {
    uint32_t size = 0;
    for (int i = 0; i < lengthSize; ++i) size = (size << 8) | sample[at + i];
    at += lengthSize;
    // An empty unit gives neither a start code nor a count. The position has already moved past
    // its length, so the loop still goes forward.
    if (size == 0) continue;
    if (size > static_cast<uint32_t>(length - at)) break;
    out->insert(out->end(), {0, 0, 0, 1});
    out->insert(out->end(), sample + at, sample + at + size);
    at += static_cast<int>(size);
    ++units;
  }
  return units;
}

int CMP4Read::SeekTime(uint64_t time) {
  if (mVideoTrack == nullptr) return 0;
  // A time beyond the video leaves both tracks where they are, so that they
  // stay together.
  if (!mVideoTrack->SeekTime(time)) return -1;
  if (mAudioTrack == nullptr) return 0;
  // A video track that tells no scale is taken for 90 kHz, our recordings'.
  const double videoScale = mVideoInfo.nTimeScale > 0 ? mVideoInfo.nTimeScale : 90000;
  // Converts by way of seconds: 180000 ticks at 90000 a second are 2 s, which is 16000 at 8000.
  // Working in double keeps the product of time and scale from overflowing 64 bits.
  const auto audioTime = static_cast<uint64_t>(static_cast<double>(time) * GetAudioTimeScale() / videoScale);
  // Sound that ended before this picture: none is left to play from here.
  if (!mAudioTrack->SeekTime(audioTime)) mAudioTrack->SeekEnd();
  return 0;
}

// Goes by the sample's decode time through SeekTime rather than setting the cursor, so the sound
// follows to the same moment.
int CMP4Read::SeekFrame(int sampleIndex) {
  if (mVideoTrack == nullptr || sampleIndex < 0 ||
      static_cast<uint32_t>(sampleIndex) >= mVideoTrack->SampleCount()) {
    return -1;
  }
  return SeekTime(mVideoTrack->DecodeTime(static_cast<uint32_t>(sampleIndex)));
}

// Both searches look the key frame up in "stss" instead of testing sample by
// sample: a damaged count of billions of samples must not stall the caller.
int CMP4Read::SeekNextKeyFrame() {
  if (mVideoInfo.bValid == 0 || mVideoTrack == nullptr) return -1;
  // The search starts from the sample read last, which is -1 before the first read, and is bounded
  // by the number of frames. When it finds no key frame, neither track moves.
  const int64_t key = mVideoTrack->NextKeySample(GetVideoSampleIndex(), mVideoInfo.nFrames);
  return key < 0 ? -1 : SeekFrame(static_cast<int>(key));
}

int CMP4Read::SeekPrevKeyFrame() {
  if (mVideoInfo.bValid == 0 || mVideoTrack == nullptr) return -1;
  // The start is capped at the frame count before the lookup; with no key frame found both tracks
  // stay where they are.
  const int64_t key = mVideoTrack->PrevKeySample(std::min<int64_t>(GetVideoSampleIndex(), mVideoInfo.nFrames));
  if (key < 0) return -1;
  SeekFrame(static_cast<int>(key));
  return 0;
}

}  // namespace MP4

#pragma once
// The box tree of the MP4 reader. Each box reads what it keeps when it parses
// itself; containers read their children. Every size, count and offset taken
// from the file is checked against the box that holds it, so a damaged file is
// refused instead of read past a table.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace MP4 {

class IReadFile;

uint32_t ReadBe32(const uint8_t* p);
// The traces of a box header whose size is below 8.
void TraceInvalidAtomSize(const uint8_t* header, int64_t pos, uint64_t size);
// The size of the box whose header is at pos (32-bit, or the 64-bit one
// that follows a size of 1) and its header's length; false when the 64-bit
// size cannot be read.
bool ReadBoxSize(IReadFile* input, int64_t pos, const uint8_t* header, uint64_t* size, int* headerSize);

class CMP4Read_atom {
 public:
  CMP4Read_atom() = default;
  virtual ~CMP4Read_atom();  // deletes the children
  CMP4Read_atom(const CMP4Read_atom&) = delete;
  CMP4Read_atom& operator=(const CMP4Read_atom&) = delete;

  // Reads the box's fields and, for a container, its children. The caller has
  // set start, end, size, type, input and depth. false: the box is damaged
  // (traced) and the file must be refused.
  virtual bool Parse();

  // A new atom of the class that reads `type` (four characters); a plain atom
  // for types without fields of interest.
  static CMP4Read_atom* Create(const char* type);

  // "moov.trak[1].mdia": each part a type with an optional occurrence index,
  // searched among the children of the part before. Null when a part is missing.
  CMP4Read_atom* FindAtom(const char* path) const;

  int64_t mStart = 0;
  int64_t mEnd = 0;  // mStart + mSize, never beyond the parent's end
  int64_t mSize = 0;
  int mHeaderSize = 8;  // 16 with a 64-bit size
  char mType[5] = {};  // empty for the root
  IReadFile* mInput = nullptr;  // shared, not owned
  int mContainer = 0;  // 1 when the children are read
  std::vector<CMP4Read_atom*> mChildren;  // owned, in file order
  int mDepth = 0;

 protected:
  // Reads the children lying between `from` and the end of this box.
  bool ParseChildren(int64_t from);
  // The same for boxes that only add to what the file holds: damaged
  // children leave none, and the file is read without them.
  void ParseChildrenOrNone(int64_t from);
  // Where the byte `offset` bytes from the start of a box with an 8-byte
  // header lies (past a 64-bit size, the fields move on).
  int64_t At(int64_t offset) const { return mStart + mHeaderSize - 8 + offset; }
  // n bytes at `offset` from the start of this box (as At counts); false
  // when they do not lie inside the box or cannot be read.
  bool ReadIn(int64_t offset, void* buffer, size_t n) const;
  bool ReadU32In(int64_t offset, uint32_t* value) const;
  // `count` entries of `words` 32-bit values starting at `offset`; false (traced)
  // when they do not fit the box.
  bool ReadTable(int64_t offset, uint32_t count, int words, std::vector<uint32_t>* out) const;
};

class CMP4Read_atom_tkhd : public CMP4Read_atom {
 public:
  bool Parse() override;
  uint32_t mTrackId = 0;
  uint64_t mDuration = 0;  // version 1: 64 bits
  int mWidth = 0;
  int mHeight = 0;
};

class CMP4Read_atom_mdhd : public CMP4Read_atom {
 public:
  bool Parse() override;
  uint32_t mTimeScale = 0;
  uint64_t mDuration = 0;  // version 1: 64 bits
};

class CMP4Read_atom_hdlr : public CMP4Read_atom {
 public:
  bool Parse() override;
  char mHandlerType[5] = {};
};

class CMP4Read_atom_stsd : public CMP4Read_atom {
 public:
  bool Parse() override;
};

// An H.264 or H.265 sample entry ("avc1", "avc3", "hvc1", "hev1"): its
// children (the decoder configuration) follow the visual entry's fields. A
// damaged child costs the configuration only, never the file.
class CMP4Read_atom_visual : public CMP4Read_atom {
 public:
  bool Parse() override;
};

// The edit list's container.
class CMP4Read_atom_edts : public CMP4Read_atom {
 public:
  bool Parse() override;
};

// A decoder configuration ("avcC" or "hvcC"): the size of the NAL unit
// lengths in the samples and the parameter sets stored with it. Left
// invalid (and the sets empty) when the box is damaged.
class CMP4Read_atom_codecConfig : public CMP4Read_atom {
 public:
  bool Parse() override;
  bool mValid = false;
  int mLengthSize = 4;                    // bytes of each NAL unit length, 1 to 4
  std::vector<std::vector<uint8_t>> mSets;  // VPS, SPS, PPS units as stored

 private:
  bool ParseAvcC();
  bool ParseHvcC();
  // One unit behind its 16-bit length at *at; false when it does not fit.
  bool TakeUnit(const std::vector<uint8_t>& body, size_t* at);
};

// Composition offsets: {sample count, offset} runs.
class CMP4Read_atom_ctts : public CMP4Read_atom {
 public:
  bool Parse() override;
  uint32_t mCount = 0;
  std::vector<uint32_t> mEntries;  // offsets as signed 32-bit values
};

// The edit list: where the track's presentation starts in its media.
class CMP4Read_atom_elst : public CMP4Read_atom {
 public:
  bool Parse() override;
  bool mHasMediaTime = false;
  int64_t mMediaTime = 0;  // of the first edit that is not empty
};

class CMP4Read_atom_mp4v : public CMP4Read_atom {
 public:
  bool Parse() override;
  int mWidth = 0;
  int mHeight = 0;
};

// An uncompressed sound entry ("sowt", "twos", "alaw", "ulaw", "lpcm"): what
// one sound frame (all channels of one sample) takes in the file.
class CMP4Read_atom_sound : public CMP4Read_atom {
 public:
  bool Parse() override;
  // Bytes of one frame; 0 when the entry does not tell.
  uint32_t FrameBytes() const;
  int mVersion = 0;
  uint32_t mChannels = 0;
  uint32_t mBits = 0;  // per channel
};

// A compressed sound entry ("mp4a", "samr"): the sound entry's fields, then
// its children ("esds").
class CMP4Read_atom_soundCodec : public CMP4Read_atom_sound {
 public:
  bool Parse() override;
  uint32_t mSampleRate = 0;  // the entry's, whole samples a second
};

// The elementary stream descriptor of an "mp4a": the codec's object type and
// its decoder configuration (for AAC the AudioSpecificConfig).
class CMP4Read_atom_esds : public CMP4Read_atom {
 public:
  bool Parse() override;
  int mObjectType = 0;  // 0: not found
  std::vector<uint8_t> mConfig;
};

class CMP4Read_atom_stts : public CMP4Read_atom {
 public:
  bool Parse() override;
  uint32_t mCount = 0;
  std::vector<uint32_t> mEntries;  // {sample count, delta} pairs
};

class CMP4Read_atom_stsc : public CMP4Read_atom {
 public:
  bool Parse() override;
  uint32_t mCount = 0;
  std::vector<uint32_t> mEntries;  // {first chunk, samples per chunk, description} triples
};

class CMP4Read_atom_stsz : public CMP4Read_atom {
 public:
  bool Parse() override;
  uint32_t mSampleSize = 0;  // non-zero: every sample has this size, no table
  uint32_t mSampleCount = 0;
  std::vector<uint32_t> mSizes;  // only when mSampleSize is 0
};

// "stco", or "co64" with 64-bit offsets (files over 4 GB).
class CMP4Read_atom_stco : public CMP4Read_atom {
 public:
  bool Parse() override;
  uint32_t mCount = 0;
  std::vector<uint64_t> mOffsets;
};

class CMP4Read_atom_stss : public CMP4Read_atom {
 public:
  bool Parse() override;
  uint32_t mCount = 0;
  std::vector<uint32_t> mSamples;  // 1-based, ascending
};

// A track's defaults for its fragments ("mvex.trex").
class CMP4Read_atom_trex : public CMP4Read_atom {
 public:
  bool Parse() override;
  bool mValid = false;
  uint32_t mTrackId = 0;
  uint32_t mDefaultDuration = 0;
  uint32_t mDefaultSize = 0;
  uint32_t mDefaultFlags = 0;
};

// A track fragment's header: which track, where its data lie and the
// defaults of its runs. Fields the flags leave out stay unset.
class CMP4Read_atom_tfhd : public CMP4Read_atom {
 public:
  bool Parse() override;
  static constexpr uint32_t kBaseDataOffset = 0x1;
  static constexpr uint32_t kDefaultDuration = 0x8;
  static constexpr uint32_t kDefaultSize = 0x10;
  static constexpr uint32_t kDefaultFlags = 0x20;
  static constexpr uint32_t kBaseIsMoof = 0x20000;
  uint32_t mFlags = 0;
  uint32_t mTrackId = 0;
  uint64_t mBaseDataOffset = 0;
  uint32_t mDefaultDuration = 0;
  uint32_t mDefaultSize = 0;
  uint32_t mDefaultFlags = 0;
};

// The decode time of a track fragment's first sample.
class CMP4Read_atom_tfdt : public CMP4Read_atom {
 public:
  bool Parse() override;
  uint64_t mBaseTime = 0;
};

// One run of samples of a track fragment, stored one after the other. A
// field the flags leave out comes from the fragment's or the track's
// defaults; the per-sample tables hold only what the run stores.
class CMP4Read_atom_trun : public CMP4Read_atom {
 public:
  bool Parse() override;
  static constexpr uint32_t kDataOffset = 0x1;
  static constexpr uint32_t kFirstSampleFlags = 0x4;
  static constexpr uint32_t kSampleDuration = 0x100;
  static constexpr uint32_t kSampleSize = 0x200;
  static constexpr uint32_t kSampleFlags = 0x400;
  static constexpr uint32_t kSampleOffset = 0x800;
  uint32_t mFlags = 0;
  int mVersion = 0;
  uint32_t mCount = 0;
  int32_t mDataOffset = 0;
  uint32_t mFirstSampleFlags = 0;
  // mCount entries each, for the fields the flags name.
  std::vector<uint32_t> mDurations, mSizes, mSampleFlags, mOffsets;
};

// What a track fragment's samples take from its header and the track's
// defaults when its runs do not store them.
struct FragmentDefaults {
  uint32_t duration = 0, size = 0, flags = 0;
};

// Samples that a track fragment adds to its track: one chunk a run.
struct FragmentRun {
  uint64_t offset = 0;  // of the first sample in the file
  std::vector<uint32_t> sizes, durations;
  std::vector<int32_t> offsets;  // composition offsets; empty when the run has none
  std::vector<bool> keys;
};

// One track with its sample tables, and the cursor the reader moves over it.
class CMP4Read_atom_trak : public CMP4Read_atom {
 public:
  bool Parse() override;
  bool mFragmented = false;  // samples were added from fragments

  // True when the four tables needed for reading are present.
  bool HasSampleTables() const;
  uint32_t SampleCount() const;
  uint32_t SampleSize(uint32_t n) const;  // n < SampleCount()
  // The "stts" delta of sample n; 0 beyond the table.
  uint32_t SampleDelta(uint32_t n) const;
  // Sum of the deltas before sample n; the total beyond the table.
  uint64_t DecodeTime(uint32_t n) const;
  // File offset of sample n; false (traced) when no chunk holds it.
  bool LocateSample(uint32_t n, int64_t* offset) const;
  bool IsKeySample(uint32_t n) const;
  // The first key sample at or after n / the last one before n, among the
  // samples below `count`; -1 when there is none.
  int64_t NextKeySample(int64_t n, int64_t count) const;
  int64_t PrevKeySample(int64_t n) const;
  // Moves the cursor to the sample nearest time t (own units); false and
  // nothing moves when t lies beyond the last sample.
  bool SeekTime(uint64_t t);
  // Moves the cursor past the last sample (nothing left to read).
  void SeekEnd();
  // Whether the samples carry composition offsets (pictures out of decode
  // order).
  bool HasCompositionOffsets() const { return mCtts != nullptr && mCtts->mCount > 0; }
  // Presentation time of sample n in the track's units, counted from the
  // first picture shown: decode time plus composition offset, less the
  // edit list's start (or the first sample's offset without one). Equals
  // the decode time without offsets.
  int64_t PresentationTime(uint32_t n) const;
  // Uncompressed sound stored as one-frame samples: the samples from n to the
  // end of their chunk, at most kSoundBlockSamples, as one block. false
  // (traced) when no chunk holds n.
  bool LocateSoundBlock(uint32_t n, int64_t* offset, uint32_t* samples) const;
  static constexpr uint32_t kSoundBlockSamples = 1024;
  // Adds a fragment's runs after the samples the track has; `decodeTime` is
  // the fragment's first decode time (a gap before it lengthens the sample
  // before). false (traced) when the track would pass the reader's limits.
  // The track is read only after FinishFragments.
  bool AppendFragment(const std::vector<FragmentRun>& runs, bool haveDecodeTime, uint64_t decodeTime);
  // Builds the indexes over what the fragments added.
  void FinishFragments();
  // Sum of every sample's delta.
  uint64_t TotalDuration() const { return DecodeTime(SampleCount()); }
  uint32_t TrackId() const;

  bool mParsed = false;
  bool mVideo = false;
  bool mAmr = false;
  bool mMjpeg = false;
  // Non-zero for uncompressed sound whose samples are single frames of this
  // many bytes (sample size 1, duration 1): read by blocks, not frame by frame.
  uint32_t mSoundFrameBytes = 0;
  CMP4Read_atom_stts* mStts = nullptr;  // into the children, not owned
  CMP4Read_atom_stsc* mStsc = nullptr;
  CMP4Read_atom_stsz* mStsz = nullptr;
  CMP4Read_atom_stco* mStco = nullptr;
  CMP4Read_atom_stss* mStss = nullptr;
  CMP4Read_atom_ctts* mCtts = nullptr;
  // The sample entry's decoder configuration; null without one.
  CMP4Read_atom_codecConfig* mCodecConfig = nullptr;
  uint32_t mCursor = 0;  // next sample to read
  uint64_t mTime = 0;    // track time in its own units (a day at 90 kHz passes 32 bits)

 private:
  void BuildIndexes();
  void TakeSoundFrameBytes();
  // The four tables and the others the fragments need, made empty (as
  // children of the track) where the movie box has none.
  void EnsureTables(bool keys, bool offsets);
  // The chunk that holds sample n, n's place in it and the chunk's samples;
  // false (traced) when no chunk holds n.
  struct ChunkPlace {
    uint64_t chunk;
    uint64_t index;
    uint64_t samples;
  };
  bool FindChunk(uint32_t n, ChunkPlace* place) const;

  // Per "stsc" entry: samples before it, its first chunk (from 0), its samples
  // per chunk; an entry spans chunks up to the next entry's first chunk, the
  // last one up to the last "stco" chunk.
  struct ChunkRun {
    uint64_t sampleEnd;  // samples before the end of this entry
    uint64_t sampleBase;
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
  };
  std::vector<ChunkRun> mChunkRuns;
  uint64_t mFragmentEnd = 0;  // decode time after the last sample appended
  std::vector<uint64_t> mSttsEnd;     // samples up to the end of each run
  std::vector<uint64_t> mSizePrefix;  // bytes before each sample (size table only)
  std::vector<uint64_t> mCttsEnd;     // samples up to the end of each offset run
  int64_t mPresentationShift = 0;
  int32_t CompositionOffset(uint32_t n) const;
};

}  // namespace MP4

/*
 * Turns the box structure of an MP4 file into a tree of atoms and answers, for a track, where a
 * sample lies, when it is shown and which samples are key pictures. ParseChildren reads a header,
 * Create picks the class for its type, and that object's Parse reads its own fields or walks
 * further down. A track parses its children first, then keeps pointers to its tables and builds
 * running totals over them for the lookups. Fragments are appended to the same tables with
 * AppendFragment, and FinishFragments must follow the last one, because the lookups use totals
 * that appending leaves stale. The atoms share one reader, so reads seek to an absolute position
 * first, and a parent owns its children.
 */
#include "mp4readatom.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "debugtrace.h"
#include "readfile.h"

namespace MP4 {

// Bytes are widened to uint32_t before shifting, because a top byte of 0x80 or more would
// otherwise reach the sign bit of an int. Bytes 00 00 01 02 give 258.
uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The header must hold 8 bytes: the type is printed from its second half with "%.4s", as it has no
// terminator.
void TraceInvalidAtomSize(const uint8_t* header, int64_t pos, uint64_t size) {
  const int64_t end = pos + static_cast<int64_t>(size);
  CDT_TRACE(5)("[%.4s] start=%lld(0x%llx),dwAtomSize=%lld(0x%llx),next=%lld(0x%llx)",
               reinterpret_cast<const char*>(header) + 4, static_cast<long long>(pos),
               static_cast<unsigned long long>(pos), static_cast<long long>(size),
               static_cast<unsigned long long>(size), static_cast<long long>(end), static_cast<unsigned long long>(end));
  CDT_TRACE(3)("invalid atom size");
}

// The size handed back counts the header too. A 32-bit size of 1 means that the real size follows
// the type as 64 bits, which makes the header 16 bytes long. A size of 0 is passed on unchanged
// for the caller to judge.
bool ReadBoxSize(IReadFile* input, int64_t pos, const uint8_t* header, uint64_t* size, int* headerSize) {
  *size = ReadBe32(header);
  *headerSize = 8;
  if (*size != 1) return true;
  uint8_t large[8];
  if (input->Seek(pos + 8, SEEK_SET) != 0 || input->Read(large, 1, 8) != 8) return false;
  *size = (uint64_t{ReadBe32(large)} << 32) | ReadBe32(large + 4);
  *headerSize = 16;
  return true;
}

namespace {

// Real trees are eight levels deep; a crafted file of nested containers must
// not exhaust the stack.
constexpr int kMaxDepth = 16;
// FindAtom returns null for a longer path.
constexpr size_t kMaxPath = 1023;

// The flag set from this list only steers the base class Parse. Types with their own Parse, such
// as "stsd", choose for themselves where their children start.
bool IsContainerType(std::string_view type) {
  return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" ||
         type == "stsd" || type == "mp4v" || type == "edts" || type == "mvex" || type == "moof" ||
         type == "traf";
}

// The cast is unchecked. It holds because FindAtom matches on the type and Create ties a type to
// one class, so the last part of the path must name a type that Create maps to T.
template <typename T>
T* FindAs(const CMP4Read_atom* from, const char* path) {
  return static_cast<T*>(from->FindAtom(path));
}

}  // namespace

// Deletes the whole subtree. The table pointers a track keeps point into this tree and must not be
// used or deleted after it.
CMP4Read_atom::~CMP4Read_atom() {
  for (CMP4Read_atom* child : mChildren) delete child;
}

// The type may be shorter than four characters or lack a terminator. An unknown type still gets a
// plain atom, so it can be found by path. The caller owns the result and must set its position,
// size, reader and depth before calling Parse.
CMP4Read_atom* CMP4Read_atom::Create(const char* type) {
  const std::string_view t(type, strnlen(type, 4));
  CMP4Read_atom* atom = nullptr;
  if (t == "trak") {
    atom = new CMP4Read_atom_trak;
  } else if (t == "tkhd") {
    atom = new CMP4Read_atom_tkhd;
  } else if (t == "mdhd") {
    atom = new CMP4Read_atom_mdhd;
  } else if (t == "hdlr") {
    atom = new CMP4Read_atom_hdlr;
  } else if (t == "stsd") {
    atom = new CMP4Read_atom_stsd;
  } else if (t == "mp4v") {
    atom = new CMP4Read_atom_mp4v;
  } else if (t == "avc1" || t == "avc3" || t == "hvc1" || t == "hev1") {
    atom = new CMP4Read_atom_visual;
  } else if (t == "avcC" || t == "hvcC") {
    atom = new CMP4Read_atom_codecConfig;
  } else if (t == "ctts") {
    atom = new CMP4Read_atom_ctts;
  } else if (t == "elst") {
    atom = new CMP4Read_atom_elst;
  } else if (t == "edts") {
    atom = new CMP4Read_atom_edts;
  } else if (t == "sowt" || t == "twos" || t == "alaw" || t == "ulaw" || t == "lpcm") {
    atom = new CMP4Read_atom_sound;
  } else if (t == "mp4a" || t == "samr") {
    atom = new CMP4Read_atom_soundCodec;
  } else if (t == "esds") {
    atom = new CMP4Read_atom_esds;
  } else if (t == "stts") {
    atom = new CMP4Read_atom_stts;
  } else if (t == "stsc") {
    atom = new CMP4Read_atom_stsc;
  } else if (t == "stsz") {
    atom = new CMP4Read_atom_stsz;
  } else if (t == "stco" || t == "co64") {
    atom = new CMP4Read_atom_stco;
  } else if (t == "stss") {
    atom = new CMP4Read_atom_stss;
  } else if (t == "trex") {
    atom = new CMP4Read_atom_trex;
  } else if (t == "tfhd") {
    atom = new CMP4Read_atom_tfhd;
  } else if (t == "tfdt") {
    atom = new CMP4Read_atom_tfdt;
  } else if (t == "trun") {
    atom = new CMP4Read_atom_trun;
  } else {
    atom = new CMP4Read_atom;
  }
  memcpy(atom->mType, t.data(), t.size());
  atom->mContainer = IsContainerType(t) ? 1 : 0;
  return atom;
}

// An atom that is not a container succeeds without reading anything. Its bounds are already known
// from the parent's walk.
bool CMP4Read_atom::Parse() {
  if (mContainer == 0) return true;
  // The root has no header of its own.
  return ParseChildren(mType[0] == '\0' ? mStart : At(8));
}

// Returns false for nesting that is too deep, a size below the header's, a child running past this
// atom, or a child whose own Parse fails. A failed read or a size of 0 only ends the walk, and the
// children found so far are kept. After a false return mChildren may still hold the earlier ones.
bool CMP4Read_atom::ParseChildren(int64_t from) {
  if (mDepth >= kMaxDepth) {
    CDT_TRACE(3)("[%.4s] start=%lld nested deeper than %d", mType, static_cast<long long>(mStart), kMaxDepth);
    return false;
  }
  int64_t pos = from;
  // Fewer than 8 bytes left cannot hold a header: some writers pad with zeros.
  while (pos + 8 <= mEnd) {
    uint8_t header[8];
    // Seeking on each turn is necessary, since parsing the previous child left the shared reader
    // somewhere else.
    if (mInput->Seek(pos, SEEK_SET) != 0 || mInput->Read(header, 1, 8) != 8) break;
    uint64_t size = 0;
    int headerSize = 8;
    if (!ReadBoxSize(mInput, pos, header, &size, &headerSize)) break;
    if (size == 0) break;  // a size-0 child ends the walk
    // Such a size would place the next header inside this one: with a size of 4, the type would be
    // read as a size.
    if (size < static_cast<uint64_t>(headerSize)) {
      TraceInvalidAtomSize(header, pos, size);
      return false;
    }
    // Compared with the space left rather than by adding to pos, so a huge 64-bit size cannot
    // wrap. The loop condition keeps mEnd - pos at 8 or more, and a size that passes also fits
    // int64_t.
    if (size > static_cast<uint64_t>(mEnd - pos)) {
      CDT_TRACE(3)("[%.4s] start=%lld,size=%llu reaches beyond [%.4s] end=%lld", header + 4,
                   static_cast<long long>(pos), static_cast<unsigned long long>(size), mType,
                   static_cast<long long>(mEnd));
      return false;
    }
    const int64_t end = pos + static_cast<int64_t>(size);
    char type[5] = {};
    memcpy(type, header + 4, 4);
    CMP4Read_atom* child = Create(type);
    // All of this must be set before Parse, whose reads are placed relative to the start and
    // limited by the end.
    child->mStart = pos;
    child->mEnd = end;
    child->mSize = static_cast<int64_t>(size);
    child->mHeaderSize = headerSize;
    child->mInput = mInput;
    child->mDepth = mDepth + 1;
    // A failed child is not in mChildren yet, so nothing else would delete it.
    if (!child->Parse()) {
      delete child;
      return false;
    }
    mChildren.push_back(child);
    pos = end;
  }
  return true;
}

// The limit is this atom's end, not the file's, so a short box never takes bytes of its neighbour
// as fields. With an ordinary header and a size of 20, four bytes at offset 16 can be read and
// four at 17 cannot. Offsets count the 8 header bytes, which makes 8 the first byte of the body.
bool CMP4Read_atom::ReadIn(int64_t offset, void* buffer, size_t n) const {
  if (offset < 0 || At(offset) + static_cast<int64_t>(n) > mEnd) return false;
  if (mInput->Seek(At(offset), SEEK_SET) != 0) return false;
  return mInput->Read(buffer, 1, n) == n;
}

// The value is left untouched on failure, and several callers count on that to keep a zero they
// set beforehand.
bool CMP4Read_atom::ReadU32In(int64_t offset, uint32_t* value) const {
  uint8_t b[4];
  if (!ReadIn(offset, b, 4)) return false;
  *value = ReadBe32(b);
  return true;
}

// Reads count rows of the given number of 32-bit words into one flat list: 3 rows of 2 words take
// 24 bytes and give 6 values. The count comes from the file, so the product is formed in 64 bits
// and checked against the atom before memory is taken. A count of 0 succeeds with an empty list,
// and on failure the list is unchanged.
bool CMP4Read_atom::ReadTable(int64_t offset, uint32_t count, int words, std::vector<uint32_t>* out) const {
  const int64_t bytes = int64_t{count} * words * 4;
  if (At(offset) + bytes > mEnd) {
    CDT_TRACE(3)("[%.4s] start=%lld,size=%lld too small for %u entries", mType, static_cast<long long>(mStart),
                 static_cast<long long>(mSize), count);
    return false;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (bytes > 0 && !ReadIn(offset, raw.data(), raw.size())) return false;
  out->resize(static_cast<size_t>(count) * words);
  for (size_t i = 0; i < out->size(); ++i) (*out)[i] = ReadBe32(&raw[i * 4]);
  return true;
}

// Walks down from this atom, not from the root, one dot-separated part at a time. "trak[1]" picks
// the second child of that type, and no bracket means the first. The first part without a match
// gives null.
CMP4Read_atom* CMP4Read_atom::FindAtom(const char* path) const {
  if (path == nullptr) return nullptr;
  // Looking one character past the limit is enough to tell a path that is too long from one that
  // just fits.
  const std::string_view all(path, strnlen(path, kMaxPath + 1));
  if (all.size() > kMaxPath) return nullptr;
  const CMP4Read_atom* at = this;
  size_t pos = 0;
  // With <= an empty path or a trailing dot still yields an empty last part, which normally
  // matches no child and gives null. With < an empty path would return this atom itself.
  while (pos <= all.size()) {
    size_t dot = all.find('.', pos);
    if (dot == std::string_view::npos) dot = all.size();
    std::string_view part = all.substr(pos, dot - pos);
    int index = 0;
    const size_t bracket = part.find('[');
    if (bracket != std::string_view::npos) {
      // The copy gives atoi a terminated string. It stops at the closing bracket, so "1]" gives 1.
      index = atoi(std::string(part.substr(bracket + 1)).c_str());
      part = part.substr(0, bracket);
    }
    const CMP4Read_atom* found = nullptr;
    for (const CMP4Read_atom* child : at->mChildren) {
      // The index is counted down only when the type matches, so it numbers siblings of the same
      // type and not all children.
      if (part == child->mType && index-- == 0) {
        found = child;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    at = found;
    pos = dot + 1;
  }
  return const_cast<CMP4Read_atom*>(at);
}

// Version 1 of the two headers (other muxers' form for long or late files)
// widens the times to 64 bits, and the later fields move on.
bool CMP4Read_atom_tkhd::Parse() {
  // A box too short for its fields keeps zeros.
  uint8_t version = 0;
  ReadIn(8, &version, 1);
  // Two times and the duration grow by 4 bytes each, hence 12 for the fields after them. The track
  // id comes after only the two times and moves by 8, from 20 to 28.
  const int64_t shift = version == 1 ? 12 : 0;
  uint32_t w = 0, h = 0, high = 0, low = 0;
  const bool duration = version == 1 ? ReadU32In(36, &high) && ReadU32In(40, &low) : ReadU32In(28, &low);
  mDuration = duration ? uint64_t{high} << 32 | low : 0;
  if (!ReadU32In(version == 1 ? 28 : 20, &mTrackId)) mTrackId = 0;
  if (ReadU32In(84 + shift, &w) && ReadU32In(88 + shift, &h)) {
    // Width and height are 16.16 fixed point: 0x07800000 is 1920.
    mWidth = static_cast<int>(w >> 16);
    mHeight = static_cast<int>(h >> 16);
  }
  return true;
}

// Version 0 has the time scale at 20 and a 32-bit duration at 24. Version 1 has them at 28 and 32,
// the duration being 64 bits wide.
bool CMP4Read_atom_mdhd::Parse() {
  uint8_t version = 0;
  ReadIn(8, &version, 1);
  uint32_t high = 0, low = 0;
  const bool read = version == 1 ? ReadU32In(28, &mTimeScale) && ReadU32In(32, &high) && ReadU32In(36, &low)
                                 : ReadU32In(20, &mTimeScale) && ReadU32In(24, &low);
  mDuration = uint64_t{high} << 32 | low;
  // Both are reset together, so that a time scale is never left standing beside a duration that
  // could not be read. The box still counts as parsed and does not fail the track.
  if (!read) mTimeScale = 0, mDuration = 0;
  return true;
}

// A box too short for the field leaves zeros, which match no handler, so the track is then not
// taken for video.
bool CMP4Read_atom_hdlr::Parse() {
  if (!ReadIn(16, mHandlerType, 4)) memset(mHandlerType, 0, sizeof mHandlerType);
  return true;
}

// The entry count is not used: the walk is limited by the end of the box. A failure in it is
// passed up and fails the track.
bool CMP4Read_atom_stsd::Parse() {
  // Version, flags and entry count come before the sample entries.
  return ParseChildren(At(16));
}

// Width and height are 16 bits each at offset 32: 05 00 02 D0 is 1280 by 720. Unlike the other
// visual entries, this one passes a failure among its children up.
bool CMP4Read_atom_mp4v::Parse() {
  uint8_t b[4];
  if (ReadIn(32, b, 4)) {
    mWidth = (b[0] << 8) | b[1];
    mHeight = (b[2] << 8) | b[3];
  }
  return ParseChildren(At(86));
}

// For boxes whose damage should not cost the whole track. When the walk fails, the children
// already collected are dropped too, so callers see either the result of a completed walk or none.
void CMP4Read_atom::ParseChildrenOrNone(int64_t from) {
  if (ParseChildren(from)) return;
  for (CMP4Read_atom* child : mChildren) delete child;
  mChildren.clear();
}

bool CMP4Read_atom_visual::Parse() {
  // The visual entry's fields take 78 bytes after the header.
  ParseChildrenOrNone(At(86));
  return true;
}

// Without its children the path "edts.elst" finds nothing, and BuildIndexes falls back to the
// first composition offset.
bool CMP4Read_atom_edts::Parse() {
  ParseChildrenOrNone(At(8));
  return true;
}

// Damage is recorded in mValid instead of being returned, so the track survives. Sets taken before
// the damage was met are discarded, as a partial list must not pass for a full one.
bool CMP4Read_atom_codecConfig::Parse() {
  mValid = memcmp(mType, "avcC", 4) == 0 ? ParseAvcC() : ParseHvcC();
  if (!mValid) {
    mSets.clear();
    mLengthSize = 4;
    CDT_TRACE(3)("[%.4s] start=%lld,size=%lld damaged: no parameter sets taken", mType,
                 static_cast<long long>(mStart), static_cast<long long>(mSize));
  }
  return true;
}

// Takes one unit, a 16-bit length and that many bytes, and moves *at behind it: 00 04 and four
// bytes move it by 6. An empty unit or one running past the body fails and adds nothing, though
// *at may already have passed the length.
bool CMP4Read_atom_codecConfig::TakeUnit(const std::vector<uint8_t>& body, size_t* at) {
  if (*at + 2 > body.size()) return false;
  const size_t length = (size_t{body[*at]} << 8) | body[*at + 1];
  *at += 2;
  if (length == 0 || *at + length > body.size()) return false;
  mSets.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(*at),
                     body.begin() + static_cast<std::ptrdiff_t>(*at + length));
  *at += length;
  return true;
}

// The smallest body is 7 bytes: six fixed ones, the last being the SPS count, and the PPS count.
bool CMP4Read_atom_codecConfig::ParseAvcC() {
  // version, profile, compatibility, level, 6 bits + length size - 1,
  // 3 bits + SPS count, the SPSs, PPS count, the PPSs.
  if (mSize < mHeaderSize + 7) return false;
  std::vector<uint8_t> body(static_cast<size_t>(mSize - mHeaderSize));
  if (!ReadIn(8, body.data(), body.size()) || body[0] != 1) return false;
  // The low two bits hold the length size less one: 0xFF gives 4.
  mLengthSize = (body[4] & 3) + 1;
  size_t at = 5;
  // The top three bits are not part of the count: 0xE1 means one SPS.
  const int sps = body[at++] & 0x1F;
  for (int i = 0; i < sps; ++i) {
    if (!TakeUnit(body, &at)) return false;
  }
  // The SPSs may have used up the body, and the PPS count would then be read past its end.
  if (at >= body.size()) return false;
  const int pps = body[at++];
  for (int i = 0; i < pps; ++i) {
    if (!TakeUnit(body, &at)) return false;
  }
  return true;
}

// The smallest body is 23 bytes, which ends with the array count at index 22 and allows for no
// arrays at all.
bool CMP4Read_atom_codecConfig::ParseHvcC() {
  // 21 bytes of profile and format fields, 6 bits + length size - 1, the
  // array count, then per array its unit type and its units.
  if (mSize < mHeaderSize + 23) return false;
  std::vector<uint8_t> body(static_cast<size_t>(mSize - mHeaderSize));
  if (!ReadIn(8, body.data(), body.size()) || body[0] != 1) return false;
  mLengthSize = (body[21] & 3) + 1;
  const int arrays = body[22];
  size_t at = 23;
  for (int i = 0; i < arrays; ++i) {
    if (at + 3 > body.size()) return false;
    // The low six bits are the unit type: 0xA0 gives 32, a VPS. 33 is an SPS and 34 a PPS.
    const int type = body[at] & 0x3F;
    const int units = (body[at + 1] << 8) | body[at + 2];
    at += 3;
    for (int k = 0; k < units; ++k) {
      // An unwanted unit is still taken, because that is what moves "at" to the next one. It is
      // then cut off again by going back to the earlier length.
      const size_t before = mSets.size();
      if (!TakeUnit(body, &at)) return false;
      // Only the parameter sets: SEI kept here describes the stream, not a picture.
      if (type < 32 || type > 34) mSets.resize(before);
    }
  }
  return true;
}

// Entries are pairs of sample count and offset. A table that cannot be read whole returns false,
// which fails the walk above it and with it the track.
bool CMP4Read_atom_ctts::Parse() {
  return ReadU32In(12, &mCount) && ReadTable(16, mCount, 2, &mEntries);
}

// Looks for the first edit that shows media and keeps its start, which BuildIndexes later
// subtracts from presentation times. A short or unreadable list leaves mHasMediaTime as it was and
// is no error.
bool CMP4Read_atom_elst::Parse() {
  uint8_t version = 0;
  uint32_t count = 0;
  if (!ReadIn(8, &version, 1) || !ReadU32In(12, &count)) return true;
  // An entry is a duration, a media time and a 4-byte rate. The first two take 8 bytes each in
  // version 1 and 4 in version 0, giving 20 and 12.
  const int entryBytes = version == 1 ? 20 : 12;
  // The count comes from the file, so the search stops after 64 entries.
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    const int64_t at = 16 + int64_t{i} * entryBytes;
    int64_t mediaTime = 0;
    if (version == 1) {
      uint32_t hi = 0, lo = 0;
      if (!ReadU32In(at + 8, &hi) || !ReadU32In(at + 12, &lo)) return true;
      mediaTime = static_cast<int64_t>((uint64_t{hi} << 32) | lo);
    } else {
      uint32_t v = 0;
      if (!ReadU32In(at + 4, &v)) return true;
      // The signed cast turns 0xFFFFFFFF into -1. Without it an empty edit would look like a very
      // late start.
      mediaTime = static_cast<int32_t>(v);
    }
    // -1 marks an empty edit (a delay before the media starts).
    if (mediaTime >= 0) {
      mHasMediaTime = true;
      mMediaTime = mediaTime;
      return true;
    }
  }
  return true;
}

bool CMP4Read_atom_sound::Parse() {
  // Sound entry: 8-byte header, 6 reserved, data reference (16), version
  // (16), revision, vendor, then channels and bits (16 each). Version 2 keeps
  // its channels and bits further on, as 32-bit values.
  uint8_t b[12];
  // The version is read first because it decides where the channels and bits lie.
  if (!ReadIn(16, b, 2)) return true;
  mVersion = (b[0] << 8) | b[1];
  if (mVersion == 2) {
    uint32_t channels = 0, bits = 0;
    if (ReadU32In(48, &channels) && ReadU32In(56, &bits)) mChannels = channels, mBits = bits;
  } else if (ReadIn(24, b, 4)) {
    // Bytes 00 02 00 10 are 2 channels of 16 bits.
    mChannels = (b[0] << 8) | b[1];
    mBits = (b[2] << 8) | b[3];
  }
  return true;
}

bool CMP4Read_atom_soundCodec::Parse() {
  // This must come first, since it sets mVersion, which decides below where the child boxes begin.
  CMP4Read_atom_sound::Parse();
  uint32_t rate = 0;
  // The rate is 16.16 fixed point: 0xBB800000 is 48000.
  if (ReadU32In(32, &rate)) mSampleRate = rate >> 16;
  // Versions 1 and 2 of the entry keep 16 and 36 more bytes of fields.
  const int64_t fields = mVersion == 1 ? 52 : mVersion == 2 ? 72 : 36;
  ParseChildrenOrNone(At(fields));
  return true;
}

// Finds the object type and the decoder configuration. A box with no body, one with more than 64
// KiB, or one cut short returns true with the fields found so far.
bool CMP4Read_atom_esds::Parse() {
  // Version and flags, then descriptors: tag, a length of 7 bits a byte
  // (the top bit says another follows), the body.
  if (mSize <= mHeaderSize + 4 || mSize > mHeaderSize + 4 + 65536) return true;
  std::vector<uint8_t> body(static_cast<size_t>(mSize - mHeaderSize - 4));
  if (!ReadIn(12, body.data(), body.size())) return true;
  size_t at = 0;
  while (at + 2 <= body.size()) {
    const int tag = body[at++];
    size_t length = 0;
    // At most four length bytes are read: 81 05 gives (1 << 7) | 5 = 133.
    for (int i = 0; i < 4 && at < body.size(); ++i) {
      const uint8_t b = body[at++];
      length = (length << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    // For tags 3 and 4 only their own fields are passed over, not the stated length. The
    // descriptors nested in them are then met by this same loop.
    if (tag == 3) {  // elementary stream: its id, flags and what they announce, then descriptors
      if (at + 3 > body.size()) return true;
      const uint8_t flags = body[at + 2];
      at += 3;
      // Each flag announces an optional field: two bytes, a string preceded by its length byte,
      // and two more bytes. Missing one would put the next tag in the wrong place.
      if ((flags & 0x80) != 0) at += 2;
      if ((flags & 0x40) != 0 && at < body.size()) at += 1 + body[at];
      if ((flags & 0x20) != 0) at += 2;
    } else if (tag == 4) {  // decoder configuration: object type, 12 bytes, descriptors
      if (at + 13 > body.size()) return true;
      mObjectType = body[at];
      at += 13;
    } else if (tag == 5) {  // decoder specific information
      if (at + length > body.size()) return true;
      mConfig.assign(body.begin() + static_cast<std::ptrdiff_t>(at),
                     body.begin() + static_cast<std::ptrdiff_t>(at + length));
      return true;
    } else {
      // An unknown descriptor is jumped over whole. A length past the end simply ends the loop.
      at += length;
    }
  }
  return true;
}

// Returns the bytes of one sample across all channels: 2 channels of 16 bits give 4. A result of 0
// means the entry cannot be read as whole-byte frames, for example with 12 bits or no channels.
uint32_t CMP4Read_atom_sound::FrameBytes() const {
  // G.711 is 8 bits a sample whatever the entry's bits field says (16 is common).
  const bool g711 = memcmp(mType, "alaw", 4) == 0 || memcmp(mType, "ulaw", 4) == 0;
  const uint32_t bits = g711 ? 8 : mBits;
  if (mChannels == 0 || mChannels > 64 || bits == 0 || bits % 8 != 0 || bits > 64) return 0;
  return mChannels * (bits / 8);
}

// Entries are pairs of sample count and duration. Equal neighbours share one pair, so a long track
// can have a very short table.
bool CMP4Read_atom_stts::Parse() {
  return ReadU32In(12, &mCount) && ReadTable(16, mCount, 2, &mEntries);
}

// Entries are triples: first chunk (1-based), samples per chunk and sample description.
// BuildIndexes uses the first two.
bool CMP4Read_atom_stsc::Parse() {
  return ReadU32In(12, &mCount) && ReadTable(16, mCount, 3, &mEntries);
}

// A size other than 0 applies to every sample, and no table follows. mSizes is then not filled, so
// code must look at mSampleSize first.
bool CMP4Read_atom_stsz::Parse() {
  if (!ReadU32In(12, &mSampleSize) || !ReadU32In(16, &mSampleCount)) return false;
  // The count is reported as an int.
  if (mSampleCount > INT32_MAX) {
    CDT_TRACE(3)("[stsz] start=%lld sample count %u", static_cast<long long>(mStart), mSampleCount);
    return false;
  }
  return mSampleSize != 0 || ReadTable(20, mSampleCount, 1, &mSizes);
}

// Both forms end up as 64-bit offsets, so later code need not know which one the file had. As in
// ReadTable, the size is checked before memory is taken.
bool CMP4Read_atom_stco::Parse() {
  if (!ReadU32In(12, &mCount)) return false;
  const int words = memcmp(mType, "co64", 4) == 0 ? 2 : 1;
  const int64_t bytes = int64_t{mCount} * words * 4;
  if (At(16) + bytes > mEnd) {
    CDT_TRACE(3)("[%.4s] start=%lld,size=%lld too small for %u entries", mType, static_cast<long long>(mStart),
                 static_cast<long long>(mSize), mCount);
    return false;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (bytes > 0 && !ReadIn(16, raw.data(), raw.size())) return false;
  mOffsets.resize(mCount);
  const uint8_t* p = raw.data();
  if (words == 1) {
    for (uint64_t& offset : mOffsets) offset = ReadBe32(p), p += 4;
  } else {
    for (uint64_t& offset : mOffsets) offset = (uint64_t{ReadBe32(p)} << 32) | ReadBe32(p + 4), p += 8;
  }
  return true;
}

// Holds the 1-based numbers of the key samples. The lookups search it by halves and so depend on
// ascending order.
bool CMP4Read_atom_stss::Parse() {
  return ReadU32In(12, &mCount) && ReadTable(16, mCount, 1, &mSamples);
}

// The field at 16, a sample description index, is passed over. Some defaults may be filled in even
// when the box is too short, so mValid has to be checked before using them.
bool CMP4Read_atom_trex::Parse() {
  mValid = ReadU32In(12, &mTrackId) && ReadU32In(20, &mDefaultDuration) && ReadU32In(24, &mDefaultSize) &&
           ReadU32In(28, &mDefaultFlags);
  return true;
}

// Optional fields follow one another without gaps, so "at" moves on only for those the flags
// announce. With a base offset and a default size flagged, they are read at 16 and 24.
bool CMP4Read_atom_tfhd::Parse() {
  if (!ReadU32In(8, &mFlags) || !ReadU32In(12, &mTrackId)) return false;
  // The top byte is the version and must not be taken for flags.
  mFlags &= 0xFFFFFF;
  int64_t at = 16;
  uint32_t high = 0, low = 0, skip = 0;
  if ((mFlags & kBaseDataOffset) != 0) {
    if (!ReadU32In(at, &high) || !ReadU32In(at + 4, &low)) return false;
    mBaseDataOffset = uint64_t{high} << 32 | low;
    at += 8;
  }
  // The value is not kept, but it has to be stepped over or the fields after it would be read 4
  // bytes early.
  if ((mFlags & 0x2) != 0) {  // sample description index: one entry is all we read
    if (!ReadU32In(at, &skip)) return false;
    at += 4;
  }
  // The order here is the order of the fields in the box and must not be changed.
  const struct {
    uint32_t flag;
    uint32_t* field;
  } kFields[] = {{kDefaultDuration, &mDefaultDuration}, {kDefaultSize, &mDefaultSize},
                 {kDefaultFlags, &mDefaultFlags}};
  for (const auto& f : kFields) {
    if ((mFlags & f.flag) == 0) continue;
    if (!ReadU32In(at, f.field)) return false;
    at += 4;
  }
  return true;
}

// Gives the decode time at which the fragment starts, 64 bits wide in version 1 and 32 in version
// 0.
bool CMP4Read_atom_tfdt::Parse() {
  uint8_t version = 0;
  uint32_t high = 0, low = 0;
  if (!ReadIn(8, &version, 1)) return false;
  const bool read = version == 1 ? ReadU32In(12, &high) && ReadU32In(16, &low) : ReadU32In(12, &low);
  if (!read) return false;
  mBaseTime = uint64_t{high} << 32 | low;
  return true;
}

bool CMP4Read_atom_trun::Parse() {
  uint32_t word = 0;
  if (!ReadU32In(8, &word) || !ReadU32In(12, &mCount)) return false;
  mVersion = static_cast<int>(word >> 24);
  mFlags = word & 0xFFFFFF;
  int64_t at = 16;
  if ((mFlags & kDataOffset) != 0) {
    if (!ReadU32In(at, &word)) return false;
    // The offset is signed, so data may lie before the position it is counted from.
    mDataOffset = static_cast<int32_t>(word);
    at += 4;
  }
  if ((mFlags & kFirstSampleFlags) != 0) {
    if (!ReadU32In(at, &mFirstSampleFlags)) return false;
    at += 4;
  }
  // Both lists follow the column order of the box, and their entries belong together by index.
  std::vector<uint32_t>* const kTables[] = {&mDurations, &mSizes, &mSampleFlags, &mOffsets};
  const uint32_t kTableFlags[] = {kSampleDuration, kSampleSize, kSampleFlags, kSampleOffset};
  int words = 0;
  for (uint32_t flag : kTableFlags) words += (mFlags & flag) != 0 ? 1 : 0;
  // No per-sample columns are present. The lists stay as they are while mCount still gives the
  // number of samples.
  if (words == 0) return true;
  // The table is read whole, so its size is checked against the box first.
  std::vector<uint32_t> table;
  if (!ReadTable(at, mCount, words, &table)) return false;
  int column = 0;
  for (int k = 0; k < 4; ++k) {
    if ((mFlags & kTableFlags[k]) == 0) continue;
    kTables[k]->resize(mCount);
    // Rows are interleaved and are split into one list per column here. With durations and sizes
    // only, words is 2 and sizes are column 1, so the size of sample 3 is table[7].
    for (uint32_t i = 0; i < mCount; ++i) (*kTables[k])[i] = table[static_cast<size_t>(i) * words + column];
    ++column;
  }
  return true;
}

// The children are parsed first, because everything after that is looked up among them. A missing
// table leaves a null pointer rather than failing, and HasSampleTables tells whether samples can
// be located.
bool CMP4Read_atom_trak::Parse() {
  if (!ParseChildren(At(8))) return false;
  mParsed = true;
  const auto* hdlr = FindAs<CMP4Read_atom_hdlr>(this, "mdia.hdlr");
  mVideo = hdlr != nullptr && memcmp(hdlr->mHandlerType, "vide", 4) == 0;
  if (mVideo) {
    mMjpeg = FindAtom("mdia.minf.stbl.stsd.mjpa") != nullptr;
  } else {
    mAmr = FindAtom("mdia.minf.stbl.stsd.samr") != nullptr;
  }
  const auto* stsd = FindAtom("mdia.minf.stbl.stsd");
  mStts = FindAs<CMP4Read_atom_stts>(this, "mdia.minf.stbl.stts");
  mStsc = FindAs<CMP4Read_atom_stsc>(this, "mdia.minf.stbl.stsc");
  mStsz = FindAs<CMP4Read_atom_stsz>(this, "mdia.minf.stbl.stsz");
  mStco = FindAs<CMP4Read_atom_stco>(this, "mdia.minf.stbl.stco");
  // "co64" becomes the same class as "stco", so the rest of the track needs no second case.
  if (mStco == nullptr) mStco = FindAs<CMP4Read_atom_stco>(this, "mdia.minf.stbl.co64");
  mStss = FindAs<CMP4Read_atom_stss>(this, "mdia.minf.stbl.stss");
  mCtts = FindAs<CMP4Read_atom_ctts>(this, "mdia.minf.stbl.ctts");
  // Only the first sample entry is searched for a decoder configuration.
  if (mVideo && stsd != nullptr && !stsd->mChildren.empty()) {
    for (CMP4Read_atom* child : stsd->mChildren[0]->mChildren) {
      if (auto* config = dynamic_cast<CMP4Read_atom_codecConfig*>(child)) {
        mCodecConfig = config;
        break;
      }
    }
  }
  mCursor = 0;
  mTime = 0;
  TakeSoundFrameBytes();
  BuildIndexes();
  return true;
}

void CMP4Read_atom_trak::TakeSoundFrameBytes() {
  mSoundFrameBytes = 0;
  // Foreign files store uncompressed sound with a table entry per frame (a
  // byte of G.711 is a sample; the size says 1 or the frame's bytes) and one
  // tick each. Such a track is read by chunks.
  const CMP4Read_atom* stsd = FindAtom("mdia.minf.stbl.stsd");
  // The single run with a duration of 1 is the sign of one tick per frame. Tracks without it are
  // left to sample-by-sample reading.
  if (mVideo || stsd == nullptr || stsd->mChildren.empty() || mStsz == nullptr || mStts == nullptr ||
      mStts->mCount != 1 || mStts->mEntries[1] != 1) {
    return;
  }
  const CMP4Read_atom* entry = stsd->mChildren[0];
  const auto* sound = dynamic_cast<const CMP4Read_atom_sound*>(entry);
  // Compressed entries derive from the plain sound entry and pass the first cast as well. The
  // second cast keeps them out, as their samples are not fixed-size frames.
  if (sound == nullptr || dynamic_cast<const CMP4Read_atom_soundCodec*>(entry) != nullptr) return;
  const uint32_t frameBytes = sound->FrameBytes();
  // A frame size of 0 may pass through here, and LocateSoundBlock then refuses the track.
  if (mStsz->mSampleSize == 1 || mStsz->mSampleSize == frameBytes) {
    mSoundFrameBytes = frameBytes;
    return;
  }
  // Fragments store a size per frame: read by blocks all the same when
  // every one is a frame.
  if (mStsz->mSampleSize == 0 && frameBytes != 0 && !mStsz->mSizes.empty() &&
      std::all_of(mStsz->mSizes.begin(), mStsz->mSizes.end(),
                  [frameBytes](uint32_t size) { return size == 1 || size == frameBytes; })) {
    mSoundFrameBytes = frameBytes;
  }
}

// 0 stands for a track without a readable id.
uint32_t CMP4Read_atom_trak::TrackId() const {
  const auto* tkhd = FindAs<CMP4Read_atom_tkhd>(this, "tkhd");
  return tkhd == nullptr ? 0 : tkhd->mTrackId;
}

namespace {

// The atom is new and has no place in the file, so it must not be parsed. It hangs directly under
// the track, where the usual "mdia.minf.stbl" paths do not reach it, and is used through the
// pointer the track keeps. T must be the class Create picks for the type.
template <typename T>
T* AddTable(CMP4Read_atom* to, const char* type) {
  auto* atom = static_cast<T*>(CMP4Read_atom::Create(type));
  atom->mInput = to->mInput;
  atom->mDepth = to->mDepth + 1;
  to->mChildren.push_back(atom);
  return atom;
}

// Appends one {count, value} run, or lengthens the last one.
void AppendRun(std::vector<uint32_t>* entries, uint32_t* count, uint32_t value) {
  // {5, 40} given 40 becomes {6, 40}, and then given 20 becomes {6, 40, 1, 20}. The count must
  // match the number of pairs in the list.
  if (*count > 0 && (*entries)[2 * (*count - 1) + 1] == value) {
    ++(*entries)[2 * (*count - 1)];
    return;
  }
  entries->push_back(1);
  entries->push_back(value);
  ++*count;
}

}  // namespace

// Gives the track every table that appending writes to, filled in for the samples it already has.
// The two optional ones are made only on request.
void CMP4Read_atom_trak::EnsureTables(bool keys, bool offsets) {
  if (mStts == nullptr) mStts = AddTable<CMP4Read_atom_stts>(this, "stts");
  if (mStsc == nullptr) mStsc = AddTable<CMP4Read_atom_stsc>(this, "stsc");
  if (mStsz == nullptr) mStsz = AddTable<CMP4Read_atom_stsz>(this, "stsz");
  if (mStco == nullptr) mStco = AddTable<CMP4Read_atom_stco>(this, "co64");
  const uint32_t before = mStsz->mSampleCount;
  // One common size is written out per sample, as fragments may bring others: 3 samples of 160
  // become {160, 160, 160}. The caller must have limited the count beforehand, since it decides
  // the memory taken.
  if (mStsz->mSampleSize != 0) {
    mStsz->mSizes.assign(before, mStsz->mSampleSize);
    mStsz->mSampleSize = 0;
  }
  // Without a sync table every sample so far is a key picture.
  if (keys && mStss == nullptr) {
    mStss = AddTable<CMP4Read_atom_stss>(this, "stss");
    for (uint32_t i = 1; i <= before; ++i) mStss->mSamples.push_back(i);
    mStss->mCount = before;
  }
  if (offsets && mCtts == nullptr) {
    mCtts = AddTable<CMP4Read_atom_ctts>(this, "ctts");
    // Earlier samples get one run with offset 0, which keeps later entries lined up with their
    // samples. With no samples there is no run to add.
    if (before > 0) {
      mCtts->mEntries = {before, 0};
      mCtts->mCount = 1;
    }
  }
}

// Adds the runs to the track's tables, one chunk per run. A run needs a duration and a key mark
// for each size, and its offsets are either empty or just as many. Both checks that return false
// come before any table is changed.
bool CMP4Read_atom_trak::AppendFragment(const std::vector<FragmentRun>& runs, bool haveDecodeTime,
                                        uint64_t decodeTime) {
  uint64_t added = 0;
  bool nonKeys = false, offsets = false;
  for (const FragmentRun& run : runs) {
    added += run.sizes.size();
    // One sample that is not a key picture is enough to need a sync table, since a missing table
    // means that all are.
    nonKeys = nonKeys || std::find(run.keys.begin(), run.keys.end(), false) != run.keys.end();
    offsets = offsets || !run.offsets.empty();
  }
  if (added == 0) return true;
  if (uint64_t{SampleCount()} + added > INT32_MAX) {
    CDT_TRACE(3)("[trak] start=%lld more than %d samples in its fragments", static_cast<long long>(mStart),
                 INT32_MAX);
    return false;
  }
  const bool hadSamples = mStsz != nullptr && mStsz->mSampleCount > 0;
  // The movie box's samples of one size become a table of sizes: their
  // count must first be one the file can hold.
  if (hadSamples && mStsz->mSampleSize != 0 &&
      uint64_t{mStsz->mSampleCount} * mStsz->mSampleSize > static_cast<uint64_t>(mInput->GetLength())) {
    CDT_TRACE(3)("[stsz] start=%lld %u samples of %u bytes do not fit the file", static_cast<long long>(mStsz->mStart),
                 mStsz->mSampleCount, mStsz->mSampleSize);
    return false;
  }
  // The indexes are built once all fragments are in: until then the end of
  // the track is counted here.
  if (!mFragmented) mFragmentEnd = TotalDuration();
  // A table that already exists must keep growing even if this fragment alone would not need it.
  EnsureTables(nonKeys || mStss != nullptr, offsets || mCtts != nullptr);
  // A fragment that starts after the samples before it end: the last one
  // lasts up to it, so that later pictures keep their times.
  if (haveDecodeTime && hadSamples && decodeTime > mFragmentEnd && mStts->mCount > 0) {
    // With a last run of {10, 40} ending at 400 and a fragment at 500, the gap of 100 gives {9,
    // 40, 1, 140} and a new end of 500.
    const uint64_t gap = decodeTime - mFragmentEnd;
    const uint32_t last = mStts->mEntries[2 * (mStts->mCount - 1) + 1];
    // A gap that would push the duration past 32 bits is left out.
    if (gap <= UINT32_MAX - last) {
      // Splits off the last sample so that only it gets longer. A run of one can be changed in
      // place.
      if (mStts->mEntries[2 * (mStts->mCount - 1)] > 1) {
        --mStts->mEntries[2 * (mStts->mCount - 1)];
        mStts->mEntries.push_back(1);
        mStts->mEntries.push_back(last);
        ++mStts->mCount;
      }
      mStts->mEntries.back() = last + static_cast<uint32_t>(gap);
      mFragmentEnd += gap;
    }
  }
  for (const FragmentRun& run : runs) {
    const uint32_t n = static_cast<uint32_t>(run.sizes.size());
    if (n == 0) continue;
    mStco->mOffsets.push_back(run.offset);
    ++mStco->mCount;
    const uint32_t chunk = mStco->mCount;  // 1-based
    const uint32_t lastPerChunk = mStsc->mCount > 0 ? mStsc->mEntries[3 * (mStsc->mCount - 1) + 1] : 0;
    // An entry applies to all following chunks until the next one, so a new one is needed only
    // when the samples per chunk change.
    if (lastPerChunk != n) {
      mStsc->mEntries.insert(mStsc->mEntries.end(), {chunk, n, 1});
      ++mStsc->mCount;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t sample = mStsz->mSampleCount + 1;  // 1-based
      mStsz->mSizes.push_back(run.sizes[i]);
      ++mStsz->mSampleCount;
      AppendRun(&mStts->mEntries, &mStts->mCount, run.durations[i]);
      mFragmentEnd += run.durations[i];
      if (mStss != nullptr && run.keys[i]) {
        mStss->mSamples.push_back(sample);
        ++mStss->mCount;
      }
      if (mCtts != nullptr) {
        // A run without offsets still adds zeros, or later entries would belong to the wrong
        // samples. The cast keeps the bits of a negative offset, and CompositionOffset turns them
        // back.
        const int32_t offset = run.offsets.empty() ? 0 : run.offsets[i];
        AppendRun(&mCtts->mEntries, &mCtts->mCount, static_cast<uint32_t>(offset));
      }
    }
  }
  mFragmented = true;
  return true;
}

// Without appended fragments the indexes from Parse still hold. Otherwise the lists are emptied
// first, because BuildIndexes adds to the end of most of them and would double them.
void CMP4Read_atom_trak::FinishFragments() {
  if (!mFragmented) return;
  mSttsEnd.clear();
  mSizePrefix.clear();
  mCttsEnd.clear();
  mChunkRuns.clear();
  TakeSoundFrameBytes();
  BuildIndexes();
}

// Stores running totals so that lookups can search by halves. Time runs {10, 40} and {5, 20} give
// the ends 10 and 15.
void CMP4Read_atom_trak::BuildIndexes() {
  if (mStts != nullptr) {
    uint64_t end = 0;
    for (uint32_t i = 0; i < mStts->mCount; ++i) {
      end += mStts->mEntries[2 * i];
      mSttsEnd.push_back(end);
    }
  }
  if (mStsz != nullptr && mStsz->mSampleSize == 0) {
    // One more entry than there are sizes, so a difference of two entries gives the bytes between
    // them: sizes 100, 50, 70 give 0, 100, 150, 220.
    mSizePrefix.resize(mStsz->mSizes.size() + 1);
    uint64_t sum = 0;
    for (size_t i = 0; i < mStsz->mSizes.size(); ++i) {
      mSizePrefix[i] = sum;
      sum += mStsz->mSizes[i];
    }
    mSizePrefix.back() = sum;
  }
  if (mCtts != nullptr) {
    uint64_t end = 0;
    for (uint32_t i = 0; i < mCtts->mCount; ++i) {
      end += mCtts->mEntries[2 * i];
      mCttsEnd.push_back(end);
    }
    const auto* elst = FindAs<CMP4Read_atom_elst>(this, "edts.elst");
    // CompositionOffset searches mCttsEnd, so this has to come after the loop that fills it.
    mPresentationShift = elst != nullptr && elst->mHasMediaTime ? elst->mMediaTime : CompositionOffset(0);
  }
  if (mStsc == nullptr || mStco == nullptr) return;
  const uint64_t chunkCount = mStco->mCount;
  uint64_t base = 0;
  for (uint32_t i = 0; i < mStsc->mCount; ++i) {
    // With 5 chunks, entries (1, 30) and (4, 10) give chunks 0 to 2 with samples 0 to 89, and
    // chunks 3 and 4 with samples 90 to 109.
    const uint32_t* e = &mStsc->mEntries[3 * i];
    // Entries out of order or pointing past "stco" span no chunk: their
    // samples cannot be located, and reading them fails.
    const uint64_t first = e[0] == 0 ? chunkCount : e[0] - 1;
    // A run ends where the next entry begins, and the last one runs to the final chunk. Numbers
    // turn from 1-based to 0-based here.
    uint64_t next = i + 1 < mStsc->mCount ? mStsc->mEntries[3 * (i + 1)] : chunkCount + 1;
    next = next == 0 ? 0 : next - 1;
    next = std::min(next, chunkCount);
    const uint64_t chunks = next > first ? next - first : 0;
    ChunkRun run{};
    run.sampleBase = base;
    run.firstChunk = static_cast<uint32_t>(std::min(first, chunkCount));
    run.samplesPerChunk = e[1];
    base += chunks * e[1];
    run.sampleEnd = base;
    mChunkRuns.push_back(run);
  }
}

// The sync and composition tables are not required: without them every sample is a key sample and
// is shown at its decode time.
bool CMP4Read_atom_trak::HasSampleTables() const {
  return mStts != nullptr && mStsc != nullptr && mStsz != nullptr && mStco != nullptr;
}

uint32_t CMP4Read_atom_trak::SampleCount() const { return mStsz == nullptr ? 0 : mStsz->mSampleCount; }

uint32_t CMP4Read_atom_trak::SampleSize(uint32_t n) const {
  if (mStsz == nullptr || n >= mStsz->mSampleCount) return 0;
  return mStsz->mSampleSize != 0 ? mStsz->mSampleSize : mStsz->mSizes[n];
}

uint32_t CMP4Read_atom_trak::SampleDelta(uint32_t n) const {
  // Finds the first run whose end lies above n: with ends 10 and 15, sample 9 is in the first run
  // and 10 in the second. Runs without samples are passed over, and an n past the last end gives
  // 0.
  const auto run = std::upper_bound(mSttsEnd.begin(), mSttsEnd.end(), uint64_t{n});
  if (run == mSttsEnd.end()) return 0;
  return mStts->mEntries[2 * (run - mSttsEnd.begin()) + 1];
}

// Adds up whole runs until the one holding n. With {10, 40} and {5, 20}, sample 12 starts at 400 +
// 2 * 20 = 440. An n past the last run gives the total duration.
uint64_t CMP4Read_atom_trak::DecodeTime(uint32_t n) const {
  uint64_t time = 0;
  uint64_t first = 0;
  for (size_t i = 0; i < mSttsEnd.size(); ++i) {
    const uint64_t delta = mStts->mEntries[2 * i + 1];
    if (n < mSttsEnd[i]) return time + delta * (n - first);
    time += (mSttsEnd[i] - first) * delta;
    first = mSttsEnd[i];
  }
  return time;
}

int32_t CMP4Read_atom_trak::CompositionOffset(uint32_t n) const {
  const auto run = std::upper_bound(mCttsEnd.begin(), mCttsEnd.end(), uint64_t{n});
  if (run == mCttsEnd.end()) return 0;
  return static_cast<int32_t>(mCtts->mEntries[2 * (run - mCttsEnd.begin()) + 1]);
}

// The shift brings the first picture shown to 0, and anything still before that is held at 0.
// Decode time 80 with offset 40 and shift 80 gives 40.
int64_t CMP4Read_atom_trak::PresentationTime(uint32_t n) const {
  const int64_t decode = static_cast<int64_t>(DecodeTime(n));
  if (mCttsEnd.empty()) return decode;
  return std::max<int64_t>(0, decode + CompositionOffset(n) - mPresentationShift);
}

// For the entries (1, 30) and (4, 10), sample 95 is 5 into the second run, so it has chunk 3 and
// index 5. Runs without samples end where the one before ends and are never chosen.
bool CMP4Read_atom_trak::FindChunk(uint32_t n, ChunkPlace* place) const {
  const auto it = std::upper_bound(mChunkRuns.begin(), mChunkRuns.end(), uint64_t{n},
                                   [](uint64_t v, const ChunkRun& r) { return v < r.sampleEnd; });
  // The second test is needed because the chunk table may promise more samples than the size table
  // holds.
  if (it == mChunkRuns.end() || n >= SampleCount()) {
    CDT_TRACE(3)("invalid sample index for mp4 file!");
    return false;
  }
  // A run with samples has samplesPerChunk > 0 and lies inside "stco".
  const uint64_t inRun = n - it->sampleBase;
  place->chunk = it->firstChunk + inRun / it->samplesPerChunk;
  place->index = inRun % it->samplesPerChunk;
  place->samples = it->samplesPerChunk;
  return true;
}

// The offset is the chunk's start plus the sizes of the samples before n in that chunk. Since they
// lie back to back, one product or one difference of prefix sums is enough.
bool CMP4Read_atom_trak::LocateSample(uint32_t n, int64_t* offset) const {
  ChunkPlace place{};
  if (!FindChunk(n, &place)) return false;
  const uint64_t chunk = place.chunk;
  const uint64_t chunkFirstSample = n - place.index;
  uint64_t before = 0;
  if (mStsz->mSampleSize != 0) {
    before = (n - chunkFirstSample) * mStsz->mSampleSize;
  } else {
    before = mSizePrefix[n] - mSizePrefix[chunkFirstSample];
  }
  *offset = static_cast<int64_t>(mStco->mOffsets[chunk] + before);
  return true;
}

bool CMP4Read_atom_trak::LocateSoundBlock(uint32_t n, int64_t* offset, uint32_t* samples) const {
  ChunkPlace place{};
  if (mSoundFrameBytes == 0 || !FindChunk(n, &place)) return false;
  // A block stops at the chunk's end, as the next chunk may lie elsewhere in the file, at the last
  // sample, or at the block limit, whichever comes first.
  const uint64_t left = std::min<uint64_t>({place.samples - place.index, SampleCount() - uint64_t{n},
                                            kSoundBlockSamples});
  *offset = static_cast<int64_t>(mStco->mOffsets[place.chunk] + place.index * mSoundFrameBytes);
  *samples = static_cast<uint32_t>(left);
  return true;
}

bool CMP4Read_atom_trak::IsKeySample(uint32_t n) const {
  if (mMjpeg || mStss == nullptr) return true;
  // Sample indexes are 0-based and the table is 1-based. Adding in 64 bits keeps the largest index
  // from wrapping to 0.
  return std::binary_search(mStss->mSamples.begin(), mStss->mSamples.end(), uint64_t{n} + 1,
                            [](uint64_t a, uint64_t b) { return a < b; });
}

// Finds the first key sample at or after n and below count, or -1. With entries 1, 31 and 61, n =
// 5 gives 30, and n = 30 gives 30 itself.
int64_t CMP4Read_atom_trak::NextKeySample(int64_t n, int64_t count) const {
  n = std::max<int64_t>(n, 0);
  if (n >= count) return -1;
  if (mMjpeg || mStss == nullptr) return n;
  // "stss" holds 1-based numbers: the first entry above n.
  const auto& keys = mStss->mSamples;
  const auto it = std::lower_bound(keys.begin(), keys.end(), n + 1,
                                   [](uint32_t key, int64_t v) { return int64_t{key} < v; });
  if (it == keys.end() || int64_t{*it} - 1 >= count) return -1;
  return int64_t{*it} - 1;
}

// Finds the last key sample strictly before n, or -1. With entries 1, 31 and 61, n = 30 gives 0
// and n = 31 gives 30.
int64_t CMP4Read_atom_trak::PrevKeySample(int64_t n) const {
  if (n <= 0) return -1;
  if (mMjpeg || mStss == nullptr) return n - 1;
  // The last entry at or below n, i.e. sample index below n.
  const auto& keys = mStss->mSamples;
  auto it = std::upper_bound(keys.begin(), keys.end(), n,
                             [](int64_t v, uint32_t key) { return v < int64_t{key}; });
  while (it != keys.begin()) {
    --it;
    // An entry of 0 names no sample in a 1-based table and would come out as -1, so the search
    // goes on to the one before.
    if (*it != 0) return int64_t{*it} - 1;
  }
  return -1;
}

// Moves to the sample starting nearest to t. A time at or past the end returns false and leaves
// the position alone.
bool CMP4Read_atom_trak::SeekTime(uint64_t t) {
  if (mStts == nullptr) return false;
  uint64_t b = 0;  // start time of the run
  uint64_t s = 0;  // its first sample
  for (uint32_t i = 0; i < mStts->mCount; ++i) {
    const uint64_t count = mStts->mEntries[2 * i];
    const uint64_t delta = mStts->mEntries[2 * i + 1];
    // A run with a duration of 0 covers no time and never matches, so the division below cannot be
    // by zero.
    if (b <= t && t < b + count * delta) {
      // Half a duration is added to round to the nearest start: with {10, 40}, t = 70 gives (20 +
      // 70) / 40 = 2, which starts at 80. A run of one sample is not rounded, so a picture
      // stretched over a gap stays the one found.
      const uint64_t k = count == 1 ? 0 : (delta / 2 + t - b) / delta;
      uint64_t cursor = s + k;
      const uint32_t samples = SampleCount();
      // Rounding up in the last run, or a time table longer than the size table, can lead past the
      // last sample.
      if (cursor >= samples) cursor = samples == 0 ? 0 : samples - 1;
      mCursor = static_cast<uint32_t>(cursor);
      mTime = b + k * delta;
      return true;
    }
    b += count * delta;
    s += count;
  }
  return false;
}

// Places the cursor one past the last sample, with the time at the sum of all runs. The products
// are formed in 64 bits, as a count times a duration can exceed 32.
void CMP4Read_atom_trak::SeekEnd() {
  uint64_t end = 0;
  if (mStts != nullptr) {
    for (uint32_t i = 0; i < mStts->mCount; ++i) end += uint64_t{mStts->mEntries[2 * i]} * mStts->mEntries[2 * i + 1];
  }
  mCursor = SampleCount();
  mTime = end;
}

}  // namespace MP4

/*
 * Encodes a byte string as a QR symbol of error correction level M. Encode cuts the text into runs
 * of one mode, merges runs where that costs fewer bits, writes the bit stream and picks a version
 * that holds it. It then pads the data, adds Reed-Solomon codewords, interleaves the blocks and
 * fills the matrix with the mask of lowest penalty. The steps pass their results on through member
 * buffers, so their order matters, and m_nVersion must be set before CompleteCodewords and
 * BuildMatrix.
 */
#include "qrencoder.h"

#include <cstring>
#include <vector>

namespace {

// Error correction blocks of level M: per version, the EC codewords of each
// block, then (count, data codewords) for the short and the long blocks.
struct BlocksM {
  int ecPerBlock;
  int count1, data1;
  int count2, data2;
};

// Entry 0 is a filler so that the version is the index. Version 8 has two blocks of 38 and two of
// 39 data codewords, 154 in all.
constexpr BlocksM kBlocksM[CQREncoder::kMaxVersion + 1] = {
    {0, 0, 0, 0, 0},
    {10, 1, 16, 0, 0},   {16, 1, 28, 0, 0},   {26, 1, 44, 0, 0},   {18, 2, 32, 0, 0},
    {24, 2, 43, 0, 0},   {16, 4, 27, 0, 0},   {18, 4, 31, 0, 0},   {22, 2, 38, 2, 39},
    {22, 3, 36, 2, 37},  {26, 4, 43, 1, 44},  {30, 1, 50, 4, 51},  {22, 6, 36, 2, 37},
    {22, 8, 37, 1, 38},  {24, 4, 40, 5, 41},  {24, 5, 41, 5, 42},  {28, 7, 45, 3, 46},
    {28, 10, 46, 1, 47}, {26, 9, 43, 4, 44},  {26, 3, 44, 11, 45}, {26, 3, 41, 13, 42},
    {26, 17, 42, 0, 0},  {28, 17, 46, 0, 0},  {28, 4, 47, 14, 48}, {28, 6, 45, 14, 46},
    {28, 8, 47, 13, 48}, {28, 19, 46, 4, 47}, {28, 22, 45, 3, 46}, {28, 3, 45, 23, 46},
    {28, 21, 45, 7, 46}, {28, 19, 47, 10, 48}, {28, 2, 46, 29, 47}, {28, 10, 46, 23, 47},
    {28, 14, 46, 21, 47}, {28, 14, 46, 23, 47}, {28, 12, 47, 26, 48}, {28, 6, 47, 34, 48},
    {28, 29, 46, 14, 47}, {28, 13, 46, 32, 47}, {28, 40, 47, 7, 48}, {28, 18, 47, 31, 48},
};

// Alignment pattern centres per version (row and column coordinates alike).
constexpr int kAlignment[CQREncoder::kMaxVersion + 1][7] = {
    {},
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
};

// Count-indicator lengths: [version group][mode].
constexpr int kCountBits[3][4] = {{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}};
// Count-indicator lengths change at versions 10 and 27, so a stream written for one group is valid
// only for versions of that group.
constexpr int kGroupFirst[3] = {1, 10, 27};
constexpr int kGroupLast[3] = {9, 26, 40};
constexpr int kModeIndicator[4] = {0x1, 0x2, 0x4, 0x8};

// Module byte while the matrix is built.
constexpr uint8_t kDark = 0x01;
// Marks fixed modules, which PlaceData and ApplyMask skip; BuildMatrix strips the flag at the end.
constexpr uint8_t kFunction = 0x02;

int DataCodewords(int version) {
  const BlocksM& b = kBlocksM[version];
  return b.count1 * b.data1 + b.count2 * b.data2;
}

int AlnumValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  switch (c) {
    case ' ': return 36;
    case '$': return 37;
    case '%': return 38;
    case '*': return 39;
    case '+': return 40;
    case '-': return 41;
    case '.': return 42;
    case '/': return 43;
    case ':': return 44;
    default: return -1;
  }
}

// Shift JIS pairs that Kanji mode can carry.
bool IsKanjiPair(uint8_t lead, uint8_t trail) {
  if (trail < 0x40) return false;
  if (lead >= 0x81 && lead <= 0x9F) return lead != 0x9F || trail <= 0xFC;
  if (lead >= 0xE0 && lead <= 0xEB) return lead != 0xEB || trail <= 0xBF;
  return false;
}

// GF(256) with the polynomial 0x11D.
struct Galois {
  // Holds the powers twice over: log values reach 254 each, so Mul can index with a sum up to 508
  // without reducing it modulo 255.
  uint8_t exp[512];
  uint8_t log[256];
  Galois() {
    int x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = static_cast<uint8_t>(x);
      log[x] = static_cast<uint8_t>(i);
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
    for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
    log[0] = 0;
  }
  uint8_t Mul(uint8_t a, uint8_t b) const {
    if (a == 0 || b == 0) return 0;
    return exp[log[a] + log[b]];
  }
};

const Galois& Gf() {
  static const Galois gf;
  return gf;
}

// The monic generator polynomial of `n` EC codewords, highest power first.
struct Generators {
  // Row n holds the n + 1 coefficients of degree n; row 0 stays zero.
  uint8_t poly[31][31];
  Generators() {
    const Galois& gf = Gf();
    std::memset(poly, 0, sizeof(poly));
    for (int n = 1; n <= 30; ++n) {
      uint8_t g[31] = {1};
      for (int i = 0; i < n; ++i) {
        const uint8_t a = gf.exp[i];
        // Multiplies by (x + a), going down so that g[j - 1] is still the old coefficient. For n =
        // 2 the factors 1 and 2 give {1, 3, 2}.
        for (int j = i + 1; j >= 1; --j) g[j] = static_cast<uint8_t>(g[j] ^ gf.Mul(g[j - 1], a));
      }
      std::memcpy(poly[n], g, sizeof(g));
    }
  }
};

const Generators& Gen() {
  static const Generators gen;
  return gen;
}

}  // namespace

CQREncoder::CQREncoder()
    : m_nLevel(kLevelM), m_nVersion(0), m_nMaskingNo(-1), m_nSymbolSize(0),
      m_ncDataCodeWordBit(0), m_nRuns(0), m_nSegments(0) {
  std::memset(m_byModuleData, 0, sizeof(m_byModuleData));
  std::memset(m_nMaskPenalty, 0, sizeof(m_nMaskPenalty));
}

CQREncoder::~CQREncoder() = default;

bool CQREncoder::Encode(const char* text) {
  m_nVersion = 0;
  m_nMaskingNo = -1;
  m_nSymbolSize = 0;
  m_nSegments = 0;
  m_ncDataCodeWordBit = 0;
  if (text == nullptr || *text == '\0') return false;
  // Every byte costs more than one bit, so a longer text cannot fit and its
  // length stays far from int overflow.
  const size_t length = strnlen(text, kMaxDataBits + 1);
  if (length > static_cast<size_t>(kMaxDataBits)) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  if (!ClassifyRuns(bytes, static_cast<int>(length))) return false;

  // Lower versions are tried first. Merging starts again from the original runs in each group,
  // because longer count indicators change which merges pay off.
  for (int group = 0; group < 3; ++group) {
    std::memcpy(m_segments, m_runs, sizeof(Segment) * m_nRuns);
    m_nSegments = m_nRuns;
    MergeSegments(group);
    if (!CountsFit(group) || !WriteStream(bytes, group)) continue;
    // The terminator is left out because it may shrink to nothing: 128 bits need 16 codewords and
    // fit version 1, 129 need 17 and take version 2.
    const int needed = (m_ncDataCodeWordBit + 7) / 8;
    for (int v = kGroupFirst[group]; v <= kGroupLast[group]; ++v) {
      if (DataCodewords(v) >= needed) {
        m_nVersion = v;
        break;
      }
    }
    if (m_nVersion != 0) break;
  }
  if (m_nVersion == 0) {
    m_nSegments = 0;
    return false;
  }
  m_nSymbolSize = 4 * m_nVersion + 17;
  CompleteCodewords();
  BuildMatrix();
  return true;
}

// Run lengths count bytes in every mode. "AB12" gives an alphanumeric run of 2 and a numeric run
// of 2.
bool CQREncoder::ClassifyRuns(const uint8_t* text, int length) {
  m_nRuns = 0;
  for (int i = 0; i < length;) {
    int mode;
    int step = 1;
    // Kanji is tested first and takes both bytes, so a trail byte such as 0x41 is not mistaken for
    // the letter A.
    if (i + 1 < length && IsKanjiPair(text[i], text[i + 1])) {
      mode = kKanji;
      step = 2;
    } else if (text[i] >= '0' && text[i] <= '9') {
      mode = kNumeric;
    } else if (AlnumValue(text[i]) >= 0) {
      mode = kAlphanumeric;
    } else {
      mode = kByte;
    }
    if (m_nRuns > 0 && m_runs[m_nRuns - 1].mode == mode) {
      m_runs[m_nRuns - 1].length += step;
    } else {
      // More runs than the table holds: refuse before writing past it.
      if (m_nRuns == kMaxSegments) return false;
      m_runs[m_nRuns++] = Segment{mode, step};
    }
    i += step;
  }
  return true;
}

// Bits for a segment of n bytes with its mode and count indicators. Five digits in group 0 cost 4
// + 10 + 10 + 7 = 31.
int CQREncoder::SegmentCost(int mode, int n, int group) const {
  int bits = 4 + kCountBits[group][mode];
  switch (mode) {
    case kNumeric: {
      static constexpr int kRest[3] = {0, 4, 7};
      return bits + 10 * (n / 3) + kRest[n % 3];
    }
    case kAlphanumeric:
      return bits + 11 * (n / 2) + 6 * (n % 2);
    case kByte:
      return bits + 8 * n;
    default:
      return bits + 13 * (n / 2);
  }
}

void CQREncoder::RemoveSegment(int index) {
  std::memmove(&m_segments[index], &m_segments[index + 1],
               sizeof(Segment) * (m_nSegments - index - 1));
  --m_nSegments;
}

void CQREncoder::MergeSegments(int group) {
  MergeNumericAlnum(group);
  MergeIntoBytes(group);
}

// Replaces neighbouring numeric and alphanumeric segments by one alphanumeric segment, or lets an
// adjacent byte segment swallow one of them. Each turn either advances i or removes a segment, so
// the loop ends.
void CQREncoder::MergeNumericAlnum(int group) {
  int i = 0;
  while (i + 1 < m_nSegments) {
    const Segment a = m_segments[i];
    const Segment b = m_segments[i + 1];
    const bool mixed = (a.mode == kNumeric && b.mode == kAlphanumeric) ||
                       (a.mode == kAlphanumeric && b.mode == kNumeric);
    if (!mixed) {
      ++i;
      continue;
    }
    // In group 0, "A1" costs 19 + 18 = 37 bits apart and 24 merged, so it merges; a letter beside
    // twelve digits costs 73 apart and 85 merged and stays.
    const int merged = SegmentCost(kAlphanumeric, a.length + b.length, group);
    if (merged >= SegmentCost(a, group) + SegmentCost(b, group)) {
      ++i;
      continue;
    }
    bool joinPrev = i > 0 && m_segments[i - 1].mode == kByte;
    bool joinNext = i + 2 < m_nSegments && m_segments[i + 2].mode == kByte;
    int prevWith = 0, nextWith = 0;
    // Weighs P with A as bytes plus B against P plus the merged segment; on a tie the byte join
    // stands.
    if (joinPrev) {
      const Segment& p = m_segments[i - 1];
      prevWith = SegmentCost(kByte, p.length + a.length, group) + SegmentCost(b, group);
      if (SegmentCost(p, group) + merged < prevWith) joinPrev = false;
    }
    if (joinNext) {
      const Segment& n = m_segments[i + 2];
      nextWith = SegmentCost(a, group) + SegmentCost(kByte, b.length + n.length, group);
      if (SegmentCost(n, group) + merged < nextWith) joinNext = false;
    }
    if (joinPrev && joinNext) {
      // Compare the whole run P, A, B, N; the join with N wins a tie.
      const int totalPrev = prevWith + SegmentCost(m_segments[i + 2], group);
      const int totalNext = SegmentCost(m_segments[i - 1], group) + nextWith;
      // One join at most survives, since each would remove a different member of the pair.
      if (totalPrev < totalNext) joinNext = false; else joinPrev = false;
    }
    if (joinPrev) {
      m_segments[i - 1].length += a.length;
      RemoveSegment(i);
    } else if (joinNext) {
      m_segments[i + 2].length += b.length;
      RemoveSegment(i + 1);
    } else {
      m_segments[i] = Segment{kAlphanumeric, a.length + b.length};
      RemoveSegment(i + 1);
      // The merged segment may touch others of its own mode, as in letters, digits, letters;
      // fusing them saves a header.
      if (i + 1 < m_nSegments && m_segments[i + 1].mode == kAlphanumeric) {
        m_segments[i].length += m_segments[i + 1].length;
        RemoveSegment(i + 1);
      }
      if (i > 0 && m_segments[i - 1].mode == kAlphanumeric) {
        m_segments[i - 1].length += m_segments[i].length;
        RemoveSegment(i);
      }
    }
    // Look again at the pair now standing at i.
  }
}

// Turns a neighbouring pair into bytes when that is cheaper. In group 0, "a12" costs 20 + 21 = 41
// bits apart and 36 as bytes, so it joins; "a123" is 44 either way and stays.
void CQREncoder::MergeIntoBytes(int group) {
  const int header8 = 4 + kCountBits[group][kByte];
  int i = 0;
  while (i + 1 < m_nSegments) {
    const Segment a = m_segments[i];
    const Segment b = m_segments[i + 1];
    const bool prev8 = i > 0 && m_segments[i - 1].mode == kByte;
    const bool next8 = i + 2 < m_nSegments && m_segments[i + 2].mode == kByte;
    int joined = SegmentCost(kByte, a.length + b.length, group);
    // A byte neighbour fuses with the joined segment, so one byte header fewer is paid on that
    // side.
    if (prev8) joined -= header8;
    if (next8) joined -= header8;
    if (joined >= SegmentCost(a, group) + SegmentCost(b, group)) {
      ++i;
      continue;
    }
    m_segments[i] = Segment{kByte, a.length + b.length};
    RemoveSegment(i + 1);
    if (next8) {
      m_segments[i].length += m_segments[i + 1].length;
      RemoveSegment(i + 1);
    }
    if (prev8) {
      m_segments[i - 1].length += m_segments[i].length;
      RemoveSegment(i);
    }
    // Steps back because the grown byte segment may now make a join with its neighbour pay off.
    if (i > 0) --i;
  }
}

bool CQREncoder::CountsFit(int group) const {
  for (int i = 0; i < m_nSegments; ++i) {
    const Segment& s = m_segments[i];
    // Kanji counts characters, the other modes bytes. An 8-bit indicator allows at most 255.
    const int count = s.mode == kKanji ? s.length / 2 : s.length;
    if (count >= (1 << kCountBits[group][s.mode])) return false;
  }
  return true;
}

// Writes count bits, highest first. After an overflow the position stays at -1, so later calls
// fail too until WriteStream resets it.
bool CQREncoder::AppendBits(uint32_t value, int count) {
  if (m_ncDataCodeWordBit < 0 || m_ncDataCodeWordBit + count > kMaxDataBits) {
    m_ncDataCodeWordBit = -1;
    return false;
  }
  for (int i = count - 1; i >= 0; --i) {
    if ((value >> i) & 1) {
      // Only ones are written, so the buffer must start zeroed. Bit position 10 is mask 0x20 of
      // byte 1.
      m_byDataCodeWord[m_ncDataCodeWordBit >> 3] |=
          static_cast<uint8_t>(0x80 >> (m_ncDataCodeWordBit & 7));
    }
    ++m_ncDataCodeWordBit;
  }
  return true;
}

bool CQREncoder::WriteStream(const uint8_t* text, int group) {
  std::memset(m_byDataCodeWord, 0, sizeof(m_byDataCodeWord));
  m_ncDataCodeWordBit = 0;
  int pos = 0;
  for (int s = 0; s < m_nSegments; ++s) {
    const Segment& seg = m_segments[s];
    const uint8_t* p = text + pos;
    const int n = seg.length;
    const int count = seg.mode == kKanji ? n / 2 : n;
    bool ok = AppendBits(kModeIndicator[seg.mode], 4) &&
              AppendBits(static_cast<uint32_t>(count), kCountBits[group][seg.mode]);
    switch (seg.mode) {
      case kNumeric:
        for (int i = 0; ok && i < n; i += 3) {
          const int digits = n - i < 3 ? n - i : 3;
          uint32_t v = 0;
          for (int k = 0; k < digits; ++k) v = v * 10 + (p[i + k] - '0');
          // "12345" is written as 123 in 10 bits and 45 in 7.
          ok = AppendBits(v, digits == 3 ? 10 : digits == 2 ? 7 : 4);
        }
        break;
      case kAlphanumeric:
        for (int i = 0; ok && i < n; i += 2) {
          if (i + 1 < n) {
            // "AB" is 10 * 45 + 11 = 461; the largest pair, 2024, still fits 11 bits. Digits
            // merged in from numeric runs have values here too.
            ok = AppendBits(static_cast<uint32_t>(AlnumValue(p[i]) * 45 + AlnumValue(p[i + 1])), 11);
          } else {
            ok = AppendBits(static_cast<uint32_t>(AlnumValue(p[i])), 6);
          }
        }
        break;
      case kByte:
        for (int i = 0; ok && i < n; ++i) ok = AppendBits(p[i], 8);
        break;
      default:
        for (int i = 0; ok && i + 1 < n; i += 2) {
          uint32_t v = (static_cast<uint32_t>(p[i]) << 8) | p[i + 1];
          // Closes the gap between the two lead-byte ranges, then packs 192 trail values per lead:
          // 0x889F gives 0x075F, then 7 * 192 + 95 = 1439.
          v -= v <= 0x9FFC ? 0x8140 : 0xC140;
          ok = AppendBits(((v >> 8) * 0xC0) + (v & 0xFF), 13);
        }
        break;
    }
    if (!ok) return false;
    pos += n;
  }
  return true;
}

// Divides the data polynomial, shifted up by ecLen, by the generator; the remainder left behind
// the data is the error correction. ecLen must be 1 to 30.
void CQREncoder::ComputeErrorCorrection(const uint8_t* data, int dataLen, int ecLen, uint8_t* ec) {
  const Galois& gf = Gf();
  const uint8_t* g = Gen().poly[ecLen];
  std::memset(m_byRSWork, 0, sizeof(m_byRSWork));
  std::memcpy(m_byRSWork, data, dataLen);
  for (int i = 0; i < dataLen; ++i) {
    const uint8_t coef = m_byRSWork[i];
    if (coef == 0) continue;
    // Starts at 1: g[0] would only clear entry i, which is not read again.
    for (int j = 1; j <= ecLen; ++j) m_byRSWork[i + j] ^= gf.Mul(g[j], coef);
  }
  std::memcpy(ec, m_byRSWork + dataLen, ecLen);
}

void CQREncoder::CompleteCodewords() {
  const int capacityBits = DataCodewords(m_nVersion) * 8;
  // Fewer than four zero bits when space runs out: 126 of 128 bits used leave a terminator of 2.
  const int terminator = capacityBits - m_ncDataCodeWordBit < 4 ? capacityBits - m_ncDataCodeWordBit : 4;
  m_ncDataCodeWordBit += terminator;  // the buffer is zero already
  m_ncDataCodeWordBit = (m_ncDataCodeWordBit + 7) & ~7;
  for (int i = m_ncDataCodeWordBit / 8, k = 0; i < capacityBits / 8; ++i, ++k) {
    m_byDataCodeWord[i] = (k & 1) ? 0x11 : 0xEC;
  }
  m_ncDataCodeWordBit = capacityBits;

  const BlocksM& b = kBlocksM[m_nVersion];
  const int blocks = b.count1 + b.count2;
  uint8_t ec[kMaxBlockBytes];
  std::vector<uint8_t> ecAll(static_cast<size_t>(blocks) * b.ecPerBlock);
  int offsets[128];
  int lengths[128];
  for (int k = 0, off = 0; k < blocks; ++k) {
    lengths[k] = k < b.count1 ? b.data1 : b.data2;
    offsets[k] = off;
    ComputeErrorCorrection(m_byDataCodeWord + off, lengths[k], b.ecPerBlock, ec);
    std::memcpy(&ecAll[static_cast<size_t>(k) * b.ecPerBlock], ec, b.ecPerBlock);
    off += lengths[k];
  }
  int out = 0;
  const int longest = b.count2 ? b.data2 : b.data1;
  // Takes one codeword from each block in turn. In version 8 the round i = 38 reaches only the two
  // 39-codeword blocks.
  for (int i = 0; i < longest; ++i) {
    for (int k = 0; k < blocks; ++k) {
      if (i < lengths[k]) m_byAllCodeWord[out++] = m_byDataCodeWord[offsets[k] + i];
    }
  }
  for (int i = 0; i < b.ecPerBlock; ++i) {
    for (int k = 0; k < blocks; ++k) m_byAllCodeWord[out++] = ecAll[static_cast<size_t>(k) * b.ecPerBlock + i];
  }
}

void CQREncoder::SetFunction(int x, int y, bool dark) {
  m_byModuleData[x][y] = static_cast<uint8_t>(kFunction | (dark ? kDark : 0));
}

void CQREncoder::PlaceFinder(int cx, int cy) {
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int x = cx + dx, y = cy + dy;
      if (x < 0 || y < 0 || x >= m_nSymbolSize || y >= m_nSymbolSize) continue;
      const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
      const int dist = ax > ay ? ax : ay;
      SetFunction(x, y, dist != 2 && dist != 4);
    }
  }
}

void CQREncoder::PlaceAlignment(int cx, int cy) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
      SetFunction(cx + dx, cy + dy, (ax > ay ? ax : ay) != 1);
    }
  }
}

void CQREncoder::PlaceVersionInfo() {
  if (m_nVersion < 7) return;
  int rem = m_nVersion;
  // Polynomial division: when bit 11 is about to shift out, the generator cancels it, leaving a
  // 12-bit remainder.
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
  const int bits = (m_nVersion << 12) | rem;
  for (int i = 0; i < 18; ++i) {
    const bool bit = (bits >> i) & 1;
    // Bit i goes to a block of three by six beside the top-right finder and mirrored by the
    // bottom-left one; bit 0 is at (size - 11, 0).
    const int a = m_nSymbolSize - 11 + i % 3, b = i / 3;
    SetFunction(a, b, bit);
    SetFunction(b, a, bit);
  }
}

void CQREncoder::PlaceFormatInfo(int mask) {
  const int data = (0 << 3) | mask;  // level M is 00
  int rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  // The XOR keeps level M with mask 0, whose bits would all be 0, from becoming a blank strip: it
  // gives 0x5412.
  const int bits = ((data << 10) | rem) ^ 0x5412;
  const int n = m_nSymbolSize;
  auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
  // First copy, bent around the top-left finder; index 6 is skipped in both directions because the
  // timing patterns run there.
  for (int i = 0; i <= 5; ++i) SetFunction(8, i, bit(i));
  SetFunction(8, 7, bit(6));
  SetFunction(8, 8, bit(7));
  SetFunction(7, 8, bit(8));
  for (int i = 9; i < 15; ++i) SetFunction(14 - i, 8, bit(i));
  // Second copy: bits 0 to 7 leftwards from the right edge, bits 8 to 14 down to the bottom edge.
  for (int i = 0; i < 8; ++i) SetFunction(n - 1 - i, 8, bit(i));
  for (int i = 8; i < 15; ++i) SetFunction(8, n - 15 + i, bit(i));
  SetFunction(8, n - 8, true);  // the always-dark module
}

void CQREncoder::PlaceFunctionPatterns() {
  const int n = m_nSymbolSize;
  for (int i = 0; i < n; ++i) {
    SetFunction(6, i, i % 2 == 0);
    SetFunction(i, 6, i % 2 == 0);
  }
  PlaceFinder(3, 3);
  PlaceFinder(n - 4, 3);
  PlaceFinder(3, n - 4);
  const int* centres = kAlignment[m_nVersion];
  int count = 0;
  while (count < 7 && centres[count] != 0) ++count;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      // None over a finder pattern.
      if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0)) continue;
      // Those centred on row or column 6 cover timing modules with the same colours, as every
      // centre coordinate is even.
      PlaceAlignment(centres[i], centres[j]);
    }
  }
  PlaceVersionInfo();
  PlaceFormatInfo(0);  // reserves the format areas; rewritten per mask
}

void CQREncoder::PlaceData() {
  const int n = m_nSymbolSize;
  const int totalBits = (DataCodewords(m_nVersion) +
                         (kBlocksM[m_nVersion].count1 + kBlocksM[m_nVersion].count2) *
                             kBlocksM[m_nVersion].ecPerBlock) * 8;
  int i = 0;
  for (int right = n - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;  // the vertical timing pattern
    // The first pair runs up and the direction alternates. In version 1, right = 20 gives up and
    // 18 down, and the skip over column 6 keeps the rhythm: 8 up, 5 down.
    const bool upward = ((right + 1) & 2) == 0;
    for (int vert = 0; vert < n; ++vert) {
      const int y = upward ? n - 1 - vert : vert;
      for (int j = 0; j < 2; ++j) {
        const int x = right - j;
        // Fixed modules use up no data bit; i advances only on free ones.
        if (m_byModuleData[x][y] & kFunction) continue;
        bool dark = false;
        if (i < totalBits) dark = (m_byAllCodeWord[i >> 3] >> (7 - (i & 7))) & 1;
        m_byModuleData[x][y] = dark ? kDark : 0;  // remainder bits stay light
        ++i;
      }
    }
  }
}

// Flips colours by XOR, so applying the same mask again would undo it; BuildMatrix restores the
// base between masks.
void CQREncoder::ApplyMask(int mask) {
  const int n = m_nSymbolSize;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (m_byModuleData[x][y] & kFunction) continue;
      bool invert;
      switch (mask) {
        case 0: invert = (x + y) % 2 == 0; break;
        case 1: invert = y % 2 == 0; break;
        case 2: invert = x % 3 == 0; break;
        case 3: invert = (x + y) % 3 == 0; break;
        case 4: invert = (x / 3 + y / 2) % 2 == 0; break;
        case 5: invert = x * y % 2 + x * y % 3 == 0; break;
        case 6: invert = (x * y % 2 + x * y % 3) % 2 == 0; break;
        default: invert = ((x + y) % 2 + x * y % 3) % 2 == 0; break;
      }
      if (invert) m_byModuleData[x][y] ^= kDark;
    }
  }
}

namespace {

// Rules 1 and 3 over one row or column of `n` modules (1 dark). Branch-light:
// this runs 16 times per line of every symbol.
int LinePenalty(const uint8_t* line, int n) {
  // 1:1:3:1:1 with four light modules before it, or after it (11 modules),
  // and both sides at once (15 modules), most recent module lowest.
  constexpr uint32_t kLightThenFinder = 0x05D, kFinderThenLight = 0x5D0, kBoth = 0x05D0;
  int score = 0;
  int run = 1;
  uint32_t window = line[0];
  for (int i = 1; i < n; ++i) {
    const int same = line[i] == line[i - 1];
    // A run is charged when it ends: 5 equal modules cost 3, 7 cost 5. The multiplications stand
    // in for branches.
    score += (!same & (run >= 5)) * (run - 2);
    run = same * run + 1;
    window = (window << 1) | line[i];
    // Until 11 modules are read, the window's leading zeros could pass for light modules.
    if (i < 10) continue;
    const uint32_t w11 = window & 0x7FF;
    if (w11 == kLightThenFinder) {
      score += 40;
    } else if (w11 == kFinderThenLight && !(i >= 14 && (window & 0x7FFF) == kBoth)) {
      score += 40;  // not counted already from its light side before
    }
  }
  if (run >= 5) score += run - 2;
  return score;
}

}  // namespace

int CQREncoder::EvaluatePenalty() const {
  const int n = m_nSymbolSize;
  // A row-major copy of the colours keeps the scans sequential.
  uint8_t grid[kMaxSymbolSize * kMaxSymbolSize];
  int dark = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      grid[y * n + x] = m_byModuleData[x][y] & kDark;
      dark += grid[y * n + x];
    }
  }
  int score = 0;
  uint8_t line[kMaxSymbolSize];
  for (int y = 0; y < n; ++y) score += LinePenalty(grid + y * n, n);
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) line[y] = grid[y * n + x];
    score += LinePenalty(line, n);
  }
  for (int y = 0; y + 1 < n; ++y) {
    const uint8_t* row = grid + y * n;
    const uint8_t* next = row + n;
    for (int x = 0; x + 1 < n; ++x) {
      const uint8_t c = row[x];
      // Overlapping squares count separately: a 3 by 3 area of one colour holds four and costs 12.
      if (row[x + 1] == c && next[x] == c && next[x + 1] == c) score += 3;
    }
  }
  const int percent = dark * 100 / (n * n);
  const int away = percent > 50 ? percent - 50 : 50 - percent;
  // Each full 5 percent away from half costs 10: 43 percent dark is 7 away and adds 10.
  score += away / 5 * 10;
  return score;
}

void CQREncoder::BuildMatrix() {
  std::memset(m_byModuleData, 0, sizeof(m_byModuleData));
  PlaceFunctionPatterns();
  PlaceData();

  std::vector<uint8_t> base(sizeof(m_byModuleData));
  std::memcpy(base.data(), m_byModuleData, base.size());
  int best = 0;
  for (int mask = 0; mask < 8; ++mask) {
    std::memcpy(m_byModuleData, base.data(), base.size());
    ApplyMask(mask);
    // The format bits name the mask and count towards the penalty, so they are written before
    // scoring.
    PlaceFormatInfo(mask);
    m_nMaskPenalty[mask] = EvaluatePenalty();
    if (m_nMaskPenalty[mask] < m_nMaskPenalty[best]) best = mask;  // a tie keeps the lower
  }
  m_nMaskingNo = best;
  std::memcpy(m_byModuleData, base.data(), base.size());
  ApplyMask(best);
  PlaceFormatInfo(best);
  // Drops the function flag, so each module of the symbol ends as 0 or 1.
  for (int x = 0; x < m_nSymbolSize; ++x) {
    for (int y = 0; y < m_nSymbolSize; ++y) m_byModuleData[x][y] &= kDark;
  }
}

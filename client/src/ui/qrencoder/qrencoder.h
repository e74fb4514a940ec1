#pragma once
// CQREncoder: turns a text into the module matrix of a QR Code model 2
// symbol at error correction level M (ISO/IEC 18004). Plain data, no
// toolkit; one object per encoding, one thread at a time.
#include <cstdint>

class CQREncoder {
 public:
  // Segment modes, also the index into the count-indicator tables.
  enum Mode : int { kNumeric = 0, kAlphanumeric = 1, kByte = 2, kKanji = 3 };

  struct Segment {
    int mode;
    int length;  // in bytes; two per Kanji character
  };

  static constexpr int kLevelM = 1;
  static constexpr int kMaxVersion = 40;
  static constexpr int kMaxSymbolSize = 4 * kMaxVersion + 17;  // 177
  static constexpr int kMaxDataBytes = 2956;
  static constexpr int kMaxDataBits = kMaxDataBytes * 8;  // 23,648
  static constexpr int kMaxSegments = 2956;
  static constexpr int kMaxCodewords = 3706;
  static constexpr int kMaxBlockBytes = 153;

  CQREncoder();
  virtual ~CQREncoder();
  CQREncoder(const CQREncoder&) = delete;
  CQREncoder& operator=(const CQREncoder&) = delete;

  // Builds the symbol for the NUL-terminated bytes of `text`. False for a
  // null or empty text, for one that no version holds at level M, and for
  // one with more class runs than the segment table holds (nothing is then
  // written past a buffer). On false the object describes no symbol.
  bool Encode(const char* text);

  // Valid after a successful Encode.
  int GetLevel() const { return m_nLevel; }
  int GetVersion() const { return m_nVersion; }
  int GetMaskPattern() const { return m_nMaskingNo; }
  int GetSymbolSize() const { return m_nSymbolSize; }
  // 1 dark, 0 light; x is the column, y the row.
  int GetModule(int x, int y) const { return m_byModuleData[x][y]; }
  int GetSegmentCount() const { return m_nSegments; }
  const Segment& GetSegment(int i) const { return m_segments[i]; }
  // The penalty of each mask as evaluated by the last Encode.
  int GetMaskPenalty(int mask) const { return m_nMaskPenalty[mask]; }

 private:
  struct VersionInfo;

  bool ClassifyRuns(const uint8_t* text, int length);
  bool CountsFit(int group) const;
  void MergeSegments(int group);
  void MergeNumericAlnum(int group);
  void MergeIntoBytes(int group);
  void RemoveSegment(int index);
  int SegmentCost(int mode, int length, int group) const;
  int SegmentCost(const Segment& s, int group) const { return SegmentCost(s.mode, s.length, group); }
  bool WriteStream(const uint8_t* text, int group);
  bool AppendBits(uint32_t value, int count);
  void CompleteCodewords();
  void ComputeErrorCorrection(const uint8_t* data, int dataLen, int ecLen, uint8_t* ec);
  void BuildMatrix();
  void PlaceFunctionPatterns();
  void PlaceFinder(int cx, int cy);
  void PlaceAlignment(int cx, int cy);
  void PlaceVersionInfo();
  void PlaceFormatInfo(int mask);
  void PlaceData();
  void ApplyMask(int mask);
  int EvaluatePenalty() const;
  void SetFunction(int x, int y, bool dark);

  int m_nLevel;
  int m_nVersion;
  int m_nMaskingNo;
  int m_nSymbolSize;
  uint8_t m_byModuleData[kMaxSymbolSize][kMaxSymbolSize];
  uint8_t m_byDataCodeWord[kMaxDataBytes];
  int m_ncDataCodeWordBit;  // -1 after an overflow
  Segment m_runs[kMaxSegments];  // the class runs, before merging
  int m_nRuns;
  Segment m_segments[kMaxSegments];
  int m_nSegments;
  uint8_t m_byAllCodeWord[kMaxCodewords];
  uint8_t m_byRSWork[kMaxBlockBytes];
  int m_nMaskPenalty[8];
};

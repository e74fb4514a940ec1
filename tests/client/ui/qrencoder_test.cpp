// The encoder's segments, versions and limits.
#include "qrencoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Seg = CQREncoder::Segment;

std::unique_ptr<CQREncoder> Encoded(const std::string& text) {
  auto enc = std::make_unique<CQREncoder>();
  EXPECT_TRUE(enc->Encode(text.c_str())) << text;
  return enc;
}

std::vector<std::pair<int, int>> Segments(const CQREncoder& enc) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < enc.GetSegmentCount(); ++i) {
    out.emplace_back(enc.GetSegment(i).mode, enc.GetSegment(i).length);
  }
  return out;
}

TEST(QREncoder, DigitsMakeOneNumericSegmentInVersion1) {
  auto enc = Encoded("01234567");
  EXPECT_EQ(enc->GetLevel(), CQREncoder::kLevelM);
  EXPECT_EQ(enc->GetVersion(), 1);
  EXPECT_EQ(enc->GetSymbolSize(), 21);
  EXPECT_EQ(Segments(*enc), (std::vector<std::pair<int, int>>{{CQREncoder::kNumeric, 8}}));
}

TEST(QREncoder, SegmentsFollowTheCheapestMerge) {
  using V = std::vector<std::pair<int, int>>;
  const int N = CQREncoder::kNumeric, A = CQREncoder::kAlphanumeric, B = CQREncoder::kByte,
            K = CQREncoder::kKanji;
  struct Case {
    const char* text;
    V segments;
  } cases[] = {
      {"hello world", {{B, 11}}},
      {"HELLO WORLD", {{A, 11}}},
      {"ABC123", {{A, 6}}},                        // one alphanumeric run is cheaper
      {"1234567890ABCDEFGHIJ", {{N, 10}, {A, 10}}},  // apart is cheaper
      {"a1A", {{B, 3}}},                           // alphanumeric merge, then absorbed
      {"\x93\xfa\x96\x7b", {{K, 4}}},              // two Kanji
      {"abc\x93", {{B, 4}}},                       // a lone lead byte at the end
      {"a\x93\xfa", {{B, 3}}},                     // a short Kanji run joins the bytes
      {"\xa0\xb0\xff", {{B, 3}}},                  // high bytes outside Kanji pairs
      {"\x9f\xfd", {{B, 2}}},                      // trail byte past the Kanji range
      {"\xeb\xbf", {{K, 2}}},                      // the last Kanji value
      {"\xeb\xc0", {{B, 2}}},
      {"http://x/0123456789012345678901234567890123456789", {{B, 9}, {N, 40}}},
  };
  for (const Case& c : cases) {
    auto enc = Encoded(c.text);
    EXPECT_EQ(Segments(*enc), c.segments) << c.text;
  }
}

TEST(QREncoder, LongestLowerCaseTextFillsVersion40) {
  auto enc = Encoded(std::string(2331, 'q'));
  EXPECT_EQ(enc->GetVersion(), 40);
  EXPECT_EQ(enc->GetSymbolSize(), 177);
  EXPECT_EQ(Segments(*enc), (std::vector<std::pair<int, int>>{{CQREncoder::kByte, 2331}}));
}

TEST(QREncoder, RefusesWhatNoVersionHolds) {
  CQREncoder enc;
  EXPECT_FALSE(enc.Encode(nullptr));
  EXPECT_FALSE(enc.Encode(""));
  EXPECT_FALSE(enc.Encode(std::string(2332, 'q').c_str()));
  EXPECT_FALSE(enc.Encode(std::string(100000, 'q').c_str()));
  EXPECT_FALSE(enc.Encode(std::string(5597, '7').c_str()));
  EXPECT_EQ(enc.GetVersion(), 0);
  EXPECT_EQ(enc.GetSymbolSize(), 0);
  // A refusal leaves the object usable.
  EXPECT_TRUE(enc.Encode(std::string(5596, '7').c_str()));
  EXPECT_EQ(enc.GetVersion(), 40);
}

TEST(QREncoder, MoreClassRunsThanTheTableHoldsFailWithoutOverrun) {
  // Alternating classes give one run per byte: far more than the table's
  // 2,956 runs, and still short enough for the bit limit check to pass
  // the length test.
  std::string text;
  for (int i = 0; i < 7000; ++i) text += (i % 2) ? 'a' : '1';
  CQREncoder enc;
  EXPECT_FALSE(enc.Encode(text.c_str()));
  // Exactly at the table's size the runs fit; the stream is what fails.
  text.resize(2956);
  EXPECT_FALSE(enc.Encode(text.c_str()));
}

TEST(QREncoder, EqualMaskPenaltiesChooseTheLowerMask) {
  // Search a run of texts for one whose best penalty is shared by two masks.
  bool found = false;
  for (int i = 0; i < 5000 && !found; ++i) {
    auto enc = Encoded("T" + std::to_string(i));
    int best = 1 << 30;
    for (int m = 0; m < 8; ++m) best = std::min(best, enc->GetMaskPenalty(m));
    int first = -1, ties = 0;
    for (int m = 0; m < 8; ++m) {
      if (enc->GetMaskPenalty(m) != best) continue;
      if (first < 0) first = m;
      ++ties;
    }
    if (ties < 2) continue;
    found = true;
    EXPECT_EQ(enc->GetMaskPattern(), first);
  }
  EXPECT_TRUE(found);
}

TEST(QREncoder, FunctionPatternsStandWhereTheStandardPutsThem) {
  auto enc = Encoded(std::string(200, 'x'));  // version 10: alignment and version info
  const int n = enc->GetSymbolSize();
  ASSERT_EQ(enc->GetVersion(), 10);
  // Finder corners dark, separators light, timing alternating.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{n - 1, 0}, std::pair{0, n - 1}}) {
    EXPECT_EQ(enc->GetModule(x, y), 1);
  }
  EXPECT_EQ(enc->GetModule(7, 0), 0);
  EXPECT_EQ(enc->GetModule(n - 8, 0), 0);
  for (int i = 8; i < n - 8; ++i) {
    EXPECT_EQ(enc->GetModule(i, 6), i % 2 == 0 ? 1 : 0) << i;
    EXPECT_EQ(enc->GetModule(6, i), i % 2 == 0 ? 1 : 0) << i;
  }
  EXPECT_EQ(enc->GetModule(8, n - 8), 1);  // the dark module
  // Alignment centre at (28, 28): dark centre, light ring, dark border.
  EXPECT_EQ(enc->GetModule(28, 28), 1);
  EXPECT_EQ(enc->GetModule(29, 28), 0);
  EXPECT_EQ(enc->GetModule(30, 28), 1);
  // Version information 10 = 001010 with BCH bits 010011010011, twice.
  const int bits = (10 << 12) | 0x4D3;
  for (int i = 0; i < 18; ++i) {
    const int bit = (bits >> i) & 1;
    EXPECT_EQ(enc->GetModule(n - 11 + i % 3, i / 3), bit) << i;
    EXPECT_EQ(enc->GetModule(i / 3, n - 11 + i % 3), bit) << i;
  }
}

}  // namespace

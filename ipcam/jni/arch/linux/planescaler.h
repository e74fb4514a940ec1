#pragma once
// Downscales one 8-bit picture plane for display: a 2x2 (or 2x1, 1x2) box
// average while the plane is still twice the target or more, then a bilinear
// pass with centres aligned. Pane-sized pictures from 720p and larger cost a
// fraction of a general filter this way. Vector code needs SSSE3; Prepare
// says no on other processors and for any size it does not scale down, and
// the caller takes its general path then. With AVX2 the 2x2 box takes 32
// pixels a step and the bilinear pass 16, to the same values.
#include <cstdint>
#include <vector>

class CPlaneScaler {
 public:
  // Sets up for a sw x sh plane into dw x dh; cheap when the sizes repeat.
  // False when this scaler does not handle the sizes (an upscale on either
  // axis, equal sizes, an empty size) or the processor lacks SSSE3.
  bool Prepare(int sw, int sh, int dw, int dh);
  // Scales with the sizes of the last successful Prepare. Source rows need
  // sw readable bytes; destination rows take whole groups of 8 pixels, so
  // dstStride must be at least dw rounded up to 8.
  void Scale(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride);

  // Off: the SSSE3 steps even where AVX2 exists. For tests; not while scaling.
  static void AllowAvx2ForTest(bool allowed);

 private:
  enum class Halve { kBoth, kAcross, kDown };
  struct Level {
    Halve kind;
    int width, height, stride;
    std::vector<uint8_t> pixels;
  };
  struct Tap {
    int index;   // first source pixel (or row)
    int weight;  // of the next one, in 64ths
  };
  // Two blocks of eight destination pixels, each from one 16-byte source
  // window: the 16 bytes of block 0, then those of block 1.
  struct BlockPair {
    int base[2] = {0, 0};
    alignas(32) uint8_t shuffle[32] = {};
    alignas(32) int8_t weights[32] = {};
  };

  bool BuildBlocks();
  static void HalveRows(Level& level, const uint8_t* src, int srcStride);
  // One vertically blended row across to the destination width.
  void AcrossSsse3(const uint8_t* row, uint8_t* out) const;
  void AcrossAvx2(const uint8_t* row, uint8_t* out) const;

  int m_sw = 0, m_sh = 0, m_dw = 0, m_dh = 0;
  bool m_ok = false;
  int m_bw = 0, m_bh = 0;  // plane size entering the bilinear pass
  std::vector<Level> m_levels;
  std::vector<Tap> m_rows;
  std::vector<BlockPair> m_pairs;
  bool m_oddBlock = false;  // the last pair holds one block
  std::vector<uint8_t> m_row;  // one vertically blended row, padded for the 16-byte windows
};

#include "videodecoder.h"


VideoDecoder::~VideoDecoder() = default;

int VideoDecoder::IsH264IFrame(unsigned char* p) {
  int type = p[0] & 0x1F;
  if (type == 5 || type == 7 || type == 9) return 1;  // IDR slice, SPS, access unit delimiter
  // A non-IDR slice starting at macroblock 0 with slice type 7 (all intra).
  if (type == 1 && p[1] == 0x88) return 1;
  return 0;
}

int VideoDecoder::IsH265IFrame(unsigned char* p) {
  int type = (p[0] & 0x7F) >> 1;
  if (type >= 16 && type <= 21) return 1;  // BLA, IDR, CRA pictures
  if (type >= 32 && type <= 34) return 1;  // VPS, SPS, PPS
  return 0;
}

#pragma once
// A decoder wrapper that keeps a copy of every picture the real decoder gives
// out, in order, and counts the units it was fed; and the PSNR of two
// pictures, to hold them against ffmpeg's own decoding of the same stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "support/media_fixtures.h"
#include "videodecoder.h"

namespace picturetest {

using media_fixtures::RawPicture;

struct PictureStore {
  std::mutex mu;
  std::vector<RawPicture> pictures;  // under mu
  int units = 0;                     // under mu
  size_t keep = 400;                 // pictures copied at most

  int Count() {
    std::lock_guard<std::mutex> lock(mu);
    return static_cast<int>(pictures.size());
  }
  int Units() {
    std::lock_guard<std::mutex> lock(mu);
    return units;
  }
  std::vector<RawPicture> Take() {
    std::lock_guard<std::mutex> lock(mu);
    return pictures;
  }
};

class RecordingDecoder : public VideoDecoder {
 public:
  RecordingDecoder(VideoDecoder* inner, PictureStore* store) : inner_(inner), store_(store) {}
  ~RecordingDecoder() override {
    inner_->Close();
    delete inner_;
  }
  int Create(int w, int h, int codec, int mt) override { return inner_->Create(w, h, codec, mt); }
  int Close() override { return inner_->Close(); }
  int Decode(unsigned char* data, unsigned len, tagVideoDecodeOutputInfo* out) override {
    int r = inner_->Decode(data, len, out);
    Keep(r, out);
    return r;
  }
  int DecodeOnce(unsigned char* data, unsigned len, tagVideoDecodeOutputInfo* out) override {
    int r = inner_->DecodeOnce(data, len, out);
    Keep(r, out);
    return r;
  }
  int GetLastOutputInfo(tagVideoDecodeOutputInfo* out) override { return inner_->GetLastOutputInfo(out); }

 private:
  void Keep(int r, const tagVideoDecodeOutputInfo* out) {
    std::lock_guard<std::mutex> lock(store_->mu);
    ++store_->units;
    if (r != 0 || out == nullptr || out->pData == nullptr || store_->pictures.size() >= store_->keep) return;
    RawPicture p;
    p.width = out->nWidth;
    p.height = out->nHeight;
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    auto plane = [](media_fixtures::Bytes& to, const unsigned char* from, int stride, int w, int h) {
      to.resize(static_cast<size_t>(w) * h);
      for (int row = 0; row < h; ++row) memcpy(to.data() + static_cast<size_t>(row) * w, from + row * stride, w);
    };
    plane(p.y, out->pY, out->nYStride, p.width, p.height);
    plane(p.u, out->pU, out->nUStride, cw, ch);
    plane(p.v, out->pV, out->nVStride, cw, ch);
    store_->pictures.push_back(std::move(p));
  }

  VideoDecoder* inner_;  // owned
  PictureStore* store_;  // not owned
};

// PSNR over the three planes; 99 for equal pictures, 0 for other sizes.
inline double Psnr(const RawPicture& a, const RawPicture& b) {
  if (a.width != b.width || a.height != b.height || a.y.size() != b.y.size() || a.u.size() != b.u.size() ||
      a.v.size() != b.v.size()) {
    return 0;
  }
  double sum = 0;
  size_t n = 0;
  auto add = [&](const media_fixtures::Bytes& x, const media_fixtures::Bytes& y) {
    for (size_t i = 0; i < x.size(); ++i) {
      const double d = static_cast<double>(x[i]) - static_cast<double>(y[i]);
      sum += d * d;
    }
    n += x.size();
  };
  add(a.y, b.y);
  add(a.u, b.u);
  add(a.v, b.v);
  if (sum == 0) return 99;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// The index in `reference` from which `ours` matches picture by picture with
// a PSNR of at least minDb, or -1. The live stream starts somewhere inside
// what ffmpeg decoded, so the first picture of ours is looked up.
inline int FindMatchingRun(const std::vector<RawPicture>& ours, const std::vector<RawPicture>& reference,
                           double minDb, double* worstDb) {
  for (size_t start = 0; start + ours.size() <= reference.size(); ++start) {
    double worst = 99;
    size_t i = 0;
    for (; i < ours.size(); ++i) {
      const double db = Psnr(ours[i], reference[start + i]);
      worst = std::min(worst, db);
      if (db < minDb) break;
    }
    if (i == ours.size()) {
      if (worstDb != nullptr) *worstDb = worst;
      return static_cast<int>(start);
    }
  }
  return -1;
}

// The first picture of `ours` that matches no picture of `reference` with a
// PSNR of at least minDb, each looked up after the last one found; -1 when
// all match. A player that skips ahead leaves pictures out, but shows none
// that the stream does not hold.
inline int FirstUnmatchedInOrder(const std::vector<RawPicture>& ours, const std::vector<RawPicture>& reference,
                                 double minDb) {
  size_t next = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    size_t j = next;
    while (j < reference.size() && Psnr(ours[i], reference[j]) < minDb) ++j;
    if (j == reference.size()) return static_cast<int>(i);
    next = j + 1;
  }
  return -1;
}

}  // namespace picturetest

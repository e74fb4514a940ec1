#pragma once
// A small generator of cloud recordings (stream and datagram forms) and of
// the reader's key, built on libgcrypt so the reader is checked against an
// independent cipher and digest.
#include <gcrypt.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "vumo_cloudreader.h"

namespace cloudrec {

using Bytes = std::vector<uint8_t>;

inline void Le32(Bytes& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

// The lower-case hex MD5 of the key material, as the reader keys Twofish.
inline std::string ReaderKey() {
  static const bool ready = gcry_check_version(nullptr) != nullptr;
  (void)ready;
  uint8_t material[VUMO_CLOUD_KEY_MATERIAL];
  vumocloud_key_material(material);
  uint8_t d[16];
  gcry_md_hash_buffer(GCRY_MD_MD5, d, material, sizeof material);
  std::string hex;
  for (uint8_t b : d) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

// Pads (1..16 bytes of the pad count) and encrypts block by block.
inline Bytes Encrypt(const Bytes& plain, const std::string& key = ReaderKey()) {
  Bytes in = plain;
  uint8_t pad = uint8_t(16 - in.size() % 16);
  in.insert(in.end(), pad, pad);
  gcry_cipher_hd_t h;
  gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_ECB, 0);
  gcry_cipher_setkey(h, key.data(), 32);
  Bytes out(in.size());
  gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size());
  gcry_cipher_close(h);
  return out;
}

struct Frame {
  uint8_t type;  // stream: 1 video, 3 key frame, 2 audio; datagram: 2 video, 1 audio
  uint32_t value32;
  Bytes payload;
  int encrypt_head = 0;  // datagram: how many leading payload bytes are encrypted
};

inline Bytes Payload(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Stream form: frames, then the 24-byte trailer with the index text reversed
// and in order. header: the 4-byte file header of every file but the first.
inline Bytes StreamFile(const std::vector<Frame>& frames, const std::string& index, bool header) {
  Bytes f;
  if (header) Le32(f, 0x00C0FFEE);
  for (const Frame& fr : frames) {
    Le32(f, uint32_t(fr.payload.size()));
    f.push_back(fr.type);
    Le32(f, fr.value32);
    f.insert(f.end(), fr.payload.begin(), fr.payload.end());
  }
  f.insert(f.end(), 8, 0x5A);
  for (int i = 7; i >= 0; --i) f.push_back(uint8_t(index[i]));
  f.insert(f.end(), index.begin(), index.begin() + 8);
  return f;
}

// One datagram-form frame: total length, type, value32, flag, E, body.
inline Bytes DgramFrame(const Frame& fr) {
  Bytes body;
  uint32_t e = 0;
  if (fr.encrypt_head > 0) {
    body = Encrypt(Bytes(fr.payload.begin(), fr.payload.begin() + fr.encrypt_head));
    e = uint32_t(body.size());
    body.insert(body.end(), fr.payload.begin() + fr.encrypt_head, fr.payload.end());
  } else {
    body = fr.payload;
  }
  Bytes f;
  Le32(f, uint32_t(14 + body.size()));
  f.push_back(fr.type);
  Le32(f, fr.value32);
  f.push_back(fr.encrypt_head > 0 ? 1 : 0);
  Le32(f, e);
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

inline const Bytes& GapMarker() {
  static const Bytes m = {0, 0, 0, 0, 0, 0, 0, 0, 'v', 'u', 'm', 'o', 'l', 'o', 'a', 'v'};
  return m;
}

// Cuts bytes into blocks of 1 .. max_block bytes at random; small blocks
// are common so that length words get split too.
inline std::vector<Bytes> Split(const Bytes& all, std::mt19937& rng, size_t max_block) {
  std::vector<Bytes> out;
  size_t at = 0;
  while (at < all.size()) {
    size_t n = rng() % 4 == 0 ? 1 + rng() % 5 : 1 + rng() % max_block;
    n = std::min(n, all.size() - at);
    out.emplace_back(all.begin() + long(at), all.begin() + long(at + n));
    at += n;
  }
  return out;
}

}  // namespace cloudrec

// Cloud snapshots against an independent builder (libgcrypt MD5 and
// Twofish), lying lengths, and random bytes.
#include <gcrypt.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/dbg_capture.h"
#include "vumo_cloudreader.h"
#include "vumooqtvideo.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 16-byte MD5 of the key material is written out as 32 lower-case hex characters, and those
// characters themselves, not the 16 raw bytes, serve as the 256-bit Twofish key.
std::string ReaderKey() {
  uint8_t material[VUMO_CLOUD_KEY_MATERIAL];
  vumocloud_key_material(material);
  // libgcrypt wants its version check made before other calls; the static runs it once, on the
  // first key asked for.
  static bool ready = gcry_check_version(nullptr) != nullptr;
  (void)ready;
  uint8_t d[16];
  gcry_md_hash_buffer(GCRY_MD_MD5, d, material, sizeof material);
  std::string hex;
  for (uint8_t b : d) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

Bytes Encrypt(const Bytes& plain) {
  Bytes in = plain;
  // The pad is 1 to 16 bytes, each holding the pad length: 20 bytes get twelve 12s and become 32,
  // while 16 bytes get a whole extra block. The last plain byte therefore tells how many bytes to
  // strip.
  uint8_t pad = uint8_t(16 - in.size() % 16);
  in.insert(in.end(), pad, pad);
  gcry_cipher_hd_t h;
  EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_ECB, 0), 0u);
  std::string key = ReaderKey();
  EXPECT_EQ(gcry_cipher_setkey(h, key.data(), 32), 0u);
  Bytes out(in.size());
  gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size());
  gcry_cipher_close(h);
  return out;
}

void Le32(Bytes& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

// head: encrypted part (plain bytes) or empty; rest in clear.
Bytes Snapshot(const Bytes& head, const Bytes& rest, const std::string& url) {
  Bytes enc = head.empty() ? Bytes{} : Encrypt(head);
  Bytes body = enc;
  body.insert(body.end(), rest.begin(), rest.end());
  // Ten header bytes, the data, four extra bytes, the url and a 25-byte trailer. A 20-byte head
  // (32 enciphered), a 50-byte rest and the url "u" give 10 + 82 + 4 + 1 + 25 = 122; with no data
  // and no url the sum is 39.
  uint32_t total = uint32_t(10 + body.size() + 4 + url.size() + 25);
  Bytes f;
  Le32(f, total);
  f.push_back(7);                    // snap_kind
  f.push_back(head.empty() ? 0 : 1);  // encrypt flag
  Le32(f, uint32_t(enc.size()));
  f.insert(f.end(), body.begin(), body.end());
  f.insert(f.end(), {'x', 'y', 'z', 'w'});
  f.insert(f.end(), url.begin(), url.end());
  f.push_back(3);  // snap_flag
  Le32(f, 11);
  Le32(f, 22);
  // The low word goes first, so the two words read back as 0x1122334455667788.
  Le32(f, 0x55667788u);
  Le32(f, 0x11223344u);
  Le32(f, 33);
  Le32(f, uint32_t(url.size()));
  return f;
}

TEST(CloudSnap, DecodesPlainAndEncryptedSnapshots) {
  Bytes head(20, 'h'), rest(50, 'r');
  // Both rounds carry 70 bytes of data, but only the second enciphers the first 20, so there the
  // result must join the deciphered head, without its padding, to the clear rest.
  for (bool encrypted : {false, true}) {
    Bytes file = Snapshot(encrypted ? head : Bytes{}, encrypted ? rest : Bytes(70, 'p'), "rec/url/1");
    vumocloud_snap s;
    ASSERT_EQ(vumoclouddecodesnap(file.data(), int32_t(file.size()), &s), 0) << encrypted;
    Bytes want = encrypted ? head : Bytes(70, 'p');
    if (encrypted) want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(Bytes(s.snap_data, s.snap_data + s.snap_data_len), want);
    EXPECT_STREQ(s.record_url, "rec/url/1");
    EXPECT_EQ(s.record_url_len, 9u);
    EXPECT_EQ(s.file_header, file.size());
    EXPECT_EQ(s.snap_kind, 7);
    EXPECT_EQ(memcmp(s.snap_extra, "xyzw", 4), 0);
    EXPECT_EQ(s.snap_flag, 3);
    EXPECT_EQ(s.snap_value1, 11u);
    EXPECT_EQ(s.snap_value2, 22u);
    EXPECT_EQ(s.snap_value64, 0x1122334455667788ull);
    EXPECT_EQ(s.snap_value3, 33u);
    EXPECT_EQ(vumocloudfreesnap(&s), 0);
  }
}

TEST(CloudSnap, RefusesLyingSnapshots) {
  Bytes good = Snapshot(Bytes(20, 'h'), Bytes(50, 'r'), "u");
  // Copies the good file and overwrites four bytes at an offset, low byte first. Offset 0 holds
  // the total, 6 the enciphered length, and the last four bytes the url length.
  auto with = [&](size_t at, uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    int32_t size;
  } cases[] = {
      {"shorter than a header and trailer", Bytes(38, 0), 38},
      {"total beyond the bytes", with(0, uint32_t(good.size() + 1)), int32_t(good.size())},
      {"total below 39", with(0, 38), int32_t(good.size())},
      {"url longer than the file", with(good.size() - 4, uint32_t(good.size())), int32_t(good.size())},
      {"encrypted length beyond the data", with(6, 4096), int32_t(good.size())},
      {"encrypted length not whole blocks", with(6, 20), int32_t(good.size())},
      {"encrypted length zero while encrypted", with(6, 0), int32_t(good.size())},
  };
  for (const Case& c : cases) {
    // Left uninitialised, so the null pointers checked below must have been written by the decoder
    // although it refused the file.
    vumocloud_snap s;
    EXPECT_EQ(vumoclouddecodesnap(c.file.data(), c.size, &s), -1) << c.name;
    EXPECT_EQ(s.snap_data, nullptr) << c.name;
    EXPECT_EQ(s.record_url, nullptr) << c.name;
  }
  vumocloud_snap s;
  EXPECT_EQ(vumoclouddecodesnap(nullptr, 10, &s), -1);
  EXPECT_EQ(vumoclouddecodesnap(good.data(), -1, &s), -1);
  EXPECT_EQ(vumoclouddecodesnap(good.data(), int32_t(good.size()), nullptr), -1);
}

TEST(CloudSnap, AWrongKeyIsRefused) {
  // A block that decrypts to a last byte of 200 under the reader key.
  Bytes file = Snapshot(Bytes(16, 'h'), {}, "u");
  // 200 cannot be a pad length for 16-byte blocks. ECB enciphers each block by itself, so this one
  // can replace the second block, at 10 + 16, and still decipher to sixteen 200s.
  Bytes pad_free(16, 200);
  gcry_cipher_hd_t h;
  ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_ECB, 0), 0u);
  std::string key = ReaderKey();
  gcry_cipher_setkey(h, key.data(), 32);
  Bytes block(16);
  gcry_cipher_encrypt(h, block.data(), 16, pad_free.data(), 16);
  gcry_cipher_close(h);
  memcpy(file.data() + 10 + 16, block.data(), 16);  // the pad block
  DbgCapture log;
  vumocloud_snap s;
  EXPECT_EQ(vumoclouddecodesnap(file.data(), int32_t(file.size()), &s), -1);
  EXPECT_TRUE(log.Has("snap_file_reader key is not matched")) << log.Dump();
}

TEST(CloudSnap, RandomBytesNeverUpsetTheDecoder) {
  std::mt19937 r(5);
  Bytes good = Snapshot(Bytes(20, 'h'), Bytes(50, 'r'), "url");
  for (int i = 0; i < 20000; ++i) {
    Bytes b = good;
    int flips = 1 + int(r() % 4);
    for (int k = 0; k < flips; ++k) b[r() % b.size()] = uint8_t(r());
    // Also cuts the file anywhere from 0 bytes to its full length, so the stored total often
    // reaches beyond the bytes given.
    int32_t size = int32_t(r() % (b.size() + 1));
    vumocloud_snap s;
    if (vumoclouddecodesnap(b.data(), size, &s) == 0) {
      EXPECT_LE(s.snap_data_len, uint32_t(size));
      vumocloudfreesnap(&s);
    }
  }
}

}  // namespace

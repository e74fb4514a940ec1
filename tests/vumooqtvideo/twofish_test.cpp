/*
 * Checks a Twofish library layer by layer: single blocks against fixed vectors, whole-block loops
 * against libgcrypt, then padding, and last the framed format that puts a 16-byte header before
 * the data. Libgcrypt serves as the independent second implementation, so an error that encryption
 * and decryption share still shows. Contexts come from the Ctx wrapper, and the random inputs use
 * fixed seeds, so a failure repeats. The refusal tests also pin the return codes: the block and
 * framed calls return 0, the pad calls -1.
 */
#include "twofish.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits a byte and ignores an odd last digit. std::stoi throws when a pair does not
// start with a hex digit, so a mistyped vector ends the test.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes Random(std::mt19937& rng, size_t n) {
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Owns one context and frees it on destruction, so hand it on by reference. A temporary lives
// until the end of its full expression, long enough for Encrypt(Ctx(key), block) or for reading
// ctx->key from it.
struct Ctx {
  explicit Ctx(const Bytes& key) : ctx(twofish_ctx_create(key.data(), static_cast<int>(key.size()))) {}
  Ctx(const uint8_t* key, int len) : ctx(twofish_ctx_create(key, len)) {}
  ~Ctx() { twofish_ctx_free(ctx); }
  twofish_ctx* ctx;
};

Bytes Encrypt(const Ctx& c, const Bytes& block) {
  Bytes out(16);
  EXPECT_EQ(twofish_block_encrypt(block.data(), out.data(), 16, c.ctx), 16);
  return out;
}

// libgcrypt's Twofish-256 in the given mode with a zero IV.
Bytes Gcrypt(const Bytes& key, const Bytes& data, int mode, unsigned flags, bool encrypt) {
  // libgcrypt wants gcry_check_version called before its other functions; the static makes that
  // happen once, on first use.
  static bool ready = gcry_check_version(nullptr) != nullptr;
  EXPECT_TRUE(ready);
  gcry_cipher_hd_t h;
  EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, mode, flags), 0u);
  EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
  // ECB has no chaining and so takes no IV.
  if (mode != GCRY_CIPHER_MODE_ECB) {
    uint8_t iv[16] = {0};
    EXPECT_EQ(gcry_cipher_setiv(h, iv, 16), 0u);
  }
  // No padding is added in the modes used here, and stealing keeps the length too, so output and
  // input have equal size.
  Bytes out(data.size());
  gcry_error_t err = encrypt ? gcry_cipher_encrypt(h, out.data(), out.size(), data.data(), data.size())
                             : gcry_cipher_decrypt(h, out.data(), out.size(), data.data(), data.size());
  EXPECT_EQ(err, 0u) << gcry_strerror(err);
  gcry_cipher_close(h);
  return out;
}

// Runs first: the process-wide tables are built by whichever thread comes first.
TEST(Twofish, FirstContextsFromSeveralThreadsAgree) {
  // The expected block is a fixed vector, so four threads that agree on wrongly built tables still
  // fail.
  Bytes key = FromHex("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF");
  std::vector<Bytes> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      Ctx c(key);
      // Each thread writes only its own element and the results are read after the joins, so no
      // lock is needed.
      results[i] = Encrypt(c, Bytes(16, 0));
    });
  for (auto& t : threads) t.join();
  for (const Bytes& r : results) EXPECT_EQ(r, FromHex("37527BE0052334B89F0CFCCAE87CFA20"));
}

TEST(Twofish, PublishedVectorsFor256BitKeys) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
       "57FF739D4DC92C1BD7FC01700CC8216F"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "00000000000000000000000000000000",
       "37527BE0052334B89F0CFCCAE87CFA20"},
  };
  for (const Case& c : cases) {
    Ctx ctx(FromHex(c.key));
    ASSERT_NE(ctx.ctx, nullptr);
    EXPECT_EQ(Encrypt(ctx, FromHex(c.plain)), FromHex(c.cipher)) << c.key;
    Bytes back(16);
    EXPECT_EQ(twofish_block_decrypt(FromHex(c.cipher).data(), back.data(), 16, ctx.ctx), 16);
    EXPECT_EQ(back, FromHex(c.plain));
  }
}

TEST(Twofish, AgreesWithLibgcryptOnRandomKeysAndBlocks) {
  std::mt19937 rng(20150820);
  for (int i = 0; i < 64; ++i) {
    // The data grows from one to five blocks with i: 16 bytes at i = 0, 80 at i = 4, then 16 again
    // at i = 5.
    Bytes key = Random(rng, 32), data = Random(rng, 16 * (1 + i % 5));
    Ctx ctx(key);
    Bytes mine(data.size()), back(data.size());
    ASSERT_EQ(vumocrypt_encrypt_blocks(data.data(), mine.data(), static_cast<int>(data.size()), 16, ctx.ctx),
              static_cast<int>(data.size()));
    EXPECT_EQ(mine, Gcrypt(key, data, GCRY_CIPHER_MODE_ECB, 0, true));
    ASSERT_EQ(vumocrypt_decrypt_blocks(mine.data(), back.data(), static_cast<int>(mine.size()), 16, ctx.ctx),
              static_cast<int>(data.size()));
    EXPECT_EQ(back, data);
  }
}

TEST(Twofish, ShortKeysRepeatAndLongKeysAreCut) {
  Bytes three = {1, 2, 3};
  Bytes cycled;
  // The 3-byte key is repeated to 32 bytes: index 30 is 30 % 3 = 0, so byte 1, and index 31 is
  // byte 2. The last two checks of this test look for just these in the context's key.
  for (int i = 0; i < 32; ++i) cycled.push_back(three[i % 3]);
  Bytes forty(40);
  for (int i = 0; i < 40; ++i) forty[i] = static_cast<uint8_t>(i * 7);
  Bytes block(16, 0x5A);
  EXPECT_EQ(Encrypt(Ctx(three), block), Encrypt(Ctx(cycled), block));
  // Bytes 32 to 39 of the long key must have no effect, so its first 32 bytes alone give the same
  // cipher text.
  EXPECT_EQ(Encrypt(Ctx(forty), block), Encrypt(Ctx(Bytes(forty.begin(), forty.begin() + 32)), block));
  EXPECT_EQ(Ctx(three).ctx->key[30], 1);
  EXPECT_EQ(Ctx(three).ctx->key[31], 2);
}

TEST(Twofish, LengthZeroTakesTheDefaultKeySetting) {
  Bytes block(16, 0x11);
  uint8_t builtin[32];
  vumo_cipher_default_key(builtin);
  EXPECT_EQ(Encrypt(Ctx(nullptr, 0), block), Encrypt(Ctx(Bytes(builtin, builtin + 32)), block));

  // The process id in the name keeps test processes running at the same time out of each other's
  // profile.
  auto dir = std::filesystem::temp_directory_path() / ("vumo_key_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  platform::SetAppProfilePath((dir / "profile.ini").string());
  const std::string hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  ASSERT_TRUE(platform::AppProfile().WriteString("vumooqtvideo", "CipherDefaultKey", hex));
  // The same call gave the built-in key above: the setting is looked up when a context is created,
  // so a change takes effect on the next one without a restart.
  EXPECT_EQ(Encrypt(Ctx(nullptr, 0), block), Encrypt(Ctx(FromHex(hex)), block));
  // A malformed setting keeps the built-in key.
  ASSERT_TRUE(platform::AppProfile().WriteString("vumooqtvideo", "CipherDefaultKey", "zz"));
  EXPECT_EQ(Encrypt(Ctx(nullptr, 0), block), Encrypt(Ctx(Bytes(builtin, builtin + 32)), block));
  platform::SetAppProfilePath("");
  std::filesystem::remove_all(dir);
}

// The pad is 16 - len % 16 bytes, each holding that count: 33 leaves 1 over and gets 15, while 32
// gets a whole block of 16. There is thus at least one pad byte for unpadding to read.
TEST(Twofish, PadAppendsItsCount) {
  struct Case {
    int len, added, value;
  } cases[] = {{32, 16, 16}, {33, 15, 15}, {0, 16, 16}, {47, 1, 1}};
  for (const Case& c : cases) {
    // Room for the largest pad of 16 and one guard byte after it; 0xAA is none of the expected pad
    // values, so an untouched byte can be told from a written one.
    Bytes buf(c.len + 17, 0xAA);
    int len = c.len;
    ASSERT_EQ(vumocrypt_pad(buf.data(), &len, 16), 0);
    EXPECT_EQ(len, c.len + c.added);
    for (int i = c.len; i < len; ++i) EXPECT_EQ(buf[i], c.value) << c.len;
    EXPECT_EQ(buf[len], 0xAA) << "wrote past the pad";
  }
  int len = -1;
  uint8_t b[16];
  EXPECT_EQ(vumocrypt_pad(b, &len, 16), -1);
  EXPECT_EQ(vumocrypt_pad(nullptr, &len, 16), -1);
}

TEST(Twofish, EcbLoopsWholeBlocksAndZeroCompletesTheLast) {
  Ctx ctx(Bytes(32, 9));
  Bytes data(48);
  // The first and third blocks are equal and the middle one is zero. Without chaining, equal plain
  // blocks give equal cipher blocks, which the comparison below relies on.
  for (int i = 0; i < 16; ++i) data[i] = data[32 + i] = static_cast<uint8_t>(i);
  Bytes out(48);
  EXPECT_EQ(vumocrypt_encrypt_blocks(data.data(), out.data(), 48, 16, ctx.ctx), 48);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, out.begin() + 32));

  Bytes twenty(20, 0x42), padded(32, 0);
  std::copy(twenty.begin(), twenty.end(), padded.begin());
  Bytes a(32), b(32);
  // 20 bytes are encrypted as two blocks, the last 12 bytes taken as zero, and the return value is
  // 32. The output buffer must therefore hold the length rounded up to 16.
  EXPECT_EQ(vumocrypt_encrypt_blocks(twenty.data(), a.data(), 20, 16, ctx.ctx), 32);
  EXPECT_EQ(vumocrypt_encrypt_blocks(padded.data(), b.data(), 32, 16, ctx.ctx), 32);
  EXPECT_EQ(a, b);

  EXPECT_EQ(vumocrypt_encrypt_blocks(data.data(), out.data(), 0, 16, ctx.ctx), 0);
  EXPECT_EQ(vumocrypt_encrypt_blocks(data.data(), out.data(), -16, 16, ctx.ctx), 0);
  EXPECT_EQ(vumocrypt_encrypt_blocks(data.data(), out.data(), 16, 8, ctx.ctx), 0);
  EXPECT_EQ(vumocrypt_decrypt_blocks(nullptr, out.data(), 16, 16, ctx.ctx), 0);
  EXPECT_EQ(twofish_block_encrypt(data.data(), out.data(), 15, ctx.ctx), 0);
}

TEST(Twofish, BodyRoundTripAndWrongKeyIsRefusedByThePadCheck) {
  std::mt19937 rng(7);
  Bytes body = Random(rng, 37);
  Bytes buf(body);
  // Padding works in place, so the buffer needs up to 16 spare bytes; here 37 bytes get 11 more
  // and become 48.
  buf.resize(body.size() + 16);
  int len = static_cast<int>(body.size());
  ASSERT_EQ(vumocrypt_pad(buf.data(), &len, 16), 0);
  Ctx right(Bytes(32, 'k'));
  Bytes enc(len), dec(len);
  ASSERT_EQ(vumocrypt_encrypt_blocks(buf.data(), enc.data(), len, 16, right.ctx), len);
  ASSERT_EQ(vumocrypt_decrypt_blocks(enc.data(), dec.data(), len, 16, right.ctx), len);
  int dec_len = len;
  ASSERT_EQ(vumocrypt_unpad_checked(dec.data(), &dec_len), 0);
  EXPECT_EQ(Bytes(dec.begin(), dec.begin() + dec_len), body);

  int refused = 0;
  for (int k = 0; k < 20; ++k) {
    Ctx wrong(Random(rng, 32));
    // Decryption itself succeeds with a wrong key and returns the full length; only the pad can
    // give the error away.
    ASSERT_EQ(vumocrypt_decrypt_blocks(enc.data(), dec.data(), len, 16, wrong.ctx), len);
    int l = len;
    if (vumocrypt_unpad_checked(dec.data(), &l) != 0)
      ++refused;
    else
      EXPECT_NE(Bytes(dec.begin(), dec.begin() + l), body);
  }
  // A random last byte falls in 1 to 16 in 16 of 256 cases, so about one wrong key in twenty may
  // get through the pad check. The limit leaves room for five, and those must still yield a
  // different body.
  EXPECT_GE(refused, 15);
}

// The plain form accepts any of these counts that fits the length; the checked form also wants
// whole blocks and a last byte of at most 16. So 17 bytes of value 1 pass the first and fail the
// second.
TEST(Twofish, UnpadRefusesCountsItCannotHonour) {
  struct Case {
    Bytes data;
    int checked;  // result of the checked form
    int plain;    // result of vumocrypt_unpad
  } cases[] = {
      {Bytes(16, 16), 0, 0},
      {Bytes(16, 17), -1, -1},          // count above the length
      {Bytes(32, 200), -1, -1},
      {Bytes(17, 1), -1, 0},            // not whole blocks
      {Bytes(8, 2), -1, 0},             // below one block
      {Bytes(32, 17), -1, 0},           // last byte above 16
  };
  for (const Case& c : cases) {
    Bytes a = c.data, b = c.data;
    int la = static_cast<int>(a.size()), lb = la;
    EXPECT_EQ(vumocrypt_unpad_checked(a.data(), &la), c.checked);
    EXPECT_EQ(vumocrypt_unpad(b.data(), &lb), c.plain);
    // A refusal must leave both the buffer and the length as they were; each form works on its own
    // copy so that one cannot hide a change by the other.
    if (c.checked != 0) {
      EXPECT_EQ(a, c.data);
      EXPECT_EQ(la, static_cast<int>(c.data.size()));
    }
    if (c.plain != 0) {
      EXPECT_EQ(b, c.data);
      EXPECT_EQ(lb, static_cast<int>(c.data.size()));
    }
  }
  int len = 0;
  uint8_t x = 0;
  EXPECT_EQ(vumocrypt_unpad(&x, &len), -1);
}

TEST(Twofish, FramedSizesAndRoundTrips) {
  Bytes key = FromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  Ctx ctx(key);
  std::mt19937 rng(3);
  for (int len = 1; len <= 100; ++len) {
    for (int hex = 0; hex < 2; ++hex) {
      Bytes plain = Random(rng, len);
      // The frame is the data plus a 16-byte header, doubled for hex: 20 bytes become 36, or 72 as
      // text.
      Bytes framed(2 * (len + 16) + 16);
      int n = twofish_encrypt_framed(plain.data(), framed.data(), len, hex, ctx.ctx);
      ASSERT_EQ(n, hex ? 2 * (len + 16) : len + 16) << len;
      Bytes copy(framed.begin(), framed.begin() + n);
      Bytes back(len + 16);
      ASSERT_EQ(twofish_decrypt_framed(framed.data(), back.data(), n, hex, ctx.ctx), len) << len << " " << hex;
      EXPECT_EQ(Bytes(back.begin(), back.begin() + len), plain) << len;
      EXPECT_TRUE(std::equal(copy.begin(), copy.end(), framed.begin())) << "input modified";
    }
  }
  uint8_t plain[20] = {0};
  // With a null output the result is kept in the context's output field and only its length is
  // returned.
  EXPECT_EQ(twofish_encrypt_framed(plain, nullptr, 20, 0, ctx.ctx), 36);
  EXPECT_EQ(twofish_encrypt_framed(plain, nullptr, 20, 1, ctx.ctx), 72);
  // Copied out first, because the decryption below also has a null output and puts its result in
  // the same field.
  Bytes text(ctx.ctx->output, ctx.ctx->output + 72);
  for (uint8_t ch : text) EXPECT_TRUE(isxdigit(ch) && !isupper(ch));
  ASSERT_EQ(twofish_decrypt_framed(text.data(), nullptr, 72, 1, ctx.ctx), 20);
  EXPECT_EQ(Bytes(ctx.ctx->output, ctx.ctx->output + 20), Bytes(20, 0));
  twofish_free_output(ctx.ctx);
  EXPECT_EQ(ctx.ctx->output, nullptr);
}

// The stream is header || data in CBC with a zero IV; a partial last block is
// stolen the way libgcrypt's CBC-CTS does when it is partial.
TEST(Twofish, FramedStreamIsCbcWithCiphertextStealing) {
  Bytes key(32, 0x33);
  Ctx ctx(key);
  // With the header, 16 and 32 end on a block boundary, while 20 and 45 make 36 and 61 bytes and
  // so leave tails of 4 and 13.
  for (int len : {16, 20, 32, 45}) {
    Bytes plain(len, 0x61), framed(len + 16);
    ASSERT_EQ(twofish_encrypt_framed(plain.data(), framed.data(), len, 0, ctx.ctx), len + 16);
    bool partial = len % 16 != 0;
    // libgcrypt's stealing mode swaps the last two blocks even when the data is whole blocks,
    // which this format does not do, so the flag is set for partial tails only.
    Bytes stream = Gcrypt(key, framed, GCRY_CIPHER_MODE_CBC, partial ? GCRY_CIPHER_CBC_CTS : 0, false);
    // Header bytes 4 to 7 hold the data length, lowest byte first: 20 is 0x14, 0, 0, 0. The eight
    // bytes after it are the magic, its closing zero included.
    EXPECT_EQ(stream[4] | stream[5] << 8 | stream[6] << 16 | stream[7] << 24, len);
    EXPECT_EQ(memcmp(stream.data() + 8, "TwoFish\0", 8), 0);
    EXPECT_EQ(Bytes(stream.begin() + 16, stream.end()), plain) << len;
  }
}

TEST(Twofish, FramedDecryptionRefusesBadInput) {
  Ctx ctx(Bytes(32, 1));
  Bytes plain(20, 7), framed(36), out(64);
  ASSERT_EQ(twofish_encrypt_framed(plain.data(), framed.data(), 20, 0, ctx.ctx), 36);
  for (int i = 0; i < 16; ++i) {
    Bytes bad = framed;
    bad[i] ^= 0x01;
    // With stealing the header block's cipher text is also the chain input of
    // the tail; either way the magic no longer matches.
    EXPECT_EQ(twofish_decrypt_framed(bad.data(), out.data(), 36, 0, ctx.ctx), 0) << i;
  }
  // Input shorter than the header, empty or null is refused with 0, as are a length below 1 and a
  // null context when encrypting.
  EXPECT_EQ(twofish_decrypt_framed(framed.data(), out.data(), 15, 0, ctx.ctx), 0);
  EXPECT_EQ(twofish_decrypt_framed(framed.data(), out.data(), 0, 0, ctx.ctx), 0);
  EXPECT_EQ(twofish_decrypt_framed(nullptr, out.data(), 36, 0, ctx.ctx), 0);
  EXPECT_EQ(twofish_encrypt_framed(plain.data(), out.data(), 0, 0, ctx.ctx), 0);
  EXPECT_EQ(twofish_encrypt_framed(plain.data(), out.data(), -4, 0, ctx.ctx), 0);
  EXPECT_EQ(twofish_encrypt_framed(plain.data(), out.data(), 20, 0, nullptr), 0);

  Bytes hex(72 + 1);
  ASSERT_EQ(twofish_encrypt_framed(plain.data(), hex.data(), 20, 1, ctx.ctx), 72);
  EXPECT_EQ(twofish_decrypt_framed(hex.data(), out.data(), 71, 1, ctx.ctx), 0) << "odd hex";
  hex[10] = 'g';
  EXPECT_EQ(twofish_decrypt_framed(hex.data(), out.data(), 72, 1, ctx.ctx), 0) << "not hex";

  // A length field larger than the data yields only what is there.
  Bytes big(16 + 16, 0);
  Bytes enc(32);
  ASSERT_EQ(twofish_encrypt_framed(big.data(), enc.data(), 16, 0, ctx.ctx), 32);
  EXPECT_EQ(twofish_decrypt_framed(enc.data(), out.data(), 32, 0, ctx.ctx), 16);
}

}  // namespace

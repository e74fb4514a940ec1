// Data-channel units against an independent builder (libgcrypt Twofish-256
// ECB and MD5), and the receive path's refusals.
#include "vumo_avunit.h"

#include <gcrypt.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/dbg_capture.h"
#include "vumo_os.h"
#include "vumo_settings.h"
#include "vumooqtvideo.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compares units the library builds, byte for byte, with models assembled here from libgcrypt's
// Twofish and MD5, then feeds units back to the decoders. FakeQuery serves this record, and
// vumovideomakekey derives the keys in keys_ from it, so a test must set the record up before it
// makes keys. Take turns a built unit into plain bytes and frees it, and ModelAv or ModelData
// gives the expected bytes. The refusal tests damage good units and check the result and the
// logged line.
vumo_oqtconn_pub_t g_rec;
bool g_rec_ok = true;

// Copies the record as it stands at the time of the call, so a test can change g_rec after the
// keys are made and the decoder may see the change. On failure out is left untouched.
int FakeQuery(const void*, vumo_oqtconn_pub_t* out) {
  if (!g_rec_ok) return -1;
  *out = g_rec;
  return 0;
}

// The result is 32 lower-case hex characters. That text itself serves as the 32-byte Twofish key
// or as the key id, not the 16 raw digest bytes.
std::string Md5Hex(const std::string& text) {
  // libgcrypt wants its version check called before other functions; the static makes it run once.
  static bool ready = gcry_check_version(nullptr) != nullptr;
  (void)ready;
  uint8_t d[16];
  gcry_md_hash_buffer(GCRY_MD_MD5, d, text.data(), text.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The input must be a multiple of 16 bytes, since no padding is added here, and the key must hold
// at least 32 characters.
Bytes Ecb(const std::string& key32, const Bytes& in, bool encrypt) {
  gcry_cipher_hd_t h;
  EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_ECB, 0), 0u);
  EXPECT_EQ(gcry_cipher_setkey(h, key32.data(), 32), 0u);
  Bytes out(in.size());
  if (encrypt)
    gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size());
  else
    gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size());
  gcry_cipher_close(h);
  return out;
}

// P bytes padded with 1..16 bytes of the pad count.
Bytes Padded(const uint8_t* p, size_t n) {
  Bytes b(p, p + n);
  // 127 bytes get 1 pad byte and become 128, while 16 bytes get a full extra block and become 32.
  // There is always at least one pad byte, so the last byte tells how much to strip.
  uint8_t pad = uint8_t(16 - n % 16);
  b.insert(b.end(), pad, pad);
  return b;
}

// Used for the leading type and length word; the other multi-byte header fields are low byte
// first.
void Be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void Le32(Bytes& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}
void Le16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// Fields stand in the order they take in bytes 4 to 15 of the unit, and the tests fill them by
// position.
struct Frame {
  uint8_t kind, attr1, attr2, key_frame;
  uint32_t value32;
  uint16_t count, index;
};

// The independent AV unit: key (empty: flag 0), key id for flag 100.
Bytes ModelAv(uint32_t type, const Frame& f, uint32_t flag, const std::string& key32, const std::string& key_id,
              const Bytes& payload, size_t max_p) {
  Bytes body;
  uint32_t e = 0;
  if (flag == 0) {
    body = payload;
  } else {
    // At most max_p bytes are encrypted and the rest follows in clear. For video, 1000 bytes with
    // a limit of 127 give 128 encrypted and 873 clear bytes, so the unit is 24 + 128 + 873 = 1025
    // long.
    size_t p = std::min(payload.size(), max_p);
    Bytes enc = Ecb(key32, Padded(payload.data(), p), true);
    e = uint32_t(enc.size());
    // The 32-character key id stands before the encrypted bytes and is not counted in e.
    if (flag == 100) body.assign(key_id.begin(), key_id.end());
    body.insert(body.end(), enc.begin(), enc.end());
    body.insert(body.end(), payload.begin() + long(p), payload.end());
  }
  Bytes u;
  Be32(u, type << 29 | uint32_t(24 + body.size()));
  u.push_back(f.kind);
  u.push_back(f.attr1);
  u.push_back(f.attr2);
  u.push_back(f.key_frame);
  Le32(u, f.value32);
  Le16(u, f.count);
  Le16(u, f.index);
  Le32(u, flag);
  Le32(u, e);
  u.insert(u.end(), body.begin(), body.end());
  return u;
}

Bytes ModelData(uint32_t flag, const std::string& key32, const std::string& key_id, const Bytes& payload) {
  Bytes body;
  uint32_t e = 0;
  if (flag == 0) {
    body = payload;
  } else {
    // Unlike an AV unit, a data block is encrypted as a whole: 65536 bytes become 65552 with the
    // padding.
    Bytes enc = Ecb(key32, Padded(payload.data(), payload.size()), true);
    e = uint32_t(enc.size());
    if (flag == 100) body.assign(key_id.begin(), key_id.end());
    body.insert(body.end(), enc.begin(), enc.end());
  }
  Bytes u;
  // The data header is 13 bytes: this word, one kind byte, then the flag and the encrypted length.
  Be32(u, 5u << 29 | uint32_t(13 + body.size()));
  u.push_back(5);
  Le32(u, flag);
  Le32(u, e);
  u.insert(u.end(), body.begin(), body.end());
  return u;
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 r(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(r());
  return b;
}

// A null unit becomes empty bytes, so a failed build shows as a mismatch in the comparison and not
// as a crash.
Bytes Take(oqt_queue_data_t* q) {
  if (q == nullptr) return {};
  Bytes b(q->unit, q->unit + q->length);
  vumo_unit_free(q);
  return b;
}

const char kSecurity[] = "0123456789abcdefSECURITY-key-text-of-48-chars!!!";

// SetUp leaves the per-frame switch off and makes no keys. Each test does that itself, because
// PerFrame has to change the record first.
class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&g_rec, 0, sizeof g_rec);
    memcpy(g_rec.security_key, kSecurity, strlen(kSecurity));
    g_rec_ok = true;
    vumovideo_userinfo user{};
    snprintf(user.user_id, sizeof user.user_id, "user42");
    vumovideo_setuserinfo(&user);
    keys_ = vumo_unit_keys{};
    keys_.query = FakeQuery;
  }
  void TearDown() override {
    vumovideo_releasekey(&keys_);
    vumo_lib_clear_userinfo();
  }
  // Call this before vumovideomakekey. The switch turns per-frame keys on, and key_period carries
  // the encryption flag the record names.
  void PerFrame(uint32_t flag, int64_t seed) {
    g_rec.frame_key_flag = 1;
    g_rec.key_period = flag;
    g_rec.key_seed1 = seed;
    g_rec.key_seed2 = 999;  // not the one the sequence starts from
  }
  std::string ConnKey() const { return Md5Hex(kSecurity); }
  vumo_unit_keys keys_;
};

// The sequence the per-frame keys number with: a(n) = a(n-1) + a(n-2).
std::vector<int32_t> Sequence(uint64_t seed, int n) {
  std::vector<int32_t> out;
  // Both terms start at the seed, so seed 3 gives 6, 9, 15, 24. The unsigned sum may wrap without
  // undefined behaviour.
  uint64_t prev = seed, cur = seed;
  for (int i = 0; i < n; ++i) {
    uint64_t next = prev + cur;
    // Without this a zero seed would stay at zero for good; with it the sequence runs 1, 1, 2, 3.
    if (next == 0) next = 1;
    prev = cur;
    cur = next;
    // The low 32 bits are taken as signed, so a large value enters the key id text with a minus
    // sign.
    out.push_back(int32_t(uint32_t(cur)));
  }
  return out;
}

// Encryption applies to a key frame sent whole or to its first fragment. The 500-byte frame is no
// key frame and the last case is fragment 2, so both are expected with flag 0 and encrypted length
// 0.
TEST_F(Units, VideoMatchesTheIndependentBuilderWithTheConnectionKey) {
  ASSERT_EQ(vumovideomakekey(&keys_), 0);
  struct Case {
    size_t length;
    uint8_t key_frame;
    uint16_t count, index;
    uint32_t flag;
    uint32_t encrypted;
  } cases[] = {
      {127, 1, 0, 0, 1, 128}, {16, 1, 0, 0, 1, 32},  {1000, 1, 0, 0, 1, 128}, {1, 1, 0, 0, 1, 16},
      {500, 0, 0, 0, 0, 0},   {1024, 1, 3, 1, 1, 128}, {1024, 1, 3, 2, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes payload = Random(c.length, uint32_t(c.length));
    Frame f{2, 7, 9, c.key_frame, 0xA1B2C3D4u, c.count, c.index};
    // The second argument leaves no trace in the unit: later tests pass 0 and expect the same type
    // 2.
    Bytes got = Take(lib_vumovideo_packet_create(&keys_, 0x40000000u, f.attr1, f.attr2, f.key_frame, f.value32,
                                                 c.count, c.index, payload.data(), uint32_t(payload.size())));
    Bytes want = ModelAv(2, f, c.flag, ConnKey(), "", payload, 127);
    EXPECT_EQ(got, want) << c.length << " index " << c.index;
    if (got.size() >= 24) {
      EXPECT_EQ(got[20] | got[21] << 8, int(c.encrypted));
    }
    vumo_av_frame_rec back;
    ASSERT_TRUE(vumovideo_decrypt_av_data(&keys_, got.data(), uint32_t(got.size()), &back));
    EXPECT_EQ(Bytes(back.data, back.data + back.length), payload);
    EXPECT_EQ(back.value32, 0xA1B2C3D4u);
    EXPECT_EQ(back.fragment_index, c.index);
    // A successful decode hands over a buffer that the caller has to free.
    vumofree(back.data);
  }
  // No payload: nothing to build.
  EXPECT_EQ(lib_vumovideo_packet_create(&keys_, 0, 0, 0, 1, 0, 0, 0, nullptr, 0), nullptr);
}

TEST_F(Units, AudioOfThreeBytesIsFortyLongAndMatches) {
  ASSERT_EQ(vumovideomakekey(&keys_), 0);
  Bytes payload{1, 2, 3};
  vumo_av_frame_rec fr{9, 1, 2, 0, 77, 0, 0, 3, payload.data()};
  Bytes got = Take(vumo_unit_audio_create(&keys_, &fr));
  // 3 bytes are padded to 16, and the 24-byte header makes 40.
  ASSERT_EQ(got.size(), 40u);
  EXPECT_EQ(got, ModelAv(1, Frame{9, 1, 2, 0, 77, 0, 0}, 1, ConnKey(), "", payload, 15));
  Bytes longer = Random(100, 5);
  fr.data = longer.data();
  fr.length = 100;
  // Audio encrypts at most 15 bytes, which pad to one block; the other 85 stay clear.
  EXPECT_EQ(Take(vumo_unit_audio_create(&keys_, &fr)),
            ModelAv(1, Frame{9, 1, 2, 0, 77, 0, 0}, 1, ConnKey(), "", longer, 15));
}

TEST_F(Units, PerFrameKeysFollowTheSequenceFromTheFirstSeed) {
  PerFrame(100, 3);
  ASSERT_EQ(vumovideomakekey(&keys_), 0);
  // Seed 3 gives 6 for the video unit, 9 for the audio unit and 15 for the data block. Building
  // another encrypted unit in between would shift the later values.
  std::vector<int32_t> seq = Sequence(3, 4);
  // Making the keys draws one value; each unit then uses the current one.
  Bytes video = Random(300, 1);
  Bytes got = Take(lib_vumovideo_packet_create(&keys_, 0, 1, 2, 1, 5, 0, 0, video.data(), 300));
  // The key id hashes the user id and the sequence value, here "user426". The key then hashes the
  // security key and that id.
  std::string id = Md5Hex("user42" + std::to_string(seq[0]));
  EXPECT_EQ(got, ModelAv(2, Frame{2, 1, 2, 1, 5, 0, 0}, 100, Md5Hex(kSecurity + id), id, video, 127));

  Bytes audio{9, 8, 7, 6};
  vumo_av_frame_rec fr{1, 0, 200, 0, 4000000000u, 0, 0, 4, audio.data()};
  got = Take(vumo_unit_audio_create(&keys_, &fr));
  // An audio key id also takes in attr2 and value32 as decimal text. 200 and 4000000000 would turn
  // negative if they were printed as signed values of their own width.
  id = Md5Hex("user42" "200" "4000000000" + std::to_string(seq[1]));
  EXPECT_EQ(got, ModelAv(1, Frame{1, 0, 200, 0, 4000000000u, 0, 0}, 100, Md5Hex(kSecurity + id), id, audio, 15));

  Bytes data = Random(65536, 2);
  vumo_data_block_rec blk{65536, data.data()};
  got = Take(vumo_unit_data_create(&keys_, &blk));
  id = Md5Hex("user42" + std::to_string(seq[2]));
  EXPECT_EQ(got, ModelData(100, Md5Hex(kSecurity + id), id, data));
  vumo_data_block_rec back;
  // The sequence has moved on by now, but the id carried in the unit is enough to derive its key
  // again.
  ASSERT_TRUE(vumovideo_decrypt_vumo_data(&keys_, got.data(), uint32_t(got.size()), &back));
  EXPECT_EQ(Bytes(back.data, back.data + back.length), data);
  vumofree(back.data);
}

TEST_F(Units, NonKeyFramesAndLaterFragmentsTravelInClearUnderPerFrameKeys) {
  PerFrame(100, 1);
  ASSERT_EQ(vumovideomakekey(&keys_), 0);
  Bytes payload = Random(200, 3);
  Bytes got = Take(lib_vumovideo_packet_create(&keys_, 0, 0, 0, 0, 0, 0, 0, payload.data(), 200));
  EXPECT_EQ(got, ModelAv(2, Frame{2, 0, 0, 0, 0, 0, 0}, 0, "", "", payload, 127));
  // This is a key frame, but fragment 3 of 4, so it is clear as well.
  got = Take(lib_vumovideo_packet_create(&keys_, 0, 0, 0, 1, 0, 4, 3, payload.data(), 200));
  EXPECT_EQ(got, ModelAv(2, Frame{2, 0, 0, 1, 0, 4, 3}, 0, "", "", payload, 127));
}

TEST_F(Units, DataBlocksUpToTheLimitAndExtendUnits) {
  ASSERT_EQ(vumovideomakekey(&keys_), 0);
  DbgCapture log;
  Bytes big = Random(65537, 4);
  vumo_data_block_rec blk{65537, big.data()};
  EXPECT_EQ(vumo_unit_data_create(&keys_, &blk), nullptr);
  EXPECT_TRUE(log.Has("vumovideodata_handlevumodata too big data")) << log.Dump();
  blk.length = 65536;
  Bytes got = Take(vumo_unit_data_create(&keys_, &blk));
  EXPECT_EQ(got, ModelData(1, ConnKey(), "", Bytes(big.begin(), big.begin() + 65536)));

  Bytes ext{'x', 'y', 'z'};
  got = Take(vumo_unit_extend_create(6, ext.data(), 3));
  // The word is type 3 in the top bits plus length 27. The argument 6 lands in byte 6, and bytes
  // 20 to 23 hold the payload length 3 although the flag is 0.
  Bytes want{0x60, 0, 0, 27, 4, 4, 6, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
  EXPECT_EQ(got, want);
  vumo_av_frame_rec back;
  ASSERT_TRUE(vumovideo_decrypt_av_data(&keys_, got.data(), uint32_t(got.size()), &back));
  EXPECT_EQ(Bytes(back.data, back.data + back.length), ext);
  vumofree(back.data);
}

// A received flag-1 video unit with its fields rewritten.
Bytes Mutated(const Bytes& unit, uint32_t flag, uint32_t e) {
  // Rewrites bytes 16 to 23 and keeps the size, so the unit must have a full 24-byte header.
  Bytes u = unit;
  for (int i = 0; i < 4; ++i) {
    u[16 + i] = uint8_t(flag >> (8 * i));
    u[20 + i] = uint8_t(e >> (8 * i));
  }
  return u;
}

TEST_F(Units, ReceiverRefusals) {
  ASSERT_EQ(vumovideomakekey(&keys_), 0);
  Bytes payload = Random(64, 9);
  Bytes good = Take(lib_vumovideo_packet_create(&keys_, 0, 0, 0, 1, 0, 0, 0, payload.data(), 64));
  // 64 is a multiple of 16, so padding adds a whole block and 80 bytes are encrypted.
  ASSERT_EQ(good.size(), 24u + 80u);
  // A block that decrypts to a last byte of 200: no pad of ours.
  Bytes bad_pad = Mutated(Bytes(good.begin(), good.begin() + 24), 1, 16);
  // The right key is used but no padding is added, so the block decrypts properly and fails on its
  // last byte, 200, alone.
  Bytes block = Ecb(ConnKey(), Bytes(16, 200), true);
  bad_pad.insert(bad_pad.end(), block.begin(), block.end());
  // With 80 bytes after the header, an encrypted length of 96 leaves 80 - 96 = -16 for the clear
  // part, the number in the first log line. 40 is not a multiple of 16.
  struct Case {
    const char* name;
    Bytes unit;
    const char* line;
  } cases[] = {
      {"encrypted length past the bytes", Mutated(good, 1, 96), "vumovideo_decrypt_av_data nomaldata_len :-16"},
      {"encrypted length not whole blocks", Mutated(good, 1, 40), "key isnot match"},
      {"encrypted length zero", Mutated(good, 1, 0), "key isnot match"},
      {"last byte above 16", bad_pad, "vumovideo_decrypt_av_data key isnot match"},
      {"unknown flag", Mutated(good, 7, 80), "vumovideo_decrypt_av_data unkown encryptflag:[7]"},
      {"flag 100 with the switch off", Mutated(good, 100, 80),
       "vumovideo_decrypt_av_data encrypt_flag:[100], but not enable onekey"},
      {"shorter than the header", Bytes(good.begin(), good.begin() + 23), ""},
  };
  for (const Case& c : cases) {
    DbgCapture log;
    vumo_av_frame_rec back;
    bool ok = vumovideo_decrypt_av_data(&keys_, c.unit.data(), uint32_t(c.unit.size()), &back);
    EXPECT_FALSE(ok) << c.name;
    // The test leaves back uninitialised, so the decoder has to null the pointer on each refusal,
    // the too-short unit included.
    EXPECT_EQ(back.data, nullptr) << c.name;
    if (c.line[0] != '\0') {
      EXPECT_TRUE(log.Has(c.line)) << c.name << "\n" << log.Dump();
    }
  }
}

TEST_F(Units, PerFrameSwitchOnDecryptsWithAWarningAndRefusesFlagOne) {
  PerFrame(100, 7);
  ASSERT_EQ(vumovideomakekey(&keys_), 0);
  Bytes payload = Random(50, 11);
  Bytes unit = Take(lib_vumovideo_packet_create(&keys_, 0, 0, 0, 1, 0, 0, 0, payload.data(), 50));
  ASSERT_FALSE(unit.empty());
  // The keys are already made, so this changes only what the decoder reads from the record. The
  // unit's own flag 100 still decides how it is decrypted, and the mismatch just logs a warning.
  g_rec.key_period = 1;  // the record no longer names flag 100
  DbgCapture log;
  vumo_av_frame_rec back;
  ASSERT_TRUE(vumovideo_decrypt_av_data(&keys_, unit.data(), uint32_t(unit.size()), &back));
  EXPECT_EQ(Bytes(back.data, back.data + back.length), payload);
  vumofree(back.data);
  EXPECT_TRUE(log.Has("enable onekey, but not support encryptflag[1]")) << log.Dump();
  // No connection key exists with the switch on: flag-1 units are refused both ways.
  Bytes flag1 = ModelAv(2, Frame{2, 0, 0, 1, 0, 0, 0}, 1, ConnKey(), "", payload, 127);
  EXPECT_FALSE(vumovideo_decrypt_av_data(&keys_, flag1.data(), uint32_t(flag1.size()), &back));
  vumovideo_releasekey(&keys_);
  PerFrame(1, 7);
  ASSERT_EQ(vumovideomakekey(&keys_), 0);
  EXPECT_EQ(lib_vumovideo_packet_create(&keys_, 0, 0, 0, 1, 0, 0, 0, payload.data(), 50), nullptr);
  // Short flag-100 units: no room for the key id.
  Bytes short100 = Mutated(Bytes(unit.begin(), unit.begin() + 40), 100, 16);
  EXPECT_FALSE(vumovideo_decrypt_av_data(&keys_, short100.data(), 40, &back));
}

TEST_F(Units, WithoutAConnectionRecordNoKeysAreMade) {
  g_rec_ok = false;
  DbgCapture log;
  EXPECT_EQ(vumovideomakekey(&keys_), -1);
  EXPECT_TRUE(log.Has("vumovideomakekey vumovideoconn_pool_query_conn failed")) << log.Dump();
  Bytes payload(20, 1);
  // With no keys made, a key frame is refused rather than sent in clear.
  EXPECT_EQ(lib_vumovideo_packet_create(&keys_, 0, 0, 0, 1, 0, 0, 0, payload.data(), 20), nullptr);
}

TEST_F(Units, DataUnitRefusalsAndRandomBytesNeverCrash) {
  ASSERT_EQ(vumovideomakekey(&keys_), 0);
  std::mt19937 r(1234);
  for (int i = 0; i < 20000; ++i) {
    size_t n = r() % 160;
    Bytes b = Random(n, r());
    if (n > 20 && (r() & 1)) {
      // Byte 16 starts the flag of an AV unit and byte 5 that of a data unit, so setting both lets
      // one buffer get past the flag check of either decoder.
      b[16] = uint8_t(r() % 2);  // mostly flags 0 and 1
      b[17] = b[18] = b[19] = 0;
      b[5] = uint8_t(r() % 2);
      b[6] = b[7] = b[8] = 0;
    }
    vumo_av_frame_rec av;
    if (vumovideo_decrypt_av_data(&keys_, b.data(), uint32_t(n), &av)) {
      // The subtraction is unsigned, but a successful decode implies at least 24 bytes, so it
      // cannot wrap. Decoding never yields more bytes than followed the header.
      EXPECT_LE(av.length, n - 24);
      vumofree(av.data);
    }
    vumo_data_block_rec blk;
    if (vumovideo_decrypt_vumo_data(&keys_, b.data(), uint32_t(n), &blk)) {
      EXPECT_LE(blk.length, n - 13);
      vumofree(blk.data);
    }
  }
}

}  // namespace

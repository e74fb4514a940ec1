// Talk-audio codecs: results and sizes of the five exports, the IMA nibble
// order, G.726 packing, round-trip quality and misuse of handles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec_g726.h"
#include "vumocms/audiocodec.h"

namespace {

// Drives the codec exports with small generated signals and checks return values, exact bits and
// signal quality. The wrapper ties a handle to a scope: its constructor initializes for encoding
// or decoding, and its destructor releases the handle even when an assertion leaves the test
// early. Most tests build samples with Sine, pass byte lengths to the exports and compare the
// outcome with values worked out by hand. The packing and initial-state tests bypass the handles
// and call the G.726 internals directly.
struct Codec {
  explicit Codec(int id, bool encoder = true) {
    if (encoder) {
      initAudioEncode(&h, id);
    } else {
      initAudioDecode(&h, id);
    }
  }
  ~Codec() { unInitAudioCodec(&h); }
  AudioCodecHandle h{};
};

// Samples a sine at 8000 Hz, so 440 Hz repeats about every 18 samples. The amplitude must stay
// within 32767 or the cast to 16 bits would not hold the value.
std::vector<int16_t> Sine(size_t samples, double hz, double amplitude, double phase = 0) {
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i)
    pcm[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 8000.0 + phase)));
  return pcm;
}

unsigned Bytes(const std::vector<int16_t>& pcm) { return static_cast<unsigned>(pcm.size() * 2); }

TEST(Codec, G711SilenceAndPcmCopy) {
  std::vector<int16_t> silence(160, 0);
  std::vector<uint8_t> out(160, 0x11);
  Codec alaw(AUDIO_CODEC_G711A);
  EXPECT_EQ(audioEncode(&alaw.h, silence.data(), 320, out.data()), 160);
  // A-law sends zero as a positive sign bit with nothing else set, 0x80, and then inverts the even
  // bits: 0x80 ^ 0x55 = 0xD5. Mu-law inverts the whole byte, so its zero is 0xFF.
  EXPECT_EQ(out, std::vector<uint8_t>(160, 0xD5));

  Codec ulaw(AUDIO_CODEC_G711U);
  EXPECT_EQ(audioEncode(&ulaw.h, silence.data(), 2, out.data()), 1);
  EXPECT_EQ(out[0], 0xFF);

  const std::vector<int16_t> pcm = Sine(7, 440, 9000);
  std::vector<uint8_t> copy(14);
  Codec plain(AUDIO_CODEC_PCM);
  EXPECT_EQ(audioEncode(&plain.h, pcm.data(), 13, copy.data()), 13);  // odd lengths are copied as given
  EXPECT_EQ(std::memcmp(copy.data(), pcm.data(), 13), 0);
  std::vector<int16_t> back(7, 0);
  EXPECT_EQ(audioDecode(&plain.h, copy.data(), 13, back.data()), 13);
  EXPECT_EQ(std::memcmp(back.data(), pcm.data(), 13), 0);
}

TEST(Codec, G711OddByteCountsCodeWholeSamples) {
  const std::vector<int16_t> pcm = Sine(3, 300, 20000);
  std::vector<uint8_t> out(3);
  Codec alaw(AUDIO_CODEC_G711A);
  // Five bytes hold two whole samples and one stray byte, which must produce no code. Decoding
  // those two codes then gives 2 * 2 = 4 bytes.
  EXPECT_EQ(audioEncode(&alaw.h, pcm.data(), 5, out.data()), 2);
  std::vector<int16_t> dec(3);
  EXPECT_EQ(audioDecode(&alaw.h, out.data(), 2, dec.data()), 4);
}

TEST(Codec, ImaSizesAndNibbleOrder) {
  const std::vector<int16_t> pcm = {3000, -3000, 1200, 0};
  std::vector<uint8_t> out(2, 0xEE);
  Codec enc(AUDIO_CODEC_IMA_ADPCM);
  EXPECT_EQ(audioEncode(&enc.h, pcm.data(), 8, out.data()), 2);
  // The first sample (rising from 0) has magnitude 7 and no sign: 0x7 high.
  EXPECT_EQ(out[0] >> 4, 0x7);
  EXPECT_EQ(out[0] & 0x8, 0x8);  // the second sample falls

  Codec dec(AUDIO_CODEC_IMA_ADPCM, false);
  std::vector<int16_t> back(8);
  EXPECT_EQ(audioDecode(&dec.h, out.data(), 2, back.data()), -1);  // under 4 bytes
  // The first nibble is 7 and the starting step is 7, so in integer arithmetic the first sample is
  // 49 / 4 + 7 / 8 = 12 + 0 = 12. Taking the low nibble first would give 0. The rejected call
  // above must not have changed the decoder state, or this value would differ.
  const uint8_t four[4] = {0x70, 0x00, 0x00, 0x00};
  EXPECT_EQ(audioDecode(&dec.h, four, 4, back.data()), 16);
  EXPECT_EQ(back[0], 7 * 7 / 4 + 7 / 8);  // the high nibble decodes first
}

TEST(Codec, ImaOddSampleCountLeavesLowNibbleClear) {
  const std::vector<int16_t> pcm = {1000, 2000, 3000};
  // The 0xFF fill proves that the encoder itself clears the unused nibble. The third sample does
  // go into the second byte, although the returned length, 6 / 4 = 1, leaves that byte out.
  std::vector<uint8_t> out(2, 0xFF);
  Codec enc(AUDIO_CODEC_IMA_ADPCM);
  EXPECT_EQ(audioEncode(&enc.h, pcm.data(), 6, out.data()), 1);  // length / 4
  EXPECT_EQ(out[1] & 0x0F, 0);
}

TEST(Codec, G726GroupSizes) {
  struct Case {
    int id;
    unsigned pcmBytes;
    int coded;
    unsigned decodeBytes;
    int decoded;
  };
  // At 24 kbit/s a group is 10 samples in 4 bytes, at 40 kbit/s it is 6 samples in 4 bytes. For
  // example, 45 PCM bytes are 22 samples, so two full groups give 8 bytes; 7 coded bytes hold one
  // full group, which decodes to 20 bytes.
  const Case cases[] = {
      {AUDIO_CODEC_G726_16, 32, 4, 3, 24},   // a byte is 4 samples
      {AUDIO_CODEC_G726_24, 20, 4, 4, 20},   // one group of 10
      {AUDIO_CODEC_G726_24, 45, 8, 7, 20},   // partial groups ignored both ways
      {AUDIO_CODEC_G726_32, 16, 4, 3, 12},   // a byte is 2 samples
      {AUDIO_CODEC_G726_40, 24, 8, 9, 24},   // 9 bytes: two groups, last byte ignored
      {AUDIO_CODEC_G726_40, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The extra sample covers odd byte counts, since 45 / 2 + 1 = 23 samples are 46 bytes, and
    // keeps the buffer non-empty for the zero-length case.
    const std::vector<int16_t> pcm = Sine(c.pcmBytes / 2 + 1, 500, 8000);
    std::vector<uint8_t> out(64, 0);
    Codec enc(c.id);
    EXPECT_EQ(audioEncode(&enc.h, pcm.data(), c.pcmBytes, out.data()), c.coded);
    Codec dec(c.id, false);
    std::vector<int16_t> back(64);
    EXPECT_EQ(audioDecode(&dec.h, out.data(), c.decodeBytes, back.data()), c.decoded);
  }
}

TEST(Codec, G726At24kLeavesTopTwoBitsZero) {
  const std::vector<int16_t> pcm = Sine(10, 1000, 30000);
  uint8_t out[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  Codec enc(AUDIO_CODEC_G726_24);
  ASSERT_EQ(audioEncode(&enc.h, pcm.data(), 20, out), 4);
  // Ten 3-bit words fill 30 of the 32 bits, and the two spare bits sit at the top of the first
  // byte. The buffer starts as 0xFF so that bits left unwritten would show.
  EXPECT_EQ(out[0] & 0xC0, 0);
}

// Packing of every rate against the bit layout written out by hand.
TEST(Codec, G726PackingBitTables) {
  using vumocms::G726PackWords;
  using vumocms::G726UnpackWords;
  {
    uint8_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = static_cast<uint8_t>(i & 3);
    uint8_t out[4];
    // The first argument picks the word width: 0 packs 2-bit words, 1 packs 3-bit, 2 packs 4-bit
    // and 3 packs 5-bit. Here every byte holds the words 0, 1, 2, 3 and comes out as 0x1B.
    G726PackWords(0, w, out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], w[4 * k] << 6 | w[4 * k + 1] << 4 | w[4 * k + 2] << 2 | w[4 * k + 3]);
  }
  {
    uint8_t w[8] = {1, 2, 3, 4, 5, 6, 7, 15};
    uint8_t out[4];
    G726PackWords(2, w, out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], w[2 * k] << 4 | w[2 * k + 1]);
  }
  {
    // Words run from high bits to low and may straddle bytes. The fifth word, 5 or binary 101,
    // leaves its upper bits 10 at the end of the second byte, 0x4E, and its last 1 at the top of
    // the third, 0xE9.
    uint8_t w[10] = {7, 1, 2, 3, 5, 6, 4, 7, 1, 3};
    uint8_t out[4];
    G726PackWords(1, w, out);
    EXPECT_EQ(out[0], w[0] << 3 | w[1]);
    EXPECT_EQ(out[1], (w[2] << 5 | w[3] << 2 | w[4] >> 1) & 0xFF);
    EXPECT_EQ(out[2], ((w[4] & 1) << 7 | w[5] << 4 | w[6] << 1 | w[7] >> 2) & 0xFF);
    EXPECT_EQ(out[3], ((w[7] & 3) << 6 | w[8] << 3 | w[9]) & 0xFF);
    uint8_t back[10];
    G726UnpackWords(1, out, back);
    EXPECT_EQ(std::memcmp(back, w, 10), 0);
  }
  {
    // Six 5-bit words also make 30 bits below two clear ones. The second word, 17 or binary 10001,
    // gives its top bit to the first byte, 0x3F, and its other four bits to the second, 0x14.
    uint8_t w[6] = {31, 17, 9, 30, 13, 21};
    uint8_t out[4];
    G726PackWords(3, w, out);
    EXPECT_EQ(out[0], w[0] << 1 | w[1] >> 4);
    EXPECT_EQ(out[1], ((w[1] & 15) << 4 | w[2] >> 1) & 0xFF);
    EXPECT_EQ(out[2], ((w[2] & 1) << 7 | w[3] << 2 | w[4] >> 3) & 0xFF);
    EXPECT_EQ(out[3], ((w[4] & 7) << 5 | w[5]) & 0xFF);
    uint8_t back[6];
    G726UnpackWords(3, out, back);
    EXPECT_EQ(std::memcmp(back, w, 6), 0);
  }
}

TEST(Codec, G726StartsFromTheStandardsState) {
  vumocms::G726CoderState s;
  // Filling the state with junk first means the checks pass only if G726InitCoder really sets
  // these fields.
  std::memset(&s, 0x5A, sizeof s);
  vumocms::G726InitCoder(&s);
  // The two starting values belong together: 34816 is 544 * 64.
  EXPECT_EQ(s.yl, 34816);
  EXPECT_EQ(s.yu, 544);
  for (int v : s.dq) EXPECT_EQ(v, 32);
  for (int v : s.sr) EXPECT_EQ(v, 32);
  EXPECT_EQ(s.ap, 0);
  EXPECT_EQ(s.td, 0);
}

// Signal-to-noise ratio in decibels, leaving out the first skip samples; noise energy of a
// thousandth of the signal gives 30 dB. got must be at least as long as ref.
double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, size_t skip) {
  double signal = 0, noise = 0;
  for (size_t i = skip; i < ref.size(); ++i) {
    signal += double(ref[i]) * ref[i];
    noise += double(ref[i] - got[i]) * (ref[i] - got[i]);
  }
  // The floor of 1 keeps an exact match from dividing by zero.
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

// A voice-like mix through encoder and decoder of each rate: quality rises
// with the rate, as the standard's coder does.
TEST(Codec, G726RoundTripQuality) {
  // Integer division rounds 16000 down to 15840, a multiple of 240 and so of the 10-sample and
  // 6-sample groups. No partial group is dropped, which lets the decoded size equal the input size
  // below.
  std::vector<int16_t> pcm = Sine(8000 * 2 / 240 * 240, 440, 6000);
  const std::vector<int16_t> second = Sine(pcm.size(), 1230, 3000, 1.0);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(pcm[i] + second[i]);
  const struct {
    int id;
    double minSnr;
  } cases[] = {{AUDIO_CODEC_G726_16, 12}, {AUDIO_CODEC_G726_24, 20}, {AUDIO_CODEC_G726_32, 28}, {AUDIO_CODEC_G726_40, 35}};
  // Each rate must beat the one before it, so the cases have to stay in order of rising rate.
  double last = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Codec enc(c.id), dec(c.id, false);
    std::vector<uint8_t> coded(pcm.size());
    const int n = audioEncode(&enc.h, pcm.data(), Bytes(pcm), coded.data());
    ASSERT_GT(n, 0);
    std::vector<int16_t> back(pcm.size() + 32);
    ASSERT_EQ(audioDecode(&dec.h, coded.data(), static_cast<unsigned>(n), back.data()), static_cast<int>(Bytes(pcm)));
    back.resize(pcm.size());
    // The first 800 samples, a tenth of a second, are left out because the coder is still adapting
    // to the signal.
    const double snr = SnrDb(pcm, back, 800);
    printf("G.726 id %d: %.1f dB\n", c.id, snr);
    EXPECT_GT(snr, c.minSnr);
    EXPECT_GT(snr, last);
    last = snr;
  }
}

TEST(Codec, IdsWithoutCodecAndReleasedHandles) {
  std::vector<int16_t> pcm(80, 100);
  std::vector<uint8_t> out(160);
  std::vector<int16_t> back(320);
  // Initializing with one of these ids still records it in the handle, but coding in either
  // direction must then fail with -1.
  for (int id : {102, 106, 107, 0, 112, -5}) {
    AudioCodecHandle h{};
    initAudioEncode(&h, id);
    EXPECT_EQ(h.codec_id, id);
    EXPECT_EQ(audioEncode(&h, pcm.data(), 160, out.data()), -1) << id;
    EXPECT_EQ(audioDecode(&h, out.data(), 16, back.data()), -1) << id;
    unInitAudioCodec(&h);
  }
  for (int id : {AUDIO_CODEC_IMA_ADPCM, AUDIO_CODEC_G726_16, AUDIO_CODEC_G726_32, AUDIO_CODEC_G726_40}) {
    AudioCodecHandle h{};
    initAudioEncode(&h, id);
    ASSERT_NE(h.state, nullptr);
    unInitAudioCodec(&h);
    EXPECT_EQ(h.state, nullptr);
    // Releasing clears state, and a handle without it must be refused even though it was valid a
    // moment ago.
    EXPECT_EQ(audioEncode(&h, pcm.data(), 160, out.data()), -1) << id;
    EXPECT_EQ(audioDecode(&h, out.data(), 16, back.data()), -1) << id;
    unInitAudioCodec(&h);  // twice is harmless
  }
  EXPECT_EQ(audioEncode(nullptr, pcm.data(), 160, out.data()), -1);
}

// State carries over from block to block: one stream cut into blocks codes
// exactly as in one piece.
TEST(Codec, BlocksOfOneStreamCodeAsOne) {
  const std::vector<int16_t> pcm = Sine(480, 700, 12000);
  for (int id : {AUDIO_CODEC_IMA_ADPCM, AUDIO_CODEC_G726_24, AUDIO_CODEC_G726_40}) {
    SCOPED_TRACE(id);
    Codec whole(id), parts(id);
    std::vector<uint8_t> a(480), b(480);
    const int n = audioEncode(&whole.h, pcm.data(), 960, a.data());
    int m = 0;
    // Each block is 120 samples, a whole number of 2-, 6- and 10-sample groups, so no samples are
    // lost at the cuts. The pointer moves in samples while the length is in bytes, and m appends
    // each block's output directly after the last.
    for (int block = 0; block < 4; ++block) m += audioEncode(&parts.h, pcm.data() + 120 * block, 240, b.data() + m);
    ASSERT_EQ(n, m);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), n), 0);
  }
}

}  // namespace

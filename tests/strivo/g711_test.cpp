/*
 * Holds the G.711 code against ffmpeg and then pins its limits and edge values. Expansion of all
 * 256 codes is compared with a table that ffmpeg produces at run time, so the ffmpeg program must
 * be installed. Compression is then tested as the inverse of that expansion. PCM sizes count
 * bytes, not samples, so n codes need 2n bytes of output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adpcm.h"
#include "alaw.h"
#include "audio_test_util.h"
#include "audiobase.h"
#include "g711codec.h"

namespace {

// All 256 codes decoded by ffmpeg's own G.711 decoder.
std::vector<short> FfmpegTable(const char* law) {
  // The raw file has no header, so format, rate and channel count go on the command line. The
  // s16le output is copied straight into shorts, which presumes a little-endian host.
  const std::string dir = audiotest::MakeTempDir();
  unsigned char codes[256];
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<unsigned char>(i);
  audiotest::WriteAll(dir + "/codes.raw", codes, sizeof(codes));
  const std::string cmd = std::string("ffmpeg -nostdin -loglevel error -y -f ") + law +
                          " -ar 8000 -ac 1 -i " + dir + "/codes.raw -f s16le -acodec pcm_s16le " +
                          dir + "/pcm.raw";
  EXPECT_EQ(audiotest::Run(cmd), 0) << cmd;
  std::vector<uint8_t> raw = audiotest::ReadAll(dir + "/pcm.raw");
  std::vector<short> out(raw.size() / 2);
  memcpy(out.data(), raw.data(), out.size() * 2);
  std::filesystem::remove_all(dir);
  return out;
}

std::vector<short> DecodeAll(int lawType) {
  G711Codec codec;
  codec.SetLawType(lawType);
  unsigned char codes[256];
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<unsigned char>(i);
  std::vector<short> pcm(256);
  unsigned char* out = reinterpret_cast<unsigned char*>(pcm.data());
  int outLen = 0;
  EXPECT_EQ(codec.Decode(codes, 256, out, outLen), 0);
  EXPECT_EQ(outLen, 512);
  return pcm;
}

TEST(G711Tables, MuLawMatchesFfmpeg) {
  const std::vector<short> ref = FfmpegTable("mulaw");
  ASSERT_EQ(ref.size(), 256u);
  EXPECT_EQ(DecodeAll(0), ref);
  short viaAdpcm[256];
  unsigned char codes[256];
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(CAdpcm::Decode(codes, 256, viaAdpcm, sizeof(viaAdpcm)), 512);
  // CAdpcm is a second mu-law path and must agree with the codec on every code.
  EXPECT_EQ(std::vector<short>(viaAdpcm, viaAdpcm + 256), ref);
}

TEST(G711Tables, ALawMatchesFfmpeg) {
  const std::vector<short> ref = FfmpegTable("alaw");
  ASSERT_EQ(ref.size(), 256u);
  EXPECT_EQ(DecodeAll(1), ref);
  EXPECT_EQ(DecodeAll(7), ref);  // any non-zero law type is A-law
  short viaFree[256];
  unsigned char codes[256];
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(alaw_Decode(codes, 256, viaFree, sizeof(viaFree)), 512);
  EXPECT_EQ(std::vector<short>(viaFree, viaFree + 256), ref);
}

TEST(G711Tables, CompressionReproducesEveryCode) {
  // Each decoded level compresses back to its own code (A-law through the
  // codec, mu-law through CAdpcm; 0x7F and 0x00 are the zero and trap codes).
  for (int c = 0; c < 256; ++c) {
    const unsigned char code = static_cast<unsigned char>(c);
    // The 256 A-law levels are all distinct, so here the round trip has no exceptions.
    EXPECT_EQ(G711Codec::ALawCompress(alaw_ExpandSample(code)), code) << c;
    const unsigned char mu = CAdpcm::CompressSample(CAdpcm::ExpandSample(code));
    // 0x7F and 0xFF both expand to 0, and 0 compresses to 0xFF. 0x00 expands to -32124, but no
    // sample compresses to 0x00, so 0x02 comes back.
    if (c == 0x7F) EXPECT_EQ(mu, 0xFF);
    else if (c == 0x00) EXPECT_EQ(mu, 0x02);
    else EXPECT_EQ(mu, code) << c;
  }
}

TEST(G711Codec, LengthLimits) {
  G711Codec codec;
  std::vector<unsigned char> in(2049, 0xD5);
  std::vector<unsigned char> out(8192, 0xEE);
  unsigned char* p = out.data();
  // The odd start value, like the 0xEE fill, reveals whether a refused call touched its outputs.
  int outLen = -7;
  EXPECT_EQ(codec.Decode(in.data(), 2048, p, outLen), 0);
  EXPECT_EQ(outLen, 4096);
  // 2048 is the largest accepted length, so 2049 is the first one refused, in both directions.
  for (int bad : {0, -1, 2049}) {
    outLen = -7;
    out.assign(8192, 0xEE);
    EXPECT_EQ(codec.Decode(in.data(), bad, p, outLen), -1) << bad;
    EXPECT_EQ(codec.Encode(in.data(), bad, p, outLen), -1) << bad;
    EXPECT_EQ(outLen, -7);
    EXPECT_EQ(out[0], 0xEE);
  }
  EXPECT_EQ(codec.Decode(nullptr, 10, p, outLen), -1);
  // Odd length: whole samples only.
  short pcm[3] = {0, -1, 1000};
  // Five bytes hold two whole samples, 0 and -1; the spare byte belongs to 1000, which is not
  // encoded.
  EXPECT_EQ(codec.Encode(reinterpret_cast<unsigned char*>(pcm), 5, p, outLen), 0);
  EXPECT_EQ(outLen, 2);
  EXPECT_EQ(out[0], 0xD5);
  EXPECT_EQ(out[1], 0x55);
}

TEST(G711Codec, ALawCompressionEdges) {
  // These eight samples share one code, and 0x55 expands to -8.
  for (int s = -8; s <= -1; ++s) EXPECT_EQ(G711Codec::ALawCompress(static_cast<short>(s)), 0x55) << s;
  EXPECT_EQ(G711Codec::ALawCompress(0), 0xD5);
  EXPECT_EQ(G711Codec::ALawCompress(32767), 0xAA);
  EXPECT_EQ(G711Codec::ALawCompress(-32768), 0x2A);
}

TEST(G711Codec, MuLawEdges) {
  struct Case {
    unsigned char code;
    short sample;
  } cases[] = {{0xFF, 0}, {0x7F, 0}, {0x00, -32124}, {0x80, 32124}};
  for (auto c : cases) EXPECT_EQ(CAdpcm::ExpandSample(c.code), c.sample) << int(c.code);
  short in[4] = {0, 32767, -32768, -32767};
  unsigned char out[4];
  ASSERT_EQ(CAdpcm::Encode(in, 8, out, 4), 4);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x80);
  // -32768 has no positive counterpart in 16 bits; it must give the same code as -32767.
  EXPECT_EQ(out[2], 0x02);  // zero trap
  EXPECT_EQ(out[3], 0x02);
  // No sample ever compresses to 0x00.
  for (int s = -32768; s <= 32767; ++s) ASSERT_NE(CAdpcm::CompressSample(static_cast<short>(s)), 0x00) << s;
  // Four samples need four code bytes, so a capacity of 3 is refused with 0 and not filled in
  // part. Decoding is as strict: four codes need 8 bytes, not 7.
  EXPECT_EQ(CAdpcm::Encode(in, 8, out, 3), 0);
  EXPECT_EQ(CAdpcm::Decode(out, 4, in, 7), 0);
}

TEST(G711Codec, AlawDecodeCapacity) {
  unsigned char in[4] = {0xD5, 0x55, 0xD5, 0x55};
  short out[4] = {99, 99, 99, 99};
  // The capacity is in bytes, although out is an array of shorts. Seven is one too few for four
  // codes, and the 99 shows that nothing was written.
  EXPECT_EQ(alaw_Decode(in, 4, out, 7), 0);
  EXPECT_EQ(out[0], 99);
  EXPECT_EQ(alaw_Decode(in, 4, out, 8), 8);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], -8);
  EXPECT_EQ(alaw_Encode(out, 8, in, 4), -1);
}

TEST(G711Decoder, LawTypeChoosesExpansionAndEncodeIsALaw) {
  CG711muAudioDecoder alaw(1), mulaw(0);
  unsigned char in[2] = {0xD5, 0x55};
  unsigned char out[4];
  int outLen = 0;
  ASSERT_EQ(alaw.Decode(in, 2, 0, 0, out, 4, &outLen), 0);
  short s[2];
  memcpy(s, out, 4);
  EXPECT_EQ(s[0], 8);
  EXPECT_EQ(s[1], -8);
  unsigned char ff = 0xFF;
  ASSERT_EQ(mulaw.Decode(&ff, 1, 0, 0, out, 4, &outLen), 0);
  EXPECT_EQ(outLen, 2);
  memcpy(s, out, 2);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(alaw.Decode(in, 2, 0, 0, out, 3, &outLen), -1);  // outSize < 2 x inLen
  short pcm[1] = {0};
  // The law type affects decoding only. Both objects encode silence as 0xD5, the A-law code, where
  // mu-law would give 0xFF.
  for (CG711muAudioDecoder* d : {&alaw, &mulaw}) {
    ASSERT_EQ(d->Encode(reinterpret_cast<unsigned char*>(pcm), 2, out, &outLen), 0);
    EXPECT_EQ(outLen, 1);
    EXPECT_EQ(out[0], 0xD5);
  }
}

struct CallbackSeen {
  int len = 0, e1 = 0, e2 = 0;
  void* user = nullptr;
};

TEST(G711Decoder, CallbackGetsPcmAndPassThroughValues) {
  CG711muAudioDecoder d(1);
  static CallbackSeen seen;
  // A lambda can become a plain function pointer only without captures. It can still reach seen
  // because that variable is static.
  d.SetCallback([](unsigned char*, int len, int e1, int e2, void* user) { seen = {len, e1, e2, user}; },
                &seen);
  unsigned char in[3] = {1, 2, 3};
  unsigned char out[6];
  int outLen = 0;
  // Three codes make 6 bytes of PCM; 11 and 22 are handed to the callback unchanged.
  ASSERT_EQ(d.Decode(in, 3, 11, 22, out, 6, &outLen), 0);
  EXPECT_EQ(seen.len, 6);
  EXPECT_EQ(seen.e1, 11);
  EXPECT_EQ(seen.e2, 22);
  EXPECT_EQ(seen.user, &seen);
}

TEST(AudioBase, DefaultRateTracedOnce) {
  // The listener has to exist before the calls, or it could miss the trace.
  audiotest::TraceListener traces;
  EXPECT_EQ(CAudioBase::GetSampleRate(), 8000);
  EXPECT_EQ(CAudioBase::GetSampleRate(), 8000);
  traces.WaitFor("CAudioBase sampleRate=8000", 500);
  // At most one, not exactly one: an earlier call in the same process may already have used up the
  // single trace.
  EXPECT_LE(traces.Count("CAudioBase sampleRate="), 1);
}

}  // namespace

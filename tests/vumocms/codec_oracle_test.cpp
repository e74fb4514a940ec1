// The codecs against outside references: G.711 against Python's audioop over
// every 16-bit sample and every code, IMA ADPCM against an oracle written
// from the codec's formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/python_tool.h"
#include "vumocms/audiocodec.h"
#include "support/temp_dir.h"

namespace {

// Gives each test a private scratch directory through which the C++ code and a Python process
// exchange raw bytes. A test writes its samples there, runs Python to produce reference files,
// codes the same samples in process and compares the two results. The order matters: inputs must
// be on disk before Python starts, and its exit code is asserted before a reference is read.
class CodecOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = vyrtest::TempTemplate("vyr-codec");
    // mkdtemp fills in the template in place, so it needs the string's own writable buffer. dir_
    // takes the name only once the directory exists.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown.
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const char* name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const void* data, size_t size) {
    // The temporary stream is flushed and closed at the end of this statement, so a Python process
    // started afterwards sees the whole file.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // A file that cannot be opened reads as an empty string, which the callers' size assertions
  // catch before any bytes are compared.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

// Encodes a whole buffer with a fresh handle. The output gets one byte per sample, which is what
// G.711 yields; the input length is passed in bytes, hence the doubling.
int Code(int id, const std::vector<int16_t>& pcm, std::vector<uint8_t>* out) {
  AudioCodecHandle h{};
  initAudioEncode(&h, id);
  out->assign(pcm.size(), 0);
  const int n = audioEncode(&h, pcm.data(), static_cast<unsigned>(pcm.size() * 2), out->data());
  unInitAudioCodec(&h);
  return n;
}

TEST_F(CodecOracle, G711MatchesAudioopBitForBit) {
  std::vector<int16_t> all(65536);
  for (int i = 0; i < 65536; ++i) all[i] = static_cast<int16_t>(i - 32768);
  std::vector<uint8_t> codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
  Write(Path("pcm"), all.data(), all.size() * 2);
  Write(Path("codes"), codes.data(), codes.size());
  // The directory arrives as sys.argv[1]. Width 2 makes audioop read 16-bit samples in native byte
  // order, the same layout Write dumped from memory.
  const std::string script =
      "import audioop, sys, warnings\n"
      "d = sys.argv[1]\n"
      "pcm = open(d + '/pcm', 'rb').read(); codes = open(d + '/codes', 'rb').read()\n"
      "open(d + '/alaw', 'wb').write(audioop.lin2alaw(pcm, 2))\n"
      "open(d + '/ulaw', 'wb').write(audioop.lin2ulaw(pcm, 2))\n"
      "open(d + '/alaw2lin', 'wb').write(audioop.alaw2lin(codes, 2))\n"
      "open(d + '/ulaw2lin', 'wb').write(audioop.ulaw2lin(codes, 2))\n";
  ASSERT_EQ(RunPython({"-W", "ignore", "-c", script, dir_}), 0);

  for (auto [id, name] : {std::pair{AUDIO_CODEC_G711A, "alaw"}, std::pair{AUDIO_CODEC_G711U, "ulaw"}}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> ours;
    ASSERT_EQ(Code(id, all, &ours), 65536);
    const std::string ref = Read(Path(name));
    ASSERT_EQ(ref.size(), 65536u);
    // Differences are counted so that a broken codec gives one failure with a total, not up to
    // 65536 separate ones.
    int mismatches = 0;
    for (int i = 0; i < 65536; ++i) mismatches += ours[i] != static_cast<uint8_t>(ref[i]);
    EXPECT_EQ(mismatches, 0);

    AudioCodecHandle h{};
    initAudioDecode(&h, id);
    std::vector<int16_t> lin(256);
    ASSERT_EQ(audioDecode(&h, codes.data(), 256, lin.data()), 512);
    const std::string refLin = Read(Path(id == AUDIO_CODEC_G711A ? "alaw2lin" : "ulaw2lin"));
    ASSERT_EQ(refLin.size(), 512u);
    EXPECT_EQ(std::memcmp(lin.data(), refLin.data(), 512), 0);
  }
}

TEST_F(CodecOracle, ImaAdpcmMatchesTheFormulaOracle) {
  // Speech-like: two tones, a step, full-scale swings and silence.
  std::vector<int16_t> pcm(4001);
  for (size_t i = 0; i < pcm.size(); ++i) {
    double v = 9000 * std::sin(i * 0.07) + 4000 * std::sin(i * 0.31);
    // Alternating between both extremes on each sample forces the largest possible differences.
    // Elsewhere the two tones peak below 13000, so the cast to 16 bits cannot overflow.
    if (i > 1500 && i < 1700) v = (i % 2) ? 32767 : -32768;
    if (i > 3000) v = 0;
    pcm[i] = static_cast<int16_t>(std::lround(v));
  }
  Write(Path("pcm"), pcm.data(), pcm.size() * 2);
  const std::string oracle = TestsPath("vumocms/support/ima_oracle.py");
  ASSERT_EQ(RunPython({oracle, "encode", Path("pcm"), Path("ima")}), 0);

  // Two samples share a byte, and rounding up leaves room for the odd last one: 4001 samples need
  // 2001 bytes. The encoder's return value is the byte length divided by 4, 8002 / 4 = 2000, so it
  // does not count that last half-filled byte.
  std::vector<uint8_t> ours((pcm.size() + 1) / 2);
  AudioCodecHandle enc{};
  initAudioEncode(&enc, AUDIO_CODEC_IMA_ADPCM);
  EXPECT_EQ(audioEncode(&enc, pcm.data(), static_cast<unsigned>(pcm.size() * 2), ours.data()),
            static_cast<int>(pcm.size() * 2 / 4));
  unInitAudioCodec(&enc);
  const std::string ref = Read(Path("ima"));
  ASSERT_EQ(ref.size(), ours.size());
  EXPECT_EQ(std::memcmp(ours.data(), ref.data(), ref.size()), 0);

  // Python decodes its own coded file while the codec decodes ours, so an encoding mismatch above
  // can also show up as a decoding mismatch here.
  ASSERT_EQ(RunPython({oracle, "decode", Path("ima"), Path("back")}), 0);
  AudioCodecHandle dec{};
  initAudioDecode(&dec, AUDIO_CODEC_IMA_ADPCM);
  // Each byte decodes to two samples, so 2001 bytes give 4002 samples or 8004 bytes, one sample
  // more than was encoded.
  std::vector<int16_t> back(ours.size() * 2);
  EXPECT_EQ(audioDecode(&dec, ours.data(), static_cast<unsigned>(ours.size()), back.data()),
            static_cast<int>(ours.size() * 4));
  unInitAudioCodec(&dec);
  const std::string refBack = Read(Path("back"));
  ASSERT_EQ(refBack.size(), back.size() * 2);
  EXPECT_EQ(std::memcmp(back.data(), refBack.data(), refBack.size()), 0);
}

}  // namespace

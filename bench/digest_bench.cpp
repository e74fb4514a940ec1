// MD5 and Base64 of 1 MiB through each library's entry point, against
// libcrypto (EVP MD5, EVP_EncodeBlock/DecodeBlock) as the reference.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base64ex.h"
#include "md5.h"
#include "mp4base64.h"
#include "platform/protect.h"
#include "base64.h"
#include "rtspmd5.h"
#include "vumo_digest.h"
#include "vumooqtvideo.h"

namespace {

// 1,048,576 is not a multiple of 3: it is 349,525 groups of three bytes and one byte over, so the
// encoders also meet a padded last group.
constexpr int kSize = 1 << 20;

// Built on the first call and kept for the whole run. The generator has a fixed seed, and the
// standard fixes the mt19937 sequence, so each library hashes or encodes the same bytes in every
// run; only the low 8 bits of each 32-bit draw are kept.
const std::string& Input() {
  static const std::string data = [] {
    std::string d(kSize, '\0');
    std::mt19937 rng(1);
    for (char& c : d) c = static_cast<char>(rng());
    return d;
  }();
  return data;
}

// The decoders share this one text, made once from Input(), so their figures differ by decoder and
// not by data.
const std::string& Text() {
  static const std::string text = platform::Base64EncodeLine(Input().data(), Input().size());
  return text;
}

// Call it after the timing loop, when iterations() is final. Decoders too are credited with the
// kSize raw bytes they yield, not with the longer text they read, so encode and decode rates can
// be compared.
void Bytes(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * kSize); }

void BM_Md5_Libcrypto(benchmark::State& state) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(Input().data(), Input().size(), d, &n, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(d);
  }
  Bytes(state);
}
BENCHMARK(BM_Md5_Libcrypto);

void BM_Md5_CameraCore(benchmark::State& state) {
  // One object serves all passes, so its construction is not timed; a pass is one Update over the
  // whole input and one Finish.
  CMD5 md5;
  unsigned char d[16];
  for (auto _ : state) {
    md5.Update(Input().data(), kSize);
    md5.Finish(d);
    benchmark::DoNotOptimize(d);
  }
  Bytes(state);
}
BENCHMARK(BM_Md5_CameraCore);

void BM_Md5_DeviceNet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kxnet::Md5Hex(Input()));
  Bytes(state);
}
BENCHMARK(BM_Md5_DeviceNet);

void BM_Md5_CloudDevice(benchmark::State& state) {
  char hex[VUMO_MD5_HEX_SIZE];
  for (auto _ : state) {
    vumo_md5_hex(Input().data(), kSize, hex);
    benchmark::DoNotOptimize(hex);
  }
  Bytes(state);
}
BENCHMARK(BM_Md5_CloudDevice);

void BM_Base64Encode_Libcrypto(benchmark::State& state) {
  // Full groups give 349,525 * 4 = 1,398,100 characters; the 8 spare cover the padded last group
  // (4) and the terminating NUL that EVP_EncodeBlock writes, 1,398,105 in all.
  std::vector<unsigned char> out(kSize / 3 * 4 + 8);
  for (auto _ : state) {
    EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(Input().data()), kSize);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state);
}
BENCHMARK(BM_Base64Encode_Libcrypto);

void BM_Base64Encode_CameraCore(benchmark::State& state) {
  for (auto _ : state) {
    // The returned array belongs to the caller and is released with delete[] on each pass, so its
    // release is part of the measured cost, unlike in the benchmarks that reuse one buffer.
    std::unique_ptr<char[]> out(CBase64::base64Encode(Input().data(), kSize));
    benchmark::DoNotOptimize(out.get());
  }
  Bytes(state);
}
BENCHMARK(BM_Base64Encode_CameraCore);

void BM_Base64Encode_DeviceNet(benchmark::State& state) {
  std::vector<char> out(kSize / 3 * 4 + 8);
  for (auto _ : state) {
    kxnet::Base64Encode(reinterpret_cast<const unsigned char*>(Input().data()), kSize, out.data(),
                        static_cast<int>(out.size()), 0);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state);
}
BENCHMARK(BM_Base64Encode_DeviceNet);

void BM_Base64Encode_CloudDevice(benchmark::State& state) {
  std::vector<char> out(kSize / 3 * 4 + 8);
  for (auto _ : state) {
    // This call is given no output size, so the buffer has to be large enough beforehand.
    base64Encode(reinterpret_cast<const unsigned char*>(Input().data()), kSize, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state);
}
BENCHMARK(BM_Base64Encode_CloudDevice);

void BM_Base64Encode_Platform(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::Base64EncodeLine(Input().data(), kSize));
  Bytes(state);
}
BENCHMARK(BM_Base64Encode_Platform);

void BM_Base64Decode_Libcrypto(benchmark::State& state) {
  // EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero bytes:
  // 349,526 groups make 1,048,578 bytes, two more than kSize, which the spare 8 take in.
  std::vector<unsigned char> out(kSize + 8);
  for (auto _ : state) {
    EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(Text().data()), static_cast<int>(Text().size()));
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state);
}
BENCHMARK(BM_Base64Decode_Libcrypto);

void BM_Base64Decode_CameraCore(benchmark::State& state) {
  std::vector<char> out(kSize + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CBase64::base64_decode_EX(Text().data(), static_cast<int>(Text().size()), out.data(),
                                                       static_cast<int>(out.size()), false));
  }
  Bytes(state);
}
BENCHMARK(BM_Base64Decode_CameraCore);

void BM_Base64Decode_Mp4(benchmark::State& state) {
  for (auto _ : state) {
    int n = 0;
    // The caller owns the returned array; unique_ptr frees it on each pass, so memory does not
    // grow with the iteration count.
    std::unique_ptr<unsigned char[]> out(Mp4Base64Decode(Text().c_str(), &n, 0));
    benchmark::DoNotOptimize(out.get());
  }
  Bytes(state);
}
BENCHMARK(BM_Base64Decode_Mp4);

void BM_Base64Decode_DeviceNet(benchmark::State& state) {
  std::vector<unsigned char> out(kSize + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kxnet::Base64Decode(Text().data(), static_cast<int>(Text().size()), out.data(),
                                                 static_cast<int>(out.size()), false));
  }
  Bytes(state);
}
BENCHMARK(BM_Base64Decode_DeviceNet);

void BM_Base64Decode_Platform(benchmark::State& state) {
  // Kept outside the loop, so its storage can be reused from one pass to the next.
  std::string out;
  for (auto _ : state) {
    platform::Base64DecodeLine(Text(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state);
}
BENCHMARK(BM_Base64Decode_Platform);

}  // namespace

BENCHMARK_MAIN();

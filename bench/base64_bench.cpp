// Base64 of 1 MiB. Reference: a plain per-character encoder and decoder built
// on std::string (what one writes without a table), for the ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base64ex.h"

namespace {

// Five timed loops share one cached pseudo-random buffer, so the library and the reference work on
// the same bytes. The decode cases first encode that buffer outside the timed loop, each with its
// own side's encoder, and then time decoding alone. Throughput is counted in raw bytes in both
// directions, not in Base64 characters, which keeps encode and decode rates comparable.
constexpr int kSize = 1 << 20;

// Filled on the first call and then reused; the fixed seed repeats the same bytes in each run.
// Callers fetch it before their loop, so filling is not timed.
const std::vector<char>& Input() {
  static const std::vector<char> data = [] {
    std::vector<char> d(kSize);
    std::mt19937 rng(1);
    for (char& c : d) c = static_cast<char>(rng());
    return d;
  }();
  return data;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Missing bytes of the last group count as zero bits and their characters become '='. A lone 'M'
// (0x4D) gives indexes 19 and 16, hence "TQ==".
std::string RefEncode(const char* data, size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<unsigned char>(data[i]) << 16;
    // Without the unsigned cast a negative char would sign-extend and overwrite the bits of the
    // byte before it.
    if (i + 1 < n) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < n) v |= static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::string RefDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const char* p = strchr(kAlphabet, c);
    // strchr also matches the terminating zero of kAlphabet, so '\0' needs its own test or it
    // would pass as index 64.
    if (c == '=' || p == nullptr || c == '\0') continue;
    acc = (acc << 6) | static_cast<uint32_t>(p - kAlphabet);
    bits += 6;
    // Over four characters bits runs 6, 12 to 4, 10 to 2, 8 to 0, giving three bytes; older bits
    // simply shift out of acc.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

void BM_Base64Encode_Mime(benchmark::State& state) {
  const std::vector<char>& in = Input();
  int need = CBase64::CalcBase64EncDataLen(kSize);
  std::vector<char> out(static_cast<size_t>(need));
  for (auto _ : state) {
    CBase64::Base64Encode(in.data(), kSize, out.data(), need);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Base64Encode_Mime);

void BM_base64Encode_Plain(benchmark::State& state) {
  const std::vector<char>& in = Input();
  for (auto _ : state) {
    // The returned array belongs to the caller, so its release is part of the timed cost.
    std::unique_ptr<char[]> out(CBase64::base64Encode(in.data(), kSize));
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_base64Encode_Plain);

void BM_Decode_Mime(benchmark::State& state) {
  const std::vector<char>& in = Input();
  int need = CBase64::CalcBase64EncDataLen(kSize);
  std::vector<char> text(static_cast<size_t>(need));
  CBase64::Base64Encode(in.data(), kSize, text.data(), need);
  std::vector<char> out(kSize + 4);
  for (auto _ : state) {
    int n = CBase64::base64_decode_EX(text.data(), need - 1, out.data(), kSize + 4, false);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Decode_Mime);

void BM_Reference_Encode(benchmark::State& state) {
  const std::vector<char>& in = Input();
  for (auto _ : state) {
    std::string out = RefEncode(in.data(), kSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Reference_Encode);

void BM_Reference_Decode(benchmark::State& state) {
  const std::vector<char>& in = Input();
  std::string text = RefEncode(in.data(), kSize);
  for (auto _ : state) {
    std::string out = RefDecode(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Reference_Decode);

}  // namespace

BENCHMARK_MAIN();

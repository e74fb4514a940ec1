// QR encoding, run at every paint of the QR code window: the longest
// lower-case text level M holds (2,331 bytes, version 40) and a cloud
// identifier. Reference: libqrencode on the same texts in 8-bit mode, for
// the ratio.
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <memory>
#include <string>

#include "qrencoder.h"

namespace {

std::string Longest() {
  std::string s;
  for (int i = 0; i < 2331; ++i) s += static_cast<char>('a' + (i * 7) % 26);
  return s;
}

const char kCloudId[] = "vyrcloud-8f3a21c0d9e7";

void Ours(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto enc = std::make_unique<CQREncoder>();  // made for each paint
    const bool ok = enc->Encode(text.c_str());
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("encode failed");
  }
}

void Reference(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (code == nullptr) {
      state.SkipWithError("qrencode failed");
      break;
    }
    benchmark::DoNotOptimize(code->data);
    QRcode_free(code);
  }
}

void BM_CQREncoder_2331Bytes(benchmark::State& state) { Ours(state, Longest()); }
void BM_Qrencode_2331Bytes(benchmark::State& state) { Reference(state, Longest()); }
void BM_CQREncoder_CloudId(benchmark::State& state) { Ours(state, kCloudId); }
void BM_Qrencode_CloudId(benchmark::State& state) { Reference(state, kCloudId); }
BENCHMARK(BM_CQREncoder_2331Bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qrencode_2331Bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CQREncoder_CloudId)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Qrencode_CloudId)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The body cipher against libgcrypt's Twofish-256: ECB throughput, and the
// per-message cost the callers pay (context + encrypt 1 KiB + free).
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <chrono>
#include <vector>

#include "twofish.h"

namespace {

// Both ciphers get the same 32-byte key, input and output buffer and take turns in each iteration,
// with their seconds summed separately. The first benchmark sets each context up once, outside the
// clock, and so measures bulk encryption. The second creates and frees a context per message,
// which brings the key setup into the time.
const uint8_t kKey[32] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f',
                          '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// Returns the wall time of one call in seconds; f has to finish its work before it returns.
template <typename F>
double Seconds(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EcbOneMiB(benchmark::State& state) {
  // libgcrypt asks for this call before its other functions, because it also initialises the
  // library.
  gcry_check_version(nullptr);
  // 1 << 20 bytes are 65,536 blocks of 16; ECB takes whole blocks only, so the size must stay a
  // multiple of 16.
  std::vector<uint8_t> in(1 << 20, 0x5A), out(in.size());
  twofish_ctx* ctx = twofish_ctx_create(kKey, 32);
  gcry_cipher_hd_t h;
  gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_ECB, 0);
  gcry_cipher_setkey(h, kKey, 32);
  double vumo = 0, ref = 0;
  for (auto _ : state) {
    vumo += Seconds([&] { vumocrypt_encrypt_blocks(in.data(), out.data(), static_cast<int>(in.size()), 16, ctx); });
    ref += Seconds([&] { gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size()); });
  }
  // One iteration encrypts one MiB, so the iteration count is the amount in MiB: 50 in 0.5 s are
  // 100 MiB/s.
  const double mib = double(state.iterations());
  state.counters["vumo_MiB_per_s"] = mib / vumo;
  state.counters["gcrypt_MiB_per_s"] = mib / ref;
  // Time over time, inverted to compare speeds: 0.25 s for gcrypt and 0.5 s for vumo give 0.5,
  // half the speed.
  state.counters["ratio_vumo_to_gcrypt"] = ref / vumo;
  gcry_cipher_close(h);
  twofish_ctx_free(ctx);
}
BENCHMARK(BM_EcbOneMiB)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContextEncrypt1KiBFree(benchmark::State& state) {
  gcry_check_version(nullptr);
  std::vector<uint8_t> in(1024, 0x33), out(in.size());
  double vumo = 0, ref = 0;
  constexpr int kRounds = 200;
  for (auto _ : state) {
    vumo += Seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        // Creating the context belongs inside the loop: for a message of only 64 blocks, the key
        // setup is a cost worth seeing.
        twofish_ctx* ctx = twofish_ctx_create(kKey, 32);
        vumocrypt_encrypt_blocks(in.data(), out.data(), 1024, 16, ctx);
        twofish_ctx_free(ctx);
      }
    });
    ref += Seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        gcry_cipher_hd_t h;
        gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_ECB, 0);
        gcry_cipher_setkey(h, kKey, 32);
        gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size());
        gcry_cipher_close(h);
      }
    });
  }
  // 50 iterations of 200 rounds are 10,000 messages per library.
  const double n = double(state.iterations()) * kRounds;
  state.counters["vumo_msgs_per_s"] = n / vumo;
  state.counters["gcrypt_msgs_per_s"] = n / ref;
  state.counters["ratio_vumo_to_gcrypt"] = ref / vumo;
}
BENCHMARK(BM_ContextEncrypt1KiBFree)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// A v1 frame with a 990-byte body: encode, decode and body decryption, plain
// and enciphered, against bare nanopb encoding and decoding the same header.
#include <benchmark/benchmark.h>
#include <pb_decode.h>
#include <pb_encode.h>

#include <chrono>
#include <cstring>

#include "vumo_rpc.h"
#include "vumo_rpc.pb.h"

namespace {

template <typename F>
double Seconds(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kBody = 990;
constexpr int kRounds = 200;

// Bare nanopb: the same header fields straight into nanopb's struct.
bool BareRoundTrip(const uint8_t* body, uint8_t* wire, vumopb_vumo_rpc_Header* in,
                   vumopb_vumo_rpc_Header* out) {
  memset(in, 0, sizeof *in);
  in->frame_kind = 2;
  strcpy(in->version, "0.1.2");
  strcpy(in->method, "SetWifiAp");
  in->rpc_type = 1;
  in->body.size = kBody;
  memcpy(in->body.bytes, body, kBody);
  in->trans_id = 12345;
  pb_ostream_t os = pb_ostream_from_buffer(wire + 4, 1196);
  if (!pb_encode(&os, vumopb_vumo_rpc_Header_fields, in)) return false;
  pb_istream_t is = pb_istream_from_buffer(wire + 4, os.bytes_written);
  return pb_decode(&is, vumopb_vumo_rpc_Header_fields, out);
}

void BM_FrameV1Body990(benchmark::State& state) {
  const uint32_t flag = static_cast<uint32_t>(state.range(0));
  static RpcFrame frame;
  static RpcBody body, plain;
  static vumo_rpc_Header header;
  static vumopb_vumo_rpc_Header pb_in, pb_out;
  static uint8_t wire[1200];
  uint8_t source[kBody];
  for (int i = 0; i < kBody; ++i) source[i] = static_cast<uint8_t>(i * 7);
  double ours = 0, bare = 0;
  bool ok = true;
  for (auto _ : state) {
    ours += Seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        body.length = kBody;
        memcpy(body.bytes, source, kBody);
        ok &= vumo_rpc_RpcHeader_encode(&frame, "0.1.2", "SetWifiAp", 1, 0, nullptr, &body, 12345, flag);
        ok &= vumo_rpc_RpcHeader_decode(&header, &frame);
        ok &= vumo_rpcBody_v1_decrypt(&header, &plain);
      }
    });
    bare += Seconds([&] {
      for (int i = 0; i < kRounds; ++i) ok &= BareRoundTrip(source, wire, &pb_in, &pb_out);
    });
  }
  if (!ok) state.SkipWithError("round trip failed");
  const double n = double(state.iterations()) * kRounds;
  state.counters["ns_per_frame"] = ours / n * 1e9;
  state.counters["bare_nanopb_ns_per_frame"] = bare / n * 1e9;
  state.counters["ratio_to_bare_nanopb"] = ours / bare;
}
BENCHMARK(BM_FrameV1Body990)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

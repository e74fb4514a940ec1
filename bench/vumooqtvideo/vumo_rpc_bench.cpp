// A v1 frame with a 990-byte body: encode, decode and body decryption, plain
// and enciphered, against bare nanopb encoding and decoding the same header;
// and the largest setting message, SetSafeguardPlan with six full plans,
// through its wrappers against bare nanopb on the same message.
#include <benchmark/benchmark.h>
#include <pb_decode.h>
#include <pb_encode.h>

#include <chrono>
#include <cstring>

#include "vumo_rpc.h"
#include "vumo_rpc.pb.h"
#include "vumo_rpc_msgs.h"

namespace {

// Each benchmark alternates two timed batches on the same data, the library's calls and bare
// nanopb, and adds each batch's seconds to a sum of its own. A batch holds kRounds round trips, so
// that the two clock reads are spread over many messages. One ok flag collects every call's result
// and turns a failure into SkipWithError. The figures to read are the counters, because the time
// the framework prints covers both batches together.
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
  // Clearing the struct zeroes the fields not set below. It costs time on every round and counts
  // as part of the bare figure.
  memset(in, 0, sizeof *in);
  in->frame_kind = 2;
  strcpy(in->version, "0.1.2");
  strcpy(in->method, "SetWifiAp");
  in->rpc_type = 1;
  in->body.size = kBody;
  memcpy(in->body.bytes, body, kBody);
  in->trans_id = 12345;
  // Leaves the first 4 bytes of wire unused, so the limit is 1200 - 4 = 1196. The caller's buffer
  // must hold 1200 bytes; a header that does not fit makes pb_encode return false.
  pb_ostream_t os = pb_ostream_from_buffer(wire + 4, 1196);
  if (!pb_encode(&os, vumopb_vumo_rpc_Header_fields, in)) return false;
  // A protobuf message carries no end mark, so the reader gets exactly the bytes written. With the
  // whole buffer it would go on to parse leftovers as fields.
  pb_istream_t is = pb_istream_from_buffer(wire + 4, os.bytes_written);
  // pb_decode resets out to its defaults before reading, which is why the caller can reuse one
  // struct without clearing it.
  return pb_decode(&is, vumopb_vumo_rpc_Header_fields, out);
}

// The three library calls form a chain: encode fills frame, decode reads it into header, and
// decrypt takes the body out of header into plain. The argument goes to encode as its flag, 0 in
// one run and 1 in the other.
void BM_FrameV1Body990(benchmark::State& state) {
  const uint32_t flag = static_cast<uint32_t>(state.range(0));
  static RpcFrame frame;
  static RpcBody body, plain;
  static vumo_rpc_Header header;
  static vumopb_vumo_rpc_Header pb_in, pb_out;
  static uint8_t wire[1200];
  uint8_t source[kBody];
  // A pattern that repeats every 256 bytes: byte 37 is 259 mod 256 = 3.
  for (int i = 0; i < kBody; ++i) source[i] = static_cast<uint8_t>(i * 7);
  double ours = 0, bare = 0;
  bool ok = true;
  for (auto _ : state) {
    ours += Seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        // Refilling the body is timed on purpose of balance: BareRoundTrip copies the same 990
        // bytes within its own time.
        body.length = kBody;
        memcpy(body.bytes, source, kBody);
        // The &= on a bool does not short-circuit, so later calls still run after a failure and
        // each round does the same sequence of calls.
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
  // 200 iterations of 200 rounds make 40,000 frames; 0.1 s in total would print as 2,500 ns per
  // frame.
  const double n = double(state.iterations()) * kRounds;
  state.counters["ns_per_frame"] = ours / n * 1e9;
  state.counters["bare_nanopb_ns_per_frame"] = bare / n * 1e9;
  state.counters["ratio_to_bare_nanopb"] = ours / bare;
}
BENCHMARK(BM_FrameV1Body990)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Six full plans: every weekday, 32-character texts, large values.
void FullPlans(SafeguardValues* values, SafeguardPlan* plans) {
  // Fills sg_value1 to sg_value7 through a pointer to the first, giving 0xFFFFFFF0 to 0xFFFFFFF6.
  // This relies on the seven being 32-bit members that lie next to each other in that order.
  for (uint32_t i = 0; i < 7; ++i) (&values->sg_value1)[i] = 0xFFFFFFF0u + i;
  for (int p = 0; p < 6; ++p) {
    plans[p] = SafeguardPlan{};
    // Numbers this close to the top of 32 bits take five bytes each as protobuf varints, the
    // longest form of an unsigned 32-bit value.
    plans[p].plan_value1 = 0xFFFFFF00u + uint32_t(p);
    plans[p].plan_value2 = 0xFFFFFE00u + uint32_t(p);
    plans[p].weekday_count = 7;
    for (uint32_t d = 0; d < 7; ++d) plans[p].weekday[d] = 0xFFFFFFFFu - d;
    // Exactly 32 characters are written and no terminator; whatever follows them in the struct is
    // zero from the reset above. Plan 0 gets 'a' and 'A', plan 5 gets 'f' and 'F'.
    memset(plans[p].plan_text4, 'a' + p, 32);
    memset(plans[p].plan_text5, 'A' + p, 32);
  }
}

void BM_SetSafeguardPlan(benchmark::State& state) {
  SafeguardValues values;
  static SafeguardPlan plans[6];
  FullPlans(&values, plans);
  static RpcBody body;
  static SetSafeguardPlan_RpcRequest decoded;
  static vumopb_SetSafeguardPlan_RpcRequest pb_in, pb_out;
  static uint8_t wire[1024];
  double ours = 0, bare = 0;
  bool ok = true;
  size_t ours_len = 0, bare_len = 0;
  for (auto _ : state) {
    ours += Seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        ok &= SetSafeguardPlan_RpcRequest_encode(&body, 0xFFFFFFFFu, 0xFFFFFFFEu, values, 6, plans);
        // The wrapper's target is cleared here within the timed part. The bare half has no such
        // line for pb_out, since pb_decode resets its target itself.
        memset(&decoded, 0, sizeof decoded);
        ok &= SetSafeguardPlan_RpcRequest_decode(&decoded, &body);
      }
    });
    bare += Seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        memset(&pb_in, 0, sizeof pb_in);
        pb_in.ch_no = 0xFFFFFFFFu;
        pb_in.safeguard_value2 = 0xFFFFFFFEu;
        pb_in.sg_values.sg_value1 = values.sg_value1;
        pb_in.sg_values.sg_value2 = values.sg_value2, pb_in.sg_values.sg_value3 = values.sg_value3;
        pb_in.sg_values.sg_value4 = values.sg_value4, pb_in.sg_values.sg_value5 = values.sg_value5;
        pb_in.sg_values.sg_value6 = values.sg_value6, pb_in.sg_values.sg_value7 = values.sg_value7;
        pb_in.sg_plans_count = 6;
        for (int p = 0; p < 6; ++p) {
          auto& q = pb_in.sg_plans[p];
          q.plan_value1 = plans[p].plan_value1;
          q.plan_value2 = plans[p].plan_value2;
          q.weekday_count = 7;
          // The sizes come from the nanopb struct, so the arrays in SafeguardPlan must be at least
          // as long as their nanopb counterparts.
          memcpy(q.weekday, plans[p].weekday, sizeof q.weekday);
          memcpy(q.plan_text4, plans[p].plan_text4, sizeof q.plan_text4);
          memcpy(q.plan_text5, plans[p].plan_text5, sizeof q.plan_text5);
        }
        // The limit is below the 1024 bytes of wire: an encoding of more than 812 bytes fails and
        // ends up in ok.
        pb_ostream_t os = pb_ostream_from_buffer(wire, 812);
        ok &= pb_encode(&os, vumopb_SetSafeguardPlan_RpcRequest_fields, &pb_in);
        bare_len = os.bytes_written;
        pb_istream_t is = pb_istream_from_buffer(wire, os.bytes_written);
        ok &= pb_decode(&is, vumopb_SetSafeguardPlan_RpcRequest_fields, &pb_out);
      }
    });
    ours_len = size_t(body.length);
  }
  // Both halves encode the same values, so differing lengths would mean that they did not write
  // the same message and the ratio would compare unlike work.
  if (!ok || ours_len != bare_len) state.SkipWithError("round trip failed or lengths differ");
  const double n = double(state.iterations()) * kRounds;
  state.counters["bytes"] = double(ours_len);
  state.counters["ns_per_message"] = ours / n * 1e9;
  state.counters["bare_nanopb_ns_per_message"] = bare / n * 1e9;
  state.counters["ratio_to_bare_nanopb"] = ours / bare;
}
BENCHMARK(BM_SetSafeguardPlan)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

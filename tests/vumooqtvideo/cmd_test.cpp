// Device commands against a device behind the data channel: a fake pool whose
// sends reach a fake device that reads requests with the library's decoders
// and answers with its encoders. Frame fields, answers, codes, refusals, the
// wait, concurrent callers and presence flags.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/dbg_capture.h"
#include "support/pool_fakes.h"
#include "support/wait.h"
#include "vumo_avdata.h"
#include "vumo_cmd.h"
#include "vumo_os.h"
#include "vumo_rpc_codec.h"
#include "vumo_rpc_msgs.h"
#include "vumo_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the device saw of one request.
struct Seen {
  vumo_rpc_Header header;
  Bytes body;
};

// How the device answers a request: a frame, or nothing.
struct Answer {
  bool send = true;
  // Matters only when code is 0, where it makes Frame write the zero out; any other code is sent
  // whatever this flag says.
  bool has_code = false;
  uint32_t code = 0;
  Bytes body;                // plain body
  uint32_t trans_delta = 0;  // answers under another transaction id
  uint32_t encrypt = 0;      // 1: the body enciphered under the message key; 2: a bad enciphered body
};

// The lock covers the request list, the inbox, the failure count and the answer function, since
// sends and receives may come from different threads. node exists only to have an address that can
// pass for a pool node; its content is not used.
struct Device {
  std::mutex lock;
  std::vector<Seen> seen;
  std::deque<Bytes> inbox;
  // How many of the next sends are refused with -7; each refusal counts it down by one.
  int fail_sends = 0;
  std::function<Answer(const Seen&)> answer;
  char node;
};
// The pool operations are plain function pointers with no context argument, so they reach the
// current device through this global. It must be set before the library can call them and stay
// until the library is shut down.
Device* g_dev = nullptr;

// Builds the bytes a device would send back: a four-byte length word, high byte first, then the
// encoded header with the body inside it. Type 2 marks an answer, where requests carry 1. The
// normal path goes through the library's encoder; the two shapes that encoder is not used for, a
// broken enciphered body and an explicit zero code, are made by hand.
Bytes Frame(const char* method, uint32_t trans_id, const Answer& a) {
  RpcFrame f;
  memset(&f, 0, sizeof f);
  RpcBody body;
  memset(&body, 0, sizeof body);
  body.length = int32_t(a.body.size());
  if (!a.body.empty()) memcpy(body.bytes, a.body.data(), a.body.size());
  if (a.encrypt == 2) {
    // Flag 1 over five bytes: no whole cipher block.
    vumo_rpc_Header h{};
    h.frame_kind = 2, strcpy(h.version, "0.1.2"), strcpy(h.method, method), h.rpc_type = 2;
    h.body.size = 5, h.trans_id = trans_id, h.encrypt_flag = 1, h.extra = 12;
    size_t n = 0;
    const char* err = nullptr;
    // Encodes behind the first four bytes, which stay free for the length word.
    EXPECT_TRUE(vumo_msg_encode(VUMO_MSG_vumo_rpc_Header, &h, f.data + 4, 1196, &n, &err));
    // The length counts its own four bytes: an encoded header of 50 bytes gives 54, written as 00
    // 00 00 36 in hex.
    uint32_t len = uint32_t(n + 4);
    f.data[0] = uint8_t(len >> 24), f.data[1] = uint8_t(len >> 16), f.data[2] = uint8_t(len >> 8),
    f.data[3] = uint8_t(len);
    return Bytes(f.data, f.data + len);
  }
  // The added delta makes the answer belong to a transaction that the caller did not start; with 0
  // it matches the request.
  EXPECT_TRUE(vumo_rpc_RpcHeader_encode(&f, "0.1.2", method, 2, a.code, "", &body, trans_id + a.trans_delta,
                                        a.encrypt));
  Bytes out(f.data, f.data + f.length);
  // The key byte 0x38 is tag 7 times 8 plus wire type 0, a varint, and 0x00 is its value. Without
  // these two bytes the receiver could not tell a present zero from a code left out.
  if (a.has_code && a.code == 0) {
    // A present 0: the codec leaves a zero code out, so put tag 7 in by hand
    // after the length word and fix the length.
    out.insert(out.begin() + 4, {0x38, 0x00});
    // The size now includes the two inserted bytes, so the old length word would cut the frame
    // short by two.
    uint32_t len = uint32_t(out.size());
    out[0] = uint8_t(len >> 24), out[1] = uint8_t(len >> 16), out[2] = uint8_t(len >> 8),
    out[3] = uint8_t(len);
  }
  return out;
}

// Connecting and finding both hand out the same node, so whatever key is asked for leads to the
// one fake device.
vumo_pool_node* FConn(const void*, int32_t* code) {
  *code = 0;
  return reinterpret_cast<vumo_pool_node*>(&g_dev->node);
}
vumo_pool_node* FFind(const void*, int32_t*) { return reinterpret_cast<vumo_pool_node*>(&g_dev->node); }
// Reports success with an all-zero record; the copy goes through memcpy because the output arrives
// as an untyped pointer.
int FQuery(const void*, void* out) {
  vumo_pool_pubrec pub;
  memset(&pub, 0, sizeof pub);
  memcpy(out, &pub, sizeof pub);
  return 0;
}
// Plays the device during the send itself: it decodes the request, records it, asks the answer
// function what to do, and leaves any resulting frame in the inbox for FRecv. By the time a send
// returns 0, its answer, if there is one, is already waiting.
int FSend(vumo_pool_node*, uint32_t type, const vumo_pool_msg* m) {
  std::unique_lock<std::mutex> g(g_dev->lock);
  // A refused send returns before the data is freed, so the buffer still belongs to the sender. On
  // the accepting path below the buffer is taken over and freed once copied.
  if (g_dev->fail_sends > 0) {
    --g_dev->fail_sends;
    return -7;
  }
  Seen s{};
  RpcFrame f;
  memset(&f, 0, sizeof f);
  f.length = int32_t(m->length);
  memcpy(f.data, m->data, m->length);
  vumofree(m->data);
  EXPECT_EQ(type, 0u);
  EXPECT_TRUE(vumo_rpc_RpcHeader_decode(&s.header, &f));
  s.body.assign(s.header.body.bytes, s.header.body.bytes + s.header.body.size);
  // Recorded before the answer is worked out, so a request that gets no reply still shows up in
  // the list.
  g_dev->seen.push_back(s);
  // The function is copied under the lock but called without it. Answer functions may take a mutex
  // of their own, and a test thread may hold that mutex while taking the device lock; calling with
  // the lock held would let the two wait for each other.
  auto answer = g_dev->answer;
  g.unlock();
  // With no function installed the default answer applies: a frame with an empty body and no code.
  Answer a = answer ? answer(s) : Answer{};
  if (!a.send) return 0;
  Bytes frame = Frame(s.header.method, s.header.trans_id, a);
  g.lock();
  g_dev->inbox.push_back(frame);
  return 0;
}
// Hands out one frame per call, oldest first, and null once the inbox is empty.
vumo_pool_msg* FRecv(vumo_pool_node*, int32_t*) {
  std::lock_guard<std::mutex> g(g_dev->lock);
  if (g_dev->inbox.empty()) return nullptr;
  vumo_pool_msg* m = vumofake::PoolMsg(g_dev->inbox.front());
  g_dev->inbox.pop_front();
  return m;
}
const vumo_avdata_pool_ops kFake = {FConn, FFind, FQuery, FSend, FRecv, vumofake::RoomyCount,
                                    vumofake::QuietClose, vumofake::NoReplace, vumofake::IgnoreUser};

// Searches the descriptor table by message name. The index found is also the message id and is
// stored in id when wanted; an unknown name gives null and leaves id as it was.
const vumo_msg_desc* Desc(const std::string& name, int* id = nullptr) {
  for (int i = 0; i < VUMO_MSG_COUNT; ++i) {
    const vumo_msg_desc* d = vumo_msg_describe(static_cast<vumo_msg_id>(i));
    if (name == d->name) {
      if (id != nullptr) *id = i;
      return d;
    }
  }
  return nullptr;
}

// Fills every field of a record with values derived from seed (two entries
// in each list, every optional field present).
void Fill(int id, uint8_t* rec, uint32_t seed) {
  // Works from the descriptor alone: offsets, sizes and kinds come from the table, so one routine
  // serves each record type. Values are copied in bytewise, and bytes that belong to no field are
  // left as they were, which is why callers pass zeroed records if they compare whole records
  // later.
  const vumo_msg_desc* d = vumo_msg_describe(static_cast<vumo_msg_id>(id));
  for (uint32_t i = 0; i < d->field_count; ++i) {
    const vumo_field_desc& f = d->fields[i];
    uint32_t n = 1;
    if (f.label == VUMO_L_OPTIONAL) rec[f.has_offset] = 1;
    // A list gets two entries, or fewer if it cannot hold two, and its count is stored beside it;
    // a decoder would otherwise see an empty list.
    if (f.label == VUMO_L_REPEATED) {
      n = f.max_count < 2 ? f.max_count : 2;
      memcpy(rec + f.count_offset, &n, 4);
    }
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t* p = rec + f.offset + k * f.elem_size;
      // Tag and entry index both shape the value, so swapped fields or entries show up: seed 103,
      // tag 2 and the second entry give 103 + 20 + 1 = 124.
      uint32_t v = seed + f.tag * 10 + k;
      switch (f.kind) {
        case VUMO_F_UINT32:
        case VUMO_F_INT32:
          memcpy(p, &v, 4);
          break;
        case VUMO_F_INT64:
        case VUMO_F_UINT64: {
          // The low half is v and the high half twice v, so a value cut to 32 bits anywhere on the
          // way no longer compares equal.
          uint64_t w = (uint64_t(v) << 33) + v;
          memcpy(p, &w, 8);
          break;
        }
        case VUMO_F_BOOL:
          *p = 1;
          break;
        case VUMO_F_DOUBLE: {
          // A quarter is exact in binary, so the value survives a round trip bit for bit while
          // still showing a conversion to integer.
          double d = v + 0.25;
          memcpy(p, &d, 8);
          break;
        }
        case VUMO_F_STRING:
          // Bounded by the field's own size, so a short field gets a cut but terminated string.
          snprintf(reinterpret_cast<char*>(p), f.elem_size, "t%u", v);
          break;
        case VUMO_F_BYTES: {
          // A bytes field starts with a four-byte size, and the content follows directly; here
          // that is two bytes, the low byte of v and a 9.
          uint32_t size = 2;
          memcpy(p, &size, 4);
          p[4] = uint8_t(v);
          p[5] = 9;
          break;
        }
        case VUMO_F_MESSAGE:
          // The nested record takes v as its seed, so two entries of the same message type differ
          // in their content too.
          Fill(f.sub, p, v);
          break;
        default:
          break;
      }
    }
  }
}

// The command table as the interface documents it: code, request, response.
struct Row {
  unsigned code;
  // The same name is used three ways: it stands in the frame header, and with _RpcRequest or
  // _RpcResponse appended it finds the message descriptors.
  const char* method;
  // True when the response body is decoded into the caller's output; false when only the code
  // counts and the output may be null.
  bool answers;
};
// Whether a command answers does not follow from its name: GetScreen returns no record, while
// SetVideo, SetEventLink and ControlLed do. A new row needs descriptors with matching names, or
// Prepare has nothing to fill.
const Row kRows[] = {{0, "DevDef", false},
                     {1, "DevReboot", false},
                     {2, "GetScreen", false},
                     {3, "GetAlarm", true},
                     {4, "GetBaseinfo", true},
                     {5, "GetColor", true},
                     {6, "GetFlip", true},
                     {7, "GetFunlist", true},
                     {8, "GetNetinfo", true},
                     {9, "GetPowerfreq", true},
                     {10, "GetTime", true},
                     {11, "GetWifiAp", true},
                     {12, "GetWifi", true},
                     {13, "PtzCtrl", false},
                     {14, "SdcFormat", false},
                     {15, "SetAlarm", false},
                     {16, "SetChan", false},
                     {17, "SetColor", false},
                     {18, "SetFlip", false},
                     {19, "SetNetinfo", false},
                     {20, "SetPowerfreq", false},
                     {21, "SetTime", false},
                     {22, "SetVideo", true},
                     {23, "SetWifiAp", false},
                     {24, "SetWifi", false},
                     {25, "StartAudio", true},
                     {26, "StartTalkback", true},
                     {27, "StartVideo", true},
                     {28, "StopAudio", false},
                     {29, "StopTalkback", false},
                     {30, "StopVideo", false},
                     {31, "RecList", true},
                     {32, "RecPlay", false},
                     {33, "RecStop", false},
                     {34, "RecAction", false},
                     {35, "RecSetrate", false},
                     {36, "RecPlanGet", true},
                     {37, "RecPlanSet", false},
                     {39, "SetOsd", false},
                     {40, "GetOsd", true},
                     {41, "SetChanName", false},
                     {42, "GetChanName", true},
                     {45, "NvrListDevs", true},
                     {46, "NvrAddDevs", true},
                     {47, "NvrDelDevs", true},
                     {48, "NvrGetDevInfo", true},
                     {49, "NvrSetDevInfo", false},
                     {50, "NvrDevAuthInfo", true},
                     {51, "FlightCmd", false},
                     {52, "FlightControl", false},
                     {53, "FlightStatus", true},
                     {54, "SetWayPoint", false},
                     {55, "GetWayPoint", true},
                     {56, "MakePair", false},
                     {57, "DelPair", false},
                     {58, "DelEventLink", false},
                     {59, "GetEventLink", true},
                     {60, "GetSensorStatus", true},
                     {61, "ListEventLink", true},
                     {62, "ListSensor", true},
                     {63, "SetEventLink", true},
                     {64, "SetEvent", false},
                     {65, "SetSensorName", false},
                     {66, "CallPsp", false},
                     {67, "GetPsp", true},
                     {68, "SetPsp", false},
                     {69, "SetPspDef", false},
                     {70, "GetLayout", true},
                     {71, "SetChanAdv", false},
                     {72, "SecKeyGet", true},
                     {73, "SecKeySet", false},
                     {78, "SetICR", false},
                     {79, "GetICR", true},
                     {80, "SetBc", false},
                     {81, "GetBc", true},
                     {82, "GetSdcStatus", true},
                     {83, "GetVideo", true},
                     {84, "GetBatteryStatus", true},
                     {85, "GetUserPass", true},
                     {86, "SetUserPass", false},
                     {87, "ControlLed", true},
                     {90, "GetMotrack", true},
                     {91, "SetMotrack", false},
                     {92, "GetRecordPeriod", true},
                     {93, "GetWatchers", true},
                     {94, "GetWaringToneStatus", true},
                     {95, "SetWaringToneStatus", false},
                     {96, "GetSafeguardPlan", true},
                     {97, "SetSafeguardPlan", false}};
const Row& RowOf(unsigned code) {
  for (const Row& r : kRows)
    if (r.code == code) return r;
  // Marks the test as failed but still returns a real row, because a reference has to refer to
  // something.
  ADD_FAILURE() << "no row " << code;
  return kRows[0];
}

// Together with the rows above this must split 0 to 97 with no gap and no overlap: 98 codes less
// these 9 leave 89.
const unsigned kUnassigned[] = {38, 43, 44, 74, 75, 76, 77, 88, 89};

// The argument and the answer of one row.
struct Exchange {
  // rsp_id stays -1 for a command without an answer, and the three answer buffers stay empty.
  int req_id = -1, rsp_id = -1;
  Bytes arg, answer_rec, answer_body, out;
};

// Builds everything one call needs: a filled request record, the encoded body the device will
// send, the record the caller should end up with, and an output buffer with a known pattern.
// Requests are seeded with 100 plus the code and responses with 500 plus the code, so for one
// command the two differ.
Exchange Prepare(const Row& r) {
  Exchange x;
  const vumo_msg_desc* req = Desc(std::string(r.method) + "_RpcRequest", &x.req_id);
  EXPECT_NE(req, nullptr) << r.method;
  x.arg.assign(req->record_size, 0);
  Fill(x.req_id, x.arg.data(), 100 + r.code);
  if (r.code == 92) {  // a span the encoder takes: 64 steps
    GetRecordPeriod_RpcRequest* q = reinterpret_cast<GetRecordPeriod_RpcRequest*>(x.arg.data());
    q->tm_start = 1000, q->tm_end = 1640, q->tm_interval = 10;
  }
  if (r.code == 39) {  // an OSD the encoder takes: every item shown, in range
    SetOsd_RpcRequest* q = reinterpret_cast<SetOsd_RpcRequest*>(x.arg.data());
    OsdSettings& o = q->osd;
    o.chan_name_show = o.datetime_show = o.custom1_show = o.custom2_show = 1;
    o.show_name_x = 10, o.show_name_y = 100, o.show_datetime_x = 0, o.show_datetime_y = 50, o.show_format = 5;
    o.hour_format = 1, o.show_week = 0, o.datetime_attr = 1;
    o.show_custom1_x = o.show_custom1_y = o.show_custom2_x = o.show_custom2_y = 7;
  }
  if (r.code == 49) reinterpret_cast<NvrSetDevInfo_RpcRequest*>(x.arg.data())->dev_flag5 = 1;
  // Leaves answer_body empty, so the device replies to such a command with an empty body.
  if (!r.answers) return x;
  const vumo_msg_desc* rsp = Desc(std::string(r.method) + "_RpcResponse", &x.rsp_id);
  EXPECT_NE(rsp, nullptr) << r.method;
  Bytes rec(rsp->record_size, 0);
  Fill(x.rsp_id, rec.data(), 500 + r.code);
  // Room for the encoder to write into; the buffer is cut to the encoded length afterwards.
  x.answer_body.resize(2048);
  size_t n = 0;
  const char* err = nullptr;
  EXPECT_TRUE(vumo_msg_encode(static_cast<vumo_msg_id>(x.rsp_id), rec.data(), x.answer_body.data(),
                              x.answer_body.size(), &n, &err))
      << r.method << (err ? err : "");
  x.answer_body.resize(n);
  // What the caller must get: the answer decoded into a zeroed record.
  x.answer_rec.assign(rsp->record_size, 0);
  // The expected record comes from the same decoder the library offers, so comparing it later
  // tests how the command carries the answer, not the codec itself.
  EXPECT_TRUE(vumo_msg_decode(static_cast<vumo_msg_id>(x.rsp_id), x.answer_rec.data(), x.answer_body.data(),
                              n, &err));
  // The 0xAB pattern serves both outcomes: after a failure each byte must still be 0xAB, and after
  // a success none may be left over where the expected record has something else.
  x.out.assign(rsp->record_size, 0xAB);
  return x;
}

// Brings the data channel up on the fake pool for each test and takes it down again, so that
// requests, answers and settings do not carry over from one test to the next.
class Cmd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the device must exist before the pool functions that use it are
    // installed, and those must be in place before the data channel starts.
    g_dev = new Device;
    vumovideodata_set_pool_ops(&kFake);
    vumo_lib_set_running(true);
    ASSERT_EQ(vumovideodata_init(), 0);
    memset(&key_, 0, sizeof key_);
    strcpy(key_.device_id, "CMDDEV01");
    strcpy(key_.device_suffix, "sfx");
  }
  void TearDown() override {
    // Zero brings back the built-in wait, so a shorter one set by a test cannot reach the test
    // that measures the real time.
    vumo_cmd_set_wait_us(0);
    // The data channel goes down while the device still exists, since until then it may still call
    // the fakes, which read g_dev.
    EXPECT_EQ(vumovideodata_deinit(), 0);
    vumo_lib_set_running(false);
    vumovideodata_set_pool_ops(nullptr);
    delete g_dev;
    g_dev = nullptr;
  }
  // Returns a copy taken under the lock, so a test can walk through it while later sends add to
  // the list.
  std::vector<Seen> Seen_() {
    std::lock_guard<std::mutex> g(g_dev->lock);
    return g_dev->seen;
  }
  // Replaces the device's behaviour for the sends that follow; a send already under way keeps the
  // function it copied. What a lambda captures by reference has to outlive the calls that use it.
  void Answer_(std::function<Answer(const Seen&)> fn) {
    std::lock_guard<std::mutex> g(g_dev->lock);
    g_dev->answer = std::move(fn);
  }
  vumovideo_devkey key_;
};

TEST_F(Cmd, TheTableHoldsEightyNineCodes) {
  std::set<unsigned> built, unassigned(std::begin(kUnassigned), std::end(kUnassigned));
  // The set drops repeated codes, so a row entered twice would make the count fall short of 89.
  for (const Row& r : kRows) built.insert(r.code);
  EXPECT_EQ(built.size(), 89u);
  for (unsigned code = 0; code <= 97; ++code) {
    EXPECT_EQ(vumo_cmd_known(code), built.count(code) ? 1 : 0) << code;
    // Each count is 0 or 1, so being unequal means the code is in exactly one of the two lists.
    EXPECT_NE(built.count(code), unassigned.count(code)) << code;
  }
}

// Runs fn(i) for every row, 16 callers at a time, as callers on many threads
// would (the data channel keeps at most 64 unclaimed answers per device).
void ForEveryRowAtOnce(const std::function<void(size_t)>& fn) {
  const size_t n = sizeof kRows / sizeof kRows[0];
  // Each batch is joined before the next begins, so at most 16 calls are open at once, well under
  // the limit of 64. The 89 rows make five full batches and a last one of 9.
  for (size_t first = 0; first < n; first += 16) {
    std::vector<std::thread> threads;
    for (size_t i = first; i < n && i < first + 16; ++i) threads.emplace_back(fn, i);
    for (std::thread& t : threads) t.join();
  }
}

// Every command, all at once: the frame the device gets, the request it
// decodes, the answer each caller gets whole (or an output never touched).
TEST_F(Cmd, EveryCommandSendsItsRequestAndReturnsTheAnswer) {
  const size_t n = sizeof kRows / sizeof kRows[0];
  std::vector<Exchange> xs;
  std::map<std::string, Bytes> answers;
  for (const Row& r : kRows) {
    xs.push_back(Prepare(r));
    // The map is complete before the first thread starts and is only read afterwards, so the
    // answer function needs no lock for it.
    answers[r.method] = xs.back().answer_body;
  }
  Answer_([&answers](const Seen& s) {
    Answer a;
    a.body = answers.at(s.header.method);
    return a;
  });
  // Kept as copies so the test can show that a command leaves the caller's argument unchanged.
  std::vector<Bytes> args;
  for (const Exchange& x : xs) args.push_back(x.arg);
  // -9 stands for a call that never ran, as it differs from the results expected here.
  std::vector<int> results(n, -9);
  std::vector<Bytes> untouched(n, Bytes(8, 0x5A));
  ForEveryRowAtOnce([&](size_t i) {
    // Rows without an answer get an eight-byte pattern instead of a record, so a command that
    // wrote to its output would be noticed. Each thread touches only the entries of its own index,
    // so the vectors need no lock.
    void* out = kRows[i].answers ? static_cast<void*>(xs[i].out.data()) : untouched[i].data();
    results[i] = vumovideo_cmd_exe(&key_, kRows[i].code, xs[i].arg.data(), out);
  });
  std::vector<Seen> seen = Seen_();
  // One frame per call: a request sent twice would fail here even if every caller got its answer.
  ASSERT_EQ(seen.size(), n);
  std::set<uint32_t> ids;
  for (size_t i = 0; i < n; ++i) {
    const Row& r = kRows[i];
    const Exchange& x = xs[i];
    SCOPED_TRACE(r.method);
    EXPECT_EQ(results[i], 0);
    EXPECT_EQ(x.arg, args[i]);
    // Requests arrive in whatever order the threads ran, so each is looked up by its method name,
    // which is unique among the rows.
    auto s = std::find_if(seen.begin(), seen.end(),
                          [&](const Seen& q) { return strcmp(q.header.method, r.method) == 0; });
    ASSERT_NE(s, seen.end());
    EXPECT_STREQ(s->header.version, "0.1.2");
    EXPECT_EQ(s->header.rpc_type, 1u);
    EXPECT_FALSE(s->header.has_code);
    EXPECT_EQ(s->header.encrypt_flag, 0u);
    ids.insert(s->header.trans_id);
    // The device reads exactly the caller's record.
    Bytes req(x.arg.size(), 0);
    const char* err = nullptr;
    ASSERT_TRUE(vumo_msg_decode(static_cast<vumo_msg_id>(x.req_id), req.data(), s->body.data(),
                                s->body.size(), &err));
    // Whole records can be compared because both started zeroed, so bytes outside the fields are
    // equal too.
    EXPECT_EQ(req, x.arg);
    if (r.answers) {
      EXPECT_EQ(x.out, x.answer_rec);
    } else {
      EXPECT_EQ(untouched[i], Bytes(8, 0x5A));
    }
  }
  EXPECT_EQ(ids.size(), n);  // one transaction id each
  // Commands without an answer take a null output.
  ForEveryRowAtOnce([&](size_t i) {
    if (!kRows[i].answers) results[i] = vumovideo_cmd_exe(&key_, kRows[i].code, xs[i].arg.data(), nullptr);
  });
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(results[i], 0) << kRows[i].method;
}

TEST_F(Cmd, TheDevicesCodeIsTheResultAndAPresentZeroIsSuccess) {
  DbgCapture log;
  Exchange alarm = Prepare(RowOf(VUMOVIDEO_CMD_GETALARM));
  Answer a;
  a.has_code = true;
  a.code = 12;
  a.body = alarm.answer_body;
  // The lambda reads a by reference, so changing a between the calls below changes the device's
  // next answer without installing a new function.
  Answer_([&](const Seen&) { return a; });
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETALARM, alarm.arg.data(), alarm.out.data()), 12);
  EXPECT_EQ(alarm.out, Bytes(alarm.out.size(), 0xAB));
  EXPECT_TRUE(log.Has("vumovideo_cmd_getalarm code :12\n")) << log.Dump();
  a.code = 0x80000001u;  // returned as it comes
  // The top bit is set, so as an int the result is negative, -2147483647; it must not be turned
  // into some general error value.
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_DEV_REBOOT, alarm.arg.data(), nullptr), int(0x80000001u));
  // has_code is still true, so the frame carries an explicit zero, and that has to count as
  // success with the body decoded.
  a.code = 0;
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETALARM, alarm.arg.data(), alarm.out.data()), 0);
  EXPECT_EQ(alarm.out, alarm.answer_rec);
  // GetScreen ends like a setting: the code is the whole answer, the body is not read.
  a.body = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETSCREEN, alarm.arg.data(), nullptr), 0);
}

TEST_F(Cmd, EncipheredAnswersAreDecipheredAndBadOnesRefused) {
  DbgCapture log;
  Exchange alarm = Prepare(RowOf(VUMOVIDEO_CMD_GETALARM));
  Answer a;
  a.body = alarm.answer_body;
  a.encrypt = 1;
  Answer_([&](const Seen&) { return a; });
  // The body is enciphered by the library's encoder on the device side, so the caller must get the
  // same record as from a plain answer.
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETALARM, alarm.arg.data(), alarm.out.data()), 0);
  EXPECT_EQ(alarm.out, alarm.answer_rec);
  a.encrypt = 2;
  // The first call filled the buffer, so the pattern is laid again before checking that the
  // refused answer leaves it alone.
  alarm.out.assign(alarm.out.size(), 0xAB);
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETALARM, alarm.arg.data(), alarm.out.data()), -1);
  EXPECT_EQ(alarm.out, Bytes(alarm.out.size(), 0xAB));
  EXPECT_TRUE(log.Has("vumovideo_cmd_getalarm vumo_rpcBody_v1_decrypt failed\n")) << log.Dump();
}

TEST_F(Cmd, RefusedCodesKeysAndRecordsSendNothing) {
  DbgCapture log;
  uint8_t arg[1024] = {}, out[4096] = {};
  struct Case {
    const vumovideo_devkey* key;
    unsigned code;
    const void* arg;
    void* out;
    int result;
    // Null means the line for an unknown command is expected, built below from the code.
    const char* line;
  };
  std::vector<Case> cases;
  for (unsigned code : kUnassigned) cases.push_back({&key_, code, arg, out, -1, nullptr});
  // The code is logged as a signed int, so 0xFFFFFFFF appears as -1 in the expected line.
  for (unsigned code : {98u, 1000u, 0xFFFFFFFFu}) cases.push_back({&key_, code, arg, out, -1, nullptr});
  cases.push_back({nullptr, 3, arg, out, -1, "vumovideo_cmd_exe device invalid\n"});
  // 38 is unassigned and the key is null: the line shows that the key is checked before the code.
  cases.push_back({nullptr, 38, arg, out, -1, "vumovideo_cmd_exe device invalid\n"});
  // A missing argument or output gives 3000, apart from the -1 for a bad key or code. GetAlarm
  // needs both pointers, so either one being null is enough.
  cases.push_back({&key_, 3, nullptr, out, 3000, "vumovideo_cmd_getalarm argument invalid\n"});
  cases.push_back({&key_, 3, arg, nullptr, 3000, "vumovideo_cmd_getalarm argument invalid\n"});
  cases.push_back({&key_, 1, nullptr, nullptr, 3000, "vumovideo_cmd_dev_reboot argument invalid\n"});
  for (const Case& c : cases) {
    log.Clear();
    EXPECT_EQ(vumovideo_cmd_exe(c.key, c.code, c.arg, c.out), c.result) << c.code;
    std::string line =
        c.line ? c.line : "vumovideo_cmd_exe unkown cmd: " + std::to_string(int(c.code)) + "\n";
    // Compares the whole log, so any additional line would fail as well.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{line}) << c.code;
  }
  // The command functions guard the key themselves.
  log.Clear();
  EXPECT_EQ(vumovideo_cmd_getalarm(nullptr, arg, out), -1);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"vumovideo_cmd_getalarm device invalid\n"});
  // A request its encoder refuses: the line with its two blanks.
  log.Clear();
  GetRecordPeriod_RpcRequest bad{};
  // Start equals end, so the span is empty and the encoder refuses it; the command then adds its
  // own line and returns -1.
  bad.tm_start = 5, bad.tm_end = 5, bad.tm_interval = 1;
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETRECORDPERIOD, &bad, out), -1);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "Encode failed: params tm_interval invallid\n",
                             "vumovideo_cmd_getrecordperiod GetRecordPeriod_RpcRequest_encode  failed\n"}));
  // Covers all the refusals above: not one of them may have reached the device.
  EXPECT_TRUE(Seen_().empty());
}

TEST_F(Cmd, ASilentDeviceTimesOutAndForeignAnswersAreNotTaken) {
  DbgCapture log;
  // 0.4 seconds instead of the real wait, because the test runs into the timeout twice.
  vumo_cmd_set_wait_us(400000);
  Exchange motrack = Prepare(RowOf(VUMOVIDEO_CMD_GETMOTRACK));
  Answer_([](const Seen&) {
    Answer a;
    a.send = false;
    return a;
  });
  // 3001 is the result when no answer comes in time. The log line ends in 2 here, and in 1 when
  // the send itself is refused.
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETMOTRACK, motrack.arg.data(), motrack.out.data()), 3001);
  EXPECT_EQ(motrack.out, Bytes(motrack.out.size(), 0xAB));
  EXPECT_TRUE(log.Has("vumovideo_cmd_getmotrack 2\n"));
  // An answer under another transaction id is not this call's.
  Answer_([&](const Seen&) {
    Answer a;
    a.body = motrack.answer_body;
    // The frame does arrive and is well formed, but its transaction id is off by 1000, so the call
    // goes on waiting and times out as if nothing had come.
    a.trans_delta = 1000;
    return a;
  });
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETMOTRACK, motrack.arg.data(), motrack.out.data()), 3001);
  EXPECT_EQ(motrack.out, Bytes(motrack.out.size(), 0xAB));
  // A refused send returns its result as it is; the frame copy goes back
  // (the sanitizer run checks).
  log.Clear();
  g_dev->fail_sends = 1;
  // The pool's own -7 comes back unchanged, without waiting for an answer.
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETMOTRACK, motrack.arg.data(), motrack.out.data()), -7);
  EXPECT_TRUE(log.Has("vumovideo_cmd_getmotrack 1\n")) << log.Dump();
}

TEST_F(Cmd, TheRealWaitIsFiveSeconds) {
  Answer_([](const Seen&) {
    Answer a;
    a.send = false;
    return a;
  });
  uint32_t ch = 1;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_DEVDEF, &ch, nullptr), 3001);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The lower bound leaves 200 ms for timer rounding; the upper one leaves three seconds for a
  // slow machine.
  EXPECT_GE(ms, 4800);
  EXPECT_LT(ms, 8000);
}

TEST_F(Cmd, CorruptAnswersLeaveTheOutputOrAPartialOneForTheDirectThree) {
  DbgCapture log;
  Answer_([](const Seen&) {
    Answer a;
    // 0x08 opens tag 1 as a varint, and 0x80 has the continuation bit set with no byte after it,
    // so decoding fails in the first field.
    a.body = {0x08, 0x80};  // a cut varint
    return a;
  });
  const size_t n = sizeof kRows / sizeof kRows[0];
  std::vector<Exchange> xs;
  for (const Row& r : kRows) xs.push_back(Prepare(r));
  std::vector<int> results(n, -9);
  ForEveryRowAtOnce([&](size_t i) {
    // Commands without an answer do not read the body, so a corrupt one would not make them fail.
    if (kRows[i].answers)
      results[i] = vumovideo_cmd_exe(&key_, kRows[i].code, xs[i].arg.data(), xs[i].out.data());
  });
  for (size_t i = 0; i < n; ++i) {
    const Row& r = kRows[i];
    if (!r.answers) continue;
    SCOPED_TRACE(r.method);
    EXPECT_EQ(results[i], -1);
    // For these three codes the output is not compared, because a failed decode may already have
    // written part of it.
    const bool direct = r.code == 93 || r.code == 94 || r.code == 96;
    if (!direct) {
      EXPECT_EQ(xs[i].out, Bytes(xs[i].out.size(), 0xAB));
    }
    std::string fn;
    // The function names in the log are the method in lower case: GetNetinfo gives
    // vumovideo_cmd_getnetinfo. This holds for the answering commands checked here; the reboot
    // command, for one, is logged as dev_reboot.
    for (const char* p = r.method; *p; ++p) fn += char(tolower(*p));
    const char* set = r.code >= 56 && r.code <= 65 ? "_v1" : "";  // the sensor commands use the _v1 set
    std::string line = "vumovideo_cmd_" + fn + " " + r.method + "_RpcResponse_decode" + set + " failed\n";
    EXPECT_TRUE(log.Has(line)) << line;
  }
}

TEST_F(Cmd, TwoThreadsOnOneDeviceEachGetTheirOwnAnswer) {
  // The device holds the first request until the second arrives, then
  // answers them in reverse order; each answer carries its request's channel.
  std::mutex m;
  std::vector<Seen> held;
  Answer_([&](const Seen& s) {
    GetVideo_RpcRequest q{};
    RpcBody b{};
    b.length = int32_t(s.body.size());
    memcpy(b.bytes, s.body.data(), s.body.size());
    // The channel in the request decides the value, ten times the channel, so each answer shows
    // which request it was made for.
    GetVideo_RpcRequest_decode(&q, &b);
    RpcBody rsp{};
    GetVideo_RpcResponse_encode(&rsp, q.ch_no * 10);
    Answer a;
    a.body.assign(rsp.bytes, rsp.bytes + rsp.length);
    // Both calling threads can be in here at once, so the mutex guards the list and the choice of
    // who came first.
    std::lock_guard<std::mutex> g(m);
    held.push_back(s);
    if (held.size() == 1) {
      a.send = false;  // answered below, after the second
    }
    return a;
  });
  for (int round = 0; round < 5; ++round) {
    // No lock is needed: the threads of the round before have been joined and the new ones are not
    // started yet.
    held.clear();
    GetVideo_RpcResponse out1{}, out2{};
    GetVideo_RpcRequest a1{1}, a2{2};
    int r1 = -9, r2 = -9;
    std::thread t1([&] { r1 = vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETVIDEO, &a1, &out1); });
    std::thread t2([&] { r2 = vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETVIDEO, &a2, &out2); });
    // Both requests must be held before the first can be answered; until then one of the threads
    // is sure to be waiting.
    ASSERT_TRUE(vyrtest::WaitUntil([&] {
      std::lock_guard<std::mutex> g(m);
      return held.size() == 2;
    }));
    {
      // The first request's answer, after the second's.
      std::lock_guard<std::mutex> g(m);
      GetVideo_RpcRequest q{};
      RpcBody b{};
      b.length = int32_t(held[0].body.size());
      memcpy(b.bytes, held[0].body.data(), held[0].body.size());
      GetVideo_RpcRequest_decode(&q, &b);
      RpcBody rsp{};
      GetVideo_RpcResponse_encode(&rsp, q.ch_no * 10);
      Answer a;
      a.body.assign(rsp.bytes, rsp.bytes + rsp.length);
      // Taken while m is held. That is possible because FSend gives up the device lock before it
      // calls the answer function, which takes m.
      std::lock_guard<std::mutex> d(g_dev->lock);
      // Placed straight into the inbox under the held request's transaction id, so only the thread
      // that sent it may take it.
      g_dev->inbox.push_back(Frame("GetVideo", held[0].header.trans_id, a));
    }
    t1.join();
    t2.join();
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
    // If the answers were handed out by arrival instead of by transaction id, the two values could
    // come out swapped, as 20 and 10.
    EXPECT_EQ(out1.video_value, 10u);
    EXPECT_EQ(out2.video_value, 20u);
  }
}

TEST_F(Cmd, OnlyTheLedCommandReadsItsPresenceFlag) {
  DbgCapture log;
  Answer_([](const Seen&) {
    RpcBody rsp{};
    ControlLed_RpcResponse_encode(&rsp, 4);
    Answer a;
    a.body.assign(rsp.bytes, rsp.bytes + rsp.length);
    return a;
  });
  ControlLed_RpcRequest led{};
  // The value is 9 but its flag is clear, so it must stay out of the request: the log shows 0 and
  // the decoded request has no onoff.
  led.flag = 1, led.ch_no = 2, led.onoff = 9, led.has_onoff = false;
  ControlLed_RpcResponse out{};
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_CONTROLLED, &led, &out), 0);
  EXPECT_EQ(out.led_result, 4u);
  EXPECT_TRUE(
      log.Has("ControlLed_RpcRequest_decode ctrlledreq->flag:1, ctrlledreq->ch_no:2, ctrlledreq->onoff:0\n"))
      << log.Dump();
  ControlLed_RpcRequest seen{};
  RpcBody b{};
  // The last recorded request is the one just sent, since the calls in this test run one after
  // another.
  b.length = int32_t(Seen_().back().body.size());
  memcpy(b.bytes, Seen_().back().body.data(), size_t(b.length));
  ASSERT_TRUE(ControlLed_RpcRequest_decode(&seen, &b));
  EXPECT_FALSE(seen.has_onoff);
  log.Clear();
  led.has_onoff = true;
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_CONTROLLED, &led, &out), 0);
  EXPECT_TRUE(log.Has("ctrlledreq->onoff:9\n"));
  b.length = int32_t(Seen_().back().body.size());
  memcpy(b.bytes, Seen_().back().body.data(), size_t(b.length));
  // Cleared so that a flag or value from the first decode cannot pass for one from the second.
  seen = {};
  ASSERT_TRUE(ControlLed_RpcRequest_decode(&seen, &b));
  EXPECT_TRUE(seen.has_onoff);
  EXPECT_EQ(seen.onoff, 9u);
}

TEST_F(Cmd, TalkbackSendsEachOptionalValueOnlyWithItsFlag) {
  Answer_([](const Seen&) {
    RpcBody rsp{};
    StartTalkback_RpcResponse_encode(&rsp, 1, nullptr, nullptr, nullptr);
    Answer a;
    a.body.assign(rsp.bytes, rsp.bytes + rsp.length);
    return a;
  });
  StartTalkback_RpcRequest talk{};
  // The four values cover the cases: 2 and 4 are set without a flag and must be left out, 3 is
  // zero with its flag and must still be sent, and 5 is set with its flag.
  talk.ch_no = 1, talk.talkback_param2 = 2, talk.talkback_param3 = 0, talk.talkback_param4 = 4;
  talk.talkback_param5 = 5, talk.has_talkback_param3 = true, talk.has_talkback_param5 = true;
  StartTalkback_RpcResponse out{};
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_STARTTALKBACK, &talk, &out), 0);
  StartTalkback_RpcRequest seen{};
  RpcBody b{};
  b.length = int32_t(Seen_().back().body.size());
  memcpy(b.bytes, Seen_().back().body.data(), size_t(b.length));
  ASSERT_TRUE(StartTalkback_RpcRequest_decode(&seen, &b));
  EXPECT_FALSE(seen.has_talkback_param2);
  EXPECT_TRUE(seen.has_talkback_param3);
  EXPECT_FALSE(seen.has_talkback_param4);
  EXPECT_TRUE(seen.has_talkback_param5);
  EXPECT_EQ(seen.talkback_param5, 5u);
}

TEST_F(Cmd, FlightControlSendsEveryValueWhateverItsFlags) {
  // An empty answer is enough, as the command has no response record and a missing code counts as
  // success.
  Answer_([](const Seen&) { return Answer{}; });
  FlightControl_RpcRequest fc{};
  fc.ch_no = 1, fc.control_value5 = 5;  // every presence flag clear
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_FLIGHTCONTROL, &fc, nullptr), 0);
  FlightControl_RpcRequest seen{};
  RpcBody b{};
  b.length = int32_t(Seen_().back().body.size());
  memcpy(b.bytes, Seen_().back().body.data(), size_t(b.length));
  ASSERT_TRUE(FlightControl_RpcRequest_decode(&seen, &b));
  // Values 2 and 8 were neither set nor flagged, yet they arrive as present; a device cannot tell
  // an unset value from a zero for this command.
  EXPECT_TRUE(seen.has_control_value2 && seen.has_control_value8);
  EXPECT_EQ(seen.control_value5, 5u);
}

TEST_F(Cmd, SetAlarmSendsItsOptionalValueOnlyWithItsFlag) {
  Answer_([](const Seen&) { return Answer{}; });
  SetAlarm_RpcRequest alarm{};
  alarm.ch_no = 1, alarm.alarm_value13 = 0, alarm.has_alarm_value13 = false;
  // The value stays 0 in both rounds, so only the flag can decide whether the field is sent.
  for (bool flag : {false, true}) {
    alarm.has_alarm_value13 = flag;
    ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_SETALARM, &alarm, nullptr), 0);
    SetAlarm_RpcRequest seen{};
    RpcBody b{};
    b.length = int32_t(Seen_().back().body.size());
    memcpy(b.bytes, Seen_().back().body.data(), size_t(b.length));
    ASSERT_TRUE(SetAlarm_RpcRequest_decode(&seen, &b));
    EXPECT_EQ(seen.has_alarm_value13, flag);
  }
}

// Passwords and keys travel in plain, as the device expects them, and never
// into a line: answers and requests alike.
TEST_F(Cmd, NoBodyReachesALogLine) {
  DbgCapture log;
  Answer_([](const Seen& s) {
    RpcBody rsp{};
    // Only this command gets a filled body; for the others rsp stays empty with length 0.
    if (strcmp(s.header.method, "GetUserPass") == 0)
      GetUserPass_RpcResponse_encode(&rsp, "user-7", "canary-pass-7731");
    Answer a;
    a.body.assign(rsp.bytes, rsp.bytes + rsp.length);
    return a;
  });
  // Watches stderr as well as the captured log, so a body printed past the log hook would be found
  // too.
  testing::internal::CaptureStderr();
  GetUserPass_RpcRequest q{3};
  GetUserPass_RpcResponse out{};
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_GETUSERPASS, &q, &out), 0);
  // Shows that the password really passed through the library, so its absence from the log means
  // something.
  EXPECT_STREQ(out.user_pass, "canary-pass-7731");
  SetUserPass_RpcRequest user{};
  strcpy(user.user_id, "user-7");
  strcpy(user.user_pass, "canary-pass-7732");
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_SETUSERPASS, &user, nullptr), 0);
  SetWifi_RpcRequest wifi{};
  strcpy(wifi.essid, "net");
  strcpy(wifi.auth_key, "canary-wifi-7733");
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_SETWIFI, &wifi, nullptr), 0);
  SecKeySet_RpcRequest key{};
  // The key is sixteen raw bytes with an explicit size, so no terminator is copied.
  key.sec_key.size = 16;
  memcpy(key.sec_key.bytes, "canary-key-77344", 16);
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_SECKEYSET, &key, nullptr), 0);
  NvrSetDevInfo_RpcRequest nvr{};
  strcpy(nvr.userpass, "canary-nvr-7735");
  ASSERT_EQ(vumovideo_cmd_exe(&key_, VUMOVIDEO_CMD_NVRSETDEVINFO, &nvr, nullptr), 0);
  // Ends the capture, so it has to come after the last command and before the check.
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.Dump().find("canary"), std::string::npos) << log.Dump();
  EXPECT_EQ(err.find("canary"), std::string::npos) << err;
  // The device got them as they were set (flag 0: plain bodies).
  std::string bodies;
  // All request bodies are joined so each marker can be looked for without knowing which request
  // carried it.
  for (const Seen& s : Seen_()) {
    EXPECT_EQ(s.header.encrypt_flag, 0u);
    bodies.append(s.body.begin(), s.body.end());
  }
  // The password ending in 7731 is not in this list because it travelled in an answer, not in a
  // request.
  for (const char* canary : {"canary-pass-7732", "canary-wifi-7733", "canary-key-77344", "canary-nvr-7735"})
    EXPECT_NE(bodies.find(canary), std::string::npos) << canary;
}

}  // namespace

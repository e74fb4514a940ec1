// Device commands: encode the request, send it as a command unit on the
// device's data channel, wait for the answer with the same transaction id,
// check its code and decode it into the caller's record.
#include <stddef.h>
#include <string.h>

#include <atomic>

#include "vumo_avdata.h"
#include "vumo_cmd.h"
#include "vumo_digest.h"
#include "vumo_os.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"
#include "vumo_settings.h"

// The public command records keep the generated layout, member for member.
#define VUMO_CMD_SIZE(T) static_assert(sizeof(vumocmd_##T) == sizeof(T), #T);
#define VUMO_CMD_LAYOUT(T, m)                                                       \
  static_assert(offsetof(vumocmd_##T, m) == offsetof(T, m) &&                       \
                    sizeof(((vumocmd_##T*)nullptr)->m) == sizeof(((T*)nullptr)->m), \
                #T "." #m);
#include "vumo_cmd_layout.inc"
#undef VUMO_CMD_SIZE
#undef VUMO_CMD_LAYOUT
// The entry forms applications build their arrays in.
static_assert(sizeof(vumocmd_WayPoint) == 40, "a way point is 40 bytes");
static_assert(sizeof(vumocmd_FlightStatus_RpcResponse) == 96, "the flight status answer is 96 bytes");
static_assert(sizeof(vumocmd_NvrListDevs_RpcResponse) == 4 + 128 * 4,
              "a channel list: count and 128 entries");

namespace {

enum : unsigned {
  kPresence = 1,  // optional scalars go by address only when their flag is set (in the rows)
  kDirect = 2,    // decodes straight into the caller's output
  kOneBlank = 4,  // one blank before "failed" in the encode line
  kEchoReq = 8,   // decodes its own request again and logs it
  kStepLog = 16,  // a line before returning the send's or the wait's result
};

constexpr unsigned kMaxCode = 97;
constexpr char kVersion[] = "0.1.2";
constexpr uint32_t kRequest = 1;

struct Command {
  const char* function;
  const char* method;
  const char* encoder_name;
  bool (*encode)(RpcBody* body, const void* argument);
  const char* decoder_name;  // null: no answer message
  bool (*decode)(void* output, const RpcBody* body);
  unsigned flags;
};

std::atomic<int64_t> g_wait_us{VUMO_CMD_WAIT_US};

// ControlLed shows what it sent: its own request, decoded again.
void EchoLedRequest(const RpcBody* body) {
  ControlLed_RpcRequest req{};
  ControlLed_RpcRequest_decode(&req, body);
  dbg("ControlLed_RpcRequest_decode ctrlledreq->flag:%d, ctrlledreq->ch_no:%d, ctrlledreq->onoff:%d\n",
      static_cast<int>(req.flag), static_cast<int>(req.ch_no), static_cast<int>(req.onoff));
}

int Run(const Command& c, const vumovideo_devkey* key, const void* argument, void* output) {
  const char* fn = c.function;
  if (key == nullptr) {
    dbg("%s device invalid\n", fn);
    return -1;
  }
  // The records are read and written whole: a missing one is refused before anything is sent.
  if (argument == nullptr || (c.decode != nullptr && output == nullptr)) {
    dbg("%s argument invalid\n", fn);
    return 3000;
  }
  RpcBody body;
  RpcFrame frame;
  memset(&body, 0, sizeof body);
  memset(&frame, 0, sizeof frame);
  if (!c.encode(&body, argument)) {
    dbg("%s %s %sfailed\n", fn, c.encoder_name, (c.flags & kOneBlank) ? "" : " ");
    return -1;
  }
  if (c.flags & kEchoReq) EchoLedRequest(&body);
  const uint32_t trans_id = vumo_gettransid();
  if (!vumo_rpc_RpcHeader_encode(&frame, kVersion, c.method, kRequest, 0, "", &body, trans_id,
                                 static_cast<uint32_t>(vumo_lib_encrypt_flag()))) {
    dbg("%s vumo_rpc_RpcHeader_encode failed\n", fn);
    return -1;
  }
  auto* copy = static_cast<uint8_t*>(vumocalloc(1, static_cast<size_t>(frame.length)));
  if (copy == nullptr) {
    dbg("%s vumocalloc failed\n", fn);
    return -1;
  }
  memcpy(copy, frame.data, static_cast<size_t>(frame.length));
  oqt_queue_data_t message{static_cast<uint32_t>(frame.length), copy};
  int r = vumovideodata_send(key, 0, &message);
  if (r != 0) {
    vumofree(copy);  // not queued: still ours
    if (c.flags & kStepLog) dbg("%s 1\n", fn);
    return r;
  }
  memset(&frame, 0, sizeof frame);
  r = vumovideodata_rcvcmdrsp(key, trans_id, &frame, g_wait_us.load());
  if (r != 0) {
    if (c.flags & kStepLog) dbg("%s 2\n", fn);
    return r;
  }
  vumo_rpc_Header header;
  memset(&header, 0, sizeof header);
  if (!vumo_rpc_RpcHeader_decode(&header, &frame)) {
    dbg("%s vumo_rpc_RpcHeader_decode failed\n", fn);
    return -1;
  }
  if (header.has_code && header.code != 0) {
    dbg("%s code :%u\n", fn, header.code);
    return static_cast<int>(header.code);
  }
  if (c.decode == nullptr) return 0;
  RpcBody plain;
  memset(&plain, 0, sizeof plain);
  if (!vumo_rpcBody_v1_decrypt(&header, &plain)) {
    dbg("%s vumo_rpcBody_v1_decrypt failed\n", fn);
    return -1;
  }
  if (!c.decode(output, &plain)) {
    dbg("%s %s failed\n", fn, c.decoder_name);
    return -1;
  }
  return 0;
}

// One encoder adapter, decoder adapter and row per command, from the table.
#define VUMO_CMD(code, name, Method, encoder, Response, decoder, flags, ...)            \
  bool Encode_##name(RpcBody* body, const void* argument) {                             \
    const auto* r = static_cast<const Method##_RpcRequest*>(argument);                  \
    return encoder(body, __VA_ARGS__);                                                  \
  }                                                                                     \
  /* into a zeroed record of its own, copied whole only when it decoded */              \
  bool Decode_##name(void* output, const RpcBody* body) {                               \
    Response rec;                                                                       \
    memset(&rec, 0, sizeof rec);                                                        \
    if (!decoder(&rec, body)) return false;                                             \
    memcpy(output, &rec, sizeof rec);                                                   \
    return true;                                                                        \
  }                                                                                     \
  bool DecodeDirect_##name(void* output, const RpcBody* body) {                         \
    memset(output, 0, sizeof(Response));                                                \
    return decoder(static_cast<Response*>(output), body);                               \
  }                                                                                     \
  const Command kCmd_##name = {"vumovideo_cmd_" #name,                                  \
                               #Method,                                                 \
                               #encoder,                                                \
                               Encode_##name,                                           \
                               #decoder,                                                \
                               ((flags)&kDirect) ? DecodeDirect_##name : Decode_##name, \
                               flags};
#define VUMO_CMD_NR(code, name, Method, encoder, flags, ...)           \
  bool Encode_##name(RpcBody* body, const void* argument) {            \
    const auto* r = static_cast<const Method##_RpcRequest*>(argument); \
    return encoder(body, __VA_ARGS__);                                 \
  }                                                                    \
  const Command kCmd_##name = {                                        \
      "vumovideo_cmd_" #name, #Method, #encoder, Encode_##name, nullptr, nullptr, flags};
#include "vumo_cmd_rows.inc"
#undef VUMO_CMD
#undef VUMO_CMD_NR

// Code to command; null where the code is unassigned.
struct Table {
  const Command* rows[kMaxCode + 1] = {};
  Table() {
#define VUMO_CMD(code, name, ...) rows[code] = &kCmd_##name;
#define VUMO_CMD_NR(code, name, ...) rows[code] = &kCmd_##name;
#include "vumo_cmd_rows.inc"
#undef VUMO_CMD
#undef VUMO_CMD_NR
  }
};
const Table kTable;

}  // namespace

extern "C" {

#define VUMO_CMD(code, name, ...)                                                             \
  int vumovideo_cmd_##name(const vumovideo_devkey* key, const void* argument, void* output) { \
    return Run(kCmd_##name, key, argument, output);                                           \
  }
#define VUMO_CMD_NR(code, name, ...) VUMO_CMD(code, name)
#include "vumo_cmd_rows.inc"
#undef VUMO_CMD
#undef VUMO_CMD_NR

int vumovideo_cmd_exe(const vumovideo_devkey* key, unsigned int code, const void* argument, void* output) {
  if (key == nullptr) {
    dbg("vumovideo_cmd_exe device invalid\n");
    return -1;
  }
  if (code > kMaxCode || kTable.rows[code] == nullptr) {
    dbg("vumovideo_cmd_exe unkown cmd: %d\n", static_cast<int>(code));
    return -1;
  }
  return Run(*kTable.rows[code], key, argument, output);
}

void vumo_cmd_set_wait_us(int64_t wait_us) { g_wait_us.store(wait_us > 0 ? wait_us : VUMO_CMD_WAIT_US); }

int vumo_cmd_known(unsigned int code) { return code <= kMaxCode && kTable.rows[code] != nullptr ? 1 : 0; }

}  // extern "C"

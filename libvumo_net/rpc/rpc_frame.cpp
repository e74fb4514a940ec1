// RPC frames: a big-endian length word and a protobuf header carrying the
// body; v2 adds a zero byte on each side of the header.
#include <stddef.h>
#include <string.h>

#include "rpc_keys.h"
#include "rpc_log.h"
#include "vumo_rpc.h"
#include "vumo_rpc_codec.h"

namespace {

using vumo_rpc::Log;
using vumo_rpc::Sink;

// Compilation stops when the size of one of these records shifts. RpcBody and RpcBodyV2 each keep
// a length beside their bytes, so a change to either size also means working out kV1Plain and
// kV2Plain again.
static_assert(sizeof(RpcFrame) == 1204);
static_assert(sizeof(RpcBody) == 1004);
static_assert(sizeof(RpcBodyV2) == 1028);
static_assert(sizeof(c2sGetServ_RpcResponse) == 940);
static_assert(sizeof(GetConnHelp_RpcResponse) == 868);
static_assert(sizeof(ConsumerListSub_RpcResponse) == 868);
// The search answer is handed on as the search result record.
static_assert(sizeof(SearchDevice_RpcResponse) == 360);
// The size alone would not notice two fields trading places, and this record is read under a
// second type, so three field positions are pinned as well.
static_assert(offsetof(SearchDevice_RpcResponse, p2pport) == 164);
static_assert(offsetof(SearchDevice_RpcResponse, device_type) == 348);
static_assert(offsetof(SearchDevice_RpcResponse, has_search_value8) == 352);

constexpr size_t kVersionMax = 16;
constexpr size_t kMethodMax = 32;
constexpr size_t kCodeMsgMax = 99;
constexpr uint32_t kFrameKind = 2;
// Padding adds at least one byte and ends on a multiple of 16: 991 becomes 992, while 992 would
// become 1008, more than the whole RpcBody record. In the same way 1023 becomes 1024, and 1024
// would become 1040.
constexpr int kV1Plain = 991;   // largest v1 body that still fits once padded
constexpr int kV2Plain = 1023;

struct Command {
  uint32_t cmd;
  const char* method;
};

// Both lookups scan from the top and stop at the first match, so a repeated number or name would
// hide the later row. No row uses 0, which vumorpcv2_method2cmd returns on failure.
constexpr Command kCommands[] = {
    {3001, "OqtAuth"},          {3002, "ConnHb"},
    {3003, "PushMsgAdv"},       {3004, "NoticeMsg"},
    {3005, "GetPushMsg"},       {3006, "SendMsgAdv"},
    {3501, "QueryDns"},         {4001, "ProdMsgCreate"},
    {4002, "MsgqdTrunk"},       {4003, "MsgqdSub"},
    {4004, "MsgqdQueryRouter"}, {4005, "MsgqdPush"},
    {4006, "MsgqdConsumerLogout"}, {4007, "MsgqdConsumerAuth"},
    {4008, "ConsumerSub"},      {4009, "ConsumerLogout"},
    {4010, "ConsumerListmsg"},  {4011, "ConsumerHb"},
    {4012, "ConsumerGetMsg"},   {4013, "ConsumerAuth"},
    {4014, "MsgqdDisconn"},     {4015, "ConsumerListSub"},
    {5001, "ReportSensorStatus"}, {6001, "UpgradeAction"},
    {6002, "DownloadProgress"}, {6003, "UpgradeConfirm"},
    {6004, "UpgradeSearch"},    {6005, "UpgradeData"},
    {6501, "SearchDevice"},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == 29);

// Puts the most significant byte first whatever the host's byte order: a total of 106 becomes 00
// 00 00 6A.
void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Step 3 of both encoders: code and code_msg travel together or not at all.
template <class Header>
bool SetCode(Header& h, uint32_t code, const char* code_msg) {
  // Code 0 means no code: both has_ flags stay false from the caller's memset, and a code_msg
  // passed with it is dropped without a length check.
  if (code == 0) return true;
  if (vumo_rpc::TextLen(code_msg) > kCodeMsgMax) {
    Log(Sink::kDbg, "code_msg overflow!\n");
    return false;
  }
  h.has_code = true;
  h.code = code;
  h.has_code_msg = true;
  vumo_rpc::CopyText(h.code_msg, code_msg);
  return true;
}

// Step 5: the body, copied or enciphered into the header.
template <class Header>
bool SetBody(Header& h, uint32_t flag, uint8_t* bytes, int32_t* length, int capacity,
             int plain_max, const uint8_t* key, int key_len) {
  // A plain body gets no padding, so its bound is the header's own array and plain_max goes
  // unused. The caller's bytes and length stay as they were.
  if (flag == 0) {
    if (*length < 0 || static_cast<size_t>(*length) > sizeof h.body.bytes) {
      Log(Sink::kDbg, "Encode vumo_rpc_Header failed: %s\n", "bytes overflow");
      return false;
    }
    h.body.size = static_cast<uint32_t>(*length);
    memcpy(h.body.bytes, bytes, h.body.size);
    return true;
  }
  // EncryptBody pads the caller's bytes in place and stores the padded length, so a length of 20
  // is 32 afterwards. Encoding the same body again would pad it to 48; refill it first.
  if (*length < 0 || *length > plain_max ||
      !vumo_rpc::EncryptBody(key, key_len, bytes, length, capacity, h.body.bytes,
                             static_cast<int>(sizeof h.body.bytes), &h.body.size)) {
    Log(Sink::kDbg, "Encode vumo_rpc_Header failed: %s\n", "bytes overflow");
    return false;
  }
  return true;
}

bool EncodeV2(RpcFrame* frame, uint32_t ver, uint32_t cmd, uint32_t rpc_type, uint32_t code,
              const char* code_msg, uint8_t* bytes, int32_t* length, int capacity, uint32_t seq,
              uint32_t encrypt_flag) {
  // The public overloads turn a null body into null bytes and a null length, so this test covers
  // that case too.
  if (frame == nullptr || bytes == nullptr || length == nullptr) {
    Log(Sink::kDbg, "Encode vumo_rpc_Header failed: %s\n", "(none)");
    return false;
  }
  rpcv2Header h;
  memset(&h, 0, sizeof h);
  h.ver = ver;
  h.cmd = cmd;
  h.rpc_type = rpc_type;
  if (!SetCode(h, code, code_msg)) return false;
  h.seq = seq;
  h.encrypt_flag = encrypt_flag;
  // Flags above 1 end here, which lets SetBody treat every nonzero flag as enciphered.
  if (encrypt_flag > 1) {
    Log(Sink::kDbg, "Unknow encrypt_flag!\n");
    return false;
  }
  uint8_t key[VUMO_RPC_V2_KEY_SIZE] = {0};
  // The key is built from ver, cmd and seq, which travel in the header, so the receiver can derive
  // it again. With flag 0 it stays zero and SetBody does not read it.
  if (encrypt_flag == 1) vumorpcv2_getkey(key, ver, cmd, seq);
  if (!SetBody(h, encrypt_flag, bytes, length, capacity, kV2Plain, key, sizeof key)) return false;
  size_t written = 0;
  const char* err = nullptr;
  if (!vumo_msg_encode(VUMO_MSG_rpcv2Header, &h, frame->data + 5, VUMO_RPC_V2_HEADER_MAX,
                       &written, &err)) {
    Log(Sink::kDbg, "Encode vumo_rpc_Header failed: %s\n", vumo_rpc::ErrText(err));
    return false;
  }
  // The total counts its own four bytes and the two zero bytes. If written is 100, the total is
  // 106, the header fills data[5] to data[104] and the closing zero lands in data[105].
  // frame->length is set only on this path, so a failed encode leaves it unchanged.
  uint32_t total = static_cast<uint32_t>(written) + 6;
  PutBE32(frame->data, total);
  frame->data[4] = 0;
  frame->data[5 + written] = 0;
  frame->length = static_cast<int32_t>(total);
  return true;
}

}  // namespace

bool vumo_rpc_RpcHeader_encode(RpcFrame* frame, const char* version, const char* method,
                               uint32_t rpc_type, uint32_t code, const char* code_msg,
                               RpcBody* body, uint32_t trans_id, uint32_t encrypt_flag) {
  if (frame == nullptr || body == nullptr) {
    Log(Sink::kDbg, "Encode vumo_rpc_Header failed: %s\n", "(none)");
    return false;
  }
  vumo_rpc_Header h;
  memset(&h, 0, sizeof h);
  h.frame_kind = kFrameKind;  // extra stays 0
  if (vumo_rpc::TextLen(version) > kVersionMax) {
    Log(Sink::kDbg, "version overflow!\n");
    return false;
  }
  if (vumo_rpc::TextLen(method) > kMethodMax) {
    Log(Sink::kDbg, "method overflow!\n");
    return false;
  }
  vumo_rpc::CopyText(h.version, version);
  vumo_rpc::CopyText(h.method, method);
  h.rpc_type = rpc_type;
  if (!SetCode(h, code, code_msg)) return false;
  h.trans_id = trans_id;
  h.encrypt_flag = encrypt_flag;
  if (encrypt_flag > 1) {
    Log(Sink::kDbg, "Unknow encrypt_flag!\n");
    return false;
  }
  char key[VUMO_RPC_V1_KEY_SIZE] = {0};
  // This has to follow the copy into h.method, because the receiver derives its key from the
  // method text and trans_id it finds in the header.
  if (encrypt_flag == 1) vumo_rpc::V1KeyMaterial(h.method, trans_id, key);
  if (!SetBody(h, encrypt_flag, body->bytes, &body->length, sizeof body->bytes, kV1Plain,
               reinterpret_cast<const uint8_t*>(key), static_cast<int>(strlen(key))))
    return false;
  size_t written = 0;
  const char* err = nullptr;
  if (!vumo_msg_encode(VUMO_MSG_vumo_rpc_Header, &h, frame->data + 4, VUMO_RPC_V1_HEADER_MAX,
                       &written, &err)) {
    Log(Sink::kDbg, "Encode vumo_rpc_Header failed: %s\n", vumo_rpc::ErrText(err));
    return false;
  }
  // With no zero bytes around the header, only the length word is added: 100 written bytes give a
  // total of 104.
  uint32_t total = static_cast<uint32_t>(written) + 4;
  PutBE32(frame->data, total);
  frame->length = static_cast<int32_t>(total);
  return true;
}

bool vumo_rpc_RpcHeader_encode_v2(RpcFrame* frame, uint32_t ver, uint32_t cmd, uint32_t rpc_type,
                                  uint32_t code, const char* code_msg, RpcBody* body, uint32_t seq,
                                  uint32_t encrypt_flag) {
  // The capacity is what separates the two overloads. A length of 1000 passes kV2Plain, but
  // padding it takes 1008 bytes, which an RpcBody cannot hold, so EncryptBody refuses it.
  return EncodeV2(frame, ver, cmd, rpc_type, code, code_msg, body ? body->bytes : nullptr,
                  body ? &body->length : nullptr, VUMO_RPC_BODY_SIZE, seq, encrypt_flag);
}

bool vumo_rpc_RpcHeader_encode_v2(RpcFrame* frame, uint32_t ver, uint32_t cmd, uint32_t rpc_type,
                                  uint32_t code, const char* code_msg, RpcBodyV2* body,
                                  uint32_t seq, uint32_t encrypt_flag) {
  return EncodeV2(frame, ver, cmd, rpc_type, code, code_msg, body ? body->bytes : nullptr,
                  body ? &body->length : nullptr, VUMO_RPC_BODY_V2_SIZE, seq, encrypt_flag);
}

// The header's extent comes from frame->length, not from the length word in the data. An
// enciphered body is still enciphered in the result; vumo_rpcBody_v1_decrypt opens it with the
// fields decoded here.
extern "C" bool vumo_rpc_RpcHeader_decode(vumo_rpc_Header* header, const RpcFrame* frame) {
  const char* err = nullptr;
  // A frame too short to hold the length word, or longer than the record,
  // holds no header.
  bool ok = header != nullptr && frame != nullptr && frame->length >= 4 &&
            frame->length <= VUMO_RPC_FRAME_SIZE &&
            vumo_msg_decode(VUMO_MSG_vumo_rpc_Header, header, frame->data + 4,
                            static_cast<size_t>(frame->length - 4), &err);
  if (!ok) Log(Sink::kDbg, "Decode rpbHeader failed: %s\n", vumo_rpc::ErrText(err));
  return ok;
}

extern "C" bool vumo_rpc_RpcHeader_decode_v2(rpcv2Header* header, const RpcFrame* frame) {
  const char* err = nullptr;
  // Six bytes belong to the length word and the two zero bytes, so a frame of length 106 hands the
  // decoder 100 bytes starting at data[5].
  bool ok = header != nullptr && frame != nullptr && frame->length >= 6 &&
            frame->length <= VUMO_RPC_FRAME_SIZE &&
            vumo_msg_decode(VUMO_MSG_rpcv2Header, header, frame->data + 5,
                            static_cast<size_t>(frame->length - 6), &err);
  if (!ok) Log(Sink::kDbg, "Decode rpcv2Header failed: %s\n", vumo_rpc::ErrText(err));
  return ok;
}

extern "C" uint32_t vumorpcv2_method2cmd(const char* method) {
  if (method == nullptr) {
    Log(Sink::kDbg, "vumorpcv2_method2cmd method is invalid\n");
    return 0;
  }
  for (const Command& c : kCommands)
    if (strcmp(c.method, method) == 0) return c.cmd;
  Log(Sink::kDbg, "vumorpcv2_method2cmd unknown method %s\n", method);
  return 0;
}

// The result points into the constant table and must not be freed. An unknown number gives null
// without a log line, unlike the lookup by name.
extern "C" const char* vumorpcv2_cmd2method(uint32_t cmd) {
  for (const Command& c : kCommands)
    if (c.cmd == cmd) return c.method;
  return nullptr;
}

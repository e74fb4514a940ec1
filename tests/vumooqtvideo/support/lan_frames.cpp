/*
 * Builds search requests and answers as byte strings, turns frames back into plain fields, and
 * points the application profile at a temporary file. Building has two stages: a message codec
 * fills an RpcBody, then the v1 or v2 header encoder wraps it in an RpcFrame, whose used bytes
 * become the string. Decoding runs the other way, header first and then the decrypted body. A
 * failed step shows as an empty string, as ok left false or as a false return.
 */
#include "support/lan_frames.h"

#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/profile.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"

LanProfile::LanProfile(const std::map<std::string, std::string>& values) {
  // The path must be set before the loop, because Set writes through whatever profile is current.
  platform::SetAppProfilePath(dir_.Path("profile.ini"));
  for (const auto& [k, v] : values) Set(k, v);
}

// This body runs before dir_ is destroyed, so the profile stops naming the directory while it
// still exists.
LanProfile::~LanProfile() { platform::SetAppProfilePath(""); }

void LanProfile::Set(const std::string& key, const std::string& value) {
  platform::AppProfile().WriteString("vumooqtvideo", key, value);
}

namespace {

std::string Bytes(const RpcFrame& f) { return std::string(reinterpret_cast<const char*>(f.data), f.length); }

}  // namespace

std::string ReplyFrame(const DeviceFacts& f, bool nvr, bool v2, uint32_t code, uint32_t encrypt, uint32_t trans_id) {
  RpcBody body{};
  bool ok = nvr ? SearchNVR_RpcResponse_encode(&body, f.sn.c_str(), f.ip.c_str(), f.netmask.c_str(), f.p2pport,
                                               f.device_id.c_str(), f.version_api.c_str(), f.device_type, f.value)
                : SearchDevice_RpcResponse_encode(&body, f.sn.c_str(), f.ip.c_str(), f.netmask.c_str(), f.p2pport,
                                                  f.device_id.c_str(), f.version_api.c_str(), f.device_type, f.value);
  // An empty string means that an encoder refused the input, here or at the header step.
  if (!ok) return {};
  RpcFrame frame{};
  // In v2 both kinds of answer go out under command 6501, so nvr changes only the body encoder; in
  // v1 it picks the method name as well.
  if (v2)
    ok = vumo_rpc_RpcHeader_encode_v2(&frame, 10, 6501, 2, code, "refused", &body, trans_id, encrypt);
  else
    ok = vumo_rpc_RpcHeader_encode(&frame, "0.1.2", nvr ? "SearchNVR" : "SearchDevice", 2, code, "refused", &body,
                                   trans_id, encrypt);
  return ok ? Bytes(frame) : std::string();
}

std::string SearchDeviceRequest(const char* device_id, const uint32_t* type, bool v2, uint32_t trans_id) {
  RpcBody body{};
  RpcFrame frame{};
  // A refused body ends the call here, so no header is ever put around a half-built one.
  if (!SearchDevice_RpcRequest_encode(&body, device_id, type)) return {};
  bool ok = v2 ? vumo_rpc_RpcHeader_encode_v2(&frame, 10, 6501, 1, 0, "", &body, trans_id, 1)
               : vumo_rpc_RpcHeader_encode(&frame, "0.1.2", "SearchDevice", 1, 0, "", &body, trans_id, 1);
  return ok ? Bytes(frame) : std::string();
}

std::string SearchNvrRequest(const char* device_id, uint32_t trans_id) {
  RpcBody body{};
  RpcFrame frame{};
  if (!SearchNVR_RpcRequest_encode(&body, device_id)) return {};
  return vumo_rpc_RpcHeader_encode(&frame, "0.1.2", "SearchNVR", 1, 0, "", &body, trans_id, 1) ? Bytes(frame)
                                                                                              : std::string();
}

std::string BareFrame(const char* method, uint32_t rpc_type, uint32_t code) {
  RpcBody body{};
  RpcFrame frame{};
  return vumo_rpc_RpcHeader_encode(&frame, "0.1.2", method, rpc_type, code, "no", &body, 9, 0) ? Bytes(frame)
                                                                                             : std::string();
}

Decoded DecodeFrame(const std::string& bytes) {
  Decoded d;
  // The size is checked before the copy into the fixed frame buffer; an oversized input returns
  // with ok false.
  if (bytes.size() > VUMO_RPC_FRAME_SIZE) return d;
  RpcFrame frame{};
  frame.length = static_cast<int32_t>(bytes.size());
  memcpy(frame.data, bytes.data(), bytes.size());
  // Static storage is shared between calls, so it is cleared each time, and two threads must not
  // decode at once.
  static vumo_rpc_Header h;
  h = vumo_rpc_Header{};
  // A v2 frame has a zero byte after the length word.
  if (bytes.size() > 5 && bytes[4] == 0) {
    static rpcv2Header h2;
    h2 = rpcv2Header{};
    if (!vumo_rpc_RpcHeader_decode_v2(&h2, &frame)) return d;
    RpcBodyV2 body{};
    if (!vumo_rpcBody_v2_decrypt(&h2, &body)) return d;
    const char* m = vumorpcv2_cmd2method(h2.cmd);
    d.v2 = true;
    // A command without a known method gives an empty name, yet the decode still counts as ok.
    d.method = m != nullptr ? m : "";
    d.rpc_type = h2.rpc_type;
    d.trans_id = h2.seq;
    d.ver = h2.ver;
    d.body.assign(reinterpret_cast<const char*>(body.bytes), body.length);
    d.ok = true;
    return d;
  }
  if (!vumo_rpc_RpcHeader_decode(&h, &frame)) return d;
  RpcBody body{};
  if (!vumo_rpcBody_v1_decrypt(&h, &body)) return d;
  d.method = h.method;
  d.rpc_type = h.rpc_type;
  d.trans_id = h.trans_id;
  d.version = h.version;
  d.body.assign(reinterpret_cast<const char*>(body.bytes), body.length);
  d.ok = true;
  return d;
}

bool DecodeAnswer(const std::string& bytes, searchdevice_info* out) {
  RpcBody body{};
  if (bytes.size() > sizeof body.bytes) return false;
  body.length = static_cast<int32_t>(bytes.size());
  memcpy(body.bytes, bytes.data(), bytes.size());
  SearchDevice_RpcResponse r{};
  if (!SearchDevice_RpcResponse_decode(&r, &body)) return false;
  // The two structs are copied byte for byte. This catches a difference in size but not fields in
  // another order, so their layouts must be kept alike.
  static_assert(sizeof r == sizeof *out);
  memcpy(out, &r, sizeof r);
  return true;
}

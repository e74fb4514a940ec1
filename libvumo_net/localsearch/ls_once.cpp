// The one-shot searches and the Wi-Fi set-up: each owns its socket for the
// call and blocks the caller for at most its time-out.
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "ls_internal.h"
#include "vumo_os.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"

using namespace vumo_lan;

namespace {

// Searches the local network for devices, or sends one device Wi-Fi settings, on a socket opened
// for the call and closed before it returns. A search encodes its requests, sends them to the
// broadcast and group addresses, and reads replies until the time-out or a match. The general
// search passes each datagram to the v1 handler and then, if that does not take it, to the v2 one;
// both add to a linked list that the caller must free. The search for one device fills a caller's
// structure instead. The Wi-Fi call waits for an acknowledgement and judges it by its header
// alone.
bool TypeMatches(const char* fn, const char* what, uint32_t wanted, uint32_t got) {
  if (wanted == 0 || wanted == got) return true;
  dbg("%s %s device_type[%u] not match[%u] and not all failed\n", fn, what, got, wanted);
  return false;
}

// Returns whether the datagram was a device reply of this protocol version, not whether a node was
// added. False tells the caller to try the other version. A reply of the wrong type, a duplicate
// and a failed allocation all return true, since decoding them again would gain nothing.
bool HandleOnce(bool v2, uint32_t device_type, vumooqtlocalsearch_result** list, const uint8_t* data,
                int len, uint32_t from_ip, uint16_t from_port) {
  const char* fn = v2 ? "vumooqtlocalsearch_handle_v2" : "vumooqtlocalsearch_handle_v1";
  char header_failed[96], decrypt_failed[96], device_failed[96], nvr_failed[96];
  snprintf(header_failed, sizeof header_failed, "%s decode vumorpcHeader failed", fn);
  snprintf(decrypt_failed, sizeof decrypt_failed, "%s vumo_rpcBody_%s_decrypt failed", fn, v2 ? "v2" : "v1");
  snprintf(device_failed, sizeof device_failed, "%s SearchDevice_RpcResponse_decode failed", fn);
  snprintf(nvr_failed, sizeof nvr_failed, "%s SearchNVR_RpcResponse_decode failed", fn);
  static thread_local Reply reply;
  bool header_ok = false;
  // The null text switches SearchNVR off for v2, so only v1 replies can give kind kNvr.
  bool ok = DecodeReply(v2, data, len, {header_failed, decrypt_failed, device_failed, v2 ? nullptr : nvr_failed},
                        &reply, &header_ok);
  char from[16];
  // A refused reply is logged too, since its header decoded; the fields are unset when it did not.
  if (header_ok)
    dbg("%s recv---->%s:%u method: %s rpc_type: %u code: %u\n", fn, vumo_inet_ntoa(from_ip, from, sizeof from),
        from_port, reply.method, reply.rpc_type, reply.code);
  if (!ok || reply.kind == ReplyKind::kNone) return false;
  const char* what = reply.kind == ReplyKind::kNvr ? "SearchNVR" : "SearchDevice";
  if (!TypeMatches(fn, what, device_type, reply.info.device_type)) return true;
  auto* node = static_cast<vumooqtlocalsearch_result*>(vumocalloc(1, sizeof(vumooqtlocalsearch_result)));
  if (node == nullptr) {
    dbg("%s calloc result_node failed mem size: %ld\n", fn, static_cast<long>(sizeof(vumooqtlocalsearch_result)));
    return true;
  }
  node->info = reply.info;
  // Done on the node's copy, so the listed entry has a usable address even if the device reported
  // a placeholder.
  FixAddress(&node->info, from_ip);
  MarkVersion(reply, &node->info);
  // Walks the links rather than the nodes, so an empty list needs no special case: tail then
  // points at the caller's head pointer. The order of arrival is kept.
  vumooqtlocalsearch_result** tail = list;
  for (; *tail != nullptr; tail = &(*tail)->next) {
    // The first reply of a device wins. A device that answers both the v1 and the v2 request
    // appears once, with the version of the answer that came first.
    if (strcmp((*tail)->info.device_id, node->info.device_id) == 0) {
      vumofree(node);  // the device is listed already
      return true;
    }
  }
  *tail = node;
  return true;
}

}  // namespace

extern "C" {

void vumooqtlocalsearch_result_free(vumooqtlocalsearch_result* list) {
  while (list != nullptr) {
    // The link is read before the node is freed. A null list is accepted and does nothing.
    vumooqtlocalsearch_result* next = list->next;
    vumofree(list);
    list = next;
  }
}

// *list must be null or a list built by these handlers before the first call, because the walk
// follows it to its end.
bool vumooqtlocalsearch_handle_v1(uint32_t device_type, vumooqtlocalsearch_result** list, const uint8_t* data,
                                  int len, uint32_t from_ip, uint16_t from_port) {
  return HandleOnce(false, device_type, list, data, len, from_ip, from_port);
}

bool vumooqtlocalsearch_handle_v2(uint32_t device_type, vumooqtlocalsearch_result** list, const uint8_t* data,
                                  int len, uint32_t from_ip, uint16_t from_port) {
  return HandleOnce(true, device_type, list, data, len, from_ip, from_port);
}

vumooqtlocalsearch_result* vumooqtlocalsearch_v2(uint32_t device_type, uint32_t encrypt_flag, uint32_t timeout_us) {
  static thread_local SearchFrames frames;
  // The null device id leaves the request open to all devices. The wanted type goes into the
  // request and is checked again on each reply.
  if (!EncodeSearchFrames("vumooqtlocalsearch_v2", nullptr, device_type, encrypt_flag, true, &frames))
    return nullptr;
  const vumo_lan_endpoints ep = vumo_lan_endpoints_read();
  bool create_failed = false;
  int fd = OpenSearchSocket("vumooqtlocalsearch_v2", 5, &create_failed);
  if (fd < 0) return nullptr;
  // Three frames to two addresses make six sends. The search goes on if even one of them worked,
  // so only a count of 6 is fatal.
  int failed = SendBoth(fd, frames.device_v1, ep, ep.device_port) + SendBoth(fd, frames.device_v2, ep, ep.device_port) +
               SendBoth(fd, frames.nvr_v1, ep, ep.device_port);
  if (failed == 6) {
    dbg("vumooqtlocalsearch_v2 vumosendudpmsg all localsearch request failed\n");
    vumoclosesock(fd);
    return nullptr;
  }
  vumooqtlocalsearch_result* list = nullptr;
  static thread_local uint8_t buf[kSearchBuf];
  // Declared outside the loop, so all replies draw on one time-out instead of each starting a new
  // one.
  uint32_t left = timeout_us;
  for (;;) {
    int r = vumoselect(fd, &left);
    // The time-out is the normal end, because the number of devices is not known beforehand. The
    // list goes to the caller, and null here means that nobody suitable answered.
    if (r == 0) {
      if (list == nullptr) dbg("vumooqtlocalsearch_v2 vumoselect timeout\n");
      vumoclosesock(fd);
      return list;
    }
    uint32_t ip = 0;
    uint16_t port = 0;
    int n = r < 0 ? -1 : vumorecvudpmsg(fd, buf, sizeof buf, &ip, &port);
    // An error discards devices already found. The caller sees null, just as for an empty search,
    // and only the log tells them apart.
    if (n < 0) {
      dbg(r < 0 ? "vumooqtlocalsearch_v2 vumoselect failed\n" : "vumooqtlocalsearch_v2 vumorecvudpmsg failed\n");
      vumoclosesock(fd);
      vumooqtlocalsearch_result_free(list);
      return nullptr;
    }
    // The version is not known before decoding, so v1 is tried first. A v2 datagram therefore
    // normally logs a v1 header failure before it is read.
    if (!vumooqtlocalsearch_handle_v1(device_type, &list, buf, n, ip, port))
      vumooqtlocalsearch_handle_v2(device_type, &list, buf, n, ip, port);
  }
}

vumooqtlocalsearch_result* vumooqtlocalsearch(uint32_t encrypt_flag, uint32_t timeout_us) {
  // Type 0 accepts devices of all types.
  return vumooqtlocalsearch_v2(0, encrypt_flag, timeout_us);
}

// Returns 0 only when the named device has answered, otherwise -1. info is written for each reply
// of a fitting type before its id is compared, so after -1 it may hold another device's data and
// must not be used.
int vumooqtlocalsearchspecialdevice(uint32_t device_type, const char* device_id, uint32_t encrypt_flag,
                                    uint32_t timeout_us, searchdevice_info* info) {
  const char* fn = "vumooqtlocalsearchspecialdevice";
  if (info == nullptr) {
    dbg("%s data invalid\n", fn);
    return -1;
  }
  if (device_id == nullptr) {
    dbg("%s device_id invalid\n", fn);
    return -1;
  }
  static thread_local SearchFrames frames;
  // No v2 frame is requested, so device_v2 is neither filled nor sent, and the replies are read as
  // v1 only.
  if (!EncodeSearchFrames(fn, device_id, device_type, encrypt_flag, false, &frames)) return -1;
  const vumo_lan_endpoints ep = vumo_lan_endpoints_read();
  bool create_failed = false;
  int fd = OpenSearchSocket(fn, 5, &create_failed);
  if (fd < 0) return -1;
  // Two frames to two addresses: 4 means that not one send worked.
  if (SendBoth(fd, frames.device_v1, ep, ep.device_port) + SendBoth(fd, frames.nvr_v1, ep, ep.device_port) == 4) {
    dbg("%s vumosendudpmsg all localsearch request failed\n", fn);
    vumoclosesock(fd);
    return -1;
  }
  static thread_local uint8_t buf[kSmallBuf];
  static thread_local Reply reply;
  const DecodeTexts texts = {"vumooqtlocalsearchspecialdevice decode vumorpcHeader failed",
                             "vumooqtlocalsearchspecialdevice vumo_rpcBody_v1_decrypt failed",
                             "vumooqtlocalsearchspecialdevice SearchDevice_RpcResponse_decode failed",
                             "vumooqtlocalsearchspecialdevice SearchNVR_RpcResponse_decode failed"};
  uint32_t left = timeout_us;
  for (;;) {
    int r = vumoselect(fd, &left);
    uint32_t ip = 0;
    uint16_t port = 0;
    // Time-out, failed wait and failed receive all become -1 here and return the same result; the
    // log line tells which it was.
    int n = r <= 0 ? -1 : vumorecvudpmsg(fd, buf, sizeof buf, &ip, &port);
    if (n < 0) {
      dbg(r < 0    ? "%s vumoselect failed\n"
          : r == 0 ? "%s vumoselect timeout\n"
                   : "%s vumorecvudpmsg failed\n",
          fn);
      vumoclosesock(fd);
      return -1;
    }
    bool header_ok = false;
    // Stray traffic, refusals and requests are skipped, and waiting goes on with what is left of
    // the time-out.
    if (!DecodeReply(false, buf, n, texts, &reply, &header_ok) || reply.kind == ReplyKind::kNone) continue;
    const char* what = reply.kind == ReplyKind::kNvr ? "SearchNVR" : "SearchDevice";
    if (!TypeMatches(fn, what, device_type, reply.info.device_type)) continue;
    *info = reply.info;
    FixAddress(info, ip);
    MarkVersion(reply, info);
    // The request named the device, but another one may still answer, so the id in the reply
    // decides. Without this test the first responder would be taken for the wanted one.
    if (strcmp(info->device_id, device_id) == 0) {
      dbg("%s find it device_id:%s device_type:%u\n", fn, info->device_id, info->device_type);
      vumoclosesock(fd);
      return 0;
    }
  }
}

// Sends the settings once by broadcast, without naming a device, and waits for the first SetWifiAp
// answer. Returns 0 if that answer has no code or code 0, and -1 in all other cases, time-out
// included.
int vumooqtlocalsetwifiap(uint32_t value1, uint32_t value2, const char* ipaddr, const char* netmask,
                          const char* gateway, const char* dns_name1, const char* dns_name2, const char* essid,
                          const char* auth_key, uint32_t value19, uint32_t encrypt_flag, uint32_t timeout_us) {
  const char* fn = "vumooqtlocalsetwifiap";
  RpcBody body{};
  if (!SetWifiAp_RpcRequest_encode(&body, value1, value2, ipaddr, netmask, gateway, dns_name1, dns_name2, essid,
                                   auth_key, value19)) {
    dbg("%s SetWifi_RpcRequest_encode failed\n", fn);
    return -1;
  }
  static thread_local RpcFrame frame;
  frame = RpcFrame{};
  if (!vumo_rpc_RpcHeader_encode(&frame, kRpcVersion, "SetWifiAp", 1, 0, "", &body, vumo_transid_next(),
                                 encrypt_flag)) {
    dbg("%s vumo_rpc_RpcHeader_encode failed\n", fn);
    return -1;
  }
  const vumo_lan_endpoints ep = vumo_lan_endpoints_read();
  // Only the broadcast address is used, so the multicast options of OpenSearchSocket are not
  // needed.
  int fd = vumocreateudpsock_nobind();
  int on = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    dbg("vumooqtlocalsetwifi vumocreateudpsock failed\n");
    vumoclosesock(fd);
    return -1;
  }
  if (vumosendudpmsg(fd, frame.data, frame.length, ep.broadcast_ip, ep.wifi_port) < 0) {
    dbg("%s vumosendudpmsg failed\n", fn);
    vumoclosesock(fd);
    return -1;
  }
  static thread_local uint8_t buf[kSmallBuf];
  static thread_local vumo_rpc_Header header;
  // One time-out for the whole wait; skipped messages do not extend it.
  uint32_t left = timeout_us;
  for (;;) {
    int r = vumoselect(fd, &left);
    // The sender is of no interest, so both address outputs are null.
    int n = r <= 0 ? -1 : vumorecvudpmsg(fd, buf, sizeof buf, nullptr, nullptr);
    if (n < 0) {
      dbg(r < 0    ? "%s vumoselect failed\n"
          : r == 0 ? "%s vumoselect timeout\n"
                   : "%s vumorecvudpmsg failed\n",
          fn);
      vumoclosesock(fd);
      return -1;
    }
    static thread_local RpcFrame in;
    // An oversized datagram gets a length one above the limit, while the copy itself stops at the
    // frame size. The test on n below then rejects it before decoding.
    in.length = n > VUMO_RPC_FRAME_SIZE ? VUMO_RPC_FRAME_SIZE + 1 : n;
    memcpy(in.data, buf, static_cast<size_t>(n > VUMO_RPC_FRAME_SIZE ? VUMO_RPC_FRAME_SIZE : n));
    header = vumo_rpc_Header{};
    // Stricter than the searches: one datagram that does not decode ends the call with -1, even if
    // time is left.
    if (n > VUMO_RPC_FRAME_SIZE || !vumo_rpc_RpcHeader_decode(&header, &in)) {
      dbg("%s decode vumorpcHeader failed\n", fn);
      vumoclosesock(fd);
      return -1;
    }
    // A valid message of another method, or a request, is passed over.
    if (strcmp(header.method, "SetWifiAp") != 0 || header.rpc_type != 2) continue;
    // Closed before the code is looked at, so that both results below leave no open socket.
    vumoclosesock(fd);
    // The device's refusal is a failure, not an acknowledgement.
    if (header.has_code && header.code != 0) {
      dbg("%s device answered code %u\n", fn, header.code);
      return -1;
    }
    return 0;
  }
}

}  // extern "C"

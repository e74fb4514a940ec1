// What an NVR sends the client's control channel, cut into reads of a size
// the first byte picks: frames matched to the requests the client has
// pending, which the listener makes as the program's NVR item does (the
// follow-ups of a login, one channel request per channel of the device
// information). A stream that cannot be followed starts a new connection.
#include <cstddef>
#include <cstdint>

#include "QivNvrProtocol.h"
#include "kx_net/nvr_frame.h"

namespace {

class Peer : public QivNvrProtocolCB {
 public:
  int SendData(QivNvrProtocol*, const uint8_t*, int length) override { return length; }
  int OnRecvPack(QivNvrProtocol* protocol, uint16_t command, uint16_t result, const uint8_t* body,
                 int length) override {
    // Every byte handed over is read: a body running past its frame shows.
    for (int i = 0; i < length; ++i) sum += body[i];
    if (command == ncp::NVR_CMD_LOGIN_REQ + 1 && result == 0) {
      for (uint16_t next : {ncp::NVR_CMD_GETDEVINFO_REQ, ncp::NVR_CMD_GETEMAIL_REQ, ncp::NVR_CMD_GETSYSTIME_REQ,
                            ncp::NVR_CMD_GET_UENV_REQ})
        protocol->SendCmd(next, nullptr, 0);
    } else if (command == ncp::NVR_CMD_GETDEVINFO_REQ + 1) {
      for (uint32_t channel = 0; channel < body[2]; ++channel) {
        uint8_t index[4];
        ncp::PutU32(index, channel);
        protocol->SendCmd(ncp::NVR_CMD_GETPUADDCFG_REQ, index, sizeof index);
      }
    }
    return 0;
  }
  uint64_t sum = 0;
};

void Login(QivNvrProtocol& protocol) {
  uint8_t login[ncp::kLoginBodySize] = {'a', 'd', 'm', 'i', 'n'};
  protocol.SendCmd(ncp::NVR_CMD_LOGIN_REQ, login, sizeof login);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0] * 61u;
  ++data;
  --size;
  Peer peer;
  QivNvrProtocol protocol;
  protocol.SetCallback(&peer);
  protocol.Reset();
  Login(protocol);
  for (size_t at = 0; at < size; at += chunk) {
    const size_t n = size - at < chunk ? size - at : chunk;
    if (protocol.OnRecvData(data + at, static_cast<int>(n)) != 0) {
      protocol.Reset();
      Login(protocol);
    }
  }
  if (protocol.IsLoggedIn()) peer.sum += protocol.SessionId() + protocol.KeepAliveSecond();
  return 0;
}

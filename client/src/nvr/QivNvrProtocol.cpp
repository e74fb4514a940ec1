#include "QivNvrProtocol.h"

#include <cstring>
#include <vector>

#include "debugtrace.h"
#include "kx_net/nvr_frame.h"
#include "platform/clock.h"

namespace {

// Replies whose body length is fixed; others may have any length.
int FixedReplyLength(uint16_t command) {
  switch (command) {
    case 4: return 12;
    case 2: return 0;
    case 6: return 132;
    case 8: return 44;
    case 12: return 28;
    case 44: return 256;
    case 106: return 32;
    case 62: return 160;
    default: return -1;
  }
}

}  // namespace

std::string QivNvrProtocol::GetCmdName(unsigned id) {
  // This client's table names 97-104 by their own words.
  static const char* const kOwn[] = {"NVR_CMD_GET_TZP2P_REQ", "NVR_CMD_GET_TZP2P_RES", "NVR_CMD_SET_TZP2P_REQ",
                                     "NVR_CMD_SET_TZP2P_RES", "NVR_CMD_GET_MERAK_REQ", "NVR_CMD_GET_MERAK_RES",
                                     "NVR_CMD_SET_MERAK_REQ", "NVR_CMD_SET_MERAK_RES"};
  if (id >= 97 && id <= 104) return kOwn[id - 97];
  const char* name = ncp::CommandName(id);
  if (name == nullptr) {
    CDT_TRACE(3)("unknown cmdId=%d", static_cast<int>(id));
    return "";
  }
  return name;
}

void QivNvrProtocol::Reset() {
  ++mGeneration;
  mBuffer.clear();
  mLoggedIn = false;
  mSessionId = 0;
  mPending.clear();
  // The keep-alive check counts from the new connection, not from the last
  // data of an old one (or from 0, which dropped a login slower than 1 s).
  mLastRecvTick = platform::NowMs();
}

int QivNvrProtocol::SendCmd(uint16_t command, const void* body, int length) {
  if (mCallback == nullptr) return -1;
  const long bodyLength = body != nullptr && length > 0 ? length : 0;
  std::vector<uint8_t> frame(ncp::kHeaderSize + static_cast<size_t>(bodyLength));
  ncp::BuildFrame(frame.data(), frame.size(), mSessionId, mNextSequence++, command, bodyLength > 0 ? body : nullptr,
                  bodyLength);
  const int sent = mCallback->SendData(this, frame.data(), static_cast<int>(frame.size()));
  mPending.push_back(command);
  return sent;
}

int QivNvrProtocol::OnRecvData(const uint8_t* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  if (mBuffer.size() + static_cast<size_t>(length) > kMaxBuffered) {
    CDT_TRACE(3)("buffer overflow");
    return -1;
  }
  // Still short of the frame at the front (a large body arriving in small
  // reads): keep the bytes without copying what is held again.
  if (mBuffer.size() >= ncp::kHeaderSize) {
    ncp::FrameHeader h;
    ncp::ReadHeader(reinterpret_cast<const uint8_t*>(mBuffer.data()), mBuffer.size(), &h);
    if (h.bodyLength <= kMaxBuffered - ncp::kHeaderSize &&
        mBuffer.size() + static_cast<size_t>(length) < ncp::kHeaderSize + h.bodyLength) {
      mBuffer.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
      return 0;
    }
  }
  // Frames are handled from a buffer of our own: a listener may reset the
  // connection (and this object) from inside a callback.
  std::string work;
  work.swap(mBuffer);
  work.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  const uint64_t generation = mGeneration;
  size_t at = 0;
  int rc = 0;
  while (work.size() - at >= ncp::kHeaderSize && generation == mGeneration) {
    ncp::FrameHeader h;
    ncp::ReadHeader(reinterpret_cast<const uint8_t*>(work.data()) + at, work.size() - at, &h);
    // A body that could never be buffered would stall the reader for good.
    if (h.bodyLength > kMaxBuffered - ncp::kHeaderSize) {
      CDT_TRACE(3)("buffer overflow");
      rc = -1;
      break;
    }
    const size_t whole = ncp::kHeaderSize + h.bodyLength;
    if (work.size() - at < whole) break;
    if (mCallback != nullptr) {
      OnFrame(h.command, h.result, reinterpret_cast<const uint8_t*>(work.data()) + at + ncp::kHeaderSize,
              h.bodyLength);
    }
    at += whole;
  }
  if (generation == mGeneration && rc == 0) mBuffer = work.substr(at);
  return rc;
}

void QivNvrProtocol::OnFrame(uint16_t command, uint16_t result, const uint8_t* body, uint32_t length) {
  mLastRecvTick = platform::NowMs();
  const int fixed = FixedReplyLength(command);
  if (fixed >= 0 && static_cast<uint32_t>(fixed) != length) {
    CDT_TRACE(3)("unmatch cmdId(%d) ackLen(%d),should be %d", command, static_cast<int>(length), fixed);
    return;
  }
  if (mPending.empty()) return;
  const uint16_t request = mPending.front();
  mPending.pop_front();
  if (command != request + 1) {
    CDT_TRACE(3)("ack cmdId不匹配,cmdReq=%d,ackCmdId=%d", request, command);
    return;
  }
  if (command == ncp::NVR_CMD_LOGIN_REQ + 1 && result == 0) {
    mLoggedIn = true;
    mSessionId = ncp::GetU32(body + 4);
    mKeepAliveSecond = ncp::GetU32(body + 8);
  }
  if (command != ncp::NVR_CMD_HEARTBEAT_REQ + 1) mCallback->OnRecvPack(this, command, result, body, static_cast<int>(length));
}

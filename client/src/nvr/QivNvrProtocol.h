#pragma once
// Framing of the NVR control channel for one connection: requests out with
// the session id and a running sequence, replies matched to the oldest
// request still pending (a reply answers request n with n + 1).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class QivNvrProtocol;

class QivNvrProtocolCB {
 public:
  virtual ~QivNvrProtocolCB() = default;
  // Bytes sent, or -1.
  virtual int SendData(QivNvrProtocol* protocol, const uint8_t* data, int length) = 0;
  virtual int OnRecvPack(QivNvrProtocol* protocol, uint16_t command, uint16_t result, const uint8_t* body,
                         int length) = 0;
};

class QivNvrProtocol {
 public:
  // The receive buffer never holds more.
  static constexpr size_t kMaxBuffered = 512 * 1024;

  QivNvrProtocol() = default;
  virtual ~QivNvrProtocol() = default;
  QivNvrProtocol(const QivNvrProtocol&) = delete;
  QivNvrProtocol& operator=(const QivNvrProtocol&) = delete;

  // 0, or -1 when the bytes do not fit the buffer or a frame announces a body
  // that never could (the caller drops the connection).
  virtual int OnRecvData(const uint8_t* data, int length);
  // The callback's send result; -1 without a callback. The command is
  // pending afterwards even when the send failed.
  virtual int SendCmd(uint16_t command, const void* body, int length);

  void SetCallback(QivNvrProtocolCB* cb) { mCallback = cb; }
  // A new connection: no bytes, no pending requests, not logged in, session 0.
  void Reset();
  // "NVR_CMD_LOGIN_REQ" ...; "" (traced) for an unknown id.
  static std::string GetCmdName(unsigned id);

  bool IsLoggedIn() const { return mLoggedIn; }
  uint32_t SessionId() const { return mSessionId; }
  uint32_t KeepAliveSecond() const { return mKeepAliveSecond; }
  uint64_t LastRecvTick() const { return mLastRecvTick; }
  size_t PendingCount() const { return mPending.size(); }

 private:
  void OnFrame(uint16_t command, uint16_t result, const uint8_t* body, uint32_t length);

  QivNvrProtocolCB* mCallback = nullptr;  // not owned
  std::string mBuffer;                    // unread bytes from the front
  bool mLoggedIn = false;
  uint32_t mSessionId = 0;
  uint16_t mNextSequence = 0;
  uint32_t mKeepAliveSecond = 0;
  uint64_t mLastRecvTick = 0;
  std::deque<uint16_t> mPending;
  uint64_t mGeneration = 0;  // counts resets
};

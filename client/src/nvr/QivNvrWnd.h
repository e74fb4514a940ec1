#pragma once
// One NVR's control channel: a hidden message window owning the socket and
// the timers. It logs in, reads the device information and the channel list,
// sends heartbeats, drops a silent connection and logs in again 5 s later.
// Packets go out to listeners. Everything runs on the window's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "QivNvrProtocol.h"
#include "platform/winmsg.h"

class QivNvrWnd;

class QivNvrListener {
 public:
  virtual ~QivNvrListener() = default;
  virtual void OnNvrPacket(QivNvrWnd* wnd, uint16_t command, uint16_t result, const uint8_t* body, int length) = 0;
};

class QivNvrEventSource {
 public:
  virtual ~QivNvrEventSource() = default;
  // -1 when already present / absent.
  virtual int AddListener(QivNvrListener* listener) = 0;
  virtual int RemoveListener(QivNvrListener* listener) = 0;
};

class QivNvrSubmitter {
 public:
  virtual ~QivNvrSubmitter() = default;
  virtual int SubmitQivNvrCmd(uint16_t command, const void* body, int length) = 0;
};

class QivNvrWnd : public platform::IWindowHandler,
                  public QivNvrProtocolCB,
                  public QivNvrEventSource,
                  public QivNvrSubmitter {
 public:
  enum : uint32_t { kMsgConnect = platform::WM_USER + 1, kMsgSocket = platform::WM_USER + 2 };
  enum : uint32_t { kTimerConnect = 10, kTimerHeartbeat = 11, kTimerKeepAlive = 12, kTimerReconnect = 13 };

  QivNvrWnd();
  ~QivNvrWnd() override;
  QivNvrWnd(const QivNvrWnd&) = delete;
  QivNvrWnd& operator=(const QivNvrWnd&) = delete;

  // The hidden window "QivNvrWnd" on the calling thread; false when the
  // window registry is full. The owner destroys it (or the destructor does).
  bool Create();
  void DestroyWindow();
  HWND GetSafeHwnd() const { return mHwnd; }

  // 0 when the connect is under way, -1 on failure.
  int Connect(const std::string& address, int port, const std::string& user, const std::string& password);
  // Closes the socket and arms the reconnect; 0.
  int Disconnect();

  int SubmitQivNvrCmd(uint16_t command, const void* body, int length) override;
  int AddListener(QivNvrListener* listener) override;
  int RemoveListener(QivNvrListener* listener) override;

  // Tests and owners.
  bool IsConnected() const { return mSocket >= 0; }
  bool IsLoggedIn() const { return mProtocol.IsLoggedIn(); }
  int KeepAliveSecond() const { return mKeepAliveSecond; }
  int ChannelCounter() const { return mChannelCounter; }
  void SetAutoReconnect(bool on) { mAutoReconnect = on; }

 protected:
  int SendData(QivNvrProtocol* protocol, const uint8_t* data, int length) override;
  int OnRecvPack(QivNvrProtocol* protocol, uint16_t command, uint16_t result, const uint8_t* body,
                 int length) override;
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 private:
  void OnConnectEvent(int s, int64_t lparam);
  void OnConnected();
  int OnSocketEvt(int s, int64_t lparam);
  void OnTimer(uint32_t id);
  void CloseSocket();

  QivNvrProtocol mProtocol;
  HWND mHwnd = 0;
  int mSocket = -1;
  bool mEventBusy = false;
  bool mAutoReconnect = true;
  int mReconnectCountdown = 5;
  int mKeepAliveSecond = 30;
  int mChannelCounter = -1;
  std::string mAddress;
  int mPort = 0;
  std::string mUser;
  std::string mPassword;
  std::vector<QivNvrListener*> mListeners;  // not owned, no duplicates
};

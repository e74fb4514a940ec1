#pragma once
// CTalkSender: the sender thread of direct talk. It connects to the camera's
// talk port and streams raw PCM blocks taken from a source, sleeping each
// block's play time (16,000 bytes per second) after sending it, so the camera
// receives audio at real-time rate.
//
// Stop shuts the socket down, wakes the thread and joins it, so nothing the
// thread uses outlives Stop (a sender blocked in connect or send ends too).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "StrivoExport.h"
#include "stringex.h"

class STRIVO_API CTalkSender {
 public:
  // Fills buf (room for kBufferSize bytes) with the next PCM block and sets
  // len to its length; leaves len at 0 when none is ready. Called on the
  // sender thread only.
  using Source = std::function<void(unsigned char* buf, int& len)>;

  static constexpr int kDefaultTalkPort = 8004;
  static constexpr int kBufferSize = 2000;
  static constexpr int kBytesPerSecond = 16000;
  static constexpr int kIdlePollMs = 1;
  static constexpr int kConnectTimeoutMs = 20000;

  // The camera's talk port used by every later Start (a setting; 8004 by
  // default). Values outside 1-65535 are refused (-1).
  static int SetTalkPort(int port);
  static int GetTalkPort();

  CTalkSender() = default;
  ~CTalkSender();  // Stop
  CTalkSender(const CTalkSender&) = delete;
  CTalkSender& operator=(const CTalkSender&) = delete;

  // Starts the thread that connects to addr (dotted IPv4) at port and sends
  // what source gives. false when a thread runs already (started and not
  // stopped). The thread ends by itself when the connection cannot be made.
  bool Start(CStringEx addr, int port, Source source);
  // Ends the thread and waits for it; nothing happens when none was started.
  void Stop();
  bool IsStarted() const { return mThread.joinable(); }
  // Whether the thread holds a connected socket (tests).
  bool IsConnected() const { return mConnected.load(); }
  // Blocks sent so far (tests).
  int64_t GetBlocksSent() const { return mBlocksSent.load(); }

 private:
  void Run(CStringEx addr, int port, Source source);
  int Connect(const CStringEx& addr, int port);
  // Waits ms or until Stop; true when asked to stop.
  bool WaitStop(int ms);

  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mConnected{false};
  std::atomic<int64_t> mBlocksSent{0};
  std::mutex mLock;
  std::condition_variable mWake;
  int mSocket = -1;  // guarded by mLock; closed by the thread after Stop's shutdown
};

#pragma once
// One open play stream or talk: its connection, its thread and the state that
// callers change from other threads (pause, seek, pace, talk data).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "exchange.h"
#include "platform/wakeup.h"
#include "tls_connection.h"

namespace zelk {

class Stream : public std::enable_shared_from_this<Stream> {
 public:
  enum class Kind { kPlay, kTalk };

  // request: the play request, kept to reconnect on seek (play only).
  Stream(int32_t handle, Kind kind, JsonPtr request, bool seekable);
  ~Stream();

  int32_t handle() const { return handle_; }
  Kind kind() const { return kind_; }

  // Starts the thread on a connection whose reply said 200.
  bool Start(std::unique_ptr<net::TlsConnection> conn);
  // Stops delivery and joins the thread; from the stream's own thread (a
  // callback) it only marks the stream, and the thread ends after the
  // callback returns. No callback starts after Stop returns.
  void Stop();

  bool Pause(bool pause);
  bool Seek(int32_t positionMs);
  bool SetPace(int32_t num, int32_t den);
  void ResetClock();

  bool SetTalkFormat(int32_t codec, int32_t bits, int32_t rate, int32_t channels);
  bool QueueTalk(const uint8_t* data, int32_t size, int32_t seconds);

  static constexpr size_t kTalkChunkMax = 64 * 1024;
  static constexpr size_t kTalkQueueMax = 256 * 1024;
  static constexpr int kRetryMs = 10;

 private:
  void RunPlay(std::unique_ptr<net::TlsConnection> conn);
  void RunTalk(std::unique_ptr<net::TlsConnection> conn);
  // Waits until woken or ms passed (ms < 0: until woken).
  void WaitWake(int ms);
  std::unique_ptr<net::TlsConnection> Reopen(int32_t seekMs);
  bool OfferFrame(const wire::FrameHeader& h, std::string_view data);

  const int32_t handle_;
  const Kind kind_;
  JsonPtr request_;  // play thread only after Start
  const bool seekable_;
  platform::WakeupEvent wake_;
  std::thread thread_;
  std::mutex join_lock_;  // one Stop joins; guards thread_

  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int32_t> pendingSeek_{-1};
  std::atomic<int32_t> paceNum_{1};
  std::atomic<int32_t> paceDen_{1};
  std::atomic<bool> clockReset_{false};
  // The connection the thread uses, so that Stop can shut it down.
  std::mutex conn_lock_;
  net::TlsConnection* live_ = nullptr;  // guarded by conn_lock_

  std::mutex talk_lock_;
  bool talkFormatSet_ = false;     // guarded by talk_lock_
  std::deque<std::string> talkQueue_;  // guarded by talk_lock_: encoded messages
  size_t talkQueued_ = 0;          // guarded by talk_lock_
};

}  // namespace zelk

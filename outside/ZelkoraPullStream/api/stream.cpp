/*
 * Runs one play stream or one talk on a thread of its own, which owns the connection. Other
 * threads touch that connection only in Stop, through live_; their other calls store the wanted
 * state in atomics or the talk queue and set wake_. RunPlay reads frames, holds each until its
 * time stamp is due and offers it to the callback, while RunTalk sends queued messages and passes
 * on events. Both loops reset wake_ before they look at the state, so a later change still ends
 * the next wait.
 */
#include "stream.h"

#include <poll.h>

#include "platform/clock.h"
#include "stream_registry.h"
#include "zelk_trace.h"
#include "zelk_wire.h"

namespace zelk {
namespace {

// A time-stamp step larger than this, or one backwards, starts the play clock
// again: a new record or a seek, not a reason to wait.
constexpr uint32_t kClockJumpMs = 5000;

using Io = net::TlsConnection::Io;

}  // namespace

Stream::Stream(int32_t handle, Kind kind, JsonPtr request, bool seekable)
    : handle_(handle), kind_(kind), request_(std::move(request)), seekable_(seekable) {}

Stream::~Stream() {
  // A thread left running here is the stream's own (stopped from a callback):
  // it holds a reference, so this runs on it after its loop ended.
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

bool Stream::Start(std::unique_ptr<net::TlsConnection> conn) {
  if (!wake_.valid()) return false;
  // The thread's reference keeps the stream alive until its loop returns, even after the registry
  // lets go of it. The stream must therefore already be owned by a shared_ptr.
  auto self = shared_from_this();
  net::TlsConnection* raw = conn.release();
  {
    std::lock_guard<std::mutex> lock(conn_lock_);
    live_ = raw;
  }
  // A callback on the new thread may close the stream at once: its Stop must
  // find the thread it runs on, not the handle half-assigned.
  std::lock_guard<std::mutex> join(join_lock_);
  thread_ = std::thread([self, raw] {
    std::unique_ptr<net::TlsConnection> c(raw);
    if (self->kind_ == Kind::kPlay) {
      self->RunPlay(std::move(c));
    } else {
      self->RunTalk(std::move(c));
    }
  });
  return true;
}

void Stream::Stop() {
  // The flag goes first: a thread that Shutdown or wake_ brings out of a wait must find it set, or
  // it would report a disconnect or wait again.
  stop_.store(true);
  {
    std::lock_guard<std::mutex> lock(conn_lock_);
    if (live_ != nullptr) live_->Shutdown();
  }
  wake_.Set();
  std::lock_guard<std::mutex> lock(join_lock_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) return;  // ends after the callback
  thread_.join();
}

bool Stream::Pause(bool pause) {
  if (kind_ != Kind::kPlay) return false;
  bool was = paused_.exchange(pause);
  // Only a real resume restarts the clock. Otherwise the time spent paused would make the next
  // frames overdue, and they would go out in a burst.
  if (was && !pause) clockReset_.store(true);
  wake_.Set();
  return true;
}

bool Stream::Seek(int32_t positionMs) {
  if (kind_ != Kind::kPlay || !seekable_ || positionMs < 0) return false;
  pendingSeek_.store(positionMs);
  wake_.Set();
  return true;
}

bool Stream::SetPace(int32_t num, int32_t den) {
  if (kind_ != Kind::kPlay || num <= 0 || den <= 0) return false;
  paceNum_.store(num);
  paceDen_.store(den);
  // The base must move with the pace. Going from 1/1 to 2/1 ten seconds after the base would
  // otherwise make every frame up to 20000 ms past the base due at once.
  clockReset_.store(true);
  wake_.Set();
  return true;
}

void Stream::ResetClock() {
  clockReset_.store(true);
  wake_.Set();
}

bool Stream::SetTalkFormat(int32_t codec, int32_t bits, int32_t rate, int32_t channels) {
  if (kind_ != Kind::kTalk || codec < 0 || codec > 2 || (bits != 8 && bits != 16) || rate < 8000 ||
      rate > 48000 || channels < 1 || channels > 2) {
    return false;
  }
  std::lock_guard<std::mutex> lock(talk_lock_);
  std::string msg = wire::EncodeMessage(
      wire::MsgType::kTalkFormat,
      wire::EncodeTalkFormat(uint32_t(codec), uint32_t(bits), uint32_t(rate), uint32_t(channels)));
  talkQueued_ += msg.size();
  talkQueue_.push_back(std::move(msg));
  talkFormatSet_ = true;
  wake_.Set();
  return true;
}

bool Stream::QueueTalk(const uint8_t* data, int32_t size, int32_t seconds) {
  if (kind_ != Kind::kTalk || data == nullptr || size <= 0 || size_t(size) > kTalkChunkMax) return false;
  std::lock_guard<std::mutex> lock(talk_lock_);
  if (!talkFormatSet_ || stop_.load() || talkQueued_ + size_t(size) > kTalkQueueMax) return false;
  std::string msg = wire::EncodeMessage(wire::MsgType::kTalkData,
                                        wire::EncodeTalkData(uint32_t(seconds), data, size_t(size)));
  talkQueued_ += msg.size();
  talkQueue_.push_back(std::move(msg));
  wake_.Set();
  return true;
}

void Stream::WaitWake(int ms) {
  pollfd p = {wake_.fd(), POLLIN, 0};
  // The result doesn't matter: after a wake, a timeout or a signal the caller goes round its loop
  // and looks at the state again.
  poll(&p, 1, ms);
}

std::unique_ptr<net::TlsConnection> Stream::Reopen(int32_t seekMs) {
  JsonPtr req(cJSON_Duplicate(request_.get(), 1));
  if (req == nullptr) return nullptr;
  cJSON_DeleteItemFromObjectCaseSensitive(req.get(), "session");
  // cJSON adds a number without replacing one of the same name, so an old seekMs has to go first.
  // The deep copy leaves request_ whole for the next seek.
  cJSON_DeleteItemFromObjectCaseSensitive(req.get(), "seekMs");
  cJSON_AddNumberToObject(req.get(), "seekMs", seekMs);
  std::unique_ptr<net::TlsConnection> conn;
  Answer a = Exchange(std::move(req), true, wake_.fd(), &conn);
  if (a.code != 200) return nullptr;
  return conn;
}

bool Stream::OfferFrame(const wire::FrameHeader& h, std::string_view data) {
  ZelkStreamFrame f{};
  f.kind = h.kind == 0 ? ZELK_FRAME_VIDEO : ZELK_FRAME_AUDIO;
  f.format = int32_t(h.format);
  f.keyFrame = h.key != 0 ? 1 : 0;
  f.data = reinterpret_cast<const uint8_t*>(data.data());
  f.size = int32_t(data.size());
  f.timeStamp = h.timeStamp;
  f.bitsPerSample = int32_t(h.bits);
  f.samplesPerSecond = int32_t(h.rate);
  f.channels = int32_t(h.channels);
  return DeliverFrame(handle_, f);
}

void Stream::RunPlay(std::unique_ptr<net::TlsConnection> conn) {
  wire::Message msg;
  bool pending = false;  // a frame read but not yet taken
  wire::FrameHeader head;
  std::string_view data;
  bool based = false;
  uint32_t baseTs = 0;
  uint32_t lastTs = 0;
  double baseWall = 0;
  bool lost = false;

  while (!stop_.load()) {
    wake_.Reset();
    if (stop_.load()) break;
    // Comes before the pause check, so a seek made while paused reopens at once but delivers
    // nothing until the resume. Of several waiting seeks the last wins.
    int32_t seek = pendingSeek_.exchange(-1);
    if (seek >= 0) {
      {
        // live_ is cleared before conn is destroyed, so that Stop can't call Shutdown on a
        // connection that is gone.
        std::lock_guard<std::mutex> lock(conn_lock_);
        live_ = nullptr;
      }
      conn.reset();
      pending = false;
      based = false;
      conn = Reopen(seek);
      if (stop_.load()) break;
      if (conn == nullptr) {
        ZTRACE(3, "stream %d: seek to %d ms failed", handle_, seek);
        DeliverEvent(handle_, ZELK_EVENT_STREAM_ERROR, "stream error");
        return;
      }
      std::lock_guard<std::mutex> lock(conn_lock_);
      live_ = conn.get();
      continue;
    }
    if (paused_.load()) {
      WaitWake(-1);
      continue;
    }
    // A frame that is not yet due or was refused stays in msg, and nothing more is read until it
    // is taken.
    if (!pending) {
      Io io = conn->ReadMessage(&msg, -1, wake_.fd());
      if (io == Io::kWoken) continue;
      if (io != Io::kOk) {
        lost = io != Io::kError;
        // Stop's own Shutdown can end the read too, and that must not be reported as a lost
        // connection.
        if (!stop_.load()) {
          ZTRACE(3, "stream %d: %s", handle_, lost ? "connection lost" : "malformed message");
          DeliverEvent(handle_, lost ? ZELK_EVENT_DISCONNECT : ZELK_EVENT_STREAM_ERROR,
                       lost ? "disconnect" : "stream error");
        }
        break;
      }
      if (msg.type == wire::MsgType::kEnd) {
        ZTRACE(5, "stream %d: ended", handle_);
        break;
      }
      if (msg.type == wire::MsgType::kEvent) {
        uint32_t type = 0;
        std::string text;
        if (wire::DecodeEvent(msg.payload, &type, &text)) DeliverEvent(handle_, int32_t(type), text);
        continue;
      }
      if (msg.type != wire::MsgType::kFrame || !wire::DecodeFrame(msg.payload, &head, &data)) {
        ZTRACE(3, "stream %d: unexpected message %u", handle_, unsigned(msg.type));
        DeliverEvent(handle_, ZELK_EVENT_STREAM_ERROR, "stream error");
        break;
      }
      pending = true;
    }
    // Pace by time stamps: frame ts is due at baseWall + (ts - baseTs) / pace.
    double now = double(platform::NowMs());
    // The backward test comes before the subtraction, which is unsigned and would wrap. A
    // restarted clock makes this frame due now, so it is offered in this same pass and lastTs
    // follows it.
    if (!based || clockReset_.exchange(false) || head.timeStamp < lastTs ||
        head.timeStamp - lastTs > kClockJumpMs) {
      based = true;
      baseTs = head.timeStamp;
      baseWall = now;
    }
    // At pace 2/1, with base time stamp 1000 taken at wall time 50000, a frame stamped 3000 is due
    // at 50000 + 2000 * 1 / 2 = 51000.
    double due = baseWall + double(head.timeStamp - baseTs) * paceDen_.load() / paceNum_.load();
    // The margin keeps the wait at 1 ms or more, so poll doesn't spin. The loop then starts over,
    // and a stop, seek or pause is seen before the frame goes out.
    if (due > now + 1) {
      WaitWake(int(due - now));
      continue;
    }
    lastTs = head.timeStamp;
    if (OfferFrame(head, data)) {
      pending = false;
    } else {
      WaitWake(kRetryMs);  // the caller's queue is full: offer the same frame again
    }
  }
  // conn is a parameter and outlives this block, so live_ is null before the connection is
  // destroyed.
  std::lock_guard<std::mutex> lock(conn_lock_);
  live_ = nullptr;
}

void Stream::RunTalk(std::unique_ptr<net::TlsConnection> conn) {
  if (!stop_.load()) DeliverEvent(handle_, ZELK_EVENT_TALK_READY, "talk ready");
  while (!stop_.load()) {
    wake_.Reset();
    for (;;) {
      std::string out;
      {
        // Held only to take one message, so callers can queue more while SendAll waits on the
        // network.
        std::lock_guard<std::mutex> lock(talk_lock_);
        if (talkQueue_.empty()) break;
        out = std::move(talkQueue_.front());
        talkQueue_.pop_front();
        talkQueued_ -= out.size();
      }
      Io io = conn->SendAll(out, kExchangeTimeoutMs, -1);
      if (io != Io::kOk) {
        if (!stop_.load()) {
          ZTRACE(3, "talk %d: connection lost", handle_);
          DeliverEvent(handle_, ZELK_EVENT_DISCONNECT, "disconnect");
        }
        // The break leaves only the inner loop; the flag ends the outer one and makes QueueTalk
        // refuse more data.
        stop_.store(true);
        break;
      }
    }
    if (stop_.load()) break;
    Io io = conn->WaitReadable(-1, wake_.fd());
    if (io == Io::kWoken) continue;
    wire::Message msg;
    // Asks with a zero timeout: when no whole message is there yet, the loop goes back to sending.
    io = io == Io::kOk ? conn->ReadMessage(&msg, 0, -1) : io;
    if (io == Io::kTimeout) continue;
    if (io != Io::kOk) {
      if (!stop_.load()) {
        ZTRACE(3, "talk %d: connection lost", handle_);
        DeliverEvent(handle_, ZELK_EVENT_DISCONNECT, "disconnect");
      }
      break;
    }
    uint32_t type = 0;
    std::string text;
    if (msg.type == wire::MsgType::kEvent && wire::DecodeEvent(msg.payload, &type, &text)) {
      DeliverEvent(handle_, int32_t(type), text);
    }
  }
  std::lock_guard<std::mutex> lock(conn_lock_);
  live_ = nullptr;
}

}  // namespace zelk

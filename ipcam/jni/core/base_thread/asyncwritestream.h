#pragma once
// AsyncWriteStream takes writes without waiting: they gather in a pending
// buffer and a write thread passes them to the wrapped stream, one message per
// batch (a write posts only when the buffer was empty). Close, Flush and the
// destructor drain the pending bytes first. Write may be called from any
// thread; the wrapped stream is used only under its own lock.
#include <memory>
#include <atomic>

#include "StrivoExport.h"
#include "autolock.h"
#include "buffer.h"
#include "stream.h"

class Thread;

class STRIVO_API AsyncWriteStream : public StreamInterface {
 public:
  // Owns `stream`; `write_thread` is borrowed and must outlive this object
  // (not started, running or stopped; not in the middle of stopping). The state starts as
  // the wrapped stream's.
  AsyncWriteStream(StreamInterface* stream, Thread* write_thread);
  // Drops the queued write message, waits for a drain running on the write
  // thread to end, drains what is left and deletes the wrapped stream.
  ~AsyncWriteStream() override;

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  // RESULT_ERROR (error not set) once closed; otherwise queued, the full length
  // reported written. Failures of the wrapped stream are not reported back.
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  bool GetPosition(size_t* position) const override;
  bool Flush() override;

  // Every message addressed to the stream drains it.
  void OnMessage(Message* msg) override;

 protected:
  virtual void WritePending();

 private:
  std::unique_ptr<StreamInterface> stream_;  // used under crit_stream_
  Thread* write_thread_;     // not owned
  std::atomic<StreamState> state_;
  Buffer buffer_;  // guarded by crit_buffer_
  mutable CCriticalSectionEx crit_stream_;
  CCriticalSectionEx crit_buffer_;
};

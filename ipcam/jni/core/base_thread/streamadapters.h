#pragma once
// Streams that wrap another stream. StreamAdapterInterface forwards every core
// operation to the wrapped stream and re-emits its events with itself as the
// source; StreamTap copies all traffic into a second stream, StreamSegment
// shows a window of a seekable stream, StreamReference lets several owners
// share one stream, and LoggingAdapter logs all traffic.
//
// An adapter without a stream (constructed with none, or after Detach) is
// closed: reads and writes give RESULT_ERROR, the queries false.
// Single-threaded like the streams they wrap, except the shared count of
// StreamReference.
#include <memory>
#include <string>

#include "StrivoExport.h"
#include "autolock.h"
#include "logging.h"
#include "sigslot.h"
#include "stream.h"

class STRIVO_API StreamAdapterInterface : public StreamInterface,
                                          public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Owns the stream when `owned`; listens to its events.
  explicit StreamAdapterInterface(StreamInterface* stream, bool owned = true);
  ~StreamAdapterInterface() override;

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetReadableSize(size_t* size) const override;
  bool GetWritableSize(size_t* size) const override;
  bool Flush() override;
  bool Reserve(size_t size) override;

  // Replaces the stream (deleting the old one when owned); the event
  // connection moves with it.
  void Attach(StreamInterface* stream, bool owned = true);
  // Gives the stream up without deleting it (the owned flag stays as it was).
  StreamInterface* Detach();

 protected:
  // Re-emits the wrapped stream's event with the adapter as the source.
  virtual void OnEvent(StreamInterface* stream, int events, int err);
  StreamInterface* stream() const { return stream_; }

 private:
  StreamInterface* stream_;
  bool owned_;
};

// Copies every byte read or written into the tap stream (owned). The first
// tap failure stops the copying for good; the tapped traffic goes on.
class STRIVO_API StreamTap : public StreamAdapterInterface {
 public:
  StreamTap(StreamInterface* stream, StreamInterface* tap);
  ~StreamTap() override;

  void SetTap(StreamInterface* tap);  // deletes the previous tap
  StreamInterface* ReleaseTap();      // the caller owns it; none left
  StreamResult GetTapStatus(int* error) const;

  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;

 private:
  void Copy(const void* data, size_t len);

  std::unique_ptr<StreamInterface> tap_;  // may be null
  StreamResult tap_result_;
  int tap_error_;
};

// A window of a seekable stream: from its position at construction, for
// `length` bytes (or to the end). Reads stop at the window's end; writes are
// forwarded unchanged.
class STRIVO_API StreamSegment : public StreamAdapterInterface {
 public:
  explicit StreamSegment(StreamInterface* stream);
  StreamSegment(StreamInterface* stream, size_t length);

  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetReadableSize(size_t* size) const override;

 private:
  static constexpr size_t kUnset = static_cast<size_t>(-1);
  size_t start_;
  size_t pos_;
  size_t length_;
};

// The count that all references of one stream share; owns the stream.
class STRIVO_API SharedStreamCount {
 public:
  explicit SharedStreamCount(StreamInterface* stream) : stream_(stream), ref_count_(1) {}
  SharedStreamCount(const SharedStreamCount&) = delete;
  SharedStreamCount& operator=(const SharedStreamCount&) = delete;
  void AddRef();   // any thread
  void Release();  // any thread; deletes the stream and itself with the last reference
  StreamInterface* stream() const { return stream_; }
  // Serialises the references' (dis)connections to the stream's signal, so
  // references may be made and dropped on several threads.
  CCriticalSectionEx* lock() { return &cs_; }

 private:
  ~SharedStreamCount();
  StreamInterface* stream_;
  int ref_count_;  // guarded by cs_
  CCriticalSectionEx cs_;
};

// One stream shared by several owners; deleted with its last reference. Each
// reference re-emits the stream's events with itself as the source.
class STRIVO_API StreamReference : public StreamAdapterInterface {
 public:
  explicit StreamReference(StreamInterface* stream);  // owns it from now on
  ~StreamReference() override;

  StreamReference* CloneReference();  // another owner of the same stream
  StreamInterface* GetStream();

 private:
  explicit StreamReference(SharedStreamCount* count);

  SharedStreamCount* count_;
};

// Logs everything read and written (LogDataLines) and the stream's opening and
// closing, as "[label] Open", "[label] Closed locally", "[label] Closed with
// error: N", at the given log level.
class STRIVO_API LoggingAdapter : public StreamAdapterInterface {
 public:
  LoggingAdapter(StreamInterface* stream, int level, const std::string& label, bool hex_mode = false);

  void SetLabel(const std::string& label);
  const std::string& label() const { return label_; }

  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;

 protected:
  void OnEvent(StreamInterface* stream, int events, int err) override;

 private:
  void FlushUnprintable();

  int level_;
  std::string label_;
  bool hex_mode_;
  LogDataLinesState lms_;
};

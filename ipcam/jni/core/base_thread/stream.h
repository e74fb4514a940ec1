#pragma once
// The runtime's abstract byte stream. Results are StreamResult codes, never
// exceptions; state changes are announced through SignalEvent. Streams take no
// lock unless they say so; one thread at a time.
#include <cstddef>
#include <string>

#include "StrivoExport.h"
#include "messagehandler.h"
#include "sigslot.h"

class Thread;

enum StreamState { STREAM_CLOSED = 0, STREAM_OPEN = 2 };

enum StreamResult { RESULT_ERROR = 0, RESULT_SUCCESS = 1, RESULT_BLOCK = 2, RESULT_END = 3 };

enum StreamEvent { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

// The message id under which stream events are posted to a thread.
inline constexpr uint32_t MSG_STREAM_EVENT = 0xF1F1;

// The payload of a posted stream event.
struct StreamEventData : public MessageData {
  StreamEventData(int ev, int er) : events(ev), error(er) {}
  int events;
  int error;
};

// A stream is also a MessageHandler, so that an event can be posted to the
// thread that owns it and emitted there (PostEvent).
class STRIVO_API StreamInterface : public MessageHandler {
 public:
  ~StreamInterface() override;
  StreamInterface(const StreamInterface&) = delete;
  StreamInterface& operator=(const StreamInterface&) = delete;

  virtual StreamState GetState() const = 0;
  // The count out-parameter is set only on RESULT_SUCCESS, the error only on
  // RESULT_ERROR; both may be null.
  virtual StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) = 0;
  virtual StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) = 0;
  virtual void Close() = 0;

  // Optional operations; the defaults say "unsupported" (null or false).
  virtual const void* GetReadSpan(size_t* data_len);
  virtual void ConsumeReadSpan(size_t used);
  virtual void* GetWriteSpan(size_t* buf_len);
  virtual void CommitWriteSpan(size_t used);
  virtual bool SetPosition(size_t position);
  virtual bool GetPosition(size_t* position) const;
  virtual bool GetSize(size_t* size) const;
  virtual bool GetReadableSize(size_t* size) const;
  virtual bool GetWritableSize(size_t* size) const;
  virtual bool Flush();
  virtual bool Reserve(size_t size);  // default true

  // Writes until all is written or a result other than success comes. The
  // written count (when asked) is always set, on every result.
  StreamResult WriteFully(const void* data, size_t data_len, size_t* written, int* error);
  // The same with Read; the read count is always set.
  StreamResult ReadFully(void* buffer, size_t buffer_len, size_t* read, int* error);
  // One line without its line feed; a carriage return is kept. Success when
  // any byte was read, else the result that stopped the read.
  StreamResult ReadLine(std::string* line);

  // Emits SignalEvent later on `thread`, from its message dispatch. Any thread.
  // Dropped (nothing emitted, the event freed) when the thread is quitting.
  void PostEvent(Thread* thread, int events, int err);
  // The same to the calling thread's own Thread; nothing when it has none.
  void PostEvent(int events, int err);
  // Emits posted events; other ids are ignored and their payload left alone.
  void OnMessage(Message* msg) override;

  // (stream, StreamEvent bits, error)
  sigslot::signal3<StreamInterface*, int, int, sigslot::single_threaded> SignalEvent;

 protected:
  StreamInterface();
};

// Swallows every write; reads fail with error -1.
class STRIVO_API NullStream : public StreamInterface {
 public:
  NullStream();
  ~NullStream() override;
  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
};

// Copies source to sink through the caller's buffer until the source ends.
// data_len (may be null) holds on entry the bytes already waiting at the start
// of the buffer and on return the bytes left there (the unsent tail, moved to
// the front), so a call after RESULT_BLOCK continues without loss.
STRIVO_API StreamResult PumpStream(StreamInterface* source, char* buffer, size_t buffer_len,
                                   StreamInterface* sink, size_t* data_len);

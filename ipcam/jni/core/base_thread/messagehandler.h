#pragma once
// A message is a handler, a 32-bit id and a payload the queue owns until the
// message is delivered (then the handling code owns it).
#include <cstdint>

#include "StrivoExport.h"

class MessageHandler;

// Polymorphic base of every payload.
class STRIVO_API MessageData {
 public:
  MessageData() = default;
  virtual ~MessageData() = default;
  // The key by which Clear can single out messages carrying this payload;
  // 0xFFFFFFFF (no key) here.
  virtual uint32_t GetKey() const { return 0xFFFFFFFFu; }
};

// Payload that deletes a T on the queue's own thread (PostDisposeData).
template <class T>
class DisposeData : public MessageData {
 public:
  explicit DisposeData(T* data) : data_(data) {}
  ~DisposeData() override { delete data_; }
  T* data() const { return data_; }

 private:
  T* data_;  // owned
};

inline constexpr uint32_t kAnyId = 0xFFFFFFFFu;      // Clear: any id; as key: no key
inline constexpr uint32_t kDisposeId = 0xFFFFFFFEu;  // disposal message (no handler)

struct Message {
  MessageHandler* handler = nullptr;
  uint32_t id = 0;
  MessageData* data = nullptr;
};

// Receiver of messages. Destroying it removes its messages from every queue
// (their payloads deleted), so a handler may go while messages are queued.
class STRIVO_API MessageHandler {
 public:
  virtual ~MessageHandler();
  // Handles one message on the queue's thread.
  virtual void OnMessage(Message* msg) = 0;

 protected:
  MessageHandler() = default;
};

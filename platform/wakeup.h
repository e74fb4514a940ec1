#pragma once
// A manual-reset event that a poll loop can wait on: Set from any thread makes
// the descriptor readable until Reset. Stands in for the Windows event objects
// of the socket server's wake-up.
namespace platform {

class WakeupEvent {
 public:
  WakeupEvent();   // valid() is false when the descriptor could not be made
  ~WakeupEvent();  // closes the descriptor; nobody may be polling it then
  WakeupEvent(const WakeupEvent&) = delete;
  WakeupEvent& operator=(const WakeupEvent&) = delete;

  bool valid() const { return fd_ >= 0; }
  // The descriptor to poll for POLLIN; -1 when invalid.
  int fd() const { return fd_; }
  // Any thread. Stays set until Reset.
  void Set();
  void Reset();
  bool IsSet() const;  // non-blocking check (a poll with time-out 0)

 private:
  int fd_;
};

}  // namespace platform

#pragma once
// What a message queue sleeps in: Wait blocks until WakeUp, a time-out or (with
// process_io) socket readiness; the server is also the factory of the sockets
// it serves.
#include "StrivoExport.h"
#include "asyncsocket.h"

class MessageQueue;

class STRIVO_API SocketFactory {
 public:
  virtual ~SocketFactory();
  virtual Socket* CreateSocket(int family, int type) = 0;
  virtual Socket* CreateSocket(int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int family, int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int type) = 0;
};

class STRIVO_API SocketServer : public SocketFactory {
 public:
  // Told which queue it serves (null when the queue goes). Does nothing here.
  virtual void SetMessageQueue(MessageQueue* queue);
  // Blocks up to cms ms (-1: no limit), serving socket I/O when process_io.
  // Returns early when woken; false only on failure. Owner thread only.
  virtual bool Wait(int cms, bool process_io) = 0;
  // Makes the current Wait, or the next one if none runs, return. Any thread.
  virtual void WakeUp() = 0;
};

#pragma once
// LAN camera search for hosts: a finder sends a search datagram now and then
// and hands every answer to its callback as text; the host parses the answers.
#include "StrivoExport.h"
#include "stringex.h"

// Receives the answers of a search, on the thread that started it.
class STRIVO_API CameraFinderCB {
 public:
  // One received datagram as text (at most 2,047 bytes).
  virtual void OnSearchAck(CStringEx text) = 0;

 protected:
  ~CameraFinderCB() = default;  // never deleted through this interface
};

class STRIVO_API CameraFinder {
 public:
  CameraFinder() {}
  CameraFinder(const CameraFinder&) {}
  CameraFinder& operator=(const CameraFinder&) { return *this; }
  // Stops the search.
  virtual ~CameraFinder() {}

  // Starts (or restarts) searching; the calling thread must run a window
  // message loop (platform/winmsg), where every answer and repeat is handled.
  // 0, or -1 when the finder's window cannot be made.
  virtual int Start() = 0;
  // Stops searching; 0. Call it on the thread that started the search.
  virtual int Stop() = 0;
  // The callback (borrowed; null drops the answers).
  virtual void SetCB(CameraFinderCB* cb) = 0;
};

class STRIVO_API CameraFinderFactory {
 public:
  // A new finder the caller deletes, null when out of memory.
  static CameraFinder* CreateCameraFinder();
};

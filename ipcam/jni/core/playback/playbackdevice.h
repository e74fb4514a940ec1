#pragma once
// PlaybackDevice: finds the recordings of one channel over one day (on an NVR
// or a camera's memory card on the LAN, or through the cloud) and hands them
// to its host as clips with key=value texts. The order of the virtual
// operations is part of the contract between the libraries: never reorder,
// insert or remove one.
#include <cstdint>
#include <vector>

#include "StrivoExport.h"
#include "stringex.h"

// The channel and the window to search.
struct STRIVO_API PlaybackChannelInfo {
  CStringEx address;   // network address (LAN) or cloud device id (cloud)
  CStringEx user;
  CStringEx password;
  int cloud = 0;       // 1: search the cloud storage
  int port = 0;        // > 0: a device on the LAN; <= 0: a cloud device
  int nvrPort = 0;     // the NVR's control-channel port
  int channel = 0;     // 0 the camera itself, n >= 1 NVR channel n, < 0 nothing
  int paneIndex = 0;   // the host's own; only carried
  int64_t beginTime = 0;  // seconds since 1970 UTC (00:00:00 local of the day)
  int64_t endTime = 0;    // seconds since 1970 UTC (23:59:59 local of the day)
};

// One recording found.
struct STRIVO_API PlaybackRecordClip {
  int64_t beginTime = 0;
  int64_t endTime = 0;
  CStringEx text;       // key=value lines the host's players play it from
  int kind = 0;         // NVR: 1 record flag 4, 2 record flag 8, else 0
  int oldProtocol = 0;  // NVR clips of a first reply to the older query
};

class PlaybackDevice;

// Called on the device's worker thread once clips were found.
extern "C" typedef void (*PlaybackDeviceCallback)(void* user, PlaybackDevice* device);

class STRIVO_API PlaybackDevice {
 public:
  PlaybackDevice();
  PlaybackDevice(const PlaybackDevice&);
  PlaybackDevice& operator=(const PlaybackDevice&);
  virtual ~PlaybackDevice();

  // Copies info and empties the clip list. Only while stopped: a call while
  // the worker runs is ignored.
  virtual void SetChannelInfo(const PlaybackChannelInfo& info) = 0;
  // The device's own copy.
  virtual PlaybackChannelInfo* GetChannelInfo() = 0;
  // Starts the worker (and a reachability probe of an unprobed LAN address):
  // 0, or -1 when the worker already runs.
  virtual int Start() = 0;
  // Stops the worker and waits for it; a search under way ends first. 0.
  virtual int Stop() = 0;
  // (nullptr, nullptr) turns delivery off; the pair is swapped atomically.
  virtual void SetCallback(void* user, PlaybackDeviceCallback callback) = 0;
  // The device's clip list: read it after the callback, on the host's thread.
  virtual std::vector<PlaybackRecordClip>* GetRecordList() = 0;
};

class STRIVO_API PlaybackDeviceFactory {
 public:
  // A new device, deleted by the caller; nullptr without memory.
  static PlaybackDevice* CreatePlaybackDevice();
};

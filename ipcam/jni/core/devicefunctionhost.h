#pragma once
// IDeviceFunctionHost: what the library's own camera device offers the
// exported feature classes. A feature call runs look-up and call as one
// message on the device thread, so the function it uses cannot be destroyed
// (connection torn down) in between. A camera device made by the host does
// not implement it; the feature classes find out with a cross cast and
// answer -1.
#include <functional>

#include "StrivoExport.h"
#include "objectmessagedata.h"
#include "stringex.h"

class CDeviceFunction;

class STRIVO_API IDeviceFunctionHost {
 public:
  // Runs on the device thread; function is null when the device has none of
  // that lookup name now.
  using Call = std::function<int(CDeviceFunction* function)>;

  virtual ~IDeviceFunctionHost() = default;
  // Any thread (at once on the device thread): looks up the function whose
  // lookup name equals lookupName and runs call with it, on the device
  // thread, while the caller waits. call's result, or -1 when the device
  // thread does not run (call not run).
  virtual int CallDeviceFunction(CStringEx lookupName, const Call& call) = 0;
  // Frames per second of the live stream (the device's own figure).
  virtual int GetFps() = 0;
};

// The payload a device can carry CallDeviceFunction with: its handler sets
// result = (*call)(the function found for name).
class STRIVO_API ObjectMessageData_CallDeviceFunction : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx name;
  const IDeviceFunctionHost::Call* call = nullptr;  // not owned; valid while the sender waits
  int result = -1;

  // On the device thread, with the function the device found for name.
  void Run(CDeviceFunction* function) { result = call != nullptr && *call ? (*call)(function) : -1; }
};

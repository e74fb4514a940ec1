/*
 * Implements the exported feature objects as thin adapters over the device functions of an
 * attached camera. Each object holds a DeviceLink, which finds the device's IDeviceFunctionHost
 * once in Attach and then, in With, has the host look up a function by name and run a lambda on
 * it. Because that lambda already runs on the device thread, the set calls use the _Impl bodies
 * directly instead of the methods that post a message. Each getter or setter picks the value it
 * answers when no function is found.
 */
#include "featureclasses.h"

#include <cinttypes>
#include <cstdint>
#include <new>

#include "cameradevice.h"
#include "debugtrace.h"
#include "devicefunction_fpscontrol.h"
#include "devicefunction_irled.h"
#include "devicefunction_lightmode.h"
#include "devicefunction_ptzcontrol.h"
#include "devicefunction_videomirror.h"
#include "devicefunctionhost.h"

// Destructors defined here instead of inline give the exported abstract classes one home in this
// library for their virtual tables.
IFeature::~IFeature() = default;
FpsControl::~FpsControl() = default;
PtzControl::~PtzControl() = default;
IRLed::~IRLed() = default;
LightMode::~LightMode() = default;
VideoMirror::~VideoMirror() = default;

namespace {

constexpr int kMaxFps = 30;

// The attached device's host part; null without a device or for a device
// that is not the library's own.
class DeviceLink {
 public:
  int Attach(CameraDevice* device) {
    // CameraDevice and IDeviceFunctionHost are unrelated types, so only a dynamic_cast can get
    // from one to the other, and it gives null for a device that does not implement the host part.
    // Such a device also replaces the one attached before, and the return value is still 0; the
    // trace is the only sign.
    m_host = device != nullptr ? dynamic_cast<IDeviceFunctionHost*>(device) : nullptr;
    if (device != nullptr && m_host == nullptr) {
      CDT_TRACE(3)("camera device 0x%" PRIxPTR " is not a LAN device of this library,features unavailable",
                   reinterpret_cast<uintptr_t>(device));
    }
    return 0;
  }
  IDeviceFunctionHost* Host() const { return m_host; }

  // fn(function of type F) on the device thread; `none` without a device or
  // function of that name.
  template <class F, class Fn>
  int With(Fn&& fn, int none) const {
    if (m_host == nullptr) return none;
    // Capturing by reference is sound only because CallDeviceFunction keeps the caller waiting
    // until the lambda has run; a host that returned earlier would leave fn and none dangling.
    int result = m_host->CallDeviceFunction(F::kLookupName, [&](CDeviceFunction* f) {
      // A null f, meaning no function of that name, passes through the cast as null, and so does a
      // function of another type. Both end in none.
      auto* typed = dynamic_cast<F*>(f);
      return typed != nullptr ? fn(typed) : none;
    });
    return result;  // -1 also when the device thread does not run
  }

 private:
  IDeviceFunctionHost* m_host = nullptr;  // the attached device, or null
};

class FpsControlImpl : public FpsControl {
 public:
  int SetCameraDevice(CameraDevice* device) override { return m_link.Attach(device); }
  int GetMaxFps() override { return kMaxFps; }
  // Asks the host directly instead of going through With: the frame rate is the device's own
  // figure, not that of a device function.
  int GetFps() override { return m_link.Host() != nullptr ? m_link.Host()->GetFps() : -1; }
  int SetFps(int fps) override {
    return m_link.With<CDeviceFunction_FpsControl>([&](CDeviceFunction_FpsControl* f) { return f->SetFps_Impl(fps); },
                                                   -1);
  }

 private:
  DeviceLink m_link;
};

class PtzControlImpl : public PtzControl {
 public:
  int SetCameraDevice(CameraDevice* device) override { return m_link.Attach(device); }
  int Move(CStringEx dir) override {
    return m_link.With<CDeviceFunction_PtzControl>([&](CDeviceFunction_PtzControl* f) { return f->Move_Impl(dir); },
                                                   -1);
  }
  // Shares Move's path, so stopping needs the same right as moving and fails with -1 in the same
  // cases.
  int Stop() override { return Move("stop"); }
  int SetSpeed(int speed) override {
    return m_link.With<CDeviceFunction_PtzControl>(
        [&](CDeviceFunction_PtzControl* f) { return f->SetSpeed_Impl(speed); }, -1);
  }
  int GetSpeed() override {
    return m_link.With<CDeviceFunction_PtzControl>([](CDeviceFunction_PtzControl* f) { return f->GetSpeed(); }, -1);
  }

 private:
  DeviceLink m_link;
};

class IRLedImpl : public IRLed {
 public:
  int SetCameraDevice(CameraDevice* device) override { return m_link.Attach(device); }
  bool GetAutoMode() override {
    // With can answer 1, 0 or, when the device thread does not run, -1 despite the fallback of 0.
    // Comparing with 1 turns both 0 and -1 into false; a plain conversion to bool would make -1
    // true.
    return m_link.With<CDeviceFunction_IRLed>([](CDeviceFunction_IRLed* f) { return f->GetAutoMode() ? 1 : 0; },
                                              0) == 1;
  }
  bool IsOpen() override {
    return m_link.With<CDeviceFunction_IRLed>([](CDeviceFunction_IRLed* f) { return f->IsOpen() ? 1 : 0; }, 0) == 1;
  }
  int SetIRLed(bool automode, bool open) override {
    return m_link.With<CDeviceFunction_IRLed>(
        [&](CDeviceFunction_IRLed* f) { return f->SetIRLed_Impl(automode, open); }, -1);
  }

 private:
  DeviceLink m_link;
};

class LightModeImpl : public LightMode {
 public:
  int SetCameraDevice(CameraDevice* device) override { return m_link.Attach(device); }
  int GetMode() override {
    // Here -1 means that nobody could be asked, while 0 may simply mean that the camera has not
    // reported a mode yet.
    return m_link.With<CDeviceFunction_LightMode>([](CDeviceFunction_LightMode* f) { return f->GetMode(); }, -1);
  }
  int SetMode(int mode) override {
    return m_link.With<CDeviceFunction_LightMode>(
        [&](CDeviceFunction_LightMode* f) { return f->SetMode_Impl(mode); }, -1);
  }

 private:
  DeviceLink m_link;
};

class VideoMirrorImpl : public VideoMirror {
 public:
  int SetCameraDevice(CameraDevice* device) override { return m_link.Attach(device); }
  int GetMirror(bool* hmirror, bool* vmirror) override {
    // Cleared before the call because the lambda may never run; without a device or function the
    // caller then reads false, false beside the -1 and not leftover values.
    if (hmirror != nullptr) *hmirror = false;
    if (vmirror != nullptr) *vmirror = false;
    return m_link.With<CDeviceFunction_VideoMirror>(
        [&](CDeviceFunction_VideoMirror* f) { return f->GetMirror(hmirror, vmirror); }, -1);
  }
  int SetMirror(bool hmirror, bool vmirror) override {
    return m_link.With<CDeviceFunction_VideoMirror>(
        [&](CDeviceFunction_VideoMirror* f) { return f->SetMirror_Impl(hmirror, vmirror); }, -1);
  }

 private:
  DeviceLink m_link;
};

}  // namespace

// Gives null instead of throwing when memory runs out, so the host must check the pointer. The
// object belongs to the caller, who deletes it through the virtual destructor.
FpsControl* FpsControl::CreateInstance() { return new (std::nothrow) FpsControlImpl; }
PtzControl* PtzControl::CreateInstance() { return new (std::nothrow) PtzControlImpl; }
IRLed* IRLed::CreateInstance() { return new (std::nothrow) IRLedImpl; }
LightMode* LightMode::CreateInstance() { return new (std::nothrow) LightModeImpl; }
VideoMirror* VideoMirror::CreateInstance() { return new (std::nothrow) VideoMirrorImpl; }

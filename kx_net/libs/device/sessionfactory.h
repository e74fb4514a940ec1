#pragma once
// Where the registries get their sessions. Tests install factories of their
// own to drive the exports without a device; null restores the library's.
#include <functional>
#include <memory>

#include "device.h"
#include "nvr.h"

namespace kxnet {

using CameraSessionFactory = std::function<std::shared_ptr<CDevice>()>;
using NvrSessionFactory = std::function<std::shared_ptr<CNvr>()>;

void SetCameraSessionFactory(CameraSessionFactory factory);
void SetNvrSessionFactory(NvrSessionFactory factory);
std::shared_ptr<CDevice> MakeCameraSession();
std::shared_ptr<CNvr> MakeNvrSession();

}  // namespace kxnet

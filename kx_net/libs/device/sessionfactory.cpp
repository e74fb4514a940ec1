/*
 * Makes camera and NVR sessions from the installed factory, or from the library's own class while
 * none is set.
 */
#include "sessionfactory.h"

#include <mutex>

namespace kxnet {

namespace {
std::mutex g_lock;
CameraSessionFactory g_camera;  // guarded by g_lock
NvrSessionFactory g_nvr;        // guarded by g_lock
}  // namespace

void SetCameraSessionFactory(CameraSessionFactory factory) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_camera = std::move(factory);
}

void SetNvrSessionFactory(NvrSessionFactory factory) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_nvr = std::move(factory);
}

std::shared_ptr<CDevice> MakeCameraSession() {
  CameraSessionFactory f;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Copied so that the factory runs after g_lock is released; a factory that called a setter
    // under the lock would deadlock, as std::mutex is not recursive.
    f = g_camera;
  }
  return f ? f() : std::make_shared<CDevice>();
}

std::shared_ptr<CNvr> MakeNvrSession() {
  NvrSessionFactory f;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    f = g_nvr;
  }
  return f ? f() : std::make_shared<CNvr>();
}

}  // namespace kxnet

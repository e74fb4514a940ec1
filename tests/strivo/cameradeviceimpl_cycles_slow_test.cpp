// Two hundred connect and disconnect cycles against the fake camera leave no
// thread and no descriptor behind (memory is checked by the sanitizer builds).

#include <gtest/gtest.h>

#include <memory>

#include "support/cameradevice_harness.h"
#include "support/fake_camera.h"
#include "support/proc_usage.h"

using devtest::EventRecorder;
using devtest::TestDevice;
using devtest::WaitUntil;

namespace {

using procusage::Threads;
int Descriptors() { return procusage::OpenDescriptors(); }

TEST(CameraDeviceCycles, TwoHundredConnectsLeaveNothingBehind) {
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  {
    // One cycle first, so that what the process opens once (the trace sink)
    // is in the baseline.
    TestDevice warm;
    ASSERT_EQ(warm.StartConnect(cam.address().c_str(), cam.port(), "admin", "pw"), 0);
    ASSERT_TRUE(WaitUntil([&] { return warm.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
    warm.StopConnect();
  }
  ASSERT_TRUE(cam.WaitForOpenConnections(0, 5000));
  const int threads = Threads();
  const int fds = Descriptors();
  {
    auto dev = std::make_unique<TestDevice>();
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(dev->StartConnect(cam.address().c_str(), cam.port(), "admin", "pw"), 0) << i;
      // Every fourth cycle stops before the login, the others after it.
      if (i % 4 != 0) {
        ASSERT_TRUE(WaitUntil([&] { return dev->GetDeviceStatus() == deviceStatus_Connected; }, 5000)) << i;
      }
      EXPECT_EQ(dev->StopConnect(), 0);
      EXPECT_EQ(dev->GetDeviceStatus(), deviceStatus_Disconnected);
      // A new device object now and then: the shared threads go and come back.
      if (i % 50 == 49) dev = std::make_unique<TestDevice>();
    }
  }
  EXPECT_EQ(CameraDeviceImpl::SdkThreadUseCount(), 0);
  // Connect work items end on their own shortly after their connector went.
  EXPECT_TRUE(WaitUntil([&] { return Threads() <= threads; }, 5000)) << Threads() << " vs " << threads;
  EXPECT_TRUE(WaitUntil([&] { return Descriptors() <= fds; }, 5000)) << Descriptors() << " vs " << fds;
  EXPECT_TRUE(cam.WaitForOpenConnections(0, 5000));
}

}  // namespace

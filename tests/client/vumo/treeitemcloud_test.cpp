// A cloud camera item of the tree makes cloud devices: a camera gets two
// cloud camera devices, a cloud NVR's channel a cloud camera for the main
// stream and a channel device sharing the NVR for the sub stream.
#include <gtest/gtest.h>

#include "CameraDeviceVumoIPC.h"
#include "CameraDeviceVumoNvrIpc.h"
#include "TreeItemData_IPCam.h"

namespace {

DeviceRow CloudRow(int channel) {
  DeviceRow r;
  r.deviceId = 0x70000001;
  r.deviceType = "P2P_IPC";  // compared without regard to case
  r.deviceAddress = "CLOUDCAM1";
  r.devicePort = -1;
  r.subDeviceCount = channel;
  return r;
}

TEST(TreeItemCloudTest, CloudItemsMakeCloudDevices) {
  struct Case {
    int channel;
    bool nvrSub;
  };
  for (Case k : {Case{0, false}, Case{3, true}}) {
    SCOPED_TRACE(k.channel);
    TreeItemData_IPCam item(CloudRow(k.channel));
    ASSERT_EQ(item.CreateDevices(), 0);
    EXPECT_NE(dynamic_cast<CameraDeviceVumoIPC*>(item.mMainDevice), nullptr);
    if (k.nvrSub) {
      auto* sub = dynamic_cast<CameraDeviceVumoNvrIpc*>(item.mSubDevice);
      ASSERT_NE(sub, nullptr);
      EXPECT_EQ(sub->Channel(), 3);
    } else {
      EXPECT_NE(dynamic_cast<CameraDeviceVumoIPC*>(item.mSubDevice), nullptr);
    }
    // Made again when the camera is edited.
    ASSERT_EQ(item.CreateDevices(), 0);
    EXPECT_NE(item.mMainDevice, nullptr);
  }
}

}  // namespace

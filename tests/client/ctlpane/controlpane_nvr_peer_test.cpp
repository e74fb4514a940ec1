// The image page on a channel of a LAN NVR, through the device configuration
// library and the device network library's NVR session, against the
// scripted NVR on loopback: the selection reads the channel's settings into
// the sliders, a slider at rest and "Default" write the whole record back.
#include <QSlider>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../outside/DeviceConfig/include/DeviceConfig.h"  // before its control header
#include "ControlPane.h"
#include "ImagePane.h"
#include "client/support/pump_until.h"
#include "device_config_control.h"
#include "kx_net/support/fake_nvr.h"
#include "support/pane_rig.h"

namespace {

using clienttest::PumpUntil;

constexpr uint16_t kGetImageCommand = 0x27;
constexpr uint16_t kSetImageCommand = kGetImageCommand + 2;
const uint8_t kImage[8] = {100, 110, 120, 7, 9, 1, 2, 3};

std::vector<std::string> Bodies(const FakeNvr& nvr, uint16_t command) {
  std::vector<std::string> out;
  for (const auto& r : nvr.Requests())
    if (r.header.command == command) out.push_back(r.body);
  return out;
}

TEST(ControlPaneNvr, AChannelsImageSettingsAreReadAndWrittenWhole) {
  panetest::PaneWorld world;
  DCTest_Reset();
  FakeNvr nvr;
  ASSERT_TRUE(nvr.ok());
  nvr.SetHandler([](const FakeNvr::Request& r) {
    if (r.header.command == kGetImageCommand)
      return std::vector<FakeNvr::Step>{{FakeNvr::Frame(uint16_t(r.header.command + 1), 0,
                                                        std::string(reinterpret_cast<const char*>(kImage), 8))}};
    return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 0)}};
  });
  panetest::CameraRig channel("ipcam", 3, nvr.port());
  auto pane = std::make_unique<ControlPane>([&] { return &channel.camera; });
  ASSERT_TRUE(pane->Create());
  ImagePane* image = pane->GetImagePane();

  pane->AttachCamera();
  ASSERT_TRUE(PumpUntil([&] { return image->Slider(ImagePane::kSaturation)->value() == 120; }, 15000));
  EXPECT_EQ(image->Slider(ImagePane::kBrightness)->value(), 100);
  EXPECT_EQ(image->Slider(ImagePane::kContrast)->value(), 110);
  EXPECT_EQ(Bodies(nvr, kGetImageCommand), std::vector<std::string>{std::string("\x02\x00\x00\x00", 4)});

  // Contrast to 60: the channel, then the last read record with its second
  // byte replaced.
  QSlider* contrast = image->Slider(ImagePane::kContrast);
  contrast->setSliderDown(true);
  contrast->setSliderPosition(60);
  contrast->setSliderDown(false);
  ASSERT_TRUE(PumpUntil([&] { return Bodies(nvr, kSetImageCommand).size() == 1; }, 15000));
  EXPECT_EQ(Bodies(nvr, kSetImageCommand)[0], std::string("\x02\x00\x00\x00\x64\x3c\x78\x07\x09\x01\x02\x03", 12));

  // Default writes the middle and reads it back.
  image->RestoreDefaults();
  ASSERT_TRUE(PumpUntil(
      [&] { return Bodies(nvr, kGetImageCommand).size() == 2 && Bodies(nvr, kSetImageCommand).size() == 2; }, 15000));
  EXPECT_EQ(Bodies(nvr, kSetImageCommand).back(),
            std::string("\x02\x00\x00\x00\x80\x80\x80\x80\x80\x00\x00\x00", 12));
  ASSERT_EQ(DCTest_WaitIdle(15000), 1);
  EXPECT_TRUE(world.alerts.empty());
  pane.reset();
  DCTest_Reset();
}

}  // namespace

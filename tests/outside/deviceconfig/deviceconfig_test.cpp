/*
 * Drives the device configuration library through its test controls, without a real NVR or camera.
 * Image requests pass through NVR_Config, which either refuses at once with -1 or accepts with 0
 * and later hands the scripted answer to a callback on another thread. The tests therefore wait
 * for the library to fall idle before they read what the callback stored. PTZ calls are recorded
 * by the library and read back by index, while a fake trace viewer shows what was logged. The
 * library's state is global, so the fixture resets it before and after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "DeviceConfig.h"
#include "device_config_control.h"
#include "outside_env.h"

namespace {

class DeviceConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { DCTest_Reset(); }
  void TearDown() override { DCTest_Reset(); }
  ScopedRuntimeDir runtime_;
};

struct Answers {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> data;
  std::vector<std::thread::id> threads;
  std::vector<int32_t> commands;
};

// Appends to all three lists under one lock, so index i describes the same answer in each of them.
// The data is copied, which lets the test compare it after the callback has returned.
void Record(int32_t command, const void* data, int32_t length, void* user) {
  auto* a = static_cast<Answers*>(user);
  std::lock_guard<std::mutex> l(a->lock);
  const auto* b = static_cast<const uint8_t*>(data);
  a->data.emplace_back(b, b + length);
  a->threads.push_back(std::this_thread::get_id());
  a->commands.push_back(command);
}

TEST_F(DeviceConfigTest, ScriptedNvrAnswersComeOnceAndOffTheCallingThread) {
  const uint8_t image[8] = {100, 110, 120, 128, 128, 0, 0, 0};
  // Each command has its own script. Both get the same bytes here, so the answer to the write is
  // the scripted image and not the settings in set.
  DCTest_SetNvrAnswer(DC_NVR_GET_IMAGE, image, 8);
  DCTest_SetNvrAnswer(DC_NVR_SET_IMAGE, image, 8);
  Answers a;
  int32_t channel = 2;
  uint8_t set[12] = {2, 0, 0, 0, 1, 2, 3, 128, 128, 0, 0, 0};
  ASSERT_EQ(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, Record, &a), 0);
  ASSERT_EQ(NVR_Config(DC_NVR_SET_IMAGE, set, 12, Record, &a), 0);
  // Once the library is idle no further callback is due, so a size of exactly 2 also rules out
  // repeated answers.
  ASSERT_EQ(DCTest_WaitIdle(5000), 1);
  std::lock_guard<std::mutex> l(a.lock);
  ASSERT_EQ(a.data.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(a.data[i], std::vector<uint8_t>(image, image + 8));
    EXPECT_NE(a.threads[i], std::this_thread::get_id());
  }
}

TEST_F(DeviceConfigTest, RefusedRequestsAreTracedAndNeverAnswered) {
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  const uint8_t image[8] = {};
  // With this script in place a well-formed read would be accepted, so the read cases below are
  // refused for their arguments alone.
  DCTest_SetNvrAnswer(DC_NVR_GET_IMAGE, image, 8);
  Answers a;
  int32_t channel = 0;
  struct Case {
    int32_t command;
    const void* data;
    int32_t length;
    NvrConfigCallback cb;
  };
  // The refusal must come from the call itself, before any of these pointers or lengths is used to
  // build a request.
  const Case cases[] = {
      {DC_NVR_GET_IMAGE, &channel, 0, Record},     // size 0
      {DC_NVR_GET_IMAGE, &channel, 1, Record},     // size 1
      {DC_NVR_GET_IMAGE, nullptr, 4, Record},      // null data
      {DC_NVR_GET_IMAGE, &channel, 4, nullptr},    // no callback
      {0x12345678, &channel, 4, Record},           // unknown command
      {DC_NVR_SET_IMAGE, &channel, 4, Record},     // set needs 12 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(NVR_Config(c.command, c.data, c.length, c.cb, &a), -1);
  // Without a script and without a device from PTZ_SetDeviceInfo there is no
  // NVR to ask: refused with a clear trace.
  DCTest_SetNvrAnswer(DC_NVR_GET_IMAGE, nullptr, 0);
  // The null script set above removes the earlier answer, so the request now needs a real device
  // and none has been given.
  EXPECT_EQ(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, Record, &a), -1);
  EXPECT_NE(viewer.WaitForLine("no usable NVR", 5000), "");
  PTZ_SetDeviceInfo(0, std::string(40, '1').c_str(), "admin", "pw", 80, 1, 0);  // address too long
  EXPECT_EQ(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, Record, &a), -1);
  // The address is a good one again, which leaves port 0 as the only reason for the refusal.
  PTZ_SetDeviceInfo(0, "127.0.0.1", "admin", "pw", 0, 1, 0);  // no port
  EXPECT_EQ(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, Record, &a), -1);
  // A scripted failure refuses too.
  DCTest_SetNvrAnswer(DC_NVR_GET_IMAGE, image, 8);
  // The script is back, so the next request would succeed without this switch.
  DCTest_FailNvrConfig(1);
  EXPECT_EQ(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, Record, &a), -1);
  // Waiting first gives a wrongly accepted request time to call back, so the empty list below
  // really means that none did.
  ASSERT_EQ(DCTest_WaitIdle(5000), 1);
  std::lock_guard<std::mutex> l(a.lock);
  EXPECT_TRUE(a.data.empty());
}

TEST_F(DeviceConfigTest, PtzControlsAreRecordedWithTheSelectedChannelAndPasswordsStayOutOfTraces) {
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  const char* kCanary = "Canary-Pass-4821";
  DC_SetDeviceInfo("10.1.1.1", "admin", kCanary, 80, 0);
  // The PTZ device is set apart from the one above, with its own address and port. Channel 5 is
  // the one the recorded controls must carry.
  PTZ_SetDeviceInfo(5, "10.1.1.2", "admin", kCanary, 8000, 1, 42);
  // Proves that the password did reach the library, without which the trace check at the end would
  // pass for nothing.
  EXPECT_EQ(DCTest_PtzPasswordIs(kCanary), 1);
  const int32_t codes[] = {DC_PTZ_UP,        DC_PTZ_DOWN,      DC_PTZ_LEFT,      DC_PTZ_RIGHT,
                           DC_PTZ_FOCUS_NEAR, DC_PTZ_FOCUS_FAR, DC_PTZ_ZOOM_OUT,  DC_PTZ_ZOOM_IN,
                           DC_PTZ_IRIS_CLOSE, DC_PTZ_IRIS_OPEN, DC_PTZ_AUTO};
  for (int32_t code : codes) PTZ_Control("10.1.1.2", code, 1, 70);
  // This call must leave no record, or the indexes and the count below would shift by one.
  PTZ_Control("10.1.1.2", 0x40000005, 1, 10);  // not a control code: refused
  PTZ_Control(nullptr, DC_PTZ_UP, 0, -3);
  // Eleven codes from the list and the call with the null address make 12.
  ASSERT_EQ(DCTest_PtzControlCount(), 12);
  DCTestPtzControl c;
  // Record 0 is the first code of the loop, sent with speed 70 and kept as 60.
  ASSERT_EQ(DCTest_PtzControl(0, &c), 1);
  EXPECT_STREQ(c.address, "10.1.1.2");
  EXPECT_EQ(c.channel, 5);
  EXPECT_EQ(c.speed, 60);  // speeds are kept within 0-60
  // Record 11 is the last call: its null address is kept as an empty text and its speed of -3 is
  // raised to 0.
  ASSERT_EQ(DCTest_PtzControl(11, &c), 1);
  EXPECT_STREQ(c.address, "");
  EXPECT_EQ(c.press, 0);
  EXPECT_EQ(c.speed, 0);
  EXPECT_NE(viewer.WaitForLine("no NVR-channel PTZ command is known", 5000), "");
  DC_ModifyDeviceIP("a,b,", "10.1.1.3");
  EXPECT_NE(viewer.WaitForLine("DC_ModifyDeviceIP", 5000), "");
  // Comes last, after the waits above have seen lines arrive, so the search covers the traces of
  // both device calls and of the controls.
  EXPECT_TRUE(NoTraceHolds(viewer, {kCanary}));
}

TEST_F(DeviceConfigTest, PagesAreNeverMadeAndNullTextsAreTaken) {
  // The fixture serves only as a non-null parent pointer. The result must be null for each page
  // number.
  for (int page : {0, 1, 10, 13, 20, 23, 30, 43}) EXPECT_EQ(DC_CreateDlg(page, this), nullptr);
  // Null texts must be stored as empty ones, and a null password must count as not set.
  DC_SetDeviceInfo(nullptr, nullptr, nullptr, 0, 0);
  DCTestDevice d;
  ASSERT_EQ(DCTest_DeviceInfo(&d), 1);
  EXPECT_STREQ(d.address, "");
  EXPECT_EQ(d.passwordSet, 0);
  DC_ModifyDeviceIP(nullptr, nullptr);
  EXPECT_EQ(PTZ_OnNetMessage(0, 0), 0);
  DC_Destroy(nullptr);
}

}  // namespace

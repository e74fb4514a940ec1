// NVR image settings through the device network library's NVR session,
// against its scripted NVR on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "DeviceConfig.h"
#include "device_config_control.h"
#include "kx_net/support/fake_nvr.h"
#include "outside_env.h"

namespace {

// A marked password, used nowhere else here, so TearDown can search every trace line for it.
constexpr char kCanary[] = "Canary-NvrPw-9917";
// Replies carry the request's command plus one, here 0x28, and the matching write command is this
// value plus two, 0x29.
constexpr uint16_t kGetImageCommand = 0x27;
const uint8_t kImage[8] = {100, 110, 120, 128, 128, 0, 0, 0};

struct Answers {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> data;
  std::vector<std::thread::id> threads;
};

// Takes its own copy of the answer under the lock, because it runs on another thread than the test
// that reads the lists.
void Record(int32_t, const void* data, int32_t length, void* user) {
  auto* a = static_cast<Answers*>(user);
  std::lock_guard<std::mutex> l(a->lock);
  const auto* b = static_cast<const uint8_t*>(data);
  a->data.emplace_back(b, b + length);
  a->threads.push_back(std::this_thread::get_id());
}

class DeviceConfigNvrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DCTest_Reset();
    ASSERT_TRUE(nvr_.ok());
    ASSERT_TRUE(viewer_.listening());
    // A read is answered with the eight image bytes, and every other command gets a bare reply
    // with 0. A test can replace the handler later, as the failing one does.
    nvr_.SetHandler([](const FakeNvr::Request& r) {
      if (r.header.command == kGetImageCommand) {
        return std::vector<FakeNvr::Step>{
            {FakeNvr::Frame(uint16_t(r.header.command + 1), 0,
                            std::string(reinterpret_cast<const char*>(kImage), sizeof kImage))}};
      }
      return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 0)}};
    });
    // Registers the fake NVR as the device to ask, so its port must already be open, which the
    // asserts above ensure.
    PTZ_SetDeviceInfo(2, "127.0.0.1", "admin", kCanary, nvr_.port(), 1, 0);
  }
  void TearDown() override {
    DCTest_Reset();
    // Checked after the reset, so the whole test's traces are covered, including those of failed
    // logins.
    EXPECT_TRUE(NoTraceHolds(viewer_, {kCanary}));
  }

  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_;
  FakeNvr nvr_;
};

TEST_F(DeviceConfigNvrTest, ReadAndWriteAnswerOnceOffTheCallingThread) {
  Answers a;
  int32_t channel = 2;
  ASSERT_EQ(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, Record, &a), 0);
  ASSERT_EQ(DCTest_WaitIdle(15000), 1);
  // Bytes 0 to 3 are the channel, 2 in little-endian order, and bytes 4 to 11 are the eight
  // settings.
  uint8_t set[12] = {2, 0, 0, 0, 1, 2, 3, 128, 128, 0, 0, 0};
  // The read is waited for before this write starts, which fixes the order of the two answers
  // checked below.
  ASSERT_EQ(NVR_Config(DC_NVR_SET_IMAGE, set, 12, Record, &a), 0);
  ASSERT_EQ(DCTest_WaitIdle(15000), 1);
  {
    std::lock_guard<std::mutex> l(a.lock);
    ASSERT_EQ(a.data.size(), 2u);
    EXPECT_EQ(a.data[0], std::vector<uint8_t>(kImage, kImage + 8));
    EXPECT_EQ(a.data[1], std::vector<uint8_t>(set + 4, set + 12));  // the settings taken
    for (auto id : a.threads) EXPECT_NE(id, std::this_thread::get_id());
  }
  // What reached the NVR: the channel, then the whole write record.
  std::vector<FakeNvr::Request> got = nvr_.Requests();
  std::vector<std::string> bodies;
  for (const auto& r : got) {
    if (r.header.command == kGetImageCommand || r.header.command == kGetImageCommand + 2) bodies.push_back(r.body);
  }
  ASSERT_EQ(bodies.size(), 2u);
  // The explicit length keeps the three zero bytes, as a plain literal would end after the first
  // byte.
  EXPECT_EQ(bodies[0], std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(bodies[1], std::string(reinterpret_cast<const char*>(set), 12));
}

TEST_F(DeviceConfigNvrTest, AFailingNvrAnswersNothingAndIsTraced) {
  Answers a;
  int32_t channel = 2;
  nvr_.SetHandler([](const FakeNvr::Request& r) { return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 8, 1)}}; });
  // The call returns 0 because the request was accepted. The NVR's failure comes later and shows
  // only in the trace, without a callback.
  ASSERT_EQ(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, Record, &a), 0);
  ASSERT_EQ(DCTest_WaitIdle(15000), 1);
  EXPECT_NE(viewer_.WaitForLine("did not answer", 5000), "");
  // The second failure comes earlier in the session, at the login, so no image command is answered
  // at all.
  nvr_.SetLogin(FakeNvr::Login::kRefuse);
  ASSERT_EQ(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, Record, &a), 0);
  ASSERT_EQ(DCTest_WaitIdle(15000), 1);
  EXPECT_NE(viewer_.WaitForLine("login to 127.0.0.1", 5000), "");
  std::lock_guard<std::mutex> l(a.lock);
  EXPECT_TRUE(a.data.empty());
}

}  // namespace

// The real time-outs of the NVR control channel, once each: a login record
// with time-out 30 (out of range) waits 5 s for the login reply, and a
// reading code without a test override waits 3 s for its reply.
#include "ncpcontrolchannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "support/fake_nvr.h"
#include "support/trace_receiver.h"

namespace {

int64_t MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

NVR_LOGIN_INFO Record(const FakeNvr& nvr, int timeoutSec) {
  NVR_LOGIN_INFO info;
  memset(&info, 0, sizeof info);
  snprintf(info.address, sizeof info.address, "%s", nvr.address().c_str());
  info.port = nvr.port();
  info.timeoutSec = timeoutSec;
  snprintf(info.userName, sizeof info.userName, "admin");
  return info;
}

TEST(NcpTimeoutsTest, OutOfRangeLoginTimeoutWaitsFiveSeconds) {
  TraceReceiver viewer;
  FakeNvr nvr("127.0.0.3");
  ASSERT_TRUE(nvr.ok());
  nvr.SetLogin(FakeNvr::Login::kSilent);
  NVR_LOGIN_INFO info = Record(nvr, 30);
  kxnet::CNcpControlChannel channel;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.Connect(nullptr, &info), -1003);
  EXPECT_GE(MsSince(start), 4900);
  EXPECT_LT(MsSince(start), 9000);
}

TEST(NcpTimeoutsTest, ReadingCodeWaitsThreeSeconds) {
  TraceReceiver viewer;
  FakeNvr nvr("127.0.0.4");
  ASSERT_TRUE(nvr.ok());
  nvr.SetHandler([](const FakeNvr::Request&) { return std::vector<FakeNvr::Step>{}; });
  NVR_LOGIN_INFO info = Record(nvr, 0);
  kxnet::CNcpControlChannel channel;
  ASSERT_EQ(channel.Connect(nullptr, &info), 0);
  char buf[200];
  int len = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.GetConfig(0x50000001, nullptr, 0, buf, sizeof buf, &len), -1006);
  EXPECT_GE(MsSince(start), 2900);
  EXPECT_LT(MsSince(start), 6000);
}

}  // namespace

// The LAN searches through the real device network library against its
// loopback fakes: an NVR's record pages, its older query, a refused login and
// endless paging; a camera's memory card.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "devicestatusprobe.h"
#include "kx_net/kx_net.h"
#include "support/fake_camera_host.h"
#include "support/fake_nvr.h"
#include "support/fake_trace_viewer.h"
#include "support/playback_harness.h"
#include "support/wait.h"

using namespace playback;
using namespace playbacktest;

namespace {

constexpr uint16_t kNewQuery = 0xE1;  // commands of codes 0x50000040 and 0x50000017
constexpr uint16_t kOldQuery = 0x45;

// Reads four bytes from offset at and checks no bounds, so the body must hold at least at + 4
// bytes.
uint32_t U32(const std::string& body, size_t at) {
  return ncp::GetU32(reinterpret_cast<const uint8_t*>(body.data()) + at);
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class LanPeerTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ForgetReachabilityForTest();
    recorder_.Attach(device_);
  }
  // The device is stopped before the trace lines are read, so no running search can still add to
  // them. Every test thereby also checks that the login password, kCanary, is never traced. Tests
  // that stopped the device themselves stop it a second time here.
  void TearDown() override {
    device_.Stop();
    for (const std::string& line : viewer_.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  }
  // Both ports point at the one fake, so the probe and the NVR login meet the same listener. User,
  // password and the one-day window come from Window().
  PlaybackChannelInfo Nvr(const FakeNvr& nvr, int channel) {
    PlaybackChannelInfo info = Window(2026, 7, 15);
    info.address = nvr.address().c_str();
    info.port = nvr.port();  // probed
    info.nvrPort = nvr.port();
    info.channel = channel;
    return info;
  }
  // Keeps the record queries in order of arrival and drops the rest, such as the login exchange,
  // so tests can count pages exactly.
  std::vector<FakeNvr::Request> Queries(const FakeNvr& nvr) {
    std::vector<FakeNvr::Request> out;
    for (const FakeNvr::Request& r : nvr.Requests())
      if (r.header.command == kNewQuery || r.header.command == kOldQuery) out.push_back(r);
    return out;
  }

  // Member order matters: the zone must be set before day_ calls Local(), and device_ is declared
  // after recorder_ so that it is destroyed first and never outlives the object its callback uses.
  ScopedZone zone_{GetParam()};
  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_;
  CallbackRecorder recorder_;
  PlaybackDeviceImpl device_;
  // Unix time of local midnight in the zone under test; the tests build entry times as offsets
  // from it, such as day_ + 3600 for an hour later.
  const uint32_t day_ = static_cast<uint32_t>(Local(2026, 7, 15));
};

TEST_P(LanPeerTest, NvrRecordPagesBecomeOneDelivery) {
  FakeNvr nvr("127.0.0.6");
  ASSERT_TRUE(nvr.ok());
  std::atomic<int> page{0};
  nvr.SetHandler([&](const FakeNvr::Request& r) {
    if (r.header.command != kNewQuery) return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 0)}};
    // The first page says "not finished" and carries two entries, the second says "finished" and
    // carries one. The device must join them: 2 + 1 = 3 clips in a single callback.
    const auto body = ++page == 1 ? NvrReply(0, 2, {{4, day_ + 3600, day_ + 7200}, {8, day_ + 7200, day_ + 9000}})
                                  : NvrReply(1, 1, {{0, day_ + 10000, day_ + 10600}});
    return std::vector<FakeNvr::Step>{{FakeNvr::Frame(kNewQuery + 1, 0, Bytes(body))}};
  });
  device_.SetChannelInfo(Nvr(nvr, 2));
  ASSERT_EQ(device_.Start(), 0);
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  const auto clips = recorder_.clips();
  ASSERT_EQ(clips.size(), 3u);
  // The first clip begins one second after its entry, 3600 becoming 3601, while the end of the
  // last clip is taken over unchanged. Entry flags 4 and 8 come out as kinds 1 and 2.
  EXPECT_EQ(clips[0].beginTime, day_ + 3601);
  EXPECT_EQ(clips[0].kind, 1);
  EXPECT_EQ(clips[1].kind, 2);
  EXPECT_EQ(clips[2].endTime, day_ + 10600);
  // The clip text carries the channel as the caller numbers it, 2, although the query on the wire
  // sends index 1.
  EXPECT_NE(std::string(clips[0].text.c_str()).find("PASSWORD=" + std::string(kCanary) + "\r\nCHANNELNUM=2\r\n"),
            std::string::npos);

  const auto queries = Queries(nvr);
  ASSERT_EQ(queries.size(), 2u);
  for (size_t i = 0; i < queries.size(); ++i) {
    // An assertion that ends the test, because the U32 reads below go up to offset 20 and need all
    // 24 bytes.
    ASSERT_EQ(queries[i].body.size(), 24u);
    EXPECT_EQ(U32(queries[i].body, 0), 1u);  // channel 2 is index 1
    EXPECT_EQ(U32(queries[i].body, 4), 0x0E0Fu);
    EXPECT_EQ(U32(queries[i].body, 8), day_);
    // 86399 is 24 * 3600 - 1, the last second of the day, so the range sent includes both ends.
    EXPECT_EQ(U32(queries[i].body, 12), day_ + 86399);
    // This word is 1 in the first query and 0 in the one that asks for the following page.
    EXPECT_EQ(U32(queries[i].body, 16), i == 0 ? 1u : 0u);
    EXPECT_EQ(U32(queries[i].body, 20), 1u);
  }
  bool reached = false;
  // The lookup returns whether a result is stored at all and the flag says what it was, so both
  // must be true.
  EXPECT_TRUE(LookupReachability("127.0.0.6", &reached) && reached);
}

TEST_P(LanPeerTest, NvrWithOnlyTheOlderQuery) {
  FakeNvr nvr("127.0.0.6");
  nvr.SetHandler([&](const FakeNvr::Request& r) {
    // Refusing the new query makes the device fall back to the old one, so exactly two queries
    // arrive, one of each command.
    if (r.header.command == kNewQuery) return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 8, 1)}};  // refused
    if (r.header.command != kOldQuery) return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 0)}};
    const auto body = NvrReply(1, 1, {{0, day_ + 60, day_ + 120}});
    return std::vector<FakeNvr::Step>{{FakeNvr::Frame(kOldQuery + 1, 0, Bytes(body))}};
  });
  device_.SetChannelInfo(Nvr(nvr, 1));
  device_.Start();
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  const auto clips = recorder_.clips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].oldProtocol, 1);
  const auto queries = Queries(nvr);
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[1].header.command, kOldQuery);
  // The old body is one 32-bit word shorter than the new one, 20 bytes against 24, and its type
  // mask is 0x0F in place of 0x0E0F.
  EXPECT_EQ(queries[1].body.size(), 20u);
  EXPECT_EQ(U32(queries[1].body, 4), 0x0Fu);
}

TEST_P(LanPeerTest, RefusedNvrLoginIsRetriedThreeTimesWithoutCallback) {
  FakeNvr nvr("127.0.0.6");
  nvr.SetLogin(FakeNvr::Login::kRefuse);
  device_.SetChannelInfo(Nvr(nvr, 1));
  testing::internal::CaptureStderr();
  device_.Start();
  const bool three = vyrtest::WaitUntil([&] { return device_.search_count_for_test() >= 3; }, 30000);
  // Stopping before the capture is read means the searches have written all they will. The capture
  // is also ended before the first assertion that could leave the test, so stderr is restored on
  // failure too.
  device_.Stop();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(three);
  EXPECT_NE(err.find("failed to login nvr 127.0.0.6, channel 1\n"), std::string::npos) << err;
  // A failed login must end the attempt before any record query is sent.
  EXPECT_TRUE(Queries(nvr).empty());
  EXPECT_EQ(recorder_.calls(), 0);
}

TEST_P(LanPeerTest, StopReturnsWhileAnNvrPagesForEver) {
  FakeNvr nvr("127.0.0.6");
  // Atomic because the handler counts up while the test thread is polling the value.
  std::atomic<int> pages{0};
  nvr.SetHandler([&](const FakeNvr::Request& r) {
    if (r.header.command != kNewQuery) return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 0)}};
    ++pages;
    const auto body = NvrReply(0, 1, {{0, day_ + 60, day_ + 120}});  // never finished
    return std::vector<FakeNvr::Step>{{FakeNvr::Frame(kNewQuery + 1, 0, Bytes(body)), true}};
  });
  device_.SetChannelInfo(Nvr(nvr, 1));
  device_.Start();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return pages.load() >= 3; }, 10000));
  device_.Stop();
  // Staying below the page limit shows that Stop ended the paging, not the device's own cap.
  EXPECT_LT(pages.load(), PlaybackDeviceImpl::kMaxSearchPages);
}

TEST_P(LanPeerTest, CameraCardSearchLogsInAndOutOfTheCamera) {
  FakeCameraHost camera;
  PlaybackChannelInfo info = Window(2026, 7, 15);
  info.address = "127.0.0.1";
  info.port = camera.port();
  device_.SetChannelInfo(info);
  device_.Start();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return device_.search_count_for_test() >= 3; }, 30000));
  device_.Stop();
  // The login ran the camera's login-time commands; its card held nothing to deliver.
  EXPECT_FALSE(camera.Commands().empty());
  EXPECT_EQ(recorder_.calls(), 0);
}

// Runs every test once per zone in kZones; the zone name reaches ScopedZone through GetParam().
INSTANTIATE_TEST_SUITE_P(Zones, LanPeerTest, ::testing::ValuesIn(kZones));

}  // namespace

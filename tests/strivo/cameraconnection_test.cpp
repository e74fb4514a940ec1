// The camera connection on its own, on the jump clock, with connectors and
// channels of the test's making and its 1 s tick driven by the test: silence
// drops the session after 30 s (what arrives keeps it), the reconnect waits
// 2 s after the drop, and a stalled video stream is logged and reconnected
// unless it is a recording played back.
#include "cameraconnection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/cameradevice_harness.h"

namespace {

using devtest::JumpClock;

// Plays the whole outside world of a connection: fakes stand in for the network objects, and Host
// both creates them and records what the connection reports back. The fixture builds the
// connection on a thread that does not run, so the test itself calls the start, acknowledge,
// receive and tick entry points in order. Connect must come first, because the drop and stall
// checks need a current channel. After that, time passes through Tick, and the tests read the
// outcome from Host's counters and from the connection's status.
struct FakeConnector : IConnector {
  int Start() override {
    ++starts;
    return 0;
  }
  int Stop() override { return 0; }
  int Process() override { return -1; }
  eIConnectorStatus GetStatus() override { return eIConnectorStatus_Connecting; }
  IChannel* CreateChannel() override { return nullptr; }
  int starts = 0;
};

// Send reports the full length, so the connection sees each write as complete.
struct FakeChannel : IChannel {
  int Send(const void*, int length) override { return length; }
  int Close() override { return 0; }
};

class Host : public CameraConnection::Host, public IConnectorCB, public IChannelCB {
 public:
  // Each call adds a new fake, so the size of the list tells how many connection attempts were
  // made: 1 after the start, 2 after one reconnect.
  IConnector* NewConnector(const IParamSet*) override {
    connectors.push_back(std::make_unique<FakeConnector>());
    return connectors.back().get();
  }
  // Counts and clears the caller's pointer but leaves the object in the list. The test can
  // therefore still read starts from a connector that the connection has given up.
  void DeleteConnector(IConnector*& connector) override {
    ++connectorsDeleted;
    connector = nullptr;
  }
  IChannel* NewChannel(IConnector*) override {
    channels.push_back(std::make_unique<FakeChannel>());
    return channels.back().get();
  }
  void DeleteChannel(IChannel*& channel) override {
    ++channelsDeleted;
    channel = nullptr;
  }
  CStringEx StreamPath() override { return "live"; }
  void OnSessionStart() override { ++sessions; }
  void OnChannelClosing() override {}
  void OnConnectionClosed() override { ++closed; }
  void OnDeviceStatus(CameraDeviceStatus status) override { statuses.push_back(status); }
  void FireEvent(CStringEx text) override { events.push_back(text.c_str()); }
  bool IsPlaying() override { return playing; }
  // Returns a reference because the connection writes through it too: the stall test expects the
  // value to be back at 0 after a reconnect.
  uint32_t& LastVideoFrameTick() override { return lastVideoTick; }
  bool IsNvrPlayback() override { return nvrPlayback; }
  void OnReadPass(bool) override {}
  void OnConnectorAck(IConnector*, int) override {}
  void OnRecv(IChannel*, void*, int) override {}
  void OnError(IChannel*, int) override {}

  std::vector<std::unique_ptr<FakeConnector>> connectors;
  std::vector<std::unique_ptr<FakeChannel>> channels;
  int connectorsDeleted = 0, channelsDeleted = 0, sessions = 0, closed = 0;
  std::vector<CameraDeviceStatus> statuses;
  std::vector<std::string> events;
  bool playing = false, nvrPlayback = false;
  uint32_t lastVideoTick = 0;
};

class CameraConnectionTest : public devtest::DeviceTest {
 protected:
  void SetUp() override {
    devtest::DeviceTest::SetUp();
    info_.addr = "127.0.0.1";
    info_.port = 554;
    Fresh();
  }
  // The old connection goes before the host it was built on, since it holds references into that
  // host. The member order below gives the same sequence at destruction.
  void Fresh() {
    conn_.reset();
    host_ = std::make_unique<Host>();
    conn_ = std::make_unique<CameraConnection>(*host_, thread_, info_, host_.get(), host_.get(), nullptr);
  }
  // Started and connected: the first channel is current.
  void Connect() {
    conn_->BeginStart();
    conn_->OnThreadStart();  // the thread does not run: no timer is armed
    ASSERT_EQ(host_->connectors.size(), 1u);
    EXPECT_EQ(host_->connectors[0]->starts, 1);
    // A result of 0 is success: the connection makes its channel and gives the connector back,
    // which is why one deletion is expected below.
    conn_->OnConnectorAck(host_->connectors[0].get(), 0);
    ASSERT_EQ(host_->channels.size(), 1u);
    EXPECT_EQ(conn_->Channel(), host_->channels[0].get());
    EXPECT_EQ(conn_->Status(), deviceStatus_ChannelConnected);
    EXPECT_EQ(host_->connectorsDeleted, 1);
  }
  // Advances in steps of 1 s with one call per step, as the real timer would; a single long jump
  // would give the connection just one check.
  void Tick(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      JumpClock::Advance(1000);
      conn_->OnSecondTick(platform::NowMs());
    }
  }

  BaseThread thread_;
  CameraConnection::Info info_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<CameraConnection> conn_;
};

TEST_F(CameraConnectionTest, SilenceDropsAfterThirtySecondsAndTheReconnectWaitsTwo) {
  Connect();
  Tick(20);
  char byte = 'R';
  conn_->OnRecv(host_->channels[0].get(), &byte, 1);  // the session is alive
  FakeConnector stale;
  conn_->OnConnectorAck(&stale, 0);  // not the current connector: nothing changes
  EXPECT_EQ(host_->channels.size(), 1u);
  // The byte at 20 s restarted the count, so this ends at 29 s of silence although 49 s have
  // passed since the connect. Without the restart the session would have dropped at 30 s.
  Tick(29);
  EXPECT_EQ(conn_->Status(), deviceStatus_ChannelConnected);
  EXPECT_EQ(host_->closed, 0);
  Tick(1);
  EXPECT_EQ(conn_->Status(), deviceStatus_Disconnected);
  EXPECT_EQ(host_->closed, 1);
  EXPECT_EQ(host_->channelsDeleted, 1);
  EXPECT_EQ(conn_->Channel(), nullptr);
  Tick(1);
  EXPECT_EQ(host_->connectors.size(), 1u) << "reconnected within the delay";
  // Brings the time since the drop to 5 s, past the 2 s delay, so the second connector must exist
  // by now.
  Tick(4);
  ASSERT_EQ(host_->connectors.size(), 2u);
  EXPECT_EQ(conn_->Status(), deviceStatus_Connecting);
  EXPECT_EQ(host_->events.back(), "event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connecting\r\n");
}

TEST_F(CameraConnectionTest, StalledVideoIsLoggedAndReconnectedUnlessARecordingPlays) {
  struct Case {
    bool nvrPlayback;
    // Total made, the first included: 2 means one reconnect, 1 means none.
    size_t connectors;
  };
  for (const Case& c : {Case{false, 2}, Case{true, 1}}) {
    SCOPED_TRACE(c.nvrPlayback ? "recording" : "live");
    Fresh();
    Connect();
    host_->playing = true;
    host_->nvrPlayback = c.nvrPlayback;
    Tick(1);
    // Marks a picture as arriving at 1 s; no later one follows, so the gap grows with each tick.
    host_->lastVideoTick = platform::Tick32();
    Tick(2);  // the check at 3 s: 2 s without a picture
    EXPECT_NE(host_->lastVideoTick, 0u);
    EXPECT_FALSE(conn_->AbnormalReconnect());
    Tick(3);  // the check at 6 s: 5 s
    // From here the expectations hold for both cases except the connector count: a recording is
    // flagged and its tick cleared as well, but it keeps its first connector.
    EXPECT_EQ(host_->lastVideoTick, 0u);
    EXPECT_TRUE(conn_->AbnormalReconnect());
    EXPECT_EQ(host_->connectors.size(), c.connectors);
    EXPECT_TRUE(std::filesystem::exists(home_ / CAbnormalLog::kFileName));
  }
}

}  // namespace

// The channel watch wakes its thread for a socket that needs a pass (data,
// a closed peer, room for pending bytes), once per arming, and a socket that
// stays readable never starves the thread's other messages.
#include "channelwatch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "support/wait.h"
#include "thread.h"

namespace {

using vyrtest::WaitUntil;

class Counter : public MessageHandler {
 public:
  void OnMessage(Message*) override { ++count; }
  std::atomic<int> count{0};
};

class ChannelWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0);
    thread_.Start();
  }
  void TearDown() override {
    thread_.Stop();
    watch_.reset();
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  // Makes the watch and arms it on the thread (as its owner does).
  void Watch(bool wantWrite, std::function<void(CChannelWatch&)> onReady = nullptr) {
    onReady_ = std::move(onReady);
    RunOnThread([&] {
      watch_ = std::make_unique<CChannelWatch>(&thread_, [this] {
        ++reports_;
        if (onReady_) onReady_(*watch_);
      });
      watch_->Arm(fds_[0], wantWrite);
    });
  }
  void RunOnThread(std::function<void()> f) {
    struct Call : MessageHandler {
      std::function<void()> f;
      void OnMessage(Message*) override { f(); }
    } call;
    call.f = std::move(f);
    ASSERT_TRUE(thread_.Send(&call));
  }
  int Reports() { return reports_.load(); }
  void Write() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }

  Thread thread_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<CChannelWatch> watch_;
  std::function<void(CChannelWatch&)> onReady_;
  std::atomic<int> reports_{0};
};

TEST_F(ChannelWatchTest, ReportsOnceForEachArmingWhenThereIsSomethingToDo) {
  Watch(false);
  ASSERT_TRUE(watch_->Usable());
  // Nothing to read: no report, however many messages the thread handles.
  Counter other;
  for (int i = 0; i < 20; ++i) thread_.Post(&other);
  ASSERT_TRUE(WaitUntil([&] { return other.count == 20; }));
  EXPECT_EQ(Reports(), 0);

  Write();
  ASSERT_TRUE(WaitUntil([&] { return Reports() == 1; }));
  // Still readable (nothing was read) but not armed again: no second report.
  for (int i = 0; i < 20; ++i) thread_.Post(&other);
  ASSERT_TRUE(WaitUntil([&] { return other.count == 40; }));
  EXPECT_EQ(Reports(), 1);
  EXPECT_FALSE(watch_->Armed());

  RunOnThread([&] { watch_->Arm(fds_[0], false); });
  EXPECT_TRUE(WaitUntil([&] { return Reports() == 2; }));
}

TEST_F(ChannelWatchTest, ReportsAClosedPeerAndRoomToWrite) {
  Watch(true);
  EXPECT_TRUE(WaitUntil([&] { return Reports() == 1; })) << "an idle socket has room to write";

  RunOnThread([&] { watch_->Arm(fds_[0], false); });
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_TRUE(WaitUntil([&] { return Reports() == 2; })) << "no report of the closed peer";
}

TEST_F(ChannelWatchTest, AlwaysReadableSocketDoesNotStarveMessages) {
  // The owner arms again at once without reading, as a pass that stops at its
  // read bound does: the thread must still serve its other messages.
  Watch(false, [this](CChannelWatch& w) { w.Arm(fds_[0], false); });
  Write();
  ASSERT_TRUE(WaitUntil([&] { return Reports() > 10; }));
  Counter other;
  for (int i = 0; i < 100; ++i) thread_.Post(&other);
  EXPECT_TRUE(WaitUntil([&] { return other.count == 100; })) << other.count;
  RunOnThread([&] { watch_->Disarm(); });
}

}  // namespace

// The record storage's hold on its own, on a fake clock: when a cause enters
// its hold, when it leaves it, how often it may, and how a failing device is
// looked at again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordStorageState.h"
#include "support/step_clock.h"

namespace {

using Cause = RecordStorageState::Cause;

class RecordStorageStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.SetOnHold([this](Cause c) { events_.push_back("hold " + Name(c)); holdTimes_.push_back(clock_.Peek()); });
    state_.SetOnRelease([this](Cause c) {
      events_.push_back("release " + Name(c));
      releaseTimes_.push_back(clock_.Peek());
    });
  }
  static std::string Name(Cause c) {
    static const char* const names[] = {"full", "quota", "gone", "unwritable", "io", "database"};
    return names[static_cast<int>(c)];
  }
  // One check a second for that long, each finding the cause as `there` says.
  template <class There>
  void Checks(Cause c, uint64_t ms, There there) {
    for (uint64_t t = 0; t < ms; t += 1000) {
      clock_.Advance(1000);
      if (!state_.DueForLook(c)) continue;
      if (there(clock_.Peek())) state_.Found(c);
      else state_.Gone(c);
    }
  }

  steptest::ManualClock clock_{1'000'000};
  RecordStorageState state_;
  std::vector<std::string> events_;
  std::vector<uint64_t> holdTimes_, releaseTimes_;
};

// Every cause: one hold however often it is found, recording held or not as
// the cause says, and one release once it stayed gone and the hold is a
// minute old.
TEST_F(RecordStorageStateTest, EachCauseHoldsOnceAndGoesOnceItStaysGone) {
  struct Case {
    Cause cause;
    bool holdsRecording;
  } cases[] = {{Cause::kDiskFull, true},    {Cause::kQuota, true},   {Cause::kDriveGone, true},
               {Cause::kNotWritable, true}, {Cause::kIoError, true}, {Cause::kDatabase, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(Name(k.cause));
    events_.clear();
    for (int i = 0; i < 5; ++i) state_.Found(k.cause);
    EXPECT_EQ(events_, std::vector<std::string>{"hold " + Name(k.cause)});
    EXPECT_TRUE(state_.IsHeld(k.cause));
    EXPECT_EQ(state_.HoldsRecording(), k.holdsRecording);
    EXPECT_EQ(state_.Shown(), k.cause);
    // Gone at once, yet a hold lasts a minute.
    Checks(k.cause, 59000, [](uint64_t) { return false; });
    EXPECT_TRUE(state_.IsHeld(k.cause));
    Checks(k.cause, 2000, [](uint64_t) { return false; });
    EXPECT_FALSE(state_.IsHeld(k.cause));
    EXPECT_EQ(events_, (std::vector<std::string>{"hold " + Name(k.cause), "release " + Name(k.cause)}));
    EXPECT_FALSE(state_.HoldsRecording());
    EXPECT_EQ(state_.Shown(), Cause::kCount);
  }
}

// Gone must stay gone a few seconds in a row: a cause back for a moment
// starts the settling again.
TEST_F(RecordStorageStateTest, ReleaseNeedsTheCauseGoneForSomeSecondsInARow) {
  state_.Found(Cause::kDiskFull);
  clock_.Advance(120000);
  // Gone, back at every fourth check: never five seconds in a row.
  int n = 0;
  Checks(Cause::kDiskFull, 60000, [&](uint64_t) { return ++n % 4 == 0; });
  EXPECT_TRUE(state_.IsHeld(Cause::kDiskFull));
  const uint64_t from = clock_.Peek();
  Checks(Cause::kDiskFull, 10000, [](uint64_t) { return false; });
  EXPECT_FALSE(state_.IsHeld(Cause::kDiskFull));
  ASSERT_EQ(releaseTimes_.size(), 1u);
  EXPECT_GE(releaseTimes_[0] - from, 5000u);
}

// However the cause flickers (a band where each stop makes room and each
// start takes it), one cause holds and releases at most once a minute.
TEST_F(RecordStorageStateTest, AtMostOneHoldAndOneReleaseAMinute) {
  for (uint64_t period : {2000ull, 7000ull, 13000ull, 61000ull, 130000ull}) {
    SCOPED_TRACE(period);
    holdTimes_.clear();
    releaseTimes_.clear();
    const uint64_t start = clock_.Peek();
    Checks(Cause::kDiskFull, 20 * 60000, [&](uint64_t now) { return (now - start) % period < period / 2; });
    ASSERT_FALSE(holdTimes_.empty());
    for (size_t i = 1; i < holdTimes_.size(); ++i) EXPECT_GE(holdTimes_[i] - holdTimes_[i - 1], 60000u);
    for (size_t i = 1; i < releaseTimes_.size(); ++i) EXPECT_GE(releaseTimes_[i] - releaseTimes_[i - 1], 60000u);
    state_.NewPlace();  // the next period starts with no hold
  }
}

// A failing device is looked at again after 2, 4, 8 ... seconds, at most half
// a minute apart; a fault between two looks does not grow the back-off.
TEST_F(RecordStorageStateTest, AFailingDeviceIsLookedAtWithAGrowingBackOff) {
  for (Cause cause : {Cause::kIoError, Cause::kDriveGone}) {
    SCOPED_TRACE(Name(cause));
    state_.Found(cause);
    state_.Found(cause);  // a second camera's fault at the same moment
    std::vector<uint64_t> looks;
    uint64_t last = clock_.Peek();
    for (int i = 0; i < 10 * 60; ++i) {
      clock_.Advance(1000);
      if (!state_.DueForLook(cause)) continue;
      looks.push_back((clock_.Peek() - last) / 1000);
      last = clock_.Peek();
      state_.Found(cause);
    }
    const std::vector<uint64_t> want = {2, 4, 8, 16, 30, 30, 30, 30};
    ASSERT_GE(looks.size(), want.size());
    EXPECT_EQ(std::vector<uint64_t>(looks.begin(), looks.begin() + static_cast<long>(want.size())), want);
    // Once a look finds it gone, it is looked at every check until it goes.
    clock_.Advance(60000);
    ASSERT_TRUE(state_.DueForLook(cause));
    state_.Gone(cause);
    for (int i = 0; i < 5; ++i) {
      clock_.Advance(1000);
      EXPECT_TRUE(state_.DueForLook(cause));
      state_.Gone(cause);
    }
    EXPECT_FALSE(state_.IsHeld(cause));
    EXPECT_EQ(state_.RetryMs(cause), 0u);
  }
  EXPECT_TRUE(state_.DueForLook(Cause::kDiskFull)) << "room is read at every check";
}

// Several causes at once: recording goes on only when the last one goes;
// another record folder ends the holds bound to the old one, not the
// database's.
TEST_F(RecordStorageStateTest, SeveralCausesAndANewPlace) {
  state_.Found(Cause::kDatabase);
  state_.Found(Cause::kNotWritable);
  state_.Found(Cause::kDiskFull);
  EXPECT_EQ(state_.Shown(), Cause::kDiskFull);
  Checks(Cause::kDiskFull, 70000, [](uint64_t) { return false; });
  EXPECT_FALSE(state_.IsHeld(Cause::kDiskFull));
  EXPECT_TRUE(state_.HoldsRecording());
  EXPECT_EQ(state_.Shown(), Cause::kNotWritable);
  state_.NewPlace();
  EXPECT_FALSE(state_.HoldsRecording());
  EXPECT_EQ(state_.Shown(), Cause::kDatabase);
  EXPECT_EQ(events_, (std::vector<std::string>{"hold database", "hold unwritable", "hold full", "release full",
                                               "release unwritable"}));
}

}  // namespace

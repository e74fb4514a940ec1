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
    state_.SetOnNotice([this](Cause, bool held, int holds) {
      events_.push_back(std::string(held ? "told held " : "told released ") + std::to_string(holds));
    });
  }
  static std::string Name(Cause c) {
    static const char* const names[] = {"full", "quota", "gone", "unwritable", "io", "database", "refused"};
    return names[static_cast<int>(c)];
  }
  // One check a second for that long, each finding the cause as `there` says.
  template <class There>
  void Checks(Cause c, uint64_t ms, There there) {
    for (uint64_t t = 0; t < ms; t += 1000) {
      clock_.Advance(1000);
      state_.Tick();
      if (!state_.DueForLook(c)) continue;
      if (there(clock_.Peek())) state_.Found(c);
      else state_.Gone(c);
    }
  }

  // Checks that find nothing to look at, only what is due to be told.
  void Ticks(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 1000) {
      clock_.Advance(1000);
      state_.Tick();
    }
  }

  steptest::ManualClock clock_{1'000'000};
  RecordStorageState state_;
  std::vector<std::string> events_;
  std::vector<uint64_t> holdTimes_, releaseTimes_;
};

// Every cause: one hold however often it is found, recording held or not as
// the cause says, released by the first check that finds it gone; told once
// held, and once released when it stayed gone ten seconds.
TEST_F(RecordStorageStateTest, EachCauseHoldsOnceAndGoesAsSoonAsItIsGone) {
  struct Case {
    Cause cause;
    bool holdsRecording;
  } cases[] = {{Cause::kDiskFull, true},    {Cause::kQuota, true},   {Cause::kDriveGone, true},
               {Cause::kNotWritable, true}, {Cause::kIoError, true}, {Cause::kDatabase, false},
               {Cause::kStartRefused, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(Name(k.cause));
    events_.clear();
    clock_.Advance(120000);  // the minute since the case before is over
    for (int i = 0; i < 5; ++i) state_.Found(k.cause);
    EXPECT_EQ(events_, (std::vector<std::string>{"hold " + Name(k.cause), "told held 1"}));
    EXPECT_TRUE(state_.IsHeld(k.cause));
    EXPECT_EQ(state_.HoldsRecording(), k.holdsRecording);
    EXPECT_EQ(state_.Shown(), k.cause);
    clock_.Advance(60000);
    EXPECT_TRUE(state_.DueForLook(k.cause));
    state_.Gone(k.cause);
    EXPECT_FALSE(state_.IsHeld(k.cause));
    EXPECT_FALSE(state_.HoldsRecording());
    EXPECT_EQ(state_.Shown(), Cause::kCount);
    Ticks(9000);
    EXPECT_EQ(events_.size(), 3u) << "the release is told once it stayed";
    Ticks(2000);
    EXPECT_EQ(events_, (std::vector<std::string>{"hold " + Name(k.cause), "told held 1", "release " + Name(k.cause),
                                                 "told released 1"}));
  }
}

// A drive away six seconds and back six, four times: recording is held and
// goes on each time, and the operator is told once it is held and once it
// stayed back, with the number of holds.
TEST_F(RecordStorageStateTest, ACauseThatComesAndGoesIsToldOnceWithItsCount) {
  const uint64_t start = clock_.Peek();
  Checks(Cause::kDriveGone, 48000, [&](uint64_t now) { return (now - start - 1000) % 12000 < 6000; });
  Checks(Cause::kDriveGone, 60000, [](uint64_t) { return false; });
  EXPECT_EQ(state_.Holds(Cause::kDriveGone), 4);
  EXPECT_EQ(state_.Releases(Cause::kDriveGone), 4);
  EXPECT_EQ(state_.HoldNotices(Cause::kDriveGone), 1);
  EXPECT_EQ(state_.ReleaseNotices(Cause::kDriveGone), 1);
  std::vector<std::string> told;
  for (const std::string& e : events_)
    if (e.rfind("told", 0) == 0) told.push_back(e);
  EXPECT_EQ(told, (std::vector<std::string>{"told held 1", "told released 4"}));
  // Each return ended its hold within the back-off's look.
  ASSERT_EQ(releaseTimes_.size(), 4u);
  for (size_t i = 0; i < releaseTimes_.size(); ++i) {
    const uint64_t back = start + 1000 + 12000 * i + 6000;
    EXPECT_LE(releaseTimes_[i] - back, 4000u) << i;
  }
}

// However the cause flickers, recording follows it, and each cause is told
// held at most once a minute and released at most once a minute.
TEST_F(RecordStorageStateTest, AtMostOneHoldNoticeAndOneReleaseNoticeAMinute) {
  for (uint64_t period : {2000ull, 7000ull, 13000ull, 30000ull, 61000ull, 130000ull}) {
    SCOPED_TRACE(period);
    std::vector<uint64_t> holdTold, releaseTold;
    state_.SetOnNotice([&](Cause, bool held, int) { (held ? holdTold : releaseTold).push_back(clock_.Peek()); });
    holdTimes_.clear();
    releaseTimes_.clear();
    const uint64_t start = clock_.Peek();
    Checks(Cause::kDiskFull, 20 * 60000, [&](uint64_t now) { return (now - start) % period < period / 2; });
    EXPECT_GE(holdTimes_.size(), 20 * 60000 / period) << "every flicker holds";
    EXPECT_EQ(releaseTimes_.size() + (state_.IsHeld(Cause::kDiskFull) ? 1 : 0), holdTimes_.size());
    ASSERT_FALSE(holdTold.empty());
    for (size_t i = 1; i < holdTold.size(); ++i) EXPECT_GE(holdTold[i] - holdTold[i - 1], 60000u);
    for (size_t i = 1; i < releaseTold.size(); ++i) EXPECT_GE(releaseTold[i] - releaseTold[i - 1], 60000u);
    state_.NewPlace();  // the next period starts with no hold
    Ticks(130000);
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
    // The look that finds it gone ends the hold.
    clock_.Advance(60000);
    ASSERT_TRUE(state_.DueForLook(cause));
    state_.Gone(cause);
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
  std::vector<std::string> changes;
  for (const std::string& e : events_)
    if (e.rfind("told", 0) != 0) changes.push_back(e);
  EXPECT_EQ(changes, (std::vector<std::string>{"hold database", "hold unwritable", "hold full", "release full",
                                               "release unwritable"}));
}

}  // namespace

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/qtpost.h"

namespace {

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "qtpost_gui_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

template <typename F>
bool SpinUntil(F done) {
  QDeadlineTimer deadline(30000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Calls from eight threads, each with a payload made on its thread, run on the
// UI thread in the order each thread posted them. The record is plain data
// the UI thread alone touches: the race detector checks the hand-over.
TEST(PostToUi, CallsFromManyThreadsRunOnTheUiThreadInOrder) {
  QCoreApplication& app = App();
  QObject context;
  constexpr int kThreads = 8, kCalls = 200;
  std::vector<std::vector<std::string>> seen(kThreads);
  int wrongThread = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        auto payload = std::make_unique<std::string>(std::to_string(i));
        platform::qt::PostToUi(&context, [&, t, p = std::shared_ptr<std::string>(std::move(payload))] {
          if (QThread::currentThread() != app.thread()) ++wrongThread;
          seen[static_cast<size_t>(t)].push_back(*p);
        });
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(SpinUntil([&] {
    for (const auto& s : seen)
      if (s.size() < kCalls) return false;
    return true;
  }));
  EXPECT_EQ(wrongThread, 0);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(s[static_cast<size_t>(i)], std::to_string(i));
  }
}

// A call whose object is destroyed before the loop gets to it is dropped; the
// calls for other objects still run.
TEST(PostToUi, ACallForADestroyedObjectIsDropped) {
  App();
  auto gone = std::make_unique<QObject>();
  QObject kept;
  int goneRuns = 0, keptRuns = 0;
  std::thread([&] {
    platform::qt::PostToUi(gone.get(), [&] { ++goneRuns; });
    platform::qt::PostToUi(&kept, [&] { ++keptRuns; });
  }).join();
  gone.reset();
  ASSERT_TRUE(SpinUntil([&] { return keptRuns == 1; }));
  EXPECT_EQ(goneRuns, 0);
}

}  // namespace

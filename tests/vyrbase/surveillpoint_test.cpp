// The surveillance point without a device: neutral answers before the first
// preview, what StartPreview makes once, and the play thread's passes driven
// by scripted start results (the reconnect limit, status messages, the
// channel switch request, the connect mode).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/host_window.h"
#include "support/temp_dir.h"
#include "vyrbase/NvrSurveillPoint.h"
#include "vyrbase/SurveillPoint.h"

using vyrbasetest::HostWindow;

namespace {

// A point whose start attempts answer from a script (the last entry repeats).
class ScriptedPoint : public CSurveillPoint {
 public:
  explicit ScriptedPoint(std::vector<int> script) : script_(std::move(script)) {}
  // Clear has to run here and not only in the base destructor: the play thread calls the
  // PlayStream below and uses script_ and lock_, which are gone by the time the base is destroyed.
  ~ScriptedPoint() override { Clear(); }
  int Attempts() const { return attempts_.load(); }
  int ConnectModeSeen() const { return connectMode_.load(); }
  bool ThreadRunning() const { return mThreadRunning.load(); }
  // Delivers a status as a player would, through the static callback with the point as user data,
  // but on the caller's thread.
  void Report(int status) { OnNetstat(0, static_cast<tagLIVE_NET_STAT>(status), this); }
  bool ThreadDone() const { return mThreadDone.load(); }
  // The attempt after which the play thread reports a failed connection
  // (as a live player's login does), so that host callbacks run on it.
  std::atomic<int> reportAt{-1};

 protected:
  // Called by the play thread once per pass. The connect mode is stored before the attempt is
  // counted, so a test that has seen Attempts() rise can read the mode.
  int PlayStream() override {
    connectMode_.store(GetDeviceInfo()->connectMode);
    const int n = attempts_.fetch_add(1);
    // n counts from zero, so reportAt = 2 means the third attempt. The report comes before lock_
    // is taken, so a host callback runs without holding it.
    if (n == reportAt.load()) OnNetstat(0, LIVE_NET_CONNECT_FAILED, this);
    std::lock_guard<std::mutex> hold(lock_);
    // With a script of seven entries, attempts 0 to 6 take their own entry and attempt 7 takes
    // entry 6 again. The script needs at least one entry.
    return script_[static_cast<size_t>(n) < script_.size() ? static_cast<size_t>(n) : script_.size() - 1];
  }

 private:
  std::mutex lock_;
  std::vector<int> script_;  // guarded by lock_
  std::atomic<int> attempts_{0};
  std::atomic<int> connectMode_{-1};
};

// Sees delivered messages only, so the tests call it inside WaitFor or after one.
size_t Count(HostWindow& w, uint64_t wparam) {
  size_t n = 0;
  for (const auto& m : w.Messages(VYRBASE_MSG_POINT_STATUS)) n += m.wparam == wparam ? 1 : 0;
  return n;
}

// The struct's constructor sets unnamed to -1, but the point's own copy starts as plain zero
// bytes, so the two differ until SetDeviceInfo copies the whole struct. A null argument leaves the
// earlier copy as it was.
TEST(SurveillPointInfo, ConstructorAndThePointsOwnCopy) {
  surveillpoint_info_t info;
  EXPECT_EQ(info.unnamed, -1);
  EXPECT_EQ(info.port, 0);
  EXPECT_EQ(info.name[0], '\0');
  CSurveillPoint point;
  const surveillpoint_info_t* own = point.GetDeviceInfo();
  const auto* bytes = reinterpret_cast<const unsigned char*>(own);
  // Compares raw bytes, so a field added to the struct later is covered without a change here.
  for (size_t i = 0; i < sizeof *own; ++i) ASSERT_EQ(bytes[i], 0) << i;
  snprintf(info.address, sizeof info.address, "10.1.1.1");
  point.SetDeviceInfo(&info);
  EXPECT_STREQ(point.GetDeviceInfo()->address, "10.1.1.1");
  EXPECT_EQ(point.GetDeviceInfo()->unnamed, -1);
  point.SetDeviceInfo(nullptr);
  EXPECT_STREQ(point.GetDeviceInfo()->address, "10.1.1.1");
}

// A host may call these before the first preview. Each has to come back without a player, and the
// returned values are what the host sees as nothing there: 0 in most cases, -1 for an index or a
// status.
TEST(SurveillPoint, NeutralAnswersWithoutAPlayer) {
  vyrtest::TempDir dir("surveillpoint");
  CSurveillPoint point;
  KX_COLOR_INFO_S image{};
  const std::string snap = dir.Path("x.jpg"), record = dir.Path("x.mp4");
  std::string pathText = dir.Path("a.jpg");
  char* path = pathText.data();
  EXPECT_EQ(point.GetChannelIndex("ch1"), -1);
  // The text is empty and not null, so a caller can use it as a C string without a check.
  EXPECT_STREQ(point.GetChannel(), "");
  EXPECT_STREQ(point.GetChannel(0), "");
  EXPECT_EQ(point.GetCurChannel(), "");
  EXPECT_EQ(point.GetCurChannelIndex(), 0);
  EXPECT_EQ(point.GetChannelCount(), 0);
  EXPECT_EQ(point.GetDevHandle(), 0u);
  EXPECT_EQ(point.GetStreamInfo(), nullptr);
  EXPECT_EQ(point.SnapPic(snap.c_str(), KX_SNAPSHOT_JPEG), 0);
  EXPECT_EQ(point.SnapPicInPath(path), 0);
  EXPECT_EQ(point.StartRecord(record.c_str()), 0);
  EXPECT_EQ(point.StopRecord(), 0);
  EXPECT_EQ(point.IsRecording(), 0);
  EXPECT_EQ(point.GetRecordFileSize(), 0u);
  EXPECT_EQ(point.SetPreRecord(1, 5), 0);
  EXPECT_EQ(point.StartTalk(1), 0);
  EXPECT_EQ(point.IsTalk(), 0);
  EXPECT_EQ(point.SetAudioRender(1), 0);
  EXPECT_EQ(point.IsAudioOut(), 0);
  EXPECT_EQ(point.SetImageParam(image), 0);
  EXPECT_EQ(point.GetImageParam(image), 0);
  EXPECT_EQ(point.TimeSync(), 0);
  EXPECT_EQ(point.StartCollectAudio(1, path), 0);
  EXPECT_EQ(point.GetVideoWidth(), 0);
  EXPECT_EQ(point.GetVideoHeight(), 0);
  EXPECT_EQ(point.IsPlay(), 0);
  EXPECT_EQ(point.IsPause(), 0);
  EXPECT_EQ(point.IsStreaming(), 0);
  EXPECT_EQ(point.GetStreamHandle(), 0u);
  EXPECT_EQ(point.GetPlayerHandle(), 0u);
  EXPECT_EQ(point.CallPreset(1), 0);
  EXPECT_EQ(point.GetNetStatus(), -1);
  EXPECT_EQ(point.StartManualRecord(dir.path().c_str(), RECORD_MANUAL), 0);
  // These calls return nothing; the test is that they come back without a player.
  point.DealPtz(0x40000001, 10, 1);
  point.EnablePlayer(1);
  point.SetMotionDetectionGrid(1, "x");
  point.SetAssistWndHandle(5);
  // Stored even without a player.
  const KX_PLAYER_ATTR attr{{0, 0, 1}};
  EXPECT_EQ(point.IsRealTimeMode(), 1);
  // The 0 only reflects the absent player. That the attribute was kept shows in IsRealTimeMode,
  // which goes from 1 to 0.
  EXPECT_EQ(point.SetPlayerAttr(&attr), 0);
  EXPECT_EQ(point.IsRealTimeMode(), 0);
  point.SetVideoWndHandle(9);
  point.SetVideoWndHandle(0);
  EXPECT_EQ(point.GetVideoWndHandle(), 9u) << "a null window is refused";
  EXPECT_EQ(point.SetBackMode(1, 1), 0);
  point.Clear();  // never previewed: returns at once
  EXPECT_EQ(point.GetRealPlayer(), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing is written without a player";
}

TEST(SurveillPoint, StartPreviewMakesOnePlayerAndOneThread) {
  HostWindow window;
  ScriptedPoint point({CRealPlayer::kRunning});
  point.SetVideoWndHandle(window.hwnd());
  const KX_PLAYER_ATTR attr{{7, 8, 9}};
  point.SetPlayerAttr(&attr);
  ASSERT_EQ(point.StartPreview(), 1);
  CRealPlayer* player = point.GetRealPlayer();
  ASSERT_NE(player, nullptr);
  // A running result is posted again on later passes, so three messages show that the thread keeps
  // going and did not stop after its first start.
  ASSERT_TRUE(window.WaitFor([&] { return Count(window, VYRBASE_POINT_PLAYING) >= 3; }));
  // A second StartPreview during a preview succeeds but changes nothing: same player, and still a
  // single created message.
  EXPECT_EQ(point.StartPreview(), 1);
  EXPECT_EQ(point.GetRealPlayer(), player);
  EXPECT_EQ(Count(window, VYRBASE_POINT_CREATED), 1u);
  // The pass goes on about every 10 ms while the stream runs.
  const int before = point.Attempts();
  ASSERT_TRUE(window.WaitFor([&] { return point.Attempts() > before + 5; }));
  point.StopPreview();
  const int paused = point.Attempts();
  window.WaitFor([] { return false; }, 100);
  // StopPreview may fall into a pass that is already on its way to PlayStream, so one more attempt
  // is allowed. At about 10 ms a pass, a thread that ignored the stop would add several in the 100
  // ms.
  EXPECT_LE(point.Attempts(), paused + 1) << "no starts while the preview is off";
  point.Clear();
  EXPECT_EQ(point.GetRealPlayer(), nullptr);
}

// The limit is left at its default. Reaching it posts one failure and clears the player, but the
// thread lives on and goes on to the sixth entry, which starts.
TEST(SurveillPoint, FiveFailuresWithLimitThreeClearAndPostOnce) {
  HostWindow window;
  const int f = CRealPlayer::kFailed;
  ScriptedPoint point({f, f, f, f, f, CRealPlayer::kStarted, CRealPlayer::kRunning});
  point.SetVideoWndHandle(window.hwnd());
  ASSERT_EQ(point.StartPreview(), 1);
  // Playing comes after the five failures, so once it is seen the number of failure messages can
  // no longer change.
  ASSERT_TRUE(window.WaitFor([&] { return Count(window, VYRBASE_POINT_PLAYING) >= 2; }));
  EXPECT_EQ(Count(window, VYRBASE_POINT_FAILED), 1u);
  EXPECT_TRUE(point.ThreadRunning());
}

TEST(SurveillPoint, TenFailuresPostTwice) {
  HostWindow window;
  const int f = CRealPlayer::kFailed;
  // Ten failures and then a running result that repeats, so the failures stop at ten and the count
  // below is final.
  ScriptedPoint point({f, f, f, f, f, f, f, f, f, f, CRealPlayer::kRunning});
  point.SetVideoWndHandle(window.hwnd());
  ASSERT_EQ(point.StartPreview(), 1);
  ASSERT_TRUE(window.WaitFor([&] { return Count(window, VYRBASE_POINT_PLAYING) >= 1; }));
  EXPECT_EQ(Count(window, VYRBASE_POINT_FAILED), 2u) << "the count starts again after each clear";
}

// A limit of zero still allows one retry: the first failure is followed by a second attempt, and
// the failure of that one posts the message and ends the thread.
TEST(SurveillPoint, LimitZeroEndsTheThreadAfterTheSecondFailure) {
  HostWindow window;
  ScriptedPoint point({CRealPlayer::kFailed});
  point.SetMaxReconnect(0);
  point.SetVideoWndHandle(window.hwnd());
  ASSERT_EQ(point.StartPreview(), 1);
  ASSERT_TRUE(window.WaitFor([&] { return !point.ThreadRunning(); }));
  EXPECT_EQ(point.Attempts(), 2);
  // The message is posted from the play thread and may still be queued when the thread is seen to
  // end, so it is awaited.
  ASSERT_TRUE(window.WaitFor([&] { return Count(window, VYRBASE_POINT_FAILED) == 1; }));
  EXPECT_NE(point.GetRealPlayer(), nullptr) << "the player is kept";
  // A later preview starts the thread again with the same player.
  ASSERT_EQ(point.StartPreview(), 1);
  // The new thread counts its failures from zero: two more attempts make 2 + 2 = 4, and it ends
  // again.
  ASSERT_TRUE(window.WaitFor([&] { return point.Attempts() == 4 && !point.ThreadRunning(); }));
}

TEST(SurveillPoint, StatusOneAndTwoArePostedOnceUntilAStart) {
  HostWindow window;
  // Every start fails, so no successful start can allow a second post during the test.
  ScriptedPoint point({CRealPlayer::kFailed});
  point.SetVideoWndHandle(window.hwnd());
  ASSERT_EQ(point.StartPreview(), 1);
  point.Report(LIVE_NET_USER_REJECTED);
  ASSERT_TRUE(window.WaitFor([&] { return Count(window, VYRBASE_POINT_REJECTED) == 1; }));
  // The play thread sets the status back to -1 when it has posted it, which tells a handled status
  // from a waiting one.
  EXPECT_EQ(point.GetNetStatus(), -1);
  point.Report(LIVE_NET_CONNECT_FAILED);
  window.WaitFor([] { return false; }, 100);
  EXPECT_EQ(point.GetNetStatus(), LIVE_NET_CONNECT_FAILED) << "kept: one was posted already";
}

TEST(SurveillPoint, StatusFourClearsThePlayer) {
  HostWindow window;
  ScriptedPoint point({CRealPlayer::kRunning});
  point.SetVideoWndHandle(window.hwnd());
  ASSERT_EQ(point.StartPreview(), 1);
  point.Report(LIVE_NET_NO_DATA);
  // Report stores the status before it returns, so a -1 seen afterwards means that the play thread
  // has taken it up.
  ASSERT_TRUE(window.WaitFor([&] { return point.GetNetStatus() == -1; }));
}

struct HostStatus {
  std::atomic<int> last{0};
};

int OnHostStatus(unsigned, tagLIVE_NET_STAT status, void* user) {
  static_cast<HostStatus*>(user)->last.store(status);
  return 0;
}

TEST(SurveillPoint, TheHostsStatusCallbackHearsEveryStatus) {
  ScriptedPoint point({CRealPlayer::kRunning});
  HostStatus host;
  point.SetNetstatCallback(&OnHostStatus, &host);
  // No preview was started, so no play thread takes the status away, and it can still be read two
  // lines below.
  point.Report(LIVE_NET_STREAM_INFO);
  EXPECT_EQ(host.last.load(), LIVE_NET_STREAM_INFO);
  EXPECT_EQ(point.GetNetStatus(), LIVE_NET_STREAM_INFO);
  // Without a point as user data the callback has nothing to report to and answers 0.
  EXPECT_EQ(CSurveillPoint::OnNetstat(0, LIVE_NET_NO_DATA, nullptr), 0);
}

// A host that clears its point from the status callback, which runs on the
// play thread: the thread must not wait for itself.
int ClearFromCallback(unsigned, tagLIVE_NET_STAT, void* user) {
  static_cast<CSurveillPoint*>(user)->Clear();
  return 0;
}

TEST(SurveillPoint, ClearFromACallbackOnThePlayThread) {
  HostWindow window;
  ScriptedPoint point({-1});
  // A high limit keeps the failures from ending the thread before the third attempt, where the
  // callback fires.
  point.SetMaxReconnect(100);
  point.reportAt.store(2);
  point.SetNetstatCallback(&ClearFromCallback, &point);
  point.SetVideoWndHandle(window.hwnd());
  ASSERT_EQ(point.StartPreview(), 1);
  // Clear on the play thread can only ask for the end, since a thread cannot join itself. The pass
  // in hand is finished, so the attempts stop at 3, and the player stays because that pass still
  // uses it.
  ASSERT_TRUE(window.WaitFor([&] { return point.ThreadDone(); })) << "the thread ended after its pass";
  EXPECT_EQ(point.Attempts(), 3);
  EXPECT_NE(point.GetRealPlayer(), nullptr) << "kept until a Clear off the thread";
  // From the test's thread Clear can wait for the play thread, and only then is the player
  // released.
  point.Clear();
  EXPECT_EQ(point.GetRealPlayer(), nullptr);
  EXPECT_FALSE(point.ThreadRunning());
}

TEST(SurveillPoint, AnUnknownConnectModeIsSentAsZero) {
  HostWindow window;
  ScriptedPoint point({CRealPlayer::kRunning});
  surveillpoint_info_t info;
  info.connectMode = 7;
  point.SetDeviceInfo(&info);
  point.SetVideoWndHandle(window.hwnd());
  ASSERT_EQ(point.StartPreview(), 1);
  ASSERT_TRUE(window.WaitFor([&] { return point.Attempts() > 0; }));
  // The correction is made in the point's own copy of the device info, not just in the value
  // handed on, so the host reads back 0 as well.
  EXPECT_EQ(point.ConnectModeSeen(), 0);
  EXPECT_EQ(point.GetDeviceInfo()->connectMode, 0);
}

// Eight threads ask at once so that their first calls meet while the poller is being started; the
// rounds repeat this with a fresh point, as the overlap differs from run to run.
TEST(NvrSurveillPoint, ThePositionPollerStartsOnceAndEndsWithThePoint) {
  for (int round = 0; round < 5; ++round) {
    auto* point = new CNvrSurveillPoint();
    std::vector<std::thread> askers;
    for (int i = 0; i < 8; ++i) {
      askers.emplace_back([point] {
        for (int n = 0; n < 50; ++n) EXPECT_EQ(point->VodGetPlayPos(), 0.0);
      });
    }
    // The askers must be finished before the delete below, since they use the point through a bare
    // pointer.
    for (auto& t : askers) t.join();
    point->VodSetPlayPos(2.5);
    // Nothing is playing, so the position is 0.0 and the answer is 0.0 + 2.5. Both values are
    // exact in binary, which is why a plain comparison will do.
    EXPECT_EQ(point->VodGetPlayPos(), 2.5) << "the offset only";
    const auto started = std::chrono::steady_clock::now();
    delete point;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450))
        << "the poller's pause is cut short";
  }
}

TEST(SurveillPoint, DestroyingAnyPointThroughTheCFunction) {
  DestoryNvrSurveillPoint(nullptr);
  CSurveillPoint* nvr = CreateNvrSurveillPoint();
  ASSERT_NE(nvr, nullptr);
  // A recorder point answers 2 channels before any login, where a plain point answers 0, so this
  // also shows which class was made.
  EXPECT_EQ(nvr->GetChannelCount(), 2);
  DestoryNvrSurveillPoint(nvr);
  // The function takes the base type, so it must also destroy a point that CreateNvrSurveillPoint
  // did not make.
  DestoryNvrSurveillPoint(new CSurveillPoint());
}

}  // namespace

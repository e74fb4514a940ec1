// The playback device with a scripted device network library: its frame
// (choice of search, counts, delivery), the clip texts, and the NVR and
// memory-card searches, in UTC and under summer time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "devicestatusprobe.h"
#include "playbacktime.h"
#include "support/fake_trace_viewer.h"
#include "support/held_port.h"
#include "support/playback_harness.h"
#include "support/wait.h"

using namespace playback;
using namespace playbacktest;

namespace {

// Checks how the playback device turns the answers of a scripted device library into clips, once
// per zone in kZones. A test fills in lan_.nvrQuery or lan_.cameraQuery, hands the device a
// channel from Lan() and starts the worker; channel 0 leads to the memory-card search, a positive
// one to the NVR search, a negative one to none. The worker calls those handlers and passes the
// clips to a recorder, while the library logs the calls made. Because this happens on the worker,
// tests wait for a callback, a search count or a logged call before they read results.
constexpr char kAddress[] = "127.20.30.40";

std::string Fmt(const char* f, int64_t a) {
  char b[64];
  snprintf(b, sizeof b, f, a);
  return b;
}

// A device of a test's own, beside the fixture's, with its scripted LAN
// library and its callbacks recorded.
struct OwnDevice {
  OwnDevice() {
    recorder.Attach(device);
    // lan is declared before device and so outlives it, as the device works through this pointer.
    device.SetLanApiForTest(&lan);
  }
  ScriptedLan lan;
  PlaybackDeviceImpl device;
  CallbackRecorder recorder;
};

class PlaybackDeviceTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Reachability is kept outside the device and would carry over from an earlier test, so it is
  // cleared first; clearing after the store would undo it. kAddress is then marked reachable, as a
  // device found unreachable is not searched.
  void SetUp() override {
    ForgetReachabilityForTest();
    StoreReachability(kAddress, true);
    device_.SetLanApiForTest(&lan_);
    recorder_.Attach(device_);
  }
  // The worker is stopped before the trace is read, so its searches add no line after the check.
  // kCanary is the password in the logins and clip texts and must not reach the trace.
  void TearDown() override {
    device_.Stop();
    for (const std::string& line : viewer_.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  }

  // Channel `channel` of the LAN device kAddress on 15 July 2026.
  PlaybackChannelInfo Lan(int channel) {
    PlaybackChannelInfo info = Window(2026, 7, 15);
    info.address = kAddress;
    // The two ports differ so that a login shows which one was used: the camera login takes port,
    // the NVR login nvrPort.
    info.port = 80;
    info.nvrPort = 6000;
    info.channel = channel;
    info.paneIndex = 4;
    return info;
  }
  bool WaitForSearches(int n) {
    return vyrtest::WaitUntil([&] { return device_.search_count_for_test() >= n; }, 10000);
  }
  // One search of `channel`: started, its first list reported, stopped.
  void SearchOnce(int channel) {
    // Needs a handler that yields at least one clip, since an empty search makes no callback and
    // the wait would fail. That failure ends this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    device_.SetChannelInfo(Lan(channel));
    device_.Start();
    ASSERT_TRUE(recorder_.WaitForCalls(1));
    device_.Stop();
  }
  // Stops the worker once `n` searches began, so that no further one can.
  void FinishAfter(int n) {
    ASSERT_TRUE(WaitForSearches(n));
    device_.Stop();
  }

  // The zone comes first because day_, the last member, is worked out as its local midnight.
  // viewer_, lan_ and recorder_ are declared before device_ and outlive it.
  ScopedZone zone_{GetParam()};
  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_;
  ScriptedLan lan_;
  CallbackRecorder recorder_;
  PlaybackDeviceImpl device_;
  const int64_t day_ = Local(2026, 7, 15);
};

// ---------------------------------------------------------------- texts

TEST_P(PlaybackDeviceTest, ClipTextsByteForByte) {
  PlaybackChannelInfo info = Lan(0);
  info.cloud = 1;
  // The worker is not running in this test, so SetChannelInfo takes effect each time and the texts
  // are built directly from the clip.
  device_.SetChannelInfo(info);
  PlaybackRecordClip clip;
  clip.beginTime = day_ + 100;
  clip.endTime = day_ + 200;
  clip.text = "/opt/media/sd/IPCamera/20260715/a.mp4";
  const std::string head = "BEGIN_TIME=" + std::to_string(day_ + 100) + "\r\nEND_TIME=" + std::to_string(day_ + 200) +
                           "\r\nIP=127.20.30.40\r\nPORT=80\r\nUSER=admin\r\nPASSWORD=" + kCanary;
  EXPECT_EQ(std::string(device_.MakeRecordText(clip).c_str()),
            head + "\r\nCHANNELNUM=0\r\nCLOUDE=1\r\nURL=/opt/media/sd/IPCamera/20260715/a.mp4\r\n");

  // For an NVR channel the clip's own path is not used: the URL is made from the begin time and
  // the channel counted from 0, so channel 3 gives channel=2. A negative channel gets no URL line
  // at all.
  device_.SetChannelInfo(Lan(3));
  EXPECT_EQ(std::string(device_.MakeRecordText(clip).c_str()),
            head + "\r\nCHANNELNUM=3\r\nCLOUDE=0\r\nURL=media=" + std::to_string(day_ + 100) + "/channel=2&level=1\r\n");
  device_.SetChannelInfo(Lan(-1));
  EXPECT_EQ(std::string(device_.MakeRecordText(clip).c_str()), head + "\r\nCHANNELNUM=-1\r\nCLOUDE=0\r\n");

  // The cloud form: END_TIME is the end of the clip's day, IP the cloud id
  // (none yet), and a card clip's fixed folder without a line end.
  info = Lan(0);
  info.port = 0;
  device_.SetChannelInfo(info);
  clip.text = "";
  const std::string cloudHead = "BEGIN_TIME=" + std::to_string(day_ + 100) +
                                "\r\nEND_TIME=" + std::to_string(Local(2026, 7, 15, 23, 59, 59)) +
                                "\r\nIP=\r\nPORT=0\r\nUSER=admin\r\nPASSWORD=" + kCanary;
  EXPECT_EQ(std::string(device_.MakeCloudRecordText(clip).c_str()),
            cloudHead + "\r\nCHANNELNUM=0\r\nCLOUDE=0\r\nURL=/opt/media/mmcblk0p1/IPCamera/20200111/");
  info.channel = 2;
  device_.SetChannelInfo(info);
  EXPECT_EQ(std::string(device_.MakeCloudRecordText(clip).c_str()),
            cloudHead + "\r\nCHANNELNUM=2\r\nCLOUDE=0\r\nURL=media=" + std::to_string(day_ + 100) +
                "/channel=1&level=1\r\n");
}

// ---------------------------------------------------------------- frame

TEST_P(PlaybackDeviceTest, NothingFoundIsSearchedThreeTimesWithoutACallback) {
  device_.SetChannelInfo(Lan(1));
  EXPECT_EQ(device_.Start(), 0);
  EXPECT_EQ(device_.Start(), -1);  // already running
  FinishAfter(3);
  EXPECT_EQ(device_.search_count_for_test(), 3);
  EXPECT_EQ(lan_.CountCalls("NvrLogin"), 3);
  EXPECT_EQ(lan_.CountCalls("NvrLogout"), 3);
  EXPECT_EQ(recorder_.calls(), 0);
}

TEST_P(PlaybackDeviceTest, NegativeChannelAndUnreachableDeviceAreNeverSearched) {
  device_.SetChannelInfo(Lan(-1));
  device_.Start();
  // Found unreachable before; Start probes it again, and a closed loopback
  // port keeps it so.
  const vyrtest::DeadPort closed(SOCK_STREAM, "127.0.0.9");
  ASSERT_NE(closed.port(), 0);
  StoreReachability("127.0.0.9", false);
  PlaybackDeviceImpl unreachable;
  unreachable.SetLanApiForTest(&lan_);
  PlaybackChannelInfo info = Lan(1);
  info.address = "127.0.0.9";
  info.port = closed.port();
  unreachable.SetChannelInfo(info);
  unreachable.Start();
  // There is no event to wait for when nothing should happen, so both workers run 20 ticks, which
  // gives a wrongly started search time to show. They share lan_, so its empty log covers both.
  ASSERT_TRUE(vyrtest::WaitUntil(
      [&] { return device_.tick_count_for_test() >= 20 && unreachable.tick_count_for_test() >= 20; }, 10000));
  unreachable.Stop();
  device_.Stop();
  EXPECT_EQ(device_.search_count_for_test(), 0);
  EXPECT_EQ(unreachable.search_count_for_test(), 0);
  EXPECT_TRUE(lan_.Calls().empty());
}

TEST_P(PlaybackDeviceTest, ChannelInfoIsKeptWhileTheWorkerRunsAndARestartSearchesAgain) {
  device_.SetChannelInfo(Lan(1));
  device_.Start();
  FinishAfter(3);
  device_.Start();
  device_.SetChannelInfo(Lan(2));  // ignored: the worker runs
  EXPECT_EQ(device_.GetChannelInfo()->channel, 1);
  device_.Stop();
  // The brief second run may have searched already on a busy machine.
  const int loginsBefore = lan_.CountCalls("NvrLogin");
  device_.SetChannelInfo(Lan(2));
  EXPECT_EQ(device_.GetChannelInfo()->channel, 2);
  EXPECT_EQ(device_.GetChannelInfo()->paneIndex, 4);
  // A stopped and restarted worker ticks again.
  device_.Start();
  // Start sets the search count back. If it stayed at 3, this wait would pass at once and the
  // three further logins expected below would be missing.
  FinishAfter(3);
  EXPECT_EQ(lan_.CountCalls("NvrLogin"), loginsBefore + 3);
}

TEST_P(PlaybackDeviceTest, DeliveryTurnedOffBeforeTheSearchEndsCallsNobody) {
  lan_.nvrQuery = [&](int, const std::vector<uint8_t>&, uint8_t* reply, int) {
    // Runs on the worker in the middle of a search, so SetCallback must not wait for that search
    // to end.
    device_.SetCallback(nullptr, nullptr);  // the host turns delivery off meanwhile
    const auto r = NvrReply(1, 1, {{0, static_cast<uint32_t>(day_ + 60), static_cast<uint32_t>(day_ + 90)}});
    memcpy(reply, r.data(), r.size());
    return 0;
  };
  device_.SetChannelInfo(Lan(1));
  device_.Start();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return lan_.CountCalls("NvrLogout") == 1; }, 10000));
  device_.Stop();
  EXPECT_EQ(device_.GetRecordList()->size(), 1u);
  EXPECT_EQ(recorder_.calls(), 0);
  EXPECT_EQ(device_.search_count_for_test(), 1);  // clips found: no further search
}

// ---------------------------------------------------------------- NVR

TEST_P(PlaybackDeviceTest, NvrFirstReplyBecomesClips) {
  const uint32_t d = static_cast<uint32_t>(day_);
  // Each entry is a type value, a begin and an end. A begin moves on by one second, 08:00:58 to
  // 08:00:59, unless its second is 59, as in 10:00:59, which stays. The begin from before midnight
  // becomes midnight itself, with no second added. Type 4 gives kind 1 and 8 gives kind 2; 12
  // holds both bits and gives 1, while 0 and 1 give 0.
  const auto reply = NvrReply(1, 5,
                              {{4, d + 8 * 3600 + 58, d + 9 * 3600},
                               {8, d + 10 * 3600 + 59, d + 11 * 3600},
                               {12, d + 12 * 3600 + 10, d + 13 * 3600},
                               {0, static_cast<uint32_t>(Local(2026, 7, 14, 23, 50, 0)), d + 600},
                               {1, d + 14 * 3600, d + 15 * 3600}});
  lan_.nvrQuery = [&](int code, const std::vector<uint8_t>&, uint8_t* out, int size) {
    if (code != kNvrQueryNew || size != 6152) return -1;
    memcpy(out, reply.data(), reply.size());
    return 0;
  };
  ASSERT_NO_FATAL_FAILURE(SearchOnce(3));

  struct Want {
    int64_t begin, end;
    int kind;
  };
  const Want want[] = {{day_ + 8 * 3600 + 59, day_ + 9 * 3600, 1},
                       {day_ + 10 * 3600 + 59, day_ + 11 * 3600, 2},
                       {day_ + 12 * 3600 + 11, day_ + 13 * 3600, 1},
                       {day_, day_ + 600, 0},  // began before midnight
                       {day_ + 14 * 3600 + 1, day_ + 15 * 3600, 0}};
  const auto clips = recorder_.clips();
  ASSERT_EQ(clips.size(), 5u);
  for (size_t i = 0; i < clips.size(); ++i) {
    EXPECT_EQ(clips[i].beginTime, want[i].begin) << i;
    EXPECT_EQ(clips[i].endTime, want[i].end) << i;
    EXPECT_EQ(clips[i].kind, want[i].kind) << i;
    EXPECT_EQ(clips[i].oldProtocol, 0) << i;
    EXPECT_NE(std::string(clips[i].text.c_str()).find(Fmt("URL=media=%" PRId64 "/channel=2&level=1\r\n", want[i].begin)),
              std::string::npos);
  }
  // One query: channel index, the new mask, the window, first, 1.
  const std::vector<std::string> calls = lan_.Calls();
  // Channel 3 goes out as index 2 and the window ends at 23:59:59, day_ + 86399; six 32-bit words
  // make 24 bytes. The reply said finished, so no second query follows. The temporary vector lives
  // until the end of the full expression, long enough for Hex to read it.
  const std::string body = Hex(std::vector<uint32_t>{2, 0x0E0F, static_cast<uint32_t>(day_),
                                                     static_cast<uint32_t>(day_ + 86399), 1, 1}
                                   .data(),
                               24);
  EXPECT_EQ(calls, (std::vector<std::string>{"NvrInit", "NvrLogin", "NvrGetConfig 50000040 " + body, "NvrLogout 7"}));
  const NVR_LOGIN_INFO login = lan_.nvrLogin();
  EXPECT_STREQ(login.address, kAddress);
  EXPECT_EQ(login.port, 6000);
  EXPECT_EQ(login.timeoutSec, 5);
  EXPECT_STREQ(login.userName, "admin");
  EXPECT_STREQ(login.password, kCanary);
  EXPECT_EQ(login.statusCallback, nullptr);
  EXPECT_EQ(login.userContext, static_cast<PlaybackDevice*>(&device_));
  EXPECT_NE(viewer_.WaitForLine("add nvr record clip , begin = " + std::to_string(d + 8 * 3600 + 58), 3000), "");
}

TEST_P(PlaybackDeviceTest, NvrAnsweringOnlyTheOldQueryPagesUntilFinished) {
  const uint32_t d = static_cast<uint32_t>(day_);
  const uint32_t beforeMidnight = static_cast<uint32_t>(Local(2026, 7, 14, 23, 0, 0));
  int page = 0;
  lan_.nvrQuery = [&](int code, const std::vector<uint8_t>&, uint8_t* out, int) {
    // Refusing the new query makes the device fall back to the old one. page counts old queries
    // alone, since the refused ones return before it is raised.
    if (code != kNvrQueryOld) return -1010;
    ++page;
    const auto r = page == 1 ? NvrReply(0, 1, {{0, d + 100, d + 200}})
                             : NvrReply(1, 1, {{0, beforeMidnight, d + 300}});  // not clamped on later pages
    memcpy(out, r.data(), r.size());
    return 0;
  };
  ASSERT_NO_FATAL_FAILURE(SearchOnce(1));
  const auto clips = recorder_.clips();
  ASSERT_EQ(clips.size(), 2u);
  // Both clips came through the old query, but the mark is set for the first page's clip and not
  // for the second's. The second begins at 23:00:00 the day before and still gets its extra second
  // without being moved to midnight.
  EXPECT_EQ(clips[0].oldProtocol, 1);
  EXPECT_EQ(clips[0].beginTime, day_ + 101);
  EXPECT_EQ(clips[1].oldProtocol, 0);
  EXPECT_EQ(clips[1].beginTime, static_cast<int64_t>(beforeMidnight) + 1);
  // Each page tries the new query first; the old body's "first" is 1, then 0.
  const std::vector<std::string> calls = lan_.Calls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[2].substr(0, 21), "NvrGetConfig 50000040");
  EXPECT_EQ(calls[3], "NvrGetConfig 50000017 " + Hex(std::vector<uint32_t>{0, 0x0F, d, d + 86399, 1}.data(), 20));
  EXPECT_EQ(calls[4], "NvrGetConfig 50000040 " + Hex(std::vector<uint32_t>{0, 0x0E0F, d, d + 86399, 0, 1}.data(), 24));
  EXPECT_EQ(calls[5], "NvrGetConfig 50000017 " + Hex(std::vector<uint32_t>{0, 0x0F, d, d + 86399, 0}.data(), 20));
  EXPECT_EQ(calls[6], "NvrLogout 7");
}

TEST_P(PlaybackDeviceTest, NvrCountsAreHeldToTheReply) {
  const uint32_t d = static_cast<uint32_t>(day_);
  std::vector<NvrEntry> full;
  // The reply holds 512 entries; a count of 600 is cut to 512 and -5 is read as 0.
  for (uint32_t i = 0; i < 512; ++i) full.push_back({0, d + 10 * i, d + 10 * i + 5});
  for (int32_t count : {600, -5}) {
    OwnDevice own;
    ScriptedLan& lan = own.lan;
    PlaybackDeviceImpl& device = own.device;
    lan.nvrQuery = [&](int, const std::vector<uint8_t>&, uint8_t* out, int) {
      const auto r = NvrReply(1, count, full);
      memcpy(out, r.data(), r.size());
      return 0;
    };
    device.SetChannelInfo(Lan(1));
    testing::internal::CaptureStderr();
    device.Start();
    // A count above 0 yields clips and ends after one search, while -5 yields none and is tried
    // three times. The second wait is for the logouts, as a search that has begun may still be
    // running.
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return device.search_count_for_test() >= (count > 0 ? 1 : 3); }, 10000));
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return lan.CountCalls("NvrLogout") >= (count > 0 ? 1 : 3); }, 10000));
    device.Stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(device.GetRecordList()->size(), count > 0 ? 512u : 0u) << count;
    EXPECT_NE(err.find(count > 0 ? "搜索到 512 个文件 , channel 1\n" : "搜索到 0 个文件 , channel 1\n"), std::string::npos)
        << err;
  }
}

TEST_P(PlaybackDeviceTest, NvrLoginFailuresAreLoggedOutWithoutCallback) {
  struct Case {
    int result;
    const char* debug;
  };
  const Case cases[] = {{-1003, "failed to login nvr 127.20.30.40, channel 1\n"},
                        {-1002, "failed to connect nvr 127.20.30.40, channel 1\n"},
                        {-1, "search nvr 127.20.30.40, channel 1\n"}};
  for (const Case& c : cases) {
    OwnDevice own;
    ScriptedLan& lan = own.lan;
    PlaybackDeviceImpl& device = own.device;
    lan.nvrLoginResult = c.result;
    device.SetChannelInfo(Lan(1));
    testing::internal::CaptureStderr();
    device.Start();
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return lan.CountCalls("NvrLogout") >= 3; }, 10000));
    device.Stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.debug), std::string::npos) << err;
    // Each failed login is still followed by a logout, with handle 0 in place of the 7 of a
    // successful one.
    EXPECT_EQ(lan.CountCalls("NvrLogout 0"), 3) << c.result;
    EXPECT_EQ(lan.CountCalls("NvrGetConfig"), 0) << c.result;
    EXPECT_EQ(own.recorder.calls(), 0) << c.result;
  }
}

TEST_P(PlaybackDeviceTest, EndlessNvrPagingStopsAtTheCapOrWhenTheHostStops) {
  const uint32_t d = static_cast<uint32_t>(day_);
  lan_.nvrQuery = [&](int, const std::vector<uint8_t>&, uint8_t* out, int) {
    // Each page holds the same one clip, so 1000 pages give 1000 clips: repeats are kept, and
    // reaching the cap still delivers what was found.
    const auto r = NvrReply(0, 1, {{0, d + 100, d + 200}});  // never finished
    memcpy(out, r.data(), r.size());
    return 0;
  };
  device_.SetChannelInfo(Lan(1));
  device_.Start();
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  EXPECT_NE(viewer_.WaitForLine("SearchNvrRecords: paging stopped after 1000 pages", 3000), "");
  EXPECT_EQ(recorder_.clips().size(), 1000u);

  // A host that stops meanwhile is not kept waiting for the cap.
  ScriptedLan slow;
  std::atomic<int> pages{0};
  slow.nvrQuery = [&](int, const std::vector<uint8_t>&, uint8_t* out, int) {
    const auto r = NvrReply(0, 1, {{0, d + 100, d + 200}});
    memcpy(out, r.data(), r.size());
    // Hold each page until the host has begun to stop.
    if (++pages >= 3) vyrtest::WaitUntil([] { return false; }, 5);
    return 0;
  };
  PlaybackDeviceImpl device;
  device.SetLanApiForTest(&slow);
  device.SetChannelInfo(Lan(1));
  device.Start();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return pages.load() >= 3; }, 10000));
  device.Stop();
  // Fewer pages than the cap show that Stop itself ended the paging; the session is still logged
  // out.
  EXPECT_LT(pages.load(), 1000);
  EXPECT_EQ(slow.CountCalls("NvrLogout"), 1);
}

// ---------------------------------------------------------------- memory card

void PutDisk(void* buffer, const char* name) { strcpy(static_cast<char*>(buffer) + kDiskEntryOffset, name); }

TEST_P(PlaybackDeviceTest, CardFilesOfTheFirstReplyAreDeliveredWhenTheSecondFails) {
  int replies = 0;
  std::vector<CardFileSearchRecord> seen;
  // One handler serves two requests: the record configuration, which names the disk, and then the
  // file search. replies counts the file searches alone.
  lan_.cameraQuery = [&](int id, void* buffer) {
    if (id == kRecordConfigId) {
      PutDisk(buffer, "mmcblk0p1");
      return 0;
    }
    auto* r = static_cast<CardFileSearchRecord*>(buffer);
    // Copied before the answer is written, as request and reply share this record.
    seen.push_back(*r);
    if (++replies > 1) return -1;
    r->count = 3;
    // 08:30:15 plus 600 seconds ends at 08:40:15. backup.mp4 has no time and is skipped. The name
    // without a leading letter is accepted too: 23:59:00 plus 120 seconds ends at 00:01:00 the
    // next day and is not cut at midnight.
    strcpy(r->names[0], "A-083015-600.mp4");
    strcpy(r->names[1], "backup.mp4");
    strcpy(r->names[2], "235900-120.mp4");
    // Announces a further reply, which leads to the second, failing query.
    r->complete = 1;
    return 0;
  };
  ASSERT_NO_FATAL_FAILURE(SearchOnce(0));

  const auto clips = recorder_.clips();
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].beginTime, Local(2026, 7, 15, 8, 30, 15));
  EXPECT_EQ(clips[0].endTime, Local(2026, 7, 15, 8, 40, 15));
  EXPECT_EQ(clips[1].endTime, Local(2026, 7, 16, 0, 1, 0));
  EXPECT_EQ(clips[0].kind, 0);
  const std::string text = clips[0].text.c_str();
  EXPECT_EQ(text.substr(text.find("CHANNELNUM=")),
            "CHANNELNUM=0\r\nCLOUDE=0\r\nURL=/opt/media/mmcblk0p1/IPCamera/20260715/A-083015-600.mp4\r\n");
  // The request is filled again for every query: kind 1, then 2.
  ASSERT_EQ(seen.size(), 2u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].size, 25676);
    EXPECT_EQ(seen[i].kind, static_cast<int>(i) + 1);
    EXPECT_EQ(seen[i].start.year, 2026);
    EXPECT_EQ(seen[i].start.month, 7);
    EXPECT_EQ(seen[i].start.day, 15);
    EXPECT_EQ(seen[i].start.dayOfWeek, 4);  // a Wednesday
    EXPECT_EQ(seen[i].end.hour, 23);
    EXPECT_EQ(seen[i].end.second, 59);
  }
  EXPECT_EQ(lan_.CountCalls("CameraLogout 9"), 1);
  const KX_LOGIN_INFO login = lan_.cameraLogin();
  EXPECT_STREQ(login.address, kAddress);
  EXPECT_EQ(login.port, 80);
  EXPECT_EQ(login.timeoutSec, 5);
  EXPECT_STREQ(login.password, kCanary);
  // The first reply's clips are traced without their password line.
  const std::string traced = viewer_.WaitForLine("URL=/opt/media/mmcblk0p1/IPCamera/20260715/A-083015-600.mp4", 3000);
  EXPECT_NE(traced, "");
  EXPECT_EQ(traced.find("PASSWORD"), std::string::npos);
  EXPECT_NE(viewer_.WaitForLine("搜索前端录像失败", 3000), "");
}

TEST_P(PlaybackDeviceTest, CardRepliesOutOfBoundsAreReadWithinTheirRecord) {
  lan_.cameraQuery = [&](int id, void* buffer) {
    if (id == kRecordConfigId) {
      // The name runs to the end of the buffer without a terminator; the clip text checked below
      // holds 40 characters of it.
      memset(static_cast<char*>(buffer) + kDiskEntryOffset, 'd', 1060 - kDiskEntryOffset);  // no terminator
      return 0;
    }
    auto* r = static_cast<CardFileSearchRecord*>(buffer);
    r->count = 600;
    // Sevens without a terminator fit no file name, so the one clip comes from entry 99, though
    // count claims 600 names.
    for (auto& name : r->names) memset(name, '7', sizeof name);  // unterminated garbage
    strcpy(r->names[99], "A-010203-10.mp4");
    return 0;
  };
  ASSERT_NO_FATAL_FAILURE(SearchOnce(0));
  const auto clips = recorder_.clips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_NE(std::string(clips[0].text.c_str()).find("URL=/opt/media/" + std::string(40, 'd') + "/IPCamera/"),
            std::string::npos);
}

TEST_P(PlaybackDeviceTest, CardLoginAndConfigFailuresAreTracedAndLoggedOut) {
  lan_.cameraLoginResult = -12;
  device_.SetChannelInfo(Lan(0));
  device_.Start();
  FinishAfter(3);
  // A failed login leaves handle 0, a successful one gives 9, and each search logs out in both
  // cases.
  EXPECT_EQ(lan_.CountCalls("CameraLogout 0"), 3);
  EXPECT_NE(viewer_.WaitForLine("failed to connect  127.20.30.40", 3000), "");

  ScriptedLan lan;  // logs in, but the record configuration fails
  PlaybackDeviceImpl device;
  device.SetLanApiForTest(&lan);
  device.SetChannelInfo(Lan(0));
  device.Start();
  // Waits for logouts, which come at the end of a search, so three whole tries are over before the
  // checks. The configuration fails first, so the request counted as 0 below is not reached.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return lan.CountCalls("CameraLogout 9") >= 3; }, 10000));
  device.Stop();
  EXPECT_EQ(lan.CountCalls("CameraGetConfig 4001000"), 0);
  EXPECT_NE(viewer_.WaitForLine("failed to KX_NET_GetServerConfig 127.20.30.40", 3000), "");
}

// Clip times and day bounds are local, so each test runs in each zone.
INSTANTIATE_TEST_SUITE_P(Zones, PlaybackDeviceTest, ::testing::ValuesIn(kZones));

}  // namespace

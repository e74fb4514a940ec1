// The cloud searches through the cloud streaming library against its
// loopback TLS fake: cloud storage, a memory card through the device
// service, and a cloud NVR channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZelkoraPullStream.h"
#include "outside_env.h"
#include "support/playback_harness.h"
#include "support/wait.h"
#include "zelk_fake.h"

using namespace playbacktest;

namespace {

// Runs the cloud searches of the playback device end to end, once per zone in kZones. A test seeds
// the fake with records, sub-devices or a service reply, hands a device a channel from Cloud() and
// starts its worker. The requests land in the fake's call log, read back through Calls(), and the
// clips found reach a recorder. The session has to exist before a device starts, and the worker
// has to stop before the library and the fake go. Searches run on the worker, so tests wait for a
// callback, a request or a search count before checking.
class CloudPeerTest : public ::testing::TestWithParam<const char*> {
 protected:
  // A fatal failure here makes gtest skip the test body but still run TearDown, so fake_ can be
  // null there.
  void SetUp() override {
    Zelk_Stream_Init();
    fake_ = zelkfake_start();
    ASSERT_NE(fake_, nullptr);
    Oauth2SessionInfo info{};
    strcpy(info.appKey, "12345678");
    strcpy(info.openId, "open-1");
    ASSERT_EQ(Zelk_Stream_CreateSessionByOauth2(&info), 1);
    recorder_.Attach(device_);
  }
  // The worker goes first because its searches use the library; the fake they talk to goes last.
  // Clip texts carry kCanary as their password, so finding it in a trace line means the password
  // leaked into the trace.
  void TearDown() override {
    device_.Stop();
    Zelk_Stream_Exit();
    if (fake_ != nullptr) zelkfake_stop(fake_);
    for (const std::string& line : viewer_.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  }

  // cloud 1 asks for cloud storage, 0 for recordings on the device itself. With channel 0 the id
  // is queried directly; a channel above 0 makes it an NVR whose channel must first be resolved to
  // a sub-device.
  PlaybackChannelInfo Cloud(const char* id, int channel, int cloud) {
    PlaybackChannelInfo info = Window(2026, 7, 15);
    info.address = id;
    info.channel = channel;
    info.cloud = cloud;
    return info;
  }
  void AddRecord(const char* id, int cloud, int64_t begin, int64_t end) {
    VumoRecordEntry e{};
    e.type = 99;
    e.begin = static_cast<int32_t>(begin);
    e.end = static_cast<int32_t>(end);
    zelkfake_add_record(fake_, id, cloud, &e);
  }
  void AddSubDevice(const char* parent, const char* id, const char* name) {
    ZelkDeviceRecord r{};
    strcpy(r.id, id);
    strcpy(r.name, name);
    zelkfake_add_device(fake_, parent, &r);
  }
  // Reads the log by index until the fake has no further line. Matching is by prefix, so "records"
  // covers both records.cloud and records.device.
  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    char line[2048];
    for (int i = 0; zelkfake_call(fake_, i, line, sizeof line) == 1; ++i)
      if (std::string(line).compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
  // Runs until `n` searches began and the worker is stopped.
  void RunSearches(int n) {
    device_.Start();
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return device_.search_count_for_test() >= n; }, 30000));
    device_.Stop();
  }
  // Pastes the result into the JSON unescaped, so it must hold no quotes or backslashes.
  static std::string Reply(const std::string& result, int code = 200) {
    return "{\"code\":" + std::to_string(code) + ",\"data\":{\"result\":\"" + result + "\"}}";
  }

  // Members are built in this order: the zone has to be set before day_, the last one, is worked
  // out as local midnight. device_ comes after recorder_ and is destroyed before the object it
  // calls back.
  ScopedZone zone_{GetParam()};
  ScopedConfigHome config_;
  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_;
  ZelkFake* fake_ = nullptr;
  CallbackRecorder recorder_;
  PlaybackDeviceImpl device_;
  const int64_t day_ = Local(2026, 7, 15);
};

TEST_P(CloudPeerTest, CloudStorageFindsTheRecordingOverMidnight) {
  AddRecord("cam-1", 1, Local(2026, 7, 14, 23, 50, 0), Local(2026, 7, 15, 0, 10, 0));
  // From 23:30:00 to 23:59:59 this recording overlaps the query, which starts at 23:30:01, yet it
  // must not become a clip.
  AddRecord("cam-1", 1, Local(2026, 7, 14, 23, 30, 0), Local(2026, 7, 14, 23, 59, 59));  // ended before the day
  AddRecord("cam-1", 1, Local(2026, 7, 15, 8, 0, 0), Local(2026, 7, 15, 8, 5, 0));
  device_.SetChannelInfo(Cloud("cam-1", 0, 1));
  device_.Start();
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  const auto clips = recorder_.clips();
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].beginTime, day_);
  EXPECT_EQ(clips[0].endTime, Local(2026, 7, 15, 0, 10, 0));
  EXPECT_EQ(clips[1].beginTime, Local(2026, 7, 15, 8, 0, 0));
  const std::string text = clips[0].text.c_str();
  EXPECT_EQ(text.substr(text.find("IP=")),
            "IP=cam-1\r\nPORT=0\r\nUSER=admin\r\nPASSWORD=" + std::string(kCanary) + "\r\nCHANNELNUM=0\r\nCLOUDE=1\r\nURL=\r\n");
  // The query reaches back 1799 seconds, to 23:30:01 of the day before, so that a recording
  // running over midnight is found. It ends at the next midnight.
  EXPECT_EQ(Calls("records.cloud"), (std::vector<std::string>{"records.cloud cam-1 " + std::to_string(day_ - 1799) +
                                                             " " + std::to_string(day_ + 86400) + " 99 512"}));
}

TEST_P(CloudPeerTest, EmptyCloudStorageIsTracedAndAskedThreeTimes) {
  device_.SetChannelInfo(Cloud("cam-2", 0, 1));
  RunSearches(3);
  EXPECT_EQ(Calls("records.cloud").size(), 3u);
  EXPECT_NE(viewer_.WaitForLine("errcode = 200,DevID = cam-2", 3000), "");
  EXPECT_EQ(recorder_.calls(), 0);
}

TEST_P(CloudPeerTest, EmptyDeviceIdCountsASearchButSendsNothing) {
  for (int cloud : {0, 1}) {
    PlaybackDeviceImpl device;
    device.SetChannelInfo(Cloud("", 0, cloud));
    device.Start();
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return device.search_count_for_test() >= 3; }, 10000));
    device.Stop();
  }
  PlaybackDeviceImpl nvr;  // a cloud NVR channel that cannot be resolved
  nvr.SetChannelInfo(Cloud("nvr-x", 1, 0));
  nvr.Start();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return nvr.search_count_for_test() >= 3; }, 30000));
  nvr.Stop();
  // The log is shared by all three devices of this test. Three entries are one look-up per search
  // of nvr, so the two devices without an id sent none.
  EXPECT_EQ(Calls("thing.service").size(), 3u);  // the channel look-ups only
  EXPECT_TRUE(Calls("records").empty());
  EXPECT_TRUE(Calls("subdevices").empty());
}

// A listed name gives start and length: A-083015-600.mp4 starts at 08:30:15, which is 8*3600 +
// 30*60 + 15 = 30615 seconds into the day, and lasts 600 seconds, to 31215. backup.mp4 and
// A-08-1.mp4 do not fit that pattern and are skipped.
TEST_P(CloudPeerTest, CardThroughTheDeviceService) {
  zelkfake_set_thing_reply(fake_, "cam-3", "DataServicesByQXP",
                           Reply("[Success]resultlist=A-083015-600.mp4#backup.mp4#A-08-1.mp4#;complete=0;").c_str());
  device_.SetChannelInfo(Cloud("cam-3", 0, 0));
  device_.Start();
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  const auto clips = recorder_.clips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].beginTime, day_ + 30615);
  EXPECT_EQ(clips[0].endTime, day_ + 31215);
  EXPECT_EQ(std::string(clips[0].text.c_str()),
            "BEGIN_TIME=" + std::to_string(day_ + 30615) + "\r\nEND_TIME=" + std::to_string(Local(2026, 7, 15, 23, 59, 59)) +
                "\r\nIP=cam-3\r\nPORT=0\r\nUSER=admin\r\nPASSWORD=" + kCanary +
                "\r\nCHANNELNUM=0\r\nCLOUDE=0\r\nURL=/opt/media/mmcblk0p1/IPCamera/20200111/");
  const auto calls = Calls("thing.service");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("thing.service cam-3 DataServicesByQXP {"), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find(R"("qxpParams":)"), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find(R"(searchfilecfg -act list -research 1 -type 0 -suffix 2 -starttime \"2026-07-15 00:00:00\" )"
                          R"(-endtime \"2026-07-15 23:59:59\" -itemnum 50)"),
            std::string::npos)
      << calls[0];
}

TEST_P(CloudPeerTest, CardRepliesThatEndTheSearchWithoutClips) {
  struct Case {
    const char* id;
    const char* reply;  // nullptr: the service does not answer
    const char* trace;
  };
  const std::string noSuccess = Reply("[Error]resultlist=A-083015-600.mp4#;complete=0;");
  // Marked as a success with a page to follow, but code 500 has to end the search before the list
  // or the next page is used.
  const std::string badCode = Reply("[Success]resultlist=A-083015-600.mp4#;complete=1;", 500);
  const Case cases[] = {{"card-a", "<html>not json</html>", nullptr},
                        {"card-b", noSuccess.c_str(), nullptr},
                        {"card-c", badCode.c_str(), nullptr},
                        {"card-d", nullptr, "erro = not find recordlist"}};
  for (const Case& c : cases) {
    if (c.reply != nullptr) zelkfake_set_thing_reply(fake_, c.id, "DataServicesByQXP", c.reply);
    PlaybackDeviceImpl device;
    CallbackRecorder recorder;
    recorder.Attach(device);
    device.SetChannelInfo(Cloud(c.id, 0, 0));
    device.Start();
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return device.search_count_for_test() >= 3; }, 30000)) << c.id;
    device.Stop();
    EXPECT_EQ(Calls(std::string("thing.service ") + c.id).size(), 3u) << c.id;  // one page a search
    EXPECT_EQ(recorder.calls(), 0) << c.id;
    if (c.trace != nullptr) {
      EXPECT_NE(viewer_.WaitForLine(c.trace, 3000), "") << c.id;
    }
  }
}

TEST_P(CloudPeerTest, CardPagesWhileMoreFollowAndStopEndsEndlessPaging) {
  // "complete=1" asks for the next page with research 0, even without "[Success]".
  zelkfake_set_thing_reply(fake_, "cam-4", "DataServicesByQXP", Reply("[Error]complete=1;").c_str());
  device_.SetChannelInfo(Cloud("cam-4", 0, 0));
  device_.Start();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return Calls("thing.service cam-4").size() >= 3; }, 30000));
  // Replaced while the worker is still paging: a later page then holds a file and complete=0,
  // which ends the search.
  zelkfake_set_thing_reply(fake_, "cam-4", "DataServicesByQXP",
                           Reply("[Success]resultlist=B-101010-30.mp4#;complete=0;").c_str());
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  const auto calls = Calls("thing.service cam-4");
  EXPECT_NE(calls[0].find("-research 1 "), std::string::npos);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_NE(calls[i].find("-research 0 "), std::string::npos) << i;
  EXPECT_EQ(device_.search_count_for_test(), 1);
  device_.Stop();

  // A device that always has more: the host's Stop still returns.
  zelkfake_set_thing_reply(fake_, "cam-5", "DataServicesByQXP", Reply("[Success]complete=1;").c_str());
  PlaybackDeviceImpl endless;
  endless.SetChannelInfo(Cloud("cam-5", 0, 0));
  endless.Start();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return Calls("thing.service cam-5").size() >= 3; }, 30000));
  endless.Stop();
  EXPECT_EQ(endless.search_count_for_test(), 1);
}

// Channel 10 is listed before channel 1, so a channel has to be matched by its ChannelNumber, not
// by its place.
constexpr char kChannels[] =
    R"({"channels":[{"ChannelNumber":10,"DeviceName":"Gate"},{"ChannelNumber":1,"DeviceName":"Yard"}]})";

// Channel 1 resolves to the name Yard, which sub-a and sub-c both carry; the later one wins, so
// sub-a's recording must not show up. The query and the clip text then use sub-c in place of the
// NVR's id.
TEST_P(CloudPeerTest, CloudNvrChannelUsesTheLastSubDeviceOfItsName) {
  zelkfake_set_thing_reply(fake_, "nvr-1", "ChannelInfo", kChannels);
  AddSubDevice("nvr-1", "sub-a", "Yard");
  AddSubDevice("nvr-1", "sub-b", "Gate");
  AddSubDevice("nvr-1", "sub-c", "Yard");
  AddRecord("sub-c", 0, day_ + 3600, day_ + 4000);
  AddRecord("sub-a", 0, day_ + 7200, day_ + 8000);
  device_.SetChannelInfo(Cloud("nvr-1", 1, 0));
  device_.Start();
  ASSERT_TRUE(recorder_.WaitForCalls(1));
  EXPECT_EQ(std::string(device_.device_id_for_test().c_str()), "sub-c");
  const auto clips = recorder_.clips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].beginTime, day_ + 3600);
  const std::string text = clips[0].text.c_str();
  EXPECT_NE(text.find("\r\nIP=sub-c\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.find("CHANNELNUM=")),
            "CHANNELNUM=1\r\nCLOUDE=0\r\nURL=media=" + std::to_string(day_ + 3600) + "/channel=0&level=1\r\n");
  EXPECT_EQ(Calls("thing.service"), (std::vector<std::string>{"thing.service nvr-1 ChannelInfo {}"}));
  EXPECT_EQ(Calls("records.device"), (std::vector<std::string>{"records.device sub-c " + std::to_string(day_) + " " +
                                                              std::to_string(day_ + 86400) + " 99 512"}));
}

TEST_P(CloudPeerTest, CloudNvrChannelWithoutSubDeviceIsNotQueried) {
  zelkfake_set_thing_reply(fake_, "nvr-2", "ChannelInfo", kChannels);
  AddSubDevice("nvr-2", "sub-x", "Garage");
  device_.SetChannelInfo(Cloud("nvr-2", 1, 0));
  RunSearches(3);
  EXPECT_EQ(Calls("thing.service").size(), 3u);
  EXPECT_TRUE(Calls("records").empty());
  EXPECT_EQ(recorder_.calls(), 0);
}

TEST_P(CloudPeerTest, ThreeFullCloudRepliesEndTheSearch) {
  zelkfake_set_thing_reply(fake_, "nvr-3", "ChannelInfo", kChannels);
  AddSubDevice("nvr-3", "sub-y", "Gate");
  // 1600 recordings, one every 20 seconds and 10 long, against 512 a reply: three replies bring
  // 1536 and the last 64 are left out.
  for (int k = 0; k < 1600; ++k) AddRecord("sub-y", 1, day_ + 20 * k, day_ + 20 * k + 10);
  device_.SetChannelInfo(Cloud("nvr-3", 10, 1));
  device_.Start();
  ASSERT_TRUE(recorder_.WaitForCalls(1, 30000));
  EXPECT_EQ(recorder_.clips().size(), 3u * 512u);
  // Each follow-up starts one second after the last clip's end.
  const std::string end = " " + std::to_string(day_ + 86400) + " 99 512";
  // Counted from day_, the 512th clip begins at 20 * 511 = 10220 and ends at 10230, so the second
  // query starts at 10231. The third starts at 20 * 1023 + 11 = 20471.
  EXPECT_EQ(Calls("records.cloud"),
            (std::vector<std::string>{"records.cloud sub-y " + std::to_string(day_) + end,
                                      "records.cloud sub-y " + std::to_string(day_ + 20 * 511 + 11) + end,
                                      "records.cloud sub-y " + std::to_string(day_ + 20 * 1023 + 11) + end}));
  EXPECT_NE(viewer_.WaitForLine("nRetry = -1,recordTotal = 512", 3000), "");
}

// Day bounds come from local time, so each test runs in each zone of kZones.
INSTANTIATE_TEST_SUITE_P(Zones, CloudPeerTest, ::testing::ValuesIn(kZones));

}  // namespace

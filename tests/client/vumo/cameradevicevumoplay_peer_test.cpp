// Playback of a cloud camera's recordings against the loopback cloud
// endpoint: the day's record lists (cloud storage, the camera's card, an NVR
// channel), where playback starts, seek and the progress texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "CameraDeviceVumoIPC.h"
#include "ZelkoraPullStream.h"
#include "client/support/client_env.h"
#include "client/vumo/support/cloud_fake.h"
#include "support/av_output.h"
#include "support/media_fixtures.h"
#include "support/wait.h"
#include "zelk_fake.h"

namespace {

using vyrtest::WaitUntil;
using vumotest::Events;
using vumotest::Calls;

// The fake is given records and a stream, a player is built on them, and its queries and play
// calls are then read from the fake's log. Setting a window or starting a recording sets the
// playback going, so records must be added before that. Cloud playback shows up as play.hls with a
// start in milliseconds, device playback as play.local with a range in seconds. Events collects
// the texts the device sends meanwhile.
constexpr char kCam[] = "CLOUDCAM1";
constexpr char kUrl[] = "https://127.0.0.1/rec/1.m3u8";
// 2026-03-10 00:00:00 UTC.
constexpr int kDay = 1773100800;

// Times are seconds since the epoch. The entry starts zeroed and the copy stops one byte short of
// the field, so the descriptor always ends in a zero even when it is cut.
VumoRecordEntry Entry(int begin, int end, int type = 0, const char* descriptor = "rec") {
  VumoRecordEntry e{};
  std::strncpy(reinterpret_cast<char*>(e.descriptor), descriptor, sizeof e.descriptor - 1);
  e.type = type;
  e.begin = begin;
  e.end = end;
  return e;
}

// With cloud 1 the record is found by records.cloud queries, with 0 by records.device queries.
void AddRecord(ZelkFake* fake, int cloud, const VumoRecordEntry& e) { zelkfake_add_record(fake, kCam, cloud, &e); }

class VumoPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Day limits in local time must fall on kDay, so the zone is fixed before any device exists;
    // tzset makes the C library take it up. The setting stays in place for the rest of the
    // process.
    setenv("TZ", "UTC", 1);
    tzset();
    dir_ = media_fixtures::MakeTempDir("vumoplay");
    media_fixtures::ClipSpec spec{"libx264", 640, 360, 100, 25};
    ASSERT_FALSE(!media_fixtures::HaveFfmpeg() || !media_fixtures::MakeClip(spec, dir_ + "/a.h264"))
      << "ffmpeg could not make the clip (scripts/bootstrap installs it)";
    ASSERT_NO_FATAL_FAILURE(vumotest::StartCloud(&fake_));
    clip_ = dir_ + "/a.h264";
  }
  void TearDown() override {
    vumotest::StopCloud(fake_);
    media_fixtures::RemoveTree(dir_);
  }
  // The key is what the play call names: the URL for cloud records, the camera's id for records on
  // the device.
  void Stream(const std::string& key) {
    const ZelkFakeStream s = vumotest::VideoStream(clip_, ZELK_VIDEO_H264, 40, 5);
    zelkfake_set_stream(fake_, key.c_str(), &s);
  }
  // The callback is set first so that no early text is missed, and the source and the begin time
  // are in place before the caller starts playback. The events object must outlive the device,
  // which is why tests declare it first.
  std::unique_ptr<CameraDeviceVumoIPC> Player(Events* events, const std::string& url, bool cloud) {
    auto d = std::make_unique<CameraDeviceVumoIPC>();
    d->SetCameraDeviceCB(events);
    d->StartConnect(kCam, 0, "", "");
    if (cloud) d->UseCloudRecords();
    d->SetStreamUrl(url.c_str());
    return d;
  }
  ClientEnv env_;
  std::string dir_, clip_;
  ZelkFake* fake_ = nullptr;
};

TEST_F(VumoPlaybackTest, ACloudRecordFromTheDayBeforeStartsAtMidnightWithItsOffset) {
  // 23:50 the day before to 00:20, and 09:00 to 09:10; one of the day before.
  AddRecord(fake_, 1, Entry(kDay - 7200, kDay - 3600));
  // Reaches over midnight: 600 s of it lie in the day before and 1,200 s in the day asked for.
  AddRecord(fake_, 1, Entry(kDay - 600, kDay + 1200));
  AddRecord(fake_, 1, Entry(kDay + 9 * 3600, kDay + 9 * 3600 + 600));
  zelkfake_set_cloudvod(fake_, kCam, kUrl);
  Stream(kUrl);
  avtest::SinkWindow window(644, 364);
  Events events;
  auto device = Player(&events, "CHANNELNUM=0\r\nBEGIN_TIME=" + std::to_string(kDay + 100) + "\r\n", true);
  device->SetVideoWindow(window.hwnd);
  ASSERT_TRUE(WaitUntil([&] { return !Calls(fake_, "play.hls").empty(); }, 15000));
  const auto queries = Calls(fake_, "records.cloud");
  ASSERT_EQ(queries.size(), 1u);
  // The query begins at 23:30:01 of the day before, 1,799 s before midnight, so a record running
  // over midnight is included. It ends at the next midnight.
  EXPECT_EQ(queries[0], std::string("records.cloud ") + kCam + " " + std::to_string(kDay - 1799) + " " +
                            std::to_string(kDay + 86400) + " 99 512");
  // The list is stored newest first: record 0 is the 09:00 one.
  EXPECT_EQ(Calls(fake_, "play.hls")[0], std::string("play.hls ") + kUrl + " start=600000");
  ASSERT_TRUE(WaitUntil([&] { return events.Count("request=frametime\r\n") > 0; }, 15000));
  EXPECT_TRUE(WaitUntil([&] { return window.sink.Count() > 0; }, 15000));
  // A negative position is refused through the return value.
  EXPECT_EQ(device->Seek(-1), -1);
}

TEST_F(VumoPlaybackTest, TheEndOfACloudRecordStartsTheNextOneButNotAfterTheLast) {
  AddRecord(fake_, 1, Entry(kDay + 9 * 3600, kDay + 9 * 3600 + 600));
  AddRecord(fake_, 1, Entry(kDay + 10 * 3600, kDay + 10 * 3600 + 600));
  zelkfake_set_cloudvod(fake_, kCam, kUrl);
  // Filled by hand because VideoStream sets no end event, and here the end event is what moves
  // playback on.
  ZelkFakeStream s{};
  s.videoPath = clip_.c_str();
  s.videoFormat = ZELK_VIDEO_H264;
  s.frameIntervalMs = 5;
  s.endEvent = ZELK_EVENT_CLOUD_RECORD_END;
  zelkfake_set_stream(fake_, kUrl, &s);
  Events events;
  auto device = Player(&events, "BEGIN_TIME=" + std::to_string(kDay + 9 * 3600) + "\r\n", true);
  device->StartRecord((env_.root() + "/e.mp4").c_str());  // starts the worker
  // Stored newest first: the 10:00 record plays, then the 09:00 one from its start.
  ASSERT_TRUE(WaitUntil([&] { return Calls(fake_, "play.hls").size() == 2; }, 15000));
  // A record reached by moving on has start=-1, where a start at a position would give
  // milliseconds.
  EXPECT_EQ(Calls(fake_, "play.hls")[1], std::string("play.hls ") + kUrl + " start=-1");
  EXPECT_TRUE(WaitUntil([&] {
    return events.Count("request=begintime\r\nbegintime=" + std::to_string(kDay + 9 * 3600) + "\r\n") == 1;
  }));
  // The second record's end starts nothing more.
  ASSERT_TRUE(WaitUntil([&] { return zelkfake_open_streams(fake_) == 0; }, 15000));
  EXPECT_EQ(Calls(fake_, "play.hls").size(), 2u);
  // Each of the two records played had its own cloudvod request.
  EXPECT_EQ(Calls(fake_, "cloudvod").size(), 2u);
}

TEST_F(VumoPlaybackTest, SeekIsDedupedWithinFourMilliseconds) {
  AddRecord(fake_, 1, Entry(kDay + 3600, kDay + 7200));
  zelkfake_set_cloudvod(fake_, kCam, kUrl);
  Stream(kUrl);
  Events events;
  auto device = Player(&events, "BEGIN_TIME=" + std::to_string(kDay + 3600) + "\r\n", true);
  device->StartRecord((env_.root() + "/p.mp4").c_str());  // starts the worker
  // A handle other than zero shows that the stream is open, so the seek acts on a running
  // playback.
  ASSERT_TRUE(WaitUntil([&] { return device->GetVumoVideoHandle() != 0; }, 15000));
  EXPECT_EQ(device->Seek(30), 0);
  // Both calls return 0, so only the fake's log tells a seek that ran from one that was ignored.
  // The calls must stay next to each other: 4 ms or more between them would make the second a seek
  // of its own.
  EXPECT_EQ(device->Seek(30), 0);  // ignored
  ASSERT_TRUE(WaitUntil([&] { return Calls(fake_, "play.hls").size() == 2; }, 15000));
  // Seek takes seconds and the play call milliseconds: 30 becomes 30000.
  EXPECT_EQ(Calls(fake_, "play.hls")[1], std::string("play.hls ") + kUrl + " start=30000");
  // The stream is opened again at the position; after 4 ms the same seek runs again.
  ASSERT_TRUE(WaitUntil([&] { return device->GetVumoVideoHandle() != 0; }, 15000));
  // Five milliseconds lie just beyond the four within which an equal seek is ignored.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(device->Seek(30), 0);
  EXPECT_TRUE(WaitUntil([&] { return Calls(fake_, "play.hls").size() == 3; }, 15000));
}

TEST_F(VumoPlaybackTest, NvrChannelRecordsAreAskedPageByPageFromTheCursor) {
  // 512 records of 60 s make a full page; the next page is asked from the
  // end of the last one plus a second.
  for (int i = 0; i < 513; ++i) AddRecord(fake_, 0, Entry(kDay + i * 100, kDay + i * 100 + 60, 2));
  Stream(kCam);
  Events events;
  // The channel number in the text leads to records.device queries; the card test below leaves it
  // out and gets a search command instead.
  auto device = Player(&events, "CHANNELNUM=3\r\nBEGIN_TIME=" + std::to_string(kDay + 50) + "\r\n", false);
  device->StartRecord((env_.root() + "/n.mp4").c_str());
  ASSERT_TRUE(WaitUntil([&] { return !Calls(fake_, "play.local").empty(); }, 15000));
  const auto queries = Calls(fake_, "records.device");
  ASSERT_EQ(queries.size(), 2u);
  // The last record of the full page has index 511 and ends at 51,160 s; one second more gives
  // 51,161. The second page holds a single record, so no third query follows.
  EXPECT_EQ(queries[1], std::string("records.device ") + kCam + " " + std::to_string(kDay + 511 * 100 + 61) + " " +
                            std::to_string(kDay + 86400) + " 99 512");
  // The begin time of 50 s falls inside the first record, yet the range starts at that record's
  // begin. The type is the 2 given to the records.
  EXPECT_EQ(Calls(fake_, "play.local")[0],
            std::string("play.local ") + kCam + " " + std::to_string(kDay) + " " + std::to_string(kDay + 86399) +
                " offset=0 type=2");
}

TEST_F(VumoPlaybackTest, CardRecordsComeFromTheSearchTextUntilComplete) {
  // Entries are separated by # and carry the start as HHMMSS and the length in seconds:
  // a-093000-600 starts at 09:30:00. The third entry has no time field, and playback must still
  // start.
  const std::string first =
      "{\"code\":200,\"data\":{\"result\":\"[Success]resultlist=a-093000-600.mp4#b-101500-30.mp4#c-1;complete=0;\"}}";
  zelkfake_set_thing_reply(fake_, kCam, "DataServicesByQXP", first.c_str());
  Stream(kCam);
  Events events;
  auto device = Player(&events, "BEGIN_TIME=" + std::to_string(kDay + 50) + "\r\n", false);
  device->StartRecord((env_.root() + "/c.mp4").c_str());
  ASSERT_TRUE(WaitUntil([&] { return !Calls(fake_, "play.local").empty(); }, 15000));
  const auto searches = Calls(fake_, "thing.service");
  ASSERT_EQ(searches.size(), 1u);
  // The times are in escaped quotes because the command text itself sits inside a JSON string.
  EXPECT_NE(searches[0].find("-research 1 -type 0 -suffix 2 -starttime \\\"2026-03-10 00:00:00\\\" -endtime "
                             "\\\"2026-03-10 23:59:59\\\" -itemnum 50"),
            std::string::npos)
      << searches[0];
  // 09:30:00 begins the first record; its day ends the stream's range.
  EXPECT_EQ(Calls(fake_, "play.local")[0], std::string("play.local ") + kCam + " " +
                                               std::to_string(kDay + 9 * 3600 + 1800) + " " +
                                               std::to_string(kDay + 86399) + " offset=0 type=0");
}

TEST_F(VumoPlaybackTest, NoRecordOpensNothingAndIsTriedAgain) {
  Events events;
  auto device = Player(&events, "BEGIN_TIME=" + std::to_string(kDay + 50) + "\r\n", true);
  device->StartRecord((env_.root() + "/x.mp4").c_str());
  // One query would be the normal start; the second shows that an empty list is asked for again
  // without any call from the test.
  ASSERT_TRUE(WaitUntil([&] { return Calls(fake_, "records.cloud").size() >= 2; }, 15000));
  EXPECT_TRUE(Calls(fake_, "play.hls").empty());
  EXPECT_TRUE(Calls(fake_, "cloudvod").empty());
  // The handle stays 0 as long as no stream is opened.
  EXPECT_EQ(device->GetVumoVideoHandle(), 0);
}

}  // namespace

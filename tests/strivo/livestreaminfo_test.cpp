// The exported live-stream list parser: whole event texts, empty and missing
// counts, index bounds, replacement on a second parse and capped counts.
#include "livestreaminfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base_trace_capture.h"
#include "ilivestreamcfg.h"

namespace {

// "dev name: stream name/encoder/url, ..." per source.
std::vector<std::string> Describe(LiveStreamInfo& info) {
  // A source without streams becomes just its name and a colon, and a stream with three empty
  // texts becomes " //", so missing values stay visible in the comparison.
  std::vector<std::string> out;
  for (int i = 0; i < info.GetStreamDevCount(); ++i) {
    tagStreamDev* dev = info.GetStreamDev(i);
    std::string s = std::string(dev->name.c_str()) + ":";
    POSITION pos = dev->streams.GetHeadPosition();
    while (pos != nullptr) {
      auto* st = static_cast<tagStreamInfo*>(dev->streams.GetNext(pos));
      s += std::string(" ") + st->name.c_str() + "/" + st->encoder.c_str() + "/" + st->url.c_str();
    }
    out.push_back(s);
  }
  return out;
}

TEST(LiveStreamInfo, ParsesTexts) {
  const std::string list =
      "cmd=livestreaminfo\r\ndevcount=2\r\ndev0_name=cam\r\ndev0_streamcount=2\r\n"
      "dev0_stream0_name=main\r\ndev0_stream0_encoder=H264\r\ndev0_stream0_url=media=0/channel=1&level=0\r\n"
      "dev0_stream1_name=sub\r\ndev0_stream1_encoder=H265\r\ndev0_stream1_url=media=0/channel=1&level=1\r\n"
      "dev1_name=nvr\r\ndev1_streamcount=0\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<std::string> both = {
      "cam: main/H264/media=0/channel=1&level=0 sub/H265/media=0/channel=1&level=1", "nvr:"};
  // The count keys decide how many entries exist, and the other keys only fill them in. With
  // devcount=1 and no name, one source with an empty name still appears. A final line that lacks
  // its line end is not read, so "cut" is lost while its source remains.
  const Case cases[] = {
      {"body", list, both},
      {"event text with the reply head",
       "event=EVT_LiveStreamInfoReady\r\nRTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Type: text/parameters\r\n"
       "Content-Length: 300\r\n\r\n" + list,
       both},
      {"devcount 0", "devcount=0\r\ndev0_name=cam\r\n", {}},
      {"no devcount", "dev0_name=cam\r\ndev0_streamcount=1\r\n", {}},
      {"negative count", "devcount=-3\r\n", {}},
      {"keys in any case", "DEVCOUNT=1\r\nDev0_Name=x\r\n", {"x:"}},
      {"missing source keys", "devcount=1\r\ndev0_streamcount=1\r\n", {": //"}},
      {"last line without its end", "devcount=1\r\ndev0_name=cut", {":"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    // A new object for each text, so no result can be left over from the previous case.
    LiveStreamInfo info;
    EXPECT_EQ(info.Parse(c.text.c_str()), 0) << c.what;
    EXPECT_EQ(Describe(info), c.want) << c.what;
    // The board's own parser reads every text the same way.
    CArrayEx devs;
    ASSERT_EQ(CBoard::ParseStreamDevInfo(c.text.c_str(), devs), 0);
    // Fatal on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(devs.GetCount(), info.GetStreamDevCount()) << c.what;
    for (int i = 0; i < devs.GetCount(); ++i) {
      auto* dev = static_cast<tagStreamDev*>(devs.GetAt(i));
      EXPECT_STREQ(dev->name.c_str(), info.GetStreamDev(i)->name.c_str()) << c.what;
      EXPECT_EQ(dev->streams.GetCount(), info.GetStreamDev(i)->streams.GetCount()) << c.what;
    }
    // The array holds plain pointers to the sources, so they are handed back here before the array
    // goes out of scope.
    CBoard::ReleaseStreamDevInfo(devs);
  }
}

TEST(LiveStreamInfo, IndexBoundsAndReplacement) {
  LiveStreamInfo info;
  EXPECT_EQ(info.GetStreamDevCount(), 0);
  // Before the first parse the list is empty, so even index 0 is out of range and gives null.
  EXPECT_EQ(info.GetStreamDev(0), nullptr);
  ASSERT_EQ(info.Parse("devcount=2\r\ndev0_name=a\r\ndev1_name=b\r\n"), 0);
  EXPECT_EQ(info.GetStreamDevCount(), 2);
  EXPECT_NE(info.GetStreamDev(1), nullptr);
  EXPECT_EQ(info.GetStreamDev(2), nullptr);
  EXPECT_EQ(info.GetStreamDev(-1), nullptr);
  // The second parse replaces the first result: a and b are gone and only c is left, not three
  // sources.
  ASSERT_EQ(info.Parse("devcount=1\r\ndev0_name=c\r\n"), 0);
  EXPECT_EQ(Describe(info), std::vector<std::string>({"c:"}));
}

TEST(LiveStreamInfo, CountsFromTheCameraAreCapped) {
  // Set up before Parse so that the lines about clipped counts are caught.
  BaseTraceCapture capture;
  LiveStreamInfo info;
  ASSERT_EQ(info.Parse("devcount=5000\r\ndev0_streamcount=99999\r\n"), 0);
  // An excessive count is not an error: Parse still returns 0, and 5000 sources and 99999 streams
  // are both cut to 1024.
  EXPECT_EQ(info.GetStreamDevCount(), CBoard::kMaxTextCount);
  EXPECT_EQ(info.GetStreamDev(0)->streams.GetCount(), CBoard::kMaxTextCount);
  auto lines = capture.Take();
  // Looks for a whole line anywhere in the trace, so the order of the lines and others among them
  // do not matter.
  auto has = [&](const std::string& want) {
    for (const auto& l : lines) {
      if (l == want) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("3|devcount=5000 clipped to 1024"));
  EXPECT_TRUE(has("3|dev0_streamcount=99999 clipped to 1024"));
}

// 25 KB of text asking for 1024 sources of 1024 streams each: at most 1024
// streams in all, read in linear time.
TEST(LiveStreamInfo, StreamsOfTheWholeListAreCapped) {
  std::string text = "devcount=1024\r\n";
  // Each count is within the limit for one source, but together they ask for 1024 * 1024 = 1048576
  // streams, so only a limit over the whole list holds them back.
  for (int i = 0; i < 1024; ++i) text += "dev" + std::to_string(i) + "_streamcount=1024\r\n";
  // A key for a stream of a source that gets none. It must not bring that stream into being, so
  // the count of source 1 below stays 0.
  text += "dev1_stream0_url=x\r\n";
  BaseTraceCapture capture;
  LiveStreamInfo info;
  ASSERT_EQ(info.Parse(text.c_str()), 0);
  // Fatal, because an index past the end gives null and the lines below dereference the result.
  ASSERT_EQ(info.GetStreamDevCount(), 1024);
  int total = 0;
  for (int i = 0; i < info.GetStreamDevCount(); ++i) total += info.GetStreamDev(i)->streams.GetCount();
  // The limit is used up in source order: source 0 takes all 1024 streams and source 1 is left
  // with 0, yet all 1024 sources stay in the list.
  EXPECT_EQ(total, CBoard::kMaxTextCount);
  EXPECT_EQ(info.GetStreamDev(0)->streams.GetCount(), 1024);
  EXPECT_EQ(info.GetStreamDev(1)->streams.GetCount(), 0);
  bool traced = false;
  for (const auto& l : capture.Take()) {
    traced |= l == "3|live stream list: dev1_streamcount=1024 clipped to 0 (1024 streams in all)";
  }
  EXPECT_TRUE(traced);

  CArrayEx devs;
  // Declared after devs and therefore destroyed before it, while the array it refers to still
  // exists.
  ILiveStreamCfg::CAutoDelete guard(devs);
  ASSERT_EQ(ILiveStreamCfg::ParseInfo(text.c_str(), devs), 0);
  // The interface's own parse function must keep the same number of sources for this text.
  EXPECT_EQ(devs.GetCount(), 1024);
}

}  // namespace

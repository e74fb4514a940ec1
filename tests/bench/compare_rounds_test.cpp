// The rules by which the benches that set our live pictures beside ffmpeg
// reject a round: per-second and whole-window deliveries, ffmpeg's progress
// reports read as they grow, and the motion check.
#include "bench/compare_rounds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using benchrounds::CountDeliveries;

constexpr int kFps = 25;

// Cumulative counts at the window's edges from one client's per-second counts.
std::vector<long> Edges(const std::vector<long>& seconds, long from = 1000) {
  std::vector<long> edges = {from};
  for (long n : seconds) edges.push_back(edges.back() + n);
  return edges;
}

// edges[e][client] from each client's per-second counts.
std::vector<std::vector<long>> ByEdge(const std::vector<std::vector<long>>& clients) {
  std::vector<std::vector<long>> out;
  for (const std::vector<long>& seconds : clients) {
    const std::vector<long> e = Edges(seconds);
    out.resize(e.size());
    for (size_t i = 0; i < e.size(); ++i) out[i].push_back(e[i]);
  }
  return out;
}

TEST(DeliveriesTest, ARoundCountsOnlyWhenEverySecondAndTheWholeWindowAreAtTheRate) {
  struct Case {
    const char* what;
    std::vector<std::vector<long>> clients;  // per client, per second
    const char* problem;                     // a part of the reason; "" when it counts
  } cases[] = {
      {"steady", {std::vector<long>(10, 25)}, ""},
      {"a picture either side of a second's edge", {{24, 26, 25, 25, 23, 27, 25, 25, 24, 26}}, ""},
      {"stalled, then caught up before the end",
       {{25, 25, 25, 25, 0, 0, 75, 25, 25, 25}},
       "delivered 0 pictures in second 5 of 10"},
      {"three picture times short in a second", {{25, 25, 22, 28, 25, 25, 25, 25, 25, 25}}, "22 pictures in second 3"},
      {"a burst of three", {{25, 25, 25, 25, 25, 28, 22, 25, 25, 25}}, "28 pictures in second 6"},
      {"slow in every second within the slack, short over the window",
       {std::vector<long>(10, 23)},
       "delivered 92-92 %"},
      {"one of three clients stalls",
       {std::vector<long>(10, 25), {25, 25, 25, 25, 25, 25, 10, 40, 25, 25}, std::vector<long>(10, 25)},
       "client 2 of 3 delivered 10 pictures in second 7"},
  };
  for (const Case& c : cases) {
    const benchrounds::Deliveries d = CountDeliveries(ByEdge(c.clients), 10.0, kFps);
    const std::string why = d.Problem(kFps);
    if (*c.problem == '\0') {
      EXPECT_EQ(why, "") << c.what;
    } else {
      EXPECT_NE(why.find(c.problem), std::string::npos) << c.what << ": " << why;
    }
  }
}

TEST(DeliveriesTest, TheExtremesArePrintedAsTheyWere) {
  const benchrounds::Deliveries d =
      CountDeliveries(ByEdge({{25, 25, 25, 25, 0, 0, 75, 25, 25, 25}, std::vector<long>(10, 24)}), 10.0, kFps);
  EXPECT_EQ(d.fewest, 0);
  EXPECT_EQ(d.most, 75);
  EXPECT_DOUBLE_EQ(d.least, 0.96);
  EXPECT_DOUBLE_EQ(d.highest, 1.0);
  EXPECT_EQ(d.totals, (std::vector<long>{250, 240}));
}

TEST(DeliveriesTest, ACountThatCouldNotBeReadOrNoClientRejectsTheRound) {
  std::vector<std::vector<long>> edges = ByEdge({std::vector<long>(10, 25), std::vector<long>(10, 25)});
  edges[4][1] = -1;  // an ffmpeg process without a report yet
  EXPECT_NE(CountDeliveries(edges, 10.0, kFps).Problem(kFps).find("client 2's count could not be read"),
            std::string::npos);
  EXPECT_EQ(CountDeliveries({}, 10.0, kFps).Problem(kFps), "no client");
  EXPECT_NE(CountDeliveries({{}, {}}, 0.0, kFps).Problem(kFps), "");
}

class ProgressFileTest : public ::testing::Test {
 protected:
  void Append(const std::string& text) {
    FILE* f = std::fopen(path_.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  vyrtest::TempDir dir_{"vyr-progress"};
  std::string path_ = dir_.Path("progress.txt");
};

TEST_F(ProgressFileTest, OnlyACompleteReportCounts) {
  benchrounds::ProgressFile file(path_);
  EXPECT_EQ(file.Frames(), -1);  // no file yet
  Append("frame=12\nfps=25.0\n");
  EXPECT_EQ(file.Frames(), -1);  // the first report is not over
  Append("progress=continue\nframe=3");
  EXPECT_EQ(file.Frames(), 12);
  Append("7\nfps=25.0\nprogr");  // a line cut where ffmpeg's write was cut
  EXPECT_EQ(file.Frames(), 12);
  Append("ess=continue\n");
  EXPECT_EQ(file.Frames(), 37);
  Append("frame=60\nprogress=end\n");
  EXPECT_EQ(file.Frames(), 60);
  std::vector<benchrounds::ProgressFile> files = {benchrounds::ProgressFile(path_),
                                                  benchrounds::ProgressFile(dir_.Path("none"))};
  EXPECT_EQ(benchrounds::ProgressCounts(files), (std::vector<long>{60, -1}));
}

// Presents a picture of one grey level, whose top band of rows has `top`.
void Present(benchrounds::MotionSink& sink, int w, int h, uint8_t grey, uint8_t top) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * 4 * h, grey);
  for (int y = 0; y < h / 8; ++y)
    for (int x = 0; x < w * 4; ++x) pixels[static_cast<size_t>(y) * w * 4 + x] = top;
  platform::FrameBGRA f;
  f.pixels = pixels.data();
  f.width = w;
  f.height = h;
  f.stride = w * 4;
  f.dest = platform::Rect{0, 0, w, h};
  sink.Present(f);
}

TEST(MotionSinkTest, EveryPictureMustDifferFromTheOneBefore) {
  benchrounds::MotionSink sink(64, 48);
  Present(sink, 64, 48, 10, 0);
  const benchrounds::MotionSink::Counts start = sink.Take();
  // Only the top band moves: the picture still differs.
  for (uint8_t i = 1; i <= 20; ++i) Present(sink, 64, 48, 10, i);
  EXPECT_EQ(benchrounds::OursProblem(start, sink.Take(), 64, 48), "");
  // One picture of twenty-one like the one before it: rejected.
  Present(sink, 64, 48, 10, 20);
  EXPECT_EQ(benchrounds::OursProblem(start, sink.Take(), 64, 48), "ours: 1 of 21 pictures the same as the one before");
  // Drawn at another size than the pane's.
  const benchrounds::MotionSink::Counts later = sink.Take();
  Present(sink, 32, 48, 10, 99);
  EXPECT_EQ(benchrounds::OursProblem(later, sink.Take(), 64, 48), "ours drew at 32x48, the pane is 64x48");
  // Nothing drawn in the window.
  EXPECT_EQ(benchrounds::OursProblem(sink.Take(), sink.Take(), 64, 48), "ours drew no picture");
}

}  // namespace

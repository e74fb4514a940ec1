// The pane picture counts a bench reads from a running program, and the row
// hash that tells a picture that moved from one that did not.
#include "platform/drawcounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "support/temp_dir.h"

namespace {

using platform::DrawCounts;

TEST(DrawCountsTest, AnotherProcessSeesTheCountsWhileItRuns) {
  vyrtest::TempDir dir("vyr-drawcounts");
  const std::string path = dir.Path("counts");
  DrawCounts reader(path);
  ASSERT_TRUE(reader.ok());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(reader.Slot(3)->drawn.load(), 0u);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DrawCounts writer(path);
    if (!writer.ok()) _exit(1);
    for (int i = 0; i < 7; ++i) writer.Slot(3)->drawn.fetch_add(1);
    writer.Slot(3)->unchanged.fetch_add(2);
    writer.Slot(DrawCounts::kSlots - 1)->drawn.fetch_add(1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(reader.Slot(3)->drawn.load(), 7u);
  EXPECT_EQ(reader.Slot(3)->unchanged.load(), 2u);
  EXPECT_EQ(reader.Slot(2)->drawn.load(), 0u);
  EXPECT_EQ(reader.Slot(DrawCounts::kSlots - 1)->drawn.load(), 1u);
}

TEST(DrawCountsTest, SlotsOutsideTheFileOrAFileThatCannotBeMadeGiveNull) {
  vyrtest::TempDir dir("vyr-drawcounts");
  DrawCounts counts(dir.Path("counts"));
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts.Slot(-1), nullptr);
  EXPECT_EQ(counts.Slot(DrawCounts::kSlots), nullptr);
  DrawCounts nowhere(dir.Path("no/such/folder/counts"));
  EXPECT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.Slot(0), nullptr);
}

TEST(DrawCountsTest, AProgramStartedWithoutTheVariableCountsNothing) {
  ASSERT_EQ(std::getenv("VYR_DRAW_COUNTS"), nullptr);
  EXPECT_EQ(DrawCounts::OfProcess(), nullptr);
}

// A grey BGRA picture with padding at the end of each row.
struct Picture {
  Picture(int w, int h, int pad = 16) : width(w), height(h), stride(w * 4 + pad), bytes(stride * h, 0x40) {}
  uint8_t* Pixel(int x, int y) { return bytes.data() + y * stride + x * 4; }
  uint64_t Hash() const { return platform::PictureRowsHash(bytes.data(), width, height, stride); }
  int width, height, stride;
  std::vector<uint8_t> bytes;
};

TEST(PictureRowsHashTest, RowsSpreadOverThePictureTellAMove) {
  const int w = 64, h = 160;  // rows 10, 30, 50 ... 150 are read
  const uint64_t still = Picture(w, h).Hash();
  EXPECT_NE(still, 0u);
  struct Case {
    int x, y;
    bool changes;
  } cases[] = {
      {0, 10, true},        // the top band: one row in the middle would miss it
      {w - 1, 150, true},   // the bottom band, the last pixel of the row
      {5, 70, true},        // a middle band
      {5, 0, false},        // a row between the read ones
      {5, 159, false},
  };
  for (const Case& c : cases) {
    Picture p(w, h);
    p.Pixel(c.x, c.y)[1] ^= 0xFF;
    EXPECT_EQ(p.Hash() != still, c.changes) << "pixel " << c.x << "," << c.y;
  }
}

TEST(PictureRowsHashTest, OnlyThePixelsCountNotTheRowPaddingOrTheStride) {
  Picture a(30, 40, 8), b(30, 40, 24);
  EXPECT_EQ(a.Hash(), b.Hash());
  a.bytes[a.stride * 2 + 30 * 4] = 0x11;  // padding after row 2
  EXPECT_EQ(a.Hash(), b.Hash());
  EXPECT_EQ(platform::PictureRowsHash(nullptr, 30, 40, 128), 0u);
  EXPECT_EQ(platform::PictureRowsHash(a.bytes.data(), 0, 40, 128), 0u);
  // A picture of fewer rows than are read still hashes each of its rows.
  Picture small(4, 3);
  const uint64_t before = small.Hash();
  small.Pixel(0, 0)[0] ^= 1;
  EXPECT_NE(small.Hash(), before);
}

}  // namespace

// Local side of an RTSP file download: the record, the file, and what is left
// on disk after success, failure and abort.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloadfile.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class DownloadFileTest : public ::testing::Test {
 protected:
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  vyrtest::TempDir tmp_{"vyr-dlfile"};
  std::string dir = tmp_.path();
};

std::vector<unsigned char> Bytes(size_t n, unsigned char seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed + i);
  return v;
}

TEST_F(DownloadFileTest, WholeFileIsWrittenAndTheRecordFollows) {
  std::string path = dir + "/sub/folder/clip.mp4";
  FILE* f = CDownloadFile::OpenLocal(path.c_str());
  ASSERT_NE(f, nullptr);  // missing folders were made
  CDownloadFile dl;
  ASSERT_TRUE(dl.Adopt(f, path.c_str()));
  // Data before the device accepted is not written, but reaches the host.
  auto early = Bytes(10, 1);
  auto step = dl.OnData(early.data(), 10, false, false);
  EXPECT_TRUE(step.deliver);
  EXPECT_FALSE(step.stopped);
  dl.OnStarted(300);
  tagDownloadFileInfo info = dl.GetInfo();
  EXPECT_TRUE(info.bStarted);
  EXPECT_EQ(info.nTotalLength, 300u);
  auto a = Bytes(200, 7), b = Bytes(100, 9);
  step = dl.OnData(a.data(), 200, false, false);
  EXPECT_TRUE(step.deliver);
  EXPECT_FALSE(step.sendCancel);
  EXPECT_EQ(dl.GetInfo().nReceived, 200u);
  step = dl.OnData(b.data(), 100, true, false);
  EXPECT_TRUE(step.stopped);
  EXPECT_EQ(step.error, 0);
  EXPECT_TRUE(step.deliver);
  info = dl.GetInfo();
  EXPECT_FALSE(info.bStarted);
  EXPECT_EQ(info.nReceived, 0u);
  EXPECT_FALSE(dl.HasFile());
  std::string want(a.begin(), a.end());
  want.append(b.begin(), b.end());
  EXPECT_EQ(Read(path), want);
}

TEST_F(DownloadFileTest, AbortDeletesThePartialFileAndStopsDelivery) {
  std::string path = dir + "/clip.mp4";
  CDownloadFile dl;
  ASSERT_TRUE(dl.Adopt(CDownloadFile::OpenLocal(path.c_str()), path.c_str()));
  dl.OnStarted(1000);
  auto a = Bytes(100, 3);
  dl.OnData(a.data(), 100, false, false);
  auto step = dl.OnData(a.data(), 100, false, true);
  EXPECT_TRUE(step.stopped);
  EXPECT_EQ(step.error, -1);
  EXPECT_FALSE(step.deliver);
  EXPECT_FALSE(step.sendCancel);
  EXPECT_FALSE(fs::exists(path));
}

// A full device of the test's own (writes to it fail with ENOSPC): what
// goes wrong with it never touches the machine's. Empty without root.
std::string FullDevice(const std::string& dir) {
  const std::string node = dir + "/full";
  return geteuid() == 0 && mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0 ? node : std::string();
}

TEST_F(DownloadFileTest, ShortWriteCancelsDeletesAndDeliversNothingMore) {
  // The local file is full: the writes through the link fail.
  const std::string full = FullDevice(dir);
  if (full.empty() && geteuid() != 0) GTEST_SKIP() << "a device node needs root";
  ASSERT_FALSE(full.empty()) << "mknod in the test folder failed";
  std::string path = dir + "/full.mp4";
  fs::create_symlink(full, path);
  CDownloadFile dl;
  ASSERT_TRUE(dl.Adopt(CDownloadFile::OpenLocal(path.c_str()), path.c_str()));
  dl.OnStarted(1 << 20);
  auto big = Bytes(64 * 1024, 5);
  auto step = dl.OnData(big.data(), static_cast<int>(big.size()), false, false);
  EXPECT_TRUE(step.sendCancel);
  EXPECT_FALSE(step.deliver);
  EXPECT_TRUE(step.stopped);
  EXPECT_EQ(step.error, -1);
  EXPECT_FALSE(fs::is_symlink(path));  // the link went, the device stays
  EXPECT_TRUE(fs::is_character_file(full));
}

TEST_F(DownloadFileTest, BytesThatCannotBeFlushedAtTheEndFailTheDownload) {
  const std::string full = FullDevice(dir);
  if (full.empty() && geteuid() != 0) GTEST_SKIP() << "a device node needs root";
  ASSERT_FALSE(full.empty()) << "mknod in the test folder failed";
  std::string path = dir + "/full.mp4";
  fs::create_symlink(full, path);
  CDownloadFile dl;
  ASSERT_TRUE(dl.Adopt(CDownloadFile::OpenLocal(path.c_str()), path.c_str()));
  dl.OnStarted(20);
  auto small = Bytes(20, 5);  // stays in the stream's buffer until the close
  auto step = dl.OnData(small.data(), 20, true, false);
  EXPECT_TRUE(step.stopped);
  EXPECT_EQ(step.error, -1);
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_TRUE(fs::is_character_file(full));
}

TEST_F(DownloadFileTest, OneDownloadAtATime) {
  std::string first = dir + "/a.mp4", second = dir + "/b.mp4";
  CDownloadFile dl;
  ASSERT_TRUE(dl.Adopt(CDownloadFile::OpenLocal(first.c_str()), first.c_str()));
  EXPECT_FALSE(dl.Adopt(CDownloadFile::OpenLocal(second.c_str()), second.c_str()));
  EXPECT_EQ(dl.GetLocalPath(), CStringEx(first.c_str()));
  // Without a local file (data for the host only) a new request is taken.
  CDownloadFile hostOnly;
  EXPECT_TRUE(hostOnly.Adopt(nullptr, ""));
  EXPECT_TRUE(hostOnly.Adopt(nullptr, ""));
  // Empty (cancel confirmed, refusal, disconnect) deletes the file.
  dl.Empty();
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(dl.HasFile());
  EXPECT_TRUE(dl.Adopt(CDownloadFile::OpenLocal(second.c_str()), second.c_str()));
}

TEST_F(DownloadFileTest, FileThatCannotBeCreatedIsRefused) {
  std::string blocker = dir + "/file";
  std::ofstream(blocker) << "x";
  EXPECT_EQ(CDownloadFile::OpenLocal((blocker + "/clip.mp4").c_str()), nullptr);
}

TEST(DownloadFileNames, OperatorFileNameIsSanitised) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"/tmp/a/clip.mp4", "/tmp/a/clip.mp4"},
      {"/tmp/a/..", "/tmp/a/_"},
      {"/tmp/a/.", "/tmp/a/_"},
      {"/tmp/a/cl\nip.mp4", "/tmp/a/cl_ip.mp4"},
      {"clip.mp4", "clip.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(CDownloadFile::SafeLocalPath(c.in), CStringEx(c.out)) << c.in;
}

}  // namespace

// HTTP file download against Python's http.server on loopback (a port the
// server picks), including a server that stalls in the middle of the body.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "httpdownloader.h"
#include "support/http_server.h"
#include "support/wait.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
// Downloads files with CHttpDownloader from one loopback HttpServer that the whole suite shares.
// The suite setup writes clip.bin and empty.bin under base_/www and then starts the server, while
// the paths "stall" and "agent" have no file there and rely on the server's own answers. Each test
// builds its own downloader, writes to its own output name outside www, and checks the return code
// together with what is left on disk.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;



class HttpDownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the template's last characters inside the string's own buffer, so base_ may
    // be taken from it only after the call.
    std::string tmpl = vyrtest::TempTemplate("vyr-httpdl");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    fs::create_directories(base_ + "/www");
    // 1 MB of varied bytes.
    std::string data(1 << 20, '\0');
    // 131 is odd, so i * 131 runs through all 256 byte values before it repeats; the XOR with i >>
    // 9 changes the pattern every 512 bytes. Byte 0 is 0 and byte 512 is 1, so a lost or repeated
    // block shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
    std::ofstream(base_ + "/www/clip.bin", std::ios::binary) << data;
    std::ofstream(base_ + "/www/empty.bin", std::ios::binary);
    server_ = new HttpServer(base_ + "/www");
    ASSERT_GT(server_->port(), 0);
  }
  static void TearDownTestSuite() {
    // The server goes first, because it serves from the folder removed next.
    delete server_;
    fs::remove_all(base_);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static inline std::string base_;
  static inline HttpServer* server_ = nullptr;
};

TEST_F(HttpDownloaderTest, WholeBodyArrivesInBoundedPieces) {
  CHttpDownloader dl;
  std::string out = base_ + "/clip.out";
  EXPECT_EQ(dl.Download(server_->Url("clip.bin").c_str(), out.c_str()), CHttpDownloader::kOk);
  EXPECT_EQ(Read(out), Read(base_ + "/www/clip.bin"));
  EXPECT_EQ(dl.GetReceived(), 1 << 20);
  EXPECT_GT(dl.GetLargestPiece(), 0);
  EXPECT_LE(dl.GetLargestPiece(), CHttpDownloader::kPieceSize);
}

TEST_F(HttpDownloaderTest, EmptyBodyLeavesAnEmptyFileAndTheAgentIsSent) {
  CHttpDownloader dl;
  std::string out = base_ + "/empty.out";
  EXPECT_EQ(dl.Download(server_->Url("empty.bin").c_str(), out.c_str()), CHttpDownloader::kOk);
  // A body without bytes must still create the file. The same downloader then takes a second
  // transfer without Reset.
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(fs::file_size(out), 0u);
  std::string agent = base_ + "/agent.out";
  EXPECT_EQ(dl.Download(server_->Url("agent").c_str(), agent.c_str()), CHttpDownloader::kOk);
  EXPECT_NE(Read(agent).find("Fenwik/1.0"), std::string::npos);
}

TEST_F(HttpDownloaderTest, NoServerWritesNothing) {
  int port;
  {
    // A port that nobody listens on any more.
    HttpServer gone(base_ + "/www");
    // The number is read while the server lives; its destructor at the brace frees the port, so
    // the connection is refused.
    port = gone.port();
  }
  CHttpDownloader dl;
  std::string out = base_ + "/none.out";
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/clip.bin";
  EXPECT_EQ(dl.Download(url.c_str(), out.c_str()), CHttpDownloader::kOpenFailed);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(HttpDownloaderTest, StalledServerTimesOutAndThePartialFileGoes) {
  CHttpDownloader dl;
  dl.SetLowSpeedSeconds(1);
  std::string out = base_ + "/stall.out";
  auto t0 = Clock::now();
  EXPECT_EQ(dl.Download(server_->Url("stall").c_str(), out.c_str()), CHttpDownloader::kTransferFailed);
  // The limit of 10 s leaves slack over the 1 s low-speed setting on a busy machine.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count(), 10);
  // The count of received bytes outlives the failure, though the file itself is removed.
  EXPECT_EQ(dl.GetReceived(), 1000);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(HttpDownloaderTest, AbortFromAnotherThreadEndsAStalledTransfer) {
  CHttpDownloader dl;
  std::atomic<bool> stop{false};
  // The check captures stop by reference, and stop is atomic because the other thread sets it
  // while Download is running.
  dl.SetCancelCheck([&] { return stop.load(); });
  std::string out = base_ + "/abort.out";
  // Aborts once the server has sent what it sends before it stalls.
  std::thread stopper([&] {
    EXPECT_TRUE(vyrtest::WaitUntil([&] { return dl.GetReceived() >= 1000; }));
    stop = true;
  });
  auto t0 = Clock::now();
  EXPECT_EQ(dl.Download(server_->Url("stall").c_str(), out.c_str()), CHttpDownloader::kAborted);
  stopper.join();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count(), 5);
  EXPECT_FALSE(fs::exists(out));
  // Abort holds until Reset.
  stop = false;
  dl.Abort();
  EXPECT_EQ(dl.Download(server_->Url("clip.bin").c_str(), out.c_str()), CHttpDownloader::kAborted);
  dl.Reset();
  EXPECT_EQ(dl.Download(server_->Url("clip.bin").c_str(), out.c_str()), CHttpDownloader::kOk);
}

TEST_F(HttpDownloaderTest, LocalFileThatCannotBeCreated) {
  CHttpDownloader dl;
  // The parent folders are missing, and the downloader does not create them.
  std::string out = base_ + "/no/such/folder/x.out";
  EXPECT_EQ(dl.Download(server_->Url("clip.bin").c_str(), out.c_str()), CHttpDownloader::kFileFailed);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace

// The batch firmware upgrade dialog against upgrade sinks on loopback that
// take the packet, "reboot" (stop listening for a while) and come back, with
// the watch times shortened.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "AddDevExtDlg.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "client/support/client_env.h"
#include "client/support/text_lang.h"
#include "client/ui/qt_test_app.h"

namespace {

namespace fs = std::filesystem;

// Exercises the upgrade dialog as an operator would, filling its fields and clicking its buttons,
// while sockets on several loopback addresses play the cameras. The fixture writes a packet to
// disk, the dialog uploads it from its own threads, and each sink stores what arrives so that the
// test can compare it byte for byte. Sinks run on threads of their own and share only a locked
// buffer and a stop flag with the test. The test thread has to keep Qt's event loop turning while
// it waits, and a hook records message boxes so that none blocks the run.
int Listen(const std::string& address, int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Asks the kernel for the port, since a socket bound to port 0 gets its number only at bind. The
// result is in host byte order.
int PortOf(int s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A camera's upgrade port: takes one upload, stops listening for downMs
// (the reboot), then accepts and closes the watch's probes. With read false
// it accepts the upload and never reads it.
class UpgradeSink {
 public:
  // Listening starts on the caller's thread, so ok() and port() answer as soon as the constructor
  // returns, and an early connect waits in the backlog. If the bind fails no thread is started.
  UpgradeSink(const std::string& address, int port, bool read = true) : read_(read) {
    listen_ = Listen(address, port);
    if (listen_ < 0) return;
    const int bound = PortOf(listen_);  // the system's pick when port is 0
    thread_ = std::thread([this, address, bound] { Run(address, bound); });
  }
  // The order matters: raise the flag, join, then close, so the worker is finished with listen_
  // before it is closed here. A worker blocked in recv does not look at the flag and ends when its
  // peer closes, so a sink is declared before the dialog and outlives it.
  ~UpgradeSink() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
  }
  bool ok() const { return listen_ >= 0; }
  int port() const { return PortOf(listen_); }
  // Returns a copy made under the lock, because the worker may still be appending.
  std::string received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }

 private:
  // Waits in slices of 20 ms so that a stop is noticed soon; a plain accept would block the
  // destructor's join. Returns -1 once stopped.
  int Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return accept(listen_, nullptr, nullptr);
    }
    return -1;
  }
  void Run(const std::string& address, int port) {
    int c = Accept();
    if (c < 0) return;
    char buf[4096];
    for (;;) {
      // Holding the connection open without reading fills the socket buffers, which is what makes
      // the sender block.
      if (!read_) {
        while (!stop_) poll(nullptr, 0, 10);
        close(c);
        return;
      }
      ssize_t n = recv(c, buf, sizeof buf, 0);
      // The sink knows no packet length: the upload ends when the peer closes its side or the
      // connection fails.
      if (n <= 0) break;
      std::lock_guard<std::mutex> hold(lock_);
      received_.append(buf, static_cast<size_t>(n));
    }
    close(c);
    close(listen_);  // rebooting: connects are refused
    // Marks the socket as gone, so the destructor does not close the same descriptor twice if the
    // sink is stopped while it is down.
    listen_ = -1;
    // 300 ms down covers six of the 50 ms steps that Fast() puts in downPollMs, and stays far
    // below the 5000 ms of limitMs.
    const auto back = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!stop_ && std::chrono::steady_clock::now() < back) poll(nullptr, 0, 10);
    // Comes back on the number it had before, not on port 0, since the dialog knows just that one
    // port. If the bind fails the loop below is skipped and the thread ends.
    listen_ = Listen(address, port);
    while (!stop_ && listen_ >= 0) {
      int probe = Accept();
      if (probe >= 0) close(probe);
    }
  }

  bool read_;
  int listen_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string received_;
  std::thread thread_;
};

// One port serves all cameras of a dialog, so sinks used together differ by address and not by
// port.
UpgradeTiming Fast(int port) {
  UpgradeTiming t;
  t.port = port;
  t.downPollMs = 50;
  t.upPollMs = 20;
  t.limitMs = 5000;
  t.countUpMs = 1;
  t.connectTimeoutMs = 500;
  return t;
}

class AddDevExtTest : public ::testing::Test {
 protected:
  // Needs VYR_SOURCE_DIR in the environment to find the language packs. English is loaded because
  // the tests compare English texts.
  void SetUp() override {
    EnsureQtApp();
    fs::create_directories(env_.res() + "/lang");
    for (const char* pack : {"1033.lng", "2052.lng"}) {
      fs::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/" + pack,
                    env_.res() + "/lang/" + pack, fs::copy_options::overwrite_existing);
    }
    lang_.LoadLanguages(1033);
    image_ = env_.root() + "/fw.tgz";
    // The fixed seed gives the same 307200 bytes on each run, and random content makes a lost or
    // swapped block show up in the comparison.
    std::mt19937 rng(5);
    packet_.resize(300 * 1024);
    for (char& c : packet_) c = static_cast<char>(rng());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before a dialog opens it.
    std::ofstream(image_, std::ios::binary) << packet_;
    SetMessageBoxHook([this](const QString& text, QMessageBox::StandardButtons) {
      boxes_.push_back(text.toStdString());
      return QMessageBox::Ok;
    });
  }
  // The hook holds a pointer to this fixture and must be gone before the fixture is.
  void TearDown() override { SetMessageBoxHook({}); }

  static std::string Comment(CAddDevExtDlg& dlg, int row) { return dlg.List()->topLevelItem(row)->text(4).toStdString(); }
  static void Start(CAddDevExtDlg& dlg, const std::string& path) {
    dlg.findChild<QLineEdit*>("1101")->setText(QString::fromStdString(path));
    QTest::mouseClick(dlg.findChild<QPushButton*>("1134"), Qt::LeftButton);
  }

  ClientEnv env_;
  CLangMan lang_;
  std::string image_;
  std::string packet_;
  std::vector<std::string> boxes_;
};

TEST_F(AddDevExtTest, ThreeCamerasUpgradeAtOnceEachInItsRow) {
  UpgradeSink first("127.0.0.2", 0);
  ASSERT_TRUE(first.ok());
  // The system picks a free port for the first sink, and the other two then bind the same number
  // on their own addresses.
  const int port = first.port();
  UpgradeSink second("127.0.0.3", port), third("127.0.0.4", port);
  ASSERT_TRUE(second.ok() && third.ok());
  CAddDevExtDlg dlg(nullptr, lang_, FactoryLogin(), Fast(port));
  dlg.AddDevice("gate", "127.0.0.2", "ID-2");
  dlg.AddDevice("yard", "127.0.0.3", "ID-3");
  dlg.AddDevice("hall", "127.0.0.4", "ID-4");
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Upgrade");
  EXPECT_EQ(dlg.findChild<QLineEdit*>("1051")->text(), "admin");
  EXPECT_EQ(dlg.findChild<QLineEdit*>("1052")->text(), "plove");
  ASSERT_EQ(dlg.List()->topLevelItemCount(), 3);
  EXPECT_EQ(dlg.List()->headerItem()->text(2), "ID");
  Start(dlg, image_);
  EXPECT_FALSE(dlg.findChild<QPushButton*>("1134")->isEnabled());  // no second set meanwhile
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.AllThreadsDone(); }, 20000));
  // Delivers what is still queued for the window after the threads end, so the rows show their
  // final text.
  QApplication::processEvents();
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Comment(dlg, row), "Upgrade Success") << row;
  // Compared inside EXPECT_TRUE so that a mismatch does not print 300 KiB of binary.
  for (UpgradeSink* s : {&first, &second, &third}) EXPECT_TRUE(s->received() == packet_);
  EXPECT_TRUE(dlg.findChild<QPushButton*>("1134")->isEnabled());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(AddDevExtTest, RefusedCameraAndUnreadableFiles) {
  // A bound port that does not listen: connects are refused.
  int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.5", &a.sin_addr);
  // Bound with port 0 and never put into listen: the socket reserves the number, so no other
  // program can start answering there during the test.
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  CAddDevExtDlg dlg(nullptr, lang_, FactoryLogin(), Fast(PortOf(closed)));
  dlg.AddDevice("gone", "127.0.0.5", "ID-5");
  dlg.show();
  // An empty path, a directory and a missing file. Each must be turned down before an upload
  // begins, so IsUpgrading() is already checked when the click returns.
  for (const std::string& bad : {std::string(), env_.root(), env_.root() + "/missing.tgz"}) {
    Start(dlg, bad);
    EXPECT_FALSE(dlg.IsUpgrading()) << bad;
  }
  // No file chosen at all asks for one; a path that cannot be read is named.
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Choose the packet file (*.tgz) first.",
                                              "Load File Failed\n" + env_.root(),
                                              "Load File Failed\n" + env_.root() + "/missing.tgz"}));
  EXPECT_EQ(Comment(dlg, 0), "");
  // The same dialog must still accept a good file after the three refusals.
  Start(dlg, image_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.AllThreadsDone(); }, 10000));
  QApplication::processEvents();
  EXPECT_EQ(Comment(dlg, 0), "Connect Failed");
  close(closed);
}

// Every text of the window, and its messages, in the pack's language.
TEST_F(AddDevExtTest, TextsFollowTheLanguage) {
  struct Case {
    int lcid;
    const char* select;
    const char* upgrade;
    const char* choose;
  } cases[] = {
      {1033, "File Select", "Upgrade", "Choose the packet file (*.tgz) first."},
      {2052, "选择文件", "升级", "请先选择升级文件（*.tgz）。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcid);
    ASSERT_EQ(lang_.LoadLanguages(c.lcid), 1);
    boxes_.clear();
    // Port 1 is never contacted, because the empty path ends the start at the message box.
    CAddDevExtDlg dlg(nullptr, lang_, FactoryLogin(), Fast(1));
    dlg.AddDevice("gate", "127.0.0.9", "ID-9");
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.findChild<QPushButton*>("3102")->text().toStdString(), c.select);
    EXPECT_EQ(dlg.findChild<QPushButton*>("1134")->text().toStdString(), c.upgrade);
    EXPECT_EQ(clienttest::LanguageFaults(&dlg, c.lcid), std::vector<std::string>{});
    Start(dlg, "");
    EXPECT_EQ(boxes_, std::vector<std::string>{c.choose});
  }
  lang_.LoadLanguages(1033);
}

TEST_F(AddDevExtTest, VersionReportsFillTheirRowOnly) {
  CAddDevExtDlg dlg(nullptr, lang_);
  dlg.AddDevice("gate", "10.0.0.2", "ID-2");
  dlg.OnDeviceVersion("early", "1.1.1.1", "ID-2", "V0", "0");  // before the list exists: ignored
  dlg.InitDialogContent();
  // An id that is in no row changes nothing and adds no row.
  dlg.OnDeviceVersion("other", "10.0.0.9", "ID-9", "V9", "0");
  EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), "gate");
  EXPECT_EQ(dlg.List()->topLevelItem(0)->text(3), "");
  // The row is matched by id alone: name and address both differ here, and both are overwritten.
  dlg.OnDeviceVersion("gate 2", "10.0.0.3", "ID-2", "V2.1.0", "1");
  EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), "gate 2");
  EXPECT_EQ(dlg.List()->topLevelItem(0)->text(1), "10.0.0.3");
  EXPECT_EQ(dlg.List()->topLevelItem(0)->text(3), "V2.1.0");
}

TEST_F(AddDevExtTest, ClosingMidUploadStopsTheThreads) {
  UpgradeSink stalled("127.0.0.2", 0, /*read=*/false);
  ASSERT_TRUE(stalled.ok());
  // More than the loopback buffers hold: the upload waits on a full socket.
  std::ofstream(image_, std::ios::binary | std::ios::trunc) << std::string(64 << 20, 'x');
  // Held by pointer so that the test decides when the dialog is destroyed.
  auto dlg = std::make_unique<CAddDevExtDlg>(nullptr, lang_, FactoryLogin(), Fast(stalled.port()));
  dlg->AddDevice("gate", "127.0.0.2", "ID-2");
  dlg->show();
  Start(*dlg, image_);
  // Waiting for this text makes sure the close hits a running upload and not one that has yet to
  // connect.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Comment(*dlg, 0) == "Uploading..."; }, 10000));
  dlg.reset();  // joins the thread stuck on a full socket
  // Getting here is the check: if the dialog failed to break off the blocked send, the reset above
  // would not return.
  SUCCEED();
}

}  // namespace

// The NVR record download dialog against the loopback fake NVR: login and
// channels, the record search with its checks and its 512-record cap, and
// downloads that the fake NVR sends back over the data connection from an
// ffmpeg clip; the MP4 files are checked with ffprobe.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DownloadRecord.h"
#include "client/ui/file_dialog_probe.h"
#include "support/scoped_tz.h"
#include "NvrPlaybackPorts.h"
#include "livehost.h"
#include "platform/netif.h"
#include "platform/qt/qtwinmsg.h"
#include "support/fake_nvr.h"
#include "support/media_fixtures.h"
#include "support/playback_env.h"
#include "support/wait.h"

namespace fs = std::filesystem;
using media_fixtures::Bytes;

namespace {

constexpr char kNvrAddress[] = "127.0.0.7";
// The fake answers each of these commands with the command number plus one.
constexpr uint16_t kDeviceInfo = 0x05, kQuery = 0x10F, kDownload = 0x111;
constexpr int kRecordBytes = 48;

// Writes little-endian over bytes that exist already: the string must reach at least to at + 4.
void PutU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t GetU32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // The cast to an unsigned byte matters: a char of 0x80 or more would otherwise be sign-extended
  // and spoil the higher bytes.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// One record as it travels: begin at 4, end at 8, type at 40 and the size in KB at 44, the rest
// left zero. The size is a float whose bits are copied unchanged into the last word. The same 48
// bytes must come back in the download request.
std::string Record(uint32_t begin, uint32_t end, int type, float sizeKb) {
  std::string r(kRecordBytes, '\0');
  PutU32(r, 0, 77);
  PutU32(r, 4, begin);
  PutU32(r, 8, end);
  PutU32(r, 40, static_cast<uint32_t>(type));
  uint32_t word;
  memcpy(&word, &sizeKb, 4);
  PutU32(r, 44, word);
  return r;
}

// A query's answer is a flag, the record count and the records back to back. The flag is 1 on the
// last page and 0 when more follow.
std::string Page(uint32_t last, const std::vector<std::string>& records) {
  std::string body(8, '\0');
  PutU32(body, 0, last);
  PutU32(body, 4, static_cast<uint32_t>(records.size()));
  for (const std::string& r : records) body += r;
  return body;
}

// The frames an NVR sends for a clip: video access units 40 ms apart, and
// with audio a 320-byte G.711 frame beside each.
std::string FrameStream(const std::vector<Bytes>& units, int videoType, bool audio) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char stamp[32];
    // The stamp is in seconds with three decimals, so the frame at index 1 gets 5000.040.
    snprintf(stamp, sizeof stamp, "%.3f", 5000.0 + 0.04 * static_cast<double>(i));
    const std::string data(units[i].begin(), units[i].end());
    out += "SUCCESS:videotype=" + std::to_string(videoType) + ";framesize=" + std::to_string(data.size()) +
           ";stamptime=" + stamp + ";" + data;
    if (audio) {
      // At G.711's 8000 one-byte samples a second, 320 bytes last 40 ms, as long as the video
      // frame beside them. That keeps both tracks equally long.
      out += "SUCCESS:videotype=2;framesize=320;stamptime=" + std::string(stamp) + ";" + std::string(320, '\x55');
    }
  }
  return out;
}

// Connects from `from` to the dialog's data port and sends the bytes, then
// (unless told not to) the end marker in a send of its own.
bool SendRecording(const char* from, uint16_t port, const std::string& bytes, bool marker) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
  // Binding before connecting fixes the source address the dialog sees. The local port stays zero,
  // so the system picks one.
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
  for (size_t at = 0; ok && at < bytes.size();) {
    // A send may take fewer bytes than offered, so the position moves by what was taken. A failed
    // send clears ok, which ends the loop and skips the marker.
    const ssize_t n = send(fd, bytes.data() + at, std::min<size_t>(bytes.size() - at, 50000), MSG_NOSIGNAL);
    ok = n > 0;
    at += n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (ok && marker) ok = send(fd, "Down Load Record Success", 24, MSG_NOSIGNAL) == 24;
  // The dialog ends the transfer; closing first would end it too early.
  char c;
  if (ok && marker) recv(fd, &c, 1, 0);
  close(fd);
  return ok;
}

struct Probe {
  std::string codec;
  int width = 0, height = 0;
  std::string audio;
  long videoFrames = 0;
  double videoSeconds = 0, audioSeconds = 0;
};

// ffprobe's view of the file; empty codec when it refused it.
Probe ProbeFile(const std::string& path, const std::string& scratch) {
  Probe p;
  const std::string out = scratch + ".probe";
  // With -count_frames ffprobe reads the whole stream and fills nb_read_frames, so the frame count
  // comes from the data and not from the file's header.
  if (media_fixtures::Run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                           "stream=codec_type,codec_name,width,height,nb_read_frames,duration", "-of", "default",
                           "-o", out, path}) != 0) {
    return p;
  }
  std::ifstream in(out);
  std::map<std::string, std::string> s;
  for (std::string line; std::getline(in, line);) {
    // The output is key=value lines between stream tags. They are gathered until the closing tag,
    // so the order of the keys does not matter, and then dropped so that a video stream's width
    // cannot leak into the audio stream.
    if (line == "[/STREAM]") {
      if (s["codec_type"] == "video") {
        p.codec = s["codec_name"];
        p.width = atoi(s["width"].c_str());
        p.height = atoi(s["height"].c_str());
        p.videoSeconds = atof(s["duration"].c_str());
        p.videoFrames = atol(s["nb_read_frames"].c_str());
      } else if (s["codec_type"] == "audio") {
        p.audio = s["codec_name"];
        p.audioSeconds = atof(s["duration"].c_str());
      }
      s.clear();
    } else if (const size_t eq = line.find('='); eq != std::string::npos) {
      s[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return p;
}

// Runs the dialog on the test thread against a scripted NVR. Tests set the pages, refusals and
// sender beforehand; Answer plays them back and records the request bodies for the checks. What
// both sides touch is guarded by mu_, and worker_ and release_ are atomic because they are waited
// for across threads.
class DownloadRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nvr_.ok());
    dir_ = media_fixtures::MakeTempDir("download");
    nvrports::SetLoginPortForTest(nvr_.port());
    // Zero lets the system choose the data port, so tests do not collide with a port in use. The
    // senders learn it from WaitListenPort.
    nvrports::SetDownloadDataPortForTest(0);
    platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
      platform::Adapter lo;
      lo.name = "lo";
      lo.addresses = {{"0.0.0.0", "0.0.0.0"}, {"127.0.0.1", "255.0.0.0"}};
      out->assign(1, lo);
      return 0;
    });
    nvr_.SetHandler([this](const FakeNvr::Request& r) { return Answer(r); });
  }
  void TearDown() override {
    // The dialog goes first, and its worker with it, while the fake NVR can still answer.
    dialog_.reset();
    // The fake's senders may still wait to be let go: they are joined before
    // anything they read goes.
    release_ = true;
    std::vector<std::thread> senders;
    {
      std::lock_guard<std::mutex> lock(mu_);
      senders.swap(senders_);
    }
    for (std::thread& t : senders) t.join();
    // These overrides are not part of the fixture and would reach into the next test if they
    // stayed.
    platform::SetAdapterSource(nullptr);
    nvrports::SetLoginPortForTest(nvrports::kLoginPort);
    nvrports::SetDownloadDataPortForTest(nvrports::kDownloadDataPort);
    media_fixtures::RemoveTree(dir_);
  }

  std::vector<FakeNvr::Step> Answer(const FakeNvr::Request& r) {
    std::lock_guard<std::mutex> lock(mu_);
    switch (r.header.command) {
      case kDeviceInfo: {
        std::string info(132, '\0');
        // The channel count sits in the third byte of the device information; the dialog fills its
        // channel list from it.
        info[2] = static_cast<char>(channels_);
        return {{FakeNvr::Frame(kDeviceInfo + 1, 0, info)}};
      }
      case kQuery: {
        queries_.push_back(r.body);
        // With no pages set the query is refused with status 1, which is not the same as a page
        // with zero records.
        if (pages_.empty()) return {{FakeNvr::Frame(kQuery + 1, 1, "")}};
        // The first query of the test gets the first page, the second the next, and the last page
        // repeats: with one page, query 2 gives min(2, 1) - 1 = 0. Queries are counted from the
        // start of the test and not from the last search.
        const std::string page = pages_[std::min(queries_.size(), pages_.size()) - 1];
        return {{FakeNvr::Frame(kQuery + 1, 0, page)}};
      }
      case kDownload: {
        requests_.push_back(r.body);
        if (refuseDownloads_ > 0) {
          --refuseDownloads_;
          return {{FakeNvr::Frame(kDownload + 1, 1, "")}};
        }
        if (send_) {
          // The worker is inside this request: it outlives the call.
          vyrtest::WaitUntil([&] { return worker_.load() != nullptr; });
          // The wait for worker_ and this one both run with mu_ held. The test thread must
          // therefore not take mu_ between OnDownload and setting worker_, or the request would
          // stall until the wait times out.
          const uint16_t port = worker_.load()->WaitListenPort(5000);
          // The transfer gets its own thread so that the reply below goes out first and is not
          // held up by the recording. It works on copies of the sender and the body.
          senders_.emplace_back([send = send_, body = r.body, port] { send(body, port); });
        }
        return {{FakeNvr::Frame(kDownload + 1, 0, "")}};
      }
      default:
        return {{FakeNvr::Reply(r, 0)}};
    }
  }

  DownloadRecord& Open() {
    dialog_ = std::make_unique<DownloadRecord>();
    dialog_->SetCamera(kNvrAddress, "admin", "secret");
    // Both hooks read the fixture when they are called, so a test may set folder_ after Open().
    dialog_->askFolder = [this] { return folder_; };
    dialog_->openFolder = [this](const std::string& f) { opened_.push_back(f); };
    dialog_->InitDialog();
    return *dialog_;
  }
  // The controls carry their dialog number as object name. A wrong number or widget type gives
  // null.
  template <typename W>
  W* Control(int id) {
    return dialog_->findChild<W*>(QString::number(id));
  }
  QTreeWidget* List() { return Control<QTreeWidget>(3112); }
  void SetRange(const QString& begin, const QString& end) {
    Control<QLineEdit>(1101)->setText(begin);
    Control<QLineEdit>(3118)->setText(end);
  }
  void Pump() {
    platform::qt::PumpNow();
    QApplication::processEvents();
  }
  // Searches a day with the given pages and ticks the rows.
  void Listed(const std::vector<std::string>& records, std::initializer_list<int> ticked) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The page is flagged as the last one, so the search ends after a single query.
      pages_ = {Page(1, records)};
    }
    dialog_->OnSearch();
    for (int row : ticked) List()->topLevelItem(row)->setCheckState(0, Qt::Checked);
  }
  void StartDownload() {
    dialog_->OnDownload();
    // The request can reach the fake before this line runs, which is why Answer waits for the
    // pointer.
    worker_ = dialog_->Worker();
  }
  std::vector<std::string> Queries() {
    std::lock_guard<std::mutex> lock(mu_);
    return queries_;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  // Until no job waits or runs, and the rows show what the worker told them
  // (it queues a job's last word before it takes the next).
  bool WaitIdle() {
    const bool idle = vyrtest::WaitUntil(
        [&] {
          // The worker's messages are delivered on this thread, so the rows change only while the
          // wait pumps.
          Pump();
          return dialog_->Worker() != nullptr && !dialog_->Worker()->HasJobs();
        },
        30000);
    // Delivers what was queued between the last pump and the moment HasJobs turned false.
    Pump();
    return idle;
  }
  std::string Status(int row) { return List()->topLevelItem(row)->text(DownloadRecord::kColStatus).toStdString(); }

  ScopedTz zone_{kTestZones[1]};  // local dates, in a zone with summer time
  PlaybackEnv env_;
  FakeNvr nvr_{kNvrAddress};
  std::string dir_;
  // What the folder question answers; empty stands for a cancelled choice.
  std::string folder_;
  std::unique_ptr<DownloadRecord> dialog_;
  // Points into the dialog's worker, which the dialog owns, so it is stale once the dialog is
  // gone.
  std::atomic<NvrDownloadWorker*> worker_{nullptr};
  std::vector<std::string> opened_;
  std::mutex mu_;
  int channels_ = 4;                       // guarded by mu_
  std::vector<std::string> pages_;         // guarded by mu_
  std::vector<std::string> queries_;       // guarded by mu_
  std::vector<std::string> requests_;      // guarded by mu_
  int refuseDownloads_ = 0;                // guarded by mu_
  std::function<void(const std::string& request, uint16_t port)> send_;  // set before downloads
  std::vector<std::thread> senders_;       // guarded by mu_; joined in TearDown
  std::atomic<bool> release_{false};       // lets senders that hold their connection go
  // Midnight in the test zone. It has to be declared after zone_, since members are built in the
  // order of declaration.
  const uint32_t day_ = static_cast<uint32_t>(ScopedTz::Local(2026, 7, 15, 0, 0, 0));
};

TEST_F(DownloadRecordTest, LogsInListsTheChannelsAndFindsTheLocalAddress) {
  DownloadRecord& dlg = Open();
  EXPECT_TRUE(dlg.IsLoggedIn());
  EXPECT_TRUE(env_.alerts.empty());
  QComboBox* channels = Control<QComboBox>(3115);
  ASSERT_EQ(channels->count(), 4);
  EXPECT_EQ(channels->itemText(3), "4");
  EXPECT_EQ(channels->currentIndex(), 0);
  EXPECT_EQ(dlg.LocalAddress(), "127.0.0.1");
  const std::string begin = Control<QLineEdit>(1101)->text().toStdString();
  // A full date and time takes 19 characters, the first 10 of them the date. Comparing with the
  // begin's own date keeps the check independent of the day the test runs on.
  ASSERT_EQ(begin.size(), 19u);
  EXPECT_EQ(begin.substr(10), " 00:00:00");
  EXPECT_EQ(Control<QLineEdit>(3118)->text().toStdString(), begin.substr(0, 10) + " 23:59:59");
  EXPECT_EQ(Control<QComboBox>(3117)->currentText().toStdString(), LiveString(4077));
  // The list under the range and the buttons under the list; its columns as
  // wide as the dialog's template has them.
  dlg.show();
  // The geometry below is settled only once the dialog has been shown and its events served.
  Pump();
  const QImage picture = dlg.grab().toImage();
  EXPECT_FALSE(picture.isNull());
  QTreeWidget* list = List();
  EXPECT_GT(list->geometry().top(), Control<QLineEdit>(3118)->geometry().bottom());
  EXPECT_LT(list->geometry().bottom(), Control<QPushButton>(3110)->geometry().top());
  const int widths[] = {55, 90, 170, 165, 165, 90, 80};
  for (int c = 0; c < DownloadRecord::kColumns; ++c) EXPECT_EQ(list->columnWidth(c), widths[c]) << c;
  EXPECT_EQ(list->headerItem()->text(DownloadRecord::kColFile).toStdString(), LiveString(4059));
  dlg.hide();

  FakeNvr refusing("127.0.0.8");
  refusing.SetLogin(FakeNvr::Login::kRefuse);
  // From here on logins go to the second fake; the first dialog has already logged in.
  nvrports::SetLoginPortForTest(refusing.port());
  DownloadRecord other;
  other.SetCamera("127.0.0.8", "admin", "wrong");
  other.InitDialog();
  EXPECT_FALSE(other.IsLoggedIn());
  EXPECT_EQ(env_.alerts, std::vector<std::string>{LiveString(4081)});
  EXPECT_EQ(other.findChild<QComboBox*>("3115")->count(), 0);

  // A camera of its own: the failed login says that records come from an NVR.
  env_.alerts.clear();
  DownloadRecord camera;
  camera.SetCamera("127.0.0.8", "admin", "admin");
  camera.fromNvr = false;
  camera.InitDialog();
  EXPECT_FALSE(camera.IsLoggedIn());
  ASSERT_EQ(env_.alerts.size(), 1u);
  EXPECT_EQ(env_.alerts[0], LiveString(4081) + ": " + LiveString(4205));
  EXPECT_NE(env_.alerts[0].find("downloaded from an NVR"), std::string::npos) << env_.alerts[0];
}

TEST_F(DownloadRecordTest, SearchChecksTheRangeThenListsTheRecords) {
  Open();
  struct Case {
    QString begin, end;
    int alert;
  } refused[] = {
      {"2026-07-15 00:00:00", "2026-07-16 00:00:00", 4068},
      {"2026-07-15 10:00:00", "2026-07-15 09:59:59", 4069},
  };
  // The first range ends at the very start of the next day, and that alone is refused. The second
  // ends one second before it begins.
  for (const Case& c : refused) {
    SetRange(c.begin, c.end);
    dialog_->OnSearch();
    EXPECT_EQ(env_.alerts.back(), LiveString(c.alert));
  }
  SetRange("2026-07-15 8:00", "2026-07-15 09:59:59");
  dialog_->OnSearch();
  EXPECT_EQ(env_.alerts.back(), LiveString(4061) + ": 2026-07-15 8:00");
  // None of the three refused ranges got as far as a query.
  EXPECT_TRUE(Queries().empty());

  SetRange("2026-07-15 08:00:00", "2026-07-15 20:00:00");
  // Index 2 is channel 3: the query carries the zero-based 2, while the list names the record CH3.
  Control<QComboBox>(3115)->setCurrentIndex(2);
  Control<QComboBox>(3117)->setCurrentIndex(5);  // AI
  Listed({Record(day_ + 8 * 3600, day_ + 9 * 3600, 1, 2048.0f), Record(day_ + 9 * 3600, day_ + 9 * 3600 + 5, 9, 512.5f),
          Record(day_ + 10 * 3600, day_ + 11 * 3600, 7, 0.0f)},
         {});
  ASSERT_EQ(Queries().size(), 1u);
  const std::string q = Queries()[0];
  ASSERT_EQ(q.size(), 24u);
  EXPECT_EQ(GetU32(q, 0), 2u);
  EXPECT_EQ(GetU32(q, 4), 3584u);
  EXPECT_EQ(GetU32(q, 8), day_ + 8 * 3600);
  EXPECT_EQ(GetU32(q, 12), day_ + 20 * 3600);
  // This word is 1 in the first query of a search and 0 in a follow-up, as the paging test checks.
  EXPECT_EQ(GetU32(q, 16), 1u);
  EXPECT_EQ(GetU32(q, 20), 1u);
  ASSERT_EQ(List()->topLevelItemCount(), 3);
  QTreeWidgetItem* row = List()->topLevelItem(1);
  // The number counts from 1, the name joins the channel with the begin time, and 512.5 KB / 1024
  // gives 0.50M.
  const std::vector<std::string> want = {"2",
                                         LiveString(4076),
                                         "CH3-20260715-090000",
                                         "2026-07-15 09:00:00",
                                         "2026-07-15 09:00:05",
                                         "0.50M",
                                         LiveString(4064)};
  for (int c = 0; c < DownloadRecord::kColumns; ++c) EXPECT_EQ(row->text(c).toStdString(), want[c]) << c;
  EXPECT_EQ(List()->topLevelItem(0)->text(1).toStdString(), LiveString(4073));
  EXPECT_EQ(List()->topLevelItem(2)->text(1).toStdString(), LiveString(4072));

  // Nothing found, and a query the NVR refuses.
  Listed({}, {});
  // An empty page is a successful answer: it clears the old rows and has its own alert, different
  // from that of a refused query.
  EXPECT_EQ(env_.alerts.back(), LiveString(4079));
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  {
    std::lock_guard<std::mutex> lock(mu_);
    pages_.clear();
  }
  dialog_->OnSearch();
  EXPECT_EQ(env_.alerts.back(), LiveString(4080));
}

TEST_F(DownloadRecordTest, PagesAreJoinedUpToFiveHundredAndTwelveRecords) {
  Open();
  SetRange("2026-07-15 00:00:00", "2026-07-15 23:59:59");
  std::vector<std::string> block;
  // One record a minute, so a row's begin time tells which record of its page it is.
  for (int i = 0; i < 300; ++i) block.push_back(Record(day_ + i * 60, day_ + i * 60 + 59, 1, 10.0f));
  {
    // Every page says more follow: the cap ends the asking.
    std::lock_guard<std::mutex> lock(mu_);
    pages_ = {Page(0, block)};
  }
  dialog_->OnSearch();
  EXPECT_EQ(List()->topLevelItemCount(), DownloadRecord::kMaxRecords);
  // Two pages of 300 already exceed the cap of 512, so there is no third query although the page
  // still promises more.
  ASSERT_EQ(Queries().size(), 2u);
  EXPECT_EQ(GetU32(Queries()[1], 16), 0u);
  // Row 511 less the 300 of the first page is index 211, and 211 minutes after midnight is 03:31.
  EXPECT_EQ(List()->topLevelItem(511)->text(2).toStdString(), "CH1-20260715-033100");  // record 211 of the 2nd page
}

TEST_F(DownloadRecordTest, TicksAllInvertsAndRefusesWithoutATickOrAFolder) {
  Open();
  Listed({Record(day_, day_ + 60, 1, 1.0f), Record(day_ + 60, day_ + 120, 1, 1.0f), Record(day_ + 120, day_ + 180, 1, 1.0f)},
         {1});
  // Only the middle row was ticked, so inverting leaves the two outer ones.
  Control<QCheckBox>(3121)->click();  // invert
  std::vector<int> states;
  for (int i = 0; i < 3; ++i) states.push_back(List()->topLevelItem(i)->checkState(0) == Qt::Checked);
  EXPECT_EQ(states, (std::vector<int>{1, 0, 1}));
  Control<QCheckBox>(3005)->click();  // all: ticked
  Control<QCheckBox>(3005)->click();  // all: none
  for (int i = 0; i < 3; ++i) EXPECT_EQ(List()->topLevelItem(i)->checkState(0), Qt::Unchecked);

  folder_ = "";  // cancelled: nothing
  dialog_->OnDownload();
  EXPECT_EQ(env_.alerts.size(), 0u);
  // Nothing is ticked in this try or the next, yet the alerts differ: the folder is judged before
  // the ticks. Neither try creates a worker.
  folder_ = "/tmp";
  dialog_->OnDownload();
  EXPECT_EQ(env_.alerts.back(), LiveString(4067));
  folder_ = dir_;
  dialog_->OnDownload();
  EXPECT_EQ(env_.alerts.back(), LiveString(4070));
  EXPECT_EQ(dialog_->Worker(), nullptr);
  dialog_->OnOpenFolder();
  EXPECT_EQ(env_.boxes, std::vector<std::string>{LiveString(4070)});

  // Qt's folder dialog opens where the console says (the record folder).
  dialog_->askFolder = nullptr;
  dialog_->startFolder = dir_;
  FileDialogProbe probe;
  dialog_->OnDownload();
  EXPECT_EQ(probe.folder, dir_);
}

struct ClipCase {
  const char* encoder;
  int videoType;
  int width, height;
  bool audio;
  const char* codec;
};

// Joins the dialog fixture with a parameter, so that the same download runs once for each codec.
class DownloadClipTest : public DownloadRecordTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(DownloadClipTest, TheRecordingBecomesAPlayableMp4) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const ClipCase& c = GetParam();
  const std::string clip = dir_ + "/clip.es";
  // Fifty frames at 25 a second last two seconds, which matches the 40 ms steps of the stamps
  // FrameStream writes.
  ASSERT_TRUE(media_fixtures::MakeClip({c.encoder, c.width, c.height, 50, 25}, clip));
  const std::vector<Bytes> units = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(clip), c.videoType == 13);
  ASSERT_EQ(units.size(), 50u);
  const std::string stream = FrameStream(units, c.videoType, c.audio);
  send_ = [stream](const std::string&, uint16_t port) { SendRecording(kNvrAddress, port, stream, true); };

  Open();
  folder_ = dir_ + "/out";
  fs::create_directories(folder_);
  // The listed size is the true length of the stream, as the dialog measures progress against it.
  const float sizeKb = static_cast<float>(stream.size()) / 1024.0f;
  Listed({Record(day_ + 3600, day_ + 3602, 2, sizeKb)}, {0});
  StartDownload();
  ASSERT_TRUE(WaitIdle());
  const std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request starts with the address to connect back to, as zero-ended text in a field of 16
  // bytes. The chosen record follows, byte for byte as it was listed.
  EXPECT_EQ(std::string(requests[0].c_str()), "127.0.0.1");
  EXPECT_EQ(requests[0].substr(16), Record(day_ + 3600, day_ + 3602, 2, sizeKb));
  EXPECT_EQ(Status(0), LiveString(4065));
  // A finished row loses its tick, so another click on download would not fetch it again.
  EXPECT_EQ(List()->topLevelItem(0)->checkState(0), Qt::Unchecked);

  const std::string mp4 = folder_ + "/CH1-20260715-010000.mp4";
  ASSERT_TRUE(fs::exists(mp4));
  const Probe p = ProbeFile(mp4, dir_ + "/p");
  EXPECT_EQ(p.codec, c.codec);
  EXPECT_EQ(p.width, c.width);
  EXPECT_EQ(p.height, c.height);
  EXPECT_EQ(p.videoFrames, 50);
  if (c.audio) {
    EXPECT_EQ(p.audio, "pcm_mulaw");
    // Audio and video cover the same two seconds.
    EXPECT_NEAR(p.audioSeconds, p.videoSeconds, 0.1);
  }
  dialog_->OnOpenFolder();
  EXPECT_EQ(opened_, std::vector<std::string>{folder_});
}

// 330 by 186 is no multiple of 8, so H.265 codes a larger picture and crops it. The size in the
// file must be the cropped one.
INSTANTIATE_TEST_SUITE_P(Codecs, DownloadClipTest,
                         ::testing::Values(ClipCase{"libx264", 12, 320, 240, true, "h264"},
                                           ClipCase{"libx265", 13, 330, 186, false, "hevc"}),
                         [](const auto& info) { return std::string(info.param.codec); });

TEST_F(DownloadRecordTest, ExistingNamesGetSuffixesAndOnlyTheNvrMayDeliver) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string clip = dir_ + "/clip.es";
  ASSERT_TRUE(media_fixtures::MakeClip({"libx264", 160, 120, 10, 10}, clip));
  const std::string stream = FrameStream(media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(clip), false), 12, false);
  send_ = [stream](const std::string&, uint16_t port) {
    // A stranger connects first; had its bytes been taken, the NVR's
    // recording would never arrive.
    SendRecording("127.0.0.9", port, "SUCCESS:garbage", false);
    SendRecording(kNvrAddress, port, stream, true);
  };
  Open();
  folder_ = dir_;
  // Both the plain name and its first alternative are taken. The suffix is added to the name last
  // tried, so the file becomes -1-1 and not -2.
  for (const char* name : {"CH1-20260715-000000.mp4", "CH1-20260715-000000-1.mp4"}) {
    std::ofstream(dir_ + "/" + name) << "kept";
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    refuseDownloads_ = 2;  // asked again until the NVR takes it
  }
  Listed({Record(day_, day_ + 60, 1, 100.0f)}, {0});
  StartDownload();
  ASSERT_TRUE(WaitIdle());
  // Two refusals and the request that was taken.
  EXPECT_EQ(Requests().size(), 3u);
  EXPECT_EQ(ClientEnv::ReadFile(dir_ + "/CH1-20260715-000000.mp4"), "kept");
  EXPECT_EQ(ClientEnv::ReadFile(dir_ + "/CH1-20260715-000000-1.mp4"), "kept");
  EXPECT_EQ(ProbeFile(dir_ + "/CH1-20260715-000000-1-1.mp4", dir_ + "/p").videoFrames, 10);
  EXPECT_EQ(dialog_->Worker()->CurrentPath(), dir_ + "/CH1-20260715-000000-1-1.mp4");
}

TEST_F(DownloadRecordTest, ABusyDataPortDropsTheJobsAndTheNextDownloadListensAgain) {
  // Another program holds the port the NVR would connect to.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Address and port stay zero, so the system picks a free port on every interface; getsockname
  // then tells which one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  socklen_t length = sizeof addr;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length);
  nvrports::SetDownloadDataPortForTest(ntohs(addr.sin_port));
  Open();
  folder_ = dir_;
  Listed({Record(day_, day_ + 60, 1, 1.0f)}, {0});
  StartDownload();
  ASSERT_TRUE(WaitIdle());
  // Zero means that the worker is not listening. The job was dropped before the NVR was asked for
  // anything.
  EXPECT_EQ(worker_.load()->WaitListenPort(0), 0);
  EXPECT_TRUE(Requests().empty());
  close(holder);
  nvrports::SetDownloadDataPortForTest(0);
  // The row has kept its tick after the dropped job, so the same record is asked for again.
  StartDownload();
  EXPECT_NE(worker_.load()->WaitListenPort(10000), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return Requests().size() == 1; }));
}

TEST_F(DownloadRecordTest, ASilentNvrEndsTheTransferWithTheFileKeptAndThePercentShown) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string clip = dir_ + "/clip.es";
  ASSERT_TRUE(media_fixtures::MakeClip({"libx264", 160, 120, 10, 10}, clip));
  const std::string stream = FrameStream(media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(clip), false), 12, false);
  send_ = [this, stream](const std::string&, uint16_t port) {
    // Half of what was announced, then silence with the connection open.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, peer{};
    local.sin_family = peer.sin_family = AF_INET;
    inet_pton(AF_INET, kNvrAddress, &local.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    peer.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
      send(fd, stream.data(), stream.size(), MSG_NOSIGNAL);
      // The connection is held open so that the silence ends the transfer and not a close from the
      // peer.
      vyrtest::WaitUntil([this] { return release_.load(); }, 30000);
    }
    close(fd);
  };
  Open();
  folder_ = dir_;
  // Twice the real length is announced, so the stream that arrives is half of it.
  const float sizeKb = static_cast<float>(stream.size()) * 2 / 1024.0f;
  Listed({Record(day_, day_ + 60, 1, sizeKb)}, {0});
  StartDownload();
  ASSERT_TRUE(WaitIdle());
  release_ = true;
  const int64_t expected = static_cast<int64_t>(sizeKb * 1024.0f);
  // The expected percentage uses whole numbers and takes the hundredth first: 100000 bytes of
  // 200000 give 100000 / 2000 = 50.
  EXPECT_EQ(Status(0), std::to_string(static_cast<int64_t>(stream.size()) / (expected / 100)) + " %");
  EXPECT_EQ(ProbeFile(dir_ + "/CH1-20260715-000000.mp4", dir_ + "/p").videoFrames, 10);
}

TEST_F(DownloadRecordTest, ClosingWithJobsLeftAsksFirst) {
  // This sender never connects, which leaves the first job waiting and the second in the queue.
  send_ = [this](const std::string&, uint16_t) { vyrtest::WaitUntil([this] { return release_.load(); }, 30000); };
  Open();
  folder_ = dir_;
  Listed({Record(day_, day_ + 60, 1, 1.0f), Record(day_ + 60, day_ + 120, 1, 1.0f)}, {0, 1});
  // With no jobs the answer is yes without a question; the single box counted below confirms it.
  EXPECT_TRUE(dialog_->ConfirmClose());
  StartDownload();
  dialog_->show();
  // The first close is answered with no and must leave the dialog open, the second with yes.
  env_.boxAnswer = false;
  dialog_->close();
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(env_.boxes, std::vector<std::string>{LiveString(4071)});  // asked once
  env_.boxAnswer = true;
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  // Destroying the dialog ends the worker while it waits for the NVR.
  dialog_.reset();
  // The worker is gone with the dialog, so the pointer must not be left for the fake to use.
  worker_ = nullptr;
  release_ = true;
}

}  // namespace

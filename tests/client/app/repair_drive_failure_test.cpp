// Cut recordings the walk at start finds whatever their rows say, made by the
// real writer on real file systems:
// - a record drive (an ext4 image of the test's own) that fails while three
//   files are open: their closes fail, their rows were finished by the stop
//   events, and their files keep the marker of an unfinished recording; once
//   the drive is mounted again the walk rebuilds every one, they play, and
//   each row says what its file holds;
// - a kill right after a start leaves a file of the header alone, no sample
//   and no row: the walk removes it, but never one it cannot read, one a
//   writer holds, or one that has a row.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CutRecordingRepair.h"
#include "DBMan.h"
#include "RecordRowKeeper.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "kx_player.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/mount_namespace.h"
#include "support/scoped_tz.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
namespace mf = media_fixtures;
using mf::Bytes;

// ext4's own "shut down" request: every request fails from then on, as on a
// drive that died; what was not synced is lost (the journal is not flushed).
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, uint32_t);
constexpr uint32_t kExt4ShutdownNoLogFlush = 2;

// The program's repair, as the application hands it to the console.
int RepairAsTheProgram(const std::string& path) {
  const int r = KX_MP4_Repair(path.c_str());
  return r == KX_PLAYER_ERR_STATE ? CutRecordingRepair::kNoSample : r;
}

std::string Marker(const std::string& path) {
  const Bytes b = mf::ReadFile(path);
  // ftyp (24 bytes for a plain file), then the marker box.
  return b.size() >= 32 ? std::string(reinterpret_cast<const char*>(&b[28]), 4) : std::string();
}

KX_STREAM_INFO H264Info() {
  KX_STREAM_INFO info;
  memset(&info, 0, sizeof info);
  info.videoCodec = 4;  // H.264
  info.videoWidth = 320;
  info.videoHeight = 240;
  info.frameRate = 25;
  return info;
}

class RepairDriveFailure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clipDir_ = mf::MakeTempDir("repair-drive-clip");
    const std::string clip = clipDir_ + "/clip.h264";
    if (mf::MakeClip({"libx264", 320, 240, 100, 25}, clip)) frames_ = mf::SplitAccessUnits(mf::ReadFile(clip), false);
  }
  static void TearDownTestSuite() { mf::RemoveTree(clipDir_); }
  void SetUp() override {
    ASSERT_EQ(frames_.size(), 100u) << "no ffmpeg with libx264 (scripts/bootstrap installs it)";
    ASSERT_TRUE(files_.MakeDatabase());
  }
  // Runs body in a forked child with a mount namespace of its own.
  void InChild(const std::function<void()>& body) {
    const int rc = vyrtest::RunInMountNamespace(body);
    if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
    EXPECT_EQ(rc, 0);
  }
  std::string Name(int second) const {
    char text[96];
    std::snprintf(text, sizeof text, "/Q01_2023.11.14 22_13_%02d_schedule.mp4", second);
    return day_ + text;
  }
  static int64_t StartOf(int second) { return 1'700'000'000 + second - 20; }  // 22:13:20 UTC
  void AddRow(CDBMan& db, const std::string& path, int second, int64_t length, bool provisional) {
    RecordRow row;
    ASSERT_TRUE(CutRecordingRepair::RowFromFileName(path.substr(path.rfind('/') + 1), &row));
    row.filePath = path;
    row.stop = row.start + length;
    row.provisional = provisional;
    ASSERT_EQ(row.start, StartOf(second));
    ASSERT_EQ(db.AddRecord(row), 0);
  }
  RecordRows Rows() {
    CDBMan db;
    RecordRows rows;
    if (db.Open(files_.path()) != 0) return rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.Connection(), "SELECT * FROM RecordTable", -1, &stmt, nullptr) == SQLITE_OK)
      CDBMan::ReadRecordRows(stmt, rows);
    sqlite3_finalize(stmt);
    return rows;
  }
  void Walk() {
    CDBMan db;
    ASSERT_EQ(db.Open(files_.path()), 0);
    RecordRowKeeper rows(&db);
    CutRecordingRepair repair(&db, rows, RepairAsTheProgram, nullptr);
    repair.Start({root_});
    repair.Wait();
    rows.Stop();
  }

  static inline std::string clipDir_;
  static inline std::vector<Bytes> frames_;
  ScopedTz tz_{"UTC"};
  ClientEnv env_;
  DbFiles files_{env_};
  const std::string root_ = env_.drive('D') + "/Record";
  const std::string day_ = root_ + "/2023.11.14/Q01";
};

// Three recordings open when the drive fails: 2 s of pictures synced, 0.4 s
// more that never reach it; the closes fail (EIO); the rows were finished by
// the stop events. Mounted again and walked, each file plays its synced
// pictures, and its row holds as long as its rebuilt index.
TEST_F(RepairDriveFailure, FilesOpenWhenTheDriveFailsAreRebuiltWhateverTheirRowsSay) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs root";
  InChild([&] {
    const std::string image = env_.root() + "/drive.img";
    fs::create_directories(root_);
    ASSERT_EQ(0, vyrtest::Shell("truncate -s 64M '" + image + "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1"));
    const std::string mountCommand = "mount -o loop,commit=600 '" + image + "' '" + root_ + "'";
    ASSERT_EQ(0, vyrtest::Shell(mountCommand));
    fs::create_directories(day_);
    const std::vector<int> seconds = {20, 40, 59};
    std::vector<unsigned> records;
    const KX_STREAM_INFO info = H264Info();
    for (int second : seconds) {
      unsigned rec = 0;
      ASSERT_EQ(KX_PLAYER_StartRecord(&rec, Name(second).c_str(), &info), KX_PLAYER_OK);
      records.push_back(rec);
    }
    auto feed = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) {
        for (unsigned rec : records) {
          ASSERT_EQ(KX_PLAYER_InputRecordData(rec, KX_PLAYER_KIND_VIDEO, frames_[i].data(),
                                              static_cast<int>(frames_[i].size()), static_cast<int64_t>(i) * 3600),
                    KX_PLAYER_OK);
        }
      }
    };
    feed(0, 51);
    // What the writers' own syncs did by then: 50 pictures on the disk.
    for (int second : seconds) {
      const int fd = open(Name(second).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(fdatasync(fd), 0);
      close(fd);
    }
    feed(51, 61);
    const int rootFd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rootFd, 0);
    uint32_t flags = kExt4ShutdownNoLogFlush;
    ASSERT_EQ(0, ioctl(rootFd, kExt4Shutdown, &flags)) << "errno " << errno;
    close(rootFd);
    for (unsigned rec : records) KX_PLAYER_StopRecord(rec);
    {
      // The stop events finished the rows: the 2.4 s the recorder saw.
      CDBMan db;
      ASSERT_EQ(db.Open(files_.path()), 0);
      for (int second : seconds) AddRow(db, Name(second), second, 2, false);
    }
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return umount2(root_.c_str(), 0) == 0; }));
    ASSERT_EQ(0, vyrtest::Shell(mountCommand));
    for (int second : seconds) {
      ASSERT_EQ(Marker(Name(second)), "QIVX") << "the close never finished it";
      ASSERT_TRUE(media_probe::ProbeStreams(Name(second)).empty());
    }

    Walk();
    const RecordRows rows = Rows();
    ASSERT_EQ(rows.size(), seconds.size());
    for (int second : seconds) {
      const std::string path = Name(second);
      SCOPED_TRACE(path);
      EXPECT_EQ(Marker(path), "QIVR");
      const std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path);
      ASSERT_EQ(streams.size(), 1u);
      EXPECT_GE(streams[0].packets, 50);
      EXPECT_LE(streams[0].packets, 60);
      EXPECT_EQ(streams[0].decoded, streams[0].packets);
      std::string log;
      EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
      EXPECT_EQ(log, "");
      const int64_t lengthMs = CutRecordingRepair::DurationMs(path);
      ASSERT_GE(lengthMs, 2000);
      for (const RecordRow& row : rows) {
        if (row.filePath != path) continue;
        EXPECT_EQ(row.start, StartOf(second));
        EXPECT_EQ(row.stop - row.start, RecordRowKeeper::SecondsOf(lengthMs));
        EXPECT_FALSE(row.provisional);
      }
    }
    EXPECT_EQ(umount2(root_.c_str(), 0), 0);
  });
}

// The real writer killed right after its start: the header is in the file,
// the picture it was gathering is not.
std::string StartAndKill(const std::string& path, const Bytes& keyPicture) {
  const pid_t pid = fork();
  if (pid == 0) {
    const KX_STREAM_INFO info = H264Info();
    unsigned rec = 0;
    const bool ok = KX_PLAYER_StartRecord(&rec, path.c_str(), &info) == KX_PLAYER_OK &&
                    KX_PLAYER_InputRecordData(rec, KX_PLAYER_KIND_VIDEO, keyPicture.data(),
                                              static_cast<int>(keyPicture.size()), 0) == KX_PLAYER_OK;
    _exit(ok ? 0 : 1);  // nothing closed, nothing finished: as a kill leaves it
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "the child could not record";
}

// Without these the test's root reads every file whatever its mode.
bool DropFileAccessOverride() {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &head, data) != 0) return false;
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  return syscall(SYS_capset, &head, data) == 0;
}

TEST_F(RepairDriveFailure, AKillRightAfterAStartLeavesNoFileOfTheHeaderAlone) {
  fs::create_directories(day_);
  ASSERT_EQ(StartAndKill(Name(20), frames_[0]), "");
  const Bytes header = mf::ReadFile(Name(20));
  ASSERT_GT(header.size(), 100u);
  ASSERT_LT(header.size(), 400u) << "the header alone";
  ASSERT_EQ(Marker(Name(20)), "QIVX");
  // The same left where the walk cannot read it, where a writer holds it,
  // and where its row was written.
  for (int second : {21, 22, 23}) fs::copy_file(Name(20), Name(second));
  ASSERT_EQ(chmod(Name(21).c_str(), 0), 0);
  {
    CDBMan db;
    ASSERT_EQ(db.Open(files_.path()), 0);
    AddRow(db, Name(23), 23, 0, true);
  }
  InChild([&] {
    ASSERT_TRUE(DropFileAccessOverride());
    ASSERT_LT(open(Name(21).c_str(), O_RDONLY | O_CLOEXEC), 0) << "readable after all";
    const int writer = open(Name(22).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    Walk();
    close(writer);
  });
  EXPECT_FALSE(fs::exists(Name(20))) << "the header alone goes";
  for (int second : {21, 22, 23}) {
    ASSERT_TRUE(fs::exists(Name(second))) << second;
    EXPECT_EQ(mf::ReadFile(Name(second)).size(), header.size()) << second;
  }
  const RecordRows rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].filePath, Name(23));
}

}  // namespace

// The built program records cameras onto a small drive of its own (a tmpfs
// the test mounts in a mount namespace of its own). The test fills it up:
// the oldest recordings are recycled and recording goes on; once nothing is
// left to recycle, recording stops with the operator's message and a log
// row, and goes on by itself, saying so, when the test makes room again.
// And a power cut with the drive's mount not back at the next start.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordFileNames.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/support/program_run.h"
#include "platform/profile.h"
#include "support/gst_server.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/mount_namespace.h"
#include "support/mp4box_walker.h"
#include "support/proc_usage.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Query(const std::string& db, const std::string& sql) { return DbFiles::Column(db, sql); }

// Fills the file system of dir with a file there until a write fails.
bool Fill(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  std::vector<char> chunk(64 * 1024, 'b');
  while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
  return true;
}

// Drive D is the folder drive, recording recycles (unless told) and the
// first `cameras` record at every hour of the week; the login is automatic.
bool RecordAlwaysOn(const ClientEnv& env, const std::string& drive, int cameras, bool recycle = true,
                    int reserveMB = 4) {
  fs::create_directories(env.config() + "/Ovra");
  ClientEnv::WriteFile(env.config() + "/Ovra/profile.ini", "[Drives]\nC=/\nD=" + drive + "\n");
  ClientEnv::WriteFile(env.ini(), "[LoginDlg]\nrememberMe=1\nautoLogin=1\n"
                                  "[Setting]\ndiskConfig=C0D1\ndisk=D\nDiskReservedSpace=" +
                                      std::to_string(reserveMB) + "\nRecycleStorage=" + (recycle ? "1" : "0") +
                                      "\nRecordMainStream=1\n");
  const std::vector<uint8_t> always(kRecordTimeMaskSize, 0xFF);
  for (int i = 1; i <= cameras; ++i) {
    if (!platform::Profile(env.ini()).WriteBinary("ipcam_" + std::to_string(i), "RecordTimeMask_schedule",
                                                  always.data(), always.size()))
      return false;
  }
  return true;
}

// A program a failed check left running is ended (only a child not yet
// reaped: the test sets pid to -1 once it reaped it).
struct Reap {
  const pid_t& pid;
  ~Reap() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) procusage::KillAndReap(pid);
  }
};

int64_t FreeMB(const std::string& dir) {
  struct statvfs st {};
  return ::statvfs(dir.c_str(), &st) == 0 ? static_cast<int64_t>(st.f_bavail) * st.f_frsize >> 20 : -1;
}

// The recordings of today (the program's own) under the record folder.
std::vector<std::string> TodaysRecordings(const std::string& record) {
  std::vector<std::string> found;
  std::error_code e;
  for (auto it = fs::recursive_directory_iterator(record, e); !e && it != fs::recursive_directory_iterator();
       it.increment(e)) {
    if (it->is_regular_file() && it->path().extension() == ".mp4" &&
        it->path().string().find("/2024.") == std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

// "name size, ..." for a failure's message.
std::string Listing(const std::vector<std::string>& files) {
  std::string text;
  std::error_code e;
  for (const std::string& f : files)
    text += fs::path(f).filename().string() + " " + std::to_string(fs::file_size(f, e)) + ", ";
  return text.empty() ? "none" : text;
}

TEST(FullDrive, RecyclesThenStopsWithTheMessageAndGoesOnWhenThereIsRoom) {
  ClientEnv env;
  const std::string drive = env.root() + "/rec";
  const std::string record = drive + "/Record";
  const std::string db = env.home() + "/vyr.db";
  const int rc = vyrtest::RunInMountNamespace([&] {
    ASSERT_TRUE(vyrtest::MountTmpfs(drive, 64 * 1024));
    // Noise at a high rate: megabytes a second, so the drive fills in seconds.
    GstServer server({"--lifetime", "1200", "--path", "stream1", "--width", "320", "--height", "240", "--pattern",
                      "snow", "--bitrate", "16000"});
    ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
    DbFiles files(env);
    ASSERT_TRUE(files.MakeDatabase());
    ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,"
                                          "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(0,'ipcam',"
                                          "'gate','127.0.0.1'," + std::to_string(server.port()) +
                                          ",'user','secret',0)"),
              "");
    // Three old recordings of 8 MiB with their rows, the oldest first.
    std::vector<std::string> old;
    for (int day = 1; day <= 3; ++day) {
      const std::string dir = record + "/2024.01.0" + std::to_string(day) + "/Q01";
      fs::create_directories(dir);
      old.push_back(dir + "/08_00_00.mp4");
      ASSERT_EQ(vyrtest::Shell("head -c 8388608 /dev/urandom > " + old.back()), 0);
      ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO RecordTable(channel,filePath,startDate,startTime,stopDate,stopTime,"
                                            "recordType) VALUES(0,'" + old.back() + "',20240101,80000,20240101,81000,"
                                            "'schedule')"),
                "");
    }
    ASSERT_TRUE(RecordAlwaysOn(env, drive, 1));

    pid_t pid = StartProgram({{"VYR_HOME", env.home()},
                              {"XDG_CONFIG_HOME", env.config()},
                              {"XDG_RUNTIME_DIR", env.root()},
                              {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_GT(pid, 0);
    const Reap reap{pid};
    const auto grows = [&](uintmax_t above) {
      return [&record, above] {
        std::error_code e;
        for (const std::string& f : TodaysRecordings(record))
          if (fs::file_size(f, e) > above && !e) return true;
        return false;
      };
    };
    ASSERT_TRUE(vyrtest::WaitUntil(grows(256 * 1024), 90000)) << "the schedule recorded nothing";

    // Full: the oldest recordings go with their rows until there is room
    // (the reserve and 10 MB), and recording goes on.
    ASSERT_TRUE(Fill(drive + "/ballast"));
    // The file goes first, its row right after it. The room they leave is
    // looked at as soon as they are gone: recording at megabytes a second
    // takes it again within seconds, sooner than a busy machine may take
    // to delete the rows. The fill writes until the drive is full, and on a
    // busy machine the recycling may start before it ends: the fill then
    // takes the first room itself, and the next-oldest recording goes too.
    int64_t roomMB = -1;
    ASSERT_TRUE(vyrtest::WaitUntil(
        [&] {
          if (fs::exists(old[0]) || fs::exists(old[1])) return false;
          roomMB = std::max(roomMB, FreeMB(drive));
          return roomMB > 4 && Query(db, "SELECT count(*) FROM RecordTable WHERE filePath LIKE '%/2024.01.01/%' OR "
                                         "filePath LIKE '%/2024.01.02/%'") == std::vector<std::string>{"0"};
        },
        90000))
        << "nothing was recycled, or it made no room: at most " << roomMB << " MB free";
    // A file grows by a megabyte: the one that was written, or a new one if
    // the fill stopped recording for a moment.
    std::map<std::string, uintmax_t> sizes;
    for (const std::string& f : TodaysRecordings(record)) sizes[f] = fs::file_size(f);
    ASSERT_TRUE(vyrtest::WaitUntil(
        [&] {
          std::error_code e;
          for (const std::string& f : TodaysRecordings(record)) {
            const uintmax_t now = fs::file_size(f, e);
            if (!e && now > sizes[f] + 1024 * 1024) return true;
          }
          return false;
        },
        90000))
        << "recording did not go on";

    // Full again, with too little old left: recording stops with one message
    // (the first fill may have stopped it for a moment too, before the
    // recycling made room).
    const auto count = [&](const std::string& where) {
      const std::vector<std::string> n = Query(db, "SELECT count(*) FROM LogTable WHERE type='SYSTEM' AND " + where);
      return n.size() == 1 ? std::atoi(n[0].c_str()) : -1;
    };
    const std::string usedOut = "log='分配的磁盘空间已用完'", goesOn = "log LIKE '录像已恢复%'";
    const int usedOutBefore = count(usedOut), goesOnBefore = count(goesOn);
    ASSERT_EQ(usedOutBefore, goesOnBefore);
    ASSERT_TRUE(Fill(drive + "/ballast"));
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return count(usedOut) == usedOutBefore + 1; }, 90000))
        << "the operator was not told";
    // Room again: recording goes on by itself and says so.
    std::map<std::string, uintmax_t> held;
    for (const std::string& f : TodaysRecordings(record)) {
      std::error_code e;
      if (const uintmax_t size = fs::file_size(f, e); !e) held[f] = size;
    }
    fs::remove(drive + "/ballast");
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return count(goesOn) == goesOnBefore + 1; }, 90000))
        << "recording did not say it goes on";
    // A file grows again, a new one as a rule: a held file stays as it was,
    // and the recycling may have taken it (and any earlier one of today)
    // while recording was held, so the number of files proves nothing.
    const auto listing = [&] {
      std::string text;
      for (const auto& [f, size] : held) text += fs::path(f).filename().string() + " " + std::to_string(size) + ", ";
      return text + "now " + Listing(TodaysRecordings(record));
    };
    ASSERT_TRUE(vyrtest::WaitUntil(
        [&] {
          std::error_code e;
          for (const std::string& f : TodaysRecordings(record)) {
            const uintmax_t now = fs::file_size(f, e);
            const auto was = held.find(f);
            if (!e && now > (was == held.end() ? 0 : was->second) + 256 * 1024) return true;
          }
          return false;
        },
        90000))
        << "no new recording after the room came back; held " << listing();
    EXPECT_EQ(count(usedOut), usedOutBefore + 1) << "one message, not one a second";
    EXPECT_EQ(Query(db, "SELECT count(*) FROM RecordTable WHERE filePath LIKE '%/2024.01.0%'"),
              std::vector<std::string>{"0"});
    ASSERT_TRUE(procusage::Signal(pid, SIGTERM));
    EXPECT_EQ(WaitProgramExit(pid, 30000), 0);
    pid = -1;
    vyrtest::Unmount(drive);
  });
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

// A power cut while two cameras record, and the record drive's mount is not
// back when the program starts again: nothing is recorded on the bare mount
// point, and the log says the drive is gone. Mounted again, the files the
// cut left are repaired and their rows follow them, and both cameras record
// on, saying so.
TEST(DriveAway, APowerCutAndAMountNotBackAtStartLoseNothingAndRecordingGoesOnWhenItIs) {
  ClientEnv env;
  const std::string store = env.root() + "/store";  // the drive's own file system
  const std::string drive = env.root() + "/rec";    // where it is mounted
  const std::string record = drive + "/Record";
  const std::string db = env.home() + "/vyr.db";
  const int rc = vyrtest::RunInMountNamespace([&] {
    ASSERT_TRUE(vyrtest::MountTmpfs(store, 64 * 1024));
    fs::create_directories(drive);
    const auto mountDrive = [&] { return ::mount(store.c_str(), drive.c_str(), nullptr, MS_BIND, nullptr) == 0; };
    ASSERT_TRUE(mountDrive());
    // Both of a camera's streams: the main one records, the sub one shows in
    // the panes of the many-pane layout.
    GstServer gate({"--lifetime", "1200", "--path", "stream1", "--path", "stream2", "--width", "320", "--height",
                    "240"});
    GstServer yard({"--lifetime", "1200", "--path", "stream1", "--path", "stream2", "--width", "320", "--height",
                    "240"});
    ASSERT_GT(gate.port(), 0) << "GStreamer RTSP server did not start";
    ASSERT_GT(yard.port(), 0) << "GStreamer RTSP server did not start";
    DbFiles files(env);
    ASSERT_TRUE(files.MakeDatabase());
    for (const auto& [name, port] : {std::pair{"gate", gate.port()}, std::pair{"yard", yard.port()}}) {
      ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,"
                                            "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(0,'ipcam','" +
                                                std::string(name) + "','127.0.0.1'," + std::to_string(port) +
                                                ",'user','secret',0)"),
                "");
    }
    ASSERT_TRUE(RecordAlwaysOn(env, drive, 2));
    const std::vector<std::pair<std::string, std::string>> environment = {{"VYR_HOME", env.home()},
                                                                          {"XDG_CONFIG_HOME", env.config()},
                                                                          {"XDG_RUNTIME_DIR", env.root()},
                                                                          {"QT_QPA_PLATFORM", "offscreen"}};
    pid_t pid = StartProgram(environment);
    ASSERT_GT(pid, 0);
    const Reap reap{pid};
    const auto waitExit = [&](int ms) {
      const int status = WaitProgramExit(pid, ms);
      if (status >= 0) pid = -1;
      return status;
    };
    const auto marker = [](const std::string& path) {
      const std::vector<mp4box::Box> top = mp4box::Walk(media_fixtures::ReadFile(path));
      return top.size() > 1 ? top[1].type : std::string();
    };
    const auto growing = [&](const std::vector<std::string>& leave) {
      std::vector<std::string> found;
      std::error_code e;
      for (const std::string& f : TodaysRecordings(record))
        if (std::find(leave.begin(), leave.end(), f) == leave.end() && fs::file_size(f, e) > 256 * 1024 && !e)
          found.push_back(f);
      return found;
    };
    std::vector<std::string> cut;
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return (cut = growing({})).size() == 2; }, 90000))
        << "the schedule did not record both cameras: " << Listing(TodaysRecordings(record));

    // The power cut, and the drive's mount does not come back with the power.
    ASSERT_TRUE(procusage::Signal(pid, SIGKILL));
    ASSERT_EQ(waitExit(30000), 128 + SIGKILL);
    for (const std::string& f : cut) ASSERT_EQ(marker(f), "QIVX") << f << ": the kill left a finished file";
    ASSERT_EQ(Query(db, "SELECT count(*) FROM RecordTable"), std::vector<std::string>{"2"});
    ASSERT_TRUE(vyrtest::Unmount(drive));
    // Pictures sent on either stream of a camera.
    const auto sent = [](GstServer& server) {
      const std::vector<long> counts = server.PicturesSent();
      return counts.size() == 2 ? counts[0] + counts[1] : -1L;
    };
    const long sentBefore = sent(gate), yardBefore = sent(yard);
    ASSERT_GE(sentBefore, 0);
    ASSERT_GE(yardBefore, 0);

    pid = StartProgram(environment);
    ASSERT_GT(pid, 0);
    const auto logged = [&](const std::string& like) {
      const std::vector<std::string> n =
          Query(db, "SELECT count(*) FROM LogTable WHERE type='SYSTEM' AND log LIKE '" + like + "'");
      return n.size() == 1 ? std::atoi(n[0].c_str()) : -1;
    };
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return logged("录像磁盘D不可用%") == 1; }, 60000))
        << "the operator was not told the drive is gone";
    // Both cameras live for five seconds: long enough for the schedule to
    // have started recording, had it somewhere to record.
    ASSERT_TRUE(vyrtest::WaitUntil(
        [&] {
          return sent(gate) > sentBefore + 125 && sent(yard) > yardBefore + 125;
        },
        90000))
        << "the cameras were not shown";
    EXPECT_TRUE(fs::is_empty(drive)) << "recorded on the bare mount point";

    // The drive is back: the cut files are repaired, recording goes on.
    ASSERT_TRUE(mountDrive());
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return logged("录像已恢复%") == 1; }, 60000))
        << "recording did not say it goes on";
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return marker(cut[0]) == "QIVR" && marker(cut[1]) == "QIVR"; }, 60000))
        << "the cut files were not repaired";
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return growing(cut).size() == 2; }, 90000))
        << "recording did not go on for both cameras: " << Listing(TodaysRecordings(record));
    ASSERT_TRUE(procusage::Signal(pid, SIGTERM));
    EXPECT_EQ(waitExit(30000), 0);

    // Every file has its row, which spans what the file holds, and plays.
    const auto when = [](const char* date, const char* time) {
      return std::string("julianday(printf('%04d-%02d-%02d %02d:%02d:%02d', ") + date + " / 10000, " + date +
             " / 100 % 100, " + date + " % 100, " + time + " / 10000, " + time + " / 100 % 100, " + time + " % 100))";
    };
    const std::vector<std::string> paths = Query(db, "SELECT filePath FROM RecordTable ORDER BY autoId");
    const std::vector<std::string> spans =
        Query(db, "SELECT CAST(round((" + when("stopDate", "stopTime") + " - " + when("startDate", "startTime") +
                      ") * 86400) AS INTEGER) FROM RecordTable ORDER BY autoId");
    std::vector<std::string> all = TodaysRecordings(record), listed = paths;
    std::sort(all.begin(), all.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, all);
    ASSERT_EQ(spans.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      const double seconds = media_probe::DurationSeconds(paths[i]);
      EXPECT_GT(seconds, 1.0) << paths[i];
      EXPECT_LE(std::llabs(std::atoll(spans[i].c_str()) - std::llround(seconds)), 1) << paths[i] << ": " << seconds
                                                                                    << " s in the file";
      std::string log;
      EXPECT_EQ(media_probe::DecodeAll(paths[i], &log), 0) << paths[i] << ": " << log;
    }
    ASSERT_TRUE(vyrtest::Unmount(drive));
    vyrtest::Unmount(store);
  });
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

// Recycling off, three cameras recording onto a drive the test fills: one
// hold and one message, however long it stays full (stopping the cameras
// gives back what they allocated ahead, which is no room to start again on),
// so each camera has one file before the hold and no fragment after it;
// once the test makes room, recording goes on once, saying so, in one new
// file per camera, and every file plays.
TEST(FullDrive, RecyclingOffHoldsOnceWithThreeCamerasAndGoesOnWhenThereIsRoom) {
  ClientEnv env;
  const std::string drive = env.root() + "/rec";
  const std::string record = drive + "/Record";
  const std::string db = env.home() + "/vyr.db";
  const int rc = vyrtest::RunInMountNamespace([&] {
    ASSERT_TRUE(vyrtest::MountTmpfs(drive, 160 * 1024));
    std::vector<std::unique_ptr<GstServer>> cameras;
    DbFiles files(env);
    ASSERT_TRUE(files.MakeDatabase());
    for (const char* name : {"gate", "yard", "door"}) {
      cameras.push_back(std::make_unique<GstServer>(std::vector<std::string>{
          "--lifetime", "1200", "--path", "stream1", "--width", "320", "--height", "240", "--pattern", "snow",
          "--bitrate", "4000"}));
      ASSERT_GT(cameras.back()->port(), 0) << "GStreamer RTSP server did not start";
      ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,"
                                            "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(0,'ipcam','" +
                                                std::string(name) + "','127.0.0.1'," +
                                                std::to_string(cameras.back()->port()) + ",'user','secret',0)"),
                "");
    }
    ASSERT_TRUE(RecordAlwaysOn(env, drive, 3, false, 8));
    pid_t pid = StartProgram({{"VYR_HOME", env.home()},
                              {"XDG_CONFIG_HOME", env.config()},
                              {"XDG_RUNTIME_DIR", env.root()},
                              {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_GT(pid, 0);
    const Reap reap{pid};
    // Each pane's files (Q01, Q02, Q03), any size.
    const auto byPane = [&] {
      std::map<std::string, std::vector<std::string>> panes;
      for (const std::string& f : TodaysRecordings(record)) panes[fs::path(f).parent_path().filename()].push_back(f);
      for (auto& [pane, list] : panes) std::sort(list.begin(), list.end());
      return panes;
    };
    const auto growingPanes = [&](const std::map<std::string, uintmax_t>& above) {
      int n = 0;
      std::error_code e;
      for (const auto& [pane, list] : byPane()) {
        for (const std::string& f : list) {
          const auto was = above.find(f);
          if (fs::file_size(f, e) > (was == above.end() ? 0 : was->second) + 256 * 1024 && !e) {
            ++n;
            break;
          }
        }
      }
      return n;
    };
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return growingPanes({}) == 3; }, 120000))
        << "the schedule did not record all three cameras: " << Listing(TodaysRecordings(record));
    const auto count = [&](const std::string& where) {
      const std::vector<std::string> n = Query(db, "SELECT count(*) FROM LogTable WHERE type='SYSTEM' AND " + where);
      return n.size() == 1 ? std::atoi(n[0].c_str()) : -1;
    };
    const std::string usedOut = "log='分配的磁盘空间已用完'", goesOn = "log LIKE '录像已恢复%'";
    ASSERT_EQ(count(usedOut), 0);

    ASSERT_TRUE(Fill(drive + "/ballast"));
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return count(usedOut) == 1; }, 60000)) << "the operator was not told";
    // Held: every file is closed (its writer's lock gone), and stays as it
    // is while the drive is full.
    const auto anyBeingWritten = [&] {
      for (const std::string& f : TodaysRecordings(record)) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (locked) return true;
      }
      return false;
    };
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return !anyBeingWritten(); }, 60000)) << "recording did not stop";
    std::map<std::string, uintmax_t> held;
    {
      std::error_code e;
      for (const std::string& f : TodaysRecordings(record)) held[f] = fs::file_size(f, e);
    }
    // As long as the room stays short: nothing starts again (twenty checks).
    const std::vector<long> sentBefore = cameras[0]->PicturesSent();
    ASSERT_TRUE(vyrtest::WaitUntil(
        [&] {
          const std::vector<long> sent = cameras[0]->PicturesSent();
          return !sent.empty() && !sentBefore.empty() && sent[0] > sentBefore[0] + 500;
        },
        120000))
        << "the camera stopped sending";
    EXPECT_EQ(count(usedOut), 1) << "one message, not one a second";
    EXPECT_EQ(count(goesOn), 0);
    for (const auto& [pane, list] : byPane()) EXPECT_EQ(list.size(), 1u) << pane << ": " << Listing(list);
    {
      std::map<std::string, uintmax_t> now;
      std::error_code e;
      for (const std::string& f : TodaysRecordings(record)) now[f] = fs::file_size(f, e);
      EXPECT_EQ(now, held) << "recorded while held";
    }

    // Room made: recording goes on once, in a new file per camera.
    fs::remove(drive + "/ballast");
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return count(goesOn) == 1; }, 120000)) << "recording did not go on";
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return growingPanes(held) == 3; }, 90000))
        << "not every camera records again: " << Listing(TodaysRecordings(record));
    EXPECT_EQ(count(usedOut), 1);
    EXPECT_EQ(count(goesOn), 1);
    for (const auto& [pane, list] : byPane()) EXPECT_EQ(list.size(), 2u) << pane << ": " << Listing(list);
    ASSERT_TRUE(procusage::Signal(pid, SIGTERM));
    EXPECT_EQ(WaitProgramExit(pid, 30000), 0);
    pid = -1;
    // Every file has its row, and plays.
    std::vector<std::string> all = TodaysRecordings(record);
    std::vector<std::string> listed = Query(db, "SELECT filePath FROM RecordTable");
    std::sort(all.begin(), all.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, all);
    for (const std::string& f : all) {
      std::string log;
      EXPECT_EQ(media_probe::DecodeAll(f, &log), 0) << f << ": " << log;
    }
    vyrtest::Unmount(drive);
  });
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

}  // namespace

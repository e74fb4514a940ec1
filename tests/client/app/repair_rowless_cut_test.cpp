// A recording the real writer made, cut as a kill leaves it, that never got
// its row (the database could not be written when it began): the walk of the
// record folder at start rebuilds it and gives it its row from its name and
// its index; a later walk leaves the finished row alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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
#include "support/mp4box_walker.h"
#include "support/scoped_tz.h"

namespace {

using media_fixtures::Bytes;

void WriteFile(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
  fclose(f);
}

TEST(RepairRowlessCut, ACutFileWithoutARowIsRebuiltAndListed) {
  ScopedTz tz("UTC");
  ClientEnv env;
  DbFiles files(env);
  ASSERT_TRUE(files.MakeDatabase());
  CDBMan db;
  ASSERT_EQ(db.Open(files.path()), 0);

  const std::string clip = env.root() + "/clip.h264";
  ASSERT_TRUE(media_fixtures::MakeClip({"libx264", 320, 240, 50, 10}, clip));
  const std::vector<Bytes> frames = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(clip), false);
  ASSERT_EQ(frames.size(), 50u);
  const std::string root = env.drive('D') + "/Record";
  const std::string dir = root + "/2023.11.14/Q01";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/Q01_2023.11.14 22_13_20_manual.mp4";
  KX_STREAM_INFO info;
  memset(&info, 0, sizeof info);
  info.videoCodec = 4;  // H.264
  info.videoWidth = 320;
  info.videoHeight = 240;
  info.frameRate = 25;
  unsigned rec = 0;
  ASSERT_EQ(KX_PLAYER_StartRecord(&rec, path.c_str(), &info), KX_PLAYER_OK);
  for (size_t i = 0; i < frames.size(); ++i)
    ASSERT_EQ(KX_PLAYER_InputRecordData(rec, KX_PLAYER_KIND_VIDEO, frames[i].data(), static_cast<int>(frames[i].size()),
                                        static_cast<int64_t>(i) * 40),
              KX_PLAYER_OK);
  ASSERT_EQ(KX_PLAYER_StopRecord(rec), KX_PLAYER_OK);
  // What a killed writer leaves: its marker, "mdat" of size 0, no "moov".
  Bytes f = media_fixtures::ReadFile(path);
  const auto top = mp4box::Walk(f);
  const mp4box::Box* moov = mp4box::Find(top, "moov");
  const mp4box::Box* mdat = mp4box::Find(top, "mdat");
  ASSERT_TRUE(moov != nullptr && mdat != nullptr && top.size() > 1);
  f.resize(moov->offset);
  memcpy(&f[top[1].offset + 4], "QIVX", 4);
  memset(&f[mdat->offset], 0, 4);
  WriteFile(path, f);
  ASSERT_TRUE(media_probe::ProbeStreams(path).empty());
  ASSERT_EQ(DbFiles::Scalar(files.path(), "SELECT COUNT(*) FROM RecordTable"), "0");

  RecordRowKeeper rows(&db);
  std::vector<std::string> repaired;
  CutRecordingRepair repair(&db, rows, [&](const std::string& p) {
    repaired.push_back(p);
    return KX_MP4_Repair(p.c_str());
  }, nullptr);
  repair.Start({root});
  repair.Wait();
  EXPECT_EQ(repaired, std::vector<std::string>{path});
  const std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].decoded, 50);
  // Its length is what its rebuilt index says.
  const int64_t lengthMs = CutRecordingRepair::DurationMs(path);
  ASSERT_GE(lengthMs, 0);
  const int64_t stop = 221320 + RecordRowKeeper::SecondsOf(lengthMs);
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT filePath || '|' || channel || '|' || recordType || '|' || startDate "
                                          "|| ' ' || startTime || '|' || stopTime || '|' || provisional FROM RecordTable"),
            path + "|0|manual|20231114 221320|" + std::to_string(stop) + "|0");

  // Finished rows are not read again: a later walk leaves this one as it is.
  ASSERT_EQ(DbFiles::Exec(files.path(), "UPDATE RecordTable SET stopTime = 221350"), "");
  repair.Start({root});
  repair.Wait();
  EXPECT_EQ(repaired.size(), 1u);
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT stopTime FROM RecordTable"), "221350");
}

}  // namespace

// The console's "MP4 Repair" reaches the player library's repair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QivClient.h"
#include "client/ui/qt_test_app.h"
#include "kx_player.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/mp4box_walker.h"

namespace {

using media_fixtures::Bytes;

// Opening with "wb" empties the file first, so shorter bytes fully replace a longer recording. A
// failed ASSERT returns from this helper only; the calling test runs on.
void WriteFile(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
  fclose(f);
}

TEST(ConsoleRepair, CutOffRecordingPlaysAfterTheConsoleRepairsIt) {
  EnsureQtApp();
  const std::string dir = media_fixtures::MakeTempDir("console-repair");
  const std::string clip = dir + "/clip.h264";
  ASSERT_TRUE(media_fixtures::MakeClip({"libx264", 320, 240, 20, 10}, clip));
  const std::vector<Bytes> frames = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(clip), false);
  ASSERT_EQ(frames.size(), 20u);

  const std::string path = dir + "/rec.mp4";
  KX_STREAM_INFO info;
  // Zeroed first so that the fields not set below reach the recorder as 0.
  memset(&info, 0, sizeof info);
  info.videoCodec = 4;  // H.264
  info.videoWidth = 320;
  info.videoHeight = 240;
  info.frameRate = 25;
  unsigned rec = 0;
  ASSERT_EQ(KX_PLAYER_StartRecord(&rec, path.c_str(), &info), KX_PLAYER_OK);
  // Timestamps step by 40, one frame's milliseconds at 25 frames a second: 20 frames run from 0 to
  // 760.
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
  // The cut drops "moov" and all behind it. "mdat" has to lie before it, or the write to its size
  // below would miss the buffer.
  f.resize(moov->offset);
  // A box starts with four size bytes, then four type bytes: offset + 4 renames the second
  // top-level box and keeps its size.
  memcpy(&f[top[1].offset + 4], "QIVX", 4);
  memset(&f[mdat->offset], 0, 4);
  WriteFile(path, f);
  // Proves the damage took; otherwise the checks after the repair could pass on a file that never
  // stopped playing.
  ASSERT_TRUE(media_probe::ProbeStreams(path).empty());

  ConsoleHost host = theApp.MakeConsoleHost();
  ASSERT_TRUE(host.repairMp4);
  host.repairMp4(path);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);  // the busy cursor is gone again
  const std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codec, "h264");
  // All 20 frames recorded must decode, so a repair that loses even the last one fails.
  EXPECT_EQ(streams[0].decoded, 20);
  media_fixtures::RemoveTree(dir);
}

}  // namespace

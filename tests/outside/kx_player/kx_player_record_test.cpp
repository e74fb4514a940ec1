// Recordings through the player library: files ffprobe accepts, write
// failures reported, and a recording cut off by a killed process made
// playable by the repair unless its writer still holds it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "kx_player.h"
#include "support/kx_fixture.h"
#include "support/media_probe.h"
#include "support/proc_usage.h"
#include "support/temp_dir.h"

namespace {

using kxtest::Bytes;
using kxtest::Clip;

class KxPlayerRecord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!media_fixtures::HaveFfmpeg()) return;
    dir_ = new vyrtest::TempDir("kxrec");
    h264_ = new Clip(kxtest::MakeClip(dir_->path(), "libx264", 320, 240, 50, 10));
    h265_ = new Clip(kxtest::MakeClip(dir_->path(), "libx265", 352, 288, 30, 10));
    alaw_ = new std::vector<Bytes>(kxtest::MakeG711(dir_->path(), "alaw", 2.0));
  }
  static void TearDownTestSuite() {
    delete h264_;
    delete h265_;
    delete alaw_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
    ASSERT_FALSE(h264_->frames.empty());
    ASSERT_FALSE(h265_->frames.empty());
  }
  // Video at 25 pictures a second with 20 ms sound packets in between, from
  // frame `from` on; the first negative result, or 0.
  static int Write(unsigned rec, const Clip& c, size_t from = 0, size_t count = 0) {
    const size_t end = count != 0 ? from + count : c.frames.size();
    for (size_t i = from; i < end; ++i) {
      const Bytes& f = c.frames[i];
      int r = KX_PLAYER_InputRecordData(rec, 1, f.data(), static_cast<int>(f.size()), int64_t(i) * 3600);
      if (r < 0) return r;
      for (size_t a = i * 2; a < i * 2 + 2 && a < alaw_->size(); ++a) {
        r = KX_PLAYER_InputRecordData(rec, 2, (*alaw_)[a].data(), 160, int64_t(a) * 160);
        if (r < 0) return r;
      }
    }
    return 0;
  }
  static std::string Path(const char* name) { return dir_->Path(name); }

  static vyrtest::TempDir* dir_;
  static Clip* h264_;
  static Clip* h265_;
  static std::vector<Bytes>* alaw_;
};
vyrtest::TempDir* KxPlayerRecord::dir_ = nullptr;
Clip* KxPlayerRecord::h264_ = nullptr;
Clip* KxPlayerRecord::h265_ = nullptr;
std::vector<Bytes>* KxPlayerRecord::alaw_ = nullptr;

TEST_F(KxPlayerRecord, RecordingsPlay) {
  struct Case {
    const Clip* clip;
    const char* file;
    const char* codec;
  };
  for (const Case& c : {Case{h264_, "a.mp4", "h264"}, Case{h265_, "b.mp4", "hevc"}}) {
    SCOPED_TRACE(c.codec);
    KX_STREAM_INFO info = kxtest::StreamInfo(c.clip->codec, c.clip->width, c.clip->height, 1);
    unsigned rec = 0;
    ASSERT_EQ(KX_PLAYER_StartRecord(&rec, Path(c.file).c_str(), &info), 0);
    ASSERT_NE(rec, 0u);
    ASSERT_EQ(Write(rec, *c.clip), 0);
    ASSERT_EQ(KX_PLAYER_StopRecord(rec), 0);
    std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(Path(c.file));
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].codec, c.codec);
    EXPECT_EQ(streams[0].decoded, static_cast<long>(c.clip->frames.size()));
    EXPECT_EQ(streams[1].codec, "pcm_alaw");
    std::string log;
    EXPECT_EQ(media_probe::DecodeAll(Path(c.file), &log), 0) << log;
  }
}

TEST_F(KxPlayerRecord, StartsAtTheFirstKeyFrame) {
  KX_STREAM_INFO info = kxtest::StreamInfo(4, h264_->width, h264_->height);
  unsigned rec = 0;
  ASSERT_EQ(KX_PLAYER_StartRecord(&rec, Path("late.mp4").c_str(), &info), 0);
  // Frames 3..9 follow the key frame at 0: skipped until the key frame at 10.
  for (size_t i = 3; i < 20; ++i) {
    const Bytes& f = h264_->frames[i];
    ASSERT_EQ(KX_PLAYER_InputRecordData(rec, 1, f.data(), static_cast<int>(f.size()), int64_t(i) * 3600), 0);
  }
  const unsigned char sound[160] = {};
  EXPECT_EQ(KX_PLAYER_InputRecordData(rec, 2, sound, 160, 0), KX_PLAYER_ERR_STATE);  // no sound in the stream
  ASSERT_EQ(KX_PLAYER_StopRecord(rec), 0);
  std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(Path("late.mp4"));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].decoded, 10);
}

TEST_F(KxPlayerRecord, RefusedStartsAndFailedWrites) {
  KX_STREAM_INFO info = kxtest::StreamInfo(4, 320, 240);
  unsigned rec = 0;
  EXPECT_EQ(KX_PLAYER_StartRecord(nullptr, Path("x.mp4").c_str(), &info), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_StartRecord(&rec, nullptr, &info), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_StartRecord(&rec, "", &info), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_StartRecord(&rec, Path("x.mp4").c_str(), nullptr), KX_PLAYER_ERR_ARG);
  KX_STREAM_INFO unknown = kxtest::StreamInfo(9, 320, 240);
  EXPECT_EQ(KX_PLAYER_StartRecord(&rec, Path("x.mp4").c_str(), &unknown), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_StartRecord(&rec, "/nonexistent-dir/x.mp4", &info), KX_PLAYER_ERR_WRITE);
  EXPECT_EQ(rec, 0u);

  // A file that stops growing at 20 kB (in a child, whose limit this is):
  // the write that does not fit reports it.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    unsigned r = 0;
    if (KX_PLAYER_StartRecord(&r, Path("full.mp4").c_str(), &info) != 0) _exit(2);
    const int written = Write(r, *h264_);
    KX_PLAYER_StopRecord(r);
    _exit(written < 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_EQ(KX_PLAYER_StartRecord(&rec, Path("y.mp4").c_str(), &info), 0);
  const unsigned char one[1] = {0};
  EXPECT_EQ(KX_PLAYER_InputRecordData(rec, 1, nullptr, 10, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_InputRecordData(rec, 1, one, 0, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_InputRecordData(rec, 1, one, 1, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_InputRecordData(rec, 7, one, 1, 0), KX_PLAYER_ERR_ARG);
  EXPECT_EQ(KX_PLAYER_StopRecord(rec), 0);
  EXPECT_EQ(KX_PLAYER_StopRecord(rec), KX_PLAYER_ERR_HANDLE);
}

// A recorder handed the path of a finished recording (names made by the
// second meet) refuses it, and the recording keeps every picture.
TEST_F(KxPlayerRecord, APathThatHoldsARecordingIsRefused) {
  KX_STREAM_INFO info = kxtest::StreamInfo(h264_->codec, h264_->width, h264_->height, 1);
  unsigned rec = 0;
  ASSERT_EQ(KX_PLAYER_StartRecord(&rec, Path("same-second.mp4").c_str(), &info), 0);
  ASSERT_EQ(Write(rec, *h264_), 0);
  ASSERT_EQ(KX_PLAYER_StopRecord(rec), 0);
  const media_fixtures::Bytes finished = media_fixtures::ReadFile(Path("same-second.mp4"));

  unsigned second = 0;
  EXPECT_EQ(KX_PLAYER_StartRecord(&second, Path("same-second.mp4").c_str(), &info), KX_PLAYER_ERR_WRITE);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(media_fixtures::ReadFile(Path("same-second.mp4")), finished);
  std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(Path("same-second.mp4"));
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].decoded, static_cast<long>(h264_->frames.size()));
}

// Records in a child process that is killed mid-recording.
std::string RecordAndKill(const std::string& path, const Clip& clip, int frames,
                          int (*writeFn)(unsigned, const Clip&, size_t, size_t)) {
  int ready[2];
  if (pipe(ready) != 0) return "pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    KX_STREAM_INFO info = kxtest::StreamInfo(clip.codec, clip.width, clip.height, 1);
    unsigned rec = 0;
    char ok = (KX_PLAYER_StartRecord(&rec, path.c_str(), &info) == 0 && writeFn(rec, clip, 0, frames) == 0) ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  const bool got = read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  procusage::KillAndReap(pid);
  return got && ok == 1 ? "" : "the child could not record";
}

TEST_F(KxPlayerRecord, KilledRecordingPlaysAfterRepairUnlessLocked) {
  const std::string path = Path("killed.mp4");
  ASSERT_EQ(RecordAndKill(path, *h264_, 30, &KxPlayerRecord::Write), "");
  const Bytes cut = media_fixtures::ReadFile(path);
  ASSERT_GT(cut.size(), 1000u);
  // Cut off without its index, the file does not play.
  EXPECT_TRUE(media_probe::ProbeStreams(path).empty());

  {
    // While a writer holds the file, the repair leaves it alone.
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(KX_MP4_Repair(path.c_str()), -1);
    close(fd);
    EXPECT_EQ(media_fixtures::ReadFile(path), cut);
  }

  ASSERT_EQ(KX_MP4_Repair(path.c_str()), 0);
  std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path);
  ASSERT_GE(streams.size(), 1u);
  EXPECT_EQ(streams[0].codec, "h264");
  // Every picture but the last, which was still being gathered: a picture is
  // written once the next one begins.
  EXPECT_EQ(streams[0].decoded, 29);
  EXPECT_EQ(streams[0].packets, 29);
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
  EXPECT_EQ(log, "");
  // A finished file needs nothing: it stays as it is.
  const Bytes repaired = media_fixtures::ReadFile(path);
  EXPECT_EQ(KX_MP4_Repair(path.c_str()), 0);
  EXPECT_EQ(media_fixtures::ReadFile(path), repaired);
}

// Killed right after its start, the first picture still being gathered:
// the header alone. There is nothing to rebuild; the repair says so and
// leaves the file as it is.
TEST_F(KxPlayerRecord, RepairOfAFileKilledBeforeItsFirstSampleSaysItHoldsNone) {
  const std::string path = Path("header.mp4");
  ASSERT_EQ(RecordAndKill(path, *h264_, 1, &KxPlayerRecord::Write), "");
  const Bytes before = media_fixtures::ReadFile(path);
  ASSERT_GT(before.size(), 0u);
  EXPECT_EQ(KX_MP4_Repair(path.c_str()), KX_PLAYER_ERR_STATE);
  EXPECT_EQ(media_fixtures::ReadFile(path), before);
}

TEST_F(KxPlayerRecord, RepairRefusesWhatIsNoRecording) {
  EXPECT_EQ(KX_MP4_Repair(nullptr), -1);
  EXPECT_EQ(KX_MP4_Repair(""), -1);
  EXPECT_EQ(KX_MP4_Repair(Path("missing.mp4").c_str()), -1);
  const std::string junk = Path("junk.mp4");
  FILE* f = fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("not a recording at all", f);
  fclose(f);
  EXPECT_EQ(KX_MP4_Repair(junk.c_str()), -1);
  EXPECT_EQ(media_fixtures::ReadFile(junk).size(), 22u);
}

}  // namespace

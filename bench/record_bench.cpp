// Recording figures: 16 cameras of 720p at 4 Mbit/s recorded against
// `ffmpeg -c copy` of the same stream, the device-thread stall of the
// pre-record flush (30 frames of 1080p), the time a finished hour-long recording takes to close
// (what the collector thread spends after StopRecord), and ZANDO_WriteFrame
// against the writer called directly with mp4write_bench's workload.
#include <benchmark/benchmark.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_disk.h"
#include "cameradeviceimpl_windows.h"
#include "support/proc_usage.h"
#include "mp4write.h"
#include "zandoexports.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchdisk::DiskDir;
using benchdisk::FsName;

const char kSets[] = "Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==";

std::string TempPath(const char* name) {
  const char* base = getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + std::to_string(getpid()) + ".mp4";
}

std::vector<uint8_t> Frame(size_t size, bool key, std::mt19937& rng) {
  std::vector<uint8_t> f(size);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  f[0] = 0, f[1] = 0, f[2] = 0, f[3] = 1;
  f[4] = key ? 0x65 : 0x41;
  return f;
}

// A device whose recorder is armed by hand, without a connection.
class FlushDevice : public CameraDeviceImpl_Windows {
 public:
  void Feed(std::vector<uint8_t>& f, unsigned long stamp) {
    OnRecordVideoFrame(96, f.data(), static_cast<int>(f.size()), stamp, false);
  }
  bool Arm(const std::string& path, const char* sets = kSets, bool withAudio = true, int width = 1920,
           int height = 1080) {
    tagSdpVideoInfo video{};
    video.nPayloadType = 96;
    snprintf(video.szParamSets, sizeof video.szParamSets, "%s", sets);
    tagSdpAudioInfo audio{};
    audio.bValid = withAudio ? 1 : 0;
    return mCameraRecorder->Start(path.c_str(), video, audio, width, height) == 0;
  }
  void Finish() {
    StopRecord_Impl();
    mCollector.Stop();
  }
};

// ---------------------------------------------------------------- 16 cameras

int Run(std::vector<std::string> args) {
  const pid_t pid = procusage::SpawnQuiet(std::move(args));
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// The units of an Annex B stream (start codes kept) with each unit's picture:
// a slice whose first macroblock is 0 opens the next one.
struct Unit {
  std::vector<uint8_t> bytes;
  int picture = 0;
};

std::vector<Unit> SplitUnits(const std::vector<uint8_t>& s, int* pictures) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<Unit> units;
  int picture = -1;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    Unit u;
    u.bytes.assign(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
    const size_t h = starts[k] + (s[starts[k] + 2] == 1 ? 3 : 4);
    const int type = h < end ? s[h] & 0x1F : 0;
    const bool slice = type >= 1 && type <= 5;
    if (slice && h + 1 < end && (s[h + 1] & 0x80) != 0) ++picture;
    // Sets and SEI take the stamp of the picture they precede.
    u.picture = slice ? std::max(picture, 0) : picture + 1;
    units.push_back(std::move(u));
  }
  *pictures = picture + 1;
  return units;
}

int CountPackets(const std::string& file) {
  return atoi(Output("/usr/bin/ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                     "stream=nb_read_packets -of csv=p=0 '" + file + "'").c_str());
}

int CountFrames(const std::string& file) {
  return atoi(Output("/usr/bin/ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                     "stream=nb_read_frames -of csv=p=0 '" + file + "'").c_str());
}

// 16 cameras, 1280x720 at 25 fps and 4 Mbit/s, a minute each, one unit per call
// as the depacketiser hands them on: the recorder's CPU (its collector thread's
// closing included) against 16 concurrent `ffmpeg -c copy` of the same
// stream (read as packets) into MP4, on the disk folder (VYR_BENCH_DISK_DIR,
// default /var/tmp). The network and the depacketiser are not in it. Every file must hold every picture (packets
// counted in each, and decoded in one of each side). Median of 3 rounds.
void BM_SixteenCamerasRecord720p(benchmark::State& state) {
  constexpr int kCameras = 16;
  constexpr int kSeconds = 60;
  const std::string dir = DiskDir() + "/vyr-record16-" + std::to_string(getpid());
  Run({"/bin/mkdir", "-p", dir});
  // ffmpeg reads the stream as packets (from MP4), as it would from RTSP:
  // no byte-stream parser on its side either.
  const std::string clip = dir + "/clip.h264", packets = dir + "/clip.mp4";
  if (Run({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t",
           std::to_string(kSeconds), "-c:v", "libx264", "-preset", "veryfast", "-b:v", "4M", "-maxrate", "4M",
           "-bufsize", "4M", "-g", "50", "-bf", "0", "-y", packets}) != 0 ||
      Run({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", packets, "-c", "copy", "-bsf:v", "h264_mp4toannexb",
           "-f", "h264", "-y", clip}) != 0) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  std::ifstream in(clip, std::ios::binary);
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
  int pictures = 0;
  std::vector<Unit> units = SplitUnits(stream, &pictures);
  printf("record16: %d cameras, %d pictures of 720p each (%.1f Mbit/s), %zu units; files on %s (%s)\n", kCameras,
         pictures, static_cast<double>(stream.size()) * 8 / kSeconds / 1e6, units.size(), dir.c_str(), FsName(dir));
  printf("record16: reference: %d x /usr/bin/ffmpeg -nostdin -v error -i %s -c copy -y OUT.mp4 at once\n", kCameras,
         packets.c_str());
  std::vector<double> ratios, oursCpu, ffCpu;
  bool allThere = true;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      // Ours.
      const double c0 = procusage::CpuSeconds(RUSAGE_SELF);
      {
        std::vector<std::unique_ptr<FlushDevice>> devs;
        for (int i = 0; i < kCameras; ++i) {
          devs.push_back(std::make_unique<FlushDevice>());
          const std::string path = dir + "/ours" + std::to_string(i) + ".mp4";
          unlink(path.c_str());
          if (!devs.back()->Arm(path, "", false, 1280, 720)) {
            state.SkipWithError("cannot open a recording");
            return;
          }
        }
        for (Unit& u : units) {
          for (auto& dev : devs) dev->Feed(u.bytes, static_cast<unsigned long>(u.picture) * 3600);
        }
        for (auto& dev : devs) dev->Finish();
      }
      const double ours = procusage::CpuSeconds(RUSAGE_SELF) - c0;
      // ffmpeg, all at once as the cameras would be.
      const double f0 = procusage::CpuSeconds(RUSAGE_CHILDREN);
      std::vector<pid_t> pids;
      for (int i = 0; i < kCameras; ++i) {
        pids.push_back(procusage::SpawnQuiet({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", packets, "-c",
                                              "copy", "-y", dir + "/ff" + std::to_string(i) + ".mp4"}));
      }
      for (pid_t pid : pids) {
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
      }
      const double ff = procusage::CpuSeconds(RUSAGE_CHILDREN) - f0;
      for (int i = 0; i < kCameras; ++i) {
        for (const char* side : {"ours", "ff"}) {
          const std::string file = dir + "/" + side + std::to_string(i) + ".mp4";
          const int got = CountPackets(file);
          if (got != pictures) {
            printf("record16: %s holds %d pictures of %d\n", file.c_str(), got, pictures);
            allThere = false;
          }
        }
      }
      if (round == 0) {
        for (const char* side : {"ours0", "ff0"}) {
          const int decoded = CountFrames(dir + "/" + side + ".mp4");
          if (decoded != pictures) {
            printf("record16: %s decodes to %d pictures of %d\n", side, decoded, pictures);
            allThere = false;
          }
        }
      }
      printf("record16: round %d: ours %.3f CPU s, ffmpeg %.3f CPU s, ratio %.3f\n", round, ours, ff,
             ff > 0 ? ours / ff : 0);
      oursCpu.push_back(ours);
      ffCpu.push_back(ff);
      ratios.push_back(ff > 0 ? ours / ff : 0);
    }
  }
  Run({"/bin/rm", "-rf", dir});
  if (!allThere) state.SkipWithError("a file lacks pictures");
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["ours_cpu_s"] = median(oursCpu);
  state.counters["ffmpeg_copy_cpu_s"] = median(ffCpu);
  state.counters["ratio_to_ffmpeg_copy"] = median(ratios);
}
BENCHMARK(BM_SixteenCamerasRecord720p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 1080p: a 250 KB key frame every 25 frames, 40 KB predicted frames. The
// buffer holds 30; the request comes at a frame whose flush writes them all.
void BM_PreRecordFlush1080p(benchmark::State& state) {
  std::mt19937 rng(3);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 31; ++i) frames.push_back(Frame(i == 1 ? 250 * 1024 : 40 * 1024, i == 1, rng));
  const std::string path = TempPath("vyr-flush-bench-");
  FlushDevice dev;
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) dev.Feed(frames[static_cast<size_t>(i)], static_cast<unsigned long>(i) * 3600);
    if (!dev.Arm(path)) {
      state.SkipWithError("cannot open the file");
      break;
    }
    auto t0 = Clock::now();
    dev.Feed(frames[30], 30 * 3600);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    dev.Finish();
  }
  unlink(path.c_str());
}
BENCHMARK(BM_PreRecordFlush1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// An hour at 25 fps with 20 ms mu-law packets: 90,000 video samples (small,
// since the index, not the media, makes the close slow) and 180,000 audio ones.
void BM_CloseAfterAnHour(benchmark::State& state) {
  const std::string path = TempPath("vyr-hour-bench-");
  std::vector<uint8_t> video(200, 0x11), audio(160, 0xFF);
  video[0] = 0, video[1] = 0, video[2] = 0, video[3] = 1;
  for (auto _ : state) {
    unlink(path.c_str());  // the writer never writes over a recording
    MP4::CMP4Write w;
    w.Open(path.c_str(), 1);
    w.AddVideoTrack(96, 1920, 1080, kSets);
    w.AddAudioTrack(0);
    for (unsigned i = 0; i < 90000; ++i) {
      video[4] = i % 25 == 0 ? 0x65 : 0x41;
      w.WriteFrame(1, video.data(), static_cast<int>(video.size()), i * 3600);
      for (unsigned k = 0; k < 2; ++k) w.WriteFrame(0, audio.data(), 160, (i * 2 + k) * 160);
    }
    auto t0 = Clock::now();
    w.Close();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  unlink(path.c_str());
}
BENCHMARK(BM_CloseAfterAnHour)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// mp4write_bench's workload (1,000 frames of about 20 KB, two packets each)
// through the handle functions, and through the writer for the ratio.
void BM_ZandoWriteFrame(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 1000; ++i) {
    std::vector<uint8_t> f = Frame(20 * 1024 + rng() % 2048, i % 25 == 0, rng);
    frames.emplace_back(f.begin() + 4, f.end());  // the functions take units without start code
  }
  std::vector<uint8_t> packet(160, 0xFF);
  const char sps[] = {0x67, 0x42, static_cast<char>(0xC0), 0x1E}, pps[] = {0x68, static_cast<char>(0xCE), 0x3C,
                                                                           static_cast<char>(0x80)};
  const std::string path = TempPath("vyr-zando-bench-"), direct = TempPath("vyr-zando-direct-");
  double zando = 0, writer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    unsigned h = ZANDO_OpenMp4File(path.c_str(), 96, 0, 1280, 720, sps, 4, pps, 4, "", 0);
    for (size_t i = 0; i < frames.size(); ++i) {
      ZANDO_WriteFrame(h, true, frames[i].data(), static_cast<int>(frames[i].size()), static_cast<unsigned>(i * 3600));
      for (unsigned k = 0; k < 2; ++k) {
        ZANDO_WriteDownLoadFrame(h, false, packet.data(), 160, static_cast<unsigned>((i * 2 + k) * 160), 0);
      }
    }
    ZANDO_CloseMp4File(h);
    zando += std::chrono::duration<double>(Clock::now() - t0).count();

    state.PauseTiming();
    auto w0 = Clock::now();
    MP4::CMP4Write w;
    w.Open(direct.c_str(), 1);
    w.AddVideoTrack(96, 1280, 720, kSets);
    w.AddAudioTrack(0);
    for (size_t i = 0; i < frames.size(); ++i) {
      w.WriteFrame(1, frames[i].data(), static_cast<int>(frames[i].size()), static_cast<unsigned>(i * 3600));
      for (unsigned k = 0; k < 2; ++k) w.WriteFrame(0, packet.data(), 160, static_cast<unsigned>((i * 2 + k) * 160));
    }
    w.Close();
    writer += std::chrono::duration<double>(Clock::now() - w0).count();
    unlink(path.c_str());
    unlink(direct.c_str());
    state.ResumeTiming();
  }
  unlink(path.c_str());
  unlink(direct.c_str());
  state.counters["time_vs_writer"] = writer > 0 ? zando / writer : 0;
  state.counters["frames/s"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZandoWriteFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

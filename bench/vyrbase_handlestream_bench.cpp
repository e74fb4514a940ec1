// The live player's packet path (HandleStream: the tick, the player feed and
// the record branch) at 25 pictures a second with one audio packet each,
// against calling the player library's KX_PLAYER_InputData directly with the
// same packets: nanoseconds per packet and the ratio. Paced as a camera sends,
// so the player's queue never backs up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kx_player.h"
#include "platform/winmsg.h"
#include "support/media_fixtures.h"
#include "vyrbase/RealPlayer.h"

namespace {

// One clip of 100 pictures is played three times through NanosPerPacket, which paces the packets
// and times only the calls that take them in. The passes differ in the callable they hand over:
// HandleStream, HandleStream with pre-recording on, and the player library's input call. Each pass
// opens its own player on the shared window and closes it before the next begins. Without a clip
// the benchmark is skipped.
constexpr int kFps = 25;
constexpr int kSeconds = 4;

// The clip is made on the first call and kept for the process. The temporary directory can go at
// once because the pictures are already in memory. If the clip cannot be made the list stays
// empty, which the benchmark checks.
const std::vector<media_fixtures::Bytes>& Clip() {
  static const std::vector<media_fixtures::Bytes> clip = [] {
    std::vector<media_fixtures::Bytes> frames;
    const std::string dir = media_fixtures::MakeTempDir("vyrbase-bench");
    if (media_fixtures::MakeClip({"libx264", 640, 360, kFps * kSeconds, 50}, dir + "/clip.h264")) {
      frames = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(dir + "/clip.h264"), false);
    }
    media_fixtures::RemoveTree(dir);
    return frames;
  }();
  return clip;
}

// Must describe what NanosPerPacket feeds: pictures of 640 by 360 at kFps, and 8 kHz mono mu-law
// audio. The direct pass opens its player with the same values.
KX_STREAM_INFO Info() {
  KX_STREAM_INFO info{};
  info.videoCodec = 4;
  info.videoWidth = 640;
  info.videoHeight = 360;
  info.frameRate = kFps;
  info.audioCodec = 2;  // G.711 mu-law
  info.audioSampleRate = 8000;
  info.audioBits = 16;
  info.audioChannels = 1;
  return info;
}

// Sets the stream info, window and playing flag itself, standing in for a connection to a camera,
// and makes HandleStream callable from outside. The destructor takes the playing flag back before
// the base class is torn down.
class BenchPlayer : public CRealPlayer {
 public:
  explicit BenchPlayer(HWND wnd) {
    m_streamInfo = Info();
    m_videoWnd.store(wnd);
    m_playing.store(true);
  }
  ~BenchPlayer() override { m_playing.store(false); }
  using CRealPlayer::HandleStream;
};

// Feeds the clip at its pace through `feed`; the mean time of one call in ns.
template <typename Feed>
double NanosPerPacket(Feed feed) {
  const auto& clip = Clip();
  // Mu-law uses one byte per sample, so 320 bytes at 8000 Hz are 40 ms, exactly one picture period
  // at 25 pictures a second.
  const std::vector<unsigned char> audio(320, 0x7f);
  double total = 0;
  int calls = 0;
  auto next = std::chrono::steady_clock::now();
  for (size_t i = 0; i < clip.size(); ++i) {
    // 3600 ticks per picture times 25 pictures are 90,000 ticks a second; picture 25 is stamped
    // 90,000. The audio packet shares its picture's stamp.
    const int64_t stamp = static_cast<int64_t>(i) * 3600;
    auto t0 = std::chrono::steady_clock::now();
    feed(KX_PLAYER_KIND_VIDEO, clip[i].data(), static_cast<int>(clip[i].size()), stamp);
    feed(KX_PLAYER_KIND_AUDIO, audio.data(), static_cast<int>(audio.size()), stamp);
    auto t2 = std::chrono::steady_clock::now();
    // The span holds one video and one audio call and leaves out the sleep. The result is
    // therefore a mean over both kinds of packet.
    total += std::chrono::duration<double, std::nano>(t2 - t0).count();
    calls += 2;
    // The due time advances by a fixed 40 ms from the start rather than from now, so small delays
    // do not add up. When a pass is late, sleep_until returns at once.
    next += std::chrono::milliseconds(1000 / kFps);
    std::this_thread::sleep_until(next);
  }
  // Needs a clip with at least one picture, otherwise calls is 0; the benchmark checks that before
  // it gets here.
  return total / calls;
}

void BM_HandleStreamAgainstDirectInput(benchmark::State& state) {
  if (Clip().empty()) {
    state.SkipWithError("no clip (ffmpeg)");
    return;
  }
  const HWND wnd = platform::CreateWindowHandle("vyrbase-bench", platform::Rect{0, 0, 640, 360});
  double handle = 0;
  double handlePreRecord = 0;
  double direct = 0;
  for (auto _ : state) {
    {
      BenchPlayer player(wnd);
      handle = NanosPerPacket([&](int kind, const unsigned char* data, int length, int64_t stamp) {
        player.HandleStream(0, kind, data, length, static_cast<uint64_t>(stamp));
      });
      player.Clear();
    }
    {
      BenchPlayer player(wnd);
      // Turned on before the first packet, so that the whole pass runs with pre-recording.
      player.SetPreRecord(1, 10);
      handlePreRecord = NanosPerPacket([&](int kind, const unsigned char* data, int length, int64_t stamp) {
        player.HandleStream(0, kind, data, length, static_cast<uint64_t>(stamp));
      });
      player.Clear();
    }
    {
      KX_STREAM_INFO info = Info();
      unsigned player = 0;
      if (KX_PLAYER_OpenStream(&player, wnd, &info) != 0) {
        state.SkipWithError("no player");
        break;
      }
      direct = NanosPerPacket([&](int kind, const unsigned char* data, int length, int64_t stamp) {
        KX_PLAYER_InputData(player, kind, data, length, stamp);
      });
      KX_PLAYER_CloseStream(player);
    }
  }
  platform::DestroyWindowHandle(wnd);
  state.counters["ns_handlestream"] = handle;
  state.counters["ns_handlestream_prerecord"] = handlePreRecord;
  state.counters["ns_direct_input"] = direct;
  // Both ratios are against the direct call: 3,000 ns over 2,000 ns gives 1.5.
  state.counters["ratio"] = handle / direct;
  state.counters["ratio_prerecord"] = handlePreRecord / direct;
}
BENCHMARK(BM_HandleStreamAgainstDirectInput)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
